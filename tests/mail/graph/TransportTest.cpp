/*
 * Exercises how a GraphSession turns calls into HTTP requests and how it recovers when an answer
 * is not the one hoped for: headers and links, the cap on parallel requests, waits after busy
 * answers, token renewal, paging and batches. scripted() puts the session on a ScriptedHTTP whose
 * answers a test swaps between steps; tests on makeSession() look instead at what the fake graph
 * recorded. The delays the session asks for end up in sleeper.waits. That list and the lists of
 * sent requests and refused tokens keep growing, so a test clears them before a step that checks
 * them afresh.
 */
#include "GraphTestSupport.h"

#include "mail/model/MailServiceError.h"
#include "mail/service/OAuthAccessTokens.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QJsonDocument>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// A transport that answers from a script, optionally holding every request
// until the test lets it through.
class ScriptedHTTP : public HTTPClient {
public:
    // Called when a request is let through, not when it arrives. The index is the request's
    // position in sent on arrival, so clearing sent starts the numbering at 0 again.
    std::function<HTTPResponse(const HTTPRequest &, int index)> answer = [](const HTTPRequest &, int) {
        return HTTPResponse{"{}", 200};
    };
    // Looked at once, as each request arrives. Turning it off later does not wake the requests
    // already held.
    bool hold = false;
    QList<HTTPRequest> sent;
    // Counts the requests inside run(), held ones included.
    int inFlight = 0;
    // The highest value inFlight has reached; nothing lowers it again.
    int mostInFlight = 0;

    // The request moves into the coroutine's own frame, but the transport is passed as a bare
    // pointer and so must outlive every task started here.
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override { return run(this, std::move(request)); }
    // Wakes the request held longest. At least one must be held, since front() on an empty deque
    // is undefined; callers check heldCount() first.
    void releaseOne()
    {
        auto w = m_held.front();
        m_held.pop_front();
        w->wake();
    }
    int heldCount() const { return int(m_held.size()); }

private:
    static QCoro::Task<HTTPResponse> run(ScriptedHTTP *self, HTTPRequest request)
    {
        // Taken before the append, so the first request gets index 0.
        const int index = int(self->sent.size());
        self->sent.append(request);
        // The request counts itself before the comparison: with two already out, inFlight becomes
        // 3 and so does the peak.
        self->mostInFlight = std::max(self->mostInFlight, ++self->inFlight);
        if (self->hold) {
            auto w = Wakeup::create();
            self->m_held.push_back(w);
            co_await w->wait();
        }
        // Lowered before the script is asked, so a request counts as out only until it is let
        // through.
        --self->inFlight;
        co_return self->answer(request, index);
    }
    // Oldest first. Each wakeup is shared with the coroutine waiting on it, so popping it here
    // does not end its life.
    std::deque<std::shared_ptr<Wakeup>> m_held;
};

// Adds a session on a scripted transport to the shared fixture. The token, the token to swap in
// and the records of calls and refusals live in the fixture, where a test can set them before a
// step and read them after it.
class TransportTest : public GraphTest {
protected:
    // Replaces both http and session, so it has to run before fetch(). The callbacks capture the
    // fixture itself, which must therefore outlive the session.
    std::shared_ptr<GraphSession> scripted()
    {
        http = std::make_shared<ScriptedHTTP>();
        GraphSession::Setup setup;
        setup.accountID = accountID;
        setup.ids = ids;
        // The inner lambda captures nothing and takes the fixture as a parameter. A coroutine's
        // parameters live in its frame, while captures live in the lambda object, here a temporary
        // that is gone once the call returns.
        setup.accessToken = [this]() {
            return [](TransportTest *self) -> QCoro::Task<QString> {
                ++self->tokenCalls;
                co_return QString(self->token);
            }(this);
        };
        // With nextToken empty the old token stays, which is how a test plays a sign-in that has
        // nothing fresher to offer.
        setup.tokenRefused = [this](const QString &refused) {
            refusedTokens.append(refused);
            if (!nextToken.isEmpty())
                token = nextToken;
        };
        setup.transport = http;
        setup.sleep = sleeper.function();
        session = GraphSession::create(std::move(setup));
        return session;
    }
    // Goes through makeRequest() and perform() separately, so a test gets the raw body and need
    // not answer with JSON. Errors from either step come out of runTask().
    QByteArray fetch(const QString &path)
    {
        return runTask([](std::shared_ptr<GraphSession> s, QString p) -> QCoro::Task<QByteArray> {
            HTTPRequest request = co_await s->makeRequest("GET", p, std::nullopt, std::nullopt);
            co_return co_await s->perform(std::move(request));
        }(session, path));
    }
    std::shared_ptr<ScriptedHTTP> http;
};

