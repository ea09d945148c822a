/*
 * Stores and sends mail against FakeGraph, then checks what it stored, which requests it saw and
 * which waits the sleeper recorded. Two paths are covered: append on a listed session puts a copy
 * into a folder, and GraphSession::sendMIME sends a finished message, directly or through a draft
 * when it is large. Failures are planned on the fake before the call they are meant to hit. Much
 * of this guards one rule: work that was carried out although its answer was lost must not be done
 * twice.
 */
#include "GraphTestSupport.h"

#include "mail/model/MailServiceError.h"
#include "mail/service/ImapMailService.h"
#include "platform/mime/MessageWriter.h"

#include <QJsonDocument>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Adds a driver for sendMIME to GraphTest. The message is taken from mime and the token from the
// fixture's state at the moment it is asked for, so a test can change either between sends.
class SendingTest : public GraphTest {
protected:
    // Runs the send to its end, so a failure reaches the test as an exception and the local
    // callbacks outlive their use.
    void send(int tries = 3)
    {
        TokenSource tokens = [this]() { return currentToken(this); };
        // Records the refused token and swaps in nextToken, which the next call of tokens then
        // hands out. With nextToken empty the same token would be offered again.
        std::function<void(const QString &)> refused = [this](const QString &t) {
            refusedTokens.append(t);
            if (!nextToken.isEmpty())
                token = nextToken;
        };
        runTask(GraphSession::sendMIME(std::make_shared<URLSessionHTTPClient>(), mime, tokens, refused, tries,
                                       sleeper.function()));
    }
    // A static coroutine that takes the fixture as a parameter, because parameters are copied into
    // the coroutine frame. The captures of a coroutine lambda stay in the lambda object, which may
    // be gone when the coroutine resumes.
    static QCoro::Task<QString> currentToken(SendingTest *self)
    {
        ++self->tokenCalls;
        co_return QString(self->token);
    }
    // The Message-ID is fixed, and it is what a stored or sent message is searched by. A test that
    // needs a second, separate message must set another one.
    OutgoingMessage outgoing()
    {
        OutgoingMessage message;
        message.from = MailAddress(QStringLiteral("Me"), QStringLiteral("me@example.com"));
        message.to = {MailAddress(QString(), QStringLiteral("you@example.com"))};
        message.subject = QStringLiteral("Plan");
        message.body = QStringLiteral("plain");
        message.messageID = QStringLiteral("<plan-1@example.com>");
        return message;
    }
    // The bytes follow from position and name length, so what arrives can be compared with what
    // was sent. For "film.bin", with 8 characters, they begin 8, 15, 22, and byte 36 is 260 &
    // 0xff, which is 4.
    static OutgoingAttachment attachment(const QString &name, qsizetype size)
    {
        OutgoingAttachment a;
        a.filename = name;
        a.mimeType = QStringLiteral("application/octet-stream");
        a.data.resize(size);
        for (qsizetype i = 0; i < size; ++i)
            a.data[i] = char((i * 7 + name.size()) & 0xff);
        return a;
    }
    // Carries no Message-ID header; tests that rely on finding a message again build their own.
    QByteArray mime = "From: me@example.com\r\nTo: you@example.com\r\nSubject: Hi\r\n\r\nHello\r\n";
};

