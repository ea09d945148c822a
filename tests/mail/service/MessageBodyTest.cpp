// Bodies built from fetched parts, report texts, the IMAP identification and
// the outgoing message handed to the mail library.

#include "ServiceTestSupport.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/ReportText.h"
#include "platform/mime/MessageWriter.h"

#include <gtest/gtest.h>

using namespace qb;
using mime::MimeMessage;
using mime::MimePart;

namespace {

// A tiny PNG (8 bytes of signature and an IHDR are enough for sniffing).
QByteArray pngBytes()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000");
}

// Turns message source written in this file into a parsed message. A source that does not parse is
// reported as a test failure here.
MimeMessage parsed(const QByteArray &source)
{
    QByteArray crlf = source;
    // Existing CRLF pairs are first reduced to LF and then all line ends are expanded. Expanding
    // directly would turn "\r\n" into "\r\r\n".
    crlf.replace("\r\n", "\n").replace("\n", "\r\n");
    auto m = MimeMessage::parse(crlf);
    EXPECT_TRUE(m);
    return *m;
}

// Imitates the result of a fetch: the data of each part under its section text, such as "2". Parts
// without data get no entry.
ImapMailService::FetchedParts fetched(const MimeMessage &m)
{
    ImapMailService::FetchedParts out;
    for (const auto &p : m.parts)
        if (p.data)
            out.insert(mime::sectionText(p.section), *p.data);
    return out;
}

// Sends the message through remoteBody with its own parts as the structure and their data as the
// fetched bytes, so the tests need no server.
RemoteBody bodyOf(const MimeMessage &m) { return ImapMailService::remoteBody(m, m.parts, fetched(m)); }

// Builds a part by hand, for structures that are awkward to write as source. The section text must
// be one that parseSection accepts, since the result is dereferenced unchecked; the tests pass ""
// for the enclosing multipart. Data stays unset until a test assigns it.
MimePart part(QString section, QString type, std::optional<QString> filename = {}, std::optional<QString> disposition = {})
{
    MimePart p;
    p.section = *mime::parseSection(section);
    p.mimeType = type;
    p.filename = filename;
    p.disposition = disposition;
    return p;
}

// Reduces each attachment to "section:filename", for example "2:notes.txt", so one comparison
// covers the order, the origin and the name.
QStringList names(const RemoteBody &b)
{
    QStringList out;
    for (const auto &a : b.attachments)
        out.append(a.section + ":" + a.filename);
    return out;
}

// The spellings differ on purpose: spaces inside the brackets of the first Content-ID, capitals in
// the second reference, and a third reference that no part answers.
const QByteArray relatedMessage = R"(From: a@example.com
To: b@example.com
Subject: pictures
MIME-Version: 1.0
Content-Type: multipart/related; boundary="R"

--R
Content-Type: text/html; charset=utf-8

<html><body><img src="cid:img1"><img src="CID:IMG10"><img src='cid:gone'></body></html>
--R
Content-Type: image/png; name="one.png"
Content-Transfer-Encoding: base64
Content-ID: < img1 >
Content-Disposition: inline; filename="one.png"

iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAA=
--R
Content-Type: image/gif
Content-Transfer-Encoding: base64
Content-ID: <img10>

R0lGODlhAQABAAAAACw=
--R--
)";

} // namespace

// Follows pictures from their parts into the HTML: each matching reference is replaced by a data
// address holding the type and the base64 bytes of the part.
TEST(MessageBody, EmbedsPicturesByContentId)
{
    const MimeMessage m = parsed(relatedMessage);
    const RemoteBody b = bodyOf(m);
    ASSERT_TRUE(b.html);
    const QString one = QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAA=");
    const QString ten = QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw=");
    // "cid:img1" is not mistaken for the start of "cid:img10".
    EXPECT_TRUE(b.html->contains("<img src=\"" + one + "\"><img src=\"" + ten + "\">")) << b.html->toStdString();
    // A reference without a matching part stays as it was written.
    EXPECT_TRUE(b.html->contains("cid:gone"));
    // Both pictures are shown in the HTML, so neither is listed again, not even the one that has a
    // filename.
    EXPECT_TRUE(b.attachments.isEmpty()) << names(b).join(", ").toStdString();
    EXPECT_FALSE(b.text);
}

