#pragma once

#include "platform/base/Date.h"
#include "tracking/MailTracker.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

class PreferencesStore;

// The rules of the activity panel and its button: the button's title and
// badge, the empty state, the rows of the tracker's lines with their texts,
// times and unfolded times, and what a click does. Main thread.
class ActivityModel : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The stored message an account sent under this Message-ID, by id; none when not stored.
        std::function<std::optional<QString>(const QString &accountID, const QString &messageID)> findSentMessage;
        std::function<void(const QString &messageID)> openMessage;
        std::function<void()> openTrackingSettings;
        // Closes the panel.
        std::function<void()> close;
    };

    struct Entry {
        QString id;
        MailTracker::Event::Kind kind = MailTracker::Event::Kind::open;
        QString time;
        std::optional<QString> proxy;   // shown as "· name"
    };

    struct Row {
        QString id;
        MailTracker::Event::Kind kind = MailTracker::Event::Kind::open;
        qint64 count = 1;
        QString text;
        QString time;
        std::optional<QString> sentMessageID;
        QString help;          // "Open the message" when the sent message is stored
        bool expanded = false;
        QString toggleText;    // empty for a line of one event
        QList<Entry> entries;  // when expanded
    };

    static constexpr int rowLimit = 300;

    ActivityModel(MailTracker *tracker, Hooks hooks, QObject *parent = nullptr);

    MailTracker *tracker() const { return m_tracker; }

    static QString buttonTitle(qint64 unseen);
    // The badge's words, none when there is nothing unseen.
    static std::optional<QString> badgeText(qint64 unseen);
    qint64 unseen() const;

    // The list shows once the tracker holds any event, the empty state before.
    bool showsList() const;
    QString emptyMessage() const;
    bool offersSettings() const;
    bool isPolling() const;

    QList<Row> rows() const;
    Row row(const MailTracker::Line &line) const;

    bool isExpanded(const QString &lineID) const { return m_expanded.contains(lineID); }
    void toggle(const QString &lineID);
    // A click on a row: opens its sent message when there is one.
    void activate(const QString &lineID);
    void pressSettings();
    void checkNow();

    // The panel is being shown: every line folded, the activity seen.
    void panelShown();
    static void markSeen(PreferencesStore &preferences, Date now);

    std::function<Date()> now = [] { return Date::now(); };

    static QString absoluteTime(Date at);
    static QString relativeTime(Date at, Date now);
    static QString entryTime(Date at);

Q_SIGNALS:
    // Anything the panel shows changed.
    void changed();

private:
    QPointer<MailTracker> m_tracker;
    Hooks m_hooks;
    QSet<QString> m_expanded;
};

} // namespace qb
