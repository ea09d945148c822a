#pragma once

#include "mail/model/MailAccount.h"

#include <QList>
#include <QString>

namespace qb {

class MailStore;

// The addresses the user sends from, each with a signature of its own, and
// the signatures the default-signature sheet offers.
struct SigningAddress {
    QString accountID;
    MailAddress address;
    bool isAlias = false;

    // The account's id, "|" and the address in lower case.
    QString key() const;
    // The account's own address first, then its "also send as" addresses.
    static QList<SigningAddress> addresses(const MailAccount &account);
    static QList<SigningAddress> addresses(const QList<MailAccount> &accounts);
    // The address's own signature: (text, HTML).
    std::pair<QString, QString> ownSignature(const MailAccount &account) const;
    // Stores it by the rules of own addresses and aliases (an empty alias
    // signature is removed, so that the alias signs with the account's).
    void setOwnSignature(const QString &text, const QString &html, MailAccount &account) const;
    // "address · account" or "address · alias of account".
    QString label(const QList<MailAccount> &accounts) const;
};

// One signature that exists somewhere, to be made the default of addresses.
struct SignatureSource {
    QString id;
    QString label;
    QString html;
    static QList<SignatureSource> sources(const MailAccount &account);
};

// A signature has content when it holds a picture or visible text.
bool signatureHasContent(const QString &html);
// Gives each address `html` as its own signature, each account stored once.
void applySignature(const QString &html, const QList<SigningAddress> &addresses, MailStore &store);
// The name of the next named signature: "Signature 2" for the first.
QString nextSignatureName(const MailAccount &account);

} // namespace qb
