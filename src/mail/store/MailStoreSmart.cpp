// The Smart Inbox answers the lists need (categories, needs-reply, counts,
// follow-ups) and the context smart folders are matched in. The Smart
// Inbox's own part refines the category and needs-reply answers through
// `categorize` and `needsReplyTest`.

#include "mail/store/MailStore.h"

#include "mail/store/SortKeys.h"

namespace qb {

MailStore::SmartContext MailStore::smartContext() const
{
    if (m_smartContextMemo)
        return *m_smartContextMemo;
    SmartContext context;
    if (!m_preferences) {
        for (MailCategory c : MailCategory::allCases())
            context.shown.insert(c);
        m_smartContextMemo = context;
        return context;
    }
    for (const auto &[sender, raw] : m_preferences->smartSenderRules())
        if (const auto c = MailCategory::fromRawValue(raw))
            context.rules.emplace(sender, *c);
    for (MailCategory c : m_preferences->smartCategories())
        context.shown.insert(c);
    // Order-independent: rules are kept sorted, categories are summed.
    size_t h = 0;
    for (const auto &[sender, c] : context.rules)
        h = qHashMulti(h, sender, c.rawValue());
    size_t shown = 0;
    for (MailCategory c : context.shown)
        shown += qHash(c.rawValue());
    context.signature = qint64(qHashMulti(h, shown));
    m_smartContextMemo = context;
    return context;
}

MailCategory MailStore::category(const MailMessage &message) const
{
    if (categorize)
        return categorize(message);
    if (!m_smartContextMemo)
        smartContext();
    const SmartContext &context = *m_smartContextMemo;
    if (context.rules.empty())
        return MailCategory::primary;
    const QString sender = message->from.email.toLower();
    if (auto it = context.rules.find(sender); it != context.rules.end())
        return it->second;
    if (const qsizetype at = sender.lastIndexOf(QLatin1Char('@')); at >= 0)
        if (auto it = context.rules.find(sender.mid(at + 1)); it != context.rules.end())
            return it->second;
    return MailCategory::primary;
}

bool MailStore::needsReply(const MailMessage &message) const { return needsReplyTest && needsReplyTest(message); }

std::map<MailCategory::Value, qint64> MailStore::smartCounts(const Mailbox &mailbox)
{
    SmartCountsKey key{m_listRevision, m_readRevision, smartContext().signature, scopedAccountIDs()};
    if (auto memo = m_memos.smartCounts.constFind(mailbox); memo != m_memos.smartCounts.constEnd() && memo->key == key)
        return memo->unread;
    ListMemos::SmartCounts counts;
    counts.key = key;
    for (const MailMessage &m : orderedMessages(mailbox)) {
        if (m->isUnread)
            ++counts.unread[category(m).value()];
        if (needsReply(m))
            ++counts.needsReply;
    }
    m_memos.smartCounts.insert(mailbox, counts);
    return counts.unread;
}

QList<MailMessage> MailStore::followUpMessages(const QList<FollowUp> &followUps, const Mailbox &mailbox)
{
    const auto scope = scopedAccountIDs();
    std::optional<QString> folderAccount;
    if (mailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_folders.byID(mailbox.id()))
            folderAccount = f->accountID();
    QList<MailMessage> out;
    for (const FollowUp &f : followUps) {
        if (scope && !scope->contains(f.accountID))
            continue;
        if (folderAccount && *folderAccount != f.accountID)
            continue;
        if (mailbox.kind() == Mailbox::Kind::allInboxes && !isInAllInboxes(f.accountID))
            continue;
        for (Slot s : m_messages.withMessageID(f.messageID))
            if (m_messages.at(s).accountID() == f.accountID) {
                out.append(m_messages.at(s));
                break;
            }
    }
    return out;
}

QList<MailMessage> MailStore::dueFollowUpMessages(const Mailbox &mailbox)
{
    QList<FollowUp> due;
    for (const FollowUp &f : m_followUps)
        if (f.isDue)
            due.append(f);
    if (due.isEmpty())
        return {};
    QList<MailMessage> out = followUpMessages(due, mailbox);
    std::stable_sort(out.begin(), out.end(), [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    return out;
}

SmartRuleContext MailStore::smartRuleContext() const
{
    SmartRuleContext context;
    context.foundByServer = &m_smartServerFinds;
    context.now = Date::now();
    QPointer<const MailStore> self(this);
    context.labelIDs = [self](const MailMessage &m) {
        QSet<QString> ids;
        if (!self)
            return ids;
        for (const MailLabel &l : self->m_labels->labelsOfMessage(m))
            ids.insert(l.id);
        if (m->gmailLabels)
            for (const QString &g : *m->gmailLabels)
                ids.insert(QStringLiteral("gmail:") + g);
        const auto account = self->account(m.accountID());
        if (account && account->kind == MailAccount::Kind::gmail)
            if (const MailFolder *f = self->m_folders.byID(m->folderID); f && f->role == MailFolder::Role::custom)
                ids.insert(QStringLiteral("gmail:") + f->path);
        return ids;
    };
    return context;
}

std::shared_ptr<const SmartFolderMatcher> MailStore::smartMatcher(const QString &id) const
{
    if (auto it = m_smartMatchers.constFind(id); it != m_smartMatchers.constEnd())
        return *it;
    const auto folder = smartFolder(id);
    auto matcher = folder ? std::make_shared<const SmartFolderMatcher>(*folder) : nullptr;
    m_smartMatchers.insert(id, matcher);
    return matcher;
}

std::optional<SmartFolder> MailStore::smartFolder(const QString &id) const
{
    if (!m_preferences)
        return std::nullopt;
    for (const SmartFolder &f : m_preferences->smartFolders())
        if (f.id == id)
            return f;
    return std::nullopt;
}

} // namespace qb
