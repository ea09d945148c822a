#include "platform/network/HTTPClient.h"

#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>
#include <functional>
#include <zlib.h>

namespace qb {

namespace {

// Qt reports HTTP statuses as errors too (404 is ContentNotFoundError, 400
// ProtocolInvalidOperationError); only these mean the exchange itself failed.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return false;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ContentReSendError:
        return true;
    default:
        // Connection (1-99) and proxy (101-199) failures.
        return error < QNetworkReply::ContentAccessDenied;
    }
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

// Headers that only describe the request and may go to any server.
bool travelsEverywhere(const QByteArray &name)
{
    static const QByteArray names[] = {"Accept", "Accept-Language", "Content-Type", "User-Agent"};
    for (const auto &n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QNetworkRequest::RedirectPolicy redirectPolicy(const QNetworkRequest &request, const QNetworkAccessManager &manager)
{
    const QVariant set = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    return set.isValid() ? qvariant_cast<QNetworkRequest::RedirectPolicy>(set) : manager.redirectPolicy();
}

// A request body that tells Qt whether it may be read again. Qt 6.4 sends an
// HTTP/1.1 request again on a new connection when the one it went out on
// closes, before an answer or in the middle of one that came quickly, and
// whatever the method: a second mail sent, and a cut answer taken as whole.
// It rewinds the body first; refused, it reports ContentReSendError instead.
class OneSendBody : public QIODevice {
public:
    OneSendBody(QByteArray data, std::function<bool()> mayRewind)
        : m_data(std::move(data)), m_mayRewind(std::move(mayRewind))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override
    {
        // An empty body is rewound to where it stands.
        if (pos == 0 && !m_mayRewind())
            return false;
        if (pos > m_data.size() || !QIODevice::seek(pos))
            return false;
        m_offset = pos;
        return true;
    }

protected:
    qint64 readData(char *to, qint64 most) override
    {
        const qint64 n = std::min(most, m_data.size() - m_offset);
        std::memcpy(to, m_data.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
    std::function<bool()> m_mayRewind;
};

// Qt offers every server zstd, br, gzip and deflate, decodes the answer and
// then drops its Content-Length: a compressed answer cut short passed for
// whole. The client offers what it decodes itself, checks the bytes as they
// came against their framing, and then decodes them.
constexpr const char *offeredEncodings = "gzip, deflate";

// Past this much decoded text, a ratio of decoded to sent bytes above the
// next one is taken for a bomb, as Qt's own decoder did.
constexpr qint64 bombCheckFrom = 10 * 1024 * 1024;
constexpr qint64 bombRatio = 40;
// Compressed bodies from this size on are decoded off the caller's thread.
constexpr qsizetype decodeAsideFrom = 64 * 1024;

struct Decoding {
    enum class Outcome { whole, cut, garbled, tooLarge } outcome = Outcome::whole;
    QByteArray body;
};

// One gzip or deflate layer. `most` below 0: no limit but the bomb check.
// A stream that stops before its end is cut; one member after another (as
// gzip allows) is read on, and anything else after the end is garbled.
Decoding inflated(const QByteArray &in, bool gzip, qint64 most)
{
    Decoding out;
    // "deflate" is zlib's format by the standard; some servers send the bare
    // deflate stream, tried when the first bytes are no zlib header.
    const int windowBits[] = {gzip ? 15 + 16 : 15, -15};
    for (int attempt = 0; attempt < (gzip ? 1 : 2); ++attempt) {
        out = Decoding{};
        z_stream z{};
        if (inflateInit2(&z, windowBits[attempt]) != Z_OK) {
            out.outcome = Decoding::Outcome::garbled;
            return out;
        }
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        char chunk[64 * 1024];
        int result = Z_OK;
        while (true) {
            z.next_out = reinterpret_cast<Bytef *>(chunk);
            z.avail_out = sizeof chunk;
            result = inflate(&z, Z_NO_FLUSH);
            out.body.append(chunk, qsizetype(sizeof chunk - z.avail_out));
            if ((most >= 0 && out.body.size() > most)
                || (out.body.size() > bombCheckFrom && out.body.size() > bombRatio * qint64(in.size()))) {
                out.outcome = Decoding::Outcome::tooLarge;
                break;
            }
            if (result == Z_STREAM_END) {
                if (z.avail_in == 0)
                    break;
                if (inflateReset(&z) != Z_OK) {
                    out.outcome = Decoding::Outcome::garbled;
                    break;
                }
                continue;
            }
            if (result == Z_BUF_ERROR && z.avail_in == 0 && z.avail_out != 0) {
                out.outcome = Decoding::Outcome::cut;
                break;
            }
            if (result != Z_OK) {
                out.outcome = Decoding::Outcome::garbled;
                break;
            }
        }
        const bool nothingRead = out.body.isEmpty() && result == Z_DATA_ERROR;
        inflateEnd(&z);
        if (!(nothingRead && out.outcome == Decoding::Outcome::garbled))
            break;
    }
    return out;
}

// The encodings an answer names in the order they come off (the last one
// applied first), or none when one is beyond the client.
std::optional<QList<QByteArray>> encodingLayers(const QByteArray &header)
{
    QList<QByteArray> layers;
    for (QByteArray name : header.split(',')) {
        name = name.trimmed().toLower();
        if (name.isEmpty() || name == "identity")
            continue;
        if (name != "gzip" && name != "x-gzip" && name != "deflate")
            return std::nullopt;
        layers.prepend(name);
    }
    return layers;
}

Decoding decoded(QByteArray body, QList<QByteArray> layers, qint64 most)
{
    Decoding out{Decoding::Outcome::whole, std::move(body)};
    for (const QByteArray &layer : layers) {
        out = inflated(out.body, layer != "deflate", most);
        if (out.outcome != Decoding::Outcome::whole)
            break;
    }
    return out;
}

// The body with the encodings it names undone, off the caller's thread
// when it is large; throws when it is cut, garbled or too large.
QCoro::Task<QByteArray> decodedBody(QByteArray body, QByteArray encoding, qint64 most)
{
    const auto layers = encodingLayers(encoding);
    if (!layers)
        throw HTTPTransportError(QNetworkReply::ProtocolFailure,
                                 QStringLiteral("The answer came in an encoding that wasn't asked for (%1).")
                                     .arg(QString::fromLatin1(encoding)));
    Decoding result;
    if (body.size() < decodeAsideFrom) {
        result = decoded(std::move(body), *layers, most);
    } else {
        // The worker gets its own share of the bytes (g++ 12 frees a
        // coroutine's value moved into a lambda twice).
        QFuture<Decoding> decoding = QtConcurrent::run(&waitingJobs(), decoded, body, *layers, most);
        body.clear();
        result = co_await decoding;
    }
    switch (result.outcome) {
    case Decoding::Outcome::whole: break;
    case Decoding::Outcome::cut:
        throw HTTPTransportError::cutShort(QStringLiteral("The compressed answer ended before its end."));
    case Decoding::Outcome::garbled:
        throw HTTPTransportError(QNetworkReply::ProtocolFailure, QStringLiteral("The compressed answer could not be read."));
    case Decoding::Outcome::tooLarge:
        throw HTTPTransportError(QNetworkReply::UnknownContentError,
                                 most >= 0 ? QStringLiteral("The answer was larger than %1 bytes.").arg(most)
                                           : QStringLiteral("The compressed answer unpacked far larger than it came."));
    }
    co_return std::move(result.body);
}

QCoro::Task<HTTPResponse> sendOnce(QNetworkAccessManager &manager, const HTTPRequest &given)
{
    const QString scheme = given.request.url().scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // A caller that names its own encodings gets the bytes as they came.
    const bool decodes = web && given.request.rawHeader("Accept-Encoding").isEmpty();
    HTTPRequest offered;
    if (decodes) {
        offered = given;
        offered.request.setRawHeader("Accept-Encoding", offeredEncodings);
    }
    const HTTPRequest &request = decodes ? offered : given;
    // Qt rewinds the body only to send the request again, and once for each
    // 307 or 308 answer, which it never follows here. A GET may go again
    // while no answer to it has begun (the connection had been closed).
    struct Progress {
        bool answerBegan = false;
        int redirects = 0;
    } progress;
    const bool isGet = request.method == "GET";
    std::unique_ptr<OneSendBody> body;
    QNetworkReply *raw = nullptr;
    if (request.method == "HEAD") {
        raw = manager.head(request.request);
    } else if (web) {
        body = std::make_unique<OneSendBody>(request.body, [&progress, isGet] {
            if (progress.redirects > 0) {
                --progress.redirects;
                return true;
            }
            return isGet && !progress.answerBegan;
        });
        raw = manager.sendCustomRequest(request.request, request.method, body.get());
    } else if (request.method == "GET" && request.body.isEmpty()) {
        // Other schemes know the standard verbs only.
        raw = manager.get(request.request);
    } else {
        raw = manager.sendCustomRequest(request.request, request.method, request.body);
    }
    // When an answer breaks off, Qt may quietly send the request again on a
    // new connection; the second answer then begins on the same reply. Qt's
    // new-connection signal says nothing here: it goes, late, to whichever
    // queued request Qt guesses the connection is for. (Qt 6.4 re-sends the
    // request a channel is busy with; the body above stops that for all but
    // HEAD.)
    bool answerBegan = false;
    bool cutShort = false;
    std::unique_ptr<QNetworkReply> reply(raw);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, r = reply.get()] {
        if (answerBegan) {
            cutShort = true;
            r->abort();
            return;
        }
        answerBegan = true;
        progress.answerBegan = true;
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 307 || status == 308)
            ++progress.redirects;
    });
    // A redirect followed is a new answer, not a broken one.
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&answerBegan] { answerBegan = false; });
    // An HTTP/2 stream reset with NO_ERROR before its end: Qt reports an
    // error of no error, then finishes the reply as if it were whole.
    bool reset = false;
    QObject::connect(reply.get(), &QNetworkReply::errorOccurred, reply.get(), [&reset](QNetworkReply::NetworkError e) {
        if (e == QNetworkReply::NoError)
            reset = true;
    });
    // A body past the caller's limit is never held whole: a hostile or
    // broken server could otherwise fill the memory.
    bool tooLarge = false;
    const qint64 most = largestAnswer(request.request).value_or(-1);
    if (most >= 0) {
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [&tooLarge, r = reply.get(), most](qint64 received, qint64 total) {
                             if (tooLarge || (received <= most && total <= most))
                                 return;
                             tooLarge = true;
                             r->abort();
                         });
    }
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    if (cutShort)
        throw HTTPTransportError::cutShort(QStringLiteral("The answer broke off and began again."));
    if (tooLarge || (most >= 0 && reply->bytesAvailable() > most))
        throw HTTPTransportError(QNetworkReply::UnknownContentError,
                                 QStringLiteral("The answer was larger than %1 bytes.").arg(most));
    // A status line followed by a broken connection, a body cut short or a
    // garbled answer is no answer: the transport error wins over the status.
    if (reply->error() == QNetworkReply::ContentReSendError)
        throw HTTPTransportError(QNetworkReply::RemoteHostClosedError,
                                 QStringLiteral("The connection closed after the request went out; it was not sent again."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error())) {
        // Past the status line, a failure (other than the time-out's) broke the answer off.
        if (status.isValid() && reply->error() != QNetworkReply::OperationCanceledError)
            throw HTTPTransportError::cutShort(reply->errorString(), reply->error());
        throw HTTPTransportError(reply->error(), reply->errorString());
    }
    if (status.isValid()) {
        HTTPResponse response{reply->readAll(), status.toLongLong(), reply->rawHeaderPairs()};
        // A stream reset part way is no answer; nor is a success Qt saw end
        // in error (a reset with another code comes as one: a 200 with
        // "Internal server error"). A failed status is Qt's error too.
        if (reset)
            throw HTTPTransportError::cutShort(QStringLiteral("The stream was reset before its end."));
        if (response.status < 400 && reply->error() != QNetworkReply::NoError)
            throw HTTPTransportError::cutShort(QStringLiteral("The answer broke off (%1).").arg(reply->errorString()));
        // A body shorter than its declared length was cut short, whatever Qt
        // says; a longer one is a broken answer with another run on after it.
        // The length is that of the bytes sent, compressed or not.
        if (request.method != "HEAD") {
            bool known = false;
            const auto declared = response.header("Content-Length").value_or(QByteArray()).trimmed().toLongLong(&known);
            if (known && response.body.size() < declared)
                throw HTTPTransportError::cutShort(
                    QStringLiteral("The answer ended after %1 of %2 bytes.").arg(response.body.size()).arg(declared));
            if (known && response.body.size() > declared)
                throw HTTPTransportError(QNetworkReply::RemoteHostClosedError, QStringLiteral("The answer broke off."));
        }
        if (const auto encoding = response.header("Content-Encoding"); decodes && encoding) {
            if (!response.body.isEmpty())
                response.body = co_await decodedBody(std::move(response.body), *encoding, most);
            // The headers now describe the decoded body.
            response.headers.removeIf([](const QNetworkReply::RawHeaderPair &h) {
                return h.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0
                    || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
            });
        }
        co_return response;
    }
    if (reply->error() != QNetworkReply::NoError)
        throw HTTPTransportError(reply->error(), reply->errorString());
    co_return HTTPResponse{reply->readAll(), 0};
}

