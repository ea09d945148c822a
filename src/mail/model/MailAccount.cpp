/*
 * Holds the rules of a mail account: its shown name, its own addresses, variants for sending from
 * an alias, its JSON form and its colour. The withAlias methods leave the account unchanged and
 * return a copy with some fields replaced. toJson, fromJson, equality and hash each list the
 * fields by hand, so a new field has to go into all four. shownAccountTint depends on the whole
 * account list and its order.
 */
#include "mail/model/MailAccount.h"

#include "mail/model/MailProvider.h"
#include "mail/model/ValueSupport.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"

#include <QSet>
#include <algorithm>

namespace qb {

QJsonObject MailAccount::Server::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("host"), host);
    json::put(o, QStringLiteral("port"), port);
    json::put(o, QStringLiteral("security"), security);
    json::put(o, QStringLiteral("username"), username);
    return o;
}

MailAccount::Server MailAccount::Server::fromJson(const QJsonObject &o)
{
    Server s;
    s.host = json::required<QString>(o, QStringLiteral("host"));
    s.port = json::required<qint64>(o, QStringLiteral("port"));
    s.security = json::required<Security>(o, QStringLiteral("security"));
    s.username = json::required<QString>(o, QStringLiteral("username"));
    return s;
}

bool operator==(const MailAccount::Server &a, const MailAccount::Server &b)
{
    using value::eq;
    return eq(a.host, b.host) && a.port == b.port && a.security == b.security && eq(a.username, b.username);
}

size_t qHash(const MailAccount::Server &s, size_t seed)
{
    return value::hashAll(seed, s.host, s.port, s.security, s.username);
}

QString MailAccount::displayName() const
{
    // A label of white space alone counts as no label, so the account name is shown.
    if (label) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(*label);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return name;
}

QList<MailAddress> MailAccount::ownAddresses() const
{
    QList<MailAddress> out;
    // The account's own address comes first, then the aliases in their order. A name equal to the
    // address is left out.
    out.append(MailAddress(name == address ? QString() : name, address));
    if (sendAs)
        out.append(*sendAs);
    return out;
}

bool MailAccount::isOwnAddress(const QString &text) const
{
    // The whole text must equal the address apart from letter case; text with a display name or
    // spaces around it does not match.
    for (const auto &a : ownAddresses())
        if (a.email.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

MailAccount MailAccount::withAliasSignature(const std::optional<MailAddress> &from) const
{
    // The main address keeps the account's own signature even if the map has an entry for it.
    if (!from || from->email.compare(address, Qt::CaseInsensitive) == 0 || !aliasSignatures)
        return *this;
    // Only the look-up key is lower-cased, so keys in the map must be stored in lower case to be
    // found.
    const auto it = aliasSignatures->find(from->email.toLower());
    if (it == aliasSignatures->end())
        return *this;
    const QString html = text::trimmedWhitespaceAndNewlines(it->second);
    if (html.isEmpty())
        return *this;
    MailAccount copy = *this;
    copy.signatureHTML = html;
    // Both forms are replaced together; a copy with only the HTML changed would still carry the
    // account's plain text.
    copy.signature = text::trimmedWhitespaceAndNewlines(flatTextFromHTML(html));
    return copy;
}

std::optional<MailAccount> MailAccount::withAliasServer(const QString &sender) const
{
    if (!aliasOutgoing)
        return std::nullopt;
    const auto it = aliasOutgoing->find(sender.toLower());
    if (it == aliasOutgoing->end())
        return std::nullopt;
    MailAccount copy = *this;
    // The alias's server is used with a password, whatever the account itself uses. With kind and
    // signIn replaced, serverFilesSentMail on the copy no longer sees Gmail or a Microsoft sign-in
    // and judges by the alias's host.
    copy.kind = Kind::imap;
    copy.outgoing = it->second;
    copy.signIn = SignIn::password;
    return copy;
}

bool MailAccount::serverFilesSentMail() const
{
    if (kind == Kind::gmail)
        return true;
    if (signIn == SignIn::microsoft)
        return true;
    // The domain must stand as a whole: "nothotmail.com" is not Microsoft's.
    return MailProvider::isMicrosoftHost(outgoing ? outgoing->host : server.host);
}

QJsonObject MailAccount::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("name"), name);
    json::put(o, QStringLiteral("address"), address);
    json::put(o, QStringLiteral("kind"), kind);
    json::put(o, QStringLiteral("server"), server);
    json::put(o, QStringLiteral("outgoing"), outgoing);
    json::put(o, QStringLiteral("signature"), signature);
    json::put(o, QStringLiteral("signatureHTML"), signatureHTML);
    json::put(o, QStringLiteral("aliasSignatures"), aliasSignatures);
    json::put(o, QStringLiteral("moreSignatures"), moreSignatures);
    json::put(o, QStringLiteral("signIn"), signIn);
    json::put(o, QStringLiteral("sendAs"), sendAs);
    json::put(o, QStringLiteral("aliasOutgoing"), aliasOutgoing);
    json::put(o, QStringLiteral("label"), label);
    json::put(o, QStringLiteral("tint"), tint);
    return o;
}

