/*
 * Signs in to outgoing servers and sends messages, through Graph when a Microsoft account can get
 * a token and otherwise over SMTP. `send` and `checkSignIn` start coroutines that own a copy of
 * the service and of their arguments, so they do not depend on the caller's objects staying alive.
 * A failed SMTP step comes back as a stored exception, which the code then reads to retry,
 * translate or rethrow. The server's confirmation is checked before the first SMTP connection.
 * Connecting and signing in may be repeated on a fresh client, while the message is handed over
 * once.
 */
#include "mail/service/ImapMailService.h"

#include "mail/model/MailErrors.h"
#include "mail/service/GoogleOAuth.h"
#include "mail/service/MailTimeout.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "platform/mime/MessageWriter.h"
#include "platform/base/Hosts.h"
#include "platform/base/Logging.h"

namespace qb {

using smtp::SmtpClient;
using smtp::SmtpConnectionError;

namespace {

smtp::SmtpSettings smtpSettings(const MailAccount::Server &server, std::chrono::milliseconds greeting)
{
    using namespace std::chrono_literals;
    smtp::SmtpSettings s;
    s.host = server.host;
    // 70000 would wrap to 4464 in the cast; the clamp gives 65535.
    s.port = quint16(std::clamp<qint64>(server.port, 0, 65535));
    s.security = server.security == MailAccount::Security::tls ? smtp::SmtpSecurity::Tls : smtp::SmtpSecurity::StartTls;
    s.verifyCertificate = !ImapMailService::isLocalHost(server.host);
    s.greetingTimeout = greeting;
    // These waits match the minimums RFC 5321 gives for each phase. The one after the content is
    // the longest, since giving up there leaves it unknown whether the server took the message.
    s.mailFromTimeout = 300s;
    s.rcptToTimeout = 300s;
    s.dataTimeout = 120s;
    s.uploadTimeout = 180s;
    s.afterContentTimeout = 600s;
    return s;
}

// One step's failure, or none; the await stays outside any handler.
struct SendFailure {
    std::exception_ptr error;
    explicit operator bool() const { return bool(error); }
};

// C++ forbids `co_await` in a catch block, so the exception is carried out as a value and the
// caller can await again after looking at it.
QCoro::Task<SendFailure> failureOf(QCoro::Task<void> step)
{
    SendFailure failure;
    try {
        co_await std::move(step);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

// Hands the exception `failure` holds to `handle`, inside its handler.
template<typename F>
void inspect(std::exception_ptr failure, F handle)
{
    // `handle` may return, which swallows the failure, or throw, which replaces it for the caller.
    // An exception not derived from `std::exception` is not caught here and goes straight on.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        handle(e);
    }
}

bool isSlowGreeting(const std::exception &error)
{
    const auto *e = dynamic_cast<const SmtpConnectionError *>(&error);
    // Matched by the exact text of the SMTP client's error, so the second try and the
    // slow-greeting reason depend on that wording.
    return e && e->message() == u"Response timeout";
}

// Tries at most twice, each time with a new client and the full `limit`. Only a late greeting
// earns the second try, so `greeting` has to run out before `limit` does: with the defaults of 30
// and 60 seconds, a server that accepts at once and stays silent is given up after 30 seconds and
// tried again.
QCoro::Task<std::shared_ptr<SmtpClient>> connectWithRetry(MailAccount::Server server, std::chrono::milliseconds limit,
                                                          std::chrono::milliseconds greeting)
{
    int attempt = 1;
    while (true) {
        auto client = std::make_shared<SmtpClient>(smtpSettings(server, greeting));
        auto connect = [client]() { return client->connectToServer(); };
        auto connecting = withMailTimeout(limit, std::move(connect));
        const SendFailure failure = co_await failureOf(std::move(connecting));
        if (!failure)
            co_return client;
        client->disconnect();
        bool again = false;
        inspect(failure.error, [&](const std::exception &e) { again = isSlowGreeting(e) && attempt < 2; });
        if (!again)
            std::rethrow_exception(failure.error);
        ++attempt;
        qCInfo(lcMail).noquote()
            << QStringLiteral("smtp: %1:%2 greeted too late, trying again (%3)").arg(server.host).arg(server.port).arg(attempt);
    }
}

// The Graph token of a Microsoft account while Graph is on, or nothing: a
// build without Microsoft sign-in, another kind of account, or a token that
// cannot be had all mean the SMTP road.
QCoro::Task<std::optional<QString>> graphTokenIfAny(ImapMailService self, MailAccount account, QString secret)
{
    if (!self.usesGraphAPI || !self.usesGraphAPI())
        co_return std::nullopt;
    std::optional<TokenSource> source;
    try {
        source = self.graphToken(account, secret);
    } catch (const MicrosoftOAuthError &) {
    }
    if (!source)
        co_return std::nullopt;
    try {
        // The source is run here to learn whether a token can really be had; a failure is dropped,
        // as SMTP may still work.
        QString token = co_await (*source)();
        co_return token;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> signInWithin(std::shared_ptr<SmtpClient> client, MailSignIn signIn, MailAccount::Server server,
                               std::chrono::milliseconds limit)
{
    // Fetching an OAuth token is part of `signInOutgoing`, so that time counts against `limit` as
    // well.
    auto signInNow = [client, signIn, server]() { return ImapMailService::signInOutgoing(client, signIn, server); };
    co_await withMailTimeout(limit, std::move(signInNow));
}

// A refused sign-in that no retry will cure: a 5xx answer to AUTH.
bool isPermanentSignInRefusal(const std::exception &error)
{
    const auto *auth = dynamic_cast<const smtp::SmtpAuthenticationError *>(&error);
    // A 535 is final and a 454 is not; an error with code 0 counts as final too.
    return auth && (auth->code() == 0 || auth->code() >= 500);
}

QString authReason(const smtp::SmtpAuthenticationError &e)
{
    // With status `5.7.8` and text `Bad login`, `serverReasonText` is given `5.7.8 Bad login`.
    const QString text = e.enhancedStatus().isEmpty() ? e.serverText() : e.enhancedStatus() + u' ' + e.serverText();
    return serverReasonText(text);
}

struct Connected {
    std::shared_ptr<SmtpClient> client;
    std::exception_ptr failure;
};

QCoro::Task<Connected> connectOnce(ImapMailService self, MailAccount::Server server)
{
    Connected c;
    try {
        c.client = co_await self.connectOutgoing(server, self.outgoingTimeout);
    } catch (...) {
        c.failure = std::current_exception();
    }
    co_return c;
}

QCoro::Task<void> checkSignInImpl(ImapMailService self, MailAccount account, QString secret)
{
    if (!account.outgoing)
        co_return;
    const auto graph = co_await graphTokenIfAny(self, account, secret);
    // A Graph token settles the check: no SMTP connection is made, so the outgoing server need not
    // be confirmed.
    if (graph)
        co_return;
    // A Microsoft account without a client id was passed over quietly above; `makeSignIn` throws
    // for it here.
    const MailSignIn signIn = self.makeSignIn(account, secret);
    const MailAccount::Server server = *account.outgoing;
    self.requireConfirmed(account, server);

    const Connected connected = co_await connectOnce(self, server);
    // The handler throws whatever the error is, so past this point `connected.client` is set.
    if (connected.failure)
        inspect(connected.failure, [&](const std::exception &e) { throw ImapMailService::outgoingError(e, server); });
    auto signingIn = signInWithin(connected.client, signIn, server, self.outgoingSignInTimeout.value_or(self.outgoingTimeout));
    const SendFailure failure = co_await failureOf(std::move(signingIn));
    connected.client->disconnect();
    if (!failure)
        co_return;
    try {
        // The handlers go from special to general. Any refused AUTH is reported as a refusal here,
        // even a temporary 454, which `sendingSignInError` would turn into a failed send. A
        // timeout becomes `noSignInAnswer` because the connection itself had worked.
        std::rethrow_exception(failure.error);
    } catch (const smtp::SmtpAuthenticationError &e) {
        throw MailServiceError::outgoingRefused(authReason(e));
    } catch (const MailServiceError &e) {
        if (e.errorCase() != MailServiceError::Case::timedOut)
            throw ImapMailService::outgoingError(e, server);
        throw MailServiceError::outgoingUnreachable(server.host, server.port, MailServiceError::Unreachable::noSignInAnswer);
    } catch (const std::exception &e) {
        throw ImapMailService::outgoingError(e, server);
    }
}

QCoro::Task<void> sendImpl(ImapMailService self, OutgoingMessage message, MailAccount account, QString secret)
{
    // Graph is tried before `account.outgoing` is looked at, so a Microsoft account with no SMTP
    // server can send this way. Once a token is there, an error from the Graph send goes to the
    // caller and not on to SMTP, where a second copy might be delivered.
    if (self.makers.graphSendMIME) {
        const auto token = co_await graphTokenIfAny(self, account, secret);
        if (token) {
            mime::WriteOptions options;
            options.allow8Bit = true;
            // Graph takes the recipients of a MIME send from its headers, Bcc
            // among them, and strips that line before delivery.
            options.includeBcc = true;
            const QByteArray bytes = mime::writeMessage(ImapMailService::outgoingEmail(message), options);
            // The token above only chose the road; the sender gets a source, so it can ask for a
            // token itself. Since one came back, the same call has a source to dereference.
            const TokenSource source = *self.graphToken(account, secret);
            // Holds the cache pointer itself, so the callback does not need `self` to drop a
            // refused token.
            std::function<void(const QString &)> refused = [tokens = self.microsoftTokens](const QString &t) {
                if (tokens)
                    tokens->forget(t);
            };
            co_await self.makers.graphSendMIME(bytes, source, refused, 3);
            co_return;
        }
    }

    if (!account.outgoing)
        throw MailServiceError::noOutgoingServer();
    const MailAccount::Server server = *account.outgoing;
    self.requireConfirmed(account, server);
    const MailSignIn signIn = self.makeSignIn(account, secret);
    std::shared_ptr<SmtpClient> client;
    // Makes up to three rounds. A timeout in round 1 or 2 lets the handler return and the loop go
    // on; any other error, or a timeout in round 3, throws. Each round may connect twice inside
    // `connectOutgoing`, so a server that is always late to greet sees six connections before the
    // send fails.
    for (int attempt = 1;; ++attempt) {
        const Connected connected = co_await connectOnce(self, server);
        if (connected.failure) {
            inspect(connected.failure, [&](const std::exception &e) {
                if (!(attempt <= 2 && ImapMailService::isTimeout(e)))
                    throw MailServiceError::sendFailed(describeMailError(ImapMailService::outgoingError(e, server)));
            });
            qCInfo(lcMail).noquote()
                << QStringLiteral("send: %1 did not answer in time, trying again (%2)").arg(server.host).arg(attempt + 1);
            continue;
        }
        client = connected.client;
        auto signingIn = signInWithin(client, signIn, server, self.outgoingSignInTimeout.value_or(self.outgoingTimeout));
        const SendFailure failure = co_await failureOf(std::move(signingIn));
        if (!failure)
            break;
        client->disconnect();
        inspect(failure.error, [&](const std::exception &e) {
            if (!(attempt < 3 && ImapMailService::isTimeout(e)))
                throw ImapMailService::sendingSignInError(e);
        });
        qCInfo(lcMail).noquote() << QStringLiteral("send: %1 did not answer the sign-in in time, trying again (%2)")
                                        .arg(server.host)
                                        .arg(attempt + 1);
    }

    // The client is connected and signed in by now. A send that fails, even by timeout, is not
    // repeated: the server may have accepted the message and only its answer been lost.
    auto sending = client->send(ImapMailService::outgoingEmail(message));
    const SendFailure failure = co_await failureOf(std::move(sending));
    if (failure) {
        client->disconnect();
        // The server's own reply line stays at the start of the reason, so
        // that a permanent (5xx) refusal reads as one and is not retried.
        inspect(failure.error, [](const std::exception &e) { throw MailServiceError::sendFailed(describeMailError(e)); });
    }
    // A polite QUIT on its own; the client closes either way.
    client->quit();
}

} // namespace

QCoro::Task<void> ImapMailService::checkSignIn(MailAccount account, QString secret) const
{
    return checkSignInImpl(*this, std::move(account), std::move(secret));
}

QCoro::Task<void> ImapMailService::send(OutgoingMessage message, MailAccount account, QString secret) const
{
    return sendImpl(*this, std::move(message), std::move(account), std::move(secret));
}

QCoro::Task<void> ImapMailService::signInOutgoing(std::shared_ptr<SmtpClient> client, MailSignIn signIn,
                                                  MailAccount::Server server)
{
    if (signIn.isXOAuth2()) {
        const QString token = co_await signIn.accessToken();
        co_await client->authenticateXOAuth2(signIn.email, token);
    } else {
        co_await client->login(server.username, signIn.password);
    }
}

MailServiceError ImapMailService::outgoingError(const std::exception &error, const MailAccount::Server &server)
{
    // Tested first so that a late greeting keeps its own reason, whatever `unreachableReason`
    // makes of it.
    if (isSlowGreeting(error))
        return MailServiceError::outgoingUnreachable(server.host, server.port, MailServiceError::Unreachable::slowGreeting);
    if (const auto reason = unreachableReason(error))
        return MailServiceError::outgoingUnreachable(server.host, server.port, *reason);
    return MailServiceError::outgoingFailed(describeMailError(error));
}

MailServiceError ImapMailService::sendingSignInError(const std::exception &error)
{
    // An expired sign-in or missing consent needs the user, so it is a refusal; other token errors
    // fall through to `sendFailed`.
    if (const auto *m = dynamic_cast<const MicrosoftOAuthError *>(&error)) {
        if (m->errorCase() == MicrosoftOAuthError::Case::signInExpired
            || m->errorCase() == MicrosoftOAuthError::Case::consentNeeded)
            return MailServiceError::outgoingRefused(describeMailError(error));
    }
    if (const auto *g = dynamic_cast<const GoogleOAuthError *>(&error)) {
        if (g->errorCase() == GoogleOAuthError::Case::signInExpired)
            return MailServiceError::outgoingRefused(describeMailError(error));
    }
    // A refused password is final: reported as a refusal, not as a send to
    // try again later.
    if (isPermanentSignInRefusal(error))
        return MailServiceError::outgoingRefused(authReason(static_cast<const smtp::SmtpAuthenticationError &>(error)));
    // A temporary refusal such as 454 ends here.
    return MailServiceError::sendFailed(describeMailError(error));
}

QCoro::Task<std::shared_ptr<SmtpClient>> ImapMailService::connectOutgoing(MailAccount::Server server,
                                                                          Duration limit) const
{
    return connectWithRetry(std::move(server), limit, outgoingGreetingTimeout);
}

bool ImapMailService::isLocalHost(const QString &host) { return isLoopbackHost(host); }

bool ImapMailService::isTimeout(const std::exception &error)
{
    if (isSlowGreeting(error))
        return true;
    if (dynamic_cast<const TimeoutError *>(&error))
        return true;
    if (const auto *s = dynamic_cast<const MailServiceError *>(&error)) {
        if (s->errorCase() == MailServiceError::Case::timedOut)
            return true;
        // Of the unreachable reasons, only those for a missing or late answer count as timeouts;
        // for the others the text check below decides.
        if (s->errorCase() == MailServiceError::Case::outgoingUnreachable) {
            using U = MailServiceError::Unreachable;
            const U why = s->unreachableReason();
            if (why == U::noAnswer || why == U::slowGreeting || why == U::noSignInAnswer)
                return true;
        }
    }
    // Last resort for errors of other types. Both texts are lower-cased first, so `Connection
    // Timed Out` matches, and an error that merely mentions a timeout counts as one.
    for (const QString &text : {errorText(error).toLower(), userMessageOf(error).toLower()})
        if (text.contains(QLatin1String("timed out")) || text.contains(QLatin1String("timeout")))
            return true;
    return false;
}

} // namespace qb
