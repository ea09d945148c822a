// Messages leaving a list: archiving, filing by role, moving, deleting (to
// Trash, or for good after the user said yes) and their undo. The server
// half of moves and permanent deletions is MoveWrites'.

#include "mail/store/MessageMoves.h"
#include "mail/store/StoreSignals.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ActionGrouping.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/ListState.h"
#include "mail/store/ReadState.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/StoredMessages.h"

#include "mail/model/FetchAhead.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"

#include <algorithm>
#include <numeric>

namespace qb {

namespace {

store::Notice moveNotice(const QString &text, bool undoable)
{
    store::Notice n;
    n.text = text;
    n.kind = store::Notice::Kind::done;
    if (undoable) {
        n.actionTitle = localized("Undo");
        n.duration = 4;
        n.undoes = true;
    }
    return n;
}

QString movedNoticeText(qsizetype n, const QString &title)
{
    return n == 1 ? localized("Moved to %@", "Moved to %@", nullptr, {title})
                  : localized("%lld messages moved to %@", "%lld messages moved to %@", nullptr,
                              {QString::number(n), title});
}

// Several folders at once (an undo's steps): the last one's title, with
// every message that went to a folder of that title (each account's Inbox
// is "Inbox": an Undo over two accounts counts both).
QString movedNoticeText(const QList<std::pair<qsizetype, QString>> &moved)
{
    const QString &title = moved.last().second;
    qsizetype n = 0;
    for (const auto &[count, to] : moved)
        if (to == title)
            n += count;
    return movedNoticeText(n, title);
}

// The ids and Message-IDs of the refs a step's move marked read.
struct MarkedRefs {
    QSet<QString> ids;
    QSet<QString> messageIDs;
};

MarkedRefs markedRefsOf(const store::MoveStep &step)
{
    MarkedRefs marked;
    for (const store::MessageRef &ref : step.refs)
        if (ref.markedRead) {
            marked.ids.insert(ref.id);
            if (ref.messageID && !ref.messageID->isEmpty())
                marked.messageIDs.insert(*ref.messageID);
        }
    return marked;
}

// The ids of `found` whose refs the step's move marked read, by id or,
// found under a new one, by Message-ID; with `foundAt` (the slot of each
// found), `markedAt` gets the slot of each marked one.
QStringList markedReadOf(const MarkedRefs &refs, const QList<MailMessage> &found,
                         const std::vector<qint32> *foundAt = nullptr, std::vector<qint32> *markedAt = nullptr)
{
    QStringList marked;
    if (refs.ids.isEmpty())
        return marked;
    // The texts hashed below asked for a few messages ahead: a thousand
    // found all over a table of a million each waited on memory.
    constexpr qsizetype ahead = 6;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (i + 2 * ahead < found.size())
            fetchAhead(&found.at(i + 2 * ahead).fields());
        if (i + ahead < found.size()) {
            const MailMessage &next = found.at(i + ahead);
            fetchAhead(next.id().storage());
            if (next->messageID)
                fetchAhead(next->messageID->storage());
        }
        if (const MailMessage &m = found.at(i);
            m.id().isIn(refs.ids) || (m->messageID && m->messageID->isIn(refs.messageIDs))) {
            marked.append(m.id());
            if (markedAt)
                markedAt->push_back(foundAt && std::size_t(i) < foundAt->size() ? (*foundAt)[std::size_t(i)] : -1);
        }
    }
    return marked;
}

} // namespace

using store::ChangeHints;
using store::FolderBatch;
using store::MessageRef;
using store::MoveStep;
using store::RefSlots;
using store::PermanentDeletion;

MessageMoves::MessageMoves(MessageCommits &changes, StoreSignals &storeSignals, const StoreGround &ground,
                           ListState &list, const store::StoreHooks &hooks, MoveServerHalves server, MovePeers peers)
    : m_changes(changes), m_ground(ground), m_signals(storeSignals), m_list(list), m_reads(peers.reads),
      m_hooks(hooks), m_kept(server.kept), m_serverMoves(server.writes), m_across(server.across),
      m_actionWrites(peers.actionWrites), m_reloads(peers.reloads), m_alive(std::make_shared<MessageMoves *>(this))
{
    m_actionWrites.setMoves(this);
}

MessageMoves::~MessageMoves() { m_actionWrites.setMoves(nullptr); }

QList<MailMessage> MessageMoves::storedOf(const QStringList &ids) const
{
    return storedMessagesOf(m_ground.messages, ids);
}

bool MessageMoves::marksReadWhenFiled() const
{
    const StorePreferences *preferences = m_ground.directory.preferences();
    return preferences ? preferences->marksReadWhenFiled() : true;
}

void MessageMoves::feel() const
{
    if (m_hooks.onFeel)
        m_hooks.onFeel();
}

void MessageMoves::feelMark() const
{
    if (m_hooks.onFeelMark)
        m_hooks.onFeelMark();
}

void MessageMoves::sound(SoundEvent event) const
{
    if (m_hooks.onSound)
        m_hooks.onSound(event);
}

qint64 MessageMoves::distinctMessageCount(const QStringList &ids) const
{
    return qb::distinctMessageCount(m_ground.messages, ids);
}

// ---- the actions ----

