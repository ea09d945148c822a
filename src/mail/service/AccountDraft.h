#pragma once

// The model behind the account sheet: every field of the form as plain
// text, numbers and choices. It is made from a stored account or filled from
// a provider preset or a detection, tells whether the form can be submitted,
// and builds the account to save. It holds no secret. Its "Also send as"
// list is free text with one address a line (or separated by commas or
// semicolons).

#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailProvider.h"
#include "mail/model/ZohoRegion.h"
#include "mail/service/AccountDetection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

struct AccountDraft {
    MailProvider provider = MailProvider::other;
    ZohoRegion zohoRegion = ZohoRegion::global;
    MailAccount::Kind kind = MailAccount::Kind::imap;
    QString name;
    QString label;
    std::optional<MailLabel::Tint> tint;
    QString address;
    QString host;
    qint64 port = 993;
    MailAccount::Security security = MailAccount::Security::tls;
    QString username; // empty: the address
    QString outgoingHost; // empty: the suggested host
    qint64 outgoingPort = 587;
    MailAccount::Security outgoingSecurity = MailAccount::Security::startTLS;
    QString signature;
    QString signatureHTML;
    QString sendAs;
    bool signsInWithGoogle = false;
    bool signsInWithMicrosoft = false;

    bool operator==(const AccountDraft &o) const;

    // A draft for editing a stored account (always provider "other", with
    // the account's own servers).
    static AccountDraft make(const MailAccount &account);
    // Sets the provider, the kind and the preset's servers.
    void applyProvider(MailProvider provider);
    // Takes over a detection's provider, region and servers.
    void apply(const AccountDetection &detection);
    // "imap.example.com" suggests "smtp.example.com".
    QString suggestedOutgoingHost() const;
    bool isComplete() const;
    MailAccount makeAccount(const QString &id) const;

    // ---- "Also send as" ----
    // The addresses in one piece of the list.
    static QList<MailAddress> addresses(const QString &piece);
    // The aliases to store: in order, each once, never the account's own address.
    QList<MailAddress> aliases() const;
    QStringList linesWithoutAddress() const;
    // What stops the save when some piece holds no address.
    std::optional<QString> checkAliases() const;
    // Where the provider's extra addresses come from.
    QString aliasHelp() const;
};

// A MailAddress as one header-style line: the address alone, or the name
// (quoted where it needs it) and the address in angle brackets.
QString headerText(const MailAddress &address);

} // namespace qb
