/*
 * Exercises an HTTP client and a network-path watcher without leaving the machine. HTTP cases
 * build a request, run client.send through runTask and get either a response, whatever its status
 * code, or an HTTPTransportError when no whole answer came. The answers come from a Qt HTTP
 * server, raw sockets that break off or hang up at a chosen point, a Node process for HTTP/2, or a
 * QNetworkReply that plays a script. The watcher cases push paths in by hand and compare the
 * flags, which change at once, with the callback count, which moves only after the debounce. The
 * closing cases run the system path source, once on the real network state and once on an injected
 * one.
 */
#include "platform/base/Clocks.h"
#include "platform/network/HTTPClient.h"
#include "platform/network/NetworkWatcher.h"
#include "support/TestSupport.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <cstring>
#include <zlib.h>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::runTask;

namespace {

// GoogleTest builds a new fixture for each test, so a route that one test adds, such as /big or
// /seen, does not reach the next.
class HTTPClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("/missing", [] {
            return QHttpServerResponse("text/plain", "no such thing", QHttpServerResponse::StatusCode::NotFound);
        });
        server.route("/empty", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent); });
        // A POST gets its own body back and any other method the word "get", so a caller can tell
        // from the answer which method arrived, for instance after a redirect.
        server.route("/echo", [](const QHttpServerRequest &r) {
            return QHttpServerResponse("text/plain", r.method() == QHttpServerRequest::Method::Post ? r.body() : "get");
        });
        // Answers at once with the number from the path; nothing waits that long. /slow/2 gives
        // "2", which lets a test match each answer to its request.
        server.route("/slow/<arg>", [](int ms) {
            return QHttpServerResponse("text/plain", QByteArray::number(ms));
        });
        // Port 0 lets the system pick a free port, so runs side by side do not collide. A result
        // of 0 means that listening failed, and the fatal assertion in SetUp then keeps the test
        // body from running.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_GT(port, 0);
    }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    QHttpServer server;
    quint16 port = 0;
    URLSessionHTTPClient client;
};

TEST_F(HTTPClientTest, StatusesAreResultsNotErrors)
{
    // A 404 must come back as a normal result with its body; if send threw for it, runTask would
    // let the exception through and fail the test.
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
    // The body has to return byte for byte, and only a POST is echoed, so the one comparison
    // checks both the method and the body.
    auto r = runTask(client.send({req, "POST", R"({"a":1})"}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"a":1})"));
}

// A file URL goes through the same send path but its reply carries no HTTP status code. The client
// must report 0 for that and still hand over the bytes.
TEST_F(HTTPClientTest, AnswerThatIsNotHTTPHasStatusZero)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("hello");
    // The client reads the file through a handle of its own, so the bytes must leave this object's
    // buffer first.
    file.flush();
    auto r = runTask(client.send({QNetworkRequest(QUrl::fromLocalFile(file.fileName()))}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, QByteArray("hello"));
}

TEST_F(HTTPClientTest, AnAnswerPastTheCallersLimitIsRefused)
{
    server.route("/big", [] { return QHttpServerResponse("application/octet-stream", QByteArray(3 << 20, 'x')); });
    // The limit is inclusive. The body is 3 << 20 = 3145728 bytes: a limit of 3145727 refuses it,
    // 3145728 lets it through. A negative value here means that no limit is set on the request at
    // all.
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
    // Listening and closing again yields a port that was free a moment ago and on which nobody
    // listens now, so the connection is refused at once instead of running into a timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const auto deadPort = closed.serverPort();
    closed.close();
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(deadPort)));
    EXPECT_THROW(runTask(client.send({req})), HTTPTransportError);
}

