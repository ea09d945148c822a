#include "platform/base/Clocks.h"
#include "platform/network/HTTPClient.h"
#include "platform/network/NetworkWatcher.h"
#include "support/TestSupport.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <cstring>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::runTask;

namespace {

class HTTPClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("/missing", [] {
            return QHttpServerResponse("text/plain", "no such thing", QHttpServerResponse::StatusCode::NotFound);
        });
        server.route("/empty", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent); });
        server.route("/echo", [](const QHttpServerRequest &r) {
            return QHttpServerResponse("text/plain", r.method() == QHttpServerRequest::Method::Post ? r.body() : "get");
        });
        server.route("/slow/<arg>", [](int ms) {
            return QHttpServerResponse("text/plain", QByteArray::number(ms));
        });
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_GT(port, 0);
    }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    QHttpServer server;
    quint16 port = 0;
    URLSessionHTTPClient client;
};

TEST_F(HTTPClientTest, StatusesAreResultsNotErrors)
{
    auto r = runTask(client.send({QNetworkRequest(url("/missing"))}));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, QByteArray("no such thing"));
    r = runTask(client.send({QNetworkRequest(url("/empty"))}));
    EXPECT_EQ(r.status, 204);
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(HTTPClientTest, SendsMethodAndBodyAsGiven)
{
    QNetworkRequest req(url("/echo"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    auto r = runTask(client.send({req, "POST", R"({"a":1})"}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"a":1})"));
}

TEST_F(HTTPClientTest, AnswerThatIsNotHTTPHasStatusZero)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("hello");
    file.flush();
    auto r = runTask(client.send({QNetworkRequest(QUrl::fromLocalFile(file.fileName()))}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, QByteArray("hello"));
}

TEST_F(HTTPClientTest, AnAnswerPastTheCallersLimitIsRefused)
{
    server.route("/big", [] { return QHttpServerResponse("application/octet-stream", QByteArray(3 << 20, 'x')); });
    const struct {
        qint64 most;
        bool refused;
    } cases[] = {{1000, true}, {(3 << 20) - 1, true}, {3 << 20, false}, {-1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.most);
        QNetworkRequest request(url("/big"));
        if (c.most >= 0)
            setLargestAnswer(request, c.most);
        HTTPRequest get{request};
        if (c.refused) {
            EXPECT_THROW(runTask(client.send(get)), HTTPTransportError);
        } else {
            EXPECT_EQ(runTask(client.send(get)).body.size(), 3 << 20);
        }
    }
}

TEST_F(HTTPClientTest, UnreachableHostThrows)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const auto deadPort = closed.serverPort();
    closed.close();
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(deadPort)));
    EXPECT_THROW(runTask(client.send({req})), HTTPTransportError);
}

TEST_F(HTTPClientTest, AnAnswerCutShortIsATransportError)
{
    // A server that promises more than it sends, or whose answer breaks off
    // inside a chunk: a status arrived, but no whole answer.
    const QByteArray answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: text/plain\r\n\r\nhello world",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\nhello world",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\nno such",
    };
    for (const auto &answer : answers) {
        QTcpServer raw;
        ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw, answer] {
            QTcpSocket *peer = raw.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, answer] {
                if (!peer->readAll().contains("\r\n\r\n"))
                    return;
                peer->write(answer);
                peer->disconnectFromHost();
            });
        });
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/cut").arg(raw.serverPort())));
        try {
            const auto r = runTask(client.send({req}));
            ADD_FAILURE() << "got status " << r.status << " with " << r.body.size() << " bytes for " << answer.constData();
        } catch (const HTTPTransportError &e) {
            EXPECT_NE(e.code(), QNetworkReply::NoError);
        }
    }
}

