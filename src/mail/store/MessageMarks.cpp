/*
 * Stars, pins and labels messages, each with an optional undo and a notice. Stars and labels first
 * narrow the ids to stored messages whose state really differs, so that undo touches no others. A
 * star is changed in the table first and then written to the server in folder batches, with a
 * revert for a write that fails. Pins are a list of message keys, held by the list state and
 * copied to the preferences. Labels go through the label store, plus a keyword write for those
 * that have one. Undo callbacks can outlive this object, so they check m_alive before touching it.
 */
#include "mail/store/MessageMarks.h"
#include "mail/store/TellPacer.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/KeywordLabels.h"
#include "mail/model/MailLabels.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/ListState.h"
#include "mail/store/Notices.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"

#include "mail/model/IDQuickKeys.h"
#include "mail/model/Localized.h"
#include "mail/store/StoredMessages.h"

#include <QHash>

namespace qb {

// Registers itself with the flag writes, and the destructor takes that pointer back, so m_flags
// must outlive this object. m_alive is the one lasting shared owner: weak copies of it expire when
// this object goes.
MessageMarks::MessageMarks(MessageCommits &changes, UrgentTicks &urgent, const StoreGround &ground, ListState &list,
                           ActionWrites &actionWrites, FlagWrites &flags, MailLabels &labels, KeywordLabels &keywords)
    : m_changes(changes), m_urgent(urgent), m_ground(ground), m_list(list),
      m_actionWrites(actionWrites), m_flags(flags), m_labels(labels), m_keywords(keywords),
      m_alive(std::make_shared<MessageMarks *>(this))
{
    m_flags.setStars(this);
}

MessageMarks::~MessageMarks() { m_flags.setStars(nullptr); }

// Stars: the stored messages change at once (lists and Starred follow
// before any server answers), undo is offered, then each folder batch is
// written through the pacing; a failed write is undone or kept, and while
// it is young listings that still show the old star don't undo it.

void MessageMarks::markFlaggedLocally(const QStringList &ids, bool flagged, bool trusted)
{
    // Messages already in the wanted state are skipped, as are ids no longer in the table, so
    // neither is updated. The hints promise that nothing but flags changes and that the index
    // stays valid; an edit that adds, removes or reorders messages must not go in here.
    m_changes.changeMessages({.keepsMessageIndex = true, .flagsOnly = true}, [&](StoredMessages &table) {
        for (const QString &id : ids)
            if (const auto slot = table.slotOf(id); slot && table.at(*slot)->isFlagged != flagged)
                table.update(*slot, [&](MailMessageFields &f) { f.isFlagged = flagged; });
    });
    // A revert passes false here, so the value put back isn't trusted over what the server lists.
    if (trusted)
        m_flags.trust(ids, std::nullopt, flagged, m_ground.tuning.flagWriteDoubt);
}

// The ids come by value because this is a coroutine: the copy lives in its frame, where a
// reference could dangle after a suspension.
QCoro::Task<void> MessageMarks::setFlagged(bool flagged, QStringList ids, bool registersUndo)
{
    QList<MailMessage> changing;
    QSet<QString> seen;
    // Drops ids not stored, repeated, or already as wanted. With a starred and b not, starring a,
    // b, b changes b alone; both the undo and the revert rely on this, as each sets the opposite
    // star on everything in the batch.
    for (const QString &id : ids)
        if (const MailMessage *m = m_ground.messages.find(id); m && !seen.contains(id) && (*m)->isFlagged != flagged) {
            seen.insert(id);
            changing.append(*m);
        }
    if (changing.isEmpty())
        co_return;
    QStringList changingIDs;
    for (const MailMessage &m : changing)
        changingIDs.append(m.id());
    const std::weak_ptr<MessageMarks *> alive = m_alive;
    if (registersUndo) {
        const QString name = flagged ? localized("Star", "Star", "The action: stars the message.") : localized("Remove Star");
        m_actionWrites.registerAlternatingUndo(name, [this, alive, changingIDs](bool value) {
            if (alive.expired())
                return;
            // The object is checked for again inside the task, which may start after the
            // callback's own check. The call passes false for registersUndo, so replaying an undo
            // doesn't register another.
            m_ground.background.keep(TaskHandle::spawn([this, alive, changingIDs, value](CancellationToken) -> QCoro::Task<void> {
                if (!alive.expired())
                    co_await setFlagged(value, changingIDs, false);
            }));
        }, !flagged);
    }
    // The local change is handed over as a callback, with the ids it concerns, so that the list
    // can do its own work around it.
    m_list.advanceAfterMove(seen, [&] { markFlaggedLocally(changingIDs, flagged, true); });

    const qsizetype n = changing.size();
    store::Notice notice;
    if (flagged)
        notice.text = n == 1 ? localized("Starred (toast)", "Starred", "A toast: the message has just been starred.")
                             : localized("%lld messages starred", {QString::number(n)});
    else
        notice.text = n == 1 ? localized("Star removed")
                             : localized("%lld stars removed", {QString::number(n)});
    notice.kind = store::Notice::Kind::done;
    m_ground.notices.setNotice(notice);

    FlagWrites::Write write;
    write.what = flagged ? localized("Couldn't star the message") : localized("Couldn't take the star off");
    write.function = QStringLiteral("setFlagged(_:for:registersUndo:)");
    write.call = [flagged](std::shared_ptr<MailSession> session, store::FolderBatch batch) -> QCoro::Task<void> {
        co_await session->setFlagged(flagged, batch.uids, batch.path);
    };
    write.isFlagged = flagged;
    // The opposite star is the right one to restore because each message in the batch had it
    // before the change.
    write.revert = [this, alive, flagged](const store::FolderBatch &batch) {
        if (!alive.expired())
            markFlaggedLocally(batch.ids, !flagged, false);
    };
    // Must come before the next line, which moves write away.
    m_flags.keepUnsent(changing, write);
    co_await m_flags.write(m_ground.directory.folderBatches(changing), std::move(write));
}

// Pins: messages kept at the top of every list that shows them.

void MessageMarks::setPinned(bool pinned, const QStringList &ids, bool registersUndo)
{
    m_urgent.bumpUrgentTick();
    // Pins are kept by message key, not by id. Ids that aren't stored give no key, and if none is
    // left the pins, undo and notice stay untouched.
    QStringList keys;
    for (const QString &id : ids)
        if (const MailMessage *m = m_ground.messages.find(id))
            keys.append(messageKey(*m));
    if (keys.isEmpty())
        return;
    if (registersUndo) {
        const QString name = pinned ? localized("Pin", "Pin", "The action: pins the message to the top.")
                                    : localized("Unpin", "Unpin", "The action: unpins the message.");
        const std::weak_ptr<MessageMarks *> alive = m_alive;
        m_actionWrites.registerAlternatingUndo(name, [this, alive, ids](bool on) {
            if (!alive.expired())
                setPinned(on, ids, false);
        }, !pinned);
    }
    const QSet<QString> keySet(keys.begin(), keys.end());
    QStringList next;
    // Rebuilds the list without the given keys, then appends them when pinning. With pins A, B, C,
    // pinning B gives A, C, B, and unpinning it gives A, C. The check before appending keeps a
    // repeated key from going in twice.
    for (const QString &k : std::as_const(m_list.pins()))
        if (!keySet.contains(k))
            next.append(k);
    if (pinned)
        for (const QString &k : std::as_const(keys))
            if (!next.contains(k))
                next.append(k);
    m_list.setPins(next);
    if (StorePreferences *preferences = m_ground.directory.preferences())
        preferences->setPinnedMessages(next);

    store::Notice notice;
    if (pinned)
        notice.text = ids.size() == 1
            ? localized("Pinned")
            : localized("Pinned %lld messages", {QString::number(ids.size())});
    else
        notice.text = localized("Unpinned");
    notice.kind = store::Notice::Kind::done;
    m_ground.notices.setNotice(notice);
}

void MessageMarks::togglePin(bool pin, const QStringList &ids)
{
    m_urgent.bumpUrgentTick();
    if (pin) {
        setPinned(true, ids, true);
        return;
    }
    // Unpinning any message of a conversation unpins the pinned ones in it.
    const QStringList &pinned = m_list.pins();
    // Collects the members that are pinned and nothing else, so an undo pins those again and not
    // the whole conversation. If none is pinned, setPinned returns without a notice.
    const QSet<QString> pins(pinned.begin(), pinned.end());
    QStringList pinnedMembers;
    for (const QStringList &group : conversationMembers(ids))
        for (const QString &id : group)
            if (const MailMessage *m = m_ground.messages.find(id); m && pins.contains(messageKey(*m)))
                pinnedMembers.append(id);
    setPinned(false, pinnedMembers, true);
}

bool MessageMarks::offersPin(const QStringList &ids)
{
    if (ids.isEmpty())
        return false;
    // With nothing pinned every conversation offers it: no list is read
    // (the palette and the summary ask at every key and every change, and a
    // long list's first look grouped or copied it whole for them).
    const QStringList &pinned = m_list.pins();
    if (pinned.isEmpty())
        return true;
    const QSet<QString> pins(pinned.begin(), pinned.end());
    // Without grouping, each id forms a group of its own.
    const QList<QStringList> groups = !m_list.groupsConversations()
                                          ? conversationMembers(ids)
                                          : membersIn(m_list.shown().listedConversations(m_list.selectedMailbox()), ids);
    for (const QStringList &group : groups) {
        bool stored = false;
        bool pinned = false;
        for (const QString &id : group)
            if (const MailMessage *m = m_ground.messages.find(id)) {
                stored = true;
                pinned = pinned || pins.contains(messageKey(*m));
            }
        // One group without a pin settles the answer, so Unpin is offered only when every group
        // has one. A group with no stored message also counts as unpinned.
        if (!stored || !pinned)
            return true;
    }
    return false;
}

void MessageMarks::savePins(const QStringList &keys)
{
    m_urgent.bumpUrgentTick();
    // Replaces the whole list as given, order included, so the same keys in another order are
    // still saved. No undo or notice comes with it.
    if (keys == m_list.pins())
        return;
    m_list.setPins(keys);
    if (StorePreferences *preferences = m_ground.directory.preferences())
        preferences->setPinnedMessages(keys);
}

QList<QStringList> MessageMarks::conversationMembers(const QStringList &ids)
{
    QList<QStringList> groups;
    if (!m_list.groupsConversations()) {
        for (const QString &id : ids)
            groups.append(QStringList{id});
        return groups;
    }
    if (ids.isEmpty())
        return groups;
    return membersIn(m_list.shown().conversations(m_list.selectedMailbox()), ids);
}

// Returns each conversation that holds an asked id once, with all its members, in the order the
// ids first meet them; ids found in none follow as groups of one. For conversations [a, b] and [c]
// and ids c, x, b, a, the result is [c], [a, b], [x].
QList<QStringList> MessageMarks::membersIn(const QList<Conversation> &conversations, const QStringList &ids)
{
    QList<QStringList> groups;
    // Only the asked ids are kept, and the walk stops once each is found:
    // the selection summary asks at every change, and hashing every member
    // of a long list held the window for tens of milliseconds.
    const QSet<QString> wanted(ids.begin(), ids.end());
    QHash<QString, qsizetype> numberOf;
    numberOf.reserve(wanted.size());
    // Each member's id asked as it is held, and most told apart by their
    // length and last letters without a hash: a QString made of every member
    // walked cost the summary after an archive at a million a few ms.
    IDQuickKeys mayBe;
    for (const QString &id : wanted)
        mayBe.mark(id);
    // The size test stops the walk once every wanted id has a number; an id in no conversation
    // makes it run to the end. mayHold can only rule an id out, so isIn still has to confirm it.
    for (qsizetype i = 0; i < conversations.size() && numberOf.size() < wanted.size(); ++i)
        for (const MailMessage &m : conversations[i].messages)
            if (mayBe.mayHold(m.id()) && m.id().isIn(wanted))
                numberOf.insert(m.id(), i);
    QSet<qsizetype> met;
    QList<QStringList> alone;
    for (const QString &id : ids) {
        const auto it = numberOf.constFind(id);
        if (it == numberOf.cend()) {
            alone.append(QStringList{id});
            continue;
        }
        // A second id of the same conversation adds nothing, as the first brought all its members.
        if (met.contains(*it))
            continue;
        met.insert(*it);
        QStringList members;
        for (const MailMessage &m : conversations[*it].messages)
            members.append(m.id());
        groups.append(members);
    }
    return groups + alone;
}

// Local labels: putting them on and off, with undo, and the reminder label.

void MessageMarks::addLabel(const QString &labelID, const QStringList &ids, bool on, bool registersUndo)
{
    m_urgent.bumpUrgentTick();
    const std::optional<MailLabel> label = m_labels.label(labelID);
    if (!label)
        return;
    QList<MailMessage> changing;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const MailMessage *m = m_ground.messages.find(id);
        // Skips messages that already have the label when putting it on, or lack it when taking it
        // off, so the undo and the counts in the notice cover real changes only.
        if (!m || seen.contains(id) || m_labels.hasLabel(*m, labelID) == on)
            continue;
        seen.insert(id);
        changing.append(*m);
    }
    if (changing.isEmpty())
        return;
    QStringList changingIDs;
    QSet<QString> keys;
    for (const MailMessage &m : changing) {
        changingIDs.append(m.id());
        keys.insert(messageKey(m));
    }
    if (registersUndo) {
        const QString name = on ? localized("Label", "Label", "The action: puts a label on the message.")
                                : localized("Remove Label");
        const std::weak_ptr<MessageMarks *> alive = m_alive;
        m_actionWrites.registerAlternatingUndo(name, [this, alive, labelID, changingIDs](bool value) {
            if (!alive.expired())
                addLabel(labelID, changingIDs, value, false);
        }, !on);
    }
    m_list.advanceAfterMove(seen, [&] { m_labels.setLabel(labelID, changing, on); });

