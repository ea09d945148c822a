#include "ui/settings/SigningAddresses.h"

#include "mail/store/AccountChanges.h"
#include "mail/store/MailStore.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/HTMLToText.h"

#include <QCoreApplication>
#include <QSet>

namespace qb {

QString SigningAddress::key() const
{
    return accountID + QLatin1Char('|') + address.email.toLower();
}

QList<SigningAddress> SigningAddress::addresses(const MailAccount &account)
{
    QList<SigningAddress> out;
    MailAddress own;
    own.name = account.name == account.address ? QString() : account.name;
    own.email = account.address;
    out.append({account.id, own, false});
    for (const auto &alias : account.sendAs.value_or(QList<MailAddress>()))
        out.append({account.id, alias, true});
    return out;
}

QList<SigningAddress> SigningAddress::addresses(const QList<MailAccount> &accounts)
{
    QList<SigningAddress> out;
    for (const auto &a : accounts)
        out.append(addresses(a));
    return out;
}

std::pair<QString, QString> SigningAddress::ownSignature(const MailAccount &account) const
{
    if (!isAlias)
        return {account.signature.value_or(QString()), account.signatureHTML.value_or(QString())};
    QString html;
    if (account.aliasSignatures) {
        const auto it = account.aliasSignatures->find(address.email.toLower());
        if (it != account.aliasSignatures->end())
            html = it->second;
    }
    return {flatTextFromHTML(html), html};
}

void SigningAddress::setOwnSignature(const QString &text, const QString &html, MailAccount &account) const
{
    if (!isAlias) {
        account.signature = text;
        account.signatureHTML = html;
        return;
    }
    const QString k = address.email.toLower();
    auto map = account.aliasSignatures.value_or(std::map<QString, QString>());
    if (!text.trimmed().isEmpty() || html.contains(QLatin1String("<img")))
        map[k] = html.isEmpty() ? ComposeHTML::htmlFromPlainText(text) : html;
    else
        map.erase(k);
    account.aliasSignatures = map.empty() ? std::nullopt : std::optional(map);
}

QString SigningAddress::label(const QList<MailAccount> &accounts) const
{
    QString name;
    for (const auto &a : accounts)
        if (a.id == accountID)
            name = a.displayName();
    if (isAlias)
        return QCoreApplication::translate("Settings", "%1 · alias of %2",
                                           "An address an account also sends from, and the account's name.")
            .arg(address.email, name);
    return address.email + QStringLiteral(" · ") + name;
}

bool signatureHasContent(const QString &html)
{
    return html.contains(QLatin1String("<img")) || !flatTextFromHTML(html).trimmed().isEmpty();
}

QList<SignatureSource> SignatureSource::sources(const MailAccount &account)
{
    QList<SignatureSource> out;
    for (const auto &address : SigningAddress::addresses(account)) {
        const auto [text, html] = address.ownSignature(account);
        const QString content = html.isEmpty() ? ComposeHTML::htmlFromPlainText(text) : html;
        if (signatureHasContent(content))
            out.append({QStringLiteral("own|") + address.key(), address.address.email, content});
    }
    for (const auto &named : account.moreSignatures.value_or(QList<NamedSignature>()))
        if (signatureHasContent(named.html))
            out.append({QStringLiteral("named|") + account.id + QLatin1Char('|') + named.id,
                        named.name + QStringLiteral(" · ") + account.displayName(), named.html});
    return out;
}

void applySignature(const QString &html, const QList<SigningAddress> &addresses, MailStore &store)
{
    QStringList accountIDs;
    for (const auto &a : addresses)
        if (!accountIDs.contains(a.accountID))
            accountIDs.append(a.accountID);
    const QString text = flatTextFromHTML(html);
    for (const QString &id : accountIDs) {
        auto account = store.account(id);
        if (!account)
            continue;
        for (const auto &a : addresses)
            if (a.accountID == id)
                a.setOwnSignature(text, html, *account);
        store.accountChanges().updateAccount(*account);
    }
}

QString nextSignatureName(const MailAccount &account)
{
    return QCoreApplication::translate("Settings", "Signature %1", "A new signature's name: the address's own is the first.")
        .arg(account.moreSignatures.value_or(QList<NamedSignature>()).size() + 2);
}

} // namespace qb
