#pragma once

#include "mail/model/MailAddress.h"
#include "platform/base/Date.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace qb {

class MailCache;

// The sent messages whose opens, clicks and read receipts are followed, and
// what happened to them. Kept in the cache's "later" table ("tracked" and
// "activity" rows) and loaded when the tracker is made. Main thread only.
//
// What is here is what the cache and sync need; the tracking service's
// registration, polling and the activity lines plug in on top of it.
class MailTracker : public QObject {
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

    // Events older than this are not loaded.
    static constexpr double eventHorizonSeconds = 7776000; // 90 days

    // Without a cache everything stays in memory. `now` fixes the event horizon.
    explicit MailTracker(MailCache *cache, Date now = Date::now(), QObject *parent = nullptr);

    // Newest `sentAt` first.
    const QList<Tracked> &tracked() const { return m_tracked; }
    // Newest `at` first.
    const QList<Event> &events() const { return m_events; }
    std::optional<Tracked> trackedMessage(const QString &id) const;

    // Takes tracked messages that arrived through sync: ids already known
    // are ignored; new ones are stored, joined to the list and polling starts.
    void addSynced(const QList<Tracked> &records);
    // Takes the record of a message prepared for sending: first in the list,
    // stored at once, and polling starts.
    void addPrepared(const Tracked &record);

    // The polling task plugs in here; startPolling runs it when none runs.
    void setPoller(std::function<void()> poller) { m_poller = std::move(poller); }
    void startPolling();
    void pollingEnded() { m_polling = false; }
    bool isPollingStarted() const { return m_polling; }

Q_SIGNALS:
    void trackedChanged();
    void eventsChanged();

private:
    void setTracked(QList<Tracked> tracked);

    MailCache *m_cache = nullptr;
    QList<Tracked> m_tracked;
    QList<Event> m_events;
    std::function<void()> m_poller;
    bool m_polling = false;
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
