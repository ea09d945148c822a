// The part tree that the reading column and the attached-message window
// both read a message by.

#include "platform/mime/MimeMessage.h"
#include "platform/mime/PartTree.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace qb::mime;

namespace {

// "index(children…)", children separated by commas.
QString shape(const PartNode &node)
{
    // The number is the part's position in the flat list, not its section, so two parts that share
    // a section can still be told apart.
    QString out = QString::number(node.index);
    if (node.children.isEmpty())
        return out;
    QStringList inner;
    for (const PartNode &child : node.children)
        inner.append(shape(child));
    return out + u'(' + inner.join(u',') + u')';
}

// Roots are separated by spaces and children by commas, so "0 1" means two roots. An empty list
// gives an empty string.
QString shape(const QList<PartNode> &roots)
{
    QStringList out;
    for (const PartNode &root : roots)
        out.append(shape(root));
    return out.join(u' ');
}

} // namespace

TEST(PartTreeTest, NestsPartsBySectionAndEnclosedMessage)
{
    // The order of the parts matters, since an enclosed message and its multipart body carry the
    // same section. With message/rfc822 at index 2 and a multipart of section 2 right after it,
    // the multipart becomes its child: 2(3(4,5)). Section 3 then returns to the outer multipart as
    // index 6. If another part stands between the two, the multipart is placed beside the message
    // instead, as index 3 in 0(1(2),3).
    const struct {
        const char *what;
        QList<std::pair<Section, const char *>> parts;
        const char *tree;
    } cases[] = {
        {"one text part", {{{}, "text/plain"}}, "0"},
        {"nothing", {}, ""},
        {"a mixed message with a choice and a file",
         {{{}, "multipart/mixed"}, {{1}, "multipart/alternative"}, {{1, 1}, "text/plain"}, {{1, 2}, "text/html"},
          {{2}, "application/pdf"}},
         "0(1(2,3),4)"},
        {"an enclosed message whose body is a multipart of the same section",
         {{{}, "multipart/mixed"}, {{1}, "text/plain"}, {{2}, "message/rfc822"}, {{2}, "multipart/alternative"},
          {{2, 1}, "text/plain"}, {{2, 2}, "text/html"}, {{3}, "image/png"}},
         "0(1,2(3(4,5)),6)"},
        {"an enclosed message with a single text body",
         {{{}, "multipart/mixed"}, {{1}, "message/rfc822"}, {{1, 1}, "text/plain"}, {{2}, "text/plain"}}, "0(1(2),3)"},
        {"a multipart of a message's section that does not follow it is not its body",
         {{{}, "multipart/mixed"}, {{1}, "message/rfc822"}, {{1, 1}, "text/plain"}, {{1}, "multipart/related"}},
         "0(1(2),3)"},
        {"parts without a parent stay roots",
         {{{1}, "text/plain"}, {{2}, "text/html"}}, "0 1"},
    };
    for (const auto &c : cases) {
        QList<MimePart> parts;
        // Only section and type are filled in, so the tree must come from these two and the order
        // alone.
        for (const auto &[section, type] : c.parts) {
            MimePart p;
            p.section = section;
            p.mimeType = QString::fromLatin1(type);
            parts.append(p);
        }
        EXPECT_EQ(shape(partTree(parts)), QString::fromLatin1(c.tree)) << c.what;
    }
}

TEST(PartTreeTest, ReadsTheTreeOfAParsedForward)
{
    // Parsed as the service parses a body: the enclosed message's own
    // multipart is its child, and the file after it is the outer message's.
    const auto m = MimeMessage::parse("From: a@example.com\r\nMIME-Version: 1.0\r\n"
                                      "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                                      "--o\r\nContent-Type: text/plain\r\n\r\nSee below.\r\n"
                                      "--o\r\nContent-Type: message/rfc822\r\n\r\n"
                                      "From: b@example.com\r\nMIME-Version: 1.0\r\n"
                                      "Content-Type: multipart/alternative; boundary=i\r\n\r\n"
                                      "--i\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                                      "--i\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n--i--\r\n"
                                      "--o\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\n%PDF\r\n--o--\r\n");
    ASSERT_TRUE(m);
    // The same shape as the hand-written row for an enclosed multipart, which shows that parse()
    // lists the parts in the order partTree() relies on: the message first, then its multipart at
    // once.
    EXPECT_EQ(shape(partTree(m->parts)), QStringLiteral("0(1,2(3(4,5)),6)"));
}