// Calls inlineImages directly with hand-made parts, because the outcome depends on the declared
// type and on the actual bytes.
TEST(MessageBody, OnlyImageTypesGoIntoDataAddresses)
{
    // Parts as a server's structure gives them: the type text comes from the mail.
    MimePart html = part("1", "text/html");
    html.parameters.insert("charset", QStringLiteral("utf-8"));
    const QByteArray page = "<p><img src=\"cid:a\"><img src=\"cid:b\"><img src=\"cid:c\"></p>";
    html.data = page;
    // The declared type would break out of the src attribute if it were copied into the address.
    // The bytes are a PNG, and the expected address says image/png.
    MimePart hostile = part("2", "image/x\"><script>alert(1)</script>");
    hostile.contentId = "<a>";
    // A generic type does not keep a picture out: its bytes identify it, so cid:b is replaced too.
    MimePart octets = part("3", "application/octet-stream");
    octets.contentId = "<b>";
    // This part is referenced like the others but is neither declared as an image nor has image
    // bytes, so cid:c must remain.
    MimePart script = part("4", "text/html");
    script.contentId = "<c>";
    const MimeMessage m = MimeMessage::fromParts({part("", "multipart/related"), html, hostile, octets, script});
    ImapMailService::FetchedParts data{{"2", pngBytes()}, {"3", pngBytes()}, {"4", "<script>alert(2)</script>"}};
    const auto inlined = ImapMailService::inlineImages(m.parts, data, QString::fromUtf8(page));
    const QString png = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64());
    EXPECT_EQ(inlined.html, "<p><img src=\"" + png + "\"><img src=\"" + png + "\"><img src=\"cid:c\"></p>");
    // Section 4 is missing because nothing of it was embedded; only parts that really went into
    // the HTML count as used.
    EXPECT_EQ(inlined.usedSections, (QSet<QString>{"2", "3"}));
    EXPECT_FALSE(inlined.html.contains("script"));

    // Parameters after the semicolon are cut off, and the rest is trimmed and put in lower case.
    EXPECT_EQ(ImapMailService::mimeTypeOnly(" Image/PNG ; name=x"), u"image/png");
    // When nothing is left before the semicolon, the input comes back unchanged instead of an
    // empty type.
    EXPECT_EQ(ImapMailService::mimeTypeOnly(";;"), u";;");
}

// A text/plain part with block markup such as DIV, in either case of letters, becomes the HTML
// body, and the plain body is then derived from it without tags.
TEST(MessageBody, PlainTextThatIsHtml)
{
    MimePart text = part("1", "text/plain");
    text.data = "Hello<DIV>there</DIV>";
    auto b = bodyOf(MimeMessage::fromParts({text}));
    EXPECT_EQ(b.html, u"Hello<DIV>there</DIV>");
    ASSERT_TRUE(b.text);
    EXPECT_FALSE(b.text->contains(u'<'));
    EXPECT_TRUE(b.text->contains("there"));

    // A pre element alone is not enough to treat the text as HTML; the tags stay visible as the
    // sender typed them.
    text.data = "Hello <pre>code</pre>";
    b = bodyOf(MimeMessage::fromParts({text}));
    EXPECT_FALSE(b.html);
    EXPECT_EQ(b.text, u"Hello <pre>code</pre>");
}

