/*
 * Opens a mail session for an account, through a provider's web API where that is set up and over
 * IMAP otherwise. session() copies the service into sessionImpl, which builds the sign-in and
 * picks a path by the account's sign-in kind. The Graph path returns null on failure and IMAP is
 * tried next, while a Gmail API failure goes straight to the caller. Both API sessions also get an
 * IMAP session as their doorbell, made from the same parts as a plain IMAP session.
 */
#include "mail/service/ImapMailService.h"

#include "mail/model/MailErrors.h"
#include "mail/service/MailTimeout.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "platform/network/NetworkWatcher.h"
#include "platform/base/Logging.h"

namespace qb {

ImapSessionParts ImapMailService::imapSessionParts(const MailAccount &account, MailSignIn signIn, bool hasSignedIn)
{
    // Each call makes its own gate, so token requests are shared within one session but not
    // between two sessions of the same account. A password sign-in has no token source to wrap.
    if (signIn.isXOAuth2())
        signIn.accessToken = OneTokenAtATime::wrap(OneTokenAtATime::create(), std::move(signIn.accessToken));
    ImapSessionParts parts;
    parts.account = account;
    parts.username = account.server.username;
    parts.host = account.server.host;
    parts.signIn = std::move(signIn);
    parts.hasSignedIn = hasSignedIn;
    parts.settings = imapSettings(account.server);
    parts.usage = std::make_shared<MailUsage>();
    return parts;
}

namespace {

std::shared_ptr<ImapSessionOpening> makeImapSession(const ImapMailService &service, const MailAccount &account,
                                                    const MailSignIn &signIn, bool hasSignedIn)
{
    if (!service.makers.imap)
        throw Error(QStringLiteral("No IMAP back-end is set up."), QStringLiteral("mail service without an IMAP maker"));
    return service.makers.imap(ImapMailService::imapSessionParts(account, signIn, hasSignedIn));
}

// Through Graph, or nothing when Graph cannot be used now (the reason logged).
QCoro::Task<std::shared_ptr<MailSession>> openGraph(ImapMailService self, MailAccount account, QString secret,
                                                    MailSignIn signIn)
{
    // Holds what went wrong until it is sorted by type below. Nothing derived from std::exception
    // leaves this function.
    std::exception_ptr failure;
    try {
        const auto source = self.graphToken(account, secret);
        // Asked for before anything is built, so that an expired sign-in or missing consent shows
        // up first. The token itself is dropped, because the session gets the source and asks
        // again when it needs one.
        const QString token = co_await (*source)();
        Q_UNUSED(token);
        qCInfo(lcMail).noquote() << "microsoft:" << priv(account.address) << "connects through Microsoft Graph";
        GraphSessionParts parts;
        parts.accountID = account.id;
        parts.ids = self.remoteIDs;
        parts.accessToken = *source;
        // Captures the token store alone, not the whole service copy. With no store a refusal does
        // nothing.
        parts.tokenRefused = [tokens = self.microsoftTokens](const QString &refused) {
            if (tokens)
                tokens->forget(refused);
        };
        parts.transport = self.transport;
        // The doorbell is made with hasSignedIn false, whatever the caller passed to session().
        parts.doorbell = makeImapSession(self, account, signIn, false);
        std::shared_ptr<GraphSessionOpening> graph = self.makers.graph(std::move(parts));
        // A small request that proves the session works while falling back to IMAP is still
        // possible. It holds the session by shared pointer because the time limit does not cancel
        // a request that runs late.
        auto probe = [graph]() {
            return graph->request("GET", QStringLiteral("me/mailFolders/inbox?$select=id,displayName"), std::nullopt);
        };
        co_await withMailTimeout(self.timeout, std::move(probe));
        co_return graph;
    } catch (...) {
        failure = std::current_exception();
    }
    // Even an expired sign-in ends in null here, so the IMAP attempt that follows decides what the
    // caller gets to see.
    try {
        std::rethrow_exception(failure);
    } catch (const MicrosoftOAuthError &e) {
        if (e.errorCase() == MicrosoftOAuthError::Case::signInExpired) {
            qCInfo(lcMail).noquote() << "microsoft:" << priv(account.address) << "sign-in expired";
        } else if (e.errorCase() == MicrosoftOAuthError::Case::consentNeeded) {
            qCInfo(lcMail).noquote() << "microsoft:" << priv(account.address)
                                     << "has not consented to Graph; IMAP until it signs in again";
            // Called for missing consent alone; the other failures are just logged.
            if (self.graphConsentMissing)
                self.graphConsentMissing(account.id);
        } else {
            qCCritical(lcMail).noquote() << "microsoft:" << priv(account.address)
                                         << QStringLiteral("could not open through Graph: %1; IMAP instead").arg(describeMailError(e));
        }
    } catch (const std::exception &e) {
        qCCritical(lcMail).noquote() << "microsoft:" << priv(account.address)
                                     << QStringLiteral("could not open through Graph: %1; IMAP instead").arg(describeMailError(e));
    }
    co_return std::shared_ptr<MailSession>();
}

// Has no catch: an error from the maker or the probe, or a time-out, ends the whole opening. The
// API session gets the token source as it is, and only the doorbell's copy passes through a gate.
QCoro::Task<std::shared_ptr<MailSession>> openGmail(ImapMailService self, MailAccount account, MailSignIn signIn)
{
    qCInfo(lcMail).noquote() << "gmail:" << priv(account.address) << "connects through Google's API";
    GmailSessionParts parts;
    parts.accountID = account.id;
    parts.ids = self.remoteIDs;
    parts.accessToken = signIn.accessToken;
    parts.transport = self.transport;
    parts.doorbell = makeImapSession(self, account, signIn, false);
    std::shared_ptr<GmailSessionOpening> gmail = self.makers.gmail(std::move(parts));
    auto probe = [gmail]() { return gmail->request(QStringLiteral("profile"), {}); };
    co_await withMailTimeout(self.timeout, std::move(probe));
    co_return gmail;
}

QCoro::Task<std::shared_ptr<MailSession>> openImap(ImapMailService self, MailAccount account, MailSignIn signIn,
                                                   bool hasSignedIn)
{
    std::shared_ptr<ImapSessionOpening> session = makeImapSession(self, account, signIn, hasSignedIn);
    // A catch block cannot contain co_await, so the error is kept here, the session is closed, and
    // the error is then rethrown to be examined.
    std::exception_ptr failure;
    try {
        auto open = [session]() { return session->open(); };
        co_await withMailTimeout(self.timeout, std::move(open));
        co_return session;
    } catch (...) {
        failure = std::current_exception();
    }
    // Read before the close, so that it describes the opening that failed.
    const bool greeted = session->greeted();
    co_await session->closeAfterFailedOpening();
    std::optional<MailServiceError::Unreachable> reason;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        reason = unreachableReason(e, NetworkWatcher::isOnline());
    }
    // Not a matter of reaching the server, so the first error goes on with its own type and text.
    if (!reason)
        std::rethrow_exception(failure);
    // A server that sent its greeting did answer, so noAnswer becomes noSignInAnswer. Without a
    // greeting noAnswer stays, and other reasons are never changed.
    if (*reason == MailServiceError::Unreachable::noAnswer && greeted)
        reason = MailServiceError::Unreachable::noSignInAnswer;
    throw MailServiceError::unreachable(account.server.host, account.server.port, *reason);
}

QCoro::Task<std::shared_ptr<MailSession>> sessionImpl(ImapMailService self, MailAccount account, QString secret,
                                                      bool hasSignedIn)
{
    self.requireConfirmed(account, account.server);
    const MailSignIn signIn = self.makeSignIn(account, secret);
    // An account with no sign-in kind recorded is treated as a password account.
    switch (account.signIn.value_or(MailAccount::SignIn::password)) {
    case MailAccount::SignIn::microsoft:
        // The callback is tested for being set before it is called, and this order must stay. A
        // null result leaves the switch and goes on to IMAP.
        if (self.remoteIDs && self.makers.graph && self.usesGraphAPI && self.usesGraphAPI()) {
            std::shared_ptr<MailSession> graph = co_await openGraph(self, account, secret, signIn);
            if (graph)
                co_return graph;
        }
        break;
    case MailAccount::SignIn::google:
        // The Gmail session needs an access token, which a password sign-in leaves empty, so a
        // Google account with a password goes over IMAP.
        if (self.remoteIDs && self.makers.gmail && self.usesGmailAPI && self.usesGmailAPI() && signIn.isXOAuth2()) {
            std::shared_ptr<MailSession> gmail = co_await openGmail(self, account, signIn);
            co_return gmail;
        }
        qCInfo(lcMail).noquote() << "gmail:" << priv(account.address) << "connects over IMAP";
        break;
    case MailAccount::SignIn::password: break;
    }
    std::shared_ptr<MailSession> imap = co_await openImap(self, account, signIn, hasSignedIn);
    co_return imap;
}

} // namespace

// Not a coroutine itself: it passes a copy of the service by value, so the task does not depend on
// this object living until it ends.
QCoro::Task<std::shared_ptr<MailSession>> ImapMailService::session(MailAccount account, QString secret,
                                                                   bool hasSignedIn) const
{
    return sessionImpl(*this, std::move(account), std::move(secret), hasSignedIn);
}

} // namespace qb