// A query may be written plainly or already percent-encoded, and both must reach the server
// encoded exactly once, with the characters that give the query its shape left alone.
TEST_F(TransportTest, RequestsCarryTheStandardHeadersAndEncodedPaths)
{
    graph->addStandardFolders();
    makeSession();
    const QString inbox = graph->wellKnownID(QStringLiteral("inbox"));
    runTask(session->request("GET", QStringLiteral("me/mailFolders/") + inbox
                                        + QStringLiteral("/messages?$filter=isRead eq false&$select=id&$top=500"),
                             std::nullopt));
    runTask(session->request("GET", QStringLiteral("me/mailFolders/") + inbox
                                        + QStringLiteral("/messages?$filter=flag/flagStatus eq 'flagged'&$top=5"),
                             std::nullopt));
    // Half encoded on purpose: %20 and %3C must not turn into %2520 and %253C, while the bare
    // quotes still become %27.
    runTask(session->request("GET", QStringLiteral("me/mailFolders/") + inbox
                                        + QStringLiteral("/messages?$filter=internetMessageId%20eq%20'%3Ca%3E'"),
                             std::nullopt));
    const auto gets = graph->requests("GET", QStringLiteral("me/mailFolders/"));
    ASSERT_EQ(gets.size(), 3);
    EXPECT_TRUE(gets[0].target.endsWith(QStringLiteral("?$filter=isRead%20eq%20false&$select=id&$top=500")))
        << qPrintable(gets[0].target);
    EXPECT_TRUE(gets[1].target.contains(QStringLiteral("flag/flagStatus%20eq%20%27flagged%27"))) << qPrintable(gets[1].target);
    EXPECT_TRUE(gets[2].target.contains(QStringLiteral("internetMessageId%20eq%20%27%3Ca%3E%27")))
        << qPrintable(gets[2].target);
    EXPECT_EQ(gets[0].headers.value("authorization"), "Bearer token-1");
    EXPECT_EQ(gets[0].headers.value("accept"), "application/json");
    EXPECT_EQ(gets[0].headers.value("prefer"), "IdType=\"ImmutableId\"");
    // A request without a body names no content type.
    EXPECT_FALSE(gets[0].headers.contains("content-type"));

    // The page size does not replace the ID preference; both share one Prefer header, separated by
    // a comma.
    const HTTPRequest paged = runTask(session->makeRequest("GET", QStringLiteral("me/x"), std::nullopt, 100));
    EXPECT_EQ(paged.request.rawHeader("Prefer"), "IdType=\"ImmutableId\", odata.maxpagesize=100");
    const HTTPRequest post = runTask(session->makeRequest("POST", QStringLiteral("me/x"), QJsonObject{{"a", 1}}, std::nullopt));
    EXPECT_EQ(post.request.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(post.body, "{\"a\":1}");
}

// A path may also be a whole link, as the server hands out for further pages. Such a link is
// followed only on the base address's own host; others fail before a token is asked for and before
// anything is sent.
TEST_F(TransportTest, LinksGetTheTokenOnlyOnTheGraphHost)
{
    scripted();
    // The link has to go out byte for byte: %27 may be neither decoded to a quote nor encoded
    // again to %2527.
    const QString onGraph = GraphAddress::base().toString() + QStringLiteral("me/messages?$skiptoken=a%27b");
    fetch(onGraph);
    ASSERT_EQ(http->sent.size(), 1);
    EXPECT_EQ(http->sent[0].request.url().toEncoded(), onGraph.toUtf8());
    const int calls = tokenCalls;
    // The second link merely starts with the Graph host's name, and the third swaps the base's
    // numeric address for localhost. Both are refused, so the host is compared whole and as
    // written.
    for (const QString &elsewhere : {QStringLiteral("https://attacker.example/v1.0/me/messages"),
                                     QStringLiteral("https://graph.microsoft.com.attacker.example/x"),
                                     GraphAddress::base().toString().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"))}) {
        const auto e = expectThrow<GraphError>([&] { fetch(elsewhere); });
        EXPECT_EQ(e.errorCase(), GraphError::Case::badAnswer);
    }
    EXPECT_EQ(tokenCalls, calls);
    EXPECT_EQ(http->sent.size(), 1);
}

// Five requests are started against a transport that holds them all, which makes the session's own
// queue visible: three are out and two wait.
TEST_F(TransportTest, AtMostThreeRequestsAreOutAndTheRestWaitInTurn)
{
    scripted();
    http->hold = true;
    std::vector<QCoro::Task<QByteArray>> tasks;
    // Captures nothing, so the tasks depend only on their parameters. A QCoro task runs as soon as
    // it is called, so each push_back below already starts its request.
    auto start = [](std::shared_ptr<GraphSession> s, QString p) -> QCoro::Task<QByteArray> {
        HTTPRequest request = co_await s->makeRequest("GET", p, std::nullopt, std::nullopt);
        co_return co_await s->perform(std::move(request));
    };
    for (int i = 0; i < 5; ++i)
        tasks.push_back(start(session, QStringLiteral("me/r%1").arg(i)));
    // The other two wait for a turn, which only an answer hands on.
    ASSERT_TRUE(waitUntil([&] { return http->heldCount() == 3 && session->requestsWaiting() == 2; }));
    EXPECT_EQ(http->sent.size(), 3);
    // One answer frees one turn, which goes to the request waiting longest: r3 is sent as the
    // fourth and r4 keeps waiting.
    http->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return http->sent.size() == 4; }));
    EXPECT_TRUE(http->sent[3].request.url().path().endsWith(QStringLiteral("/r3")));
    // Checking heldCount() alone could end the loop too early, in the moment when nothing is held
    // but r4 has not been sent yet. Processing events lets a freed turn be handed on.
    while (http->heldCount() > 0 || http->sent.size() < 5) {
        if (http->heldCount() > 0)
            http->releaseOne();
        QCoreApplication::processEvents();
    }
    // Sees each task through to its end, so that a failure in one of them surfaces here.
    for (auto &t : tasks)
        runTask(std::move(t));
    EXPECT_EQ(http->mostInFlight, 3);
    EXPECT_TRUE(http->sent[4].request.url().path().endsWith(QStringLiteral("/r4")));
}