// A server on a raw socket that answers every request with the same bytes
// and then closes; it keeps the head of the last request it took.
class OneAnswerServer {
public:
    explicit OneAnswerServer(QByteArray answer)
    {
        EXPECT_TRUE(m_raw.listen(QHostAddress::LocalHost, 0));
        // The answer is captured by value, since the constructor's argument is gone by the time a
        // client connects. Each accepted socket is a child of m_raw and goes away with it.
        QObject::connect(&m_raw, &QTcpServer::newConnection, &m_raw, [this, answer] {
            QTcpSocket *peer = m_raw.nextPendingConnection();
            auto got = std::make_shared<QByteArray>();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer, got, answer] {
                *got += peer->readAll();
                // The head may arrive in several pieces, so they are gathered until the blank line
                // shows up. A request body is not waited for.
                if (!got->contains("\r\n\r\n"))
                    return;
                head = got->left(got->indexOf("\r\n\r\n"));
                peer->write(answer);
                // disconnectFromHost first sends what is still buffered, so the client receives
                // the whole prepared answer before the connection ends.
                peer->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/answer").arg(m_raw.serverPort())); }
    // Holds the request line and headers without the closing blank line. It is filled in while the
    // request is served, so read it only after send has finished.
    QByteArray head;

private:
    QTcpServer m_raw;
};

// Text that compresses to about a quarter: cut at half its compressed
// bytes, a good part of it still comes out.
QByteArray sampleText()
{
    QByteArray text;
    for (int i = 0; text.size() < 13556; ++i)
        text += "line " + QByteArray::number(i) + ": " + QByteArray::number(i * 7919 % 10007, 36) + " the quick brown fox "
            + QByteArray::number(qint64(i) * 104729, 16) + "\n";
    return text.left(13556);
}

// The bytes compressed: windowBits 15 + 16 for gzip, 15 for zlib's deflate,
// -15 for a bare deflate stream.
QByteArray compressed(const QByteArray &in, int windowBits)
{
    // Zeroed fields make zlib use its default allocators; deflateInit2 reads them, so they must be
    // set before the call.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the most the output can take for these settings, so a single deflate call
    // with Z_FINISH is enough to reach Z_STREAM_END. It needs the initialised stream, hence the
    // order.
    QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))), '\0');
    // next_in is not const in zlib's usual declaration, though deflate only reads from it, so
    // casting the const away changes nothing in the input.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from the upper bound to the bytes really written; otherwise trailing zeros
    // would follow the compressed stream. total_out is read before deflateEnd releases the stream.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray gzipped(const QByteArray &in) { return compressed(in, 15 + 16); }

// Wraps the body as one chunk and the closing empty one. The size is in hex, so 300 bytes are
// announced as 12c. The body must not be empty, because a first chunk of size 0 would already end
// the answer.
QByteArray chunked(const QByteArray &body)
{
    return QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

TEST_F(HTTPClientTest, AnAnswerCutShortIsATransportError)
{
    // A server that promises more than it sends, or whose answer breaks off
    // inside a chunk: a status arrived, but no whole answer. Compressed, the
    // length is that of the compressed bytes; without one, the compressed
    // stream's own end is the answer's.
    const QByteArray gz = gzipped(sampleText());
    const QByteArray halfGz = gz.left(gz.size() / 2);
    const QByteArray deflated = compressed(sampleText(), 15);
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // The plain cases declare 100 bytes and send 11, open a chunk of hex 40 = 64 bytes and send
    // 11, or declare 50 and send 7. The last two compressed cases are properly framed around half
    // a gzip stream: chunking or length is satisfied, and only the decoder can notice that the end
    // is absent.
    const QByteArray answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: text/plain\r\n\r\nhello world",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\nhello world",
        "HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\nno such",
        ok + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gz.size()) + "\r\n\r\n" + halfGz,
        ok + "Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(deflated.size()) + "\r\n\r\n"
            + deflated.left(deflated.size() / 2),
        ok + "Content-Encoding: gzip\r\nConnection: close\r\n\r\n" + halfGz,
        ok + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(halfGz),
        ok + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(halfGz.size()) + "\r\n\r\n" + halfGz,
    };
    for (const auto &answer : answers) {
        // Only the head goes into the trace, as the bodies are partly binary.
        SCOPED_TRACE(answer.left(answer.indexOf("\r\n\r\n")).toStdString());
        OneAnswerServer raw(answer);
        // A plain try block instead of EXPECT_THROW, so that a wrongly accepted answer reports its
        // status and size, and the error's code can be checked as well.
        try {
            const auto r = runTask(client.send({QNetworkRequest(raw.url())}));
            ADD_FAILURE() << "got status " << r.status << " with " << r.body.size() << " bytes";
        } catch (const HTTPTransportError &e) {
            // The exception must carry a real error code even where Qt itself saw a complete
            // transfer, as with half a gzip stream under a matching Content-Length.
            EXPECT_NE(e.code(), QNetworkReply::NoError);
        }
    }
}

