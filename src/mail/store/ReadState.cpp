// Read and unread: the user's explicit marks with their undo, the read
// mark of opened messages (at once, after a delay or when the selection
// leaves them, locally first and then on the servers), and the index of the
// listed conversations that marking unread keeps to one message each.

#include "mail/store/ChangesUnderway.h"
#include "mail/store/ListShown.h"
#include "mail/store/ReadState.h"
#include "mail/store/ListState.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/Notices.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ActionGrouping.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/ListMemos.h"
#include "mail/store/StoreTuning.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Clocks.h"

#include <algorithm>

namespace qb {

using store::FolderBatch;
using Slot = StoredMessages::Slot;

namespace {

// Builds the write without running it. The caller adds the function name and, where a failed write
// should be taken back locally, the revert.
FlagWrites::Write readWrite(bool unread)
{
    FlagWrites::Write write;
    write.what = unread ? localized("Couldn't mark the message as unread") : localized("Couldn't mark the message as read");
    write.isUnread = unread;
    write.call = [unread](std::shared_ptr<MailSession> session, FolderBatch batch) -> QCoro::Task<void> {
        // The session speaks of seen, the opposite of unread, so marking as unread sends
        // setSeen(false).
        co_await session->setSeen(!unread, batch.uids, batch.path);
    };
    return write;
}

} // namespace

// The list, the action writes and the flag writes each get a pointer back to this object, so all
// three must outlive it. Only this object holds m_alive strongly; tasks keep a weak pointer to it
// and check that before touching `this`.
ReadState::ReadState(MessageCommits &changes, MailboxMembership &membership, const StoreGround &ground, ListState &list,
                     ActionWrites &actionWrites, const store::StoreHooks &hooks, FlagWrites &flags)
    : m_changes(changes), m_ground(ground), m_membership(membership), m_list(list),
      m_actionWrites(actionWrites), m_hooks(hooks), m_flags(flags), m_alive(std::make_shared<ReadState *>(this))
{
    m_list.setReading(this);
    m_actionWrites.setReads(this);
    m_flags.setReads(this);
}

ReadState::~ReadState()
{
    m_list.setReading(nullptr);
    m_actionWrites.setReads(nullptr);
    m_flags.setReads(nullptr);
    // The waiting task captures `this`; cancelling ends its wait, and its check of the weak
    // pointer covers a resumption after this object is gone.
    m_delayedRead.cancel();
}

QCoro::Task<void> ReadState::markUnreadAgain(bool unread, QStringList ids)
{
    return markUnreadAgain(unread, std::move(ids), {});
}

// Ids in `stored` are taken even when the table already shows the wanted state. They still get the
// trust, the notice and the server write, while applyUnread leaves their rows alone. No undo is
// registered, as this is itself the giving back.
QCoro::Task<void> ReadState::markUnreadAgain(bool unread, QStringList ids, QSet<QString> stored,
                                             std::vector<qint32> at)
{
    // Exactly the messages recorded: giving back what a command changed
    // neither widens to conversations nor keeps to their newest.
    QList<MailMessage> changing;
    for (const MailMessage &m : storedMessagesOf(m_ground.messages, ids, at))
        if (m->isUnread != unread || (!stored.isEmpty() && m.id().isIn(stored)))
            changing.append(m);
    return applyUnread(unread, std::move(changing), false, std::move(stored));
}

// revertReadWrite looks at nothing but the batch's ids, so a batch without path or uids is enough
// here.
void ReadState::revertKeptRead(const QStringList &ids, bool unread)
{
    store::FolderBatch batch;
    batch.ids = ids;
    revertReadWrite(batch, unread);
}

// Sends read marks that the table already shows, so no row is changed here. Messages are handed to
// keepUnsent before the batches are checked, which covers those that yield no batch.
QCoro::Task<void> ReadState::syncReads(QStringList ids)
{
    const QList<MailMessage> messages = storedMessagesOf(m_ground.messages, ids);
    FlagWrites::Write write = readWrite(false);
    write.function = QStringLiteral("syncReads(_:)");
    m_flags.keepUnsent(messages, write);
    const QList<FolderBatch> batches = m_ground.directory.folderBatches(messages);
    if (batches.isEmpty())
        co_return;
    // Giving a read mark up only stops trusting it: the server's state shows
    // again at the folder's next listing.
    co_await m_flags.write(batches, write);
}

// Takes back only what still shows the state that was written. If marking a and b as read failed
// and b has since been marked unread, a turns unread again and b is left as it is.
void ReadState::revertReadWrite(const FolderBatch &batch, bool unread)
{
    QList<Slot> back;
    for (const QString &id : batch.ids)
        if (auto s = m_ground.messages.slotOf(id); s && m_ground.messages.at(*s)->isUnread == unread)
            back.append(*s);
    if (!back.isEmpty())
        setStoredUnread(back, !unread);
}

// Changes all rows in one table change, with hints that nothing but read flags differs. The slots
// must be fresh: callers look them up just before, with no suspension in between.
void ReadState::setStoredUnread(const QList<Slot> &rows, bool unread)
{
    store::ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.flagsOnly = true;
    hints.readOnly = true;
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        for (Slot s : rows)
            table.update(s, [&](MailMessageFields &f) { f.isUnread = unread; });
    });
}