// For a single request 503 and 429 mean busy and are tried again after a wait. The other failures
// listed at the end are reported at once, without waiting.
TEST_F(TransportTest, BusyAnswersAreWaitedOutThenFail)
{
    scripted();
    // Only the first request is turned away, so there is one wait, and it has the shortest usual
    // length.
    http->answer = [](const HTTPRequest &, int index) {
        return index == 0 ? HTTPResponse{"", 503} : HTTPResponse{"ok", 200};
    };
    EXPECT_EQ(fetch(QStringLiteral("me/a")), "ok");
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{2s}));

    sleeper.waits.clear();
    http->sent.clear();
    // Busy for good: four requests with three doubling waits between them, 2 + 4 + 8 = 14 s, and
    // then the error.
    http->answer = [](const HTTPRequest &, int) { return HTTPResponse{"", 429}; };
    const auto busy = expectThrow<GraphError>([&] { fetch(QStringLiteral("me/b")); });
    EXPECT_EQ(busy, GraphError::status(429, QStringLiteral("Microsoft kept answering that it was busy.")));
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{2s, 4s, 8s}));
    EXPECT_EQ(http->sent.size(), 4);

    // The service's Retry-After, in seconds, is waited out as asked (up to
    // two minutes); a date in its place leaves the usual wait.
    struct Advice {
        QByteArray retryAfter;
        std::chrono::milliseconds wait;
    };
    // Spaces around the number are ignored, 600 is cut to 120 s, and 0 is still recorded as a wait
    // of no length. The date cannot be read as a number, so the first usual wait of 2 s applies.
    for (const Advice &a : {Advice{"7", 7s}, Advice{" 30 ", 30s}, Advice{"600", 120s}, Advice{"0", 0s},
                            Advice{"Wed, 21 Oct 2015 07:28:00 GMT", 2s}}) {
        sleeper.waits.clear();
        // With sent cleared for each round, request 0 is busy and request 1 succeeds, which leaves
        // exactly one wait to compare.
        http->answer = [a](const HTTPRequest &, int index) {
            HTTPResponse busy{"", 429};
            busy.headers.append({"Retry-After", a.retryAfter});
            return index % 2 == 0 ? busy : HTTPResponse{"ok", 200};
        };
        http->sent.clear();
        EXPECT_EQ(fetch(QStringLiteral("me/d")), "ok");
        EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{a.wait})) << a.retryAfter.constData();
    }

    struct Case {
        int status;
        QByteArray body;
        GraphError expected;
    };
    // The message comes from the error object in the body. Without one, as with an empty body or
    // the 404 whose error is plain text, it is built from the status. Status 0 takes the same path
    // and is not retried.
    const Case cases[] = {
        {500, "", GraphError::status(500, QStringLiteral("HTTP 500"))},
        {502, FakeGraph::errorBody("x", "Bad gateway"), GraphError::status(502, QStringLiteral("Bad gateway"))},
        {403, FakeGraph::errorBody("x", "Denied"), GraphError::status(403, QStringLiteral("Denied"))},
        {404, R"({"error": "text"})", GraphError::status(404, QStringLiteral("HTTP 404"))},
        {0, "", GraphError::status(0, QStringLiteral("HTTP 0"))},
    };
    for (const Case &c : cases) {
        sleeper.waits.clear();
        http->answer = [c](const HTTPRequest &, int) { return HTTPResponse{c.body, c.status}; };
        const auto e = expectThrow<GraphError>([&] { fetch(QStringLiteral("me/c")); });
        EXPECT_EQ(e, c.expected) << c.status;
        EXPECT_TRUE(sleeper.waits.isEmpty());
    }
}

