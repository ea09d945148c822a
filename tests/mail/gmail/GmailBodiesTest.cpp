// Bodies from Gmail's part trees: the text, HTML with its inline images, the
// attachment list, charsets, the read-ahead limit, and attachment downloads.

#include "GmailTestSupport.h"
#include "mail/model/MailServiceError.h"

#include <QJsonArray>

using namespace qb;
using namespace qb::test;

namespace {

// Checks how a message's part tree becomes a body with text, HTML and attachments. The helpers
// build trees in the shape of Gmail's JSON, with part data in unpadded base64url; the fixture puts
// a tree into the fake mailbox as an inbox message and reads it back through a session. Data too
// large to sit in the tree is stored with storeAttachment() and linked by its attachment id, so
// the request counts show what was really downloaded. The tests then compare whole bodies, or pick
// out the size limits, charsets and failures.
QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// One part; `data` goes inline unless `attachmentID` is given.
QJsonObject part(const QString &id, const QString &mime, const QByteArray &data = {}, const QString &filename = {},
                 const QList<std::pair<QString, QString>> &headers = {}, std::optional<qint64> size = std::nullopt,
                 const QString &attachmentID = {})
{
    // Headers stay an ordered array of name and value pairs, so a test can choose the letter case
    // of a name.
    QJsonArray hs;
    for (const auto &[name, value] : headers)
        hs.append(QJsonObject{{"name", name}, {"value", value}});
    // A given size wins over the real length, so a tree can claim 5,000,000 bytes without holding
    // them. With neither data nor an attachment id, the body has a size and nothing to read.
    QJsonObject body{{"size", size.value_or(data.size())}};
    if (!attachmentID.isEmpty())
        body.insert("attachmentId", attachmentID);
    else if (!data.isEmpty())
        body.insert("data", b64(data));
    return QJsonObject{{"partId", id}, {"mimeType", mime}, {"filename", filename}, {"headers", hs}, {"body", body}};
}

// A container has no "headers" key at all; withHeader() adds one where a test needs it.
QJsonObject multipart(const QString &id, const QString &mime, const QJsonArray &parts)
{
    return QJsonObject{{"partId", id}, {"mimeType", mime}, {"filename", ""}, {"body", QJsonObject{{"size", 0}}},
                       {"parts", parts}};
}

// Works on its own copy of the part. The array taken out is a copy too, so it has to be written
// back after the append. A part without headers starts from an empty array, which is what makes
// this usable on multipart().
QJsonObject withHeader(QJsonObject part, const QString &name, const QString &value)
{
    QJsonArray headers = part["headers"].toArray();
    headers.append(QJsonObject{{"name", name}, {"value", value}});
    part["headers"] = headers;
    return part;
}

// Joins name and type, such as "notes.txt text/plain", so that one list comparison covers the
// names, the types and their order.
QStringList names(const RemoteBody &body)
{
    QStringList out;
    for (const auto &a : body.attachments)
        out.append(a.filename + " " + a.mimeType);
    return out;
}

class GmailBodiesTest : public GmailTest {
protected:
    // The body of a new inbox message with this part tree.
    RemoteBody bodyOf(const QJsonObject &payload)
    {
        // Stored first, so on the first call the message is already in the mailbox when session()
        // runs listed().
        const quint32 uid = store(payload);
        return runTask(session()->body(uid, "INBOX"));
    }
    // Also leaves the Gmail id in lastID, which the tests need for request paths and for removing
    // the message.
    quint32 store(const QJsonObject &payload)
    {
        FakeGmail::NewMessage m;
        m.payload = payload;
        lastID = gmail.addMessage(m);
        return uidOf(lastID);
    }
    // Made on first use and then kept, so all reads in one test go through the same session.
    std::shared_ptr<GmailSession> session()
    {
        if (!m_session)
            m_session = listed();
        return m_session;
    }
    // Names the newest stored message only; another call of store() or bodyOf() replaces it.
    QString lastID;

private:
    std::shared_ptr<GmailSession> m_session;
};

} // namespace