TEST_F(SendingTest, CopiesAreStoredAsGraphMessages)
{
    graph->addStandardFolders();
    const QString drafts = graph->wellKnownID(QStringLiteral("drafts"));
    listedSession();
    OutgoingMessage message;
    message.from = MailAddress(QStringLiteral("Me"), QStringLiteral("me@example.com"));
    message.to = {MailAddress(QString(), QStringLiteral("you@example.com"))};
    message.subject = QStringLiteral("Plan");
    message.body = QStringLiteral("plain");
    message.html = QStringLiteral("<p>rich</p>");
    // An attachment without data must still be posted with its contentBytes member, as an empty
    // string.
    OutgoingAttachment empty;
    empty.filename = QStringLiteral("empty.txt");
    empty.mimeType = QStringLiteral("text/plain");
    message.attachments = {empty};

    // The folder is given by its display name, but the request below goes to its id. The last
    // argument decides whether the copy stays a draft.
    const auto uid = runTask(session->append(message, QStringLiteral("Drafts"), true));
    // Kept as a draft, Message-ID and all.
    EXPECT_TRUE(graph->messagesIn(drafts).value(0).isDraft);
    const auto posted = graph->requests("POST", QStringLiteral("me/mailFolders/") + drafts + QStringLiteral("/messages"));
    ASSERT_EQ(posted.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(posted[0].body).object();
    // With both texts present, the HTML one is posted and the plain one is left out.
    EXPECT_EQ(json.value(QStringLiteral("body")).toObject(), (QJsonObject{{"contentType", "html"}, {"content", "<p>rich</p>"}}));
    EXPECT_EQ(json.value(QStringLiteral("ccRecipients")).toArray(), QJsonArray());
    // A recipient without a name still carries an empty "name" member, as the comparison covers
    // the whole object.
    EXPECT_EQ(json.value(QStringLiteral("toRecipients")).toArray(),
              (QJsonArray{QJsonObject{{"emailAddress", QJsonObject{{"name", ""}, {"address", "you@example.com"}}}}}));
    EXPECT_EQ(json.value(QStringLiteral("from")).toObject(),
              (QJsonObject{{"emailAddress", QJsonObject{{"name", "Me"}, {"address", "me@example.com"}}}}));
    const QJsonObject attachment = json.value(QStringLiteral("attachments")).toArray().at(0).toObject();
    EXPECT_EQ(attachment.value(QStringLiteral("@odata.type")), QStringLiteral("#microsoft.graph.fileAttachment"));
    EXPECT_EQ(attachment.value(QStringLiteral("contentBytes")), QStringLiteral(""));
    ASSERT_TRUE(uid);
    const auto listed = graph->messagesIn(drafts);
    ASSERT_EQ(listed.size(), 1);
    // The returned uid must equal the one derived from the folder id and message id, so that the
    // caller can match the copy to its entry in the folder.
    EXPECT_EQ(*uid, uidOf(drafts, listed[0].id));

    // Without HTML the plain text is posted, and without attachments the key is absent, not an
    // empty array.
    message.html.reset();
    message.attachments.clear();
    runTask(session->append(message, QStringLiteral("Drafts"), false));
    const QJsonObject plain = QJsonDocument::fromJson(graph->requests("POST", QStringLiteral("me/mailFolders/")).last().body).object();
    EXPECT_EQ(plain.value(QStringLiteral("body")).toObject(), (QJsonObject{{"contentType", "text"}, {"content", "plain"}}));
    EXPECT_FALSE(plain.contains(QStringLiteral("attachments")));

    // An unknown folder name is refused before anything goes out, so the number of requests seen
    // stays the same.
    const int before = int(graph->seen.size());
    const auto e = expectThrow<GraphError>([&] { runTask(session->append(message, QStringLiteral("Nowhere"), false)); });
    EXPECT_EQ(e, GraphError::unknownFolder(QStringLiteral("Nowhere")));
    EXPECT_EQ(graph->seen.size(), before);
}

TEST_F(SendingTest, ASentCopyIsNoDraft)
{
    graph->addStandardFolders();
    const QString sent = graph->wellKnownID(QStringLiteral("sentitems"));
    listedSession();
    const auto uid = runTask(session->append(outgoing(), QStringLiteral("Sent Items"), false));
    const auto stored = graph->messagesIn(sent);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].isDraft);
    // A stored sent copy also counts as read, so it does not show up as new mail.
    EXPECT_TRUE(stored[0].isRead);
    EXPECT_EQ(stored[0].internetMessageID, QStringLiteral("<plan-1@example.com>"));
    ASSERT_TRUE(uid);
    EXPECT_EQ(*uid, uidOf(sent, stored[0].id));
}