QCoro::Task<void> MessageMoves::archive(QStringList ids, std::vector<qint32> slotsOfIds)
{
    if (!ids.isEmpty()) {
        feel();
        sound(SoundEvent::archive);
    }
    std::vector<qint32> foundAt;
    QList<MailMessage> messages = m_reads.expandedMessages(ids, slotsOfIds, &foundAt);
    co_await fileStored(std::move(messages), MailFolder::Role::archive,
                        localized("Archive", "Archive", "The action: archives the message."), std::move(foundAt),
                        std::move(ids));
}

QCoro::Task<void> MessageMoves::moveToSpam(QStringList ids, std::vector<qint32> slotsOfIds)
{
    if (!ids.isEmpty())
        feelMark();
    std::vector<qint32> foundAt;
    QList<MailMessage> messages = m_reads.expandedMessages(ids, slotsOfIds, &foundAt);
    co_await fileStored(std::move(messages), MailFolder::Role::spam,
                        localized("Move to Spam", "Move to Spam", "The action: moves the message to the Spam folder."),
                        std::move(foundAt), std::move(ids));
}

QCoro::Task<void> MessageMoves::fileMessages(QStringList ids, MailFolder::Role role, QString undoName)
{
    QList<MailMessage> stored = storedOf(ids);
    return fileStored(std::move(stored), role, std::move(undoName), {}, std::move(ids));
}

QCoro::Task<void> MessageMoves::fileStored(QList<MailMessage> messages, MailFolder::Role role, QString undoName,
                                           std::vector<qint32> foundAt, QStringList idsOfMessages)
{
    QStringList lacking;
    struct Filing {
        MailFolder folder;
        QList<MailMessage> messages;
        std::vector<qint32> foundAt;
        QStringList ids;
    };
    const bool slotsGiven = foundAt.size() == std::size_t(messages.size());
    // Each id's text made once for the undo, the move and its server half.
    const QStringList ids = idTextsOf(messages, idsOfMessages);
    // Grouped by their places in `messages`, so that each keeps its slot.
    QList<qsizetype> places(messages.size());
    std::iota(places.begin(), places.end(), qsizetype(0));
    QList<Filing> moves;
    qint64 keptInPlace = 0;
    QHash<QString, bool> keeps;   // by folder id
    for (const auto &[accountID, own] :
         groupedBy(places, [&](qsizetype i) { return messages.at(i).accountID(); })) {
        const auto target = m_ground.directory.roleFolder(role, accountID);
        if (!target) {
            lacking.append(accountID);
            continue;
        }
        const auto account = m_ground.directory.account(accountID);
        const bool mayKeep = role == MailFolder::Role::archive && account && account->kind == MailAccount::Kind::gmail;
        const auto keptThere = [&](const MailMessage &m) {
            auto it = keeps.constFind(m->folderID);
            if (it == keeps.constEnd()) {
                const auto folder = m_ground.directory.folder(m->folderID);
                it = keeps.insert(m->folderID, folder && GmailLabels::keepsInPlace(account->kind, folder->role));
            }
            return *it;
        };
        Filing leaving{*target, {}, {}, {}};
        for (const qsizetype i : own)
            if (const MailMessage &m = messages.at(i); mayKeep && keptThere(m))
                ++keptInPlace;
            else if (m->folderID != target->id()) {
                leaving.messages.append(m);
                leaving.ids.append(ids.at(i));
                if (slotsGiven)
                    leaving.foundAt.push_back(foundAt[std::size_t(i)]);
            }
        if (!leaving.messages.isEmpty())
            moves.append(std::move(leaving));
    }
    QSet<QString> titles;
    for (const Filing &f : std::as_const(moves))
        titles.insert(f.folder.title());
    // Copies sharing a Message-ID count once; the messages are distinct.
    // Told by each Message-ID's link number where every slot is known (a set
    // of a thousand texts hashed each), else by their own texts.
    std::vector<int> messageIDNumbers;
    qint64 withoutMessageID = 0;
    bool byNumber = true;
    for (const Filing &f : std::as_const(moves)) {
        const bool atKnown = f.foundAt.size() == std::size_t(f.messages.size());
        for (qsizetype i = 0; i < f.messages.size() && byNumber; ++i) {
            const MailMessage &m = f.messages.at(i);
            if (!m->messageID) {
                ++withoutMessageID;
                continue;
            }
            const qint32 at = atKnown ? f.foundAt[std::size_t(i)] : -1;
            const int number = at >= 0 && m_ground.messages.isLive(at) && m_ground.messages.at(at).sharesStorageWith(m)
                ? m_ground.messages.messageIDNumberAt(at)
                : -1;
            byNumber = number >= 0;
            messageIDNumbers.push_back(number);
        }
    }
    std::sort(messageIDNumbers.begin(), messageIDNumbers.end());
    qint64 distinctMessageIDs =
        std::unique(messageIDNumbers.begin(), messageIDNumbers.end()) - messageIDNumbers.begin();
    if (!byNumber) {
        // Their own texts are kept: no text is made of each.
        QSet<CompactText> messageIDs;
        withoutMessageID = 0;
        for (const Filing &f : std::as_const(moves))
            for (const MailMessage &m : f.messages) {
                if (m->messageID)
                    messageIDs.insert(*m->messageID);
                else
                    ++withoutMessageID;
            }
        distinctMessageIDs = messageIDs.size();
    }
    if (!lacking.isEmpty()) {
        sound(SoundEvent::error);
        store::Notice n;
        n.text = m_ground.directory.missingRoleFolderText(role, lacking);
        n.kind = store::Notice::Kind::failed;
        m_ground.notices.setNotice(n);
    } else if (const qint64 count = distinctMessageIDs + withoutMessageID; count > 0) {
        const std::optional<QString> title = titles.size() == 1 ? std::optional<QString>(*titles.begin()) : std::nullopt;
        m_ground.notices.setNotice(moveNotice(filedNoticeText(count, role, title), true));
    } else if (keptInPlace > 0) {
        store::Notice n;
        n.text = keptInPlace == 1
            ? localized("Gmail keeps sent mail in Sent Mail and drafts in Drafts: this message stays there.")
            : localized("Gmail keeps sent mail in Sent Mail and drafts in Drafts: these messages stay there.");
        n.kind = store::Notice::Kind::info;
        m_ground.notices.setNotice(n);
    }
    if (moves.isEmpty())
        co_return;
    bool marksRead = false;
    if (role == MailFolder::Role::archive || role == MailFolder::Role::trash)
        marksRead = marksReadWhenFiled();
    QList<MoveStep> steps;
    for (const Filing &f : std::as_const(moves))
        steps += localMoveSteps(f.messages, f.ids, f.folder.id(), marksRead, f.foundAt);
    m_actionWrites.registerMoveUndo(steps, undoName);
    QList<MessageMoves::Filing> filings;
    for (const Filing &f : std::as_const(moves))
        filings.append({f.ids, f.messages, f.folder.id(), f.foundAt});
    co_await moveWithin(std::move(filings), false, undoName, false, marksRead);
}