QPointer<QNetworkAccessManager> appThreadManager;

// Deleted while the application still stands: its HTTP thread closes the
// kept TLS connections as it ends, and TLS set up once the application has
// gone corrupted the heap at exit.
void deleteAppThreadManager()
{
    delete appThreadManager.data();
}

} // namespace

QNetworkAccessManager &threadNetworkManager()
{
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        auto *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            manager->setParent(app);
            appThreadManager = manager;
            qAddPostRoutine(deleteAppThreadManager);
        } else {
            QObject::connect(QThread::currentThread(), &QThread::finished, manager, &QObject::deleteLater);
        }
    }
    return *manager;
}

namespace {

// An attribute of our own: it travels with the request, redirects included.
constexpr auto largestAnswerAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 41);

} // namespace

void setLargestAnswer(QNetworkRequest &request, qint64 bytes)
{
    request.setAttribute(largestAnswerAttribute, bytes);
}

std::optional<qint64> largestAnswer(const QNetworkRequest &request)
{
    const QVariant set = request.attribute(largestAnswerAttribute);
    if (!set.isValid())
        return std::nullopt;
    return set.toLongLong();
}

std::optional<QByteArray> HTTPResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

HTTPTransportError::HTTPTransportError(QNetworkReply::NetworkError code, QString detail)
    : HTTPTransportError(code, QStringLiteral("The server could not be reached."), std::move(detail))
{
}

