#pragma once

// The one value through which the rest of the program reaches mail servers
// without holding a session yet: it opens and proves one session per
// account (choosing the Gmail interface, Microsoft Graph or IMAP), checks an
// account's outgoing sign-in and sends mail through Graph or over SMTP. It
// keeps no state of its own; every call works on its arguments.

#include "mail/model/MailAccount.h"
#include "mail/model/MailServiceError.h"
#include "mail/model/MailSession.h"
#include "mail/model/OutgoingMessage.h"
#include "mail/model/RemoteBody.h"
#include "mail/service/HostConfirmations.h"
#include "mail/service/MailSignIn.h"
#include "mail/service/SessionMakers.h"
#include "platform/imap/ImapConnection.h"
#include "platform/imap/ImapValues.h"
#include "platform/mime/MimeMessage.h"
#include "platform/mime/OutgoingEmail.h"
#include "platform/smtp/SmtpClient.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class OAuthAccessTokens;
class RemoteIDStore;

class ImapMailService {
public:
    using Duration = std::chrono::milliseconds;
    // Fetched part data by section ("1.2"); the first bytes of a section count.
    using FetchedParts = QHash<QString, QByteArray>;

    ImapMailService();

    // ---- configuration ----
    QString googleClientID;
    // Sent with the client id at Google's token endpoint when not empty.
    QString googleClientSecret;
    QString microsoftClientID;
    Duration timeout{20000};         // proving a newly opened session
    Duration outgoingTimeout{60000}; // each SMTP connect and each SMTP sign-in
    std::optional<Duration> outgoingSignInTimeout; // the sign-in's own, when it differs
    // Told when a token refresh returns a new refresh token: the account's
    // id and the token, to be stored as the account's secret.
    std::function<void(const QString &accountID, const QString &secret)> secretRotated;
    std::shared_ptr<RemoteIDStore> remoteIDs; // the Gmail and Graph sessions need it
    std::function<bool()> usesGmailAPI = [] { return true; };
    std::function<bool()> usesGraphAPI = [] { return true; };
    std::function<void(const QString &accountID)> graphConsentMissing;
    SessionMakers makers;
    // The token caches (the process-wide ones unless replaced) and the
    // transport handed to the Gmail and Graph sessions.
    std::shared_ptr<OAuthAccessTokens> microsoftTokens;
    std::shared_ptr<OAuthAccessTokens> googleTokens;
    std::shared_ptr<HTTPClient> transport;
    // The SMTP client's own limit for the server's greeting.
    Duration outgoingGreetingTimeout{30000};
    // Servers that only DNS or a guess named for an address, waiting for the
    // user's confirmation; the account detector records them in the same
    // place (the account sheet hands it this one). Copies of the service
    // share it; a service made without one has a record of its own.
    std::shared_ptr<HostConfirmations> hostConfirmations = std::make_shared<HostConfirmations>();

    // ---- confirming detected servers ----
    // Records that the user agreed to sign in to these servers with the
    // address; until then session(), checkSignIn() and send() refuse them.
    void confirmHosts(const QString &address, const QStringList &hosts) const;
    // Throws HostsNotConfirmed when the server waits for the user's confirmation.
    void requireConfirmed(const MailAccount &account, const MailAccount::Server &server) const;

    // ---- the three operations ----
    // Opens a session for the account and proves it with one request: the
    // Gmail interface, Microsoft Graph (falling back to IMAP), or IMAP.
    // Each refuses a server that waits for the user's confirmation.
    QCoro::Task<std::shared_ptr<MailSession>> session(MailAccount account, QString secret, bool hasSignedIn) const;
    // Checks that the account can sign in to its outgoing server (or get a
    // Graph token), without sending anything.
    QCoro::Task<void> checkSignIn(MailAccount account, QString secret) const;
    // Sends through Graph (Microsoft accounts with Graph on) or over SMTP.
    // Connections and sign-ins that do not answer in time are tried again,
    // up to three connections; the message itself is handed over once.
    QCoro::Task<void> send(OutgoingMessage message, MailAccount account, QString secret) const;

    // ---- sign-in methods and tokens ----
    // Throws GoogleOAuthError::notConfigured / MicrosoftOAuthError::notConfigured.
    MailSignIn makeSignIn(const MailAccount &account, const QString &secret) const;
    // The Graph token source of a Microsoft account; nothing for others.
    std::optional<TokenSource> graphToken(const MailAccount &account, const QString &secret) const;

    // ---- SMTP connection ----
    // A connected, greeted client, or the error of the last attempt; a
    // greeting that came too late is tried once more.
    QCoro::Task<std::shared_ptr<smtp::SmtpClient>> connectOutgoing(MailAccount::Server server, Duration limit) const;
    static bool isLocalHost(const QString &host);
    static bool isTimeout(const std::exception &error);
    // Signs a connected SMTP client in: the password under the server's user
    // name, or XOAUTH2 as the sign-in's address with a fresh token.
    static QCoro::Task<void> signInOutgoing(std::shared_ptr<smtp::SmtpClient> client, MailSignIn signIn,
                                            MailAccount::Server server);
    // A connection failure in terms of the outgoing server.
    static MailServiceError outgoingError(const std::exception &error, const MailAccount::Server &server);
    // A failed sign-in while sending.
    static MailServiceError sendingSignInError(const std::exception &error);

    // ---- IMAP ----
    // The parts of a new IMAP session for the account (an xoauth2 token
    // source wrapped so that its requests run one at a time).
    static ImapSessionParts imapSessionParts(const MailAccount &account, MailSignIn signIn, bool hasSignedIn);
    // The library settings of an account's incoming connections.
    static imap::ImapServerSettings imapSettings(const MailAccount::Server &server);
    // Signs a connected IMAP connection in: the identification (for the
    // providers that want it), then XOAUTH2 as the sign-in's address, or the
    // password as `username`.
    static QCoro::Task<void> signInImap(std::shared_ptr<imap::ImapConnection> connection, MailSignIn signIn,
                                        QString username);
    // The IMAP ID sent to the servers of the one provider that asks for it.
    static std::optional<imap::ImapIdentification> identification(const QString &host);

    // ---- outgoing messages ----
    static mime::OutgoingEmail outgoingEmail(const OutgoingMessage &message);
    // The whole message, 7-bit safe (quoted-printable and base64).
    static QByteArray rawMessage(const OutgoingMessage &message);

    // ---- message bodies from fetched parts ----
    static RemoteBody remoteBody(const mime::MimeMessage &message, const QList<mime::MimePart> &imageParts,
                                 const FetchedParts &data);
    struct InlinedHTML {
        QString html;
        QSet<QString> usedSections;
    };
    static InlinedHTML inlineImages(const QList<mime::MimePart> &parts, const FetchedParts &data, QString html);
    static QList<mime::MimePart> attachmentParts(const mime::MimeMessage &message, const QSet<QString> &usedSections);
    static QString mimeTypeOnly(const QString &contentType);
    static bool isBodyBlank(const mime::MimeMessage &message);
    static bool isEmptyBody(const RemoteBody &body);
    // Adds fetched part data, keeping the first bytes of a section.
    static void collectParts(FetchedParts &into, const imap::ImapConnection::PartData &parts);
};

} // namespace qb
