// The store side of the Smart Inbox (SmartInbox): what it needs of the
// store, dropping the lists that read its decisions, and the check that
// decides whether a change may be told quietly.

#include "mail/store/MailStore.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/OrderEdits.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/SmartInbox.h"

#include "mail/store/StoreSmartReader.h"

namespace qb {

void MailStore::setUpSmartInbox()
{
    m_smart->setUp(std::make_unique<StoreSmartReader>(*this));
    connect(&m_signals, &StoreSignals::changed, this, [this](Property property) {
        if (property == Property::accounts)
            m_smart->accountsChanged();
        else if (property == Property::folders || property == Property::smartServerFinds)
            m_smart->smartFolderCounts().recount();
    });
}

void MailStore::forgetSmartLists(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    // Smart Inbox mailboxes filter and group by the decisions; smart folders
    // may match on them. Other lists neither show nor order by them.
    const auto reads = [this](const Mailbox &mailbox) {
        return mailbox.kind() == Mailbox::Kind::smartFolder || directory().usesSmartInbox(mailbox);
    };
    // Of those, a list is dropped only when it can hold one of the messages:
    // its ordered list, followed message by message, knows its members.
    // (The ordered lists' kept categories follow the messages too: the ids
    // are carried through them, and one not carried is marked there.)
    QHash<Mailbox, bool> holds;
    const auto affected = [&](const Mailbox &mailbox) {
        if (!reads(mailbox))
            return false;
        if (const auto known = holds.constFind(mailbox); known != holds.constEnd())
            return *known;
        const auto order = m_memos.order.constFind(mailbox);
        bool any = true;
        if (order != m_memos.order.constEnd() && order->carried && order->key == orderKey(mailbox)
            && order->generation == m_messages.generation() && carriesOrder(mailbox, order->key))
            any = std::any_of(ids.begin(), ids.end(), [&](const QString &id) {
                const auto slot = m_messages.slotOf(id);
                return slot && OrderEdits::holds(m_messages, *order, *slot);
            });
        holds.insert(mailbox, any);
        return any;
    };
    qsizetype dropped = 0;
    dropped += m_memos.visible.removeIf([&](const auto &entry) { return affected(entry.key()); });
    dropped += m_memos.conversations.removeIf([&](const auto &entry) { return affected(entry.key()); });
    if (m_memos.groupingInputs && affected(m_memos.groupingInputs->mailbox))
        m_memos.groupingInputs.reset();
    if (dropped > 0)
        emit m_signals.listsForgotten();
}

QHash<QString, MailMessage> MailStore::shownMessages() const
{
    QHash<QString, MailMessage> out;
    const auto take = [&](const QSet<QString> &ids) {
        for (const QString &id : ids)
            if (const MailMessage *m = m_messages.find(id))
                out.insert(id, *m);
    };
    take(m_listState->selection());
    take(m_listState->readingIDs());
    return out;
}

bool MailStore::touchesShownMessages(const QHash<QString, MailMessage> &before) const
{
    // Per shown message: the id index, then the shared-storage shortcut
    // before any comparison of fields.
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        const MailMessage *now = m_messages.find(it.key());
        if (!now)
            return true;
        if (now->sharesStorageWith(it.value()))
            continue;
        if (!(now->fields() == it.value().fields()))
            return true;
    }
    return false;
}

} // namespace qb