QCoro::Task<void> MessageMoves::move(QStringList ids, QString to, bool announcing, std::optional<QString> undoName,
                                     bool registersUndo, bool marksRead)
{
    const auto destination = m_ground.directory.folder(to);
    if (!destination)
        co_return;
    QList<MailMessage> stored = storedOf(ids);
    QList<MailMessage> elsewhere;
    for (const MailMessage &m : std::as_const(stored))
        if (m.accountID() != destination->accountID())
            elsewhere.append(m);
    if (!elsewhere.isEmpty()) {
        // Moving messages back where a kept, unsent move took them ends that move.
        const QSet<QString> given(ids.begin(), ids.end());
        for (const auto &w : QList(m_kept.writes()))
            if (w->unsentFrom == to && !w->ids.isEmpty()
                && std::all_of(w->ids.begin(), w->ids.end(), [&](const QString &id) { return given.contains(id); }))
                m_kept.drop(w, true);
        const std::weak_ptr<MessageMoves *> alive = m_alive;
        co_await moveAcrossAccounts(elsewhere, *destination, announcing, undoName, registersUndo);
        if (alive.expired())
            co_return;
        stored = storedOf(ids);   // as the moves across left them
    }
    // Gmail keeps a sent message in Sent Mail and a draft in Drafts wherever
    // it goes but Trash and Spam: moved by hand, it takes the destination's
    // label (All Mail has none, and holds it already) and stays where it is.
    TaskHandle labelling;
    if (const auto account = m_ground.directory.account(destination->accountID());
        m_gmailLabels && account && account->kind == MailAccount::Kind::gmail
        && !GmailLabels::keepsInPlace(account->kind, destination->role) && destination->role != MailFolder::Role::trash
        && destination->role != MailFolder::Role::spam) {
        QStringList stayIDs;
        QStringList goIDs;
        QList<MailMessage> going;
        const QStringList texts = idTextsOf(stored, ids);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const MailMessage &m = stored.at(i);
            const auto from = m.accountID() == destination->accountID() && m->folderID != to
                ? m_ground.directory.folder(m->folderID)
                : std::nullopt;
            if (from && GmailLabels::keepsInPlace(account->kind, from->role)) {
                stayIDs.append(texts.at(i));
            } else {
                goIDs.append(texts.at(i));
                going.append(m);
            }
        }
        if (!stayIDs.isEmpty()) {
            ids = goIDs;
            stored = going;
            if (destination->role == MailFolder::Role::archive) {
                store::Notice n;
                n.text = stayIDs.size() == 1
                    ? localized("Gmail keeps sent mail in Sent Mail and drafts in Drafts: this message stays there.")
                    : localized("Gmail keeps sent mail in Sent Mail and drafts in Drafts: these messages stay there.");
                n.kind = store::Notice::Kind::info;
                m_ground.notices.setNotice(n);
            } else {
                const std::weak_ptr<MessageMoves *> alive = m_alive;
                labelling = TaskHandle::spawn([this, alive, label = *destination, stayIDs, registersUndo](
                                                  CancellationToken) -> QCoro::Task<void> {
                    if (!alive.expired())
                        co_await m_gmailLabels->setLabel(label, stayIDs, true, registersUndo);
                });
            }
        }
    }
    QList<Filing> filing;
    filing.append({std::move(ids), std::move(stored), std::move(to), {}});
    QCoro::Task<void> within = moveWithin(std::move(filing), announcing, undoName, registersUndo, marksRead,
                                          elsewhere.isEmpty());
    co_await within;
    co_await labelling.join();
}

