/*
 * Collects event bodies in an in-memory queue and posts them as JSON batches. enqueue appends and
 * trims, then either asks for a flush on the next event-loop turn or arms the one timer; both ways
 * end in send, which splits off what may leave and awaits the transport. A failed batch returns to
 * the queue and lengthens the next wait, a delivered one resets it. m_cancelTimer doubles as the
 * sign that a timer is waiting, so it has to be cleared when the timer fires or is cancelled.
 */
#include "telemetry/Analytics.h"

#include "platform/base/Logging.h"
#include "platform/base/OneShotTimers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcAnalytics, "quillbox.analytics", QtInfoMsg)

namespace qb {

// A coarse timer: a minute late or early makes no difference here.
Analytics::Analytics(QObject *parent)
    : QObject(parent), transport(transportOver(std::make_shared<URLSessionHTTPClient>())),
      startTimer(oneShotTimers(Qt::VeryCoarseTimer))
{
}

Analytics::~Analytics()
{
    cancelTimer();
}

void Analytics::enqueue(const QString &name, const QJsonObject &properties, bool always)
{
    if (!isOn())
        return;
    QJsonObject merged{
        {QStringLiteral("$process_person_profile"), false},
        {QStringLiteral("$geoip_disable"), true},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("app_version"), appVersion},
        {QStringLiteral("os_version"), osVersion},
    };
    // Inserted last, so a caller's property replaces a standard one of the same name.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        merged.insert(it.key(), it.value());
    // The time is taken here, not at sending, so an event that waits out failures keeps its own
    // moment. toUTC has to come first: the Z in the format is plain text and converts nothing.
    QJsonObject body{
        {QStringLiteral("event"), name},
        {QStringLiteral("distinct_id"), installID ? installID() : QString()},
        {QStringLiteral("timestamp"), now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))},
        {QStringLiteral("properties"), merged},
    };
    m_queue.append(Queued{always, body});
    trim();
    // A full queue goes at once, unless the service failed lately: then it
    // waits for the timer like everything else.
    if (m_queue.size() >= batchAtOnce && m_failures == 0) {
        // One flush serves a burst: 25 events queued in one turn on an empty queue ask once, at
        // the twentieth, and are taken together.
        if (m_flushSoon)
            return;
        m_flushSoon = true;
        QPointer<Analytics> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->m_flushSoon = false;
            auto task = self->flush();
            Q_UNUSED(task);
        });
    } else {
        scheduleFlush();
    }
}

void Analytics::trim()
{
    if (m_queue.size() > queueLimit)
        m_queue.erase(m_queue.begin(), m_queue.begin() + (m_queue.size() - queueLimit));
}

std::chrono::milliseconds Analytics::nextWait() const
{
    // With the defaults the wait is 60 s, 120 s after one failure, 1920 s after five, and after
    // six 3840 s cut to 3600 s. The loop stops at longestWait, so a long run of failures can't
    // overflow. A flushAfter above longestWait is used as it is.
    qint64 wait = flushAfter.count();
    for (int i = 0; i < m_failures && wait < longestWait.count(); ++i)
        wait *= 2;
    return std::chrono::milliseconds(std::min(wait, std::max<qint64>(longestWait.count(), flushAfter.count())));
}

void Analytics::scheduleFlush()
{
    // A waiting timer is left alone, so later events don't push the deadline back.
    if (m_cancelTimer || !startTimer)
        return;
    QPointer<Analytics> self(this);
    m_cancelTimer = startTimer(nextWait(), [self] {
        if (!self)
            return;
        // Cleared before sending: a later flush cancels only a timer still waiting.
        self->m_cancelTimer = nullptr;
        auto task = self->send();
        Q_UNUSED(task);
    });
}

void Analytics::cancelTimer()
{
    if (auto cancel = std::exchange(m_cancelTimer, nullptr))
        cancel();
}

QCoro::Task<void> Analytics::flush()
{
    cancelTimer();
    co_await send();
}

void Analytics::consentWithdrawn()
{
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [](const Queued &q) { return !q.always; }),
                  m_queue.end());
    if (m_queue.isEmpty())
        cancelTimer();
}

HTTPRequest Analytics::batchRequest(const QList<QJsonObject> &bodies) const
{
    QString base = serviceAddress.trimmed();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QNetworkRequest request(QUrl(base + QStringLiteral("batch/")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(20000);
    QJsonArray batch;
    for (const auto &b : bodies)
        batch.append(b);
    const QJsonObject payload{{QStringLiteral("api_key"), projectKey}, {QStringLiteral("batch"), batch}};
    return HTTPRequest{request, "POST", QJsonDocument(payload).toJson(QJsonDocument::Compact)};
}

QCoro::Task<void> Analytics::send()
{
    if (!isOn() || !transport)
        co_return;
    const bool allowed = isAllowed && isAllowed();
    QList<Queued> taken;
    QList<Queued> left;
    for (const auto &q : std::as_const(m_queue)) {
        if (q.always || allowed)
            taken.append(q);
        else
            left.append(q);
    }
    if (taken.isEmpty())
        co_return;
    // Taken out before the await, so that a flush starting meanwhile can't send the same events
    // twice.
    m_queue = left;
    QList<QJsonObject> bodies;
    for (const auto &q : std::as_const(taken))
        bodies.append(q.body);
    QPointer<Analytics> self(this);
    // A copy, since the member may be replaced, or this object destroyed, while the request is
    // under way.
    const Transport send = transport;
    HTTPRequest request = batchRequest(bodies);
    const std::optional<int> status = co_await send(request);
    if (!self)
        co_return;
    if (status && *status >= 200 && *status <= 299) {
        self->m_failures = 0;
        co_return;
    }
    // The batch goes back in front of what came meanwhile; the newest 200 stay.
    self->m_queue = taken + self->m_queue;
    self->trim();
    // Counted before scheduling, so that the new wait includes this failure.
    ++self->m_failures;
    qCWarning(lcAnalytics).noquote() << QStringLiteral("not sent: %1")
                                            .arg(status ? QString::number(*status) : QStringLiteral("no answer"));
    self->scheduleFlush();
}

namespace {

// The arguments come by value because they must live in the coroutine's frame across the await.
// Exceptions end here as "no answer", so send can put the batch back.
QCoro::Task<std::optional<int>> sendThrough(std::shared_ptr<HTTPClient> http, HTTPRequest request)
{
    try {
        const HTTPResponse response = co_await http->send(request);
        if (response.status == 0)
            co_return std::nullopt;
        co_return int(response.status);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

Analytics::Transport Analytics::transportOver(std::shared_ptr<HTTPClient> http)
{
    return [http = std::move(http)](HTTPRequest request) { return sendThrough(http, std::move(request)); };
}

} // namespace qb
