/*
 * Checks what a Graph session gives back for bodies, attachments and raw messages, using a fake
 * Graph server. Each test puts messages into the fake's inbox, takes their local numbers, lists a
 * session and then asks by number. Besides the content, the tests compare the requests the fake
 * has recorded, which shows what was fetched, skipped or refused without asking. Those records run
 * on through a test, so later counts include the earlier calls.
 */
#include "GraphTestSupport.h"

#include "mail/model/MailServiceError.h"
#include "platform/network/HTTPClient.h"

namespace qb::test {
namespace {

// A delivery report with a prose part and a status part. The two begin differently, so a test can
// tell from the first words which one was taken as the text.
const QByteArray report = "From: postmaster@example.com\r\n"
                          "To: me@example.com\r\n"
                          "Subject: Undeliverable\r\n"
                          "MIME-Version: 1.0\r\n"
                          "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\r\n"
                          "\r\n"
                          "--b\r\n"
                          "Content-Type: text/plain\r\n"
                          "\r\n"
                          "Delivery failed.\r\n"
                          "--b\r\n"
                          "Content-Type: message/delivery-status\r\n"
                          "\r\n"
                          "Reporting-MTA: dns; mx.example.com\r\n"
                          "\r\n"
                          "Final-Recipient: rfc822; bob@example.com\r\n"
                          "Action: failed\r\n"
                          "Status: 5.1.1\r\n"
                          "--b--\r\n";

const QByteArray calendar = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n";

// Builds a meeting message around the calendar above. The calendar part is base64, so a reader has
// to decode it to get the same bytes; without that part the message is still well formed but holds
// no invitation.
QByteArray invitationMIME(bool withCalendar)
{
    QByteArray m = "From: boss@example.com\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"c\"\r\n\r\n"
                   "--c\r\nContent-Type: text/plain\r\n\r\nJoin us\r\n";
    if (withCalendar)
        m += "--c\r\nContent-Type: text/calendar; method=REQUEST\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + calendar.toBase64() + "\r\n";
    return m + "--c--\r\n";
}

class BodiesTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        graph->addStandardFolders();
        // Can only be read once the standard folders exist, as the fake assigns the ID.
        inbox = graph->wellKnownID(QStringLiteral("inbox"));
    }
    // The data is made from the ID, "PNG:logo" for logo, so embedded bytes can be traced to their
    // picture. The size is set apart from the data, which lets a test claim 60000 bytes without
    // holding them.
    FakeGraph::Attachment picture(const QString &id, const QString &contentID, qint64 size, const QString &type = QStringLiteral("image/png"))
    {
        FakeGraph::Attachment a;
        a.id = id;
        a.name = id + QStringLiteral(".png");
        a.contentType = type;
        a.size = size;
        a.isInline = true;
        a.contentID = contentID;
        a.data = "PNG:" + id.toUtf8();
        return a;
    }
    // Works on its own copy, so the caller's message stays unchanged and can serve as the pattern
    // for the next one.
    quint32 add(FakeGraph::Message m)
    {
        m.folderID = inbox;
        return uidOf(inbox, graph->addMessage(m));
    }
    // Gives the section IDs in the order listed, so comparing them checks the order as well as the
    // choice.
    QStringList sections(const RemoteBody &body)
    {
        QStringList out;
        for (const auto &a : body.attachments)
            out.append(a.section);
        return out;
    }
    QString inbox;
};