// The user's own mark. Messages already in the wanted state drop out first, so the undo, the
// notice and the server write cover only real changes.
QCoro::Task<void> ReadState::setUnread(bool unread, QStringList ids, bool registersUndo)
{
    QList<MailMessage> changing;
    for (const MailMessage &m : storedMessagesOf(m_ground.messages, expandToConversations(ids)))
        if (m->isUnread != unread)
            changing.append(m);
    if (registersUndo && !changing.isEmpty() && m_hooks.onFeelMark)
        m_hooks.onFeelMark();
    // With messages dated 1, 5 and 3 in one conversation, only the one dated 5 is marked. On equal
    // dates the earlier one in the group stays, as the comparison is strict.
    if (unread && changing.size() > 1) {
        // Marking a conversation unread marks its newest message only.
        const store::ThreadIndex threads = threadIndex();
        QList<MailMessage> newest;
        for (const auto &[key, group] : messagesByConversation(changing, threads.index)) {
            const MailMessage *pick = &group.first();
            for (const MailMessage &m : group)
                if (m->date > (*pick)->date)
                    pick = &m;
            newest.append(*pick);
        }
        changing = newest;
    }
    co_await applyUnread(unread, std::move(changing), registersUndo);
}

// The shared path of marks and their undo: register the undo, change the table, trust the new
// state, show the notice, then write to the servers. Everything up to the last step runs without
// suspending, so the user sees the result before a server answers.
QCoro::Task<void> ReadState::applyUnread(bool unread, QList<MailMessage> changing, bool registersUndo,
                                         QSet<QString> stored)
{
    if (changing.isEmpty())
        co_return;
    QStringList changed;
    QStringList folders;
    for (const MailMessage &m : std::as_const(changing)) {
        changed.append(m.id());
        if (!folders.contains(m->folderID))
            folders.append(m->folderID);
    }
    if (registersUndo) {
        const QString name = unread ? localized("Mark as Unread") : localized("Mark as Read");
        m_actionWrites.registerReadUndo(unread, changed, name);
    }
    // The list is told before the flags change, so that it can hold on to rows which would
    // otherwise no longer fit an unread-only list.
    if (!unread)
        m_list.keepWhileUnreadOnly(changed);
    QList<Slot> rows;
    for (const QString &id : std::as_const(changed))
        if (stored.isEmpty() || !stored.contains(id))
            if (auto s = m_ground.messages.slotOf(id))
                rows.append(*s);
    // When every id was in `stored`, the table already shows the state and no change is announced.
    if (!rows.isEmpty() || stored.isEmpty())
        setStoredUnread(rows, unread);
    // An explicit mark overrides a read mark still waiting to be sent. If an opened message is
    // marked unread before markRead reaches it, markRead finds its id gone and sends nothing for
    // it.
    for (const QString &id : std::as_const(changed))
        m_unsyncedReads.remove(id);
    // Trusted before the write starts, since until it completes the server may still report the
    // old state.
    m_flags.trust(changed, unread, std::nullopt, m_ground.tuning.flagWriteDoubt);
    // The messages changed are in hand, distinct by id: no look-up again.
    const qint64 n = distinctMessageCount(changing);
    store::Notice notice;
    notice.kind = store::Notice::Kind::done;
    if (n == 1)
        notice.text = unread ? localized("Marked as unread") : localized("Marked as read");
    else
        notice.text = unread ? localized("%lld messages marked as unread", "%lld messages marked as unread", nullptr,
                                         {QString::number(n)})
                             : localized("%lld messages marked as read", "%lld messages marked as read", nullptr,
                                         {QString::number(n)});
    m_ground.notices.setNotice(notice);

    const QList<FolderBatch> batches = m_ground.directory.folderBatches(changing);
    FlagWrites::Write write = readWrite(unread);
    write.function = QStringLiteral("setUnread(_:for:registersUndo:)");
    const std::weak_ptr<ReadState *> alive = m_alive;
    // The write can fail after this object is gone, hence the check. The state that was written
    // goes along so that later changes by the user are not undone.
    write.revert = [this, alive, unread](const FolderBatch &batch) {
        if (!alive.expired())
            revertReadWrite(batch, unread);
    };
    m_flags.keepUnsent(changing, write, changed);
    // The captures live in this closure and not in the coroutine's frame, so the closure has to
    // stay alive until the coroutine ends.
    auto server = [this, alive, batches, write]() -> QCoro::Task<void> {
        if (!alive.expired())
            co_await m_flags.write(batches, write);
    };
    co_await m_ground.underway.whileUnderway(folders, std::move(server));
}

