// The record of an attached message: header lines, address forms, and a
// page that carries nothing a hostile sender could use.
#include "ui/workspaces/AttachedMessage.h"

#include "platform/mime/MimeMessage.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// Mail lines end in CRLF, while the literals below use a bare newline. Text passed in must not
// hold CRLF already, since its newline would be replaced too and leave a doubled carriage return.
QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

} // namespace

TEST(AttachedMessageTest, HeaderLinesAndTheirForms)
{
    // Each header is split into entries and written back as text. The quotes around "Lee, Ann"
    // must survive, because a bare comma would read as the border between two addresses. A group
    // keeps its name and its closing semicolon even with no members. In the encoded name, =C3=BC
    // are the two UTF-8 bytes of ü, so the text reads Jürgen.
    const struct {
        const char *header;
        const char *text;
    } cases[] = {
        {"Ann Lee <ann@example.com>, bob@example.com", "Ann Lee <ann@example.com>, bob@example.com"},
        {"\"Lee, Ann\" <ann@example.com>", "\"Lee, Ann\" <ann@example.com>"},
        {"Team:;", "Team:;"},
        {"Team: a@example.com, B <b@example.com>;, c@example.com", "Team: a@example.com, B <b@example.com>;, c@example.com"},
        {"=?utf-8?q?J=C3=BCrgen?= <j@example.com>", "Jürgen <j@example.com>"},
    };
    for (const auto &c : cases) {
        const auto entries = AttachedMessage::addressEntries(QByteArray(c.header));
        // The fallback list is empty, so the text can come from nowhere but the parsed entries.
        EXPECT_EQ(AttachedMessage::addressText(entries, {}), QString::fromUtf8(c.text)) << c.header;
    }
}

TEST(AttachedMessageTest, EmptyEntriesGoWithTheirSeparatorsAndFallbackTakesOver)
{
    // An unparsed entry with no text of its own adds nothing to the line, and neither does the
    // separator next to it: empty, bob, empty gives bob's address with no stray comma.
    AttachedMessage::AddressEntry empty;
    empty.kind = AttachedMessage::AddressEntry::Kind::unparsed;
    AttachedMessage::AddressEntry bob;
    bob.address = QStringLiteral("bob@example.com");
    EXPECT_EQ(AttachedMessage::addressText({empty, bob, empty}, {}), QStringLiteral("bob@example.com"));
    // The fallback is joined with a comma and a space, and steps in when the entries give no text
    // at all; with neither, the result is empty.
    EXPECT_EQ(AttachedMessage::addressText({empty}, {"x", "y"}), QStringLiteral("x, y"));
    EXPECT_EQ(AttachedMessage::addressText({}, {}), QString());
}

TEST(AttachedMessageTest, ParseFillsTheRecord)
{
    // Subject and Cc are left out on purpose, to show that a missing header becomes an empty
    // string and not an error. The doubled newline after Content-Type ends the headers.
    const QByteArray raw = crlf("From: Ann <ann@example.com>\n"
                                "To: Bob <bob@example.com>, carol@example.com\n"
                                "Date: Tue, 14 Nov 2023 10:00:00 +0000\n"
                                "Content-Type: text/plain\n\n"
                                "Hello <there> & bye\n");
    const AttachedMessage m = AttachedMessage::parse(raw, QStringLiteral("id-1"));
    EXPECT_EQ(m.id, QStringLiteral("id-1"));
    EXPECT_EQ(m.subject, QString());
    EXPECT_EQ(m.from, QStringLiteral("Ann <ann@example.com>"));
    EXPECT_EQ(m.to, QStringLiteral("Bob <bob@example.com>, carol@example.com"));
    EXPECT_EQ(m.cc, QString());
    // A failed check must end the test here, as the next line dereferences the optional date.
    ASSERT_TRUE(m.date);
    EXPECT_EQ(m.date->toUTC(), QDateTime(QDate(2023, 11, 14), QTime(10, 0), Qt::UTC));
    // A plain text body is escaped on its way into the page, so its angle brackets show as text
    // and do not become a tag.
    EXPECT_TRUE(m.html.contains(QStringLiteral("Hello &lt;there&gt; &amp; bye")));
    // The policy has to stand ahead of everything taken from the message, as a policy in a page
    // does not govern what came before it.
    EXPECT_TRUE(m.html.startsWith(AttachedMessage::pagePolicy()));

    const AttachedMessage noDate = AttachedMessage::parse(crlf("Subject: Hi\n\nbody\n"), QStringLiteral("2"));
    EXPECT_FALSE(noDate.date);
    EXPECT_EQ(noDate.subject, QStringLiteral("Hi"));
    EXPECT_EQ(noDate.from, QString());
    EXPECT_THROW(AttachedMessage::parse(QByteArray(), QStringLiteral("3")), AttachedMessageError);
}