TEST_F(SendingTest, LargeAttachmentsGoThroughUploadSessions)
{
    graph->addStandardFolders();
    const QString sent = graph->wellKnownID(QStringLiteral("sentitems"));
    listedSession();
    OutgoingMessage message = outgoing();
    // One far over the 3 MB of a plain request, two that fit one at a time
    // but not together, and an empty one.
    message.attachments = {attachment(QStringLiteral("film.bin"), 9 * 1024 * 1024 + 5),
                           attachment(QStringLiteral("a.bin"), 2 * 1024 * 1024),
                           attachment(QStringLiteral("b.bin"), 2 * 1024 * 1024),
                           attachment(QStringLiteral("empty.txt"), 0)};
    ASSERT_TRUE(runTask(session->append(message, QStringLiteral("Sent Items"), false)));

    const auto stored = graph->messagesIn(sent);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].isDraft);
    // Keyed by name, so the order in which the attachments arrive does not matter.
    QMap<QString, QByteArray> got;
    for (const auto &a : stored[0].attachments)
        got.insert(a.name, a.data);
    ASSERT_EQ(got.size(), 4);
    for (const OutgoingAttachment &a : message.attachments)
        EXPECT_TRUE(got.value(a.filename) == a.data) << qPrintable(a.filename);
    // The large one went in ranges under 4 MB, in steps of 320 KiB, without the token.
    const auto puts = graph->requests("PUT", QString());
    // Twelve steps of 320 KiB, 3932160 bytes, are the most that stay under 4 MB. Two ranges could
    // carry 7864320 of the 9437189 bytes, so three are the fewest possible. The two 2 MB files
    // must not show up among these PUT requests.
    ASSERT_EQ(puts.size(), 3);
    for (const auto &put : puts) {
        EXPECT_FALSE(put.headers.contains("authorization"));
        EXPECT_LT(put.body.size(), 4 * 1024 * 1024);
    }
    // The last range takes the remainder and cannot be a multiple: 9437189 bytes are 28 steps and
    // 262149 bytes over.
    EXPECT_EQ(puts[0].body.size() % (320 * 1024), 0);
    // This covers the JSON requests too. Base64 turns 2 MB into about 2.8 million bytes, which is
    // why a.bin and b.bin cannot share one request.
    for (const auto &request : graph->seen)
        EXPECT_LE(request.body.size(), FakeGraph::requestLimit);
}

TEST_F(SendingTest, ACreateThatWasCarriedOutIsNotMadeTwice)
{
    graph->addStandardFolders();
    const QString sent = graph->wellKnownID(QStringLiteral("sentitems"));
    listedSession();

    // The copy is stored, but the answer is a time-out: it is found, not made again.
    FakeGraph::Planned timedOut{"POST", QStringLiteral("me/mailFolders/") + sent + QStringLiteral("/messages$"), 504};
    // The fake stores the message and answers 504 all the same.
    timedOut.carriedOut = true;
    graph->plan(timedOut);
    const auto uid = runTask(session->append(outgoing(), QStringLiteral("Sent Items"), false));
    const auto stored = graph->messagesIn(sent);
    ASSERT_EQ(stored.size(), 1);
    ASSERT_TRUE(uid);
    EXPECT_EQ(*uid, uidOf(sent, stored[0].id));
    // A single POST shows that the copy was found by searching, not by creating it again.
    EXPECT_EQ(graph->count("POST", QStringLiteral("me/mailFolders/") + sent + QStringLiteral("/messages$")), 1);

    // Not carried out: it goes again, after the wait the service asks for.
    sleeper.waits.clear();
    // Here carriedOut is left unset, so nothing is stored and a search finds nothing. Only then is
    // it right to post again.
    FakeGraph::Planned unavailable{"POST", QStringLiteral("me/mailFolders/") + sent + QStringLiteral("/messages$"), 503,
                                   {}, {{"Retry-After", "5"}}};
    graph->plan(unavailable);
    OutgoingMessage second = outgoing();
    // With the first Message-ID, a search could take the earlier copy for this one.
    second.messageID = QStringLiteral("<plan-2@example.com>");
    runTask(session->append(second, QStringLiteral("Sent Items"), false));
    EXPECT_EQ(graph->messagesIn(sent).size(), 2);
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{5s}));

    // A folder made though the answer timed out: the folder is taken as made.
    FakeGraph::Planned folderTimedOut{"POST", QStringLiteral("me/mailFolders$"), 504};
    folderTimedOut.carriedOut = true;
    graph->plan(folderTimedOut);
    runTask(session->createFolder(QStringLiteral("Projects")));
    int named = 0;
    // Besides there being just one such folder, the session must have learned its id although the
    // answer that carried it was lost.
    for (const auto &[id, f] : graph->folders)
        if (f.displayName == QLatin1String("Projects")) {
            ++named;
            EXPECT_EQ(session->folderID(QStringLiteral("Projects")), id);
        }
    EXPECT_EQ(named, 1);
}