// When text and HTML parts stand side by side, they are joined into one HTML body in message
// order, text parts being escaped and wrapped in a pre-wrap div.
TEST(MessageBody, InlineTextAndHtmlPartsShowInOrder)
{
    struct Case {
        const char *name;
        const char *source;
        const char *html; // the HTML body the view shows
    };
    // In the first case "<you> & all" becomes "&lt;you&gt; &amp; all" and the web address becomes
    // a link. In the second, "Plain news" must not appear, because its HTML alternative stands for
    // it, while the footer outside the alternatives follows as a block of its own.
    const Case cases[] = {
        {"text and HTML parts of a mixed message, interleaved", R"(From: a@example.com
Subject: mixed
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="M"

--M
Content-Type: text/plain; charset=utf-8

Hello <you> & all
--M
Content-Type: text/html; charset=utf-8

<p>the table</p>
--M
Content-Type: text/plain; charset=utf-8

Bye, see https://x.example/a
--M--
)",
         "<div style=\"white-space: pre-wrap\">Hello &lt;you&gt; &amp; all</div>\n<p>the table</p>\n"
         "<div style=\"white-space: pre-wrap\">Bye, see <a href=\"https://x.example/a\">https://x.example/a</a></div>"},
        {"a list footer after the alternatives", R"(From: a@example.com
Subject: footer
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="M"

--M
Content-Type: multipart/alternative; boundary="A"

--A
Content-Type: text/plain; charset=utf-8

Plain news
--A
Content-Type: text/html; charset=utf-8

<p>News</p>
--A--
--M
Content-Type: text/plain; charset=utf-8

-- the list footer
--M--
)",
         "<p>News</p>\n<div style=\"white-space: pre-wrap\">-- the list footer</div>"},
        {"alternatives alone keep their HTML as it is", R"(From: a@example.com
Subject: plain alternative
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="A"

--A
Content-Type: text/plain; charset=utf-8

News
--A
Content-Type: text/html; charset=utf-8

<p>News</p>
--A--
)",
         "<p>News</p>"},
        {"a blank text part adds nothing", R"(From: a@example.com
Subject: blank
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="M"

--M
Content-Type: text/html; charset=utf-8

<p>x</p>
--M
Content-Type: text/plain; charset=utf-8

 
--M--
)",
         "<p>x</p>"},
    };
    for (const auto &c : cases) {
        const RemoteBody b = bodyOf(parsed(c.source));
        ASSERT_TRUE(b.html) << c.name;
        // Only the outer ends are trimmed, so line ends left over from the source do not matter;
        // the newline between joined blocks still has to match.
        EXPECT_EQ(b.html->trimmed(), QString::fromUtf8(c.html)) << c.name;
    }
    // The plain body stays what the text parts say.
    const RemoteBody mixed = bodyOf(parsed(cases[0].source));
    // This text comes from the parts themselves, not from the joined HTML: the angle brackets and
    // the ampersand are unescaped.
    ASSERT_TRUE(mixed.text);
    EXPECT_TRUE(mixed.text->contains("Hello <you> & all"));
    EXPECT_TRUE(mixed.text->contains("Bye"));
}

// Two different questions: isBodyBlank looks at a parsed message, isEmptyBody at the finished
// RemoteBody. Spaces, tabs and line ends count as nothing in both.
TEST(MessageBody, EmptinessTests)
{
    MimePart text = part("1", "text/plain");
    text.data = " \r\n\t";
    const MimeMessage blank = MimeMessage::fromParts({text});
    EXPECT_TRUE(ImapMailService::isBodyBlank(blank));
    RemoteBody b = bodyOf(blank);
    EXPECT_TRUE(ImapMailService::isEmptyBody(b));
    // The text is still only white space, but one attachment is enough to make the body count as
    // not empty.
    b.attachments.append(MailAttachment{"2", "a.pdf", "application/pdf", {}, {}});
    EXPECT_FALSE(ImapMailService::isEmptyBody(b));
    text.data = "x";
    EXPECT_FALSE(ImapMailService::isBodyBlank(MimeMessage::fromParts({text})));
}