TEST(AttachedMessageTest, OnlyACheckedTypeTokenReachesADataAddress)
{
    // The type is written into a data: address inside a quoted attribute. A quote would end the
    // attribute, and a semicolon would end the type and start parameters, so both are refused, as
    // is a space. A plus sign is allowed, for svg+xml, and there must be text on both sides of the
    // slash.
    const struct {
        const char *type;
        bool safe;
    } cases[] = {
        {"image/png", true},
        {"image/svg+xml", true},
        {"image/png\"><script>alert(1)</script>", false},
        {"text/html;base64,PHNjcmlwdD4=#", false},
        {"image/png onerror=alert(1)", false},
        {"image", false},
        {"/png", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AttachedMessage::isSafeMediaType(QString::fromUtf8(c.type)), c.safe) << c.type;
}

TEST(AttachedMessageTest, HostilePageIsShownInert)
{
    // A part whose declared type would close the attribute, a script, an
    // event handler and a remote picture.
    mime::MimeMessage m;
    m.htmlBody = QStringLiteral("<html><body><img src=\"cid:pic1\"><img src=\"cid:evil\">"
                                "<script>alert(1)</script><p onclick=\"x()\">hi</p>"
                                "<img src=\"https://tracker.example/p.gif\"></body></html>");
    mime::MimePart good;
    good.mimeType = QStringLiteral("image/png");
    // The part's id carries angle brackets and the page's cid: address does not, so the two match
    // only once the brackets are set aside.
    good.contentId = QStringLiteral("<pic1>");
    good.data = QByteArray("PNGDATA");
    mime::MimePart evil;
    evil.mimeType = QStringLiteral("image/png\"><script>alert(2)</script><x y=\"");
    evil.contentId = QStringLiteral("<evil>");
    // The single byte x is eA== in base64, which is the text looked for further down to show that
    // this part was left out.
    evil.data = QByteArray("x");
    m.parts = {good, evil};
    const QString page = AttachedMessage::pageHTML(m);
    EXPECT_TRUE(page.startsWith(AttachedMessage::pagePolicy()));
    EXPECT_TRUE(page.contains(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("PNGDATA").toBase64())));
    // The part with the hostile type is not written in: its reference stays
    // a cid: address, which loads nothing.
    EXPECT_TRUE(page.contains(QStringLiteral("cid:evil"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("base64,eA==")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // The word occurs in the script's body and in the second part's type, so this one check shows
    // that the script's text went along with its tag.
    EXPECT_FALSE(page.contains(QStringLiteral("alert")));
    EXPECT_FALSE(page.contains(QStringLiteral("onclick")));
    // The policy blocks the remote picture: nothing may load but data.
    EXPECT_TRUE(AttachedMessage::pagePolicy().contains(QStringLiteral("default-src 'none'")));
    EXPECT_FALSE(AttachedMessage::pagePolicy().contains(QStringLiteral("https:")));
    EXPECT_FALSE(AttachedMessage::pagePolicy().contains(QStringLiteral("http:")));
    EXPECT_FALSE(AttachedMessage::pagePolicy().contains(QStringLiteral("*")));
}

TEST(AttachedMessageTest, BlankHTMLFallsBackToTheText)
{
    mime::MimeMessage m;
    // HTML of nothing but white space counts as no HTML, or the reader would get an empty page
    // although there is text. The text is escaped and put in a pre-wrap block, which keeps its
    // line breaks.
    m.htmlBody = QStringLiteral(" \n ");
    m.textBody = QStringLiteral("a<b");
    const QString page = AttachedMessage::pageHTML(m);
    EXPECT_TRUE(page.contains(QStringLiteral("<div style=\"white-space:pre-wrap;word-break:break-word\">a&lt;b</div>")));
}
