// Whole messages: read as RFC 822 text, stored from raw bytes or from an
// outgoing message, and drafts.

#include "GmailTestSupport.h"
#include "mail/model/MailServiceError.h"

#include <QJsonArray>

using namespace qb;
using namespace qb::test;

namespace {

// Checks how whole messages are read from Gmail and stored there, by running a session against the
// fake mailbox. A test takes a session from listed(), runs rawMessage(), appendRaw() or append()
// through runTask(), then looks at both the requests the fake kept and the mailbox they left
// behind. An append gives back a local number, which ids->remoteID() turns into the Gmail id under
// the key of the target folder (ALL, SENT, DRAFT or a label's id), and the stored text and labels
// are read by that id. Folder names the session does not know must fail before anything is sent.
class GmailAppendTest : public GmailTest {};

// The Date header equals 1700000000 seconds since 1970, the value the tests expect back as the
// listed date. The ü puts non-ASCII bytes in the body, so comparing the stored text with this one
// also shows that no byte was converted on the way.
const QByteArray kRaw = "From: Ann <ann@example.com>\r\nTo: me@example.com\r\nSubject: Copied\r\n"
                        "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <copy@example.com>\r\n\r\nBody ü\r\n";

} // namespace

TEST_F(GmailAppendTest, RawMessagesAreReadWhole)
{
    FakeGmail::NewMessage m;
    m.subject = "Whole";
    const QString id = gmail.addMessage(m);
    auto session = listed();
    EXPECT_EQ(runTask(session->rawMessage(uidOf(id), "INBOX")), gmail.rawOf(id));
    EXPECT_EQ(gmail.requests("GET", "messages/" + id).first().item("format"), "raw");

    // Cleared so that the count of zero below covers just the unknown number 4242, which has to be
    // refused without asking Gmail.
    gmail.clearRequests();
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(session->rawMessage(4242, "INBOX")); }),
              MailServiceError::messageNotFound());
    EXPECT_EQ(gmail.requests().size(), 0);
    // Two answers with status 200 but no readable text: one lacks "raw", the other holds a line
    // break inside it, since \n in a raw C++ literal reaches the JSON parser as an escape. Both
    // must count as a missing message, not as an empty one.
    for (const QByteArray &answer : {QByteArray(R"({"id":"x"})"), QByteArray(R"({"id":"x","raw":"a\nb"})")}) {
        gmail.script("GET", "messages/" + id, FakeGmail::Answer{200, answer, {}});
        EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(session->rawMessage(uidOf(id), "INBOX")); }),
                  MailServiceError::messageNotFound());
    }
    // Here Gmail itself answers 404, and rawMessage() passes that on as a GmailError with its
    // status, where the cases above end in MailServiceError.
    gmail.remove(id);
    EXPECT_EQ(expectThrow<GmailError>([&] { runTask(session->rawMessage(uidOf(id), "INBOX")); }).statusCode(), 404);
}

TEST_F(GmailAppendTest, RawMessagesAreStoredWithTheirStateAndDate)
{
    const QString projects = gmail.addLabel("Projects");
    auto session = listed();
    // Seen and not flagged, and All Mail has no label of its own, so no label is left to send.
    const auto all = runTask(session->appendRaw(kRaw, "[Gmail]/All Mail", true, false, std::nullopt));
    const auto stored = gmail.requests("POST", "messages").last();
    EXPECT_EQ(stored.item("internalDateSource"), "dateHeader");
    // The array check tells an empty list from a missing one, which strings() alone might not
    // show.
    EXPECT_TRUE(stored.json.value("labelIds").isArray());
    EXPECT_TRUE(strings(stored.json.value("labelIds")).isEmpty());
    ASSERT_TRUE(all);
    const QString allID = *ids->remoteID("acct", "ALL", *all);
    EXPECT_EQ(gmail.rawOf(allID), kRaw);

    // The two flags turn into labels in opposite senses: seen = false adds UNREAD, flagged = true
    // adds STARRED, both after the folder's own label.
    const auto labelled = runTask(session->appendRaw(kRaw, "Projects", false, true, Date::now()));
    EXPECT_EQ(strings(gmail.requests("POST", "messages").last().json.value("labelIds")),
              (QStringList{projects, "UNREAD", "STARRED"}));
    ASSERT_TRUE(labelled);
    const QString labelledID = *ids->remoteID("acct", projects, *labelled);
    EXPECT_EQ(gmail.labelsOf(labelledID), (QStringList{projects, "UNREAD", "STARRED"}));
    // Gmail dates it by its Date header: it lists in its place.
    const auto page = runTask(session->recentMessages("Projects", 10));
    // The append was given Date::now(), so this value can only have come from the Date header in
    // kRaw.
    EXPECT_EQ(page.messages.first().date, Date::fromSecondsSince1970(1700000000.0));

    gmail.clearRequests();
    EXPECT_THROW(runTask(session->appendRaw(kRaw, "Nowhere", true, false, std::nullopt)), GmailError);
    EXPECT_EQ(gmail.requests().size(), 0);
}

