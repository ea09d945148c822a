// Outgoing messages written and read back.

#include "MimeLayout.h"
#include "platform/mime/EncodedWords.h"
#include "platform/mime/MessageWriter.h"
#include "platform/mime/MimeMessage.h"

#include <gtest/gtest.h>

using namespace qb::mime;

namespace {

// The shared starting message, built from awkward values: a sender name with a comma and an
// umlaut, a recipient without a name, a Bcc that may or may not be written, and a fixed id and
// date that can be compared after parsing.
OutgoingEmail baseEmail()
{
    OutgoingEmail e;
    e.from = {QStringLiteral("Müller, Ann"), QStringLiteral("ann@example.com")};
    e.to = {{QStringLiteral("Bob"), QStringLiteral("bob@example.com")}, {QString(), QStringLiteral("carol@example.com")}};
    e.cc = {{QStringLiteral("Dave"), QStringLiteral("dave@example.com")}};
    e.bcc = {{QStringLiteral("Eve"), QStringLiteral("eve@example.com")}};
    e.subject = QStringLiteral("Grüße – a subject long enough that it has to be folded over more than one header line");
    // A line with a single dot would end the message in SMTP if sent as it is, and a trailing
    // space is easily lost in transport, so both must survive the trip through writer and parser.
    e.text = QStringLiteral("Hello Bob,\n.\nline with trailing space \nSchöne Grüße\n");
    e.messageId = MessageId{QStringLiteral("abc.123"), QStringLiteral("example.com")};
    e.date = QDateTime(QDate(2026, 12, 16), QTime(19, 15, 0), Qt::UTC);
    return e;
}

// Checks line ends, line lengths and, unless 8-bit is allowed, pure ASCII. A failed ASSERT here
// leaves only this function, and the calling test goes on.
void expectWellFormed(const QByteArray &bytes, bool allow8Bit)
{
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
    ASSERT_GT(headerEnd, 0);
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Splitting at LF leaves the CR at the end of each piece except the last, which follows
        // the final LF and has no line end to check.
        if (i + 1 < lines.size()) {
            EXPECT_TRUE(lines[i].endsWith('\r')) << "bare LF";
        }
        // 998 characters, the limit for a mail line, plus the CR that the split leaves in place.
        EXPECT_LE(lines[i].size(), 999);
    }
    // 78 characters plus the CR. This is the recommended length for a header line, stricter than
    // the hard limit checked above.
    for (const QByteArray &line : bytes.left(headerEnd).split('\n'))
        EXPECT_LE(line.size(), 79) << line.constData();
    if (!allow8Bit) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the comparison
        // without the cast.
        for (const char c : bytes)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    }
}

struct StructureCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    bool html;
    int inlineImages;
    int attachments;
    bool calendar;
    // The expected result of partLayout: path and type of each part, with "-" for a multipart at
    // the root. A message without any multipart is the single part 1.
    const char *layout;
};

class MessageWriterStructure : public ::testing::TestWithParam<StructureCase> {};