TEST_F(HTTPClientTest, ARequestThatGotNoAnswerIsNotSentAgain)
{
    // The server takes the whole request and closes without answering: it
    // may have sent the mail, so the client must not send it once more.
    const std::pair<QByteArray, QByteArray> requests[] = {{"POST", "the mail"}, {"POST", ""}, {"PATCH", "x"}, {"DELETE", ""}};
    for (const auto &[method, body] : requests) {
        SCOPED_TRACE(method.toStdString() + " " + body.toStdString());
        int taken = 0;
        QTcpServer raw;
        ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw, &taken, body] {
            QTcpSocket *peer = raw.nextPendingConnection();
            auto got = std::make_shared<QByteArray>();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, got, &taken, body] {
                *got += peer->readAll();
                if (!got->contains("\r\n\r\n") || !got->endsWith("\r\n\r\n" + body))
                    return;
                ++taken;
                peer->disconnectFromHost();
            });
        });
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/send").arg(raw.serverPort())));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        EXPECT_THROW(runTask(client.send({req, method, body})), HTTPTransportError);
        // The send fails only after the server hung up on its last try, which
        // it counted first: a second try would be counted by now.
        EXPECT_EQ(taken, 1);
    }
}

TEST_F(HTTPClientTest, ARedirectToAnotherServerIsFollowedNotTakenForABrokenAnswer)
{
    // The second server is reached over a new connection after the first answer began.
    QTcpServer mover;
    ASSERT_TRUE(mover.listen(QHostAddress::LocalHost, 0));
    const QByteArray moved = "HTTP/1.1 302 Found\r\nLocation: " + url("/echo").toEncoded()
        + "\r\nContent-Length: 0\r\n\r\n";
    QObject::connect(&mover, &QTcpServer::newConnection, &mover, [&mover, moved] {
        QTcpSocket *peer = mover.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, moved] {
            if (peer->readAll().contains("\r\n\r\n"))
                peer->write(moved);
        });
    });
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/old").arg(mover.serverPort())));
    const auto r = runTask(client.send({req}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("get"));
}

TEST_F(HTTPClientTest, CredentialsStayWithTheOriginTheyWereSentTo)
{
    // Another port is another origin. Each server says what reached it.
    const auto seen = [](const QHttpServerRequest &r) {
        QJsonObject got;
        got["method"] = r.method() == QHttpServerRequest::Method::Post ? "POST" : "GET";
        got["body"] = QString::fromUtf8(r.body());
        got["authorization"] = QString::fromUtf8(r.value("Authorization"));
        got["apiKey"] = QString::fromUtf8(r.value("x-api-key"));
        got["accept"] = QString::fromUtf8(r.value("Accept"));
        return QHttpServerResponse(got);
    };
    QHttpServer other;
    other.route("/seen", seen);
    const auto otherPort = other.listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(otherPort, 0);
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/seen").arg(otherPort);
    server.route("/seen", seen);
    server.route("/moved/<arg>/<arg>", [&](int code, const QString &where) {
        QHttpServerResponse moved(static_cast<QHttpServerResponse::StatusCode>(code));
        moved.addHeader("Location", (where == "away" ? elsewhere : QStringLiteral("/seen")).toUtf8());
        return moved;
    });

    struct Case {
        int code;
        QString where;
        QByteArray method, body;
        std::string methodThere, bodyThere;
        bool credentialsKept;
    };
    const Case cases[] = {
        {302, "away", "GET", "", "GET", "", false},
        {301, "away", "POST", "draft", "GET", "", false},
        {303, "away", "POST", "draft", "GET", "", false},
        {307, "away", "POST", "draft", "POST", "draft", false},
        {308, "away", "POST", "draft", "POST", "draft", false},
        {302, "here", "GET", "", "GET", "", true},
        {307, "here", "POST", "draft", "POST", "draft", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.code).arg(c.where, c.method).toStdString());
        QNetworkRequest req(url(QStringLiteral("/moved/%1/%2").arg(c.code).arg(c.where)));
        req.setRawHeader("Authorization", "Bearer secret-token");
        req.setRawHeader("x-api-key", "secret-key");
        req.setRawHeader("Accept", "application/json");
        if (!c.body.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        const auto r = runTask(client.send({req, c.method, c.body}));
        ASSERT_EQ(r.status, 200);
        const auto got = QJsonDocument::fromJson(r.body).object();
        const auto field = [&](const char *name) { return got[QLatin1String(name)].toString().toStdString(); };
        EXPECT_EQ(field("method"), c.methodThere);
        EXPECT_EQ(field("body"), c.bodyThere);
        EXPECT_EQ(field("accept"), "application/json");
        EXPECT_EQ(field("authorization"), c.credentialsKept ? "Bearer secret-token" : "");
        EXPECT_EQ(field("apiKey"), c.credentialsKept ? "secret-key" : "");
    }

    // The request's own redirect settings still hold.
    QNetworkRequest manual(url("/moved/302/away"));
    manual.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    EXPECT_EQ(runTask(client.send({manual})).status, 302);
    QNetworkRequest none(url("/moved/302/here"));
    none.setRawHeader("Authorization", "Bearer secret-token");
    none.setMaximumRedirectsAllowed(0);
    try {
        runTask(client.send({none}));
        ADD_FAILURE() << "a redirect beyond the limit was followed";
    } catch (const HTTPTransportError &e) {
        EXPECT_EQ(e.code(), QNetworkReply::TooManyRedirectsError);
    }
}

