#pragma once

#include "platform/calendarstore/CalendarStore.h"

#include <QHash>
#include <QMutex>
#include <memory>

class QTimer;

namespace qb {

// The calendars of Evolution Data Server, which GNOME Calendar and
// Evolution share with their online accounts, over libecal. Changes made
// there by any program arrive through the store's views as `changed`.
class EdsCalendarStore : public CalendarStore {
    Q_OBJECT
public:
    static constexpr const char *registryService = "org.gnome.evolution.dataserver.Sources5";

    // Whether Evolution's registry answers on the session bus or the bus
    // can start it; QUILLBOX_CALENDAR_STORE=local says no, =eds yes.
    static bool isOnSessionBus();
    // QUILLBOX_CALENDAR_STORE=local: our own files are the calendars, whatever the bus holds.
    static bool isRuledOut();
    // The store when Evolution's registry answers; none (and why) otherwise.
    static std::unique_ptr<EdsCalendarStore> connect(QString *why = nullptr);
    ~EdsCalendarStore() override;

    QString name() const override { return QStringLiteral("eds"); }

    QList<StoreCalendar> calendars() const override;
    std::optional<QString> defaultCalendarID() const override;
    QList<StoreSource> sources() const override;
    QString createCalendar(const QString &title, StoreColor color, const QString &sourceID) override;

    QList<StoreEvent> events(Date start, Date end, const QStringList &calendarIDs) const override;
    std::optional<StoreEvent> event(const QString &eventID) const override;
    QString saveEvent(const StoreEvent &event, std::optional<Date> occurrence, StoreSpan span, bool writesRules) override;
    void removeEvent(const QString &eventID, std::optional<Date> occurrence, StoreSpan span) override;
    QString importEvent(const QByteArray &ics, const QString &calendarID) override;
    int importOccurrences(const QString &eventID, const QByteArray &ics) override;
    bool setParticipation(const QString &eventID, std::optional<Date> occurrence, const QString &address, const QString &name,
                          StoreParticipant::Status status) override;
    std::optional<QString> unreachable() const override;

    struct Private;

private:
    explicit EdsCalendarStore(std::unique_ptr<Private> d);
    void announce();
    // A calendar's service went away: it stays listed, says it can't be
    // reached, and is opened again once the service is back.
    void lose(const QString &calendarID);
    void reconnectLater();
    void reconnect();

    static constexpr int firstRetry = 500, lastRetry = 30000; // ms
    std::unique_ptr<Private> d;
    bool m_announcing = false;
    QTimer *m_retry = nullptr;
    int m_retryDelay = firstRetry;
};

} // namespace qb