TEST_F(GmailBodiesTest, PartTreesMakeTextHTMLAndAttachments)
{
    // An unset text or html means the body has no such part at all, which differs from an empty
    // string.
    struct Case {
        const char *name;
        QJsonObject payload;
        std::optional<QString> text;
        std::optional<QString> html;
        QStringList attachments;
    };
    // Made names come from the part id and the type: part "1" of text/html becomes part_1.html,
    // and part "2" of application/pdf becomes part_2.pdf. A nameless image is called Attachment
    // and a calendar part invite.ics. Types and dispositions are written in mixed case on purpose:
    // TEXT/CALENDAR and ATTACHMENT must still be recognised, and image/PNG is listed as image/png.
    // An empty first plain part still counts as the chosen one, so "Later" does not take its
    // place.
    const QList<Case> cases{
        {"plain only", part("", "text/plain", "Hello"), "Hello", std::nullopt, {}},
        {"alternative, a later plain part left out of the text but shown after the HTML",
         multipart("", "multipart/mixed",
                   {multipart("0", "multipart/alternative",
                              {part("0.0", "text/plain", "Plain"), part("0.1", "text/html", "<p>Rich</p>")}),
                    part("1", "text/plain", "Second")}),
         "Plain", "<p>Rich</p>\n<div style=\"white-space: pre-wrap\">Second</div>", {}},
        {"only the first plain candidate is read",
         multipart("", "multipart/alternative", {part("0", "text/plain"), part("1", "text/plain", "Later")}),
         std::nullopt, std::nullopt, {}},
        {"a named text part is an attachment",
         multipart("", "multipart/mixed", {part("0", "text/plain", "Body"), part("1", "text/plain", "notes", "notes.txt")}),
         "Body", std::nullopt, {"notes.txt text/plain"}},
        {"a nameless HTML attachment is an attachment under a made name, not the body",
         multipart("", "multipart/mixed",
                   {part("0", "text/plain", "Body"),
                    part("1", "text/html", "<p>x</p>", {}, {{"content-disposition", "ATTACHMENT"}})}),
         "Body", std::nullopt, {"part_1.html text/html"}},
        {"a nameless invitation",
         multipart("", "multipart/mixed", {part("0", "text/plain", "Body"), part("1", "text/calendar", "BEGIN:VCALENDAR")}),
         "Body", std::nullopt, {"invite.ics text/calendar"}},
        {"a named invitation hides the nameless one",
         multipart("", "multipart/mixed",
                   {part("0", "text/plain", "Body"), part("1", "TEXT/CALENDAR", "BEGIN"),
                    part("2", "application/ics", "BEGIN", "event.ics")}),
         "Body", std::nullopt, {"event.ics application/ics"}},
        // Files under made names; a report is no file.
        {"nameless images and other parts",
         multipart("", "multipart/mixed",
                   {part("0", "text/plain", "Body"), part("1", "image/PNG", "png"), part("2", "application/pdf", "pdf"),
                    part("3", "message/delivery-status", "Action: failed")}),
         "Body", std::nullopt, {"Attachment image/png", "part_2.pdf application/pdf"}},
    };
    for (const Case &c : cases) {
        const RemoteBody body = bodyOf(c.payload);
        EXPECT_EQ(body.text, c.text) << c.name;
        EXPECT_EQ(body.html, c.html) << c.name;
        EXPECT_EQ(names(body), c.attachments) << c.name;
    }

    // A message without a payload has an empty body.
    gmail.on("messages/none", [](const FakeGmail::Request &) {
        // The mailbox holds no message of this id; the handler answers ahead of it.
        return FakeGmail::Answer{200, R"({"id":"none"})", {}};
    });
    const quint32 uid = uidOf("none");
    const MailSession::UIDs one{uid};
    const auto bodies = runTask(session()->bodies(one, "INBOX"));
    // at() demands an entry for the number, so the message must be present with an empty body and
    // not be left out of the result.
    EXPECT_EQ(bodies.at(uid), RemoteBody());
}

