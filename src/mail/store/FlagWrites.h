#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/store/KeptWrite.h"
#include "mail/store/RecentFlagWrite.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/WritePacer.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class ActionWrites;
class ReadMarking;
class StarReverting;
class StoreDirectory;
class FolderSyncState;
class KeptWrites;
class StoredMessages;
struct StoreTuning;

// The read and star writes that message actions share, and the recent
// writes whose local state is trusted over listings: a batch that went
// through is trusted for flagWriteDoubt; one that failed is trusted for a
// day and kept (tried again against the account's session of the moment,
// across quitting too) or put back. A newer mark of a message replaces the
// kept one, so an older write never undoes a newer one.
class FlagWrites final {
public:
    using FolderBatch = store::FolderBatch;
    using KeptWrite = store::KeptWrite;
    using RecentFlagWrite = store::RecentFlagWrite;

    // A flag write of one action, batch by batch (read, unread, star).
    struct Write {
        QString what;       // "Couldn't mark the message as read"
        QString function;   // the action's name in error reports
        // The server call for one batch on the given session.
        std::function<QCoro::Task<void>(std::shared_ptr<MailSession> session, FolderBatch batch)> call;
        // The local state to trust: `trust` arguments of a batch.
        std::optional<bool> isUnread;
        std::optional<bool> isFlagged;
        // Puts a batch's local change back (cancelled, refused, given up).
        std::function<void(const FolderBatch &batch)> revert;
    };

    // `kept` and `tuning` outlive the writes.
    // A write goes through the account's session of the moment in
    // `directory`; a kept one carries its folder's UIDVALIDITY from `listing`.
    // Each write goes through the pacing of `writes` (a server's limit waited
    // out). Whose mail a recent write was is read in `messages`.
    FlagWrites(const StoreDirectory &directory, const FolderSyncState &listing, const StoredMessages &messages,
               KeptWrites &kept, ActionWrites &writes, const StoreTuning &tuning);
    ~FlagWrites();
    FlagWrites(const FlagWrites &) = delete;
    FlagWrites &operator=(const FlagWrites &) = delete;

    // Told of each folder's batch of at least StoreTuning::massChange
    // messages written on its server (account id, folder id).
    std::function<void(const QString &accountID, const QString &folderID)> massChanged;

    // A kept write read back after a restart puts its local change back
    // through these, built after the writes; each sets itself while it lives.
    void setReads(ReadMarking *reads) { m_reads = reads; }
    void setStars(StarReverting *stars) { m_stars = stars; }

    // Writes each batch through the pacing, trusting or keeping it as above.
    QCoro::Task<void> write(QList<FolderBatch> batches, Write write);
    // Flag writes of accounts without a session are kept until they sign in;
    // a newer mark of a message replaces the kept one. `idsOfMessages`, when
    // given, holds the text of each message's id, in the same order.
    void keepUnsent(const QList<MailMessage> &messages, const Write &write, const QStringList &idsOfMessages = {});
    // The later table's kind of kept flag writes, to read back.
    void addKeptKind();

    // The local read or star state of `ids` is trusted over listings for
    // `seconds`, its write not answered yet; `forget` drops the read or star part.
    void trust(const QStringList &ids, std::optional<bool> isUnread, std::optional<bool> isFlagged, double seconds);
    // The server answered the write of these values: trusted for `seconds`
    // more, and what a listing started after now says differently was
    // changed there since. A part marked otherwise meanwhile waits for its
    // own answer.
    void trustAnswered(const QStringList &ids, std::optional<bool> isUnread, std::optional<bool> isFlagged,
                       double seconds);
    void forget(const QStringList &ids, bool readPart, bool starPart);
    const QHash<QString, RecentFlagWrite> &recent() const { return m_recent; }
    void noteRecent(const QString &id, RecentFlagWrite write) { m_recent.insert(id, write); }
    void dropRecent(const QString &id) { m_recent.remove(id); }
    // A read or star the user wrote moments ago wins over a listed header.
    // A listing started (at `listedSince`) after the write was answered that
    // says otherwise tells another's change: it shows when the trust ends,
    // unless a later listing showed the written state again (the first one
    // lagged behind our write).
    MailMessage applyRecent(MailMessage message, std::optional<ContinuousClock::time_point> listedSince = {});
    // Values a server reported over a trusted write, due as its trust ends:
    // by message id, the read and the star state to take (none: as it is).
    using Reports = QHash<QString, std::pair<std::optional<bool>, std::optional<bool>>>;
    std::function<void(const Reports &)> reportsDue;
    // Hands over the reports of entries whose trust ended, and waits for the
    // next one to end (the timer calls it; a test that moved the clock too).
    void handOverReports();

    // The trust's clock, against which listings' starts (the continuous
    // clock) are read; tests move it ahead once their listings ran.
    std::function<ContinuousClock::time_point()> clock;
    ContinuousClock::time_point now() const { return clock ? clock() : ContinuousClock::now(); }

private:
    KeptWrite keptWrite(const Write &flags, const MailFolder &source, const QList<quint32> &uids,
                        const QStringList &ids);
    bool fillKept(KeptWrite &write);
    // Whether a kept flag write of the read or star part is there to supersede.
    bool supersedes(bool readPart, bool starPart) const;
    void supersede(const QSet<QString> &ids, bool readPart, bool starPart);
    void armReports();

    const StoreDirectory &m_directory;
    const FolderSyncState &m_listing;
    const StoredMessages &m_messages;
    KeptWrites &m_kept;
    ActionWrites &m_writes;
    const StoreTuning &m_tuning;
    ReadMarking *m_reads = nullptr;
    StarReverting *m_stars = nullptr;
    QHash<QString, RecentFlagWrite> m_recent;
    TaskHandle m_reportsTimer;
    std::optional<ContinuousClock::time_point> m_reportsAt;
    // Gone with the writes: a write that resumes after an await checks this first.
    std::shared_ptr<FlagWrites *> m_alive;
};

} // namespace qb