// Read changes can alter which conversations are listed only in an unread-only list or a smart
// folder. Elsewhere the constant 0 keeps the memo valid while messages are being read.
quint64 ReadState::threadIndexReads() const
{
    const bool readsMatter = m_list.showsUnreadOnly() || m_list.selectedMailbox().kind() == Mailbox::Kind::smartFolder;
    return readsMatter ? m_list.shown().readRevision() : 0;
}

// Maps each listed message to its conversation's position, and each position to its members. The
// memo is keyed by everything that shapes the list; a new input to the list must join both the
// comparison and the stored memo, or a stale index is returned.
store::ThreadIndex ReadState::threadIndex()
{
    const std::optional<QSet<QString>> scope = m_list.scopedAccountIDs();
    const quint64 reads = threadIndexReads();
    const quint64 revision = m_list.shown().listRevision();
    const Mailbox mailbox = m_list.selectedMailbox();
    const QString search = m_list.searchQuery();
    const bool unreadOnly = m_list.showsUnreadOnly();
    const bool attachmentsOnly = m_list.showsAttachmentsOnly();
    const QStringList pins = m_list.pins();
    if (m_threadIndexMemo && m_threadIndexMemo->revision == revision && m_threadIndexMemo->mailbox == mailbox
        && m_threadIndexMemo->search == search && m_threadIndexMemo->unreadOnly == unreadOnly
        && m_threadIndexMemo->attachmentsOnly == attachmentsOnly && m_threadIndexMemo->pins == pins
        && m_threadIndexMemo->reads == reads && m_threadIndexMemo->scope == scope)
        return m_threadIndexMemo->value;
    store::ThreadIndex threads;
    const QList<Conversation> listed = m_list.shown().conversations(mailbox);
    for (int i = 0; i < listed.size(); ++i) {
        QStringList members;
        for (const MailMessage &m : listed[i].messages) {
            members.append(m.id());
            // The first conversation listing a message wins. With {a, b} and {b, c}, b maps to 0
            // and c to 1, though b is a member of both.
            if (!threads.index.contains(m.id()))
                threads.index.insert(m.id(), i);
        }
        threads.members.append(members);
    }
    m_threadIndexMemo = store::ThreadIndexMemo{revision, mailbox, search, unreadOnly, attachmentsOnly, pins, reads, scope,
                                               threads};
    return threads;
}

// ---- opened messages ----

void ReadState::readAfterOpen(const QStringList &ids, bool inWindow)
{
    readOpened(ids, inWindow, false);
}

void ReadState::readAfterMove(const QStringList &ids)
{
    // Moving through the list puts an immediate mark off by one turn, so messages merely passed
    // over stay unread.
    readOpened(ids, false, true);
}

