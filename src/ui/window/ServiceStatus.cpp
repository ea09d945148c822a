/*
 * Fetches a status report over HTTP at intervals, decodes it and derives what the interface shows
 * from it. start() runs a loop around refresh(), which passes the body through decodeReport() and
 * ServiceStatus::fromJson() and replaces the stored services only when all of that succeeds;
 * otherwise the previous report and its time stay. lines() and overall() work on the lists they
 * are given and match services to accounts through statusID(). The loop and refresh() can be
 * suspended while the monitor is destroyed, so both check a QPointer when they resume.
 */
#include "ui/window/ServiceStatus.h"

#include "mail/model/MailProvider.h"
#include "platform/base/Clocks.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/window/WebLinks.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTextBoundaryFinder>

namespace qb {

namespace {

// Any other character means no data, including the "-" that pills() uses as filler. The letters
// must stay in step with letterOf(), whose result pills() reads back through here.
std::optional<ServiceStatus::State> stateOfLetter(QStringView letter)
{
    if (letter == u"u")
        return ServiceStatus::State::up;
    if (letter == u"?")
        return ServiceStatus::State::unknown;
    if (letter == u"d")
        return ServiceStatus::State::degraded;
    if (letter == u"x")
        return ServiceStatus::State::down;
    return std::nullopt;
}

QString letterOf(ServiceStatus::State state)
{
    // There is no default case, so a compiler can warn when a state is added without its letter.
    switch (state) {
    case ServiceStatus::State::up: return QStringLiteral("u");
    case ServiceStatus::State::unknown: return QStringLiteral("?");
    case ServiceStatus::State::degraded: return QStringLiteral("d");
    case ServiceStatus::State::down: return QStringLiteral("x");
    }
    return {};
}

// The user-perceived characters of a text.
QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary ends the character begun at `start`. An empty text has no further boundary and
    // gives an empty list.
    while (finder.toNextBoundary() != -1) {
        out.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return out;
}

// Every user's provider ids in the order their accounts first name them.
QStringList providerIDs(const QList<MailAccount> &accounts)
{
    QStringList ids;
    for (const auto &a : accounts) {
        // Accounts whose provider has no status id are left out, and a second account of the same
        // provider adds nothing.
        const auto id = ServiceStatusMonitor::statusID(a);
        if (id && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

} // namespace

QString ServiceStatus::label(State state)
{
    switch (state) {
    case State::up: return QCoreApplication::translate("ServiceStatus", "Operational", "A mail service's status: working.");
    case State::unknown:
        return QCoreApplication::translate("ServiceStatus", "Couldn't check", "A mail service's status: its page did not answer.");
    case State::degraded:
        return QCoreApplication::translate("ServiceStatus", "Having issues", "A mail service's status: some trouble or maintenance.");
    case State::down: return QCoreApplication::translate("ServiceStatus", "Outage", "A mail service's status: not working.");
    }
    return {};
}

QColor ServiceStatus::color(State state)
{
    switch (state) {
    case State::up: return QColor(34, 197, 94);
    case State::unknown: return QColor(107, 107, 107);
    case State::degraded: return QColor(251, 191, 36);
    case State::down: return QColor(248, 113, 113);
    }
    return {};
}

QString ServiceStatus::rawValue(State state)
{
    switch (state) {
    case State::up: return QStringLiteral("up");
    case State::unknown: return QStringLiteral("unknown");
    case State::degraded: return QStringLiteral("degraded");
    case State::down: return QStringLiteral("down");
    }
    return {};
}

ServiceStatus::State ServiceStatus::stateFromRaw(const QString &raw)
{
    // Comparing through rawValue() keeps both directions in agreement. The match is exact, so "Up"
    // gives unknown. A new state must be added to this list to be readable.
    for (State s : {State::up, State::unknown, State::degraded, State::down})
        if (rawValue(s) == raw)
            return s;
    return State::unknown;
}

QList<ServiceStatus::Pill> ServiceStatus::pills() const
{
    // Slots are counted in user-perceived characters, so one made of several code units still
    // fills a single slot.
    QStringList letters = history ? graphemes(*history) : QStringList();
    if (letters.size() < pillCount) {
        // A missing history, or one shorter than 36 slots, is not shown in part: the strip becomes
        // 35 slots without data and the current status as the newest.
        letters = QStringList(pillCount - 1, QStringLiteral("-"));
        letters.append(letterOf(status));
    } else {
        // Keeps the tail: with 40 slots, mid(4) leaves slots 4 to 39, which makes 36.
        letters = letters.mid(letters.size() - pillCount);
    }
    QList<Pill> out;
    out.reserve(pillCount);
    for (const auto &letter : letters)
        out.append(Pill{stateOfLetter(letter)});
    return out;
}

ServiceStatus ServiceStatus::fromJson(const QJsonObject &o)
{
    ServiceStatus s;
    s.id = json::required<QString>(o, QStringLiteral("id"));
    s.name = json::required<QString>(o, QStringLiteral("name"));
    s.page = json::required<QString>(o, QStringLiteral("page"));
    // A status text that isn't recognised doesn't reject the service but becomes unknown, and
    // toJson() then writes "unknown" rather than the text received.
    s.status = stateFromRaw(json::required<QString>(o, QStringLiteral("status")));
    s.note = json::optional<QString>(o, QStringLiteral("note"));
    s.history = json::optional<QString>(o, QStringLiteral("history"));
    return s;
}

QJsonObject ServiceStatus::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("name"), name);
    json::put(o, QStringLiteral("page"), page);
    json::put(o, QStringLiteral("status"), rawValue(status));
    json::put(o, QStringLiteral("note"), note);
    json::put(o, QStringLiteral("history"), history);
    return o;
}

// The client is held by reference, so it must outlive the monitor.
ServiceStatusMonitor::ServiceStatusMonitor(std::optional<QUrl> url, HTTPClient &http, QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_http(http)
{
}

ServiceStatusMonitor::~ServiceStatusMonitor()
{
    // Ends the polling loop, which would otherwise stop only when it next finds its QPointer
    // empty.
    m_polling.cancel();
}

std::optional<QUrl> ServiceStatusMonitor::address(const UserDefaults &defaults, const QString &siteHost)
{
    if (const auto configured = defaults.string(QStringLiteral("serviceStatusAddress"))) {
        // A configured value that is not accepted as a link falls through to the site host instead
        // of turning the monitor off.
        if (const auto link = webLink(*configured))
            return link;
    }
    if (siteHost.trimmed().isEmpty())
        return std::nullopt;
    // Strict mode makes a host with characters not allowed in a URL invalid, which gives none
    // rather than a silently corrected address.
    const QUrl url(QStringLiteral("https://") + siteHost.trimmed() + QStringLiteral("/api/status"), QUrl::StrictMode);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

std::optional<QString> ServiceStatusMonitor::statusID(const MailAccount &account)
{
    // These strings are compared with the `id` of the report's services, so they must match the
    // document exactly.
    switch (MailProvider::of(account)) {
    case MailProvider::gmail: return QStringLiteral("gmail");
    case MailProvider::outlook: return QStringLiteral("outlook");
    case MailProvider::icloud: return QStringLiteral("icloud");
    case MailProvider::fastmail: return QStringLiteral("fastmail");
    case MailProvider::zoho: return QStringLiteral("zoho");
    default: return std::nullopt;
    }
}

QList<ServiceStatus> ServiceStatusMonitor::decodeReport(const QByteArray &body)
{
    const QJsonObject o = json::parseObject(body);
    const auto it = o.constFind(QStringLiteral("services"));
    // A missing or mistyped list is an error, while an empty array is a valid report with no
    // services.
    if (it == o.constEnd() || !it->isArray())
        throw DecodingError(QStringLiteral("\"services\" is not an array"));
    QList<ServiceStatus> services;
    int index = 0;
    for (const auto &v : it->toArray()) {
        if (!v.isObject())
            throw DecodingError(QStringLiteral("services[%1] is not an object").arg(index));
        try {
            services.append(ServiceStatus::fromJson(v.toObject()));
        } catch (const DecodingError &e) {
            // One bad service fails the whole report. The index puts its position into the error,
            // counting from services[0].
            json::rethrowAt(e, QStringLiteral("services[%1]").arg(index));
        }
        ++index;
    }
    return services;
}

void ServiceStatusMonitor::start()
{
    // A loop still running is left alone, so a second call doesn't double the polling.
    if (!m_polling.isFinished())
        return;
    QPointer<ServiceStatusMonitor> self(this);
    // Copied when the loop starts, so setPollInterval() has no effect on a loop already running.
    const auto interval = m_interval;
    m_polling = TaskHandle::spawn([self, interval](CancellationToken token) -> QCoro::Task<void> {
        while (!token.isCancelled()) {
            if (self)
                co_await self->refresh();
            // The monitor may have been destroyed while the poll was waiting for its answer.
            if (!self)
                co_return;
            try {
                // The wait begins after the poll has ended, so the time between two polls is the
                // interval plus the time the request took.
                co_await sleepOn(ClockKind::Continuous, interval, token);
            } catch (const CancelledError &) {
                co_return;
            }
        }
    });
}

QCoro::Task<void> ServiceStatusMonitor::refresh()
{
    if (!m_url)
        co_return;
    QPointer<ServiceStatusMonitor> self(this);
    HTTPRequest request;
    request.request = QNetworkRequest(*m_url);
    // In milliseconds: a transfer that stalls for 15 s is aborted.
    request.request.setTransferTimeout(15000);
    // Nothing of this request is kept: no cache, no cookies.
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    HTTPResponse response;
    try {
        response = co_await m_http.send(std::move(request));
    } catch (const Error &e) {
        qCDebug(lcApp).noquote() << "service status:" << e.detail();
        co_return;
    }
    // `self` must be tested first, since the members used below are gone if the monitor was
    // destroyed during the request.
    if (!self || response.status != 200)
        co_return;
    QList<ServiceStatus> services;
    try {
        services = decodeReport(response.body);
    } catch (const DecodingError &e) {
        qCDebug(lcApp).noquote() << "service status:" << e.detail();
        co_return;
    }
    // Compares order as well as content, so a report with the same services rearranged also emits
    // the signal.
    if (services != m_services) {
        m_services = services;
        emit servicesChanged();
    }
    const Date now = m_now();
    // Reached only after a good report, even an unchanged one. A failed poll leaves the old time,
    // so refreshIfStale() isn't held back by it.
    if (m_checkedAt != now) {
        m_checkedAt = now;
        emit checkedAtChanged();
    }
}

QCoro::Task<void> ServiceStatusMonitor::refreshIfStale()
{
    // A report 59 s old is kept and one 60 s old is fetched again. Without any success yet, it
    // polls.
    if (m_checkedAt && m_now().secondsSince(*m_checkedAt) < 60)
        co_return;
    co_await refresh();
}

QList<ServiceStatusMonitor::Line> ServiceStatusMonitor::lines(const QList<ServiceStatus> &services,
                                                              const QList<MailAccount> &accounts)
{
    const QStringList mine = providerIDs(accounts);
    QList<Line> out;
    for (const auto &id : mine) {
        // The outer loop runs over the user's ids to give their order: accounts outlook, gmail,
        // outlook with a report of gmail, zoho, outlook give outlook, gmail, then zoho. An id the
        // report lacks gets no line.
        for (const auto &s : services) {
            if (s.id == id) {
                out.append(Line{s, true});
                break;
            }
        }
    }
    for (const auto &s : services)
        if (!mine.contains(s.id))
            out.append(Line{s, false});
    return out;
}

ServiceStatus::State ServiceStatusMonitor::overall(const QList<ServiceStatus> &services, const QList<MailAccount> &accounts)
{
    const QStringList mine = providerIDs(accounts);
    auto result = ServiceStatus::State::up;
    for (const auto &s : services) {
        // Unknown ranks above up in the enum, so without this test a page that couldn't be checked
        // would displace up as the result.
        if (!mine.contains(s.id) || s.status == ServiceStatus::State::unknown)
            continue;
        // Relies on the enum's order of severity: up 0, unknown 1, degraded 2, down 3. Services of
        // the user at up and degraded give degraded, even if another provider's is down.
        if (int(s.status) > int(result))
            result = s.status;
    }
    return result;
}

} // namespace qb