// Builds the message a case describes, writes it in 7-bit and 8-bit form, parses the bytes again
// and compares tree, bodies and attachments with what went in.
TEST_P(MessageWriterStructure, WritesTheExpectedTreeAndReadsBack)
{
    const StructureCase &c = GetParam();
    OutgoingEmail e = baseEmail();
    // The cid in the image tag is the content id that the first inline image gets below, where
    // numbering starts at 1.
    if (c.html)
        e.html = QStringLiteral("<p>Hello <b>Bob</b> <img src=\"cid:logo1\"></p>");
    // The index at the end of the data makes each image different, so swapped contents would show.
    for (int i = 0; i < c.inlineImages; ++i)
        e.attachments.append({QStringLiteral("logo%1.png").arg(i + 1), QStringLiteral("image/png"),
                              QByteArray("\x89PNG\r\n\x1a\n") + QByteArray::number(i), QStringLiteral("logo%1").arg(i + 1),
                              true});
    // The first file has a long non-ASCII name, which needs encoding and folding; the second has
    // an invalid type, which must turn into application/octet-stream. From the second on they are
    // all called data.bin, and parts are matched by name below, so a case with more than two would
    // count matches twice.
    for (int i = 0; i < c.attachments; ++i)
        e.attachments.append({i == 0 ? QStringLiteral("Übersicht – sehr langer Dateiname für den Bericht 2026.pdf")
                                     : QStringLiteral("data.bin"),
                              i == 0 ? QStringLiteral("application/pdf") : QStringLiteral("not a type"),
                              QByteArray(3000 + i, char(i + 1)), std::nullopt, false});
    // The invitation goes in as an ordinary attachment; the writer decides from the other
    // attachments where it belongs in the tree.
    if (c.calendar)
        e.attachments.append({QStringLiteral("invite.ics"), QStringLiteral("text/calendar; method=REQUEST"),
                              QByteArray("BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n"), std::nullopt, false});

    for (const bool allow8Bit : {false, true}) {
        // The first option allows 8-bit content, the second keeps the Bcc field, which is off
        // here.
        const QByteArray bytes = writeMessage(e, {allow8Bit, false});
        expectWellFormed(bytes, allow8Bit);
        const auto m = MimeMessage::parse(bytes);
        ASSERT_TRUE(m);
        EXPECT_EQ(qb::test::partLayout(*m), QString::fromUtf8(c.layout)) << bytes.constData();
        EXPECT_EQ(m->textBody, QStringLiteral("Hello Bob,\n.\nline with trailing space \nSchöne Grüße\n"));
        EXPECT_EQ(m->htmlBody, e.html);
        int seenAttachments = 0;
        for (const MimePart &p : m->parts) {
            for (const OutgoingAttachment &a : e.attachments) {
                // Body parts match no attachment name and fall through. The calendar is left out
                // because it has its own check below and isn't part of the expected count.
                if (p.filename != a.filename || a.mimeType.startsWith(u"text/calendar"))
                    continue;
                ++seenAttachments;
                EXPECT_EQ(p.decodedData(), a.data);
                EXPECT_EQ(p.contentId.has_value(), a.contentId.has_value());
                if (a.contentId) {
                    // The content id is held without angle brackets in the outgoing attachment but
                    // read back with them: logo1 becomes <logo1>.
                    EXPECT_EQ(*p.contentId, u'<' + *a.contentId + u'>');
                }
                EXPECT_EQ(p.disposition, a.isInline ? QStringLiteral("inline") : QStringLiteral("attachment"));
                if (a.mimeType == u"not a type") {
                    EXPECT_EQ(p.mimeType, u"application/octet-stream");
                }
            }
            if (p.mimeType == u"text/calendar") {
                EXPECT_EQ(p.parameters.value("method"), u"REQUEST");
                EXPECT_TRUE(p.decodedText().contains(u"METHOD:REQUEST"));
            }
        }
        // Without this count a lost attachment would go unnoticed, since the checks above run only
        // for parts that were found.
        EXPECT_EQ(seenAttachments, c.inlineImages + c.attachments);
    }
}