// On a 401 the session reports the refused token, asks for one again and repeats the request only
// if the new token differs. A second 401 ends the attempt.
TEST_F(TransportTest, RefusedTokenIsRenewedOnceAndTheRequestSentAgain)
{
    scripted();
    nextToken = QStringLiteral("token-2");
    // The script judges by the header, so success proves that the repeated request carried the new
    // token and not the old one.
    http->answer = [](const HTTPRequest &r, int) {
        return r.request.rawHeader("Authorization") == "Bearer token-2" ? HTTPResponse{"fine", 200}
                                                                         : HTTPResponse{"", 401};
    };
    EXPECT_EQ(fetch(QStringLiteral("me/a")), "fine");
    EXPECT_EQ(refusedTokens, QStringList{QStringLiteral("token-1")});
    ASSERT_EQ(http->sent.size(), 2);

    // A token that stays refused: the sign-in is refused with Microsoft's words.
    http->sent.clear();
    refusedTokens.clear();
    // The session now holds token-2 from the step above. It is refused and replaced by token-3,
    // which is refused as well: two requests and no third.
    nextToken = QStringLiteral("token-3");
    http->answer = [](const HTTPRequest &, int) {
        return HTTPResponse{FakeGraph::errorBody("InvalidAuthenticationToken", "Token revoked"), 401};
    };
    const auto refused = expectThrow<MailServiceError>([&] { fetch(QStringLiteral("me/b")); });
    EXPECT_EQ(refused, MailServiceError::signInRefused(QStringLiteral("Token revoked")));
    EXPECT_EQ(http->sent.size(), 2);

    // No fresher token to be had: no second try.
    http->sent.clear();
    // The token stays token-3, so repeating the request would be pointless. The empty body carries
    // no message, hence the session's own wording.
    nextToken.clear();
    http->answer = [](const HTTPRequest &, int) { return HTTPResponse{"", 401}; };
    const auto plain = expectThrow<MailServiceError>([&] { fetch(QStringLiteral("me/c")); });
    EXPECT_EQ(plain, MailServiceError::signInRefused(QStringLiteral("Microsoft refused the request (401).")));
    EXPECT_EQ(http->sent.size(), 1);
}

// Eight folders at three to a page come as 3 + 3 + 2, so reading them all takes three requests.
TEST_F(TransportTest, AllPagesFollowNextLinksUntilTheLimit)
{
    graph->folderPageSize = 3;
    for (int i = 0; i < 8; ++i)
        graph->addFolder(QStringLiteral("F%1").arg(i));
    makeSession();
    const auto all = runTask(session->getAllPages<GraphFolder>(QStringLiteral("me/mailFolders?$top=3"), 100));
    EXPECT_EQ(all.size(), 8);
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/mailFolders")), 3);
    // The limit stops further pages but does not trim the one that reached it: the first page
    // brings 3 folders for a limit of 2, and a single request is added to the 3 before.
    const auto some = runTask(session->getAllPages<GraphFolder>(QStringLiteral("me/mailFolders?$top=3"), 2));
    EXPECT_EQ(some.size(), 3);
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/mailFolders")), 4);
}