// Works with two lists: `unread` holds the opened messages, which a deferred mark checks against
// the selection, and `widened` adds their copies, which are what gets marked. The copies need not
// be selected, so checking them would wrongly stop the mark.
void ReadState::readOpened(const QStringList &ids, bool inWindow, bool nextTurn)
{
    // Done before the early return: opening a message already read still ends the wait for the
    // previous one. A separate window leaves the selection, and so the wait, untouched.
    if (!inWindow)
        m_delayedRead.cancel();
    QStringList unread;
    for (const QString &id : ids)
        if (isMessageUnread(id))
            unread.append(id);
    if (unread.isEmpty())
        return;
    QStringList widened;
    for (const QString &id : expandToConversations(unread))
        if (isMessageUnread(id))
            widened.append(id);
    const MarkReadPolicy policy
        = m_ground.directory.preferences() ? m_ground.directory.preferences()->markReadPolicy() : MarkReadPolicy::whenSelected;
    const auto atOnce = [&] {
        const std::weak_ptr<ReadState *> alive = m_alive;
        if (nextTurn) {
            // Left for another opening before the turn came, the messages
            // stay as they are, as they would after a delay.
            m_ground.background.keep(TaskHandle::spawn([this, alive, unread, widened](CancellationToken token) -> QCoro::Task<void> {
                // A sleep of zero still gives up the turn, so a selection change already queued
                // can come first.
                co_await sleepFor(0ms, token);
                if (alive.expired() || token.isCancelled())
                    co_return;
                for (const QString &id : unread)
                    if (!m_list.selectionSet().contains(id))
                        co_return;
                markReadLocally(widened);
                co_await markRead(widened);
            }));
            return;
        }
        // The local mark is made before returning, and only the server's part goes to the
        // background. The id must be in m_unsyncedReads before markRead runs, or markRead would
        // skip it.
        markReadLocally(widened);
        m_ground.background.keep(TaskHandle::spawn([this, alive, widened](CancellationToken) -> QCoro::Task<void> {
            if (!alive.expired())
                co_await markRead(widened);
        }));
    };
    switch (policy) {
    case MarkReadPolicy::whenSelected: atOnce(); break;
    case MarkReadPolicy::afterDelay:
        if (inWindow)
            atOnce();
        else
            startDelayedRead(unread, widened);
        break;
    case MarkReadPolicy::whenLeft:
        if (inWindow) {
            atOnce();
        } else {
            // Nothing is marked yet; the ids wait here until readLeftMessages finds them out of
            // the selection.
            for (const QString &id : widened)
                if (!m_readOnLeaving.contains(id))
                    m_readOnLeaving.append(id);
        }
        break;
    case MarkReadPolicy::inNewWindow:
        if (inWindow)
            atOnce();
        break;
    case MarkReadPolicy::manually: break;
    }
}

// The caller has already cancelled the earlier wait, so at most one delayed read is pending. It
// takes the lists by value, as the task outlives the call.
void ReadState::startDelayedRead(QStringList opened, QStringList widened)
{
    const std::weak_ptr<ReadState *> alive = m_alive;
    // The delay is set in seconds and may be a fraction: 1.5 becomes 1,500,000,000 nanoseconds.
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(m_ground.tuning.readDelay));
    m_delayedRead = TaskHandle::spawn([this, alive, opened, widened, delay](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepOn(ClockKind::Continuous, delay, token);
        if (alive.expired() || token.isCancelled() || m_list.selectionSet().isEmpty())
            co_return;
        // One opened message gone from the selection stops the whole mark: with a and b opened and
        // only a still selected, neither is marked.
        for (const QString &id : opened)
            if (!m_list.selectionSet().contains(id))
                co_return;
        markReadLocally(widened);
        co_await markRead(widened);
    });
}

