/*
 * Reads and writes the signatures an account carries: the text and HTML fields of its own address,
 * the HTML kept per alias, and the list of named ones. storedSignature and setSignature are two
 * sides of one layout and must agree on the alias key, the lower-cased address. signatureSources
 * builds on the reading side and applySignature on the writing side. Only applySignature passes
 * accounts on to be stored; setSignature changes just the account object it is given.
 */
#include "organizer/Signatures.h"

#include "mail/store/AccountChanges.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QSet>

namespace qb {

QString SigningAddress::id() const
{
    // The account id keeps the same address in two accounts apart; lower case makes spellings of
    // one address share an id.
    return accountID + QLatin1Char('|') + address.email.toLower();
}

namespace Signatures {

QList<SigningAddress> signingAddresses(const MailAccount &account)
{
    QList<SigningAddress> out;
    out.append({account.id, MailAddress(account.name == account.address ? QString() : account.name, account.address), false});
    if (account.sendAs)
        for (const MailAddress &a : *account.sendAs)
            out.append({account.id, a, true});
    return out;
}

QList<SigningAddress> signingAddresses(const QList<MailAccount> &accounts)
{
    QList<SigningAddress> out;
    for (const MailAccount &account : accounts)
        out.append(signingAddresses(account));
    return out;
}

std::pair<QString, QString> storedSignature(const MailAccount &account, const SigningAddress &address)
{
    // An alias has only HTML on record, so its text is derived at each read. An alias without an
    // entry gives two empty strings.
    if (address.isAlias) {
        QString html;
        if (account.aliasSignatures)
            if (const auto it = account.aliasSignatures->find(address.address.email.toLower()); it != account.aliasSignatures->end())
                html = it->second;
        return {flatTextFromHTML(html), html};
    }
    return {account.signature.value_or(QString()), account.signatureHTML.value_or(QString())};
}

bool hasContent(const QString &html)
{
    // A signature may be just a picture, which need not leave any text once flattened, so the tag
    // is looked for first.
    return html.contains(QLatin1String("<img")) || !text::trimmedWhitespaceAndNewlines(flatTextFromHTML(html)).isEmpty();
}

void setSignature(MailAccount &account, const QString &text, const QString &html, const SigningAddress &address)
{
    if (!address.isAlias) {
        account.signature = text;
        account.signatureHTML = html;
        return;
    }
    const QString key = address.address.email.toLower();
    std::map<QString, QString> signatures = account.aliasSignatures.value_or(std::map<QString, QString>());
    // Content is judged by the text passed in, so it should be the flat form of the HTML, as
    // applySignature makes it. HTML with words but blank text and no picture counts as empty and
    // removes the entry.
    const bool content = !text::trimmedWhitespaceAndNewlines(text).isEmpty() || html.contains(QLatin1String("<img"));
    if (content)
        signatures[key] = html.isEmpty() ? ComposeHTML::htmlFromPlainText(text) : html;
    else
        signatures.erase(key);
    // An empty map is not kept: once the last alias signature goes, the field is unset again.
    if (signatures.empty())
        account.aliasSignatures.reset();
    else
        account.aliasSignatures = std::move(signatures);
}

QList<SignatureSource> signatureSources(const MailAccount &account)
{
    QList<SignatureSource> out;
    for (const SigningAddress &address : signingAddresses(account)) {
        auto [text, html] = storedSignature(account, address);
        // The own address may have plain text only; a source is offered as HTML, so it is made
        // here before the content check.
        if (html.isEmpty())
            html = ComposeHTML::htmlFromPlainText(text);
        if (hasContent(html))
            out.append({QStringLiteral("own|") + address.id(), address.address.email, html});
    }
    const QString label = account.label && !text::trimmedWhitespaceAndNewlines(*account.label).isEmpty()
        ? text::trimmedWhitespaceAndNewlines(*account.label)
        : account.name;
    // The prefixes "own|" and "named|" keep the two kinds of id apart, and the account label tells
    // apart equally named signatures of different accounts.
    if (account.moreSignatures)
        for (const NamedSignature &s : *account.moreSignatures)
            if (hasContent(s.html))
                out.append({QStringLiteral("named|") + account.id + QLatin1Char('|') + s.id,
                            s.name + QStringLiteral(" · ") + label, s.html});
    return out;
}

void applySignature(const StoreDirectory &directory, AccountChanges &changes, const QString &html,
                    const QList<SigningAddress> &addresses)
{
    const QString text = flatTextFromHTML(html);
    QStringList accounts;
    for (const SigningAddress &a : addresses)
        if (!accounts.contains(a.accountID))
            accounts.append(a.accountID);
    // Goes account by account, so that one copy collects all its changes before it is stored. For
    // the own address and an alias of one account plus the address of another, that makes two
    // updates, not three. An account the directory no longer has is skipped.
    for (const QString &id : accounts) {
        auto account = directory.account(id);
        if (!account)
            continue;
        for (const SigningAddress &a : addresses)
            if (a.accountID == id)
                setSignature(*account, text, html, a);
        changes.updateAccount(*account);
    }
}

// With no named signatures this gives "Signature 2", with three "Signature 5". It goes by the
// count alone, not by the names in the list.
QString nextName(const QList<NamedSignature> &existing)
{
    //: A new signature's name: the address's own is the first.
    return QCoreApplication::translate("Organizer", "Signature %1").arg(existing.size() + 2);
}

// An unknown id and a blank signature both give an empty string, so a caller can't tell them
// apart.
QString namedHTML(const MailAccount &account, const QString &id)
{
    if (account.moreSignatures)
        for (const NamedSignature &s : *account.moreSignatures)
            if (s.id == id)
                return text::trimmedWhitespaceAndNewlines(s.html);
    return {};
}

} // namespace Signatures

} // namespace qb