TEST_F(SendingTest, WholeMessagesAreSentAndBusyAnswersTriedAgain)
{
    send();
    ASSERT_EQ(graph->sentMail.size(), 1);
    EXPECT_EQ(graph->sentMail[0], mime);
    const auto request = graph->requests("POST", QStringLiteral("me/sendMail")).last();
    // This content type tells sendMail that the body is a MIME message and not JSON.
    EXPECT_EQ(request.headers.value("content-type"), "text/plain");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer token-1");
    EXPECT_TRUE(sleeper.waits.isEmpty());

    // Without a Retry-After header the first wait is 2 seconds.
    graph->planOnce("POST", QStringLiteral("me/sendMail"), 503);
    send();
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{2s}));
    EXPECT_EQ(graph->sentMail.size(), 2);

    sleeper.waits.clear();
    // Four 429 answers cover the first request and three repeats. The waits grow by 2 seconds each
    // time, and after the last repeat the status itself is thrown.
    graph->plan(FakeGraph::Planned{"POST", QStringLiteral("me/sendMail"), 429, {}, {}, 4, false});
    const auto busy = expectThrow<GraphError>([&] { send(3); });
    EXPECT_EQ(busy.statusCode(), 429);
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{2s, 4s, 6s}));
}

TEST_F(SendingTest, RefusalsAndServerFailuresAreTold)
{
    // A 4xx refusal concerns the message and becomes sendFailed, with the service's own text or,
    // when there is none, the bare status. A 500 stays a GraphError, so callers can tell the two
    // apart. None of the three is repeated within the call.
    graph->planOnce("POST", QStringLiteral("me/sendMail"), 400, FakeGraph::errorBody("ErrorInvalidRecipients", "Bad recipient"));
    EXPECT_EQ(expectThrow<MailServiceError>([&] { send(); }), MailServiceError::sendFailed(QStringLiteral("Bad recipient")));
    graph->planOnce("POST", QStringLiteral("me/sendMail"), 403);
    EXPECT_EQ(expectThrow<MailServiceError>([&] { send(); }), MailServiceError::sendFailed(QStringLiteral("Microsoft answered 403")));
    graph->planOnce("POST", QStringLiteral("me/sendMail"), 500);
    EXPECT_EQ(expectThrow<GraphError>([&] { send(); }), GraphError::status(500, QStringLiteral("Microsoft answered 500")));
    EXPECT_TRUE(sleeper.waits.isEmpty());
    EXPECT_TRUE(graph->sentMail.isEmpty());
}