QCoro::Task<void> MessageMoves::moveWithin(QList<Filing> filings, bool announcing, std::optional<QString> undoName,
                                           bool registersUndo, bool marksRead, bool endsKeptMoves)
{
    struct Local {
        MailFolder target;
        QList<MailMessage> moving;
        QStringList movingIDs;         // each moving one's, in order
        std::vector<qint32> foundAt;   // each moving one's, when known
        QList<FolderBatch> batches;
        QStringList inFlight;
        QSet<QString> readIDs;
        QStringList involved;
    };
    QList<Local> locals;
    QSet<QString> movedIDs;
    // Each moved one with its slot as found (-1 when not known).
    std::vector<std::pair<QString, qint32>> movedAt;
    for (const auto &[ids, stored, to, foundAt] : std::as_const(filings)) {
        const auto destination = m_ground.directory.folder(to);
        if (!destination)
            continue;
        // Moving messages back where a kept, unsent move took them ends that move.
        bool dropped = false;
        // The ids are made a set only when some write is kept.
        if (endsKeptMoves && !m_kept.writes().isEmpty()) {
            const QSet<QString> given(ids.begin(), ids.end());
            for (const auto &w : QList(m_kept.writes()))
                if (w->unsentFrom == to && !w->ids.isEmpty()
                    && std::all_of(w->ids.begin(), w->ids.end(), [&](const QString &id) { return given.contains(id); })) {
                    m_kept.drop(w, true);
                    dropped = true;
                }
        }
        Local l{*destination, {}, {}, {}, {}, {}, {}, {}};
        // A kept move given up has put its messages back: they are read again.
        const QList<MailMessage> now = dropped ? storedOf(ids) : stored;
        const bool slotsKnown = !dropped && foundAt.size() == std::size_t(now.size());
        const QStringList nowIDs = idTextsOf(now, ids);
        for (qsizetype i = 0; i < now.size(); ++i)
            if (const MailMessage &m = now.at(i); m.accountID() == destination->accountID() && m->folderID != to) {
                l.moving.append(m);
                l.movingIDs.append(nowIDs.at(i));
                if (slotsKnown)
                    l.foundAt.push_back(foundAt[std::size_t(i)]);
            }
        if (l.moving.isEmpty())
            continue;
        if (registersUndo) {
            const QString name = undoName.value_or(
                localized("Move to %@", "Move to %@", nullptr, {destination->title()}));
            m_actionWrites.registerMoveUndo(localMoveSteps(l.moving, l.movingIDs, to, marksRead, l.foundAt), name);
        }
        l.batches = m_ground.directory.folderBatches(l.moving);
        // Without a UID while an earlier move of theirs is still on its way (an
        // archive right after an Undo): their server half waits for that move.
        l.inFlight = m_serverMoves.awaitLanding(l.moving);
        const bool movingAtKnown = l.foundAt.size() == std::size_t(l.moving.size());
        movedIDs.reserve(movedIDs.size() + l.moving.size());
        for (qsizetype i = 0; i < l.moving.size(); ++i) {
            const MailMessage &m = l.moving.at(i);
            const QString &id = l.movingIDs.at(i);
            movedIDs.insert(id);
            movedAt.emplace_back(id, movingAtKnown ? l.foundAt[std::size_t(i)] : -1);
            if (marksRead && m->isUnread)
                l.readIDs.insert(id);
            if (!l.involved.contains(m->folderID))
                l.involved.append(m->folderID);
        }
        l.involved.append(to);
        locals.append(std::move(l));
    }
    if (locals.isEmpty())
        co_return;

    // One commit for the whole move, however many messages and folders it takes.
    m_list.advanceAfterMove(movedIDs, [&] {
        ChangeHints hints;
        hints.flagsOnly = false;
        hints.addressingKept = true;   // a folder, a UID and a read mark
        m_changes.changeMessages(hints, [&](StoredMessages &table) {
            qsizetype moving = 0;
            for (const Local &l : std::as_const(locals))
                moving += l.moving.size();
            table.expectChanges(moving);
            for (const Local &l : std::as_const(locals)) {
                // Each by the slot it was found at while that holds it still.
                const bool slotsKnown = l.foundAt.size() == std::size_t(l.moving.size());
                for (qsizetype i = 0; i < l.moving.size(); ++i) {
                    const MailMessage &m = l.moving.at(i);
                    const StoredMessages::Slot had = slotsKnown ? l.foundAt[std::size_t(i)] : -1;
                    const std::optional<StoredMessages::Slot> s =
                        table.isLive(had) && table.at(had).id() == m.id() ? had : table.slotOf(m.id());
                    if (s) {
                        const bool read = !l.readIDs.isEmpty() && m.id().isIn(l.readIDs);
                        table.update(*s, [&](MailMessageFields &f) {
                            f.folderID = l.target.id();
                            f.uid.reset();
                            if (read)
                                f.isUnread = false;
                        }, &l.movingIDs.at(i));
                    }
                }
            }
        });
    }, movedAt);
    QStringList readIDs;
    QHash<QString, qint64> shifts;
    for (const Local &l : std::as_const(locals)) {
        readIDs += QStringList(l.readIDs.begin(), l.readIDs.end());
        for (const MailMessage &m : l.moving)
            --shifts[m->folderID];
        shifts[l.target.id()] += l.moving.size();
    }
    m_reads.readByMove(readIDs);
    m_serverMoves.shiftTotals(shifts);

    if (announcing && !locals.isEmpty()) {
        QList<std::pair<qsizetype, QString>> moved;
        for (const Local &l : std::as_const(locals))
            moved.append({l.moving.size(), l.target.title()});
        m_ground.notices.setNotice(moveNotice(movedNoticeText(moved), registersUndo));
    }
    // The server halves run side by side; each returns when its writes end.
    QList<TaskHandle> running;
    const std::weak_ptr<MessageMoves *> alive = m_alive;
    for (const Local &l : std::as_const(locals)) {
        m_ground.state.forgetLoaded(l.target.id());
        m_serverMoves.began(l.moving, l.target, l.movingIDs);
        auto server = [this, alive, batches = l.batches, moving = l.moving, readIDs = l.readIDs, target = l.target,
                       inFlight = l.inFlight]() -> QCoro::Task<void> {
            if (!alive.expired())
                co_await m_serverMoves.moveOnServers(batches, moving, readIDs, target, inFlight);
        };
        running.append(TaskHandle::spawn([this, alive, involved = l.involved, server](CancellationToken) -> QCoro::Task<void> {
            if (!alive.expired())
                co_await m_ground.underway.whileUnderway(involved, server);
        }));
    }
    for (const TaskHandle &t : std::as_const(running))
        co_await t.join();
}