// Finds the copies of the given messages that other accounts hold in the selected mailbox, leaving
// out the given ids themselves. `found` is called for each given id that is stored, in the order
// given and repeats included. `slotsOfIds` counts only when it has one slot per id; otherwise each
// id is looked up plainly.
std::vector<Slot> ReadState::conversationCopies(const Mailbox &selected, const QStringList &ids,
                                                const std::function<void(Slot)> &found,
                                                const std::vector<Slot> &slotsOfIds) const
{
    // Each Message-ID's copies are taken against the account of its first
    // given copy. Most messages are the only copy of theirs: the given ids
    // are made a set, and a Message-ID remembered, only for one that has others.
    QSet<QString> given;
    QSet<CompactText> met;
    std::vector<Slot> taken;
    const bool slotsGiven = slotsOfIds.size() == std::size_t(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString &id = ids.at(i);
        const std::optional<Slot> at = slotsGiven ? m_ground.messages.slotOf(id, slotsOfIds[std::size_t(i)])
                                                  : m_ground.messages.slotOf(id);
        if (!at)
            continue;
        if (found)
            found(*at);
        const MailMessage &first = m_ground.messages.at(*at);
        // Without a Message-ID there is nothing to match copies by; `found` has already had the
        // slot.
        if (!first->messageID)
            continue;
        const CompactText &messageID = *first->messageID;
        // By the slot's own link number: no hash of the text.
        const StoredMessages::Slots copies = m_ground.messages.holdersOf(m_ground.messages.messageIDNumberAt(*at));
        if (copies.size() < 2 || met.contains(messageID))
            continue;
        met.insert(messageID);
        if (given.isEmpty())
            given = QSet<QString>(ids.begin(), ids.end());
        // Given x in account A, with copies y in B and z in A, only y is taken, provided it
        // belongs to the selected mailbox; z shares the account of x.
        for (Slot s : copies) {
            const MailMessage &m = m_ground.messages.at(s);
            if (!m.id().isIn(given) && m.accountID() != first.accountID() && m_membership.belongsToMailbox(selected, m))
                taken.push_back(s);
        }
    }
    // Copies come back in table order, whichever given id led to them.
    std::sort(taken.begin(), taken.end());
    return taken;
}

// With grouping off, or in a single folder, an action keeps to exactly the ids given.
bool ReadState::widensToConversations(const Mailbox &selected) const
{
    return m_list.groupsConversations() && selected.kind() != Mailbox::Kind::folder;
}

// The given ids come first and unchanged, even repeated or no longer stored, so callers must cope
// with both. Copies follow in table order.
QStringList ReadState::expandToConversations(const QStringList &ids) const
{
    const Mailbox selected = m_list.selectedMailbox();
    if (!widensToConversations(selected))
        return ids;
    QStringList out = ids;
    for (Slot s : conversationCopies(selected, ids, {}))
        out.append(m_ground.messages.at(s).id());
    return out;
}

// Unlike expandToConversations, this drops repeats and ids no longer stored. `foundAt` gets the
// slot of each message in step with the result, so entry i of one belongs to entry i of the other,
// provided it is passed in empty.
QList<MailMessage> ReadState::expandedMessages(const QStringList &ids, const std::vector<Slot> &slotsOfIds,
                                               std::vector<Slot> *foundAt) const
{
    // What storedMessagesOf(expandToConversations(ids)) gives, each given id
    // looked up once: a thousand archived were looked up twice more.
    QList<MailMessage> out;
    out.reserve(ids.size());
    if (foundAt)
        foundAt->reserve(std::size_t(ids.size()));
    const Mailbox selected = m_list.selectedMailbox();
    if (!widensToConversations(selected)) {
        const bool slotsGiven = slotsOfIds.size() == std::size_t(ids.size());
        QSet<QString> taken;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QString &id = ids.at(i);
            const std::optional<Slot> at = slotsGiven ? m_ground.messages.slotOf(id, slotsOfIds[std::size_t(i)])
                                                      : m_ground.messages.slotOf(id);
            if (!at || taken.contains(id))
                continue;
            taken.insert(id);
            out.append(m_ground.messages.at(*at));
            if (foundAt)
                foundAt->push_back(*at);
        }
        return out;
    }
    QSet<Slot> seen;
    seen.reserve(ids.size());
    const auto add = [&](Slot s) {
        if (!seen.contains(s)) {
            seen.insert(s);
            out.append(m_ground.messages.at(s));
            if (foundAt)
                foundAt->push_back(s);
        }
    };
    // `add` runs first for the given ids, inside conversationCopies, and then for the copies here,
    // which puts the given messages ahead.
    for (Slot s : conversationCopies(selected, ids, add, slotsOfIds))
        // A copy stands for its id, as a look-up by it finds it.
        if (const std::optional<Slot> first = m_ground.messages.slotOf(m_ground.messages.at(s).id()))
            add(*first);
    return out;
}

