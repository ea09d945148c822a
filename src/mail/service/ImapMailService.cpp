/*
 * Turns an account and its stored secret into what a connection needs: a sign-in, IMAP settings
 * and, for sending, a MIME message. For Google and Microsoft accounts the sign-in carries a token
 * source, a closure over the token cache that fetches nothing until it is called; `signInImap`
 * awaits the token just before it authenticates. Host confirmations sit behind a shared pointer,
 * so one given to a copy of the service counts for the others. `outgoingEmail` is the conversion
 * behind both `rawMessage` and the sending code.
 */
#include "mail/service/ImapMailService.h"

#include "mail/service/GoogleOAuth.h"
#include "mail/service/LibraryErrors.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "mail/service/ServiceAddresses.h"
#include "platform/base/Hosts.h"
#include "platform/mime/MessageWriter.h"

#include <QCoreApplication>

namespace qb {

ImapMailService::ImapMailService()
    : microsoftTokens(MicrosoftOAuth::accessTokens()), googleTokens(GoogleOAuth::accessTokens()),
      transport(std::make_shared<URLSessionHTTPClient>())
{
    registerLibraryErrorReaders();
}

// ---------------------------------------------------------------- confirming detected servers

void ImapMailService::confirmHosts(const QString &address, const QStringList &hosts) const
{
    if (hostConfirmations)
        hostConfirmations->confirm(address, hosts);
}

void ImapMailService::requireConfirmed(const MailAccount &account, const MailAccount::Server &server) const
{
    // Without a record no server counts as waiting, and every one passes.
    if (!hostConfirmations)
        return;
    // The address and the host are looked up, not the port, so one confirmation covers the
    // incoming and the outgoing server when both have the same host name.
    const QStringList waiting = hostConfirmations->unconfirmed(account.address, {server.host});
    if (!waiting.isEmpty())
        throw HostsNotConfirmed(waiting);
}

// ---------------------------------------------------------------- sign-in methods

namespace {

using Rotation = std::function<void(const QString &)>;

Rotation rotationFor(const ImapMailService &service, const MailAccount &account)
{
    if (!service.secretRotated)
        return {};
    // Copies the callback and the id, since a token source holding this closure may still run
    // after the service and the account it was made from are gone.
    return [report = service.secretRotated, id = account.id](const QString &token) { report(id, token); };
}

TokenSource googleSource(std::shared_ptr<OAuthAccessTokens> cache, QString clientID, QString clientSecret,
                         QString secret, Rotation rotation)
{
    // Every call passes the secret captured here. A rotated one is reported through `rotation` and
    // does not change this closure.
    return [cache = std::move(cache), clientID = std::move(clientID), clientSecret = std::move(clientSecret),
            secret = std::move(secret), rotation = std::move(rotation)]() {
        return cache->googleToken(secret, QString(), rotation, clientID, clientSecret);
    };
}

TokenSource microsoftSource(std::shared_ptr<OAuthAccessTokens> cache, QString clientID, QString secret,
                            Rotation rotation, bool forGraph)
{
    // The label and the flag both follow `forGraph`, so mail and Graph tokens for one secret are
    // asked for under different names.
    return [cache = std::move(cache), clientID = std::move(clientID), secret = std::move(secret),
            rotation = std::move(rotation), forGraph]() {
        return cache->microsoftToken(secret, forGraph ? QStringLiteral("graph") : QStringLiteral("mail"), rotation,
                                     clientID, forGraph);
    };
}

} // namespace

MailSignIn ImapMailService::makeSignIn(const MailAccount &account, const QString &secret) const
{
    // An account with no recorded sign-in kind counts as a password account, whose `secret` is the
    // password itself. For the two OAuth kinds it goes to the token cache instead, and an empty
    // client id throws here, before a token is asked for.
    switch (account.signIn.value_or(MailAccount::SignIn::password)) {
    case MailAccount::SignIn::google:
        if (googleClientID.isEmpty())
            throw GoogleOAuthError::notConfigured();
        return MailSignIn::xoauth2(account.address,
                                   googleSource(googleTokens, googleClientID, googleClientSecret, secret,
                                                rotationFor(*this, account)));
    case MailAccount::SignIn::microsoft:
        if (microsoftClientID.isEmpty())
            throw MicrosoftOAuthError::notConfigured();
        return MailSignIn::xoauth2(account.address, microsoftSource(microsoftTokens, microsoftClientID, secret,
                                                                    rotationFor(*this, account), false));
    case MailAccount::SignIn::password: break;
    }
    return MailSignIn::withPassword(secret);
}

std::optional<TokenSource> ImapMailService::graphToken(const MailAccount &account, const QString &secret) const
{
    // An empty `signIn` compares unequal too and gives no source. A Microsoft account without a
    // client id throws instead, and `graphTokenIfAny` catches that to fall back to SMTP.
    if (account.signIn != MailAccount::SignIn::microsoft)
        return std::nullopt;
    if (microsoftClientID.isEmpty())
        throw MicrosoftOAuthError::notConfigured();
    return microsoftSource(microsoftTokens, microsoftClientID, secret, rotationFor(*this, account), true);
}

// ---------------------------------------------------------------- IMAP

imap::ImapServerSettings ImapMailService::imapSettings(const MailAccount::Server &server)
{
    imap::ImapServerSettings s;
    s.host = server.host;
    // Clamped before the narrowing cast, which would wrap: -1 becomes 0 here, not 65535.
    s.port = quint16(std::clamp<qint64>(server.port, 0, 65535));
    s.security = server.security == MailAccount::Security::tls ? imap::ImapServerSettings::Security::Tls
                                                                : imap::ImapServerSettings::Security::StartTls;
    s.verifyCertificates = !isLocalHost(server.host);
    s.responseLimit = 1024 * 1024;
    return s;
}

// The parameters are taken by value because references could dangle once the coroutine suspends
// and the caller's objects are gone. `username` matters for a password only.
QCoro::Task<void> ImapMailService::signInImap(std::shared_ptr<imap::ImapConnection> connection, MailSignIn signIn,
                                              QString username)
{
    connection->setIdentification(identification(connection->settings().host));
    if (signIn.isXOAuth2()) {
        const QString token = co_await signIn.accessToken();
        co_await connection->authenticateXOAuth2(signIn.email, token);
    } else {
        co_await connection->login(username, signIn.password);
    }
}

std::optional<imap::ImapIdentification> ImapMailService::identification(const QString &host)
{
    // NetEase's mail services refuse clients that do not name themselves.
    static const QStringList domains{QStringLiteral("163.com"), QStringLiteral("126.com"), QStringLiteral("yeah.net"),
                                     QStringLiteral("188.com"), QStringLiteral("netease.com")};
    const QString h = host.toLower();
    bool due = false;
    // A host matches a domain itself or a name below it. The dot keeps lookalikes out: for a
    // domain `d`, `imap.` + `d` matches and `my` + `d` does not.
    for (const QString &d : domains)
        if (h == d || h.endsWith(QLatin1Char('.') + d)) {
            due = true;
            break;
        }
    if (!due)
        return std::nullopt;
    // An empty version is passed on as a missing value, not as an empty string.
    const QString version = QCoreApplication::applicationVersion();
    return imap::ImapIdentification{
        {QStringLiteral("name"), QStringLiteral("Quillbox")},
        {QStringLiteral("version"), version.isEmpty() ? std::optional<QString>() : std::optional<QString>(version)},
        {QStringLiteral("vendor"), QStringLiteral("Ridirez Labs")},
        {QStringLiteral("support-url"), ServiceAddresses::current().makerSite},
    };
}

// ---------------------------------------------------------------- outgoing messages

namespace {

mime::Mailbox mailbox(const MailAddress &a) { return mime::Mailbox{a.name, a.email}; }

QList<mime::Mailbox> mailboxes(const QList<MailAddress> &list)
{
    QList<mime::Mailbox> out;
    out.reserve(list.size());
    for (const auto &a : list)
        out.append(mailbox(a));
    return out;
}

// Removes entries of that name in any letter case before appending, so exactly one remains: with
// `references: <a>` in the list, setting `References` to `<b>` leaves only `References: <b>`, at
// the end.
void setHeader(QList<QPair<QString, QString>> &headers, const QString &name, const QString &value)
{
    headers.removeIf([&](const QPair<QString, QString> &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

} // namespace

mime::OutgoingEmail ImapMailService::outgoingEmail(const OutgoingMessage &message)
{
    mime::OutgoingEmail email;
    email.from = mailbox(message.from);
    email.to = mailboxes(message.to);
    email.cc = mailboxes(message.cc);
    email.bcc = mailboxes(message.bcc);
    email.subject = message.subject;
    email.text = message.body;
    email.html = message.html;
    for (const auto &a : message.attachments) {
        mime::OutgoingAttachment out;
        out.filename = a.filename;
        out.mimeType = a.mimeType;
        out.data = a.data;
        out.contentId = a.contentID;
        out.isInline = a.contentID.has_value();
        email.attachments.append(std::move(out));
    }
    email.messageId = mime::MessageId::parse(message.messageID);
    // The message's own headers go in first, so that the two reply headers below replace any of
    // the same name instead of standing beside them.
    for (const auto &[name, value] : message.headers)
        email.extraHeaders.append({name, value});
    if (message.inReplyTo)
        setHeader(email.extraHeaders, QStringLiteral("In-Reply-To"), *message.inReplyTo);
    if (!message.references.isEmpty())
        setHeader(email.extraHeaders, QStringLiteral("References"), message.references.join(QLatin1Char(' ')));
    return email;
}

QByteArray ImapMailService::rawMessage(const OutgoingMessage &message)
{
    mime::WriteOptions options;
    options.allow8Bit = false;
    return mime::writeMessage(outgoingEmail(message), options);
}

} // namespace qb
