#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"

#include <QList>
#include <QString>
#include <utility>

namespace qb {

class AccountChanges;
class StoreDirectory;

// An address an account signs from: its own, or one it also sends as.
struct SigningAddress {
    QString accountID;
    MailAddress address;
    bool isAlias = false;
    // "<account id>|<lower-cased address>".
    QString id() const;
    bool operator==(const SigningAddress &) const = default;
};

// A signature offered to start another from.
struct SignatureSource {
    QString id;
    QString label;
    QString html;
    bool operator==(const SignatureSource &) const = default;
};

// Where each signature of an account is kept, and the rules that read,
// write, list, name and resolve them.
namespace Signatures {

// The account's own address first (named as the account unless the name is
// just the address), then each address it sends as.
QList<SigningAddress> signingAddresses(const MailAccount &account);
// Every account's, in account order.
QList<SigningAddress> signingAddresses(const QList<MailAccount> &accounts);
// The text and HTML kept for one of the account's addresses.
std::pair<QString, QString> storedSignature(const MailAccount &account, const SigningAddress &address);
// Keeps a signature for the address: the own address's two fields as
// given; an alias's HTML (made from the text when there is none), or no
// entry when it has no content (an image counts).
void setSignature(MailAccount &account, const QString &text, const QString &html, const SigningAddress &address);
// The account's signatures worth copying: its addresses' own, then its
// named ones, each only when it has content.
QList<SignatureSource> signatureSources(const MailAccount &account);
// Gives every listed address the same signature, storing each account once:
// the accounts as the store's directory has them, stored through its
// account changes.
void applySignature(const StoreDirectory &directory, AccountChanges &changes, const QString &html,
                    const QList<SigningAddress> &addresses);
// "Signature N": the address's own signature counts as the first.
QString nextName(const QList<NamedSignature> &existing);
// The trimmed HTML of a named signature; empty when the account lacks it.
QString namedHTML(const MailAccount &account, const QString &id);
// Whether a signature's HTML holds something: text or a picture.
bool hasContent(const QString &html);

} // namespace Signatures

} // namespace qb