TEST_F(SendingTest, LargeMessagesGoThroughADraftAndUploadSessions)
{
    graph->addStandardFolders();
    mime::OutgoingEmail email;
    email.from = mime::Mailbox{QStringLiteral("Me"), QStringLiteral("me@example.com")};
    email.to = {mime::Mailbox{QString(), QStringLiteral("you@example.com")}};
    email.subject = QStringLiteral("Film");
    email.text = QStringLiteral("See the film.");
    // Shows that extra headers survive the way from MIME into a draft; without this one the reply
    // would lose its thread.
    email.extraHeaders = {{QStringLiteral("In-Reply-To"), QStringLiteral("<earlier@example.com>")}};
    const OutgoingAttachment film = attachment(QStringLiteral("film.bin"), 6 * 1024 * 1024 + 3);
    const OutgoingAttachment note = attachment(QStringLiteral("note.bin"), 1000);
    for (const OutgoingAttachment &a : {film, note})
        email.attachments.append(mime::OutgoingAttachment{a.filename, a.mimeType, a.data, std::nullopt, false});
    mime = mime::writeMessage(email);
    send();

    // Nothing went through me/sendMail: the message was built as a draft, sent from there, and
    // ended up in Sent Items.
    EXPECT_TRUE(graph->sentMail.isEmpty());
    ASSERT_EQ(graph->sentDrafts.size(), 1);
    const FakeGraph::Message *sent = graph->message(graph->sentDrafts[0]);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->folderID, graph->wellKnownID(QStringLiteral("sentitems")));
    EXPECT_EQ(sent->subject, QStringLiteral("Film"));
    QMap<QString, QByteArray> got;
    for (const auto &a : sent->attachments)
        got.insert(a.name, a.data);
    EXPECT_TRUE(got.value(film.filename) == film.data);
    EXPECT_TRUE(got.value(note.filename) == note.data);
    bool threaded = false;
    // Header names are compared without regard to case, the value exactly.
    for (const auto &[name, value] : sent->headers)
        threaded = threaded || (name.compare(QLatin1String("In-Reply-To"), Qt::CaseInsensitive) == 0 && value == QLatin1String("<earlier@example.com>"));
    EXPECT_TRUE(threaded);
    for (const auto &request : graph->seen)
        EXPECT_LE(request.body.size(), FakeGraph::requestLimit);

    // Answers that never came: neither the draft nor the message is made twice.
    email.messageId = mime::MessageId{QStringLiteral("film-2"), QStringLiteral("example.com")};
    // mime holds finished bytes, so a change to email has no effect until it is written again.
    mime = mime::writeMessage(email);
    // Both steps are carried out but answered with 504. The draft has to be found again before its
    // attachments can be added, and the send has to be recognised as done.
    FakeGraph::Planned draftTimedOut{"POST", QStringLiteral("me/messages$"), 504};
    draftTimedOut.carriedOut = true;
    FakeGraph::Planned sendTimedOut{"POST", QStringLiteral("me/messages/*/send$"), 504};
    sendTimedOut.carriedOut = true;
    graph->plan(draftTimedOut);
    graph->plan(sendTimedOut);
    send();
    // One draft from each half of the test, with nothing left behind in Drafts.
    EXPECT_EQ(graph->sentDrafts.size(), 2);
    EXPECT_TRUE(graph->messagesIn(graph->wellKnownID(QStringLiteral("drafts"))).isEmpty());
    EXPECT_EQ(graph->messagesIn(graph->wellKnownID(QStringLiteral("sentitems"))).size(), 2);
}

