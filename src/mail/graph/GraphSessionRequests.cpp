// Requests to Graph: addresses, headers, the three request turns, busy
// answers waited out, a refused token renewed once, and JSON batches.

#include "mail/graph/GraphSession.h"

#include "mail/model/MailServiceError.h"
#include "platform/base/Clocks.h"
#include "platform/base/Guarded.h"
#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <set>

namespace qb {

// ---------------------------------------------------------------- the base address

namespace {

Guarded<QUrl> &baseValue()
{
    static Guarded<QUrl> value{QUrl(QStringLiteral("https://graph.microsoft.com/v1.0/"))};
    return value;
}

// Characters a relative path keeps as they are: those of a URL query, "$"
// and "%" (so parts their callers encoded are not encoded twice), without
// the apostrophe and the double quote.
bool keptInPath(uchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?':
    case '%': return true;
    default: return false;
    }
}

} // namespace

QUrl GraphAddress::base() { return baseValue().get(); }

void GraphAddress::setBase(const QUrl &base) { baseValue().set(base); }

void GraphAddress::applyDefaults(const UserDefaults &defaults)
{
    if (auto v = defaults.string(QStringLiteral("graphBaseAddress")); v && !v->isEmpty()) {
        QString text = *v;
        if (!text.endsWith(QLatin1Char('/')))
            text += QLatin1Char('/');
        setBase(QUrl(text));
    }
}