TEST(MessageBody, AttachmentList)
{
    // The five outer parts are sections 1 to 5. The forwarded message is section 5 and has a named
    // PDF of its own, which must not surface in the outer list.
    const MimeMessage m = parsed(R"(From: a@example.com
Subject: things
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="M"

--M
Content-Type: text/plain

body
--M
Content-Type: text/plain; name="notes.txt"
Content-Disposition: attachment; filename="notes.txt"

notes
--M
Content-Type: text/plain; name="inline.txt"
Content-Disposition: inline; filename="inline.txt"

shown
--M
Content-Type: image/jpeg
Content-Transfer-Encoding: base64

/9j/4AAQ
--M
Content-Type: message/rfc822; name="forwarded.eml"
Content-Disposition: attachment; filename="forwarded.eml"

From: c@example.com
Subject: inner
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="I"

--I
Content-Type: text/plain

inner text
--I
Content-Type: application/pdf; name="inner.pdf"
Content-Disposition: attachment; filename="inner.pdf"

%PDF
--I--
--M--
)");
    const RemoteBody b = bodyOf(m);
    // The library lists named parts itself (the inline text too); the
    // unnamed picture is added after them; nothing inside the forwarded
    // message is.
    EXPECT_EQ(names(b), (QStringList{"2:notes.txt", "3:inline.txt", "5:forwarded.eml", "4:part_4.jpg"}));
    ASSERT_EQ(b.attachments.size(), 4);
    // The type and the transfer encoding travel with the entry. The made name part_4.jpg comes
    // from section 4 and the extension for image/jpeg.
    EXPECT_EQ(b.attachments[3].mimeType, u"image/jpeg");
    EXPECT_EQ(b.attachments[3].encoding, u"base64");

    // Text parts join the list only as attachments; unnamed data joins it
    // under a made name; a signature is no file.
    MimePart inlineText = part("2", "text/plain", {}, QStringLiteral("inline"));
    inlineText.data = "more";
    MimePart attachedHtml = part("3", "text/html", {}, QStringLiteral("attachment"));
    attachedHtml.data = "<p>page</p>";
    const MimePart unnamedData = part("4", "application/octet-stream");
    const MimePart signature = part("6", "application/pgp-signature");
    MimePart first = part("1", "text/plain");
    first.data = "hi";
    const auto list = ImapMailService::attachmentParts(
        MimeMessage::fromParts({part("", "multipart/mixed"), first, inlineText, attachedHtml, unnamedData, signature}), {});
    QStringList sections;
    for (const auto &p : list)
        sections.append(mime::sectionText(p.section));
    // Sections 1 and 2 are text to be read and 6 is a signature. Section 3 is text as well, but
    // its attachment disposition puts it on the list.
    EXPECT_EQ(sections, (QStringList{"3", "4"}));
    const auto named = bodyOf(
        MimeMessage::fromParts({part("", "multipart/mixed"), first, unnamedData, part("5", "application/octet-stream")}));
    // The section number keeps the names of several unnamed parts apart, and
    // application/octet-stream gives the extension dat.
    EXPECT_EQ(names(named), (QStringList{"4:part_4.dat", "5:part_5.dat"}));
}

// Invitations often carry the same calendar twice. An unnamed text/calendar part is dropped when a
// named calendar is present; alone it is listed as invite.ics.
TEST(MessageBody, InvitationsKeepTheNamedCalendar)
{
    MimePart text = part("1", "text/plain");
    text.data = "Meet?";
    const MimePart unnamed = part("2", "text/calendar");
    const MimePart named = part("3", "application/ics", QStringLiteral("invite.ics"), QStringLiteral("attachment"));
    auto both = bodyOf(MimeMessage::fromParts({part("", "multipart/mixed"), text, unnamed, named}));
    EXPECT_EQ(names(both), QStringList{"3:invite.ics"});
    auto alone = bodyOf(MimeMessage::fromParts({part("", "multipart/mixed"), text, unnamed}));
    EXPECT_EQ(names(alone), QStringList{"2:invite.ics"});
}

// Checks how a filename from the mail is cleaned before it is offered, and when it is given up for
// a made one.
TEST(MessageBody, AttachmentNamesAreSafeToSaveUnder)
{
    struct Case {
        QString name;
        QString expected;
    };
    // Slashes, backslashes, colons and control characters are removed, not replaced:
    // "../../.bashrc" loses two slashes and keeps its five dots. If only dots and spaces or
    // nothing remain, the name is made from section 2 and the PDF type. Accents and inner spaces
    // survive.
    const Case cases[] = {
        {"..", "part_2.pdf"},
        {" . ", "part_2.pdf"},
        {"../../.bashrc", ".....bashrc"},
        {"a/b\\c:d.pdf", "abcd.pdf"},
        {QStringLiteral("in\x01voice\x7f\u0085.pdf"), "invoice.pdf"},
        {"\t\r\n", "part_2.pdf"},
        {"Résumé 2024.pdf", "Résumé 2024.pdf"},
    };
    for (const auto &c : cases) {
        MimePart text = part("1", "text/plain");
        text.data = "see attached";
        const MimePart file = part("2", "application/pdf", c.name, QStringLiteral("attachment"));
        const auto b = bodyOf(MimeMessage::fromParts({part("", "multipart/mixed"), text, file}));
        ASSERT_EQ(b.attachments.size(), 1) << c.name.toStdString();
        EXPECT_EQ(b.attachments[0].filename, c.expected) << c.name.toStdString();
    }
}

