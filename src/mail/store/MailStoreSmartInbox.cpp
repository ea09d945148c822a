// The Smart Inbox's upkeep and its list-facing queries: the correspondence
// and the smart-folder counts follow the stored messages through the
// change journal (a change costs the messages it touched, never a walk over
// all of them), the groups and follow-up counts of the sidebar, choosing a
// smart filter, and the check that decides whether a change may be told
// quietly.

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

namespace qb {

void MailStore::setUpSmartInbox()
{
    m_correspondence = std::make_unique<CorrespondenceKeeper>();
    m_smartReader = std::make_unique<StoreSmartReader>(*this);
    m_smartFolderCounts = std::make_unique<SmartFolderCounts>(*m_smartReader);
    connect(m_correspondence.get(), &CorrespondenceKeeper::changed, this, [this] {
        m_smartMemos.context.reset();
        const CorrespondenceIndex::Touched touched = m_correspondence->takeTouched();
        if (touched.whole) {
            m_smartMemos.category.clear();
            m_smartMemos.needsReply.clear();
            forgetLists();
            return;
        }
        // Only the received mail this change can touch is decided again, and
        // only the lists that read those decisions are dropped.
        const QSet<QString> ids = forgetSmartDecisions(touched);
        if (m_smartMemos.keepingIndexes) {
            m_smartMemos.touched.unite(ids);
        } else {
            carrySmartCounts(ids);
            rekeySmartCounts();
        }
        forgetSmartLists(ids);
    });
    connect(this, &MailStore::changed, this, [this](Property property) {
        if (property == Property::accounts) {
            m_smartMemos.context.reset();
            if (ownAddresses() != m_correspondenceOwn)
                rebuildCorrespondence();
        } else if (property == Property::folders || property == Property::smartServerFinds) {
            m_smartFolderCounts->recount();
        }
    });
    connect(m_labels.get(), &MailLabels::assignmentsChanged, m_smartFolderCounts.get(), &SmartFolderCounts::recount);
    connect(m_labels.get(), &MailLabels::labelsChanged, m_smartFolderCounts.get(), &SmartFolderCounts::recount);
    if (m_preferences) {
        connect(m_preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("smartFolders"))
                m_smartFolderCounts->setFolders(m_preferences->smartFolders());
            else if (name == QLatin1String("recentRecipients"))
                m_correspondence->setRecentRecipients(m_preferences->recentRecipients());
        });
        m_smartFolderCounts->setFolders(m_preferences->smartFolders());
    }
}

void MailStore::forgetSmartLists(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    // Smart Inbox mailboxes filter and group by the decisions; smart folders
    // may match on them. Other lists neither show nor order by them.
    const auto reads = [this](const Mailbox &mailbox) {
        return mailbox.kind() == Mailbox::Kind::smartFolder || usesSmartInbox(mailbox);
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
            && carriesOrder(mailbox, order->key))
            any = std::any_of(ids.begin(), ids.end(), [&](const QString &id) { return order->keys.contains(id); });
        holds.insert(mailbox, any);
        return any;
    };
    qsizetype dropped = 0;
    dropped += m_memos.visible.removeIf([&](const auto &entry) { return affected(entry.key()); });
    dropped += m_memos.conversations.removeIf([&](const auto &entry) { return affected(entry.key()); });
    if (dropped > 0)
        emit listsForgotten();
}

void MailStore::rebuildCorrespondence()
{
    m_correspondenceOwn = ownAddresses();
    m_correspondence->rebuild(m_messages.all(), m_correspondenceOwn,
                              m_preferences ? m_preferences->recentRecipients() : QStringList());
}

void MailStore::keepSmartIndexes()
{
    if (m_messages.journal().isEmpty())
        return;
    const StoredMessages::Journal journal = m_messages.takeJournal();
    m_memos.changes.record(journal.ids, journal.whole);
    if (journal.whole) {
        m_smartMemos.category.clear();
        m_smartMemos.needsReply.clear();
        rebuildCorrespondence();
        m_smartFolderCounts->recount();
        return;
    }
    QList<MailMessage> upserted;
    QStringList removed;
    for (const QString &id : journal.ids) {
        // A changed message is decided again; its traits or folder may differ.
        m_smartMemos.category.remove(id);
        m_smartMemos.needsReply.remove(id);
        if (const MailMessage *m = m_messages.find(id))
            upserted.append(*m);
        else
            removed.append(id);
    }
    m_smartMemos.keepingIndexes = true;
    m_correspondence->apply(upserted, removed);
    m_smartMemos.keepingIndexes = false;
    m_smartFolderCounts->apply(upserted, removed);
    // The smart counts follow the changed messages and those whose answers
    // the correspondence changed; the revisions move on after this.
    QSet<QString> changed = std::exchange(m_smartMemos.touched, {});
    changed.unite(journal.ids);
    carrySmartCounts(changed);
}

QList<SmartGroup> MailStore::smartGroups(const Mailbox &mailbox)
{
    QList<MailMessage> list = orderedMessages(mailbox);
    if (m_listState.showsUnreadOnly() && takesUnreadOnly(mailbox))
        list.removeIf([&](const MailMessage &m) {
            return !m->isUnread && !m_listState.keptWhileUnreadOnly().contains(m.id()) && !m_listState.selection().contains(m.id());
        });
    if (m_listState.showsAttachmentsOnly())
        list.removeIf([](const MailMessage &m) { return !m->hasAttachments; });
    return SmartGroup::groups(list, [this](const MailMessage &m) { return category(m); });
}

MailStore::FollowUpCounts MailStore::followUpCounts() const
{
    const auto scope = scopedAccountIDs();
    FollowUpCounts counts;
    for (const FollowUp &f : m_followUps.records()) {
        if (scope && !scope->contains(f.accountID))
            continue;
        ++counts.count;
        counts.due += f.isDue ? 1 : 0;
    }
    return counts;
}

void MailStore::smartFilterMailbox(std::optional<SmartFilter> filter)
{
    if (m_preferences && m_preferences->smartInboxLayout() == SmartInboxLayout::sidebar && filter
        && m_listState.selectedMailbox() != Mailbox::allInboxes())
        m_listState.selectMailbox(Mailbox::allInboxes());
    m_listState.setSmartFilter(std::move(filter));
    m_listState.setSelection({});
}

QList<MailAddress> MailStore::counterparts(const QList<MailMessage> &messages) const
{
    const QSet<QString> own = ownAddresses();
    QList<MailAddress> out;
    for (const MailMessage &m : messages)
        if (!m->from.email.isEmpty() && !own.contains(m->from.email.toLower()))
            out.append(m->from);
    return out;
}

QCoro::Task<void> MailStore::askTraitsOfInboxes()
{
    // The folders as they are now: folders added meanwhile are not visited.
    const QList<MailFolder> folders = m_folders.folders();
    QPointer<MailStore> self(this);
    for (const MailFolder &f : folders) {
        if (f.role != MailFolder::Role::inbox)
            continue;
        co_await m_counts.askTraits(f);
        if (!self)
            co_return;
    }
}

QHash<QString, MailMessage> MailStore::shownMessages() const
{
    QHash<QString, MailMessage> out;
    const auto take = [&](const QSet<QString> &ids) {
        for (const QString &id : ids)
            if (const MailMessage *m = m_messages.find(id))
                out.insert(id, *m);
    };
    take(m_listState.selection());
    take(m_readingIDs);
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
