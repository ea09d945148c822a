#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/KeptWrite.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/MoveStep.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WritePacer.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class MailMessageFields;
class ActionWrites;
class ChangesUnderway;
class FolderManagement;
class FolderSyncState;
class KeptWrites;
class Notices;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// The server half of moves and permanent deletions. A message the store
// moved or deleted is "unlanded" from the local change until its server
// write ended: done (a moved copy takes the UID the server named), put
// back (cancelled, refused for good, a destination that no longer exists),
// or kept to be tried again, with a row in the later table while it waits.
// Listings leave unlanded messages where the store put them. Undo finds
// the messages of a move step again, also under another id or by their
// Message-ID on the server.
class MoveWrites {
public:
    using FolderBatch = store::FolderBatch;
    using KeptWrite = store::KeptWrite;
    using MoveStep = store::MoveStep;
    using Change = MessageCommits::Change;
    // Edits a message put back in the update that puts it back (its folder
    // and UID set already); the slot still holds the message as it was.
    using PutBackEdit = std::function<void(const StoredMessages &table, qint32 slot, MailMessageFields &fields)>;

    // What `ground` holds and `kept` outlive the moves.
    // The folders, sessions and listings' totals and UIDVALIDITY are read
    // from the ground's directory and listing state; a move forgets the
    // listings it touched there. Each write goes through the pacing of
    // `writes`; its failures are shown and reported through the ground's
    // notices (and the error sound of `hooks`). A destination gone on its
    // server has its account's folders read again through `folders`. A
    // message moved again while its earlier move is on its way waits for that
    // move to land among the ground's changes underway.
    MoveWrites(MessageCommits &changes, const StoreGround &ground, KeptWrites &kept, ActionWrites &writes,
               const store::StoreHooks &hooks, FolderManagement &folders);
    ~MoveWrites();
    MoveWrites(const MoveWrites &) = delete;
    MoveWrites &operator=(const MoveWrites &) = delete;

    // Told of each folder's batch of at least StoreTuning::massChange messages
    // moved or deleted on its server (account id, folder id), for the folder
    // they left and the one they went to.
    std::function<void(const QString &accountID, const QString &folderID)> massChanged;

    // Messages whose move or deletion has not reached the server yet.
    QSet<QString> &unlanded() { return m_unlanded; }
    const QSet<QString> &unlanded() const { return m_unlanded; }

    // The local change is made: `before` are the messages as they were,
    // `to` the destination (none: deleted for good). They are unlanded now,
    // and those of accounts without a session are kept until they sign in.
    // `ids`, when given, are theirs in order (their texts shared).
    void began(const QList<MailMessage> &before, const std::optional<MailFolder> &to, const QStringList &ids = {});
    // Of the messages about to move, those without a UID whose earlier move
    // is still on its way (moved again at once): their server half waits
    // for that move to name where they are.
    QStringList awaitLanding(const QList<MailMessage> &moving);
    // Moves each batch on its server (marking `readIDs` read first), then
    // moves on those of `inFlight` once their earlier move landed.
    QCoro::Task<void> moveOnServers(QList<FolderBatch> batches, QList<MailMessage> before, QSet<QString> readIDs,
                                    MailFolder to, QStringList inFlight = {});
    QCoro::Task<void> deleteOnServers(QList<FolderBatch> batches, QList<MailMessage> before);

    // Moves and deletions change the folders' listed totals at once, by
    // folder id; a folder without a total yet gets one from its listing.
    // A shift `ahead` of the stored messages (an Undo that lists before it
    // moves them back) moves the folders' counted totals too, and a listing
    // meanwhile counts it on top of the server's total, until it is taken
    // back as the messages move.
    enum class Shift { withMessages, ahead };
    void shiftTotals(const QHash<QString, qint64> &shifts, Shift shift = Shift::withMessages);
    void takeBackAhead(const QHash<QString, qint64> &shifts);

    // What moves and deletions not landed yet change in a folder's total
    // beside what its server counts: messages moved away (or deleted) here
    // that the server still holds, and those moved in that it does not hold
    // yet; `sending` while a kept one of them is being sent again (the
    // server's count may then hold part of it).
    struct KeptShift {
        qint64 away = 0;
        qint64 into = 0;
        bool sending = false;
    };
    KeptShift keptShift(const QString &folderID) const;

    // Undo. The step's messages in its source, found by id or by Message-ID.
    // `at`, when given, holds each ref's slot as last found (see RefSlots);
    // `foundAt`, when given, gets the slot of each message found, in order.
    QList<MailMessage> findRefs(const MoveStep &step, store::RefSlots *at = nullptr,
                                std::vector<qint32> *foundAt = nullptr) const;
    // Kept moves that never reached the server are given up (the messages
    // go back with their UIDs); the messages still without a UID are left out.
    QList<MailMessage> takeBackKeptMoves(const QList<MailMessage> &found, const MoveStep &step);
    // The same for the steps of one undo (`found[i]` is step i's), all
    // messages going back in one change; `alsoThen`, when given, edits the
    // table in that change after they went back (none went: not called).
    // `alsoEach`, when given, may make part of that edit in each message's
    // own update instead (only where no message goes back twice): what it
    // does, `alsoThen` must find done.
    QList<QList<MailMessage>> takeBackKeptMoves(const QList<QList<MailMessage>> &found, const QList<MoveStep> &steps,
                                                const Change &alsoThen = {}, const PutBackEdit &alsoEach = {});
    // Copies without a UID are looked up on the server by Message-ID; the
    // found ones that have a UID then.
    QCoro::Task<QList<MailMessage>> lookUpMovedCopies(MoveStep step, QList<MailMessage> found, store::RefSlots at = {});

