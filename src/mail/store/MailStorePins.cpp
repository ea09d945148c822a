// Pins: messages kept at the top of every list that shows them. Purely
// local; kept in the settings by message key (account and Message-ID), so a
// pin follows its message between folders of the account and covers every
// copy of it there.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"

namespace qb {

// Rebuilds the whole pin list rather than editing it in place. Pins of other messages keep their
// order, and newly pinned keys go to the end, so pinning something again moves it there. Ids the
// store no longer holds are skipped.
void MailStore::setPinned(bool pinned, const QStringList &ids, bool registersUndo)
{
    bumpUrgentTick();
    QStringList keys;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id))
            keys.append(messageKey(*m));
    // Leaves before the undo entry, the settings and the notice, so an action that found no
    // message has no trace.
    if (keys.isEmpty())
        return;
    if (registersUndo) {
        const QString name = pinned ? localized("Pin", "Pin", "The action: pins the message to the top.")
                                    : localized("Unpin", "Unpin", "The action: unpins the message.");
        QPointer<MailStore> self(this);
        // The handler passes false for registersUndo, so running it does not register a further
        // undo from inside itself. It holds ids, not keys, and looks the messages up again when it
        // runs.
        m_writes.registerAlternatingUndo(name, [self, ids](bool on) {
            if (self)
                self->setPinned(on, ids, false);
        }, !pinned);
    }
    // With pins a, b, c, pinning b and d first leaves a, c and then gives a, c, b, d. Two copies
    // of one message share a key, and the contains check below enters it once.
    const QSet<QString> keySet(keys.begin(), keys.end());
    QStringList next;
    for (const QString &k : std::as_const(m_pins))
        if (!keySet.contains(k))
            next.append(k);
    if (pinned)
        for (const QString &k : std::as_const(keys))
            if (!next.contains(k))
                next.append(k);
    setPins(next);
    if (m_preferences)
        m_preferences->setPinnedMessages(next);

    Notice notice;
    if (pinned)
        notice.text = ids.size() == 1
            ? localized("Pinned")
            : localized("Pinned %lld messages", {QString::number(ids.size())});
    else
        notice.text = localized("Unpinned");
    notice.kind = Notice::Kind::done;
    m_notices.setNotice(notice);
}

// Pinning takes exactly the ids given, while unpinning widens them to their conversations. If
// nothing there is pinned, setPinned gets an empty list and returns without a notice.
void MailStore::togglePin(bool pin, const QStringList &ids)
{
    bumpUrgentTick();
    if (pin) {
        setPinned(true, ids, true);
        return;
    }
    // Unpinning any message of a conversation unpins the pinned ones in it.
    const QSet<QString> pins(m_pins.begin(), m_pins.end());
    QStringList pinnedMembers;
    for (const QStringList &group : conversationMembers(ids))
        for (const QString &id : group)
            if (const MailMessage *m = m_messages.find(id); m && pins.contains(messageKey(*m)))
                pinnedMembers.append(id);
    setPinned(false, pinnedMembers, true);
}

// True as soon as one group has no pinned message, so with one pinned and one unpinned
// conversation the answer is still to pin. A group with no stored message also gives true; an
// empty ids gives false.
bool MailStore::offersPin(const QStringList &ids)
{
    const QSet<QString> pins(m_pins.begin(), m_pins.end());
    for (const QStringList &group : conversationMembers(ids)) {
        bool stored = false;
        bool pinned = false;
        for (const QString &id : group)
            if (const MailMessage *m = m_messages.find(id)) {
                stored = true;
                pinned = pinned || pins.contains(messageKey(*m));
            }
        if (!stored || !pinned)
            return true;
    }
    return false;
}

// Replaces the whole list. The comparison includes the order, so the same keys in another order
// are saved again.
void MailStore::savePins(const QStringList &keys)
{
    bumpUrgentTick();
    if (keys == m_pins)
        return;
    setPins(keys);
    if (m_preferences)
        m_preferences->setPinnedMessages(keys);
}

// Outside the unread-only view and smart folders the result stays 0, so a change of m_readRevision
// does not show in it there.
quint64 MailStore::threadIndexReads() const
{
    return m_showsUnreadOnly || m_selectedMailbox.kind() == Mailbox::Kind::smartFolder ? m_readRevision : 0;
}

// Gives one group per conversation, however many of its messages are in ids. With conversations
// {1, 2} and {3}, the ids 2, 9, 1 give {1, 2} and then {9}: ids not in the selected mailbox's
// conversations follow at the end, alone.
QList<QStringList> MailStore::conversationMembers(const QStringList &ids)
{
    QList<QStringList> groups;
    if (!m_groupsConversations) {
        for (const QString &id : ids)
            groups.append(QStringList{id});
        return groups;
    }
    if (ids.isEmpty())
        return groups;
    const QList<Conversation> conversations = this->conversations(m_selectedMailbox);
    QHash<QString, qsizetype> numberOf;
    for (qsizetype i = 0; i < conversations.size(); ++i)
        for (const MailMessage &m : conversations[i].messages)
            numberOf.insert(m.id(), i);
    QSet<qsizetype> met;
    QList<QStringList> alone;
    for (const QString &id : ids) {
        const auto it = numberOf.constFind(id);
        if (it == numberOf.cend()) {
            alone.append(QStringList{id});
            continue;
        }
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

} // namespace qb
