// The account's name that sentences about a folder carry, and narrowing
// the selection.

#include "mail/store/MailStore.h"

namespace qb {

QString MailStore::accountNameSuffix(const QString &accountID) const
{
    if (m_accounts.size() < 2)
        return {};
    const auto acc = account(accountID);
    return acc ? QStringLiteral(" (") + acc->displayName() + QLatin1Char(')') : QString();
}

void MailStore::pruneSelection(const std::function<bool(const QString &id)> &keep)
{
    QSet<QString> kept;
    for (const QString &id : std::as_const(m_selection))
        if (keep(id))
            kept.insert(id);
    if (kept.size() != m_selection.size())
        setSelection(std::move(kept));
}

} // namespace qb