// Here the callbacks lead to a real token cache and a real HTTP client, with the fake standing in
// for the sign-in service too.
TEST_F(TransportTest, ARevokedTokenIsRefreshedThroughTheTokenCache)
{
    graph->addStandardFolders();
    ServiceAddresses addresses;
    addresses.microsoftSignIn = graph->signInHost();
    ScopedAddresses scoped(addresses);
    auto cache = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
    const QString refresh = QStringLiteral("refresh-1");
    GraphSession::Setup setup;
    setup.accountID = accountID;
    setup.ids = ids;
    // Both callbacks share one cache. That is what makes renewal work: forgetting the refused
    // token there is what leads this callback to fetch a fresh one.
    setup.accessToken = [cache, refresh]() {
        return cache->microsoftToken(refresh, QStringLiteral("graph"), {}, QStringLiteral("client"), true);
    };
    setup.tokenRefused = [cache](const QString &refused) { cache->forget(refused); };
    setup.transport = std::make_shared<URLSessionHTTPClient>();
    setup.sleep = sleeper.function();
    session = GraphSession::create(std::move(setup));

    runTask(session->request("GET", QStringLiteral("me/mailFolders/inbox"), std::nullopt));
    EXPECT_EQ(graph->tokensIssued, 1);
    // The token is revoked before it expires: one refresh, the request again.
    graph->validTokens.clear();
    runTask(session->request("GET", QStringLiteral("me/mailFolders/inbox"), std::nullopt));
    EXPECT_EQ(graph->tokensIssued, 2);
    // Three requests for two calls: the first call's, the second call's with the revoked token-2,
    // and its repeat with token-3.
    const auto asked = graph->requests("GET", QStringLiteral("me/mailFolders/inbox"));
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[1].headers.value("authorization"), "Bearer token-2");
    EXPECT_EQ(asked[2].headers.value("authorization"), "Bearer token-3");
}

// As long as the setting is not stored, applying the defaults leaves the fake's address in place.
TEST_F(TransportTest, TheBaseAddressIsASetting)
{
    UserDefaults defaults(root() + QStringLiteral("/defaults.json"));
    GraphAddress::applyDefaults(defaults);
    EXPECT_EQ(GraphAddress::base(), QUrl(graph->base()));
    defaults.set(QStringLiteral("graphBaseAddress"), QStringLiteral("http://127.0.0.1:1/v1.0"));
    GraphAddress::applyDefaults(defaults);
    // The stored address lacks the closing slash and the base gains it. By the rules for relative
    // URLs, a path resolved against an address without it would replace v1.0 instead of following
    // it.
    EXPECT_EQ(GraphAddress::base(), QUrl(QStringLiteral("http://127.0.0.1:1/v1.0/")));
    EXPECT_EQ(GraphAddress::url(QStringLiteral("me/sendMail")), QUrl(QStringLiteral("http://127.0.0.1:1/v1.0/me/sendMail")));
}

// ---------------------------------------------------------------- batches

QList<GraphBatchRequest> patches(const QStringList &ids)
{
    // Each request's ID is its position, read from the size before the append: 0, 1, 2 and so on.
    // The same message may thus appear twice in a batch without the request IDs clashing.
    QList<GraphBatchRequest> out;
    for (const QString &id : ids)
        out.append(GraphBatchRequest{QString::number(out.size()), QStringLiteral("PATCH"),
                                     QStringLiteral("/me/messages/") + id, QJsonObject{{"isRead", true}}});
    return out;
}