// What a reply reports, step by step: an answer beginning (a 200 with a
// declared length of 5 and some of its bytes), more of its bytes, or a new
// connection opening.
struct ReplyStep {
    enum Kind { begins, more, connecting } kind;
    QByteArray bytes;
};

// A reply that plays its steps in order, one turn of the event loop each.
class ScriptedReply : public QNetworkReply {
public:
    ScriptedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QList<ReplyStep> steps,
                  QObject *parent)
        : QNetworkReply(parent), m_steps(std::move(steps))
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        playNextLater();
    }
    void abort() override
    {
        m_steps.clear();
        m_aborted = true;
        setError(OperationCanceledError, QStringLiteral("aborted"));
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_unread.size() + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *to, qint64 most) override
    {
        const qint64 n = std::min<qint64>(most, m_unread.size());
        std::memcpy(to, m_unread.constData(), size_t(n));
        m_unread.remove(0, n);
        return n;
    }

private:
    void playNextLater() { QMetaObject::invokeMethod(this, [this] { playNext(); }, Qt::QueuedConnection); }
    void playNext()
    {
        if (m_steps.isEmpty()) {
            setFinished(true);
            if (m_aborted)
                emit errorOccurred(OperationCanceledError);
            emit finished();
            return;
        }
        const ReplyStep step = m_steps.takeFirst();
        if (step.kind == ReplyStep::connecting) {
            emit socketStartedConnecting();
        } else {
            if (step.kind == ReplyStep::begins) {
                setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
                setRawHeader("Content-Length", "5");
                emit metaDataChanged();
            }
            m_unread += step.bytes;
            m_received += step.bytes.size();
            emit readyRead();
            emit downloadProgress(m_received, 5);
        }
        playNextLater();
    }

    QList<ReplyStep> m_steps;
    QByteArray m_unread;
    qint64 m_received = 0;
    bool m_aborted = false;
};

class ScriptedNetworkManager : public QNetworkAccessManager {
public:
    QList<ReplyStep> steps;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new ScriptedReply(operation, request, steps, this);
    }
};

TEST_F(HTTPClientTest, OnlyAnAnswerThatBeginsAgainIsTakenForABrokenOne)
{
    // Qt tells a queued request that a connection opens, late and whichever
    // request ends up on it; when it sends a request again after its answer
    // broke off, the answer begins a second time on the same reply.
    using S = ReplyStep;
    const S connecting{S::connecting, {}};
    const struct {
        const char *name;
        QList<ReplyStep> steps;
        bool broken;
    } cases[] = {
        {"a connection opens after the answer began", {{S::begins, "hello"}, connecting}, false},
        {"a connection opens before the answer", {connecting, {S::begins, "hello"}}, false},
        {"a connection opens between the answer's pieces", {{S::begins, "hel"}, connecting, {S::more, "lo"}}, false},
        {"the answer begins again", {{S::begins, "hel"}, {S::begins, "hello"}}, true},
        {"the answer begins again on a new connection", {{S::begins, "hel"}, connecting, {S::begins, "hello"}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNetworkManager manager;
        manager.steps = c.steps;
        URLSessionHTTPClient scripted(&manager);
        const HTTPRequest get{QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:1/scripted")))};
        if (c.broken) {
            EXPECT_THROW(runTask(scripted.send(get)), HTTPTransportError);
        } else {
            const HTTPResponse r = runTask(scripted.send(get));
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, QByteArray("hello"));
        }
    }
}

// Fetches /item/<n> for the next n below total until none is left; the
// paths whose answer was not their own go to wrong.
QCoro::Task<void> fetchInTurn(URLSessionHTTPClient &client, quint16 port, int total, int &next, QStringList &wrong)
{
    while (next < total) {
        const QString path = QStringLiteral("/item/%1").arg(next++);
        const HTTPRequest request{QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)))};
        const HTTPResponse r = co_await client.send(request);
        if (r.status != 200 || r.body != path.toUtf8())
            wrong.append(path);
    }
}