QCoro::Task<void> MessageMoves::deleteMessages(QStringList ids)
{
    if (!ids.isEmpty()) {
        feel();
        sound(SoundEvent::delete_);
    }
    const QStringList widened = m_reads.expandToConversations(ids);
    // Mail in Trash, and mail of an account without one, can only go for
    // good: that waits for the user's yes, whichever view asked for it.
    PermanentDeletion ask;
    qint64 withoutTrash = 0;
    QSet<QString> notToTrash;
    for (const MailMessage &m : storedOf(widened)) {
        const auto f = m_ground.directory.folder(m->folderID);
        const bool inTrash = f && f->role == MailFolder::Role::trash;
        if (!inTrash && m_ground.directory.roleFolder(MailFolder::Role::trash, m.accountID()))
            continue;
        ask.ids.append(m.id());
        notToTrash.insert(m.id());
        if (!inTrash)
            ++withoutTrash;
    }
    QStringList toTrash;
    for (const QString &id : widened)
        if (!notToTrash.contains(id))
            toTrash.append(id);
    const std::weak_ptr<MessageMoves *> alive = m_alive;
    if (!toTrash.isEmpty()) {
        co_await fileMessages(toTrash, MailFolder::Role::trash,
                              localized("Delete", "Delete", "The action: moves the message to Trash."));
        if (alive.expired())
            co_return;
    }
    if (!ask.ids.isEmpty()) {
        ask.count = distinctMessageCount(ask.ids);
        ask.withoutTrash = withoutTrash == qint64(ask.ids.size());
        askPermanentDeletion(std::move(ask));
    }
}

void MessageMoves::askPermanentDeletion(PermanentDeletion deletion)
{
    // A question already out stays as the user sees it: their answer is
    // for what it names, and this one comes next.
    if (m_permanentDeletion) {
        const auto same = [&](const PermanentDeletion &d) { return d.ids == deletion.ids; };
        if (!same(*m_permanentDeletion) && std::none_of(m_nextDeletions.begin(), m_nextDeletions.end(), same))
            m_nextDeletions.append(std::move(deletion));
        return;
    }
    m_permanentDeletion = std::move(deletion);
    emit m_signals.changed(StoreProperties::Property::permanentDeletion);
}

bool MessageMoves::asksAbout(const QStringList &ids) const
{
    const auto names = [&](const PermanentDeletion &d) {
        return std::any_of(ids.begin(), ids.end(), [&](const QString &id) { return d.ids.contains(id); });
    };
    return (m_permanentDeletion && names(*m_permanentDeletion))
        || std::any_of(m_nextDeletions.begin(), m_nextDeletions.end(), names);
}

void MessageMoves::takeNextDeletion()
{
    m_permanentDeletion.reset();
    if (!m_nextDeletions.isEmpty())
        m_permanentDeletion = m_nextDeletions.takeFirst();
    emit m_signals.changed(StoreProperties::Property::permanentDeletion);
}

QString store::PermanentDeletion::question() const
{
    if (withoutTrash)
        return localized("Delete permanently?");
    return count == 1 ? localized("Delete this message for good?") : localized("Delete these messages for good?");
}

QString store::PermanentDeletion::explanation() const
{
    if (!withoutTrash)
        return localized("This cannot be undone.");
    return count == 1 ? localized("Its account has no Trash folder, so the message can't be restored.")
                      : localized("%lld messages can't be restored: their account has no Trash folder.",
                                  "%lld messages can't be restored: their account has no Trash folder.", nullptr,
                                  {QString::number(count)});
}