std::optional<QUrl> GraphAddress::url(const QString &path)
{
    QByteArray encoded;
    for (const char byte : path.toUtf8()) {
        const uchar c = uchar(byte);
        if (keptInPath(c))
            encoded += char(c);
        else
            encoded += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    // Appending to the base, which ends with "/", is how the relative
    // reference resolves; a first segment with ":" is never taken for a scheme.
    const QUrl url = QUrl::fromEncoded(base().toEncoded() + encoded, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool GraphAddress::isGraphLink(const QUrl &link)
{
    const QUrl graph = base();
    const auto defaultPort = [](const QUrl &u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return link.isValid() && link.scheme() == graph.scheme() && link.host().compare(graph.host(), Qt::CaseInsensitive) == 0
        && link.port(defaultPort(link)) == graph.port(defaultPort(graph)) && link.userInfo().isEmpty();
}

// ---------------------------------------------------------------- making the session

GraphSession::Setup GraphSession::Setup::from(GraphSessionParts parts)
{
    Setup setup;
    setup.accountID = std::move(parts.accountID);
    setup.ids = std::move(parts.ids);
    setup.accessToken = std::move(parts.accessToken);
    setup.tokenRefused = std::move(parts.tokenRefused);
    setup.transport = std::move(parts.transport);
    setup.pollInterval = parts.pollInterval;
    setup.doorbell = GraphDoorbell::over(std::move(parts.doorbell));
    setup.selectsHeaders = parts.selectsHeaders;
    return setup;
}

GraphSession::GraphSession(Setup setup)
    : m_accountID(std::move(setup.accountID)), m_ids(std::move(setup.ids)), m_accessToken(std::move(setup.accessToken)),
      m_tokenRefused(std::move(setup.tokenRefused)), m_transport(std::move(setup.transport)),
      m_pollInterval(setup.pollInterval), m_doorbell(std::move(setup.doorbell)), m_sleep(std::move(setup.sleep)),
      m_selectsHeaders(setup.selectsHeaders)
{
}

std::shared_ptr<GraphSession> GraphSession::create(Setup setup)
{
    return std::shared_ptr<GraphSession>(new GraphSession(std::move(setup)));
}

std::function<std::shared_ptr<GraphSessionOpening>(GraphSessionParts)> GraphSession::maker()
{
    return [](GraphSessionParts parts) -> std::shared_ptr<GraphSessionOpening> {
        return create(Setup::from(std::move(parts)));
    };
}

QCoro::Task<void> GraphSession::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (m_sleep) {
        co_await m_sleep(duration, token);
        co_return;
    }
    co_await sleepOn(ClockKind::Continuous, duration, token);
}

// ---------------------------------------------------------------- requests

QCoro::Task<HTTPRequest> GraphSession::makeRequest(QByteArray method, QString path, std::optional<QJsonObject> body,
                                                   std::optional<int> pageSize)
{
    QUrl url;
    if (path.startsWith(QLatin1String("https://")) || path.startsWith(QLatin1String("http://"))) {
        // A next or delta link from an answer, used as it is; it gets the
        // token only when it points at Graph itself.
        url = QUrl::fromEncoded(path.toUtf8(), QUrl::StrictMode);
        if (!GraphAddress::isGraphLink(url))
            throw GraphError::badAnswer();
    } else {
        const auto resolved = GraphAddress::url(path);
        if (!resolved)
            throw GraphError::badAnswer();
        url = *resolved;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    // Redirects elsewhere would carry the token away.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QString token = co_await m_accessToken();
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    QByteArray prefer = "IdType=\"ImmutableId\"";
    if (pageSize)
        prefer += ", odata.maxpagesize=" + QByteArray::number(*pageSize);
    request.setRawHeader("Prefer", prefer);
    HTTPRequest out;
    out.request = request;
    out.method = method;
    if (body) {
        out.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        out.request.setRawHeader("Content-Type", "application/json");
    }
    co_return out;
}

QCoro::Task<void> GraphSession::takeTurn()
{
    if (m_requestsRunning > 2) {
        auto wakeup = Wakeup::create();
        m_requestsWaiting.push_back(wakeup);
        // The turn is handed over by endTurn; the count stays as it is.
        co_await wakeup->wait();
        co_return;
    }
    ++m_requestsRunning;
}

QCoro::Task<HTTPResponse> GraphSession::sendInTurn(HTTPRequest request)
{
    co_await takeTurn();
    HTTPResponse response;
    std::exception_ptr failure;
    try {
        response = co_await m_transport->send(request);
    } catch (...) {
        failure = std::current_exception();
    }
    endTurn();
    if (failure)
        std::rethrow_exception(failure);
    co_return response;
}

void GraphSession::endTurn()
{
    if (!m_requestsWaiting.empty()) {
        auto next = m_requestsWaiting.front();
        m_requestsWaiting.pop_front();
        next->wake();
        return;
    }
    m_requestsRunning = std::max(0, m_requestsRunning - 1);
}

namespace {

QString bearerOf(const HTTPRequest &request)
{
    QByteArray value = request.request.rawHeader("Authorization");
    if (value.startsWith("Bearer "))
        value = value.mid(7);
    return QString::fromUtf8(value);
}

QString refusedText() { return localized("Microsoft refused the request (401)."); }

// The wait a busy answer asks for in whole seconds, held within 0 to 120 s;
// none when it names none (or a date, which the service does not send).
std::optional<std::chrono::milliseconds> retryAfter(const HTTPResponse &response)
{
    const auto value = response.header("Retry-After");
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = value->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return std::chrono::milliseconds(std::clamp<qint64>(seconds, 0, 120) * 1000);
}

} // namespace

QCoro::Task<std::optional<QString>> GraphSession::renewedToken(QString refused)
{
    if (m_tokenRefused)
        m_tokenRefused(refused);
    const QString fresh = co_await m_accessToken();
    if (fresh.isEmpty() || fresh == refused)
        co_return std::nullopt;
    co_return fresh;
}

QCoro::Task<QByteArray> GraphSession::perform(HTTPRequest request, ExistingLookup existing)
{
    auto self = shared_from_this();
    std::chrono::milliseconds wait(2000);
    int waits = 0;
    bool renewed = false;
    while (true) {
        const HTTPResponse response = co_await sendInTurn(request);
        const int status = int(response.status);
        if (status >= 200 && status < 300)
            co_return response.body;
        if (status == 401) {
            if (!renewed) {
                // The token may have been revoked or cut short: a fresh one,
                // then this request once more.
                renewed = true;
                const auto fresh = co_await renewedToken(bearerOf(request));
                if (fresh) {
                    request.request.setRawHeader("Authorization", "Bearer " + fresh->toUtf8());
                    continue;
                }
            }
            throw MailServiceError::signInRefused(graphErrorMessage(response.body).value_or(refusedText()));
        }
        if (status == 429 || status == 503 || status == 504) {
            if (waits == 3)
                throw GraphError::status(status, localized("Microsoft kept answering that it was busy."));
            co_await sleep(retryAfter(response).value_or(wait));
            wait *= 2;
            ++waits;
            // A throttled request was not carried out; one that timed out
            // or met an unavailable server may have been.
            if (existing && status != 429) {
                const std::optional<QByteArray> found = co_await existing();
                if (found)
                    co_return *found;
            }
            continue;
        }
        throw GraphError::status(status,
                                 graphErrorMessage(response.body).value_or(QStringLiteral("HTTP %1").arg(status)));
    }
}

QCoro::Task<void> GraphSession::request(QByteArray method, QString path, std::optional<QByteArray> body)
{
    auto self = shared_from_this();
    std::optional<QJsonObject> json;
    if (body) {
        const QJsonDocument document = QJsonDocument::fromJson(*body);
        if (!document.isObject())
            throw GraphError::badAnswer();
        json = document.object();
    }
    HTTPRequest prepared = co_await makeRequest(method, path, json, std::nullopt);
    co_await perform(std::move(prepared));
}

// ---------------------------------------------------------------- batches

namespace {

struct RawBody {
    QJsonValue value;
    static RawBody fromJson(const QJsonValue &v) { return RawBody{v}; }
};

bool isThrottledStatus(int status) { return status == 429 || status == 503; }
bool isServerFailure(int status) { return status >= 500 && status < 600; }

} // namespace

QCoro::Task<QList<GraphSession::RawAnswer>> GraphSession::batchRaw(QList<GraphBatchRequest> requests, bool changes)
{
    auto self = shared_from_this();
    QList<RawAnswer> result;
    bool renewed = false;
    // A change the server refused is not done: the call fails with it.
    const auto firstRefusal = [&result](qsizetype from) -> const RawAnswer * {
        for (qsizetype i = from; i < result.size(); ++i) {
            const RawAnswer &a = result.at(i);
            if (!((a.status >= 200 && a.status < 300) || a.status == 404))
                return &a;
        }
        return nullptr;
    };
    // The service runs at most four sub-requests of one mailbox at once and
    // throttles the others of a batch: four to a batch.
    for (qsizetype start = 0; start < requests.size(); start += batchSize) {
        QList<GraphBatchRequest> round = requests.mid(start, batchSize);
        const qsizetype chunkStart = result.size();
        // Rounds that ended with throttled or failed sub-requests; those
        // that only take up sub-requests that never ran do not count.
        int roundNumber = 0;
        for (int rounds = 0; !round.isEmpty(); ++rounds) {
            if (rounds > 40)
                throw GraphError::status(424, QStringLiteral("HTTP 424"));
            // Fully parallel: the service takes a batch only fully parallel
            // or fully sequential, and a chain would leave every sub-request
            // after a failed one unrun.
            QJsonArray objects;
            for (GraphBatchRequest r : std::as_const(round)) {
                r.dependsOn.clear();
                objects.append(r.jsonObject());
            }
            QJsonObject body;
            body.insert(QStringLiteral("requests"), objects);
            std::optional<QJsonObject> json(body);
            HTTPRequest post = co_await makeRequest("POST", QStringLiteral("$batch"), json, std::nullopt);
            const QString usedToken = bearerOf(post);
            const QByteArray answer = co_await perform(std::move(post));
            const auto decoded = decodeAnswer<GraphBatchResponse<RawBody>>(answer);

            std::set<QString> again;
            bool throttled = false;
            bool failed = false;
            bool refused = false;
            std::chrono::milliseconds wait(0);
            for (const auto &item : decoded.responses) {
                bool isNumber = false;
                const int position = item.id.toInt(&isNumber, 10);
                if (!isNumber)
                    continue;
                // Throttled sub-requests go again; so do those the service
                // failed on, while rounds are left.
                if (isThrottledStatus(item.status) || (isServerFailure(item.status) && roundNumber < 2)) {
                    again.insert(item.id);
                    throttled = throttled || isThrottledStatus(item.status);
                    failed = failed || !isThrottledStatus(item.status);
                    const auto delay = item.retryAfter
                        ? std::chrono::milliseconds(std::clamp<qint64>(*item.retryAfter, 0, 15) * 1000)
                        : std::chrono::milliseconds(2000);
                    wait = std::max(wait, delay);
                    continue;
                }
                // The one before it in its chain failed, so it never ran.
                if (item.status == 424) {
                    again.insert(item.id);
                    continue;
                }
                if (item.status == 401) {
                    refused = true;
                    again.insert(item.id);
                    continue;
                }
                RawAnswer a;
                a.position = position;
                a.status = item.status;
                if (item.body)
                    a.body = item.body->value;
                a.message = item.message;
                result.append(std::move(a));
            }
            if (refused) {
                std::optional<QString> fresh;
                if (!renewed) {
                    renewed = true;
                    fresh = co_await renewedToken(usedToken);
                }
                if (!fresh)
                    throw MailServiceError::signInRefused(refusedText());
            }
            if (again.empty() || (changes && firstRefusal(chunkStart)))
                break;
            if (throttled || failed) {
                if (throttled && roundNumber >= 2)
                    throw GraphError::status(429, localized("Microsoft asked the app to slow down."));
                if (wait.count() > 0) {
                    qCInfo(lcMail).noquote() << QStringLiteral("graph: %1 of a batch throttled; again in %2 s")
                                                    .arg(qsizetype(again.size()))
                                                    .arg(qint64(wait.count() / 1000));
                    co_await sleep(wait);
                }
                ++roundNumber;
            }
            QList<GraphBatchRequest> next;
            for (const GraphBatchRequest &r : round)
                if (again.count(r.id))
                    next.append(r);
            round = std::move(next);
        }
        if (changes) {
            if (const RawAnswer *a = firstRefusal(chunkStart))
                throw GraphError::status(a->status, a->message.value_or(QStringLiteral("HTTP %1").arg(a->status)));
        }
    }
    co_return result;
}

QCoro::Task<void> GraphSession::batchChanges(QList<GraphBatchRequest> requests)
{
    co_await batchRaw(std::move(requests), true);
}

} // namespace qb