HTTPTransportError::HTTPTransportError(QNetworkReply::NetworkError code, QString userMessage, QString detail)
    : Error(std::move(userMessage), std::move(detail)), m_code(code)
{
}

HTTPTransportError HTTPTransportError::cutShort(QString detail, QNetworkReply::NetworkError code)
{
    return HTTPTransportError(code, QStringLiteral("The server's answer broke off before its end."), std::move(detail));
}

QCoro::Task<HTTPResponse> URLSessionHTTPClient::send(HTTPRequest request)
{
    // Qt carries every header of a request over to the server a redirect
    // names, Authorization and API keys included. Redirects are followed
    // here instead, and only headers that describe the request leave the
    // origin the caller addressed.
    QNetworkAccessManager &manager = m_manager ? *m_manager : threadNetworkManager();
    const auto policy = redirectPolicy(request.request, manager);
    if (policy != QNetworkRequest::NoLessSafeRedirectPolicy && policy != QNetworkRequest::SameOriginRedirectPolicy)
        co_return co_await sendOnce(manager, request);
    int redirectsLeft = request.request.maximumRedirectsAllowed();
    request.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (;;) {
        HTTPResponse response = co_await sendOnce(manager, request);
        const qint64 code = response.status;
        if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308)
            co_return response;
        const QUrl from = request.request.url();
        const QByteArray location = response.header("Location").value_or(QByteArray());
        QUrl to = QUrl::fromEncoded(location);
        if (!to.isValid() || location.isEmpty())
            throw HTTPTransportError(QNetworkReply::ProtocolUnknownError, QStringLiteral("A redirect named no address."));
        to = from.resolved(to);
        if (to.scheme() != QLatin1String("http") && to.scheme() != QLatin1String("https"))
            throw HTTPTransportError(QNetworkReply::ProtocolUnknownError, QStringLiteral("A redirect left the web."));
        if (from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"))
            throw HTTPTransportError(QNetworkReply::InsecureRedirectError, QStringLiteral("A redirect gave up encryption."));
        if (policy == QNetworkRequest::SameOriginRedirectPolicy && !sameOrigin(from, to))
            throw HTTPTransportError(QNetworkReply::InsecureRedirectError, QStringLiteral("A redirect led to another site."));
        if (redirectsLeft-- <= 0)
            throw HTTPTransportError(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects."));
        if (!sameOrigin(from, to)) {
            const auto names = request.request.rawHeaderList();
            for (const auto &name : names)
                if (!travelsEverywhere(name))
                    request.request.setRawHeader(name, QByteArray());
        }
        // 307 and 308 repeat the request as it was; the others fetch the new
        // address (a HEAD stays a HEAD).
        if (code != 307 && code != 308) {
            if (request.method != "HEAD")
                request.method = "GET";
            request.body.clear();
            request.request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            request.request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        }
        request.request.setUrl(to);
    }
}

} // namespace qb