MailAccount MailAccount::fromJson(const QJsonObject &o)
{
    MailAccount a;
    a.id = json::required<QString>(o, QStringLiteral("id"));
    a.name = json::required<QString>(o, QStringLiteral("name"));
    a.address = json::required<QString>(o, QStringLiteral("address"));
    a.kind = json::required<Kind>(o, QStringLiteral("kind"));
    a.server = json::required<Server>(o, QStringLiteral("server"));
    a.outgoing = json::optional<Server>(o, QStringLiteral("outgoing"));
    a.signature = json::optional<QString>(o, QStringLiteral("signature"));
    a.signatureHTML = json::optional<QString>(o, QStringLiteral("signatureHTML"));
    a.aliasSignatures = json::optional<std::map<QString, QString>>(o, QStringLiteral("aliasSignatures"));
    a.moreSignatures = json::optional<QList<NamedSignature>>(o, QStringLiteral("moreSignatures"));
    a.signIn = json::optional<SignIn>(o, QStringLiteral("signIn"));
    a.sendAs = json::optional<QList<MailAddress>>(o, QStringLiteral("sendAs"));
    a.aliasOutgoing = json::optional<std::map<QString, Server>>(o, QStringLiteral("aliasOutgoing"));
    a.label = json::optional<QString>(o, QStringLiteral("label"));
    a.tint = json::optional<MailLabel::Tint>(o, QStringLiteral("tint"));
    return a;
}

bool operator==(const MailAccount &a, const MailAccount &b)
{
    using value::eq;
    return eq(a.id, b.id) && eq(a.name, b.name) && eq(a.address, b.address) && a.kind == b.kind
        && eq(a.server, b.server) && eq(a.outgoing, b.outgoing) && eq(a.signature, b.signature)
        && eq(a.signatureHTML, b.signatureHTML) && eq(a.aliasSignatures, b.aliasSignatures)
        && eq(a.moreSignatures, b.moreSignatures) && a.signIn == b.signIn && eq(a.sendAs, b.sendAs)
        && eq(a.aliasOutgoing, b.aliasOutgoing) && eq(a.label, b.label) && a.tint == b.tint;
}

size_t qHash(const MailAccount &a, size_t seed)
{
    return value::hashAll(seed, a.id, a.name, a.address, a.kind, a.server, a.outgoing, a.signature, a.signatureHTML,
                          a.aliasSignatures, a.moreSignatures, a.signIn, a.sendAs, a.aliasOutgoing, a.label, a.tint);
}

MailLabel::Tint shownAccountTint(const MailAccount &account, const QList<MailAccount> &accounts)
{
    // A chosen tint is shown as it is, even when another account has the same one.
    if (account.tint)
        return *account.tint;
    const auto &all = MailLabel::allTints();
    // Chosen tints are collected from the whole list first, so an automatic tint gives way to one
    // chosen further down.
    QSet<MailLabel::Tint> taken;
    for (const MailAccount &a : accounts)
        if (a.tint)
            taken.insert(*a.tint);
    // Automatic tints are handed out in list order up to the wanted account, so reordering the
    // list can change colours.
    for (const MailAccount &a : accounts) {
        if (a.tint)
            continue;
        MailLabel::Tint tint = MailLabel::automaticTint(a.address.trimmed());
        // With a free tint left, the loop below is sure to end; once all are taken it would run
        // forever, so the automatic tint is then repeated.
        if (taken.size() < qsizetype(all.size())) {
            auto at = std::find(all.begin(), all.end(), tint) - all.begin();
            // Steps to the next free tint, wrapping at the end: if there were eight, a start at 7
            // with 7 and 0 taken would stop at 1.
            while (taken.contains(all[at]))
                at = (at + 1) % qsizetype(all.size());
            tint = all[at];
        }
        if (a.id == account.id)
            return tint;
        taken.insert(tint);
    }
    // Reached when no untinted account in the list has this id; the tint may then match another
    // account's.
    return MailLabel::automaticTint(account.address.trimmed());
}

} // namespace qb
