#pragma once

#include "platform/base/OneShotTimers.h"
#include "platform/network/HTTPClient.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)

namespace qb {

// The one client of the maker's usage-analytics service (its public batch
// capture interface): an in-memory queue of event bodies, sent in batches.
// Ordinary usage events leave only while `isAllowed` says so; "$exception"
// events are queued `always` and leave whatever it says. With no service
// address nothing is queued and nothing is ever sent. After a failed batch
// the next try waits twice as long as the one before (up to an hour), and
// a full queue does not send at once while it waits. GUI thread.
class Analytics : public QObject {
    Q_OBJECT
public:
    struct Queued {
        bool always = false;
        QJsonObject body;
    };

    // Sends one request; the HTTP status, or none when no HTTP answer came.
    using Transport = std::function<QCoro::Task<std::optional<int>>(HTTPRequest request)>;
    using TimerStarter = qb::TimerStarter;

    explicit Analytics(QObject *parent = nullptr);
    ~Analytics() override;

    // ---- configuration (the application sets these once at launch) ----
    std::function<bool()> isAllowed = [] { return false; };
    std::function<QString()> installID = [] { return QString(); };
    QString platform = QStringLiteral("linux");
    QString appVersion;
    QString osVersion;
    // The service's base address; the batch goes to it with "batch/" appended.
    QString serviceAddress;
    QString projectKey;
    std::chrono::milliseconds flushAfter{60000};
    std::chrono::milliseconds longestWait{3600000};
    // Over an HTTP client of its own unless replaced; none: nothing is sent.
    Transport transport;
    TimerStarter startTimer;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

    static constexpr int queueLimit = 200;
    static constexpr int batchAtOnce = 20;

    // Whether the service has an address: without one, nothing is kept or sent.
    bool isOn() const { return !serviceAddress.trimmed().isEmpty(); }

    void enqueue(const QString &name, const QJsonObject &properties, bool always);
    // Cancels the timer and sends what may go now.
    QCoro::Task<void> flush();
    // Drops the queued usage events (exception events stay).
    void consentWithdrawn();

    const QList<Queued> &queue() const { return m_queue; }
    bool hasPendingFlush() const { return bool(m_cancelTimer); }
    // The failed batches in a row since the last delivered one.
    int failuresInARow() const { return m_failures; }

    // Sends through `http`; no answer when it fails.
    static Transport transportOver(std::shared_ptr<HTTPClient> http);
    // The batch request for these bodies.
    HTTPRequest batchRequest(const QList<QJsonObject> &bodies) const;

private:
    void scheduleFlush();
    void cancelTimer();
    QCoro::Task<void> send();
    std::chrono::milliseconds nextWait() const;
    void trim();

    QList<Queued> m_queue;
    std::function<void()> m_cancelTimer;
    int m_failures = 0;
    bool m_flushSoon = false;
};

} // namespace qb
