// Server finds of smart folders, saving and removing smart folders, and the
// deletion of all mail from one sender.

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"
#include "platform/base/Text.h"

namespace qb {

QList<QPair<QString, QString>> smartFolderQueries(bool matchesAll, const QList<SmartRule> &rules)
{
    using F = SmartRule::Field;
    QList<QPair<QString, QString>> pairs;
    for (const SmartRule &r : rules) {
        if (r.isNegated || !(r.field == F::from || r.field == F::to || r.field == F::subject || r.field == F::words))
            continue;
        const QString value = qb::text::trimmedWhitespaceAndNewlines(r.value);
        if (value.isEmpty())
            continue;
        pairs.append({r.id, r.field == F::from ? QStringLiteral("from:") + value : value});
    }
    if (!matchesAll || pairs.isEmpty())
        return pairs;
    for (const auto &p : pairs)
        if (p.second.startsWith(QLatin1String("from:")))
            return {p};
    return {pairs.first()};
}

QCoro::Task<void> MailStore::findSmartFolderOnServer(QString id)
{
    const auto folder = smartFolder(id);
    if (!folder)
        co_return;
    const auto queries = smartFolderQueries(folder->matchesAll, folder->rules);
    if (queries.isEmpty())
        co_return;
    std::optional<QStringList> accounts;
    if (folder->matchesAll)
        for (const SmartRule &r : folder->rules)
            if (r.field == SmartRule::Field::account && !r.isNegated
                && !qb::text::trimmedWhitespaceAndNewlines(r.value).isEmpty()) {
                accounts = QStringList{r.value};
                break;
            }
    QPointer<MailStore> self(this);
    auto finds = std::make_shared<QHash<QString, QSet<QString>>>();
    // What the searches bring into the store, rather than a list of every
    // message stored before.
    auto brought = std::make_shared<QSet<QString>>();
    for (const auto &[ruleID, text] : queries) {
        const QString rule = ruleID;
        auto part = [finds, rule](const QStringList &ids) {
            for (const QString &found : ids)
                (*finds)[found].insert(rule);
        };
        co_await searchEverywhereAdding(text, std::nullopt, accounts, part, brought);
        if (!self)
            co_return;
    }
    QSet<QString> added;
    for (auto it = finds->cbegin(); it != finds->cend(); ++it)
        if (brought->contains(it.key()))
            added.insert(it.key());

    if (m_selectedMailbox == Mailbox::smartFolder(id)) {
        if (*finds != m_smartServerFinds) {
            m_smartServerFinds = *finds;
            tell(Property::smartServerFinds);
            forgetLists();
        }
        const SmartFolderMatcher matcher(*folder);
        const SmartRule::Context context = smartRuleContext();
        QSet<QString> unwanted;
        for (const QString &found : added) {
            const MailMessage *m = m_messages.find(found);
            if (!m || !matcher.matches(*m, context))
                unwanted.insert(found);
        }
        if (!unwanted.isEmpty())
            removeStored(unwanted);
        added.subtract(unwanted);
        m_addedBySmartFolder.unite(added);
    } else if (!added.isEmpty()) {
        removeStored(added);
    }
}

void MailStore::forgetSmartServerFinds()
{
    if (!m_smartServerFinds.isEmpty()) {
        m_smartServerFinds.clear();
        tell(Property::smartServerFinds);
        forgetLists();
    }
    if (!m_addedBySmartFolder.isEmpty()) {
        QSet<QString> dropped = m_addedBySmartFolder;
        dropped.subtract(m_selection);
        m_addedBySmartFolder.clear();
        removeStored(dropped);
    }
}

void MailStore::saveSmartFolder(const SmartFolder &folder)
{
    if (!m_preferences)
        return;
    QList<SmartFolder> list = m_preferences->smartFolders();
    const auto at = std::find_if(list.begin(), list.end(), [&](const SmartFolder &f) { return f.id == folder.id; });
    if (at != list.end())
        *at = folder;
    else
        list.append(folder);
    m_preferences->setSmartFolders(list);
    m_smartMatchers.clear();
    forgetLists();
    changeMessages({}, [](StoredMessages &) {});
    if (m_selectedMailbox == Mailbox::smartFolder(folder.id)) {
        forgetSmartServerFinds();
        QPointer<MailStore> self(this);
        const QString id = folder.id;
        keepBackground(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->findSmartFolderOnServer(id);
        }));
    } else {
        selectMailbox(Mailbox::smartFolder(folder.id));
    }
}