TEST_F(HTTPClientTest, CompressedAnswersArriveWholeAndDecoded)
{
    const QByteArray text = sampleText();
    const QByteArray gz = gzipped(text);
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // Ends the header block and adds the body with its true length, so it must come last, after
    // the other headers.
    const auto sized = [](const QByteArray &body) { return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body; };
    // Gzip allows several members one after the other, which decode to their joined contents, here
    // 5000 and 8556 bytes. A decoder that stops at the first end would return only 5000. The "more
    // after the end" case is the counterpart: what follows there is no further member and must be
    // refused.
    const QByteArray twoMembers = gzipped(text.left(5000)) + gzipped(text.mid(5000));
    // Large enough to be decoded off the caller's thread.
    QByteArray noise(300 * 1024, '\0');
    // Random bytes hardly compress, so the body stays near 300 kB on the wire too. The fixed seed
    // gives the same bytes on each run, and 307200 bytes divide evenly into 76800 numbers of 4
    // bytes.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const struct {
        const char *name;
        QByteArray answer;
        std::optional<QByteArray> body; // none: refused
    } cases[] = {
        {"gzip", ok + "Content-Encoding: gzip\r\n" + sized(gz), text},
        {"gzip, chunked", ok + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(gz), text},
        {"deflate", ok + "Content-Encoding: deflate\r\n" + sized(compressed(text, 15)), text},
        {"bare deflate", ok + "Content-Encoding: deflate\r\n" + sized(compressed(text, -15)), text},
        {"two gzip members", ok + "Content-Encoding: gzip\r\n" + sized(twoMembers), text},
        {"not compressed", ok + sized(text), text},
        {"large", ok + "Content-Encoding: gzip\r\n" + sized(gzipped(noise)), noise},
        // 24 MB of nothing in 24 kB: a bomb, whatever the caller's limit.
        {"a bomb", ok + "Content-Encoding: gzip\r\n" + sized(gzipped(QByteArray(24 << 20, '\0'))), std::nullopt},
        {"gzip of nothing", ok + "Content-Encoding: gzip\r\nContent-Length: 0\r\n\r\n", QByteArray()},
        {"an encoding not offered", ok + "Content-Encoding: br\r\n" + sized(gz), std::nullopt},
        {"garbled", ok + "Content-Encoding: gzip\r\n" + sized(QByteArray::fromHex("1f8b0800000000000003") + "not deflate"),
         std::nullopt},
        {"more after the end", ok + "Content-Encoding: gzip\r\n" + sized(gz + "trailing"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OneAnswerServer raw(c.answer);
        // A case with no expected body must throw. That differs from an empty expected body, as in
        // "gzip of nothing", where an answer of zero bytes is a good result.
        if (!c.body) {
            EXPECT_THROW(runTask(client.send({QNetworkRequest(raw.url())})), HTTPTransportError);
            continue;
        }
        const HTTPResponse r = runTask(client.send({QNetworkRequest(raw.url())}));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, *c.body);
        // What is handed over is the decoded body; its old framing is gone.
        EXPECT_FALSE(r.header("Content-Encoding"));
        EXPECT_TRUE(raw.head.toLower().contains("\r\naccept-encoding: gzip, deflate")) << raw.head.constData();
    }

    // A caller that names its own encodings gets the bytes as they came.
    OneAnswerServer raw(ok + "Content-Encoding: gzip\r\n" + sized(gz));
    // Setting Accept-Encoding by hand is what switches decoding off: the body stays compressed and
    // Content-Encoding stays in the headers, so the caller can still decode it.
    QNetworkRequest own(raw.url());
    own.setRawHeader("Accept-Encoding", "gzip");
    const HTTPResponse r = runTask(client.send({own}));
    EXPECT_EQ(r.body, gz);
    EXPECT_EQ(r.header("Content-Encoding"), QByteArray("gzip"));

    // The caller's limit holds for the decoded body, however small it came.
    OneAnswerServer big(ok + "Content-Encoding: gzip\r\n" + sized(gzipped(QByteArray(1 << 20, 'x'))));
    QNetworkRequest limited(big.url());
    // The text decodes to 1 << 20 = 1048576 bytes, twice the limit of 524288, while its compressed
    // form is far below it. Only a check made on the decoded size refuses this answer.
    setLargestAnswer(limited, 1 << 19);
    EXPECT_THROW(runTask(client.send({limited})), HTTPTransportError);
}