QCoro::Task<void> MessageMoves::confirmPermanentDeletion()
{
    if (!m_permanentDeletion)
        co_return;
    const QStringList ids = m_permanentDeletion->ids;
    takeNextDeletion();
    co_await deletePermanently(storedOf(ids));
}

void MessageMoves::cancelPermanentDeletion()
{
    if (m_permanentDeletion)
        takeNextDeletion();
}

QCoro::Task<void> MessageMoves::deletePermanently(QList<MailMessage> messages)
{
    if (messages.isEmpty())
        co_return;
    const QList<FolderBatch> batches = m_ground.directory.folderBatches(messages);
    QSet<QString> gone;
    QStringList ids;
    QStringList involved;
    for (const MailMessage &m : std::as_const(messages)) {
        gone.insert(m.id());
        ids.append(m.id());
        if (!involved.contains(m->folderID))
            involved.append(m->folderID);
    }
    const qint64 count = distinctMessageCount(ids);
    m_list.advanceAfterMove(gone, [&] { m_changes.removeStored(gone); });
    {
        QHash<QString, qint64> shifts;
        for (const MailMessage &m : std::as_const(messages))
            --shifts[m->folderID];
        m_serverMoves.shiftTotals(shifts);
    }
    m_ground.notices.setNotice(moveNotice(count == 1 ? localized("Deleted")
                                    : localized("%lld messages deleted", "%lld messages deleted", nullptr,
                                                {QString::number(count)}),
                         false));
    m_serverMoves.began(messages, std::nullopt);
    const std::weak_ptr<MessageMoves *> alive = m_alive;
    auto server = [this, alive, batches, messages]() -> QCoro::Task<void> {
        if (!alive.expired())
            co_await m_serverMoves.deleteOnServers(batches, messages);
    };
    co_await m_ground.underway.whileUnderway(involved, std::move(server));
}

// ---- undo ----

void MessageMoves::undoMoveSteps(QList<MoveStep> steps, QString name)
{
    // The totals go back at once, as the move shifted them, not only once the
    // messages were found again (a listing that can take many seconds).
    QList<qint64> shifted;
    QHash<QString, qint64> shifts;
    QList<RefSlots> at;
    for (const MoveStep &step : std::as_const(steps)) {
        // A listing may have given the moved copy another id: only those back already don't count.
        qint64 n = 0;
        // Looked for first where the step last saw them (each checked).
        RefSlots &stepAt = step.at.size() == std::size_t(step.refs.size())
                               ? at.emplaceBack(step.at)
                               : at.emplaceBack(std::size_t(step.refs.size()), -1);
        for (qsizetype i = 0; i < step.refs.size(); ++i) {
            m_ground.messages.fetchHeldAhead(stepAt, std::size_t(i));
            if (const MailMessage *m = m_ground.messages.find(step.refs.at(i).id, stepAt[std::size_t(i)]);
                !m || (*m)->folderID != step.to)
                ++n;
        }
        shifted.append(n);
        shifts[step.from] -= n;
        shifts[step.to] += n;
    }
    // The redo looks for the refs where they are now; they go back in place.
    QList<MoveStep> reversed;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const MoveStep &s = steps.at(i);
        reversed.append({s.to, s.from, s.refs, !s.unreadsMarked, at.at(i)});
    }
    m_actionWrites.registerMoveUndo(reversed, name);
    m_serverMoves.shiftTotals(shifts, MoveWrites::Shift::ahead);
    const std::weak_ptr<MessageMoves *> alive = m_alive;
    m_serverMoves.keepBackground(
        TaskHandle::spawn([this, alive, steps, shifted, at](CancellationToken) -> QCoro::Task<void> {
            if (!alive.expired())
                co_await performMoveSteps(steps, shifted, at);
        }));
}

