#pragma once

#include "mail/model/MailAddress.h"
#include "mail/model/OutgoingTracker.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace qb {

class HTTPClient;
class MailCache;
class NotificationCenter;
class PreferencesStore;

// The sent messages whose opens, clicks and read receipts are followed, and
// what happened to them. Kept in the cache's "later" table ("tracked" and
// "activity" rows) and loaded when the tracker is made. It registers
// outgoing mail with the tracking service, polls the service for events,
// finds read receipts in arriving mail, records and announces each event
// once, and groups the events into the activity panel's lines. Main thread
// only.
class MailTracker : public OutgoingTracker {
    Q_OBJECT
public:
    // One tracked sent message.
    struct Tracked {
        QString id;              // 32 lower-case hex characters
        QString key;             // the message's token at the tracking service
        QString accountID;
        QString messageID;
        QString subject;
        QList<MailAddress> recipients;
        QStringList links;       // rewritten link targets, in the order of their numbers
        Date sentAt;
        bool asksReceipt = false;
        bool tracksOpens = false;
        std::optional<QString> channel;

        QJsonObject toJson() const;
        static Tracked fromJson(const QJsonObject &o);
        friend bool operator==(const Tracked &a, const Tracked &b);
    };

    // One thing that happened to a tracked message.
    struct Event {
        enum class Kind { open, click, receipt };
        QString id;
        QString trackedID;
        Kind kind = Kind::open;
        std::optional<QString> link;
        Date at;
        QString via;
        std::optional<MailAddress> from;

        QJsonObject toJson() const;
        static Event fromJson(const QJsonObject &o);
        friend bool operator==(const Event &a, const Event &b);
    };

    // One row of the activity panel: the newest event of a group, how many
    // events of the last 30 days the group holds, and those, newest first.
    struct Line {
        Event event;
        qint64 count = 1;
        QList<Event> events;
        const QString &id() const { return event.id; }
        friend bool operator==(const Line &, const Line &) = default;
    };

    // One item of the service's answer to an events request.
    struct SiteItem {
        qint64 id = 0;
        QString message;
        QString kind;
        std::optional<qint64> link;
        double at = 0;   // milliseconds since 1970
        std::optional<QString> via;
        static SiteItem fromJson(const QJsonObject &o);
    };

    using Site = std::function<std::optional<QUrl>(const QString &path)>;

    // Events older than this are not loaded.
    static constexpr double eventHorizonSeconds = 7776000;   // 90 days
    // Lines and the messages asked about reach back this far.
    static constexpr double recentSeconds = 2592000;         // 30 days
    static constexpr int lineLimit = 100;

    // Without a cache everything stays in memory; without `site` nothing
    // reaches a service. `now` fixes the event horizon of the load.
    MailTracker(PreferencesStore *preferences, MailCache *cache, Site site, QObject *parent = nullptr,
                Date now = Date::now());
    ~MailTracker() override;

    PreferencesStore *preferences() const { return m_preferences; }

    // Newest `sentAt` first.
    const QList<Tracked> &tracked() const { return m_tracked; }
    // Newest `at` first.
    const QList<Event> &events() const { return m_events; }
    std::optional<Tracked> trackedMessage(const QString &id) const;
    bool isPolling() const { return m_isPolling; }

    // At most 100 lines of the events of the last 30 days, newest first.
    QList<Line> lines() const;
    static QString lineKey(const Event &event);

    static QString eventTitle(const Event &event);
    static QString eventText(const Event &event, const Tracked &tracked, qint64 count);
    static QString timesText(const QString &text, qint64 count);
    // The mail proxy that opened the message by itself, if one did.
    static std::optional<QString> proxyName(const Event &event);
    // Lowers the unseen count to the events that are still unseen, never raises it.
    void recountUnseen();

    // Takes tracked messages that arrived through sync: ids already known
    // are ignored; new ones are stored, joined to the list and polling starts.
    void addSynced(const QList<Tracked> &records);
    // Takes the record of a message prepared for sending: first in the list,
    // stored at once, and polling starts.
    void addPrepared(const Tracked &record);

    // OutgoingTracker
    QCoro::Task<OutgoingMessage> prepare(OutgoingMessage message, MailAccount account) override;
    void startPolling() override;
    QCoro::Task<void> checkNow() override;
    void noticeReceipts(const QList<MailMessage> &messages) override;

    // Stores the events not known yet, counts the unseen ones and announces those.
    void record(const QList<Event> &events);
    std::optional<Event> eventFromSite(const SiteItem &item) const;
    static std::optional<QString> receiptSubject(const QString &subject);
    bool hasRecentOpenTracking() const;
    // One pass of the polling loop: asks the service when the interval has
    // passed; false when polling should stop.
    QCoro::Task<bool> pollingPass();
    bool isPollingTaskRunning() const { return !m_polling.isFinished(); }

    // The default announcement: a desktop notification in the "activity" thread.
    void postNotification(const QString &title, const QString &body, const QString &eventID);
    void setNotificationCenter(NotificationCenter *center);

    // The service's transport, the sync group's activity channel, whether a
    // message's events are pushed elsewhere, whether the program is in front,
    // how an event is announced and who may keep it back.
    std::shared_ptr<HTTPClient> transport;
    std::function<std::optional<QString>()> channel = [] { return std::nullopt; };
    std::function<bool(const Tracked &)> arrivesAsPush = [](const Tracked &) { return false; };
    std::function<bool()> isInFront = [] { return false; };
    std::function<void(const QString &title, const QString &body, const QString &eventID)> notify;
    std::function<bool(const Event &, const Tracked &, bool first)> route;
    // Clocks, replaceable in tests.
    std::function<Date()> now = [] { return Date::now(); };
    std::function<MonotonicClock::time_point()> monotonicNow = [] { return MonotonicClock::now(); };
    std::optional<MonotonicClock::time_point> lastPoll;

    // The polling task's nap between passes.
    std::chrono::milliseconds pollingNap{5000};

Q_SIGNALS:
    void trackedChanged();
    void eventsChanged();
    void isPollingChanged();

private:
    void setTracked(QList<Tracked> tracked);
    void setEvents(QList<Event> events);
    void setIsPolling(bool polling);
    static QCoro::Task<void> pollingLoop(QPointer<MailTracker> tracker, CancellationToken token);

    PreferencesStore *m_preferences = nullptr;
    MailCache *m_cache = nullptr;
    Site m_site;
    QPointer<NotificationCenter> m_center;
    QList<Tracked> m_tracked;
    QList<Event> m_events;
    TaskHandle m_polling;
    bool m_isPolling = false;
};

size_t qHash(const MailTracker::Tracked &t, size_t seed = 0);
size_t qHash(const MailTracker::Event &e, size_t seed = 0);

namespace json {
template<>
struct EnumTable<MailTracker::Event::Kind> {
    static constexpr std::array<std::pair<MailTracker::Event::Kind, std::string_view>, 3> entries{{
        {MailTracker::Event::Kind::open, "open"},
        {MailTracker::Event::Kind::click, "click"},
        {MailTracker::Event::Kind::receipt, "receipt"},
    }};
};
} // namespace json

} // namespace qb