TEST_F(GmailBodiesTest, InlineTextAndHTMLPartsShowInTheSendersOrder)
{
    const QString pre = "<div style=\"white-space: pre-wrap\">";
    // 28 bytes, the size that the part linking to it states below.
    gmail.storeAttachment("long-text", QByteArray("Bye, see https://x.example/a"));
    struct Case {
        const char *name;
        QJsonObject payload;
        QString html;
    };
    // The expected HTML joins the shown parts with a line break. A plain part gets its own
    // pre-wrap block, with markup characters escaped, CRLF turned into <br> and web addresses made
    // into links. In the related group the start parameter names <root@x>, so part 2.1 is shown
    // although 2.0 comes first.
    const QList<Case> cases{
        {"text and HTML parts of a mixed message, interleaved",
         multipart("", "multipart/mixed",
                   {part("0", "text/plain", "Hello <you> & all\r\nline two"), part("1", "text/html", "<p>the table</p>"),
                    // A large text part comes through the attachments resource.
                    part("2", "text/plain", {}, {}, {}, 28, "long-text")}),
         pre + "Hello &lt;you&gt; &amp; all<br>line two</div>\n<p>the table</p>\n" + pre
             + "Bye, see <a href=\"https://x.example/a\">https://x.example/a</a></div>"},
        {"of alternatives the HTML one, of a related group the root its start names",
         multipart("", "multipart/mixed",
                   {multipart("0", "multipart/alternative",
                              {part("0.0", "text/plain", "Intro"), part("0.1", "text/html", "<p>Intro</p>")}),
                    part("1", "text/plain", "Between"),
                    withHeader(multipart("2", "multipart/related",
                                         {part("2.0", "text/html", "<p>not the root</p>", {}, {{"Content-ID", "<a@x>"}}),
                                          part("2.1", "text/html", "<p>root</p>", {}, {{"Content-ID", "<root@x>"}})}),
                               "Content-Type", "multipart/related; boundary=r; start=\"<root@x>\"")}),
         "<p>Intro</p>\n" + pre + "Between</div>\n<p>root</p>"},
        {"an attached message's parts and blank text parts add nothing",
         multipart("", "multipart/mixed",
                   {part("0", "text/html", "<p>x</p>"), part("1", "text/plain", " \r\n"),
                    multipart("2", "message/rfc822", {part("2.0", "text/plain", "forwarded")})}),
         "<p>x</p>"},
        {"a text part without data adds nothing",
         multipart("", "multipart/mixed", {part("0", "text/html", "<p>x</p>"), part("1", "text/plain")}), "<p>x</p>"},
    };
    for (const Case &c : cases) {
        const RemoteBody body = bodyOf(c.payload);
        EXPECT_EQ(body.html, c.html) << c.name;
    }
    // The plain text stays the first text part, and pictures that any HTML
    // part shows are embedded in the joined body.
    const RemoteBody mixed = bodyOf(multipart(
        "", "multipart/mixed",
        {part("0", "text/plain", "Intro"),
         multipart("1", "multipart/related",
                   {part("1.0", "text/html", "<img src=\"cid:logo@x\">"),
                    part("1.1", "image/png", "png-bytes", {}, {{"Content-ID", "<logo@x>"}})}),
         part("2", "text/plain", "Outro")}));
    EXPECT_EQ(mixed.text, "Intro");
    EXPECT_EQ(mixed.html, pre + "Intro</div>\n<img src=\"data:image/png;base64," + QByteArray("png-bytes").toBase64()
                              + "\">\n" + pre + "Outro</div>");
    // A picture embedded in the HTML is not listed a second time as an attachment.
    EXPECT_TRUE(mixed.attachments.isEmpty());
}

TEST_F(GmailBodiesTest, InlineImagesAreEmbeddedWhenTheHTMLShowsThem)
{
    gmail.storeAttachment("big-but-fits", QByteArray("fetched"));
    // Logo@X and CID differ in case from the part's Content-ID, and "< fits@x >" below has spaces
    // inside its brackets; both references must still find their part.
    const QString html = "<img src=\"CID:Logo@X\"><img src=\"cid:huge@x\"><img src=\"cid:fits@x\">";
    // The two stated sizes sit on either side of the limit: 4,999,999 bytes are fetched, 5,000,000
    // are not. The stated size decides, as the stored data is just the seven bytes of "fetched".
    const RemoteBody body = bodyOf(multipart(
        "", "multipart/related",
        {part("0", "text/html", html.toUtf8()),
         part("1", "Image/PNG", "png-bytes", {}, {{"Content-ID", "<logo@x>"}}),
         part("2", "image/gif", {}, {}, {{"Content-ID", "<huge@x>"}}, 5'000'000, "too-big"),
         part("3", "image/jpeg", {}, {}, {{"Content-ID", "< fits@x >"}}, 4'999'999, "big-but-fits"),
         part("4", "image/png", "unused", "unused.png", {{"Content-ID", "<unused@x>"}})}));
    ASSERT_TRUE(body.html);
    EXPECT_TRUE(body.html->contains("data:Image/PNG;base64," + QByteArray("png-bytes").toBase64()));
    EXPECT_TRUE(body.html->contains("data:image/jpeg;base64," + QByteArray("fetched").toBase64()));
    // An image left out keeps its cid reference in the HTML and shows up in the attachment list
    // instead, so the reader can still open it.
    EXPECT_TRUE(body.html->contains("cid:huge@x"));
    // Two images were embedded and drop out of the list. The oversized one stays under a made
    // name, and unused.png stays because no HTML refers to it.
    EXPECT_EQ(names(body), (QStringList{"Attachment image/gif", "unused.png image/png"}));
    EXPECT_EQ(body.attachments.first().size, 5'000'000);
    // The section is Gmail's part id, by which attachment() later finds the part again.
    EXPECT_EQ(body.attachments.first().section, "2");
    EXPECT_EQ(gmail.count("GET", "messages/" + lastID + "/attachments/big-but-fits"), 1);
    EXPECT_EQ(gmail.count("GET", "messages/" + lastID + "/attachments/too-big"), 0);
}