    // The later table's kinds of kept moves and deletions, to read back.
    void addKeptKinds();
    static QString keptMoveKind();
    static QString keptDeletionKind();

    // Background writes the moves started (undo, a folder list read again).
    void keepBackground(TaskHandle task);

private:
    // The batch's source, and `to` when messages went there.
    void noteMassChange(const FolderBatch &batch, const std::optional<QString> &to) const;

    QCoro::Task<void> followMovesInFlight(QStringList ids, QSet<QString> readIDs, MailFolder to);
    // Whether the earlier move of any of `ids` is still on its way to its
    // server: not landed, and not resting in the kept writes.
    bool onTheirWay(const QStringList &ids) const;
    // A folder's move or deletion on an IMAP server, written down before its
    // first command (a crash half way through a COPY, the \Deleted marks
    // and the expunge is finished at the next start), with the steps its
    // session noted; `ended` once its write ended here.
    struct WrittenAhead {
        std::shared_ptr<KeptWrite> write;
        std::shared_ptr<MailSession::MoveSteps> steps = std::make_shared<MailSession::MoveSteps>();
        std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    };
    QCoro::Task<std::optional<WrittenAhead>> writeDownAhead(FolderBatch batch, QList<MailMessage> before,
                                                            std::optional<MailFolder> to);
    // Tells the row of a move written down (by its key) each step its session made.
    MailSession::MoveNote noteSteps(std::shared_ptr<KeptWrite> write, std::shared_ptr<MailSession::MoveSteps> steps,
                                    std::shared_ptr<bool> ended) const;
    // Runs one folder's move or deletion through the pacing; a failed one is
    // put back or kept. False when the moves went away meanwhile.
    QCoro::Task<bool> writeFolderBatch(FolderBatch batch, QList<MailMessage> before, std::optional<MailFolder> to,
                                       WritePacer::Body write, std::optional<WrittenAhead> ahead = std::nullopt);
    void batchFailed(const FolderBatch &batch, const QList<MailMessage> &before, const std::optional<MailFolder> &to,
                     std::exception_ptr failure, const std::optional<WrittenAhead> &ahead);
    KeptWrite keptMoveWrite(const MailFolder &source, const std::optional<MailFolder> &to,
                            const QList<MailMessage> &before, std::optional<QString> unsentFrom,
                            const std::optional<WrittenAhead> &ahead = std::nullopt);
    // A kept move or deletion read back at a start, its messages still where
    // they were in the saved table (the crash came before the moved ones were
    // saved): they go where the action put them.
    void placeAsKept(const KeptWrite &write);
    // What a kept move's write, undo and follow-up act on: the record's
    // values, passed as they are when the write is made here.
    struct KeptMove {
        QString accountID;
        QString from;
        QString path;
        QString to;
        QString toPath;
        MailSession::UIDs uids;
        QHash<QString, QPair<QString, quint32>> was;   // id -> folder, uid
    };
    // Read back from a kept record.
    bool fillKeptMove(KeptWrite &write, const QList<MailMessage> &before);
    bool fillKeptMove(KeptWrite &write, KeptMove move, const QList<MailMessage> &before);
    struct PutBack {
        QStringList ids;
        QHash<QString, QPair<QString, quint32>> was;   // id -> folder, uid
        // Where ids[i] was last seen, when known: looked at first (each checked).
        store::RefSlots at = {};
    };
    void putBackMoved(const QStringList &ids, const QHash<QString, QPair<QString, quint32>> &was);
    void putBackMoved(const QList<PutBack> &putBacks, const Change &alsoThen = {}, const PutBackEdit &alsoEach = {});
    QList<MailMessage> giveUpKeptMoves(const QList<MailMessage> &found, const MoveStep &step);
    void putBackDeleted(const QStringList &ids, const QList<MailMessage> &before, const QString &folderID);
    void dropUnsentMoves(const QStringList &ids, const QString &from, const std::optional<QString> &to);
    // Moved messages get the destination UIDs the server named.
    void takeMovedUIDs(const QStringList &ids, const QList<quint32> &uids, const QString &to,
                       const MailSession::MovedUIDs &named);
    void landed(const QStringList &ids);

    MessageCommits &m_changes;
    StoreGround m_ground;
    KeptWrites &m_kept;
    ActionWrites &m_writes;
    const store::StoreHooks &m_hooks;
    FolderManagement &m_folders;
    QSet<QString> m_unlanded;
    // Messages moved again while their last server move ran, and where the
    // server put them when it answered (folder and UID).
    QSet<QString> m_awaitingLanding;
    QHash<QString, QPair<QString, quint32>> m_landedAt;
    QList<TaskHandle> m_background;
    // Gone with the moves: a write that resumes after an await checks this first.
    std::shared_ptr<MoveWrites *> m_alive;
    // While the kept moves of an undo are given up: what they put back, in one change at the end.
    std::optional<QList<PutBack>> m_puttingBack;
    // The step whose kept moves are being given up, whose refs' slots tell
    // where the messages they put back are.
    const MoveStep *m_givingUp = nullptr;
};

} // namespace qb