// An id no longer stored counts as not unread, so readOpened drops it.
bool ReadState::isMessageUnread(const QString &id) const
{
    const MailMessage *m = m_ground.messages.find(id);
    return m && (*m)->isUnread;
}

// Drops the pending read marks of these ids, so markRead will not send them again, and trusts them
// as read. The table is not changed here.
void ReadState::readByMove(const QStringList &ids)
{
    forgetUnsynced(QSet<QString>(ids.begin(), ids.end()));
    m_flags.trust(ids, false, std::nullopt, m_ground.tuning.flagWriteDoubt);
}

// Only ids whose recent mark still says unread are turned to read; those without a recent mark, or
// already trusted as read, need nothing. They are gathered first, so that the recent marks are not
// changed while being looked through.
void ReadState::readOnServer(const QSet<QString> &ids)
{
    forgetUnsynced(ids);
    QStringList trusted;
    for (const QString &id : ids)
        if (const auto it = m_flags.recent().constFind(id); it != m_flags.recent().cend() && it->isUnread)
            trusted.append(id);
    if (trusted.isEmpty())
        return;
    m_flags.trust(trusted, false, std::nullopt, m_ground.tuning.flagWriteDoubt);
    m_flags.trustAnswered(trusted, false, std::nullopt, m_ground.tuning.flagWriteDoubt);
}

// First half of reading an opened message. Only messages that really turn from unread to read
// enter m_unsyncedReads, which is how markRead knows what still has to reach the servers.
void ReadState::markReadLocally(const QStringList &ids)
{
    m_list.keepWhileUnreadOnly(ids);
    QList<Slot> members;
    QStringList collected;
    for (const QString &id : ids)
        if (auto s = m_ground.messages.slotOf(id); s && m_ground.messages.at(*s)->isUnread && !collected.contains(id)) {
            members.append(*s);
            collected.append(id);
        }
    if (members.isEmpty())
        return;
    setStoredUnread(members, false);
    for (const QString &id : collected)
        m_unsyncedReads.insert(id);
}

// Second half, after markReadLocally. Taking an id out of m_unsyncedReads claims it, so a mark is
// sent once even if two tasks carry the same id; with a and b given and only b pending, only b is
// written.
QCoro::Task<void> ReadState::markRead(QStringList ids)
{
    QStringList taken;
    QStringList folders;
    for (const QString &id : expandToConversations(ids))
        if (m_unsyncedReads.remove(id)) {
            const MailMessage *m = m_ground.messages.find(id);
            // Its pending mark is dropped as well, as a message no longer stored has no folder to
            // write to.
            if (!m)
                continue;
            taken.append(id);
            if (!folders.contains((*m)->folderID))
                folders.append((*m)->folderID);
        }
    if (taken.isEmpty())
        co_return;
    m_flags.trust(taken, false, std::nullopt, m_ground.tuning.flagWriteDoubt);
    const std::weak_ptr<ReadState *> alive = m_alive;
    auto write = [this, alive, taken]() -> QCoro::Task<void> {
        if (!alive.expired())
            co_await syncReads(taken);
    };
    co_await m_ground.underway.whileUnderway(folders, std::move(write));
}

// Marks the messages that the selection has left and keeps those still selected waiting for a
// later call.
void ReadState::readLeftMessages()
{
    if (m_readOnLeaving.isEmpty())
        return;
    QStringList leaving;
    for (const QString &id : std::as_const(m_readOnLeaving))
        if (!m_list.selectionSet().contains(id))
            leaving.append(id);
    if (leaving.isEmpty())
        return;
    // Taken off the waiting list before being marked, so a further call does not pick them up
    // again.
    m_readOnLeaving.removeIf([&](const QString &id) { return leaving.contains(id); });
    markReadLocally(leaving);
    const std::weak_ptr<ReadState *> alive = m_alive;
    m_ground.background.keep(TaskHandle::spawn([this, alive, leaving](CancellationToken) -> QCoro::Task<void> {
        if (!alive.expired())
            co_await markRead(leaving);
    }));
}

} // namespace qb
