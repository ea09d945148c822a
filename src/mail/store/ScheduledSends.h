#pragma once

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/ScheduledSend.h"
#include "mail/store/SoundEvent.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

namespace store {
struct StoreHooks;
}

class DraftCopies;
class FolderReloads;
class FollowUps;
class Sending;
class ListState;
class Notices;
class BackgroundTasks;
class StoreDirectory;
class StoreSignals;
class ListForgets;
class LaterServer;
class LaterTimer;
class MailCache;
class Wakeup;
struct StoreTuning;

// How a due send goes: through `sending`; one the send-later service made
// has its saved copy let go of in `drafts` and Sent listed again by
// `reloads`.
struct DueSending {
    Sending &sending;
    DraftCopies &drafts;
    FolderReloads &reloads;
};

// Sends at a chosen time, and sends waiting to be tried again: kept in the
// "later" table, delivered by the later timer through the store's one send
// operation, retried while the failure may pass, and stopped (with the user
// told) when it can't or when the server kept refusing it for hours. A send keeps the Message-ID of its first try, and its
// row goes the moment the server took it: tried again, also after a crash,
// it is the same message, and once taken it is never tried again. With the
// user's consent a scheduled send is handed to the send-later service,
// followed there and taken back before it changes or goes from here.
class ScheduledSends {
public:
    using Notice = store::Notice;
    using ErrorKind = store::ErrorKind;

    // What `ground` holds, `later` and `cache` (may be null: nothing is
    // saved) outlive these. The hooks give a draft back to the user (none:
    // nobody takes it), hear the analytics and prepare a message's tracking;
    // they outlive the sends. A send that leaves the list leaves the
    // selection of `list`; whether the user agreed to the send-later service
    // is read from the ground's directory's preferences. A sent message's
    // reminder is kept by `followUps`. A change of the sends is announced on
    // `storeSignals` and makes the lists stale through `forgets`.
    ScheduledSends(StoreSignals &storeSignals, ListForgets &forgets, const StoreGround &ground, ListState &list,
                   FollowUps &followUps, const store::StoreHooks &hooks, LaterTimer &later, MailCache *cache,
                   DueSending sending);
    ~ScheduledSends();
    ScheduledSends(const ScheduledSends &) = delete;
    ScheduledSends &operator=(const ScheduledSends &) = delete;
    // The send-later service; absent: never used.
    void setLaterServer(std::shared_ptr<LaterServer> server) { m_laterServer = std::move(server); }

    const QList<ScheduledSend> &sends() const { return m_sends; }
    void setSends(QList<ScheduledSend> sends);
    std::optional<ScheduledSend> find(const QUuid &id) const;
    std::optional<ScheduledSend> byListID(const QString &listID) const;
    static QString listID(const ScheduledSend &send);
    // "“Subject” hasn't been sent yet …", the error line of a send that waits long.
    static QString stillWaitingText(const ScheduledSend &send);
    // The pause before the next try of a send the user scheduled that the
    // server has been refusing for `failing` seconds: a minute at first,
    // longer later.
    static double retryDelay(double failing);

    void schedule(Draft draft, Date sendAt);
    // Claims the send in the cache first (another copy of the app over the
    // same data may have it too), then hands it to the server.
    QCoro::Task<void> deliver(ScheduledSend send);
    // Being handed to the server now: Edit and Delete wait for the outcome.
    bool isGoing(const QUuid &id) const { return m_going.contains(id); }
    void keepWaiting(const ScheduledSend &send, Date since, const std::exception &error);
    QCoro::Task<void> sendNow(ScheduledSend send);
    // Takes the send out of the schedule and hands back its draft; one
    // being handed to the server waits for the outcome, and one that went
    // gives nothing back (the user is told).
    QCoro::Task<std::optional<Draft>> change(ScheduledSend send);
    void forget(const ScheduledSend &send);
    // A draft whose send failed for a passing reason waits under `id`
    // (a new one when absent), going out under `messageID` when tried again.
    void keepForRetry(const Draft &draft, std::optional<QUuid> id = std::nullopt,
                      std::optional<QString> messageID = std::nullopt);
    // A send nobody can take back: it stays, marked with `failure`.
    void keepFailed(ScheduledSend send, const QString &failure);
    void markFailedForGood(const QUuid &id, const QString &failure);
    // The later timer's source: the earliest moment and the run of the due.
    std::optional<Date> nextMoment() const;
    QCoro::Task<bool> runDue(Date now);

    // The send-later service.
    QCoro::Task<void> handOver(ScheduledSend send);
    QCoro::Task<void> handOverLocal();
    QCoro::Task<void> checkOnServer(ScheduledSend send);
    QCoro::Task<bool> takeBackFromServer(ScheduledSend send);
    QCoro::Task<void> sendFromHere(ScheduledSend send);
    void sentByServer(const ScheduledSend &send);

private:
    // A send being handed to the server, and who waits for its outcome.
    struct Going {
        QString row;
        bool claimed = false;
        bool sent = false;
        bool over = false;
        QList<std::shared_ptr<Wakeup>> waiting;
        void settle();
        QCoro::Task<void> outcome();
    };
    enum class Claim { mine, gone, elsewhere };
    struct Claimed {
        Claim claim = Claim::mine;
        std::optional<ScheduledSend> stored;
    };
    QCoro::Task<Claimed> claim(ScheduledSend send);
    void endGoing(const QUuid &id);

    void write(const QUuid &id);
    void edit(const QUuid &id, const std::function<void(ScheduledSend &)> &change);
    void setNotice(Notice notice) const;
    void playSound(SoundEvent event) const;
    bool reopen(const Draft &draft) const;
    std::optional<MailAccount> account(const QString &accountID) const;
    void reportError(const std::exception &error, const QString &operation, const std::optional<MailAccount> &account,
                     bool shown, bool force) const;
    void notReachedNotice() const;
    // "Couldn't send the scheduled “Subject”" with the account's suffix.
    QString scheduledFailureOpening(const ScheduledSend &send) const;
    // A scheduled send that failed for a reason that may pass: tried again
    // later, or, after trying long enough, stopped with the user told.
    void keepTrying(const ScheduledSend &send, const std::exception &error, const MailAccount &account);

    StoreSignals &m_signals;
    ListForgets &m_forgets;
    // The send-later service, when the user agreed to it.
    std::shared_ptr<LaterServer> m_laterServer;
    StoreGround m_ground;
    ListState &m_list;
    FollowUps &m_followUps;
    const store::StoreHooks &m_hooks;
    LaterTimer &m_later;
    MailCache *m_cache = nullptr;
    Sending &m_sending;
    DraftCopies &m_drafts;
    FolderReloads &m_reloads;
    QList<ScheduledSend> m_sends;
    QSet<QUuid> m_checkingTooLate;
    QHash<QUuid, std::shared_ptr<Going>> m_going;
    // Gone with the sends: a task that resumes after a wait checks this first.
    std::shared_ptr<ScheduledSends *> m_alive;
};

} // namespace qb