// The cases show how the tree grows. Html joins the text in an alternative, inline images wrap the
// html in a related part, and ordinary attachments put a mixed part around everything. In
// "everything" the html therefore ends up at 1.2.1. A calendar alone becomes the last alternative,
// but beside another attachment it is a separate part of the mixed one.
INSTANTIATE_TEST_SUITE_P(
    Structures, MessageWriterStructure,
    ::testing::Values(
        StructureCase{"textOnly", false, 0, 0, false, "1 text/plain"},
        StructureCase{"html", true, 0, 0, false, "- multipart/alternative, 1 text/plain, 2 text/html"},
        StructureCase{"htmlWithInlineImages", true, 2, 0, false,
                      "- multipart/alternative, 1 text/plain, 2 multipart/related, 2.1 text/html, 2.2 image/png, 2.3 image/png"},
        StructureCase{"textWithAttachments", false, 0, 2, false,
                      "- multipart/mixed, 1 text/plain, 2 application/pdf, 3 application/octet-stream"},
        StructureCase{"everything", true, 1, 1, false,
                      "- multipart/mixed, 1 multipart/alternative, 1.1 text/plain, 1.2 multipart/related, 1.2.1 text/html, "
                      "1.2.2 image/png, 2 application/pdf"},
        StructureCase{"calendarInvite", false, 0, 0, true, "- multipart/alternative, 1 text/plain, 2 text/calendar"},
        StructureCase{"calendarWithHtml", true, 0, 0, true,
                      "- multipart/alternative, 1 text/plain, 2 text/html, 3 text/calendar"},
        StructureCase{"calendarBesideAnotherAttachment", false, 0, 1, true,
                      "- multipart/mixed, 1 text/plain, 2 application/pdf, 3 text/calendar"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MessageWriter, HeaderFieldsAndThreading)
{
    OutgoingEmail e = baseEmail();
    // The first four must arrive. Content-Type would clash with the field the writer makes itself,
    // "Bad Name" has a space that a field name can't contain, and X-Note tries to start a field of
    // its own through a line break.
    e.extraHeaders = {{QStringLiteral("In-Reply-To"), QStringLiteral("<parent@example.com>")},
                      {QStringLiteral("References"), QStringLiteral("<root@example.com> <parent@example.com>")},
                      {QStringLiteral("List-Unsubscribe"), QStringLiteral("<https://example.com/u?a=?b>")},
                      {QStringLiteral("X-Mood"), QStringLiteral("très bien")},
                      {QStringLiteral("Content-Type"), QStringLiteral("text/evil")},
                      {QStringLiteral("Bad Name"), QStringLiteral("x")},
                      {QStringLiteral("X-Note"), QStringLiteral("one\r\nBcc: eve@example.com")}};
    const QByteArray bytes = writeMessage(e);
    const auto m = MimeMessage::parse(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subject(), e.subject);
    EXPECT_EQ(m->from(), QList<Mailbox>{e.from});
    EXPECT_EQ(m->to(), e.to);
    EXPECT_EQ(m->cc(), e.cc);
    EXPECT_TRUE(m->bcc().isEmpty()); // not in what goes over SMTP
    // messageId() and references() give ids without angle brackets, while header() returns the
    // field's text with them.
    EXPECT_EQ(m->messageId(), u"abc.123@example.com");
    EXPECT_EQ(m->header("In-Reply-To"), "<parent@example.com>");
    EXPECT_EQ(m->references(), (QStringList{QStringLiteral("root@example.com"), QStringLiteral("parent@example.com")}));
    EXPECT_EQ(m->header("List-Unsubscribe"), "<https://example.com/u?a=?b>"); // structured: never encoded
    // header() doesn't decode encoded words, so the test has to do it before comparing.
    EXPECT_EQ(decodeEncodedWords(*m->header("X-Mood")), u"très bien");
    EXPECT_EQ(m->header("MIME-Version"), "1.0");
    EXPECT_EQ(m->date(), e.date);
    EXPECT_FALSE(bytes.contains("text/evil"));
    EXPECT_FALSE(bytes.contains("Bad Name"));
    EXPECT_FALSE(m->header("Bcc")); // the folded note carries no field of its own
    // The line break inside the value has become one space, which keeps the rest of the text in
    // the same field.
    EXPECT_EQ(m->header("X-Note"), "one Bcc: eve@example.com");

    const auto withBcc = MimeMessage::parse(writeMessage(e, {false, true}));
    EXPECT_EQ(withBcc->bcc(), e.bcc); // drafts and sent copies keep it
}

TEST(MessageWriter, LongReferencesAreFoldedAndKeptInOrder)
{
    OutgoingEmail e = baseEmail();
    QStringList ids;
    // Twelve ids of 33 or 34 characters give 433 characters once bracketed and joined, far more
    // than one header line may hold. Folding may break only between ids, or the parsed list would
    // differ.
    for (int i = 0; i < 12; ++i)
        ids.append(QStringLiteral("message-%1.abcdef@mail.example.com").arg(i));
    QStringList bracketed;
    for (const QString &id : ids)
        bracketed.append(u'<' + id + u'>');
    e.extraHeaders = {{QStringLiteral("References"), bracketed.join(u' ')}};
    const QByteArray bytes = writeMessage(e);
    expectWellFormed(bytes, false);
    EXPECT_EQ(MimeMessage::parse(bytes)->references(), ids);
}

TEST(MessageWriter, MessageIdsAndDefaults)
{
    EXPECT_EQ(MessageId::parse(QStringLiteral("  <local.part@example.com> ")),
              (MessageId{QStringLiteral("local.part"), QStringLiteral("example.com")}));
    // The split is at the first @, so "a@b@c" gives "a" and "b@c".
    EXPECT_EQ(MessageId::parse(QStringLiteral("a@b@c")), (MessageId{QStringLiteral("a"), QStringLiteral("b@c")}));
    EXPECT_FALSE(MessageId::parse(QStringLiteral("no-at-sign")));
    EXPECT_FALSE(MessageId::parse(QStringLiteral("<@example.com>")));
    EXPECT_FALSE(MessageId::parse(QStringLiteral("<local@>")));
    // An id with a line break is refused, since written into a header it would start a new field.
    EXPECT_FALSE(MessageId::parse(QStringLiteral("a@b>\r\nBcc: x")));

    // Id, date and subject are left unset so that the writer has to fill them in or do without.
    OutgoingEmail e;
    e.from = {QString(), QStringLiteral("ann@example.org")};
    e.to = {{QString(), QStringLiteral("bob@example.com")}};
    const auto m1 = MimeMessage::parse(writeMessage(e));
    const auto m2 = MimeMessage::parse(writeMessage(e));
    ASSERT_TRUE(m1 && m2);
    // The made-up id takes its domain from the sender's address.
    EXPECT_TRUE(m1->messageId().endsWith(u"@example.org"));
    // Each write makes a new id, so a caller that writes a message twice and needs the same id in
    // both copies must set messageId first.
    EXPECT_NE(m1->messageId(), m2->messageId());
    EXPECT_TRUE(m1->date());
    EXPECT_EQ(m1->subject(), QString());
    EXPECT_EQ(m1->from().first().name, QString()); // a bare address
    EXPECT_TRUE(writeMessage(e).contains("From: ann@example.org\r\n"));
}

TEST(MessageWriter, LongAndBinaryTextStaysIntact)
{
    OutgoingEmail e = baseEmail();
    // Combines a line far over the limit, a non-ASCII letter and a NUL. Text follows the NUL so
    // that code treating the body as a C string would visibly lose "end".
    e.text = QString(5000, u'x') + QStringLiteral("\nä") + QChar(0) + QStringLiteral("end");
    for (const bool allow8Bit : {false, true}) {
        const QByteArray bytes = writeMessage(e, {allow8Bit, false});
        expectWellFormed(bytes, allow8Bit);
        EXPECT_TRUE(bytes.contains("quoted-printable")); // lines over 998 need it even with 8BITMIME
        EXPECT_EQ(MimeMessage::parse(bytes)->textBody, e.text);
    }
}

TEST(MessageWriter, EnvelopeRecipientsAreUniqueInOrder)
{
    OutgoingEmail e = baseEmail();
    // Bob is already in To with a lower-case address. The comparison ignores case and the first
    // spelling is kept.
    e.cc.append({QString(), QStringLiteral("BOB@example.com")});
    QStringList addresses;
    for (const Mailbox &m : e.envelopeRecipients())
        addresses.append(m.address);
    // The order is To, Cc, Bcc. Eve belongs here although the written message leaves her out by
    // default, because the envelope decides who gets the mail.
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com"),
                                      QStringLiteral("dave@example.com"), QStringLiteral("eve@example.com")}));
}

} // namespace
