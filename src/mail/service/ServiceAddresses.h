#pragma once

// The addresses of the services that sign-in and account setup talk to.
// Each is a setting: the published value by default, replaced by a key of the
// user defaults when present (tests point them at local servers).

#include <QString>
#include <QStringList>

namespace qb {

class UserDefaults;

struct ServiceAddresses {
    // Microsoft's identity platform (authorize, token and admin consent).
    QString microsoftSignIn = QStringLiteral("https://login.microsoftonline.com");
    // Google's token endpoint.
    QString googleToken = QStringLiteral("https://oauth2.googleapis.com/token");
    // The public database of mail providers; the domain is appended.
    QString providerDatabase = QStringLiteral("https://autoconfig.thunderbird.net/v1.1/");
    // A domain's own autoconfiguration documents, "{domain}" standing for it,
    // tried in this order.
    QStringList domainDocuments{QStringLiteral("https://autoconfig.{domain}/mail/config-v1.1.xml"),
                                QStringLiteral("https://{domain}/.well-known/autoconfig/mail/config-v1.1.xml")};
    // The page Microsoft opens after an admin approved the app.
    QString approvalPage = QStringLiteral("https://quillbox.app/microsoft/approved");
    // The maker's web site, sent with the IMAP identification.
    QString makerSite = QStringLiteral("https://quillbox.app");

    // The defaults with every key of `defaults` that is set applied:
    // "microsoftSignInAddress", "googleTokenAddress", "providerDatabaseAddress",
    // "autoconfigDocumentAddresses" (a list), "microsoftApprovalPageAddress",
    // "makerSiteAddress".
    static ServiceAddresses fromDefaults(const UserDefaults &defaults);

    // The addresses in use; the built-in defaults until set.
    static ServiceAddresses current();
    static void setCurrent(ServiceAddresses addresses);
};

} // namespace qb