    const std::optional<QString> keyword = m_labels.keyword(labelID);
    // The first list holds the keywords to add, the second those to remove, so one of them is
    // empty. A label without a keyword is not written this way.
    if (keyword)
        m_keywords.writeLabel(on ? QStringList{*keyword} : QStringList(), on ? QStringList() : QStringList{*keyword},
                              keys);

    const qsizetype n = changing.size();
    store::Notice notice;
    if (on)
        notice.text = n == 1 ? localized("Labeled %@", {label->name})
                             : localized("%lld messages labeled %@", {QString::number(n), label->name});
    else
        notice.text = n == 1 ? localized("%@ removed", "%@ removed", "The placeholder is a label's name.", {label->name})
                             : localized("%@ removed from %lld messages", "%@ removed from %lld messages",
                                         "The first placeholder is a label's name.", {label->name, QString::number(n)});
    notice.kind = store::Notice::Kind::done;
    // A change that registered its undo offers it where it is told.
    if (registersUndo) {
        // Replayed undos and labelAsTask pass false, so their notices carry no Undo button.
        notice.actionTitle = localized("Undo");
        notice.duration = 4;
        notice.undoes = true;
    }
    m_ground.notices.setNotice(notice);
}

void MessageMarks::labelAsTask(const QString &id)
{
    if (const StorePreferences *preferences = m_ground.directory.preferences();
        preferences && !preferences->labelsReminderTasks())
        return;
    // Checked before the label is looked for, so a message that is gone doesn't leave a newly made
    // label behind.
    if (!m_ground.messages.contains(id))
        return;
    std::optional<QString> labelID;
    // The name is matched without regard to case and the first match wins, so a label called
    // "tasks" is used again rather than a second one made.
    for (const MailLabel &l : m_labels.labels())
        if (l.name.compare(QStringLiteral("Tasks"), Qt::CaseInsensitive) == 0) {
            labelID = l.id;
            break;
        }
    if (!labelID)
        labelID = m_labels.addLabel(QStringLiteral("Tasks"), MailLabel::Tint::orange).id;
    addLabel(*labelID, {id}, true, false);
}

} // namespace qb