// Node's own HTTP/2 server (tests/node/http2-server.mjs), spoken to with
// prior knowledge over plain TCP. The path says how each answer ends.
class HTTP2Server {
public:
    // Starts the script and waits for the first line of its output, a JSON object that names the
    // port it listens on. Failures are recorded but do not stop the constructor's caller; m_port
    // then stays 0 and requests made with get cannot succeed.
    HTTP2Server()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            ADD_FAILURE() << "node is not installed (scripts/setup --tests)";
            return;
        }
        // The script's stderr goes straight to the test's own, so its messages are visible and
        // cannot mix with the JSON line on stdout.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(node, {qb::test::sourceDir() + QStringLiteral("/tests/node/http2-server.mjs")});
        QByteArray out;
        // The wait also ends when the process stops, so a script that dies at once is reported
        // without sitting out the 15 seconds. Output is appended because the line may come in
        // pieces.
        const bool listening = qb::test::waitUntil(
            [&] {
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            15s);
        // If no full line came, indexOf gives -1, left returns nothing, the JSON parses to an
        // empty object and the port becomes 0, which the next check turns into a failure.
        m_port = quint16(QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object().value("port").toInt());
        EXPECT_TRUE(listening && m_port) << "the HTTP/2 server did not start: " << out.constData();
    }
    ~HTTP2Server()
    {
        m_process.closeWriteChannel(); // the script exits when its stdin ends
        // The script gets three seconds to leave by itself before it is killed. The second wait
        // collects a killed process, so that the QProcess is not destroyed while its child still
        // runs.
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    HTTPRequest get(const QString &path) const
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        // Makes Qt speak HTTP/2 from the first byte. Over plain http there is no TLS handshake in
        // which the two sides could agree on it.
        request.setAttribute(QNetworkRequest::Http2DirectAttribute, true);
        return {request};
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

TEST_F(HTTPClientTest, AnHTTP2AnswerIsWholeOnlyWhenItsStreamEndsWhole)
{
    // Half the bytes, then the stream's end short of its length, or a reset
    // (NO_ERROR, INTERNAL_ERROR, CANCEL) in place of the end: none is whole.
    HTTP2Server server;
    // The reference text for the cases below. Its size is asserted first, so an empty or short
    // reference cannot make the comparisons pass.
    const QByteArray text = runTask(client.send(server.get(QStringLiteral("/body")))).body;
    ASSERT_EQ(text.size(), 13556);
    // A path reads as encoding, whether a length is declared, and how the stream ends.
    // /gzip/none/short has no length, so only the gzip stream's own end shows the cut. The same
    // ending for an unencoded body without a length is not listed, as nothing in such an answer
    // would tell it from a whole one.
    const struct {
        const char *path;
        bool whole;
    } cases[] = {
        {"/identity/length/whole", true},
        {"/gzip/length/whole", true},
        {"/gzip/none/whole", true},
        {"/deflate/none/whole", true},
        {"/identity/length/short", false},
        {"/gzip/length/short", false},
        {"/gzip/none/short", false},
        {"/identity/none/reset-0", false},
        {"/identity/none/reset-2", false},
        {"/identity/none/reset-8", false},
        {"/identity/length/reset-0", false},
        {"/gzip/length/reset-0", false},
        {"/gzip/none/reset-2", false},
        {"/deflate/length/reset-0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const HTTPRequest get = server.get(QString::fromLatin1(c.path));
        if (c.whole) {
            const HTTPResponse r = runTask(client.send(get));
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, text);
            continue;
        }
        // As in the HTTP/1.1 case, an answer that is accepted by mistake is reported with its
        // status and size.
        try {
            const HTTPResponse r = runTask(client.send(get));
            ADD_FAILURE() << "got status " << r.status << " with " << r.body.size() << " bytes";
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
        // Declared before the server, so it outlives the handlers that count into it by reference.
        int taken = 0;
        QTcpServer raw;
        ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw, &taken, body] {
            QTcpSocket *peer = raw.nextPendingConnection();
            auto got = std::make_shared<QByteArray>();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, got, &taken, body] {
                *got += peer->readAll();
                // Waits for the whole request, not just its head. With the body "the mail" the
                // data must end in the blank line followed by those bytes; with an empty body it
                // must end in the blank line itself.
                if (!got->contains("\r\n\r\n") || !got->endsWith("\r\n\r\n" + body))
                    return;
                ++taken;
                peer->disconnectFromHost();
            });
        });
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/send").arg(raw.serverPort())));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        // Hanging up without a single byte of answer must surface as an error. Qt may resend
        // requests it considers repeatable, and the count below shows whether that happened.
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
    // The declared length of 0 completes the 302 while its connection stays open, so the client
    // need not see a disconnect before it goes on to the second server.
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
    // The body "get" comes from the fixture's /echo route, which proves that the second server was
    // reached, and with a GET.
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
    // A second server on the same address but another port, which is enough to make it a different
    // origin.
    QHttpServer other;
    other.route("/seen", seen);
    const auto otherPort = other.listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(otherPort, 0);
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/seen").arg(otherPort);
    server.route("/seen", seen);
    // The path picks the status code and the target: "away" gives an absolute URL on the other
    // server, anything else the relative /seen on this one. The handler refers to locals of this
    // test while the server belongs to the fixture, so requests to this route must finish before
    // the test body ends.
    server.route("/moved/<arg>/<arg>", [&](int code, const QString &where) {
        QHttpServerResponse moved(static_cast<QHttpServerResponse::StatusCode>(code));
        moved.addHeader("Location", (where == "away" ? elsewhere : QStringLiteral("/seen")).toUtf8());
        return moved;
    });

    // code, where, method and body describe the request that is sent; methodThere and bodyThere
    // are what the final server must have seen.
    struct Case {
        int code;
        QString where;
        QByteArray method, body;
        std::string methodThere, bodyThere;
        bool credentialsKept;
    };
    // 301 and 303 turn a POST into a GET and drop the body; 307 and 308 repeat both unchanged.
    // Whether credentials survive depends on the target alone: {307, "away"} arrives as POST with
    // "draft" but without them, {307, "here"} with them.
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
        // A key that is absent reads as an empty string, just like a header that never arrived, so
        // dropped credentials compare equal to "".
        const auto field = [&](const char *name) { return got[QLatin1String(name)].toString().toStdString(); };
        EXPECT_EQ(field("method"), c.methodThere);
        EXPECT_EQ(field("body"), c.bodyThere);
        // Accept is no credential and must survive a change of origin; removing all the caller's
        // headers would fail here.
        EXPECT_EQ(field("accept"), "application/json");
        EXPECT_EQ(field("authorization"), c.credentialsKept ? "Bearer secret-token" : "");
        EXPECT_EQ(field("apiKey"), c.credentialsKept ? "secret-key" : "");
    }

    // The request's own redirect settings still hold.
    QNetworkRequest manual(url("/moved/302/away"));
    // Under the manual policy the redirect is itself the result, so the 302 comes back like any
    // other status.
    manual.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    EXPECT_EQ(runTask(client.send({manual})).status, 302);
    QNetworkRequest none(url("/moved/302/here"));
    none.setRawHeader("Authorization", "Bearer secret-token");
    // With no redirects allowed even a hop within the same origin is one too many. It must end in
    // an error with this very code, not in a 302 handed over as the answer.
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
    // The bytes of a connecting step are ignored; begins and more append theirs to what can be
    // read.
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
        // Unbuffered keeps QIODevice from holding bytes of its own, so what has not been read yet
        // stays in m_unread.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // The first step waits for the event loop, which gives the caller time to connect to the
        // signals after the manager has returned the reply.
        playNextLater();
    }
    // Only drops the remaining steps and records the error. The turn already queued by
    // playNextLater then finds the list empty and finishes the reply, so finished is emitted later
    // and not from inside this call.
    void abort() override
    {
        m_steps.clear();
        m_aborted = true;
        setError(OperationCanceledError, QStringLiteral("aborted"));
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_unread.size() + QNetworkReply::bytesAvailable(); }