TEST_F(GmailAppendTest, OutgoingMessagesAreStoredAsCopiesOrDrafts)
{
    auto session = listed();
    OutgoingMessage message;
    message.from = MailAddress("Me", "me@example.com");
    message.to = {MailAddress("Ann", "ann@example.com")};
    message.bcc = {MailAddress("", "secret@example.com")};
    message.subject = "Plans";
    message.body = "See you at eight.";
    message.messageID = "<plans@example.com>";
    message.inReplyTo = "<earlier@example.com>";

    // The same message is stored three times below, as a draft, a sent copy and an archived copy,
    // so that the differences come from the folder and the last argument alone.
    const auto draft = runTask(session->append(message, "[Gmail]/Drafts", true));
    ASSERT_TRUE(draft);
    const QString draftID = *ids->remoteID("acct", "DRAFT", *draft);
    EXPECT_EQ(gmail.labelsOf(draftID), QStringList{"DRAFT"});
    const QByteArray raw = gmail.rawOf(draftID);
    EXPECT_TRUE(raw.contains("Subject: Plans"));
    EXPECT_TRUE(raw.contains("In-Reply-To: <earlier@example.com>"));
    // A draft keeps its blind copies.
    EXPECT_TRUE(raw.contains("Bcc: secret@example.com"));
    // The request names no labels: the DRAFT label seen above comes from the mailbox, which gives
    // it to whatever arrives as a draft.
    EXPECT_EQ(gmail.requests("POST", "drafts").first().json.value("message").toObject().keys(), QStringList{"raw"});

    const auto sent = runTask(session->append(message, "[Gmail]/Sent Mail", false));
    ASSERT_TRUE(sent);
    EXPECT_EQ(gmail.labelsOf(*ids->remoteID("acct", "SENT", *sent)), QStringList{"SENT"});
    runTask(session->append(message, "[Gmail]/All Mail", false));
    // For All Mail, append() leaves the key out altogether, while appendRaw() sends an empty
    // array.
    EXPECT_FALSE(gmail.requests("POST", "messages").last().json.contains("labelIds"));

    // Google's draft answer without its message gives no number.
    gmail.script("POST", "drafts", FakeGmail::Answer{200, R"({"id":"r-1"})", {}});
    // The call still succeeds, but its optional result is empty, so a caller must test it before
    // using the number.
    EXPECT_FALSE(runTask(session->append(message, "[Gmail]/Drafts", true)));

    gmail.clearRequests();
    EXPECT_THROW(runTask(session->append(message, "Nowhere", true)), GmailError);
    EXPECT_EQ(gmail.requests().size(), 0);
}

TEST_F(GmailAppendTest, LargeMessagesAndDraftsGoThroughTheUploadAddress)
{
    // Google takes about 5 MB of JSON; a whole message up to 35 MB at the upload address.
    const QString projects = gmail.addLabel("Projects");
    auto session = listed();
    QByteArray large = kRaw;
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    // Grows the text in lines of 78 bytes past 6 MiB, which is over the fake's largestJSONBody of
    // 5 MiB even before any encoding.
    while (large.size() < 6 * 1024 * 1024)
        large += line;
    const auto stored = runTask(session->appendRaw(large, "Projects", false, false, std::nullopt));
    ASSERT_TRUE(stored);
    const QString id = *ids->remoteID("acct", projects, *stored);
    EXPECT_EQ(gmail.rawOf(id), large);
    EXPECT_EQ(gmail.labelsOf(id), (QStringList{projects, "UNREAD"}));
    const auto uploads = gmail.requests("POST", "upload/messages");
    ASSERT_EQ(uploads.size(), 1);
    // The multipart form carries the label ids next to the text; the labels checked above arrived
    // that way.
    EXPECT_EQ(uploads.first().item("uploadType"), "multipart");
    EXPECT_EQ(uploads.first().item("internalDateSource"), "dateHeader");
    EXPECT_EQ(gmail.count("POST", "messages"), 0);
    const auto page = runTask(session->recentMessages("Projects", 10));
    EXPECT_EQ(page.messages.first().date, Date::fromSecondsSince1970(1700000000.0));

    OutgoingMessage message;
    message.from = MailAddress("Me", "me@example.com");
    message.to = {MailAddress("Ann", "ann@example.com")};
    message.subject = "Pictures";
    message.body = "All of them.";
    message.messageID = "<pictures@example.com>";
    OutgoingAttachment photo;
    photo.filename = "photo.jpg";
    photo.mimeType = "image/jpeg";
    // 5 MiB of data becomes about 6.7 MiB in base64, which is why the stored draft is expected to
    // exceed 6 MiB.
    photo.data.resize(5 * 1024 * 1024);
    // 31 is odd, so the pattern runs through all 256 byte values before it repeats, and the
    // attachment is truly binary.
    for (qsizetype i = 0; i < photo.data.size(); ++i)
        photo.data[i] = char((i * 31) & 0xff);
    message.attachments = {photo};

    const auto draft = runTask(session->append(message, "[Gmail]/Drafts", true));
    ASSERT_TRUE(draft);
    const QString draftID = *ids->remoteID("acct", "DRAFT", *draft);
    EXPECT_EQ(gmail.labelsOf(draftID), QStringList{"DRAFT"});
    EXPECT_TRUE(gmail.rawOf(draftID).contains("Subject: Pictures"));
    EXPECT_GT(gmail.rawOf(draftID).size(), 6 * 1024 * 1024);
    ASSERT_EQ(gmail.count("POST", "upload/drafts"), 1);
    // A draft needs no label ids, so its text travels alone as "media", with no metadata part.
    EXPECT_EQ(gmail.requests("POST", "upload/drafts").first().item("uploadType"), "media");
    EXPECT_EQ(gmail.count("POST", "drafts"), 0);

    const auto copy = runTask(session->append(message, "[Gmail]/Sent Mail", false));
    ASSERT_TRUE(copy);
    EXPECT_EQ(gmail.labelsOf(*ids->remoteID("acct", "SENT", *copy)), QStringList{"SENT"});
    // Nothing was cleared since the start of the test, so the two uploads are the raw message and
    // this sent copy.
    EXPECT_EQ(gmail.count("POST", "upload/messages"), 2);
    EXPECT_EQ(gmail.count("POST", "messages"), 0);
}
