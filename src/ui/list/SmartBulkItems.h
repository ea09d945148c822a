#pragma once

#include "mail/model/Mailbox.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QMenu;

namespace qb {

class LoadingBar;
class MailStore;

// The two bulk actions of a Smart Inbox category: mark everything the list
// shows as read, or archive it. The ids are those the list shows when the
// menu is made; mail that arrives later is left alone. While the server
// writes of a run go on, the run is told, so that a large list shows its
// progress.
class SmartBulkItems : public QObject {
    Q_OBJECT
public:
    enum class Kind { markRead, archive };
    struct Run {
        Kind kind;
        qint64 count = 0;
        bool operator==(const Run &) const = default;
    };

    SmartBulkItems(MailStore *store, Mailbox mailbox, QObject *parent = nullptr);

    // The ids of what the list shows now, in list order.
    QStringList shownIDs() const;
    // Adds "Mark All as Read" and "Archive All" over the ids shown now.
    void addTo(QMenu *menu);
    void markAllRead(QStringList ids);
    void archiveAll(QStringList ids);

    // The runs whose server writes are still going on, oldest first.
    const QList<Run> &running() const { return m_running; }
    // "Marking 12,000 messages as read…", "Archiving 1 message…"; empty when idle.
    QString progressText() const;

signals:
    void runningChanged();

private:
    void start(Kind kind, QStringList ids);
    QPointer<MailStore> m_store;
    Mailbox m_mailbox;
    QList<Run> m_running;
};

// The line that shows the bulk runs' progress: their text over a flowing
// bar, hidden while nothing runs.
class BulkProgress : public QWidget {
    Q_OBJECT
public:
    BulkProgress(SmartBulkItems *items, QWidget *parent = nullptr);
    QString text() const;

private:
    void follow();
    QPointer<SmartBulkItems> m_items;
    QLabel *m_text;
    LoadingBar *m_bar;
};

} // namespace qb