QCoro::Task<void> MessageMoves::performMoveSteps(QList<MoveStep> steps, QList<qint64> shifted, QList<RefSlots> at)
{
    const std::weak_ptr<MessageMoves *> alive = m_alive;
    // Each pass over the refs looks each one up where the last found it.
    at.resize(steps.size());
    // Each step's source first settles (its writes landed, however long the
    // server takes; listed again when its messages are not all found); then
    // the steps come back together, in as few changes as their move took:
    // each change retells the lists and counts.
    // What each step's look found, and the table's stamp then: where the
    // table did not change since, the look below would find the same.
    QList<QList<MailMessage>> settledFound(steps.size());
    std::vector<std::vector<qint32>> settledAt(std::size_t(steps.size()));
    std::vector<std::optional<quint64>> settledStamp(std::size_t(steps.size()));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const MoveStep &step = steps.at(i);
        auto landed = [&underway = std::as_const(m_ground.underway), from = step.from] { return !underway.isUnderway(from); };
        const bool settled = co_await m_ground.underway.untilLanded(std::move(landed));
        if (!settled || alive.expired())
            co_return;
        const QList<MailMessage> &found = settledFound[i] = m_serverMoves.findRefs(step, &at[i], &settledAt[std::size_t(i)]);
        settledStamp[std::size_t(i)] = m_ground.messages.stamp();
        const bool complete = found.size() == step.refs.size()
            && std::all_of(found.begin(), found.end(), [](const MailMessage &m) { return m->uid.has_value(); });
        if (!complete) {
            if (const auto from = m_ground.directory.folder(step.from); from && m_ground.directory.hasSession(from->accountID())) {
                settledStamp[std::size_t(i)].reset();
                co_await m_reloads.reload(step.from, true, true);
                if (alive.expired())
                    co_return;
            }
        }
    }
    QList<QList<MailMessage>> found;
    QList<QStringList> markedBefore;
    // Each step's marked refs gathered once for both looks below.
    QList<MarkedRefs> markedRefs;
    // Where each of markedBefore's was found (checked again before it is trusted).
    QList<std::vector<qint32>> markedBeforeAt;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        std::vector<qint32> foundAt;
        if (settledStamp[std::size_t(i)] == m_ground.messages.stamp()) {
            found.append(std::move(settledFound[i]));
            foundAt = std::move(settledAt[std::size_t(i)]);
        } else {
            found.append(m_serverMoves.findRefs(steps.at(i), &at[i], &foundAt));
        }
        markedRefs.append(markedRefsOf(steps.at(i)));
        markedBefore.append(markedReadOf(markedRefs.last(), found.last(), &foundAt, &markedBeforeAt.emplaceBack()));
    }
    // Unread marks the move took from messages a given-up kept move puts
    // back are given back in that same change: one change retells the
    // lists and counts once. The rest of each mark follows below.
    QSet<QString> unreadBack;
    const auto markUnreadBack = [&](StoredMessages &table) {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (!steps.at(i).unreadsMarked)
                continue;
            const QStringList &marked = markedBefore.at(i);
            for (qsizetype k = 0; k < marked.size(); ++k) {
                table.fetchHeldAhead(markedBeforeAt.at(i), std::size_t(k));
                const QString &id = marked.at(k);
                if (const auto slot = table.heldAt(id, markedBeforeAt.at(i)[std::size_t(k)]);
                    slot && table.at(*slot)->folderID == steps.at(i).to && !table.at(*slot)->isUnread) {
                    table.update(*slot, [](MailMessageFields &f) { f.isUnread = true; }, &id);
                    unreadBack.insert(id);
                }
            }
        }
    };
    // Most of those marks go back in the update that puts the message back
    // (one copy of it, not two): the marked by the slot they were found at.
    struct MarkedAt {
        StoredMessages::Slot slot;
        qsizetype step;
        const QString *id;
        bool operator<(const MarkedAt &o) const { return slot < o.slot; }
    };
    std::vector<MarkedAt> markedAt;
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps.at(i).unreadsMarked)
            for (qsizetype k = 0; k < markedBefore.at(i).size(); ++k)
                if (const qint32 s = markedBeforeAt.at(i)[std::size_t(k)]; s >= 0)
                    markedAt.push_back({s, i, &markedBefore.at(i).at(k)});
    std::sort(markedAt.begin(), markedAt.end());
    const auto unreadAsPutBack = [&](const StoredMessages &table, StoredMessages::Slot slot, MailMessageFields &f) {
        for (auto it = std::lower_bound(markedAt.begin(), markedAt.end(), MarkedAt{slot, 0, nullptr});
             it != markedAt.end() && it->slot == slot; ++it)
            if (!f.isUnread && table.heldAt(*it->id, slot) == slot && f.folderID == steps.at(it->step).to) {
                f.isUnread = true;
                unreadBack.insert(*it->id);
            }
    };
    // The kept moves given up find their messages where these were found.
    for (qsizetype i = 0; i < steps.size(); ++i)
        steps[i].at = at.at(i);
    QList<qsizetype> putBack;
    for (const QList<MailMessage> &f : std::as_const(found))
        putBack.append(f.size());
    found = m_serverMoves.takeBackKeptMoves(found, steps, markUnreadBack, unreadAsPutBack);
    for (qsizetype i = 0; i < putBack.size(); ++i)
        putBack[i] -= found.value(i).size();
    // A copy without a UID is looked up on the server by its Message-ID;
    // one that can't be found stays where it is, since moving it in the
    // store only would part the store from the server.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        found[i] = co_await m_serverMoves.lookUpMovedCopies(steps.at(i), found.at(i), at.at(i));
        if (alive.expired())
            co_return;
    }
    // The read marks the move took go back with them (or are taken again),
    // while they still have their UIDs where they are: the server's copy
    // then moves with them. A kept move given up put its messages back
    // already.
    QList<QStringList> ids;
    QStringList marked[2];
    // Where each marked one was last found (-1 where not known): the mark
    // given back reads it there.
    std::vector<qint32> markedSlots[2];
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const MoveStep &step = steps.at(i);
        QStringList stepIDs;
        for (const MailMessage &m : std::as_const(found.at(i)))
            stepIDs.append(m.id());
        ids.append(stepIDs);
        QStringList stepMarked = markedReadOf(markedRefs.at(i), found.at(i));
        const QSet<QString> markedNow(stepMarked.cbegin(), stepMarked.cend());
        std::vector<qint32> &stepSlots = markedSlots[step.unreadsMarked ? 1 : 0];
        stepSlots.resize(stepSlots.size() + std::size_t(stepMarked.size()), -1);
        // Each looked for first where it was found before (each checked),
        // the ones after it asked for meanwhile: looked up by id alone, a
        // thousand at a million messages each waited on memory.
        const QStringList &before = markedBefore.at(i);
        std::vector<qint32> &beforeAt = markedBeforeAt[i];
        beforeAt.resize(std::size_t(before.size()), -1);
        for (qsizetype k = 0; k < before.size(); ++k) {
            m_ground.messages.fetchHeldAhead(beforeAt, std::size_t(k));
            const QString &id = before.at(k);
            if (const MailMessage *m = m_ground.messages.find(id, beforeAt[std::size_t(k)]);
                m && (*m)->folderID == step.to && !markedNow.contains(id)) {
                stepMarked.append(id);
                stepSlots.push_back(beforeAt[std::size_t(k)]);
            }
        }
        marked[step.unreadsMarked ? 1 : 0] += stepMarked;
    }
    // Marked back in the change above: the rest of their mark follows
    // wherever they are now.
    if (!unreadBack.isEmpty()) {
        const QSet<QString> listed(marked[1].cbegin(), marked[1].cend());
        for (const QString &id : std::as_const(unreadBack))
            if (!listed.contains(id)) {
                marked[1].append(id);
                markedSlots[1].push_back(-1);
            }
    }
    for (const bool unread : {false, true}) {
        if (marked[unread ? 1 : 0].isEmpty())
            continue;
        QSet<QString> stored;
        if (unread)
            stored = unreadBack;
        co_await m_reads.markUnreadAgain(unread, marked[unread ? 1 : 0], std::move(stored),
                                         std::move(markedSlots[unread ? 1 : 0]));
        if (alive.expired())
            co_return;
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const MoveStep &step = steps.at(i);
        qsizetype back = 0;
        RefSlots &stepAt = at[i];
        stepAt.resize(std::size_t(step.refs.size()), -1);
        for (qsizetype r = 0; r < step.refs.size(); ++r) {
            m_ground.messages.fetchHeldAhead(stepAt, std::size_t(r));
            if (const MailMessage *m = m_ground.messages.find(step.refs.at(r).id, stepAt[std::size_t(r)]);
                m && (*m)->folderID == step.to)
                ++back;
        }
        if (const qsizetype lost = step.refs.size() - ids.at(i).size() - back; lost > 0) {
            qCWarning(lcMail).noquote() << QStringLiteral("undo: %1 of %2 moved messages not found on the server; left where they are")
                                               .arg(lost)
                                               .arg(step.refs.size());
            m_ground.notices.setError(lost == 1 ? localized("Couldn't move one message back: the server didn't show where it is.")
                               : localized("Couldn't move %lld messages back: the server didn't show where they are.",
                                           {QString::number(lost)}),
                     store::ErrorKind::problem);
        }
        // What went back early is taken back in the same turn as the move
        // shifts the totals for what it found, so it never shows between. A
        // listing meanwhile counted it on top of the server's total.
        if (const qint64 n = shifted.value(i); n != 0) {
            m_serverMoves.shiftTotals({{step.from, n}, {step.to, -n}});
            m_serverMoves.takeBackAhead({{step.from, n}, {step.to, -n}});
        }
    }
    co_await moveBack(steps, ids, putBack);
}