TEST_F(GmailBodiesTest, TextIsReadInItsCharset)
{
    // Stores a fresh message for each charset and returns its text alone.
    const auto textIn = [&](const QString &contentType, const QByteArray &bytes) {
        return bodyOf(part("", "text/plain", bytes, {}, {{"Content-Type", contentType}})).text;
    };
    // The header is parsed with its variations: a quoted value followed by another parameter here,
    // then an upper-case name with spaces around the equals sign.
    EXPECT_EQ(textIn("text/plain; charset=\"ISO-8859-1\"; format=flowed", "caf\xe9"), QStringLiteral("café"));
    EXPECT_EQ(textIn("text/plain; CHARSET = koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4"), QStringLiteral("Привет"));
    // An unknown charset falls back to UTF-8, as does a missing one in the last case.
    EXPECT_EQ(textIn("text/plain; charset=x-no-such-charset", "caf\xc3\xa9"), QStringLiteral("café"));
    // A lone 0xE9 is valid in neither ASCII nor UTF-8, so it becomes the replacement character and
    // the rest of the text survives.
    EXPECT_EQ(textIn("text/plain; charset=us-ascii", "caf\xe9"), QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(textIn("text/plain", "caf\xc3\xa9"), QStringLiteral("café"));
}

TEST_F(GmailBodiesTest, ReadingAheadSkipsLargeTextParts)
{
    // One byte apart around the limit of 1000 passed below: exactly 1000 bytes are still read,
    // 1001 are skipped.
    const QByteArray small(1000, 'a');
    const QByteArray large(1001, 'b');
    const quint32 fits = store(multipart("", "multipart/alternative", {part("0", "text/plain", small)}));
    // The src attribute has no quotes here, a form the search for cid references must also accept.
    const quint32 tooLarge = store(multipart(
        "", "multipart/related",
        {part("0", "text/plain", large), part("1", "text/html", "<img src=cid:i>"),
         part("2", "image/png", "img", {}, {{"Content-ID", "<i>"}})}));
    const MailSession::UIDs both{fits, tooLarge};
    const auto bodies = runTask(session()->prefetchBodies(both, "INBOX", 1000));
    EXPECT_EQ(bodies.at(fits).text, QString::fromLatin1(small));
    EXPECT_FALSE(bodies.at(tooLarge).text);
    // Inline images come whatever the limit.
    EXPECT_TRUE(bodies.at(tooLarge).html->contains("data:image/png"));

    // A limit below zero skips parts without a size too.
    QJsonObject sizeless = part("", "text/plain", "x");
    // part() writes a size in every case, so the body is replaced to get one without it.
    sizeless["body"] = QJsonObject{{"data", b64("x")}};
    const MailSession::UIDs one{store(sizeless)};
    EXPECT_FALSE(runTask(session()->prefetchBodies(one, "INBOX", -1)).begin()->second.text);
    // bodies() takes no limit, so the same message now gives the text that reading ahead left out.
    const auto whole = runTask(session()->bodies(one, "INBOX"));
    EXPECT_EQ(whole.begin()->second.text, "x");
}

TEST_F(GmailBodiesTest, AttachmentsAreFetchedAgainByTheirPart)
{
    gmail.storeAttachment("att-1", QByteArray("%PDF-1.7 bytes"));
    // The part carries no data, just the attachment id, so reading the body alone cannot supply
    // the file's bytes.
    const quint32 uid = store(multipart(
        "", "multipart/mixed",
        {part("0", "text/plain", "Body"), part("1", "application/pdf", {}, "report.pdf", {}, 14, "att-1")}));
    const RemoteBody body = runTask(session()->body(uid, "INBOX"));
    ASSERT_EQ(body.attachments.size(), 1);
    const MailAttachment pdf = body.attachments.first();
    EXPECT_EQ(pdf.section, "1");
    EXPECT_EQ(runTask(session()->attachment(pdf, uid, "INBOX")), QByteArray("%PDF-1.7 bytes"));

    // A section that the tree lacks ends as a missing message and not as an empty file.
    MailAttachment elsewhere = pdf;
    elsewhere.section = "9";
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(session()->attachment(elsewhere, uid, "INBOX")); }),
              MailServiceError::messageNotFound());
    // Cleared so that the zero below covers the two calls with number 777, which has no message
    // and must be refused before any request.
    gmail.clearRequests();
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(session()->attachment(pdf, 777, "INBOX")); }),
              MailServiceError::messageNotFound());
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(session()->body(777, "INBOX")); }),
              MailServiceError::messageNotFound());
    EXPECT_EQ(gmail.requests().size(), 0);
    // An unknown folder is a GmailError, unlike an unknown number, so callers can tell the two
    // apart.
    EXPECT_THROW(runTask(session()->body(uid, "Nowhere")), GmailError);

    // A message gone from Gmail is not found, which the store reads as gone.
    gmail.remove(lastID);
    // body() turns the mailbox's 404 into messageNotFound(), whereas rawMessage() in
    // GmailAppendTest lets the GmailError through.
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(session()->body(uid, "INBOX")); }),
              MailServiceError::messageNotFound());
}
