#pragma once

#include "mail/model/MailFolder.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/MoveStep.h"
#include "mail/store/MoveTypes.h"
#include "mail/store/SoundEvent.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WriteLinks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qb {

class StoreSignals;

class MailMessage;

namespace store {
struct StoreHooks;
}
class ListState;
class ReadState;
class ActionWrites;
class FolderReloads;
class KeptWrites;
class MoveWrites;
class MovesAcross;
class GmailLabels;

// The server halves of a move: `writes` within an account, `across` into
// another account's folder, and `kept` the writes kept for a server that
// was away, which a move may end.
struct MoveServerHalves {
    MoveWrites &writes;
    MovesAcross &across;
    KeptWrites &kept;
};

// What a move works beside: the read state `reads` forgets the reads the
// moves made; the undo of each move goes on the undo of `actionWrites`; an
// undo lists a folder again through `reloads` (quietly, with retries) when
// its messages are not all found.
struct MovePeers {
    ReadState &reads;
    ActionWrites &actionWrites;
    FolderReloads &reloads;
};

// Filing, moving and deleting messages, and the undo of moves. Each action
// changes the stored messages at once (one commit), shows its notice,
// registers undo, then writes to the servers folder by folder through
// MoveWrites (or MovesAcross for another account); it returns when those
// writes have ended (done, kept or put back). Mail is deleted for good only
// after the user's yes.
class MessageMoves : public MoveUndoing {
public:
    using Change = MessageCommits::Change;

    // What `ground` holds and the writes outlive the moves. The list widens
    // the moved ids to their conversations and moves the selection on. An
    // undo waits until the changes in the folder it takes messages from
    // landed (the ground's changes underway).
    MessageMoves(MessageCommits &changes, StoreSignals &storeSignals, const StoreGround &ground, ListState &list,
                 const store::StoreHooks &hooks, MoveServerHalves server, MovePeers peers);
    ~MessageMoves();
    MessageMoves(const MessageMoves &) = delete;
    MessageMoves &operator=(const MessageMoves &) = delete;

    // `slotsOfIds`, when given: each id's slot as a look-up just found it.
    QCoro::Task<void> archive(QStringList ids, std::vector<qint32> slotsOfIds = {});
    QCoro::Task<void> moveToSpam(QStringList ids, std::vector<qint32> slotsOfIds = {});
    QCoro::Task<void> fileMessages(QStringList ids, MailFolder::Role role, QString undoName);
    // The same for messages already looked up (the table's own); `foundAt`,
    // when given, holds each one's slot as that look-up found it, and
    // `idsOfMessages` their ids (used when they name them in order).
    QCoro::Task<void> fileStored(QList<MailMessage> messages, MailFolder::Role role, QString undoName,
                                 std::vector<qint32> foundAt = {}, QStringList idsOfMessages = {});
    QCoro::Task<void> move(QStringList ids, QString to, bool announcing, std::optional<QString> undoName,
                           bool registersUndo, bool marksRead);
    // To Trash. Mail that can only go for good (it lies in Trash, or its
    // account has no Trash folder) is never deleted here: it waits for the
    // user's yes (`permanentDeletion`), whichever view asked.
    QCoro::Task<void> deleteMessages(QStringList ids);
    // The question out now; later ones wait their turn, each answered alone.
    const std::optional<store::PermanentDeletion> &permanentDeletion() const { return m_permanentDeletion; }
    // Whether the question out now, or one waiting its turn, names one of `ids`.
    bool asksAbout(const QStringList &ids) const;
    // The user's yes and no to the question out now.
    QCoro::Task<void> confirmPermanentDeletion();
    void cancelPermanentDeletion();
    // The undo and redo handler of every move.
    void undoMoveSteps(QList<store::MoveStep> steps, QString name) override;
    // `shifted`: per step, the messages whose totals were already moved back
    // ahead of them (none when absent); `at`, per step, where its refs were
    // found (see RefSlots).
    QCoro::Task<void> performMoveSteps(QList<store::MoveStep> steps, QList<qint64> shifted = {},
                                       QList<store::RefSlots> at = {});
    // Moves into another account's folder: copies each raw message there,
    // then moves the original to its Trash (or deletes it) once the copy is in.
    QCoro::Task<void> moveAcrossAccounts(QList<MailMessage> messages, MailFolder to, bool announcing,
                                         std::optional<QString> undoName, bool registersUndo);
    void reportNotMoved(int failed, int total, const MailFolder &to, const std::exception &error);
    // The server half of moves across accounts and the rows a crash left.
    MovesAcross &across() { return m_across; }
    // Gmail's labels, which a move from a folder Gmail keeps its mail in adds.
    void setGmailLabels(GmailLabels *labels) { m_gmailLabels = labels; }
    // Messages sharing a Message-ID count once.
    qint64 distinctMessageCount(const QStringList &ids) const;

private:
    QList<MailMessage> storedOf(const QStringList &ids) const;
    // Messages to move to one folder: the ids asked and the stored messages
    // of them, as found in the same turn (not looked up again), and when
    // known each stored one's slot then (checked to hold it still).
    struct Filing {
        QStringList ids;
        QList<MailMessage> stored;
        QString to;
        std::vector<qint32> foundAt = {};
    };
    // Moves within their accounts, each filing's messages to its folder: all
    // in one change of the list (one regrouping, one move of the selection),
    // then their server halves side by side.
    QCoro::Task<void> moveWithin(QList<Filing> filings, bool announcing, std::optional<QString> undoName,
                                 bool registersUndo, bool marksRead, bool endsKeptMoves = true);
    bool marksReadWhenFiled() const;
    // The messages each undo step found (`ids[i]` step i's) back to the step's
    // folder; `putBack[i]` of the step's were put back already.
    QCoro::Task<void> moveBack(QList<store::MoveStep> steps, QList<QStringList> ids, QList<qsizetype> putBack);
    // The hooks the application installed; absent ones do nothing.
    void feel() const;
    void feelMark() const;
    void sound(SoundEvent event) const;
    void askPermanentDeletion(store::PermanentDeletion deletion);
    void takeNextDeletion();
    // Removes the messages here and on their servers, with no undo: only
    // after the user's yes.
    QCoro::Task<void> deletePermanently(QList<MailMessage> messages);

    MessageCommits &m_changes;
    StoreGround m_ground;
    StoreSignals &m_signals;
    ListState &m_list;
    ReadState &m_reads;
    const store::StoreHooks &m_hooks;
    KeptWrites &m_kept;
    MoveWrites &m_serverMoves;
    MovesAcross &m_across;
    ActionWrites &m_actionWrites;
    FolderReloads &m_reloads;
    GmailLabels *m_gmailLabels = nullptr;
    std::optional<store::PermanentDeletion> m_permanentDeletion;
    QList<store::PermanentDeletion> m_nextDeletions;
    // Gone with the owner: moves and undo that resume after an await check this first.
    std::shared_ptr<MessageMoves *> m_alive;
};

} // namespace qb