// 45 changes make eleven batches of 4 and one of 1, twelve in all.
TEST_F(TransportTest, BatchesGoOutFourAtATimeAllAtOnceAndAnswerByPosition)
{
    graph->addStandardFolders();
    const QString inbox = graph->wellKnownID(QStringLiteral("inbox"));
    // Hides the fixture's member of the same name for the rest of this test.
    QStringList ids;
    for (int i = 0; i < 45; ++i)
        ids.append(addMessage(inbox, QStringLiteral("m%1").arg(i), QStringLiteral("2024-05-01T08:00:%1Z").arg(i, 2, 10, QLatin1Char('0'))));
    graph->reverseBatchAnswers = true;
    makeSession();
    const auto answers = runTask(session->batch<GraphMessage>(patches(ids)));
    // Graph refuses a batch that is neither fully parallel nor fully
    // sequential, and runs four sub-requests of a mailbox at once.
    const auto posts = graph->requests("POST", QStringLiteral("$batch"));
    ASSERT_EQ(posts.size(), 12);
    QList<int> sizes;
    for (const auto &p : posts) {
        const QJsonArray requests = QJsonDocument::fromJson(p.body).object().value(QStringLiteral("requests")).toArray();
        sizes.append(int(requests.size()));
        for (const auto &r : requests)
            EXPECT_FALSE(r.toObject().contains(QStringLiteral("dependsOn")));
    }
    EXPECT_EQ(sizes, (QList<int>{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1}));
    ASSERT_EQ(answers.size(), 45);
    // The fake answers each batch backwards, so positions 0 to 3 come back as 3, 2, 1, 0. The
    // answers are not sorted again; a caller has to match them by position, as the loop below
    // does.
    EXPECT_EQ(answers[0].position, 3);
    for (const auto &a : answers) {
        ASSERT_TRUE(a.body);
        EXPECT_EQ(a.body->id, ids.at(a.position));
        EXPECT_TRUE(graph->message(ids.at(a.position))->isRead);
    }
    EXPECT_EQ(graph->count("PATCH", QStringLiteral("me/messages/"), true), 45);
}

// Sub-requests are throttled one by one inside a batch that itself succeeds. Only those go out
// again, after one wait shared by them all.
TEST_F(TransportTest, ThrottledSubRequestsGoAgainAfterTheLongestDelay)
{
    graph->addStandardFolders();
    const QString inbox = graph->wellKnownID(QStringLiteral("inbox"));
    const QString a = addMessage(inbox, QStringLiteral("a"), QStringLiteral("2024-05-01T08:00:00Z"));
    const QString b = addMessage(inbox, QStringLiteral("b"), QStringLiteral("2024-05-01T08:00:01Z"));
    const QString c = addMessage(inbox, QStringLiteral("c"), QStringLiteral("2024-05-01T08:00:02Z"));
    // a asks for 7 s and b gives no delay, so the shared wait is 7 s rather than one wait for
    // each.
    graph->planOnce("PATCH", QStringLiteral("me/messages/") + a, 429, {}, {{"Retry-After", "7"}}, true);
    graph->planOnce("PATCH", QStringLiteral("me/messages/") + b, 429, {}, {}, true);
    makeSession();
    LogCapture log;
    runTask(session->batchChanges(patches({a, b, c})));
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{7s}));
    EXPECT_EQ(log.count(QStringLiteral("graph: 2 of a batch throttled; again in 7 s")), 1);
    const auto posts = graph->requests("POST", QStringLiteral("$batch"));
    ASSERT_EQ(posts.size(), 2);
    // c went through in the first round and must not be sent twice.
    EXPECT_EQ(QJsonDocument::fromJson(posts[1].body).object().value(QStringLiteral("requests")).toArray().size(), 2);
    EXPECT_TRUE(graph->message(a)->isRead && graph->message(b)->isRead && graph->message(c)->isRead);

    // Long delays are cut to 15 s, negative ones to none; dates count as no delay given.
    struct Case {
        QByteArray retryAfter;
        std::chrono::milliseconds wait;
    };
    for (const Case &k : {Case{"120", 15s}, Case{"-3", 0s}, Case{"Wed, 21 Oct 2015 07:28:00 GMT", 2s}}) {
        sleeper.waits.clear();
        graph->planOnce("PATCH", QStringLiteral("me/messages/") + c, 429, {}, {{"Retry-After", k.retryAfter}}, true);
        runTask(session->batchChanges(patches({c})));
        // A delay of zero means the session does not sleep at all here, so the list stays empty; a
        // single request would record a wait of 0.
        const QList<std::chrono::milliseconds> expected =
            k.wait.count() ? QList<std::chrono::milliseconds>{k.wait} : QList<std::chrono::milliseconds>{};
        EXPECT_EQ(sleeper.waits, expected) << k.retryAfter.constData();
    }

    // Throttled three rounds in a row: the call gives up, nothing is returned.
    graph->plan(FakeGraph::Planned{"PATCH", QStringLiteral("me/messages/") + a, 503, {}, {}, 3, true});
    // The error carries 429 although a answered 503, and the answer for c is lost with it.
    const auto e = expectThrow<GraphError>([&] { runTask(session->batch<GraphNothing>(patches({c, a}))); });
    EXPECT_EQ(e, GraphError::status(429, QStringLiteral("Microsoft asked the app to slow down.")));
}