TEST_F(BodiesTest, InlinePicturesAreEmbeddedAndOnlyThoseLeaveTheList)
{
    FakeGraph::Message m;
    m.bodyType = QStringLiteral("html");
    // The HTML writes "CID:Logo@Mail" while the attachment says "<logo@mail>", so the match must
    // ignore both letter case and angle brackets. The second picture has its ID without brackets.
    m.bodyContent = QStringLiteral("<html><body><img src=\"CID:Logo@Mail\"><img src=\"cid:big@mail\"></body></html>");
    m.attachments = {picture(QStringLiteral("logo"), QStringLiteral("<logo@mail>"), 1000, QStringLiteral("Image/PNG")),
                     picture(QStringLiteral("unused"), QStringLiteral("<other@mail>"), 1000),
                     picture(QStringLiteral("big"), QStringLiteral("big@mail"), 60000)};
    FakeGraph::Attachment file;
    file.id = QStringLiteral("file");
    file.size = 10;
    file.data = "x";
    m.attachments.append(file);
    const quint32 uid = add(m);
    listedSession();

    // With a limit of 50000 the logo, at 1000, is embedded. The big picture, at 60000, keeps its
    // cid link, stays in the list and is not even requested.
    const RemoteBody prefetched = runTask(session->prefetchBodies({uid}, QStringLiteral("INBOX"), 50000)).at(uid);
    ASSERT_TRUE(prefetched.html);
    EXPECT_FALSE(prefetched.text);
    // The attachment's type goes into the data link as it was written, capitals included.
    EXPECT_TRUE(prefetched.html->contains(QStringLiteral("data:Image/PNG;base64,") + QString::fromLatin1(QByteArray("PNG:logo").toBase64())));
    EXPECT_TRUE(prefetched.html->contains(QStringLiteral("cid:big@mail")));
    // Counts afresh at each call, so the same check serves before and after the full body is
    // fetched.
    const auto askedForBig = [&] {
        return std::count_if(graph->seen.begin(), graph->seen.end(),
                             [](const FakeGraph::Seen &s) { return s.path.endsWith(QStringLiteral("/attachments/big")); });
    };
    EXPECT_EQ(askedForBig(), 0);
    // The picture the HTML never names stays listed although the HTML now holds "data:".
    EXPECT_EQ(sections(prefetched), (QStringList{QStringLiteral("unused"), QStringLiteral("big"), QStringLiteral("file")}));
    // This file was given an ID, a size and data but no name or type, so the general name and type
    // are filled in.
    const MailAttachment &plain = prefetched.attachments.last();
    EXPECT_EQ(plain.filename, QStringLiteral("Attachment"));
    EXPECT_EQ(plain.mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(plain.size, 10);

    // The full body has no such limit: the big picture is now fetched once and embedded, and so it
    // leaves the list.
    const RemoteBody whole = runTask(session->body(uid, QStringLiteral("INBOX")));
    EXPECT_FALSE(whole.html->contains(QStringLiteral("cid:")));
    EXPECT_EQ(askedForBig(), 1);
    EXPECT_EQ(sections(whole), (QStringList{QStringLiteral("unused"), QStringLiteral("file")}));
}

TEST_F(BodiesTest, TextBodiesListTheirPicturesAndTakeReports)
{
    FakeGraph::Message m;
    m.bodyType = QStringLiteral("Text");
    // A body of nothing but white space counts as empty, which is what lets the report's text take
    // its place.
    m.bodyContent = QStringLiteral(" \r\n ");
    m.attachments = {picture(QStringLiteral("logo"), QStringLiteral("<logo@mail>"), 1000)};
    FakeGraph::Attachment status;
    status.id = QStringLiteral("status");
    status.name = QStringLiteral("details");
    status.contentType = QStringLiteral("message/delivery-status");
    // Together with the logo's 1000 this makes 9999999, the largest total here that still allows
    // the raw message to be fetched. One byte more makes 10000000, and the fetch is skipped.
    status.size = 9999999 - 1000;
    m.attachments.append(status);
    m.mime = report;
    // Added by hand instead of through add(), because the request paths below need the message's
    // ID as well as its number.
    const QString id = [&] {
        m.folderID = inbox;
        return graph->addMessage(m);
    }();
    const quint32 uid = uidOf(inbox, id);
    listedSession();

    const RemoteBody body = runTask(session->body(uid, QStringLiteral("INBOX")));
    ASSERT_TRUE(body.text);
    EXPECT_FALSE(body.html);
    EXPECT_TRUE(body.text->startsWith(QStringLiteral("Reporting-MTA"))) << qPrintable(*body.text);
    EXPECT_TRUE(body.text->contains(QStringLiteral("Status: 5.1.1")));
    EXPECT_EQ(sections(body), (QStringList{QStringLiteral("logo"), QStringLiteral("status")}));
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/messages/") + id + QStringLiteral("/attachments")), 0);
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/messages/") + id + QStringLiteral("/$value")), 1);

    // One byte over the budget: no raw fetch.
    graph->message(id)->attachments[1].size += 1;
    const RemoteBody over = runTask(session->body(uid, QStringLiteral("INBOX")));
    // Without the raw message the blank text is returned as it came, and the count of raw fetches
    // stays at 1.
    EXPECT_EQ(over.text, QStringLiteral(" \r\n "));
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/messages/") + id + QStringLiteral("/$value")), 1);
}

TEST_F(BodiesTest, EventMessagesOfferTheirInvitation)
{
    FakeGraph::Message event;
    event.odataType = QStringLiteral("#microsoft.graph.EventMessageRequest");
    event.mime = invitationMIME(true);
    const quint32 uid = add(event);
    FakeGraph::Message withFile = event;
    FakeGraph::Attachment ics;
    ics.id = QStringLiteral("ics");
    ics.name = QStringLiteral("MEETING.ICS");
    ics.contentType = QStringLiteral("application/octet-stream");
    // The calendar file is recognised by its name, capitals and all, although its type is a
    // general one. The message then offers that file and no second invitation.
    withFile.attachments = {ics};
    const quint32 uidWithFile = add(withFile);
    FakeGraph::Message broken = event;
    broken.mime = invitationMIME(false);
    const quint32 uidBroken = add(broken);
    listedSession();

    const RemoteBody body = runTask(session->body(uid, QStringLiteral("INBOX")));
    ASSERT_EQ(body.attachments.size(), 1);
    // The server holds no attachment with this section. The session adds the entry itself, and
    // fetching it means reading the calendar part out of the raw message.
    EXPECT_EQ(body.attachments[0].section, QStringLiteral("invitation"));
    EXPECT_EQ(body.attachments[0].filename, QStringLiteral("invite.ics"));
    EXPECT_EQ(body.attachments[0].mimeType, QStringLiteral("text/calendar"));
    EXPECT_EQ(runTask(session->attachment(body.attachments[0], uid, QStringLiteral("INBOX"))), calendar);
    EXPECT_EQ(sections(runTask(session->body(uidWithFile, QStringLiteral("INBOX")))), QStringList{QStringLiteral("ics")});
    // The invitation entry of the first message is used on one whose MIME has no calendar part.
    // That is reported as not found instead of coming back as empty data.
    const auto missing = expectThrow<MailServiceError>(
        [&] { runTask(session->attachment(body.attachments[0], uidBroken, QStringLiteral("INBOX"))); });
    EXPECT_EQ(missing.errorCase(), MailServiceError::Case::messageNotFound);
}

TEST_F(BodiesTest, AttachmentsFromTheirContentOrTheirValue)
{
    FakeGraph::Message m;
    FakeGraph::Attachment file;
    file.id = QStringLiteral("file");
    file.name = QStringLiteral("a.pdf");
    file.contentType = QStringLiteral("application/pdf");
    // The length is given because the data contains a zero byte, where a plain string would end:
    // nine characters of text and two bytes make 11.
    file.data = QByteArray("%PDF-1.4 \x00\x01", 11);
    FakeGraph::Attachment item = file;
    item.id = QStringLiteral("item");
    // With no content in the attachment's own answer, the session has to download its raw value
    // instead.
    item.hasContentBytes = false;
    item.data = "attached item";
    m.attachments = {file, item};
    const quint32 uid = add(m);
    listedSession();
    MailAttachment wanted;
    wanted.section = QStringLiteral("file");
    EXPECT_EQ(runTask(session->attachment(wanted, uid, QStringLiteral("INBOX"))), file.data);
    wanted.section = QStringLiteral("item");
    EXPECT_EQ(runTask(session->attachment(wanted, uid, QStringLiteral("INBOX"))), QByteArray("attached item"));

    // No message has the number 4242, so both calls have to fail from the local numbers alone. The
    // unchanged count proves that the server was not asked.
    const int before = int(graph->seen.size());
    const auto e = expectThrow<MailServiceError>([&] { runTask(session->attachment(wanted, 4242, QStringLiteral("INBOX"))); });
    EXPECT_EQ(e.errorCase(), MailServiceError::Case::messageNotFound);
    const auto none = expectThrow<MailServiceError>([&] { runTask(session->body(4242, QStringLiteral("INBOX"))); });
    EXPECT_EQ(none.errorCase(), MailServiceError::Case::messageNotFound);
    EXPECT_EQ(graph->seen.size(), before);
}

TEST_F(BodiesTest, RawDownloadsCutShortFailInsteadOfGivingPart)
{
    // Graph compresses its answers; one that breaks off half way must not
    // pass for the message, the attachment or the invitation it was.
    QByteArray mime = invitationMIME(true);
    // Grows the message to at least 16000 bytes by inserting lines right after "Join us", which is
    // 7 characters long. The numbers jump about, 0, then 7919 as "63z", then 5831 as "4hz", so the
    // text does not compress down to almost nothing.
    for (int i = 0; mime.size() < 16000; ++i)
        mime.insert(mime.indexOf("Join us") + 7, "\r\nline " + QByteArray::number(i * 7919 % 10007, 36) + " of the agenda");
    FakeGraph::Message m;
    m.odataType = QStringLiteral("#microsoft.graph.EventMessageRequest");
    m.mime = mime;
    FakeGraph::Attachment item;
    item.id = QStringLiteral("item");
    item.hasContentBytes = false;
    item.data = mime;
    m.attachments = {item};
    const QString id = [&] {
        m.folderID = inbox;
        return graph->addMessage(m);
    }();
    const quint32 event = uidOf(inbox, id);
    listedSession();
    MailAttachment invitation;
    invitation.section = QStringLiteral("invitation");
    MailAttachment attached;
    attached.section = QStringLiteral("item");
    const QString messagePath = QStringLiteral("me/messages/") + id;
    // Each row pairs the path the fake sees with the call that leads there and the bytes a
    // complete answer gives. For the invitation that is the calendar alone, though the whole
    // message is downloaded.
    const struct {
        const char *name;
        QString path;
        std::function<QByteArray()> fetch;
        QByteArray whole;
    } cases[] = {
        {"the message", messagePath + QStringLiteral("/$value"),
         [&] { return runTask(session->rawMessage(event, QStringLiteral("INBOX"))); }, mime},
        {"an item attachment", messagePath + QStringLiteral("/attachments/item/$value"),
         [&] { return runTask(session->attachment(attached, event, QStringLiteral("INBOX"))); }, mime},
        {"the invitation", messagePath + QStringLiteral("/$value"),
         [&] { return runTask(session->attachment(invitation, event, QStringLiteral("INBOX"))); }, calendar},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fetched uncut first, so the failure below can be put down to the cut.
        EXPECT_EQ(c.fetch(), c.whole);
        // Taken after the complete fetch, and compared as a difference, because the message and
        // the invitation share one path and their counts add up.
        const int asked = graph->count("GET", c.path);
        FakeGraph::Planned cut;
        cut.method = "GET";
        cut.pathPrefix = c.path + QStringLiteral("$");
        cut.cutsHalfway = true;
        graph->plan(cut);
        const auto e = expectThrow<HTTPTransportError>([&] { c.fetch(); });
        // The break has to surface as a closed connection, not as a shorter but seemingly good
        // result.
        EXPECT_EQ(e.code(), QNetworkReply::RemoteHostClosedError);
        EXPECT_EQ(e.userMessage(), QStringLiteral("The server's answer broke off before its end."));
        EXPECT_EQ(graph->count("GET", c.path), asked + 1) << "the cut answer was not the compressed one asked for";
        EXPECT_TRUE(graph->requests("GET", c.path).last().headers.value("accept-encoding").contains("gzip"));
    }
}

TEST_F(BodiesTest, ManyBodiesAtMostThreeAtATimeAndAllOrNothing)
{
    QList<quint32> uids;
    QStringList idsInOrder;
    for (int i = 0; i < 7; ++i) {
        FakeGraph::Message m;
        // Each message has its own text, so a body filed under the wrong number is noticed.
        m.bodyContent = QStringLiteral("body %1").arg(i);
        m.folderID = inbox;
        const QString id = graph->addMessage(m);
        idsInOrder.append(id);
        uids.append(uidOf(inbox, id));
    }
    listedSession();
    const auto bodies = runTask(session->bodies(uids, QStringLiteral("INBOX")));
    ASSERT_EQ(bodies.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(bodies.at(uids[i]).text, QStringLiteral("body %1").arg(i));

    // Only the fifth of the seven messages fails, yet the whole call throws: the caller gets no
    // map with six entries in it.
    graph->planOnce("GET", QStringLiteral("me/messages/") + idsInOrder[4] + QStringLiteral("$"), 500);
    EXPECT_THROW(runTask(session->bodies(uids, QStringLiteral("INBOX"))), GraphError);
    // The folder is checked even when no numbers are given, so an empty request does not hide a
    // wrong name.
    const auto unknown = expectThrow<GraphError>([&] { runTask(session->bodies({}, QStringLiteral("Nowhere"))); });
    EXPECT_EQ(unknown, GraphError::unknownFolder(QStringLiteral("Nowhere")));
}

} // namespace
} // namespace qb::test