protected:
    // Hands out at most what has arrived and removes it. Returning 0 means nothing is there yet;
    // it does not mark the end, since later steps may add more.
    qint64 readData(char *to, qint64 most) override
    {
        const qint64 n = std::min<qint64>(most, m_unread.size());
        std::memcpy(to, m_unread.constData(), size_t(n));
        m_unread.remove(0, n);
        return n;
    }

private:
    // Queued with the reply as its context, so a reply that is deleted in the meantime drops the
    // pending turn.
    void playNextLater() { QMetaObject::invokeMethod(this, [this] { playNext(); }, Qt::QueuedConnection); }
    void playNext()
    {
        // The turn after the last step ends the reply and queues nothing further, so finished
        // comes once. The state is set before the signals, so that a slot asking isFinished gets
        // the right answer.
        if (m_steps.isEmpty()) {
            setFinished(true);
            if (m_aborted)
                emit errorOccurred(OperationCanceledError);
            emit finished();
            return;
        }
        // Taken out of the list before anything is emitted, because a slot may call abort, which
        // clears the list.
        const ReplyStep step = m_steps.takeFirst();
        if (step.kind == ReplyStep::connecting) {
            emit socketStartedConnecting();
        } else {
            // Status and headers are in place before metaDataChanged, and the bytes before
            // readyRead, since slots read them during the signal. A second begins step repeats the
            // whole sequence without discarding earlier bytes.
            if (step.kind == ReplyStep::begins) {
                setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
                setRawHeader("Content-Length", "5");
                emit metaDataChanged();
            }
            m_unread += step.bytes;
            // Counts on over a restart: with "hel" and then "hello" the progress goes from 3 to 8
            // against a declared total of 5.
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

// Replaces the network altogether: each request gets a reply with its own copy of the steps as
// they stand at that moment, so they must be set before send. The request's body is ignored, and
// the manager owns the replies.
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
    // Only a second begins step makes an answer broken. A connecting step is harmless in any
    // position, even between "hel" and "lo", and the pieces must still join to "hello".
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
        // The manager is declared first and so outlives the client that uses it. Nothing is ever
        // contacted at the address below.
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
        // The number is read and raised with no co_await in between, so workers that take turns on
        // one thread never fetch the same item. The path is kept locally because next has moved on
        // by the time the answer arrives.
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
        // One signal may stand for several waiting connections, so the loop takes them all.
        while (QTcpSocket *peer = raw.nextPendingConnection()) {
            auto pending = std::make_shared<QByteArray>();
            auto answered = std::make_shared<int>(0);
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, pending, answered] {
                *pending += peer->readAll();
                // Answers each complete head in the buffer and leaves a partial one for the next
                // read. The requests are GETs without a body, so removing the head and its
                // four-byte blank line removes the whole request.
                for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                    const QByteArray line = pending->left(pending->indexOf("\r\n"));
                    pending->remove(0, end + 4);
                    // The second word of the request line is sent back as the body: "GET /item/7
                    // HTTP/1.1" gives "/item/7" with a Content-Length of 7. An answer delivered to
                    // the wrong request is thus noticed.
                    const QByteArray body = line.split(' ').value(1);
                    // Counted per connection: answers 1 and 2 keep it open, answer 3 announces the
                    // close and is the last one sent on it.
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
    // Shared by the workers by reference, so it must stay alive until the last of them is done.
    struct Run {
        int next = 0;
        QStringList wrong;
    } run;
    constexpr int total = 400;
    std::vector<QCoro::Task<void>> workers;
    // A QCoro task runs as soon as it is created, up to its first wait, so twelve requests are
    // under way before the next loop. By default Qt opens six HTTP/1.1 connections to a host,
    // which leaves the others queued.
    for (int i = 0; i < 12; ++i)
        workers.push_back(fetchInTurn(client, raw.serverPort(), total, run.next, run.wrong));
    // Waiting for one worker keeps the event loop going for the rest, so the order does not
    // matter. The list is checked only after all of them have ended.
    for (auto &w : workers)
        runTask(std::move(w));
    EXPECT_EQ(run.wrong, QStringList());
}

TEST_F(HTTPClientTest, ConcurrentRequestsGetTheirOwnAnswers)
{
    // Kept in a named variable because the coroutine reads its captures from the lambda object,
    // which must therefore live until runTask returns.
    auto both = [&]() -> QCoro::Task<std::pair<HTTPResponse, HTTPResponse>> {
        // Both sends are made before either is awaited, so that the two requests overlap instead
        // of running one after the other.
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
        // The online and expensive flags are static and would otherwise carry over from the test
        // before.
        NetworkWatcher::resetFlags();
        auto s = std::make_unique<ManualNetworkPathSource>();
        // The watcher takes ownership of the source; this plain pointer stays usable for as long
        // as the watcher lives.
        source = s.get();
        watcher = std::make_unique<NetworkWatcher>([this] { ++changes; }, std::move(s));
        watcher->setDebounce(debounce);
        watcher->start();
    }
    // Sends one path through the source and delivers it before returning, so a test can check
    // flags and pending changes on the very next line. Only the debounce still needs waiting for.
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
    // Before any path is known, the machine counts as online and not expensive.
    EXPECT_TRUE(NetworkWatcher::isOnline());
    EXPECT_FALSE(NetworkWatcher::isExpensive());
    report(S::satisfied, {"wlan0", "eth0"}, true);
    // Interface names are sorted in the signature, so {"wlan0", "eth0"} and {"eth0", "wlan0"}
    // compare equal. The expensive flag does not appear in it.
    EXPECT_EQ(watcher->signature(), QStringLiteral("satisfied|eth0,wlan0"));
    EXPECT_TRUE(NetworkWatcher::isExpensive());
    // Waits out a full debounce, since a callback started by mistake would only show up after it.
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce));
    EXPECT_EQ(changes, 0);
    // The same interfaces in another order are the same network.
    report(S::satisfied, {"eth0", "wlan0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce));
    EXPECT_EQ(changes, 0);
}

TEST_F(NetworkWatcherTest, ChangesAreDebounced)
{
    // The first path only sets the baseline; the second one, without wlan0, is the change that
    // starts the wait.
    report(S::satisfied, {"eth0", "wlan0"});
    report(S::satisfied, {"eth0"});
    EXPECT_TRUE(watcher->hasPendingChange());
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(qb::test::waitUntil([&] { return changes == 1; }, 5s));
    // Three differing paths in a burst call once, after the last. The wait
    // is long beside the gaps, so a slow turn of the loop ends no burst.
    constexpr auto longWait = debounce * 4;
    // The wait becomes 2000 ms and the gaps are 100 ms each, so about 300 ms after the first
    // change the callback must not have run yet.
    watcher->setDebounce(longWait);
    report(S::satisfied, {"wlan0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce / 5));
    report(S::satisfied, {"eth0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce / 5));
    report(S::satisfied, {"wlan0"});
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, debounce / 5));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(qb::test::waitUntil([&] { return changes == 2; }, 5s));
    // Another full wait after the call shows that the earlier paths of the burst left no second
    // one behind.
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, longWait));
    EXPECT_EQ(changes, 2);
}

TEST_F(NetworkWatcherTest, EachChangeRestartsTheWait)
{
    // Read off the watcher's timer rather than timed from outside: a wait
    // that restarts is back near its whole length after each change.
    watcher->setDebounce(2s);
    // The timer is found as a child object of the watcher, so this test depends on that parentage.
    auto *timer = watcher->findChild<ClockTimer *>();
    ASSERT_TRUE(timer);
    report(S::satisfied, {"eth0"});
    report(S::satisfied, {"wlan0"});
    ASSERT_TRUE(watcher->hasPendingChange());
    // Close to the full 2000 ms, with up to 500 ms allowed for a slow machine.
    EXPECT_GT(timer->remainingTime(), 1500ms);
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, 900ms));
    // After at least 900 ms no more than 1100 ms can be left. This makes the next check
    // meaningful: only a restart can bring the time back above 1500 ms.
    EXPECT_LT(timer->remainingTime(), 1150ms);
    report(S::satisfied, {"eth0"});
    EXPECT_GT(timer->remainingTime(), 1500ms) << "the wait did not start again";
    // A path equal to the last one is no change and leaves the wait running.
    ASSERT_TRUE(qb::test::waitPastClock(ClockKind::Continuous, 300ms));
    report(S::satisfied, {"eth0"});
    // After 300 ms at most 1700 ms are left if the wait went on undisturbed; a restart would put
    // it back near 2000 ms.
    EXPECT_LT(timer->remainingTime(), 1750ms);
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(qb::test::waitUntil([&] { return changes == 1; }, 5s));
}