QCoro::Task<void> MessageMoves::moveBack(QList<MoveStep> steps, QList<QStringList> ids, QList<qsizetype> putBack)
{
    // What a given-up kept move put back is back already, and is told as
    // moved back all the same: otherwise the archive's notice, with its
    // Undo, stays up after the Undo.
    const auto tellBack = [&](qsizetype from, qsizetype to) {
        QList<std::pair<qsizetype, QString>> moved;
        for (qsizetype i = from; i < to; ++i)
            if (const auto folder = m_ground.directory.folder(steps.at(i).to))
                if (const qsizetype n = ids.at(i).size() + putBack.value(i); n > 0)
                    moved.append({n, folder->title()});
        if (!moved.isEmpty())
            m_ground.notices.setNotice(moveNotice(movedNoticeText(moved), false));
    };
    const bool anyPutBack = std::any_of(putBack.cbegin(), putBack.cend(), [](qsizetype n) { return n > 0; });
    // All in one change while each step stays within its account; a step
    // that crosses accounts goes on its own, as every step did before.
    QList<Filing> filings;
    bool across = false;
    for (qsizetype i = 0; i < steps.size() && !across; ++i) {
        if (ids.at(i).isEmpty())
            continue;
        const auto destination = m_ground.directory.folder(steps.at(i).to);
        if (!destination)
            continue;
        QList<MailMessage> stored = storedOf(ids.at(i));
        across = std::any_of(stored.cbegin(), stored.cend(),
                             [&](const MailMessage &m) { return m.accountID() != destination->accountID(); });
        filings.append({ids.at(i), std::move(stored), steps.at(i).to, {}});
    }
    if (!across) {
        if (anyPutBack)
            tellBack(0, steps.size());
        co_await moveWithin(std::move(filings), !anyPutBack, std::nullopt, false, false);
        co_return;
    }
    const std::weak_ptr<MessageMoves *> alive = m_alive;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (putBack.value(i) > 0)
            tellBack(i, i + 1);
        if (!ids.at(i).isEmpty())
            co_await move(ids.at(i), steps.at(i).to, putBack.value(i) == 0, std::nullopt, false, false);
        if (alive.expired())
            co_return;
    }
}

} // namespace qb