// What happens to a failed change depends on its status: a server failure is repeated, a missing
// message passes as done, and a refusal is thrown at once.
TEST_F(TransportTest, FailedChangesAreRetriedOrReportedNeverDropped)
{
    graph->addStandardFolders();
    const QString inbox = graph->wellKnownID(QStringLiteral("inbox"));
    const QString a = addMessage(inbox, QStringLiteral("a"), QStringLiteral("2024-05-01T08:00:00Z"));
    const QString b = addMessage(inbox, QStringLiteral("b"), QStringLiteral("2024-05-01T08:00:01Z"));
    makeSession();

    // A server failure is sent again and then done.
    graph->planOnce("PATCH", QStringLiteral("me/messages/") + a, 500, {}, {}, true);
    runTask(session->batchChanges(patches({a, b})));
    EXPECT_TRUE(graph->message(a)->isRead);
    // The failed try and its repeat.
    EXPECT_EQ(graph->count("PATCH", QStringLiteral("me/messages/") + a, true), 2);

    // A message that is gone counts as done.
    runTask(session->batchChanges(patches({QStringLiteral("gone")})));

    // A refusal fails the change with Microsoft's words; so does a server
    // failure that lasts through every round.
    for (const int status : {400, 403, 409}) {
        // Planned for one try only, so a repeat would have succeeded. That an error arrives shows
        // that refusals are not sent again.
        graph->planOnce("PATCH", QStringLiteral("me/messages/") + b, status, FakeGraph::errorBody("x", "No way"), {}, true);
        const auto e = expectThrow<GraphError>([&] { runTask(session->batchChanges(patches({a, b}))); });
        EXPECT_EQ(e, GraphError::status(status, QStringLiteral("No way")));
    }
    graph->plan(FakeGraph::Planned{"PATCH", QStringLiteral("me/messages/") + b, 502, {}, {}, 3, true});
    const auto lasting = expectThrow<GraphError>([&] { runTask(session->batchChanges(patches({b}))); });
    EXPECT_EQ(lasting.statusCode(), 502);

    // A later batch is not sent once one failed.
    QStringList many;
    // 21 changes make six batches, and b at position 3 falls into the first. Its refusal keeps the
    // other five back, so just one more batch is counted.
    for (int i = 0; i < 21; ++i)
        many.append(i == 3 ? b : a);
    graph->planOnce("PATCH", QStringLiteral("me/messages/") + b, 403, {}, {}, true);
    const int before = graph->count("POST", QStringLiteral("$batch"));
    EXPECT_THROW(runTask(session->batchChanges(patches(many))), GraphError);
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), before + 1);
}

// Here the batch is accepted and the 401 sits on a sub-request. It leads to the same renewal as a
// refused request.
TEST_F(TransportTest, RefusedSubRequestsRenewTheTokenOnce)
{
    graph->addStandardFolders();
    const QString inbox = graph->wellKnownID(QStringLiteral("inbox"));
    const QString a = addMessage(inbox, QStringLiteral("a"), QStringLiteral("2024-05-01T08:00:00Z"));
    makeSession();
    // The fake has to know token-2 beforehand, or it would turn away the repeated batch itself.
    graph->validTokens.insert(QStringLiteral("token-2"));
    nextToken = QStringLiteral("token-2");
    graph->planOnce("PATCH", QStringLiteral("me/messages/") + a, 401, {}, {}, true);
    runTask(session->batchChanges(patches({a})));
    EXPECT_EQ(refusedTokens, QStringList{QStringLiteral("token-1")});
    EXPECT_TRUE(graph->message(a)->isRead);

    nextToken.clear();
    // Planned five times, so that a further try would be refused as well; with no fresher token
    // the change fails with the sign-in error.
    graph->plan(FakeGraph::Planned{"PATCH", QStringLiteral("me/messages/") + a, 401, {}, {}, 5, true});
    const auto e = expectThrow<MailServiceError>([&] { runTask(session->batchChanges(patches({a}))); });
    EXPECT_EQ(e, MailServiceError::signInRefused(QStringLiteral("Microsoft refused the request (401).")));
}

} // namespace
} // namespace qb::test