TEST_F(NetworkWatcherTest, FlagsFollowEveryPathAtOnce)
{
    report(S::satisfied, {"eth0"});
    report(S::unsatisfied, {});
    // The flags do not wait for the debounce: they already show the new state while the callback
    // count is still 0.
    EXPECT_FALSE(NetworkWatcher::isOnline()) << "before the debounce ends";
    EXPECT_EQ(changes, 0);
    // The path is marked constrained but not expensive, and the flag must be raised all the same.
    report(S::satisfied, {"eth0"}, false, true);
    EXPECT_TRUE(NetworkWatcher::isOnline());
    EXPECT_TRUE(NetworkWatcher::isExpensive()) << "constrained counts as expensive";
    const NetworkPath offline{S::unsatisfied, false, false, {}};
    // With no interfaces the part after the bar is empty, but the bar stays.
    EXPECT_EQ(offline.signature(), QStringLiteral("unsatisfied|"));
}

// Runs against the machine's real network state, so it checks only that some path is reported
// within five seconds, not which one. It holds online and offline alike.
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
    // The injected function returns this variable at each look, so changing it here plays the part
    // of a change on the machine.
    NetworkPath now{S::satisfied, false, false, {"eth0", "wg0"}};
    int looks = 0;
    SystemNetworkPathSource source(nullptr, [&] {
        ++looks;
        return now;
    });
    // Each look reports at once what differs from the last report.
    auto waitForLooks = [&](int more) {
        // Counts looks instead of time: after three more looks the source has had three chances to
        // report something, however slow the machine is.
        const int until = looks + more;
        return qb::test::waitUntil([&] { return looks >= until; }, 5s);
    };
    // Set before start, and short enough for many looks to fit into the five-second waits.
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
    // The flag alone is enough for a report, although the signature stays "satisfied|eth0". The
    // source therefore compares more than the signature.
    now.isExpensive = true;
    ASSERT_TRUE(qb::test::waitUntil([&] { return seen.size() == 3; }, 5s));
    EXPECT_TRUE(seen.last().isExpensive);
    // Three further looks at the same path must add nothing to the three reports: the first path,
    // the lost interface and the raised flag.
    ASSERT_TRUE(waitForLooks(3));
    EXPECT_EQ(seen.size(), 3);
}

} // namespace
