#pragma once

#include "mail/model/MailAccount.h"
#include "platform/base/Async.h"
#include "platform/base/Date.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace qb {

class HTTPClient;
class UserDefaults;

// One mail provider's service as the status document reports it.
struct ServiceStatus {
    // In order of severity.
    enum class State { up, unknown, degraded, down };

    // One slot of the history strip: a state, or no data.
    struct Pill {
        std::optional<State> state;
        bool operator==(const Pill &) const = default;
    };

    QString id;
    QString name;
    QString page;
    State status = State::unknown;
    std::optional<QString> note;
    std::optional<QString> history;

    bool operator==(const ServiceStatus &) const = default;

    static QString label(State state);
    static QColor color(State state);
    static QString rawValue(State state);
    // "up", "unknown", "degraded", "down"; any other text is unknown.
    static State stateFromRaw(const QString &raw);

    // The newest 36 slots of the history, oldest first.
    static constexpr int pillCount = 36;
    QList<Pill> pills() const;

    // A service object of the document; throws json::DecodingError.
    static ServiceStatus fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

// Watches the status document of the system's own web service: polls it
// every 300 s, keeps the last good report, and derives the user's lines and
// one overall state. Main thread.
class ServiceStatusMonitor : public QObject {
    Q_OBJECT
public:
    struct Line {
        ServiceStatus service;
        bool isYours = false;
        bool operator==(const Line &) const = default;
    };

    // `url` is fixed for the monitor's life; none makes every refresh a no-op.
    ServiceStatusMonitor(std::optional<QUrl> url, HTTPClient &http, QObject *parent = nullptr);
    ~ServiceStatusMonitor() override;

    // The status address: the "serviceStatusAddress" user default when it
    // holds an http(s) address, else "https://<site host>/api/status"; none
    // when neither is there.
    static std::optional<QUrl> address(const UserDefaults &defaults, const QString &siteHost);

    const QList<ServiceStatus> &services() const { return m_services; }
    const std::optional<Date> &checkedAt() const { return m_checkedAt; }
    const std::optional<QUrl> &url() const { return m_url; }
    bool isPolling() const { return !m_polling.isFinished(); }

    // Starts the polling loop once: a poll at once, then 300 s after each.
    void start();
    // One poll; failures keep the last report.
    QCoro::Task<void> refresh();
    // Polls unless the last success is less than 60 s old.
    QCoro::Task<void> refreshIfStale();

    // The user's services first (in the order their accounts first name
    // each provider), then every other service in report order.
    static QList<Line> lines(const QList<ServiceStatus> &services, const QList<MailAccount> &accounts);
    // The highest state among the user's services, unknown ones left out;
    // up when none remains.
    static ServiceStatus::State overall(const QList<ServiceStatus> &services, const QList<MailAccount> &accounts);
    // The status id of an account's provider: "gmail", "outlook", "icloud",
    // "fastmail", "zoho"; none for the others.
    static std::optional<QString> statusID(const MailAccount &account);

    // The report's services; throws json::DecodingError when the document
    // does not fit.
    static QList<ServiceStatus> decodeReport(const QByteArray &body);

    // Replaces the clock (tests).
    void setClock(std::function<Date()> now) { m_now = std::move(now); }
    void setPollInterval(std::chrono::milliseconds interval) { m_interval = interval; }

signals:
    void servicesChanged();
    void checkedAtChanged();

private:
    std::optional<QUrl> m_url;
    HTTPClient &m_http;
    QList<ServiceStatus> m_services;
    std::optional<Date> m_checkedAt;
    TaskHandle m_polling;
    std::function<Date()> m_now = [] { return Date::now(); };
    std::chrono::milliseconds m_interval = std::chrono::seconds(300);
};

} // namespace qb
