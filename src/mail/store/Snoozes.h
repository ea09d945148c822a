#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/Snooze.h"
#include "mail/model/SnoozeReturn.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/SoundEvent.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class SnoozeTells;
struct Snooze;
class StoreSignals;
class UrgentTicks;

class MailMessage;

namespace store {
struct StoreHooks;
}

class Notices;
class StoreDirectory;
class LaterTimer;
class MailCache;
class MailNotifier;
class FolderManagement;
class FolderReloads;
class MessageMoves;
class ReadState;
class StoredMessages;
struct StoreTuning;

// What a snooze works beside: a wake-up lists the snooze folder quietly
// through `reloads` and marks the message unread in `reads`; a snooze
// folder made on the server is found by reading the account's folders again
// through `folders`. Messages go to and from the snooze folder through
// `moves`, without a notice.
struct SnoozePeers {
    FolderReloads &reloads;
    ReadState &reads;
    FolderManagement &folders;
    MessageMoves &moves;
};

// Snoozed messages: they move into their account's snooze folder (made on
// the server when it has none), and a record of each, found again later by
// its Message-ID, waits in the "later" table for its time; records from
// other devices merge in by key. When its time comes the message is marked
// unread and moved back to the folder it came from, once: its record goes
// with the wake-up, and a wake-up that can't finish is tried again later.
class Snoozes {
public:
    using Notice = store::Notice;
    using Change = MessageCommits::Change;

    // What `ground` holds, `later` and `cache` (may be null: nothing is
    // saved) outlive these. The folders and sessions are the ground's
    // directory's (a message wakes in the folder of its path, else the
    // inbox); `hooks` hear the analytics. The snoozed messages are found
    // among the ground's messages, else asked of the account's session by
    // their Message-ID; an undone snooze and a woken message play through
    // `hooks`. What `peers` do for a snooze is said there; a snooze
    // registers its undo.
    Snoozes(MessageCommits &changes, UrgentTicks &urgent, SnoozeTells &tells, StoreSignals &storeSignals,
            MailNotifier *notifier, const StoreGround &ground, const store::StoreHooks &hooks, LaterTimer &later,
            MailCache *cache, SnoozePeers peers);
    ~Snoozes();
    Snoozes(const Snoozes &) = delete;
    Snoozes &operator=(const Snoozes &) = delete;

    // The stored message of the snooze in the folder, by its Message-ID in
    // any of its forms; one with a UID before one without.
    std::optional<MailMessage> stored(const Snooze &snooze, const QString &folderID) const;

    const QList<Snooze> &records() const { return m_records; }
    void setRecords(QList<Snooze> records);
    const QList<SnoozeReturn> &returns() const { return m_returns; }
    void setReturns(QList<SnoozeReturn> returns);

    // Every message of `ids` with a UID and a Message-ID moves into its
    // account's snooze folder until `until`; a message snoozed already only
    // changes its time. Never throws.
    QCoro::Task<void> snooze(QStringList ids, Date until);
    // The account's snooze folder, created on its server when it has none.
    // Throws when neither is possible.
    QCoro::Task<MailFolder> ensureFolder(QString accountID);
    // "Unsnooze Now": the snoozes of these messages' Message-IDs, in every
    // account, wake now.
    QCoro::Task<void> unsnooze(QStringList ids);
    void keep(const Snooze &snooze);
    void forget(const Snooze &snooze);
    // Snoozes from another device: `received` added or replaced by key,
    // `removedKeys` forgotten.
    void save(const QList<Snooze> &received, const QStringList &removedKeys);
    QCoro::Task<void> wake(Snooze snooze);

    // The later timer's source: the earliest moment and the run of the due.
    std::optional<Date> nextMoment() const;
    QCoro::Task<bool> runDue(Date now);

private:
    // Wakes what is due at once: each snooze folder listed once for all that
    // wake from it, their messages moved back side by side, and the folders
    // they went back to listed behind them (not awaited).
    QCoro::Task<void> wakeAll(QList<Snooze> due);
    QCoro::Task<void> wakeFrom(QString folderID, QList<Snooze> snoozes, std::shared_ptr<QStringList> backTo);
    // One snooze after its folder was listed; the folder it went back to.
    QCoro::Task<std::optional<QString>> wakeListed(Snooze snooze, MailFolder from);
    // The snoozed message asked of the server by its Message-ID and stored
    // as the folder's listing would; none when the server has none. Throws
    // the server's failure.
    QCoro::Task<std::optional<MailMessage>> findOnServer(Snooze snooze, MailFolder folder);
    // The folder a woken message goes back to.
    std::optional<MailFolder> returnFolder(const QString &accountID, const QString &path) const;
    void retry(const Snooze &snooze);
    void noteReturn(const QString &messageID);
    void setNotice(Notice notice) const;
    void playSound(SoundEvent event) const;
    // A message back from snooze: the user is told (not in a paused account
    // or one outside the workspace) with a sound, a toast and, with a
    // notifier, a notification.
    void tellWoke(const Snooze &snooze, const MailMessage &woken);

    MessageCommits &m_changes;
    UrgentTicks &m_urgent;
    SnoozeTells &m_tells;
    StoreSignals &m_signals;
    MailNotifier *m_notifier;
    StoreGround m_ground;
    const store::StoreHooks &m_hooks;
    LaterTimer &m_later;
    MailCache *m_cache = nullptr;
    FolderReloads &m_reloads;
    ReadState &m_reads;
    FolderManagement &m_folders;
    MessageMoves &m_moves;
    QList<Snooze> m_records;
    QList<SnoozeReturn> m_returns;
    // Gone with the snoozes: a task that resumes after a wait checks this first.
    std::shared_ptr<Snoozes *> m_alive;
};

} // namespace qb
