/*
 * Builds the one-line label of a sending address from its email and its account's display name,
 * with a translated wording for aliases.
 */
#include "ui/settings/SigningAddresses.h"

#include <QCoreApplication>

namespace qb {

QString signingAddressLabel(const SigningAddress &address, const QList<MailAccount> &accounts)
{
    // Stays empty when no account in the list has the address's account id.
    QString name;
    for (const auto &a : accounts)
        if (a.id == address.accountID)
            name = a.displayName();
    if (address.isAlias)
        return QCoreApplication::translate("Settings", "%1 · alias of %2",
                                           "An address an account also sends from, and the account's name.")
            .arg(address.address.email, name);
    return address.address.email + QStringLiteral(" · ") + name;
}

} // namespace qb
