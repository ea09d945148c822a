#pragma once

#include "mail/model/MailAccount.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace qb {

// A mail provider preset: what the account setup offers, and what an existing
// account is classified as (brand icons, error reports, sign-in help).
class MailProvider {
public:
    enum Value { gmail, outlook, icloud, yahoo, aol, fastmail, zoho, hostedMail, other };

    struct ServerPreset {
        QString host;
        int port = 0;
        MailAccount::Security security = MailAccount::Security::tls;
        bool operator==(const ServerPreset &) const = default;
    };

    struct Instructions {
        QString summary;
        QStringList steps;
        QString linkTitle;   // empty when there is no link
        bool operator==(const Instructions &) const = default;
    };

    // The hosted-mail service of `hostedMail`: one place to change it.
    struct HostedService {
        QString name;
        QString host;     // IMAP and SMTP
        QString domain;   // what its hosts contain
    };
    static const HostedService &hostedService();

    constexpr MailProvider(Value v) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static const QList<MailProvider> &allCases();
    static std::optional<MailProvider> fromRawValue(QStringView raw);
    QString rawValue() const;

    QString title() const;
    std::optional<QString> iconName() const;
    std::optional<ServerPreset> incomingServer() const;
    std::optional<ServerPreset> outgoingServer() const;
    QString passwordLabel() const;
    QString passwordCaption() const;
    std::optional<QUrl> appPasswordPage() const;
    bool insetsIcon() const;
    // App passwords are shown in groups; spaces typed with them are dropped.
    QString cleanedPassword(const QString &password) const;
    std::optional<Instructions> instructions(const QString &appName) const;

    // ---- detection ----
    // The lower-cased, trimmed text after the last "@"; none without one.
    static std::optional<QString> addressDomain(const QString &address);
    // An address at one of Microsoft's consumer mail domains (any country).
    static bool isMicrosoftAddress(const QString &address);
    // A server host at Microsoft 365 or Outlook.com, Hotmail or Live.
    static bool isMicrosoftHost(const QString &host);
    // The provider an address belongs to; never `hostedMail` or `other`.
    static std::optional<MailProvider> detect(const QString &address);
    // The provider of an existing account; never absent.
    static MailProvider of(const MailAccount &account);

    // A host lies at a domain when it equals it or ends in "." + the domain
    // (so "nothotmail.com" is not at hotmail.com). Letter case, surrounding
    // white space and a final "." are ignored.
    static bool hostMatchesDomain(const QString &host, const QString &domain);

private:
    Value m_value;
};

} // namespace qb