// Follows a bounce through reportTexts and remoteBody: the delivery status is added to the body,
// while the one inside the returned original message must stay out.
TEST(MessageBody, DeliveryReportsJoinTheBody)
{
    const MimeMessage bounce = parsed(R"(From: MAILER-DAEMON@example.com
Subject: Undelivered
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status; boundary="B"

--B
Content-Type: text/html

<html><body><p>Could not deliver.</p></BODY></html>
--B
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.com
Status: 5.1.1 <a&b>

--B
Content-Type: message/rfc822

From: a@example.com
Subject: original
MIME-Version: 1.0
Content-Type: multipart/report; boundary="C"

--C
Content-Type: text/plain

inner
--C
Content-Type: message/delivery-status

Status: 4.0.0 inner report
--C--
--B--
)");
    const auto report = reportTexts(bounce);
    ASSERT_TRUE(report);
    // The line ends are plain LF here and the blank line after the last field is gone.
    EXPECT_EQ(*report, u"Reporting-MTA: dns; mx.example.com\nStatus: 5.1.1 <a&b>");
    const RemoteBody b = bodyOf(bounce);
    // The bounce has no text/plain part, so the report alone makes up the plain body.
    EXPECT_EQ(b.text, *report);
    ASSERT_TRUE(b.html);
    // The report is escaped and placed before the closing body tag, which is found although it is
    // written in capitals.
    EXPECT_TRUE(b.html->contains("Status: 5.1.1 &lt;a&amp;b&gt;</pre></BODY></html>")) << b.html->toStdString();
    EXPECT_EQ(reportParts(bounce).size(), 1);

    // Text and report are each separated by one blank line, after the white space around the text
    // has been trimmed.
    EXPECT_EQ(trimmedPartText(QStringLiteral(" Hello \n"), "Status: 5.1.1"), u"Hello\n\nStatus: 5.1.1");
    EXPECT_EQ(trimmedPartText(std::nullopt, "R"), u"R");
    // Without a closing body tag the block goes to the very end.
    EXPECT_TRUE(appendPreformatted("<p>x</p>", "r").endsWith("r</pre>"));
    // With several closing body tags the last one counts, so the report lands after "2", not after
    // "1".
    EXPECT_TRUE(appendPreformatted("<body>1</body><body>2</body>", "r").endsWith("2<pre style=\"white-space:pre-wrap;"
                                                                                  "word-break:break-word;font-family:inherit;"
                                                                                  "font-size:inherit;margin:1em 0 0\">r</pre></body>"));
}

// A host matches when it is one of the known domains or a subdomain of one, regardless of case.
TEST(ImapIdentification, OnlyForTheProviderThatAsks)
{
    for (const char *host : {"imap.163.com", "IMAP.126.COM", "yeah.net", "imap.188.com", "mail.netease.com"}) {
        const auto id = ImapMailService::identification(host);
        ASSERT_TRUE(id) << host;
        ASSERT_EQ(id->size(), 4);
        EXPECT_EQ((*id)[0], (std::pair<QString, std::optional<QString>>{"name", "Quillbox"}));
        EXPECT_EQ((*id)[2], (std::pair<QString, std::optional<QString>>{"vendor", "Ridirez Labs"}));
        EXPECT_EQ((*id)[3].first, u"support-url");
    }
    // These are near misses: no dot before the known domain, a trailing dot, surrounding spaces,
    // an unrelated host, and a known domain that is only the beginning of another.
    for (const char *host : {"my163.com", "imap.163.com.", " imap.163.com ", "imap.gmail.com", "163.com.evil.example"})
        EXPECT_FALSE(ImapMailService::identification(host)) << host;
}

// ---------------------------------------------------------------- outgoing message