TEST_F(HTTPClientTest, WholeAnswersStayWholeWhileOtherConnectionsOpen)
{
    // A server that ends its keep-alive connections every few answers, as
    // busy front ends do: Qt opens new connections for the requests still
    // queued while other answers are arriving, and each answer is whole.
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw] {
        while (QTcpSocket *peer = raw.nextPendingConnection()) {
            auto pending = std::make_shared<QByteArray>();
            auto answered = std::make_shared<int>(0);
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, pending, answered] {
                *pending += peer->readAll();
                for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                    const QByteArray line = pending->left(pending->indexOf("\r\n"));
                    pending->remove(0, end + 4);
                    const QByteArray body = line.split(' ').value(1);
                    const bool last = ++*answered % 3 == 0;
                    peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                                + QByteArray::number(body.size()) + (last ? "\r\nConnection: close" : "") + "\r\n\r\n"
                                + body);
                    if (last) {
                        peer->disconnectFromHost();
                        return;
                    }
                }
            });
        }
    });
    struct Run {
        int next = 0;
        QStringList wrong;
    } run;
    constexpr int total = 400;
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < 12; ++i)
        workers.push_back(fetchInTurn(client, raw.serverPort(), total, run.next, run.wrong));
    for (auto &w : workers)
        runTask(std::move(w));
    EXPECT_EQ(run.wrong, QStringList());
}

TEST_F(HTTPClientTest, ConcurrentRequestsGetTheirOwnAnswers)
{
    auto both = [&]() -> QCoro::Task<std::pair<HTTPResponse, HTTPResponse>> {
        auto a = client.send({QNetworkRequest(url("/slow/1"))});
        auto b = client.send({QNetworkRequest(url("/slow/2"))});
        auto ra = co_await std::move(a);
        auto rb = co_await std::move(b);
        co_return std::pair{ra, rb};
    };
    auto [a, b] = runTask(both());
    EXPECT_EQ(a.body, QByteArray("1"));
    EXPECT_EQ(b.body, QByteArray("2"));
}

class NetworkWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetworkWatcher::resetFlags();
        auto s = std::make_unique<ManualNetworkPathSource>();
        source = s.get();
        watcher = std::make_unique<NetworkWatcher>([this] { ++changes; }, std::move(s));
        watcher->setDebounce(debounce);
        watcher->start();
    }
    void report(NetworkPath::Status status, QStringList interfaces, bool expensive = false, bool constrained = false)
    {
        source->report({status, expensive, constrained, interfaces});
        // The hand-over to the watcher is queued on this thread.
        QCoreApplication::sendPostedEvents(watcher.get(), QEvent::MetaCall);
    }

    static constexpr auto debounce = 500ms;
    ManualNetworkPathSource *source = nullptr;
    std::unique_ptr<NetworkWatcher> watcher;
    int changes = 0;
};

using S = NetworkPath::Status;

