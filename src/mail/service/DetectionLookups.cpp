/*
 * Puts questions to the network for account detection: DNS mail and service records, a document
 * over HTTP, and whether a server accepts a connection. Lookups::standard() bundles the four as
 * replaceable functions. Both DNS queries run through records(), which starts the lookup, waits in
 * finished() and converts what came back. Each question has a time limit, and ordinary failures
 * come back as an empty list, nothing or false, so a caller cannot tell a missing record from a
 * timeout.
 */
#include "mail/service/AccountDetector.h"

#include "platform/base/Async.h"
#include "platform/network/HTTPClient.h"

#include <QDnsLookup>
#include <QSslSocket>
#include <QTcpSocket>

namespace qb {

namespace {

using namespace std::chrono_literals;

// A QDnsLookup that finishes its work off-thread: handed to deleteLater.
std::shared_ptr<QDnsLookup> makeLookup(QDnsLookup::Type type, const QString &name)
{
    return std::shared_ptr<QDnsLookup>(new QDnsLookup(type, name), [](QDnsLookup *l) {
        // Aborting first stops a query still under way when its last owner goes, for instance
        // after a timeout.
        l->abort();
        l->deleteLater();
    });
}

// Runs the lookup; false when it did not finish in time or was cancelled.
QCoro::Task<bool> finished(std::shared_ptr<QDnsLookup> lookup, std::chrono::milliseconds timeout, CancellationToken token)
{
    lookup->lookup();
    try {
        const bool done = co_await waitForSignal(lookup.get(), &QDnsLookup::finished, timeout, token);
        co_return done && lookup->error() == QDnsLookup::NoError;
    } catch (const CancelledError &) {
    }
    co_return false;
}

} // namespace

namespace {

// One query of the given type, its records converted; empty on any failure.
template<typename Record, typename Out>
QCoro::Task<QList<Out>> records(QDnsLookup::Type type, QString name, std::chrono::milliseconds timeout,
                                CancellationToken token, QList<Record> (QDnsLookup::*list)() const,
                                Out (*convert)(const Record &))
{
    auto lookup = makeLookup(type, name);
    QList<Out> out;
    // finished() receives its own share of the lookup; the one kept here lets the records be read
    // after the wait.
    const bool ok = co_await finished(lookup, timeout, token);
    if (ok)
        for (const Record &r : ((*lookup).*list)())
            out.append(convert(r));
    co_return out;
}

AccountDetection::MailExchange exchangeOf(const QDnsMailExchangeRecord &r)
{
    return {int(r.preference()), r.exchange()};
}

AccountDetection::ServiceRecord serviceOf(const QDnsServiceRecord &r)
{
    return {int(r.priority()), int(r.weight()), int(r.port()), r.target()};
}

} // namespace

QCoro::Task<QList<AccountDetection::MailExchange>> dnsMailExchangers(QString domain, std::chrono::milliseconds timeout,
                                                                      CancellationToken token)
{
    // This is a plain function, not a coroutine. records() takes its parameters by value, so its
    // frame owns them after this call has returned.
    return records(QDnsLookup::MX, std::move(domain), timeout, std::move(token), &QDnsLookup::mailExchangeRecords,
                   &exchangeOf);
}

QCoro::Task<QList<AccountDetection::ServiceRecord>> dnsServiceRecords(QString name, std::chrono::milliseconds timeout,
                                                                       CancellationToken token)
{
    return records(QDnsLookup::SRV, std::move(name), timeout, std::move(token), &QDnsLookup::serviceRecords, &serviceOf);
}

QCoro::Task<std::optional<QByteArray>> fetchDocument(QUrl url, CancellationToken token)
{
    auto http = std::make_shared<URLSessionHTTPClient>();
    HTTPRequest request;
    request.request = QNetworkRequest(url);
    // Qt's transfer timeout runs out only when no bytes move for 5 seconds, so a slow trickle
    // could go on for long. The 6 seconds given to withTimeout() below bound the whole request.
    request.request.setTransferTimeout(5000);
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    try {
        auto get = [http, request]() { return http->send(request); };
        const HTTPResponse response = co_await withTimeout(QStringLiteral("autoconfig document"), 6s, std::move(get), token);
        // Only status 200 counts, and the body must be smaller than 524288 bytes; one of exactly
        // that size is refused. The size is checked once the answer has arrived.
        if (response.status == 200 && response.body.size() < 524288)
            co_return response.body;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> answers(QString host, int port, MailAccount::Security security, std::chrono::milliseconds timeout,
                          CancellationToken token)
{
    // Checked before the casts to quint16 below, which would turn 65537 into port 1.
    if (port <= 0 || port > 65535)
        co_return false;
    const bool tls = security == MailAccount::Security::tls;
    auto socket = std::shared_ptr<QSslSocket>(new QSslSocket, [](QSslSocket *s) {
        s->abort();
        s->deleteLater();
    });
    auto wakeup = Wakeup::create();
    auto answered = std::make_shared<bool>(false);
    // The signal handlers hold the wakeup weakly, so they do not keep it alive.
    std::weak_ptr<Wakeup> weak = wakeup;
    const auto finish = [weak, answered](bool yes) {
        // The first outcome stands: a disconnect that follows a success cannot turn the answer
        // back to false. The answer is written before wake() so that the waiting coroutine reads
        // the final value.
        if (auto w = weak.lock(); w && !w->isWoken()) {
            *answered = yes;
            w->wake();
        }
    };
    // With TLS the handshake must be completed, so a port that merely accepts the connection is
    // not enough. For other security modes the connection alone counts, and STARTTLS itself is not
    // tried.
    QObject::connect(socket.get(), tls ? &QSslSocket::encrypted : &QAbstractSocket::connected, wakeup->context(),
                     [finish] { finish(true); });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, wakeup->context(), [finish] { finish(false); });
    QObject::connect(socket.get(), &QAbstractSocket::disconnected, wakeup->context(), [finish] { finish(false); });
    // Signals, timeout and cancellation are all set up before connecting, so that no early outcome
    // is missed.
    wakeup->armTimeout(timeout);
    wakeup->armCancellation(token);
    if (tls)
        socket->connectToHostEncrypted(host, quint16(port));
    else
        socket->connectToHost(host, quint16(port));
    co_await wakeup->wait();
    co_return *answered;
}

AccountDetector::Lookups AccountDetector::Lookups::standard()
{
    Lookups l;
    l.mailExchangers = [](QString domain, CancellationToken token) { return dnsMailExchangers(std::move(domain), 4s, std::move(token)); };
    l.serviceRecords = [](QString name, CancellationToken token) { return dnsServiceRecords(std::move(name), 4s, std::move(token)); };
    l.fetch = [](QUrl url, CancellationToken token) { return fetchDocument(std::move(url), std::move(token)); };
    l.answers = [](QString host, int port, MailAccount::Security security, CancellationToken token) {
        // The qualifier is needed because plain "answers" would find the member of Lookups here.
        return qb::answers(std::move(host), port, security, 4s, std::move(token));
    };
    return l;
}

} // namespace qb
