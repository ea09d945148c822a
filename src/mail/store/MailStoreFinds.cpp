// Saving and removing smart folders, and the queries a smart folder's server
// finds ask.

#include "mail/store/MailStore.h"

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
    m_smartMemos.matchers.clear();
    forgetLists();
    changeMessages({}, [](StoredMessages &) {});
    if (m_listState.selectedMailbox() == Mailbox::smartFolder(folder.id)) {
        m_search.forgetSmartServerFinds();
        QPointer<MailStore> self(this);
        const QString id = folder.id;
        keepBackground(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_search.findSmartFolderOnServer(id);
        }));
    } else {
        m_listState.selectMailbox(Mailbox::smartFolder(folder.id));
    }
}

void MailStore::removeSmartFolder(const QString &id)
{
    if (!m_preferences)
        return;
    if (m_listState.selectedMailbox() == Mailbox::smartFolder(id))
        m_listState.selectMailbox(Mailbox::allInboxes());
    QList<SmartFolder> list = m_preferences->smartFolders();
    list.removeIf([&](const SmartFolder &f) { return f.id == id; });
    m_preferences->setSmartFolders(list);
    m_smartMemos.matchers.clear();
    forgetLists();
    changeMessages({}, [](StoredMessages &) {});
}

} // namespace qb
