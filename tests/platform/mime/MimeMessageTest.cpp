// Whole-message parsing over hand-made fixture messages.

#include "MimeLayout.h"
#include "platform/mime/MimeMessage.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QtConcurrent/QtConcurrent>
#include <gtest/gtest.h>

using namespace qb::mime;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a missing fixture
// shows up in the caller: either through its own check for emptiness, or because parse() returns
// nothing for empty input.
QByteArray fixture(const char *name)
{
    QFile f(qb::test::sourceDir() + QStringLiteral("/tests/platform/mime/data/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// One fixture file with what parsing it must give. For both bodies nullopt is itself an
// expectation, that no such body exists, while an empty QString expects a text body that is
// present but blank, as in headers-only.eml.
struct MessageCase {
    const char *file;
    // Written in partLayout()'s format. A section may occur twice in a row: in forwarded.eml the
    // attached message and the multipart that forms its body are both section 2.
    const char *layout;
    std::optional<QString> text;     // exact, after trimming; nullopt = no text body
    std::optional<QString> html;     // must contain; nullopt = no html body
    // These are safeFilename() results, not raw header values, so generated names occur too:
    // part_4.ics in nested-names.eml is built from section 4 and the calendar type.
    QStringList attachments;         // safe file names in order
    QString subject;
};

class MimeMessageFixtures : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MimeMessageFixtures, ParsesStructureBodiesAndAttachments)
{
    const MessageCase &c = GetParam();
    const QByteArray source = fixture(c.file);
    // Stops here when the fixture could not be read, so that a wrong path is reported with the
    // file name and not as a parser failure.
    ASSERT_FALSE(source.isEmpty()) << c.file;
    const auto m = MimeMessage::parse(source);
    ASSERT_TRUE(m);
    // The layout and body comparisons use EXPECT, so a wrong layout still lets the bodies, names
    // and subject be checked in the same run. ASSERT is kept for the values that later lines
    // dereference.
    EXPECT_EQ(qb::test::partLayout(*m), QString::fromUtf8(c.layout));
    if (c.text) {
        ASSERT_TRUE(m->textBody);
        // Trimming both ends spares the table the line break that usually closes a body. White
        // space inside the text still counts, as the "-- " line of flowed.eml shows.
        EXPECT_EQ(m->textBody->trimmed(), *c.text) << m->textBody->toStdString();
    } else {
        // The streamed message is evaluated only when the expectation fails, which is when
        // textBody holds a value, so the dereference never meets an empty optional.
        EXPECT_FALSE(m->textBody) << m->textBody->toStdString();
    }
    if (c.html) {
        ASSERT_TRUE(m->htmlBody);
        // A fragment is enough here, so markup around it in the fixture does not have to be
        // repeated in the table.
        EXPECT_TRUE(m->htmlBody->contains(*c.html)) << m->htmlBody->toStdString();
    } else {
        EXPECT_FALSE(m->htmlBody);
    }
    QStringList names;
    for (const MimePart &p : m->attachments())
        names.append(safeFilename(p));
    EXPECT_EQ(names, c.attachments);
    EXPECT_EQ(m->subject(), c.subject);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MimeMessageFixtures,
    ::testing::Values(
        MessageCase{"simple-latin1.eml", "1 text/plain",
                    QStringLiteral("Café au lait “today”, a long line that is wrapped with a soft break."), std::nullopt,
                    {}, QStringLiteral("Café menu")},
        MessageCase{"alternative-related.eml",
                    "- multipart/mixed, 1 multipart/alternative, 1.1 text/plain, 1.2 multipart/related, 1.2.1 text/html, "
                    "1.2.2 image/png, 2 application/pdf",
                    QStringLiteral("Plain version ✓"), QStringLiteral("<p>HTML version ✓</p>"),
                    {QStringLiteral("Grüße und € Bericht.pdf")}, QStringLiteral("Report")},
        MessageCase{"forwarded.eml",
                    "- multipart/mixed, 1 text/plain, 2 message/rfc822, 2 multipart/alternative, 2.1 text/plain, "
                    "2.2 text/html",
                    QStringLiteral("See below."), std::nullopt, {QStringLiteral("Lunch.eml")},
                    QStringLiteral("Fwd: Lunch")},
        MessageCase{"broken-boundary.eml", "- multipart/mixed, 1 text/plain",
                    QStringLiteral("Text that sits where parts should be.\nNo boundary ever follows."), std::nullopt, {},
                    QStringLiteral("broken")},
        MessageCase{"unterminated.eml", "- multipart/mixed, 1 text/plain, 2 text/plain", QStringLiteral("First part"),
                    std::nullopt, {QStringLiteral("notes.txt")}, QStringLiteral("cut off")},
        MessageCase{"missing-charset-utf8.eml", "1 text/plain", QStringLiteral("No charset given: € and é"),
                    std::nullopt, {}, QStringLiteral("Grüße raw")},
        MessageCase{"unknown-charset-latin.eml", "1 text/plain", QStringLiteral("Latin bytes: café “quoted”"),
                    std::nullopt, {}, QStringLiteral("legacy")},
        MessageCase{"html-only.eml", "1 text/html", std::nullopt, QStringLiteral("<div>Hello <b>world</b></div>"), {},
                    QStringLiteral("html only")},
        MessageCase{"headers-only.eml", "1 text/plain", QString(), std::nullopt, {}, QStringLiteral("nothing else")},
        MessageCase{"flowed.eml", "1 text/plain",
                    QStringLiteral("This is a long paragraph that flows.\n> quoted line thatcontinues\n>> deeper\n"
                                   "From is stuffed\n-- \nSig"),
                    std::nullopt, {}, QStringLiteral("flowed")},
        MessageCase{"nested-names.eml",
                    "- multipart/mixed, 1 text/plain, 2 application/octet-stream, 3 image/jpeg, 4 text/calendar, "
                    "5 application/zip",
                    QStringLiteral("body"), std::nullopt,
                    {QStringLiteral("élève.docx"), QStringLiteral("part_4.ics"), QStringLiteral("Résumé.zip")},
                    QStringLiteral("names")}),
    [](const auto &info) {
        // Test names may hold only ASCII letters, digits and underscores, so simple-latin1.eml
        // becomes simple_latin1. The names must also be unique, so two fixtures may not differ
        // only after the first dot, or only by a dash against an underscore.
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

TEST(MimeMessage, PartDetailsAndHeaders)
{
    const auto m = MimeMessage::parse(fixture("alternative-related.eml"));
    ASSERT_TRUE(m);
    // Both pointers refer to elements of m->parts, so they hold only while m lives and its list is
    // left unchanged.
    const MimePart *image = nullptr;
    const MimePart *pdf = nullptr;
    for (const MimePart &p : m->parts) {
        if (p.mimeType == u"image/png")
            image = &p;
        if (p.mimeType == u"application/pdf")
            pdf = &p;
    }
    ASSERT_TRUE(image && pdf);
    // The content id keeps its angle brackets, whereas messageId() further down returns the bare
    // id without them.
    EXPECT_EQ(image->contentId, QStringLiteral("<logo@example.com>"));
    EXPECT_EQ(image->disposition, QStringLiteral("inline"));
    EXPECT_FALSE(isAttachment(*image)); // inline image with a content id
    // The literal has no zero byte, so the constructor that measures its length takes all eight
    // bytes. Carriage return and line feed are among them, so any line-end conversion of the
    // decoded data would fail here.
    EXPECT_EQ(image->decodedData(), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(pdf->transferEncoding, QStringLiteral("base64"));
    EXPECT_EQ(pdf->decodedData(), QByteArray("%PDF-1.4\n"));
    // The size is that of the data as held in the part, which is not necessarily the length of
    // what decodedData() returns.
    EXPECT_EQ(pdf->size, pdf->data->size());
    EXPECT_EQ(m->messageId(), u"alt-1@example.com");
    ASSERT_EQ(m->from().size(), 1);
    EXPECT_EQ(m->from().first().name, u"Ann");
    EXPECT_EQ(m->to().first().address, u"bob@example.com");

    const auto simple = MimeMessage::parse(fixture("simple-latin1.eml"));
    ASSERT_TRUE(simple && simple->date());
    // Comparing the moment in UTC keeps the expectation independent of the offset in the header
    // and of the time zone of the machine running the test.
    EXPECT_EQ(simple->date()->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(simple->from().first().name, u"Jörg");
}

TEST(MimeMessage, AttachedMessageIsOneAttachmentAndItsPartsStayInside)
{
    const auto m = MimeMessage::parse(fixture("forwarded.eml"));
    ASSERT_TRUE(m);
    const QList<MimePart> atts = m->attachments();
    // The inner parts 2.1 and 2.2 do appear in m->parts, but attachments() must give the enclosing
    // message alone. Otherwise one forwarded mail would show up as several files.
    ASSERT_EQ(atts.size(), 1);
    EXPECT_EQ(atts.first().section, Section({2}));
    EXPECT_TRUE(atts.first().data->contains("Inner text")); // the attached message's source
    for (const MimePart &p : m->parts) {
        // Sections of two numbers are in this fixture the parts inside the attached message, so
        // each must lie below section 2.
        if (p.section.size() == 2) {
            EXPECT_TRUE(isProperPrefix({2}, p.section));
        }
    }
}

TEST(MimeMessage, ParsesOnWorkerThreadsAtOnce)
{
    const QByteArray source = fixture("alternative-related.eml");
    // The parentheses make a list of 32 zeros; braces would make a list holding the single number
    // 32. The values are ignored, and only their count sets how many parses are started.
    QList<int> runs(32);
    // The call blocks until every result is in, so source, captured by reference, outlives all the
    // workers. The workers only return a bool, and the assertion is made once on the test's own
    // thread.
    const QList<bool> ok = QtConcurrent::blockingMapped(runs, [&source](int) {
        const auto m = MimeMessage::parse(source);
        return m && m->attachments().size() == 1 && m->htmlBody && m->htmlBody->contains(u"✓");
    });
    EXPECT_EQ(ok.count(true), runs.size());
}

TEST(MimeMessage, HostileInputNeverCrashes)
{
    // Builds 200 nested multiparts, none of them closed. The first declares b0, and each round
    // opens a part with the previous boundary and declares the next: round 1 adds "--b0" and a
    // header naming b1, up to b199.
    QByteArray deep = "Content-Type: multipart/mixed; boundary=\"b0\"\n\n";
    for (int i = 1; i < 200; ++i)
        deep += "--b" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\n\n";
    // The zero bytes need an explicit length, since a QByteArray made from a plain literal ends at
    // the first zero. The other inputs have empty bodies, missing or unclosed boundary and charset
    // values, and encoded text that does not decode.
    const QByteArray inputs[] = {
        deep,
        QByteArray("\0\0\0", 3),
        "Content-Type: message/rfc822\n\n",
        "Content-Type: multipart/alternative\n\n--\n--",
        "Content-Type: text/plain; charset=\"\n\n\xff\xfe",
        "From: <<<>>>\nSubject: =?utf-8?b?====?=\n\nbody",
        "Content-Type: /\nContent-Transfer-Encoding: base64\n\n!!!!",
    };
    // Whether such input parses is left open. The accessors are called as well, because addresses
    // and encoded subjects may be read only when asked for; the check is that every call returns.
    for (const QByteArray &input : inputs) {
        const auto m = MimeMessage::parse(input);
        if (m) {
            (void)m->attachments();
            (void)m->subject();
            (void)m->from();
        }
    }
    // Input that is empty or holds nothing but white space is no message at all, unlike the
    // malformed inputs above, for which either outcome is accepted.
    EXPECT_FALSE(MimeMessage::parse(""));
    EXPECT_FALSE(MimeMessage::parse("  \r\n"));
}

TEST(MimeMessage, TextAfterAMissingBlankLineIsKept)
{
    // A line that cannot be a header field starts the text, and from there on everything is text:
    // in the crlf case "more: text" stays in the body because "Dear Ann," came before it. If the
    // very first line is no field, the whole source is text, so the later "Subject: x" sets no
    // subject. Several text parts are joined by one line break, as in "second" followed by
    // "other".
    const struct {
        const char *name;
        // The row with a zero byte passes its length, 22: eleven bytes for the subject line, six
        // for the line with the zero and five for the last. Its expected text is therefore 11
        // long.
        QByteArray source;
        // Compared without trimming, and with plain line feeds even where the source uses CRLF.
        QString text;      // the text body, exactly
        QString subject;
    } cases[] = {
        {"headerRunsIntoBody", "From: a@x\nSubject: s\nbody\nmore\n", QStringLiteral("body\nmore\n"), QStringLiteral("s")},
        {"crlf", "Subject: s\r\nDear Ann,\r\nmore: text\r\n\r\nlast\r\n",
         QStringLiteral("Dear Ann,\nmore: text\n\nlast\n"), QStringLiteral("s")},
        {"foldedTextLine", "Subject: s\nbody\n more\nthird\n", QStringLiteral("body\n more\nthird\n"), QStringLiteral("s")},
        {"nulInFirstTextLine", QByteArray("Subject: s\nab\0cd\nmore\n", 22), QString::fromUtf8("ab\0cd\nmore\n", 11),
         QStringLiteral("s")},
        {"noHeaderBlock", "just some text\nwith lines\n", QStringLiteral("just some text\nwith lines\n"), QString()},
        {"noHeaderBlockFirstLineWithColon", "Dear Ann: hi\nSubject: x\n\nbody\n",
         QStringLiteral("Dear Ann: hi\nSubject: x\n\nbody\n"), QString()},
        {"noHeaderBlockThenBlank", "Hello there,\n\nthe body\n", QStringLiteral("Hello there,\n\nthe body\n"), QString()},
        {"partWithoutHeaders",
         "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nfirst line\nsecond\n--b\n"
         "Content-Type: text/plain\n\nother\n--b--\n",
         QStringLiteral("first line\nsecond\nother"), QStringLiteral("s")},
        {"partHeadersRunIntoText",
         "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\nfirst line\n"
         "second\n\nthird\n--b\nContent-Type: text/plain\nother\n--b--\n",
         QStringLiteral("first line\nsecond\n\nthird\nother"), QStringLiteral("s")},
        {"attachedMessageWithoutBlankLine",
         "Subject: s\nContent-Type: message/rfc822\n\nSubject: inner\ninner body\n", QString(), QStringLiteral("s")},
    };
    for (const auto &c : cases) {
        // Adds the row's name to any failure below. A failed ASSERT leaves the whole test, so the
        // rows after it are then not run.
        SCOPED_TRACE(c.name);
        const auto m = MimeMessage::parse(c.source);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->subject(), c.subject);
        // The view compares characters; comparing the two char pointers directly would compare
        // addresses. This row's text entry is not used: what matters is that the inner text
        // survives in the attachment's source.
        if (QByteArrayView(c.name) == "attachedMessageWithoutBlankLine") {
            ASSERT_EQ(m->attachments().size(), 1);
            EXPECT_TRUE(m->attachments().first().data->contains("inner body"));
            continue;
        }
        ASSERT_TRUE(m->textBody);
        EXPECT_EQ(*m->textBody, c.text);
    }
    // Every part of a long message is mended, not only the first few.
    QByteArray many = "Content-Type: multipart/mixed; boundary=b\n\n";
    // Each part is a delimiter line followed at once by text, with neither headers nor a blank
    // line, so every one of them needs the same mending as the rows above.
    for (int i = 0; i < 2000; ++i)
        many += "--b\nline " + QByteArray::number(i) + "\n";
    many += "--b--\n";
    const auto manyParts = MimeMessage::parse(many);
    ASSERT_TRUE(manyParts && manyParts->textBody);
    EXPECT_EQ(manyParts->textBody->count(u"line "), 2000);
    // No line break at the end: the one before a delimiter line belongs to the delimiter and not
    // to the part.
    EXPECT_TRUE(manyParts->textBody->endsWith(u"line 1999"));
    // A damaged field among sound ones is no body: the fields after it stay.
    const auto damaged = MimeMessage::parse("From: a@x\nX-Odd name: 1\nSubject: s\n\nbody\n");
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->subject(), u"s");
    // Unlike "Dear Ann: hi" in the table, the odd name here follows a sound field and is followed
    // by another, so the body begins only after the blank line.
    EXPECT_EQ(damaged->textBody, QStringLiteral("body\n"));
    // A well-formed message is read exactly as before.
    const auto plain = MimeMessage::parse("Subject: s\nX-A: 1\n\nbody: not a header\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->textBody, QStringLiteral("body: not a header\n"));
    // Just Subject and X-A. The body line also looks like a field, but it comes after the blank
    // line and must not be counted.
    EXPECT_EQ(plain->headers.size(), 2);
}

// An entry is kept if it has a name or an address. "NAME <>" keeps its name with an empty address,
// bob@x has only an address, and the bare "<>" has neither and is dropped, leaving two recipients
// out of three.
TEST(MimeMessage, SenderWithAnEmptyAddressKeepsItsName)
{
    const auto m = MimeMessage::parse("From: NAME <>\nTo: \"Ann Smith\" <>, <>, bob@x\nSubject: s\n\nbody\n");
    ASSERT_TRUE(m);
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(m->from(), (QList<Mailbox>{{QStringLiteral("NAME"), QString()}}));
    EXPECT_EQ(m->to(), (QList<Mailbox>{{QStringLiteral("Ann Smith"), QString()}, {QString(), QStringLiteral("bob@x")}}));
}

TEST(MimeMessage, BodiesFromStructurePartsWithFetchedData)
{
    // What an IMAP BODYSTRUCTURE gives, with only the text parts fetched.
    auto part = [](Section s, const char *type, std::optional<QByteArray> data = {}) {
        // Leaving out data gives a part whose structure is known but whose content has not been
        // fetched, which differs from a part with empty content.
        MimePart p;
        p.section = std::move(s);
        p.mimeType = QString::fromLatin1(type);
        p.data = std::move(data);
        return p;
    };
    // The data is still encoded, so two steps are tested: =E9 becomes the byte E9, and iso-8859-1
    // turns that byte into é.
    MimePart text = part({1, 1}, "text/plain", QByteArray("caf=E9"));
    text.transferEncoding = QStringLiteral("quoted-printable");
    text.parameters.insert("charset", QStringLiteral("iso-8859-1"));
    MimePart html = part({1, 2}, "text/html", QByteArray("PGI+aGk8L2I+"));
    html.transferEncoding = QStringLiteral("base64");
    // Also plain text with data present, so only its disposition and name keep it out of the text
    // body.
    MimePart attachedText = part({2}, "text/plain", QByteArray("not the body"));
    attachedText.disposition = QStringLiteral("attachment");
    attachedText.filename = QStringLiteral("notes.txt");
    // The list is flat and in message order; the section numbers carry the nesting. The multiparts
    // and the image have no data, and that must not hinder finding the bodies.
    const MimeMessage m = MimeMessage::fromParts({part({}, "multipart/mixed"), part({1}, "multipart/alternative"), text,
                                                  html, attachedText, part({3}, "image/png")});
    // An empty optional never equals a string, so this also proves that the body is there.
    EXPECT_EQ(m.textBody, QStringLiteral("café"));
    EXPECT_EQ(m.htmlBody, QStringLiteral("<b>hi</b>"));

    // Nothing fetched yet: no bodies.
    const MimeMessage bare = MimeMessage::fromParts({part({1}, "text/plain")});
    EXPECT_FALSE(bare.textBody);
    EXPECT_FALSE(bare.htmlBody);
}

TEST(MimeMessage, AttachmentRuleAndSafeNames)
{
    // The section is fixed at 2.1 so that the generated names below are predictable: part_2_1 plus
    // an extension.
    auto make = [](const char *type, std::optional<QString> disposition, std::optional<QString> name,
                   std::optional<QString> cid) {
        MimePart p;
        p.section = {2, 1};
        p.mimeType = QString::fromLatin1(type);
        p.disposition = std::move(disposition);
        p.filename = std::move(name);
        p.contentId = std::move(cid);
        return p;
    };
    const QString n = QStringLiteral("a.bin");
    const QString cid = QStringLiteral("<x@y>");
    const struct {
        const char *name;
        MimePart part;
        // A calendar part or an attachment disposition, in any letter case, decides at once, even
        // with a content id. Otherwise the rows with no name, an empty name or a content id are
        // not attachments, and a named inline part counts when it is a PDF but not when it is an
        // image.
        bool attachment;
    } cases[] = {
        {"calendarAlways", make("text/calendar", {}, {}, {}), true},
        {"attachmentDisposition", make("image/png", QStringLiteral("ATTACHMENT"), {}, cid), true},
        {"unnamed", make("application/pdf", {}, {}, {}), false},
        {"emptyName", make("application/pdf", {}, QString(), {}), false},
        {"namedInline", make("application/pdf", QStringLiteral("inline"), n, {}), true},
        {"namedInlineWithCid", make("application/pdf", QStringLiteral("inline"), n, cid), false},
        {"namedInlineImage", make("image/png", QStringLiteral("inline"), n, {}), false},
        {"namedNoDisposition", make("application/pdf", {}, n, {}), true},
        {"namedNoDispositionWithCid", make("image/png", {}, n, cid), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAttachment(c.part), c.attachment) << c.name;

    // The ten characters between the letters are dropped and not replaced, so the eleven letters
    // close up to abcdefghijk.
    MimePart p = make("image/jpeg", {}, QStringLiteral("a:b/c\\d?e%f*g|h\"i<j>k.jpg"), {});
    EXPECT_EQ(safeFilename(p), u"abcdefghijk.jpg");
    p.filename = QStringLiteral("../");
    EXPECT_EQ(safeFilename(p), u"part_2_1.jpg"); // nothing of the name is left to use
    p.filename.reset();
    EXPECT_EQ(safeFilename(p), u"part_2_1.jpg");
    // The extension of a generated name comes from the type, as jpg did for image/jpeg; a type
    // that is not known falls back to dat.
    p.mimeType = QStringLiteral("application/x-unheard-of");
    EXPECT_EQ(safeFilename(p), u"part_2_1.dat");
}

} // namespace