TEST_F(NetworkWatcherTest, FirstPathSetsTheBaselineOnly)
{
    EXPECT_TRUE(NetworkWatcher::isOnline());
    EXPECT_FALSE(NetworkWatcher::isExpensive());
    report(S::satisfied, {"wlan0", "eth0"}, true);
    EXPECT_EQ(watcher->signature(), QStringLiteral("satisfied|eth0,wlan0"));
    EXPECT_TRUE(NetworkWatcher::isExpensive());
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce));
    EXPECT_EQ(changes, 0);
    // The same interfaces in another order are the same network.
    report(S::satisfied, {"eth0", "wlan0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce));
    EXPECT_EQ(changes, 0);
}

TEST_F(NetworkWatcherTest, ChangesAreDebounced)
{
    report(S::satisfied, {"eth0", "wlan0"});
    report(S::satisfied, {"eth0"});
    EXPECT_TRUE(watcher->hasPendingChange());
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(qb::test::waitUntil([&] { return changes == 1; }, 5s));
    // Three differing paths in a burst call once, after the last. The wait
    // is long beside the gaps, so a slow turn of the loop ends no burst.
    constexpr auto longWait = debounce * 4;
    watcher->setDebounce(longWait);
    report(S::satisfied, {"wlan0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce / 5));
    report(S::satisfied, {"eth0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce / 5));
    report(S::satisfied, {"wlan0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce / 5));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(qb::test::waitUntil([&] { return changes == 2; }, 5s));
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, longWait));
    EXPECT_EQ(changes, 2);
}

TEST_F(NetworkWatcherTest, EachChangeRestartsTheWait)
{
    // Read off the watcher's timer rather than timed from outside: a wait
    // that restarts is back near its whole length after each change.
    watcher->setDebounce(2s);
    auto *timer = watcher->findChild<ClockTimer *>();
    ASSERT_TRUE(timer);
    report(S::satisfied, {"eth0"});
    report(S::satisfied, {"wlan0"});
    ASSERT_TRUE(watcher->hasPendingChange());
    EXPECT_GT(timer->remainingTime(), 1500ms);
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, 900ms));
    EXPECT_LT(timer->remainingTime(), 1150ms);
    report(S::satisfied, {"eth0"});
    EXPECT_GT(timer->remainingTime(), 1500ms) << "the wait did not start again";
    // A path equal to the last one is no change and leaves the wait running.
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, 300ms));
    report(S::satisfied, {"eth0"});
    EXPECT_LT(timer->remainingTime(), 1750ms);
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(qb::test::waitUntil([&] { return changes == 1; }, 5s));
}

TEST_F(NetworkWatcherTest, FlagsFollowEveryPathAtOnce)
{
    report(S::satisfied, {"eth0"});
    report(S::unsatisfied, {});
    EXPECT_FALSE(NetworkWatcher::isOnline()) << "before the debounce ends";
    EXPECT_EQ(changes, 0);
    report(S::satisfied, {"eth0"}, false, true);
    EXPECT_TRUE(NetworkWatcher::isOnline());
    EXPECT_TRUE(NetworkWatcher::isExpensive()) << "constrained counts as expensive";
    const NetworkPath offline{S::unsatisfied, false, false, {}};
    EXPECT_EQ(offline.signature(), QStringLiteral("unsatisfied|"));
}

TEST(SystemNetworkPathSource, ReportsAPath)
{
    SystemNetworkPathSource source;
    std::optional<NetworkPath> seen;
    QObject::connect(&source, &NetworkPathSource::pathChanged, [&](const NetworkPath &p) { seen = p; });
    source.start();
    ASSERT_TRUE(qb::test::waitUntil([&] { return seen.has_value(); }, 5s));
    EXPECT_FALSE(seen->signature().isEmpty());
}

} // namespace

namespace {

// An interface that goes away while the machine stays online changes no
// reachability; the periodic look still reports it, and only then.
TEST(SystemNetworkPathSource, ReportsInterfacesThatComeAndGo)
{
    using S = NetworkPath::Status;
    NetworkPath now{S::satisfied, false, false, {"eth0", "wg0"}};
    int looks = 0;
    SystemNetworkPathSource source(nullptr, [&] {
        ++looks;
        return now;
    });
    // Each look reports at once what differs from the last report.
    auto waitForLooks = [&](int more) {
        const int until = looks + more;
        return qb::test::waitUntil([&] { return looks >= until; }, 5s);
    };
    source.setPollInterval(20ms);
    QList<NetworkPath> seen;
    QObject::connect(&source, &NetworkPathSource::pathChanged, [&](const NetworkPath &p) { seen.append(p); });
    source.start();
    ASSERT_TRUE(qb::test::waitUntil([&] { return seen.size() == 1; }, 5s));
    ASSERT_TRUE(waitForLooks(3));
    EXPECT_EQ(seen.size(), 1) << "an unchanged path is not reported again";
    now.interfaces = {"eth0"};
    ASSERT_TRUE(qb::test::waitUntil([&] { return seen.size() == 2; }, 5s));
    EXPECT_EQ(seen.last().signature(), QStringLiteral("satisfied|eth0"));
    now.isExpensive = true;
    ASSERT_TRUE(qb::test::waitUntil([&] { return seen.size() == 3; }, 5s));
    EXPECT_TRUE(seen.last().isExpensive);
    ASSERT_TRUE(waitForLooks(3));
    EXPECT_EQ(seen.size(), 3);
}

} // namespace