void MailStore::removeSmartFolder(const QString &id)
{
    if (!m_preferences)
        return;
    if (m_selectedMailbox == Mailbox::smartFolder(id))
        selectMailbox(Mailbox::allInboxes());
    QList<SmartFolder> list = m_preferences->smartFolders();
    list.removeIf([&](const SmartFolder &f) { return f.id == id; });
    m_preferences->setSmartFolders(list);
    m_smartMatchers.clear();
    forgetLists();
    changeMessages({}, [](StoredMessages &) {});
}

// ---- deleting all mail from a sender ----

void MailStore::setSenderDeletion(std::optional<SenderDeletion> deletion)
{
    const bool differs = bool(deletion) != bool(m_senderDeletion)
        || (deletion && (deletion->sender != m_senderDeletion->sender || !(deletion->mailbox == m_senderDeletion->mailbox)
                         || deletion->ids != m_senderDeletion->ids));
    m_senderDeletion = std::move(deletion);
    if (differs)
        tell(Property::senderDeletion);
}

QStringList MailStore::senderMessageIDs(const QString &sender, const Mailbox &mailbox, const QSet<QString> &excluded)
{
    QStringList ids;
    for (const MailMessage &m : visibleMessages(mailbox))
        if (m->from.email.toLower() == sender && !excluded.contains(m.id()) && !m_moves.unlanded().contains(m.id()))
            ids.append(m.id());
    return ids;
}

QCoro::Task<void> MailStore::prepareDeleteAll(QString senderAddress)
{
    const QString sender = senderAddress.toLower();
    const Mailbox mailbox = m_selectedMailbox;
    const QString query = QStringLiteral("from:") + sender;
    setSearchText(query);
    QPointer<MailStore> self(this);
    co_await searchServer(500, std::chrono::seconds(90));
    if (!self || !(m_selectedMailbox == mailbox) || m_searchQuery != query)
        co_return;
    const QStringList ids = senderMessageIDs(sender, mailbox, {});
    setSenderDeletion(ids.isEmpty() ? std::nullopt : std::make_optional(SenderDeletion{sender, mailbox, ids}));
}

QCoro::Task<void> MailStore::confirmDeleteAll()
{
    if (!m_senderDeletion)
        co_return;
    const SenderDeletion deletion = *m_senderDeletion;
    setSenderDeletion(std::nullopt);
    const QString query = QStringLiteral("from:") + deletion.sender;
    QSet<QString> handled(deletion.ids.begin(), deletion.ids.end());
    QPointer<MailStore> self(this);
    co_await deleteMessages(deletion.ids);
    if (!self)
        co_return;
    const auto stillShown = [&] { return self->m_selectedMailbox == deletion.mailbox && self->m_searchQuery == query; };
    for (int round = 0; round < 20; ++round) {
        if (!stillShown())
            break;
        co_await searchServer(500, std::chrono::seconds(90));
        if (!self)
            co_return;
        const QStringList more = senderMessageIDs(deletion.sender, deletion.mailbox, handled);
        if (more.isEmpty())
            break;
        qCDebug(lcMail) << "delete all from:" << more.size() << "more after a round";
        handled.unite(QSet<QString>(more.begin(), more.end()));
        co_await self->deleteMessages(more);
        if (!self)
            co_return;
    }
    if (stillShown())
        setSearchText(QString());
}

} // namespace qb
