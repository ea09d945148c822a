// The account's name that sentences about a folder carry.

#include "mail/store/MailStore.h"

namespace qb {

QString MailStore::accountNameSuffix(const QString &accountID) const
{
    if (m_accounts.size() < 2)
        return {};
    const auto acc = account(accountID);
    return acc ? QStringLiteral(" (") + acc->displayName() + QLatin1Char(')') : QString();
}

} // namespace qb
