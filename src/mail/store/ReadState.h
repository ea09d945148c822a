#pragma once

#include "mail/model/MailMessage.h"
#include "mail/model/Mailbox.h"
#include "mail/store/KeptWrite.h"
#include "mail/store/ListShown.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/WriteLinks.h"
#include "platform/base/Async.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/StoreGround.h"
#include "mail/store/ThreadIndex.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailboxMembership;
namespace store {
struct StoreHooks;
}
class ActionWrites;
class ListState;
class Notices;
class BackgroundTasks;
class StoreDirectory;
class StorePreferences;
class FlagWrites;
class SelectionSet;
struct StoreTuning;

// Read and unread. The user's explicit marks change the stored messages at
// once, offer undo and are written to the servers. Opened messages are
// marked read by the reading preference: at once, after a delay while they
// stay selected, or when the selection leaves them; such a read is local
// first ("unsynced") and written once, so a listing that still shows the
// message unread doesn't undo it meanwhile.
class ReadState : public ListReading, public ReadMarking {
public:
    using Change = MessageCommits::Change;

    // What `ground` holds and the flag writes outlive the read state. The
    // user's marks register their undo on `actionWrites` and tap through
    // `hooks`; the folders a mark writes count as changing on their servers
    // (the ground's changes underway) while the write runs.
    ReadState(MessageCommits &changes, MailboxMembership &membership, const StoreGround &ground, ListState &list,
              ActionWrites &actionWrites, const store::StoreHooks &hooks, FlagWrites &flags);
    ~ReadState();
    ReadState(const ReadState &) = delete;
    ReadState &operator=(const ReadState &) = delete;

    // The user's marks.
    QCoro::Task<void> setUnread(bool unread, QStringList ids, bool registersUndo);
    // The background read mark of opened messages.
    QCoro::Task<void> syncReads(QStringList ids);
    // The listed conversations by position; kept until what they were built from changes.
    store::ThreadIndex threadIndex();

    // Opened messages (`inWindow`: in a window of their own).
    void readAfterOpen(const QStringList &ids, bool inWindow) override;
    void readAfterMove(const QStringList &ids) override;
    // Marks the messages waiting for the selection to leave them, once it has.
    void readLeftMessages() override;
    const QStringList &readOnLeaving() const { return m_readOnLeaving; }
    bool hasDelayedRead() const { return !m_delayedRead.isFinished(); }
    void cancelDelayedRead() override { m_delayedRead.cancel(); }

    // The ids with the other accounts' copies of their conversations in the list.
    QStringList expandToConversations(const QStringList &ids) const;
    // The stored messages of those ids, each once, in that order.
    // `slotsOfIds`, when given, holds each id's slot as a look-up found it
    // (a slot that no longer holds its id is looked up again); `foundAt`, when
    // given, is told each message's slot, in the same order.
    QList<MailMessage> expandedMessages(const QStringList &ids,
                                        const std::vector<StoredMessages::Slot> &slotsOfIds = {},
                                        std::vector<StoredMessages::Slot> *foundAt = nullptr) const;
    // Read here at once; markRead then writes what is still unsynced.
    void markReadLocally(const QStringList &ids);
    QCoro::Task<void> markRead(QStringList ids);
    // Read here, not yet written to the servers.
    const QSet<QString> &unsyncedReads() const { return m_unsyncedReads; }
    void forgetUnsynced(const QSet<QString> &ids) { m_unsyncedReads.subtract(ids); }
    // The server took the messages as read by a command for their whole
    // folder: a read mark of ours still trusted over listings is this one
    // now, answered.
    void readOnServer(const QSet<QString> &ids);
    // Messages marked read by their move: no read of theirs waits, the listings' unread is doubted.
    void readByMove(const QStringList &ids);

    // Sets the stored messages' unread state in one change that touches flags only.
    void setStoredUnread(const QList<StoredMessages::Slot> &rows, bool unread);
    // Puts back the local change of a read write of `unread` for the batch's messages that still show it.
    void revertReadWrite(const store::FolderBatch &batch, bool unread);
    // The undo of a read mark, and a kept read write given up.
    QCoro::Task<void> markUnreadAgain(bool unread, QStringList ids) override;
    // The same where a change of the caller's gave `stored` of them that
    // state already (the one change an undo makes): the rest follows.
    // `at`: where the caller last found each of `ids` (-1 where not known).
    QCoro::Task<void> markUnreadAgain(bool unread, QStringList ids, QSet<QString> stored,
                                      std::vector<qint32> at = {});
    void revertKeptRead(const QStringList &ids, bool unread) override;

private:
    bool isMessageUnread(const QString &id) const;
    // Marks exactly `changing`, here and on the servers; those of `stored`
    // show the state in the table already.
    QCoro::Task<void> applyUnread(bool unread, QList<MailMessage> changing, bool registersUndo,
                                  QSet<QString> stored = {});
    void readOpened(const QStringList &ids, bool inWindow, bool nextTurn);
    bool widensToConversations(const Mailbox &selected) const;
    // The slots of the other accounts' copies that `ids` widen to, in stored
    // order; `found` is told the slot of each given id that is stored.
    std::vector<StoredMessages::Slot> conversationCopies(const Mailbox &selected, const QStringList &ids,
                                                         const std::function<void(StoredMessages::Slot)> &found,
                                                         const std::vector<StoredMessages::Slot> &slotsOfIds = {}) const;
    void startDelayedRead(QStringList opened, QStringList widened);
    quint64 threadIndexReads() const;

    MessageCommits &m_changes;
    StoreGround m_ground;
    MailboxMembership &m_membership;
    ListState &m_list;
    ActionWrites &m_actionWrites;
    const store::StoreHooks &m_hooks;
    FlagWrites &m_flags;
    TaskHandle m_delayedRead;
    QStringList m_readOnLeaving;
    QSet<QString> m_unsyncedReads;
    std::optional<store::ThreadIndexMemo> m_threadIndexMemo;
    // Gone with the owner: reads that resume after an await check this first.
    std::shared_ptr<ReadState *> m_alive;
};

} // namespace qb
