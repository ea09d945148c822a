#pragma once

#include "mail/model/MailProvider.h"
#include "mail/model/MailServiceError.h"

#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

namespace qb {

// What the account sheet shows when signing in or checking a server fails:
// one or two sentences in the provider's terms, and maybe a link to the fix.
struct SignInFailure {
    struct Help {
        QString title;
        QUrl url;
        bool operator==(const Help &) const = default;

        // "Open Gmail's app passwords", pointing at the page.
        static Help appPasswords(const QUrl &page, MailProvider provider);
    };

    QString message;
    std::optional<Help> help;

    bool operator==(const SignInFailure &) const = default;

    // Shown when Microsoft accounts must use Microsoft's own sign-in, and
    // when that sign-in is not configured in this build.
    static const QString &microsoftSignInText();
    static const QString &microsoftUnsupportedText();
};

using Unreachable = MailServiceError::Unreachable;

// The one entry the account sheet calls.
SignInFailure signInFailure(const std::exception &error, MailProvider provider, const QString &address,
                            const QString &host);
SignInFailure signInRefusedText(const QString &reason, MailProvider provider, const QString &address);
SignInFailure unreachableText(Unreachable why, const QString &host, qint64 port, MailProvider provider);
SignInFailure outgoingUnreachableText(Unreachable why, const QString &host, qint64 port, MailProvider provider);
std::optional<QString> noAnswerOnPortText(Unreachable why, const QString &host, qint64 port);
QString outgoingFailureText(Unreachable why, const QString &host, qint64 port);

} // namespace qb