namespace {

// A reply with awkward details: white space around the message id, and a References entry among
// the free headers that competes with the references list.
OutgoingMessage reply()
{
    OutgoingMessage m;
    m.from = MailAddress("", "ann@example.com");
    m.to = {MailAddress("Bob", "bob@example.com"), MailAddress("", "carol@example.com")};
    m.subject = "Re: plans";
    m.body = "Sounds good.";
    m.messageID = " <abc.123@example.com>\t";
    m.inReplyTo = "<p2@example.com>";
    m.references = {"<p1@example.com>", "<p2@example.com>"};
    m.headers = {{"References", "<old@example.com>"}, {"X-Mailer-Hint", "yes"}};
    return m;
}

// Returns the first value whose name matches in any case. A missing header and an empty one both
// give an empty string, so this cannot tell them apart.
QString headerValue(const QList<QPair<QString, QString>> &headers, const QString &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

} // namespace

// Covers where the threading headers come from, when they are left out, and how a message id is
// split at its at sign.
TEST(OutgoingEmail, ThreadingHeadersAndIds)
{
    const auto email = ImapMailService::outgoingEmail(reply());
    EXPECT_EQ(email.from, (mime::Mailbox{"", "ann@example.com"}));
    ASSERT_EQ(email.to.size(), 2);
    EXPECT_EQ(email.to[0], (mime::Mailbox{"Bob", "bob@example.com"}));
    EXPECT_EQ(headerValue(email.extraHeaders, "In-Reply-To"), u"<p2@example.com>");
    EXPECT_EQ(headerValue(email.extraHeaders, "References"), u"<p1@example.com> <p2@example.com>");
    EXPECT_EQ(headerValue(email.extraHeaders, "X-Mailer-Hint"), u"yes");
    // The three are In-Reply-To, References and X-Mailer-Hint. A fourth would mean that the old
    // References header was sent beside the new one.
    EXPECT_EQ(email.extraHeaders.size(), 3);
    ASSERT_TRUE(email.messageId);
    // The white space and the angle brackets are removed before the id is split into its two
    // halves.
    EXPECT_EQ(email.messageId->localPart, u"abc.123");
    EXPECT_EQ(email.messageId->domain, u"example.com");

    OutgoingMessage keep = reply();
    // With the list empty, the References entry among the free headers is no longer overridden and
    // gets through.
    keep.references.clear();
    keep.inReplyTo = QString();
    const auto kept = ImapMailService::outgoingEmail(keep);
    EXPECT_EQ(headerValue(kept.extraHeaders, "References"), u"<old@example.com>");
    // Searches by hand because headerValue would also give an empty string if the header were
    // absent. An id set to an empty string still produces the header, whereas the fresh message
    // below, which never sets one, gets none.
    EXPECT_TRUE(std::any_of(kept.extraHeaders.cbegin(), kept.extraHeaders.cend(),
                            [](const auto &h) { return h.first == u"In-Reply-To" && h.second.isEmpty(); }));

    OutgoingMessage fresh;
    fresh.from = MailAddress("Ann", "ann@example.com");
    fresh.messageID = "no-at-sign";
    const auto plain = ImapMailService::outgoingEmail(fresh);
    EXPECT_TRUE(plain.extraHeaders.isEmpty());
    EXPECT_FALSE(plain.messageId);
    // An id needs text on both sides of the at sign; otherwise none is passed on.
    for (const char *bad : {"@example.com", "abc@", "<>"}) {
        fresh.messageID = bad;
        EXPECT_FALSE(ImapMailService::outgoingEmail(fresh).messageId) << bad;
    }
}

// Checks the attachments handed to the mail library, then writes the whole message and parses it
// again to see that the text and ids survive.
TEST(OutgoingEmail, AttachmentsAndRawBytes)
{
    OutgoingMessage m = reply();
    m.body = "Grüße";
    m.html = "<p>Grüße<img src=\"cid:logo\"></p>";
    OutgoingAttachment logo;
    logo.filename = "logo.png";
    logo.mimeType = "image/png";
    logo.data = pngBytes();
    logo.contentID = "logo";
    OutgoingAttachment file = logo;
    file.filename = "report.pdf";
    file.mimeType = "application/pdf";
    // The content id decides the role: with one the attachment is inline and the HTML can refer to
    // it, without one it is an ordinary file.
    file.contentID.reset();
    m.attachments = {logo, file};
    const auto email = ImapMailService::outgoingEmail(m);
    ASSERT_EQ(email.attachments.size(), 2);
    EXPECT_TRUE(email.attachments[0].isInline);
    EXPECT_EQ(email.attachments[0].contentId, u"logo");
    EXPECT_FALSE(email.attachments[1].isInline);

    const QByteArray raw = ImapMailService::rawMessage(m);
    for (const char c : raw)
        ASSERT_LT(uchar(c), 0x80) << "raw bytes are 7-bit";
    const auto back = MimeMessage::parse(raw);
    ASSERT_TRUE(back);
    // The umlauts prove that the 7-bit encoding can be undone without loss.
    EXPECT_EQ(back->textBody, u"Grüße");
    EXPECT_EQ(back->references(), (QStringList{"p1@example.com", "p2@example.com"}));
    EXPECT_EQ(back->messageId(), u"abc.123@example.com");
    // Both containers are needed: mixed for the ordinary file, related for the HTML with its
    // inline logo.
    EXPECT_TRUE(raw.contains("multipart/mixed"));
    EXPECT_TRUE(raw.contains("multipart/related"));
}