TEST_F(SendingTest, ASendWhoseAnswerWasLostIsNotSentAgain)
{
    graph->addStandardFolders();
    const QString sentItems = graph->wellKnownID(QStringLiteral("sentitems"));
    // The Message-ID has to be written into the MIME text, as sendMIME is given no other copy of
    // it.
    const auto mimeOf = [this](const QString &messageID) {
        OutgoingMessage message = outgoing();
        message.messageID = messageID;
        return mime::writeMessage(ImapMailService::outgoingEmail(message));
    };
    // Exchange took the message but the answer was a server error, or the
    // connection broke after the message went: the outbox tries later, and
    // the message is in Sent Items by then.
    struct Case {
        QString messageID;
        // Zero where the connection breaks, as no HTTP status arrives then.
        int status;
        bool hangsUp;
    };
    // Each case has its own Message-ID, so none can be mistaken for one sent before it.
    for (const Case &c : {Case{"<lost-500@example.com>", 500, false}, Case{"<lost-504@example.com>", 504, false},
                          Case{"<lost-line@example.com>", 0, true}}) {
        mime = mimeOf(c.messageID);
        FakeGraph::Planned lost{"POST", QStringLiteral("me/sendMail$"), c.status};
        lost.carriedOut = true;
        lost.hangsUp = c.hangsUp;
        graph->plan(lost);
        const int before = int(graph->sentMail.size());
        // The type of the exception is left open, because a server error and a broken connection
        // need not fail alike. What counts is that the caller hears of a failure although the
        // message was taken.
        EXPECT_ANY_THROW(send()) << qPrintable(c.messageID);
        EXPECT_EQ(graph->sentMail.size(), before + 1) << qPrintable(c.messageID);
        // The later try finds the message in Sent Items and ends without an error and without
        // posting it.
        send();
        EXPECT_EQ(graph->sentMail.size(), before + 1) << qPrintable(c.messageID);
        const auto filed = graph->requests("GET", QStringLiteral("me/mailFolders/sentitems/messages"));
        ASSERT_FALSE(filed.isEmpty());
        // The id stands in single quotes inside the filter. The value is decoded first, since the
        // query may travel percent-encoded.
        EXPECT_EQ(filed.last().query.queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded),
                  QStringLiteral("internetMessageId eq '") + c.messageID + QLatin1Char('\''));
    }
    // Unavailable, but taken all the same: found after the wait, not sent again.
    mime = mimeOf(QStringLiteral("<unavailable@example.com>"));
    FakeGraph::Planned unavailable{"POST", QStringLiteral("me/sendMail$"), 503};
    // Unlike the cases above, a 503 is handled within the same call, so this send must not throw.
    unavailable.carriedOut = true;
    graph->plan(unavailable);
    const int before = int(graph->sentMail.size());
    send();
    EXPECT_EQ(graph->sentMail.size(), before + 1);
    // The three lost messages and this one, each filed once.
    EXPECT_EQ(graph->messagesIn(sentItems).size(), 4);
    // A message not sent before goes.
    mime = mimeOf(QStringLiteral("<fresh@example.com>"));
    // The search must not hold back a message that it does not find.
    send();
    EXPECT_EQ(graph->sentMail.size(), before + 2);
}

TEST_F(SendingTest, ARefusedTokenIsRenewedOnce)
{
    // Revoked before it expired: a fresh token, and the message goes.
    graph->validTokens.insert(QStringLiteral("token-2"));
    // From here on token-1 is refused, although the fixture still hands it out first.
    graph->validTokens.remove(QStringLiteral("token-1"));
    nextToken = QStringLiteral("token-2");
    send();
    EXPECT_EQ(refusedTokens, QStringList{QStringLiteral("token-1")});
    ASSERT_EQ(graph->sentMail.size(), 1);

    // Refused again: the sign-in is what failed, not the message.
    graph->validTokens.clear();
    // Neither token-2 nor its successor token-3 is accepted now, so the renewal cannot help.
    token = QStringLiteral("token-2");
    nextToken = QStringLiteral("token-3");
    refusedTokens.clear();
    const auto e = expectThrow<MailServiceError>([&] { send(); });
    EXPECT_EQ(e.errorCase(), MailServiceError::Case::signInRefused);
    // Just the first refusal is reported for renewal. The second one ends the send with
    // signInRefused, which keeps it from asking for tokens without end.
    EXPECT_EQ(refusedTokens, QStringList{QStringLiteral("token-2")});
    // Two requests in each half: the refused one and its single repeat.
    EXPECT_EQ(graph->count("POST", QStringLiteral("me/sendMail")), 2 + 2);
}

} // namespace
} // namespace qb::test
