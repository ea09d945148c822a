/*
 * Decides what an exception from a mail back-end means for the app: retry, tell the user, give up
 * or count as offline; it also words the error for display. Types, kinds, Qt codes and HTTP
 * statuses are generally asked first, and phrases in errorText fill in where they say nothing. The
 * questions lean on one another: isPermanentFailure asks isNetworkError, which asks
 * unreachableReason and describeMailError, so a phrase added to one list can change several
 * answers. Within a function the first match decides, so the order of the tests is part of the
 * rules.
 */
#include "mail/model/MailErrors.h"

#include "mail/model/BackendError.h"
#include "mail/model/GmailError.h"
#include "mail/model/GraphError.h"
#include "mail/model/Localized.h"
#include "mail/model/TurnGivenUp.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"

#include <array>

namespace qb {

namespace {

using U = MailServiceError::Unreachable;
using Kind = BackendError::Kind;
using Socket = QAbstractSocket::SocketError;
using Net = QNetworkReply::NetworkError;

// Null for an error of another class. The pointer is good only as long as the exception lives.
const MailServiceError *asService(const std::exception &e) { return dynamic_cast<const MailServiceError *>(&e); }
using Failure = BackendError::Failure;
std::optional<Failure> asBackend(const std::exception &e) { return backendFailureOf(e); }

bool isServiceCase(const std::exception &e, MailServiceError::Case c)
{
    const auto *s = asService(e);
    return s && s->errorCase() == c;
}

// Case counts unless the caller says otherwise, so callers that pass lower-cased text must list
// their words in lower case.
bool containsAny(const QString &text, std::initializer_list<const char *> words, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    for (const char *w : words)
        if (text.contains(QLatin1String(w), cs))
            return true;
    return false;
}

QString lowerText(const std::exception &e) { return errorText(e).toLower(); }

// The operating system's words for a machine whose network is down.
bool saysNetworkDown(const QString &text)
{
    // The parentheses belong to the match: "(errno: 50)" must not be found in a longer number that
    // starts with the same digits.
    return containsAny(text, {"(errno: 50)", "(errno: 51)", "(errno: 64)", "(errno: 65)", "Network is down",
                              "Network is unreachable", "Host is down", "No route to host", "appears to be offline"});
}

// The library's words for a connection that went, whoever ended it.
bool saysConnectionLost(const QString &text) { return containsAny(text, {"network connection was lost"}); }

// An HTTP status from the Gmail or Graph session.
std::optional<int> httpStatus(const std::exception &e)
{
    // A Gmail or Graph error of another case has no status, and isNetworkError then goes on to its
    // later rules.
    if (const auto *g = dynamic_cast<const GmailError *>(&e))
        return g->errorCase() == GmailError::Case::status ? std::optional<int>(g->statusCode()) : std::nullopt;
    if (const auto *g = dynamic_cast<const GraphError *>(&e))
        return g->errorCase() == GraphError::Case::status ? std::optional<int>(g->statusCode()) : std::nullopt;
    return std::nullopt;
}

// Qt's codes speak only for a connection failure: a failure of another kind
// (an untrusted certificate, a plain-text answer on a TLS port) may carry the
// code of the handshake it broke, but its kind says what it is.
std::optional<Net> networkCode(const std::exception &e)
{
    if (const auto b = asBackend(e); b && b->kind == Kind::connection)
        return b->networkError;
    return std::nullopt;
}

std::optional<Socket> socketCode(const std::exception &e)
{
    if (const auto b = asBackend(e); b && b->kind == Kind::connection)
        return b->socketError;
    return std::nullopt;
}

// The reason Qt's codes give for an unreachable server.
std::optional<U> typedUnreachable(const std::exception &e)
{
    if (const auto b = asBackend(e)) {
        // These two kinds are settled here because socketCode and networkCode give nothing for
        // them: both answer only for the connection kind.
        switch (b->kind) {
        case Kind::commandTimedOut: return U::noAnswer;
        case Kind::certificateUntrusted: return U::untrustedCertificate;
        default: break;
        }
    }
    // The socket code is asked before the network code. A code without a reason here, such as a
    // closed connection, falls through, and unreachableReason goes on to the text.
    if (auto s = socketCode(e)) {
        switch (*s) {
        case Socket::HostNotFoundError: return U::unknownHost;
        case Socket::ConnectionRefusedError:
        case Socket::ProxyConnectionRefusedError: return U::refused;
        case Socket::NetworkError: return U::offline;
        case Socket::SocketTimeoutError:
        case Socket::ProxyConnectionTimeoutError: return U::noAnswer;
        default: break;
        }
    }
    if (auto n = networkCode(e)) {
        switch (*n) {
        case Net::HostNotFoundError: return U::unknownHost;
        case Net::ConnectionRefusedError:
        case Net::ProxyConnectionRefusedError: return U::refused;
        case Net::NetworkSessionFailedError:
        case Net::TemporaryNetworkFailureError: return U::offline;
        case Net::TimeoutError:
        case Net::ProxyTimeoutError: return U::noAnswer;
        default: break;
        }
    }
    return std::nullopt;
}

// OpenSSL's words for a TLS handshake that met a plain-text server (a TLS
// port set up as STARTTLS, or the other way round).
bool saysWrongTlsVersion(const QString &text)
{
    return text.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("WRONG_VERSION_NUMBER"));
}

// Connection trouble that Qt reports by code: closed, reset, TLS failures.
// A handshake that met plain text is the account's port or security setting:
// the text rules decide it, so that it is shown rather than retried quietly.
bool isTypedConnectionTrouble(const std::exception &e)
{
    if (auto s = socketCode(e)) {
        if (*s == Socket::SslHandshakeFailedError && saysWrongTlsVersion(errorText(e)))
            return false;
        // A refused connection isn't in the list, so isNetworkError goes on to the reason and text
        // rules with it, where a refusal isn't taken as a reason to retry.
        switch (*s) {
        case Socket::RemoteHostClosedError:
        case Socket::NetworkError:
        case Socket::SocketTimeoutError:
        case Socket::HostNotFoundError:
        case Socket::SslHandshakeFailedError:
        case Socket::SslInternalError:
        case Socket::TemporaryError:
        case Socket::SocketResourceError:
        case Socket::ProxyConnectionClosedError:
        case Socket::ProxyConnectionTimeoutError:
        case Socket::ProxyNotFoundError: return true;
        default: return false;
        }
    }
    return false;
}

// The IMAP library's error names, which its errors carry in their text.
constexpr const char *kDecoderErrorName = "ImapDecodingError";
constexpr const char *kOversizeErrorName = "ImapResponseTooLargeError";

const TextPattern &missingMailboxPattern()
{
    // Matches a server's refusal in the library's wrapping, such as no("Archive" doesn't exist.),
    // with or without the full stop.
    static const TextPattern re(QStringLiteral("no\\(\".*\" doesn't exist\\.?\\)"));
    return re;
}

// A permanent (5xx) SMTP reply code at the start of a reply line ("535-..." too, for a continued reply).
const TextPattern &permanentReplyCodePattern()
{
    // In multi-line mode '^' matches at each line, so a code on a later line of the reply is found
    // too. "550 No such user" and "535-5.7.8" match; "5500" and "Error 550" don't.
    static const TextPattern re(QStringLiteral("(?m)^[ \\t]*5[0-9][0-9](?:[ \\t-]|$)"));
    return re;
}

// RFC 3463 codes as whole tokens: not part of a longer number or code.
const TextPattern &permanentEnhancedPattern()
{
    static const TextPattern re(QStringLiteral(
        "(?<![0-9.])(?:5\\.7\\.8|5\\.1\\.1|5\\.1\\.2|5\\.1\\.3|5\\.1\\.10|4\\.1\\.2|5\\.3\\.4|5\\.2\\.3|5\\.2\\.2)(?![0-9]|\\.[0-9])"));
    return re;
}

} // namespace

QString errorText(const std::exception &error)
{
    if (const auto *s = asService(error))
        return s->errorText();
    // The particular classes are tested before the general Error below, so each keeps its own
    // wording and the Gmail and Graph texts keep their prefix. Other functions match phrases
    // against this text, so a change of wording here can change how an error is sorted.
    if (const auto b = asBackend(error))
        return renderBackendFailure(*b);
    if (const auto *g = dynamic_cast<const GmailError *>(&error))
        return QStringLiteral("GmailError.") + g->errorText();
    if (const auto *g = dynamic_cast<const GraphError *>(&error))
        return QStringLiteral("GraphError.") + g->errorText();
    // The detail is preferred because it says more to the text rules; the user's sentence stands
    // in when there is none.
    if (const auto *e = dynamic_cast<const Error *>(&error))
        return e->detail().isEmpty() ? e->userMessage() : e->detail();
    return QString::fromLocal8Bit(error.what());
}

bool isCancellation(const std::exception &error)
{
    if (dynamic_cast<const CancelledError *>(&error))
        return true;
    // An absent code compares unequal, so an error without one isn't a cancellation. networkCode
    // also ignores a cancel code that comes with a kind other than connection.
    return networkCode(error) == Net::OperationCanceledError;
}

std::optional<MailServiceError::Unreachable> unreachableReason(const std::exception &error)
{
    if (isServiceCase(error, MailServiceError::Case::timedOut) || dynamic_cast<const TimeoutError *>(&error))
        return U::noAnswer;
    if (auto typed = typedUnreachable(error))
        return typed;
    // The text is read only when neither type nor code gave a reason. The broad "timed out" comes
    // last, so "Connect timeout: No route to host" is offline rather than noAnswer.
    const QString text = errorText(error);
    if (containsAny(text, {"DNS error", "UnknownHost", "nodename nor servname", "hostname could not be found"}))
        return U::unknownHost;
    if (containsAny(text, {"CERTIFICATE_VERIFY_FAILED", "certificate verify failed", "failedToValidateHostname",
                           "unableToValidateCertificate", "CERTIFICATE_EXPIRED", "certificate has expired"}))
        return U::untrustedCertificate;
    if (containsAny(text, {"(errno: 61)", "Connection refused"}))
        return U::refused;
    // The IMAP library's words for a server that hung up: the server's doing.
    if (containsAny(text, {"The server closed the connection"}))
        return U::closedConnection;
    // A lost connection counts as offline here because the words don't tell whose end it was. The
    // overload that knows the machine's own state refines this.
    if (saysNetworkDown(text) || saysConnectionLost(text))
        return U::offline;
    if (containsAny(text, {"Connect timeout", "(errno: 60)", "Operation timed out", "Response timeout", "timed out"}))
        return U::noAnswer;
    return std::nullopt;
}

std::optional<MailServiceError::Unreachable> unreachableReason(const std::exception &error, bool machineOnline)
{
    const auto reason = unreachableReason(error);
    // An absent reason also differs from offline, so it is returned unchanged. With the machine
    // offline the first verdict stands.
    if (reason != U::offline || !machineOnline)
        return reason;
    // The library says the same words for a server that hung up as for a
    // network that went; only the machine's own network tells them apart.
    const QString text = errorText(error);
    // Only the ambiguous phrase is turned into closedConnection. A text that also names a dead
    // network, or an offline verdict from a Qt code without the phrase, stays offline.
    if (saysConnectionLost(text) && !saysNetworkDown(text))
        return U::closedConnection;
    return reason;
}

bool isAuthenticatedButNotConnected(const std::exception &error)
{
    if (const auto b = asBackend(error); b && b->kind == Kind::notConnected)
        return true;
    return errorText(error).contains(QLatin1String("authenticated but not connected"), Qt::CaseInsensitive);
}

QString serverReasonText(const QString &reply)
{
    // Peels the reply from the outside in: no([AUTHENTICATIONFAILED] Invalid credentials) loses
    // its wrapper, then the bracketed code, and "Invalid credentials" is left. The wrapper has to
    // go first because the code is looked for only at the start. A wrapper or bracket that isn't
    // closed stays in the text.
    QString text = text::trimmedWhitespaceAndNewlines(reply);
    for (const auto prefix : {QLatin1String("no("), QLatin1String("bad(")}) {
        if (text.startsWith(prefix) && text.endsWith(QLatin1Char(')')))
            text = text.mid(prefix.size(), text.size() - prefix.size() - 1);
    }
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close >= 0)
            text = text.mid(close + 1);
    }
    text = text::trimmedWhitespaceAndNewlines(text);
    // Reached by a reply such as "no()", or one that holds only a response code. Callers put the
    // result after a colon, so it must not be empty.
    if (text.isEmpty())
        return localized("no reason given", "no reason given",
                         "Stands for a server's reason, after a colon, when the server gave none.");
    return text;
}

std::optional<QString> loginFailureText(const std::exception &error)
{
    // A service error gives nothing here even when it is signInRefused; isPermanentFailure and
    // isSignInRefusal test that case themselves beforehand.
    if (asService(error))
        return std::nullopt;
    // Another back-end kind isn't ruled out yet: its text may still start with one of the refusals
    // below.
    if (const auto b = asBackend(error)) {
        if (b->kind == Kind::loginFailed || b->kind == Kind::authenticationFailed)
            return serverReasonText(b->serverText);
    }
    const QString text = errorText(error);
    // Our IMAP library words a refused LOGIN / AUTHENTICATE as "... refused: ".
    for (const auto prefix : {QLatin1String("Login failed: "), QLatin1String("Authentication failed: "),
                              QLatin1String("LOGIN refused: "), QLatin1String("AUTHENTICATE refused: ")}) {
        if (text.startsWith(prefix))
            return serverReasonText(text.mid(prefix.size()));
    }
    return std::nullopt;
}

QString describeMailError(const std::exception &error)
{
    const auto backend = asBackend(error);
    // Tested ahead of all other wordings, by kind or by the library's error name in the text,
    // since the user can act on this advice and not on the raw error.
    if ((backend && backend->kind == Kind::oversizeAnswer)
        || errorText(error).contains(QLatin1String(kOversizeErrorName)))
        return localized("The server's answer was longer than the app can read: a message with hundreds of recipients "
                         "or dozens of parts, or a list too long. Open that message on the web for now.");
    // A command that ran out of time reads as the server not answering.
    if (dynamic_cast<const TimeoutError *>(&error))
        return MailServiceError::timedOut().description();
    // Errors with a sentence of their own; a back-end error has none and is worded below.
    if (!backend) {
        // An error whose own sentence is empty goes on to the rules below instead of showing a
        // blank.
        if (const auto *e = dynamic_cast<const Error *>(&error)) {
            const QString own = e->userMessage();
            if (!own.isEmpty())
                return own;
        }
    }
    // Back-end refusals and those known only by their text get the same sentence as a
    // signInRefused service error.
    if (auto reason = loginFailureText(error))
        return MailServiceError::signInRefused(*reason).description();
    if ((backend && backend->kind == Kind::notTls) || saysWrongTlsVersion(errorText(error)))
        return localized("The server didn't answer with a secure connection. Check the port and the security setting "
                         "(IMAP usually uses port 993 with TLS, or 143 with STARTTLS), or whether a network or security "
                         "app is in the way.");
    // Qt's description is shown only when a Qt code came with it; otherwise the rendered error
    // text is the last resort.
    if (backend && (backend->socketError || backend->networkError) && !backend->systemDescription.isEmpty())
        return backend->systemDescription;
    return errorText(error);
}

bool isSessionStateError(const std::exception &error)
{
    // The server objects to the state of the session, not to the password. isPermanentFailure
    // relies on this to keep such a refusal from counting as final.
    if (containsAny(lowerText(error), {"already login", "already logged in", "already authenticated"}))
        return true;
    // These phrases are looked for only in the reason of a refused sign-in. In other errors they
    // could mean something else.
    if (const auto *s = asService(error); s && s->errorCase() == MailServiceError::Case::signInRefused) {
        if (containsAny(s->reason().toLower(),
                        {"invalid state", "not allowed in session state", "not allowed in authenticated state"}))
            return true;
    }
    return false;
}

bool isNetworkError(const std::exception &error)
{
    // A cancelled call is no verdict on the account or the message, so it counts as passing
    // trouble.
    if (isCancellation(error))
        return true;
    if (dynamic_cast<const TurnGivenUp *>(&error) || dynamic_cast<const TimeoutError *>(&error))
        return true;
    if (const auto *s = asService(error)) {
        switch (s->errorCase()) {
        case MailServiceError::Case::unreachable:
        case MailServiceError::Case::outgoingUnreachable:
            // A refused port or an untrusted certificate points to settings or to a decision of
            // the user's, so waiting won't help. The other reasons may pass by themselves.
            return s->unreachableReason() != U::refused && s->unreachableReason() != U::untrustedCertificate;
        case MailServiceError::Case::timedOut:
        case MailServiceError::Case::tooManyConnections: return true;
        // Other service errors, refused sign-ins among them, go on to the text rules, which may
        // still find temporary trouble in them.
        default: break;
        }
    }
    // A status settles the matter: 429 and 500 to 599 are worth another try, while a 404 gives
    // false even if its text says "try again".
    if (auto status = httpStatus(error))
        return *status == 429 || (*status >= 500 && *status <= 599);
    if (const auto b = asBackend(error)) {
        switch (b->kind) {
        case Kind::certificateUntrusted: return false; // the user must decide to trust it: never retried quietly
        case Kind::commandTimedOut:
        case Kind::notConnected: return true;
        default: break;
        }
    }
    // A network code is final either way: neither the socket code nor the text is asked after it.
    // Here a refused connection does count as passing, unlike one known only by its socket code.
    if (auto n = networkCode(error)) {
        switch (*n) {
        case Net::TimeoutError:
        case Net::RemoteHostClosedError:
        case Net::NetworkSessionFailedError:
        case Net::TemporaryNetworkFailureError:
        case Net::ConnectionRefusedError:
        case Net::HostNotFoundError:
        case Net::SslHandshakeFailedError:
        case Net::ProxyConnectionClosedError:
        case Net::ProxyTimeoutError:
        case Net::ProtocolFailure: return true;
        default: return false;
        }
    }
    if (isTypedConnectionTrouble(error))
        return true;
    // Leaves unknownHost, offline, noAnswer and closedConnection as passing. Refused and untrusted
    // certificates go on to the phrases below.
    const auto reason = unreachableReason(error);
    if ((reason && *reason != U::refused && *reason != U::untrustedCertificate) || isAuthenticatedButNotConnected(error))
        return true;
    // The sentence shown to the user is searched together with the raw text, so rewording a
    // message in describeMailError can change what counts as passing.
    const QString text = lowerText(error) + QLatin1Char(' ') + describeMailError(error).toLower();
    // Matched as substrings of lower-cased text, so entries must be lower case. "temporar" covers
    // both "temporary" and "temporarily".
    static const std::array words = {
        "connection closed", "connection reset", "connection failed", "broken pipe", "channel closed", "eof",
        "timed out", "timeout", "not valid in this state", "no mailbox selected", "system error", "[unavailable]",
        "[serverbug]", "[inuse]", "[limit]", "try again", "temporar", "internal server error", "server is busy",
        "system busy", "server unavailable", "too many simultaneous", "too many connections",
        "socket is not connected", "errno: 57", "software caused connection abort", "errno: 53",
        "bad file descriptor", "(errno: 9)", "network is down", "network is unreachable", "not allowed now",
        "error in imap command received", "unknown command", "closed channel", "uncleanshutdown",
        "replaced the authenticated transport", "transport repeatedly closed", "authentication required before",
        "lookup failed", "event loop is shutdown", "boringsslerror.zeroreturn", "unexpected_record",
        // OpenSSL's wording of the same record-layer failure.
        "unexpected record",
    };
    for (const char *w : words)
        if (text.contains(QLatin1String(w)))
            return true;
    return isSessionStateError(error);
}

bool isRateLimited(const std::exception &error)
{
    // Kept apart from isNetworkError so that isPermanentFailure can rule it out before it looks at
    // reply codes.
    return containsAny(lowerText(error), {"exceeded command or bandwidth", "command or bandwidth limits", "rate limit hit"});
}

bool isTooManyConnections(const std::exception &error)
{
    // The typed case is enough by itself; the phrases serve errors that come as plain text.
    if (const auto *s = asService(error); s && s->errorCase() == MailServiceError::Case::tooManyConnections)
        return true;
    return containsAny(lowerText(error), {"too many simultaneous", "too many connections"});
}

bool isConnectionLimitText(const QString &text)
{
    // Dovecot: "Maximum number of connections from user+IP exceeded"; Gmail:
    // "Too many simultaneous connections"; others say "too many connections"
    // or name their connection limit.
    return containsAny(text.toLower(), {"too many simultaneous", "too many connections", "too many open connections",
                                        "maximum number of connections", "connection limit"});
}

bool isPermanentSendText(const QString &text)
{
    // A code is enough without known words: "550 5.1.1 Rejected" is permanent, while "450 mailbox
    // busy" matches neither the codes nor the words below.
    if (permanentReplyCodePattern().search(text) || permanentEnhancedPattern().search(text))
        return true;
    const QString lower = text.toLower();
    return containsAny(lower, {// sign-in
                               "authentication failed", "authentication unsuccessful", "invalid credentials",
                               "username and password not accepted", "application-specific password", "app password",
                               "invalid login", "incorrect password", "incorrect username",
                               "authentication credentials invalid",
                               // recipients
                               "user unknown", "unknown user", "no such user", "recipient address rejected",
                               "invalid recipient", "recipient rejected", "address rejected", "bad recipient",
                               "unrouteable address", "domain not found",
                               // size
                               "message size exceeds", "message too large", "too large", "exceeds the maximum size",
                               "size limit",
                               // storage
                               "overquota", "over quota", "quota exceeded", "mailbox is full", "mailbox full",
                               "storage limit"});
}

bool isMissingRecipientText(const QString &text)
{
    // These words are too general for isPermanentSendText, which also judges errors that have
    // nothing to do with sending. isPermanentFailure asks this only about the reason of a failed
    // send.
    return containsAny(text.toLower(), {"does not exist", "doesn't exist", "correct the recipient", "no such recipient",
                                        "no such address", "unknown recipient"});
}

bool isPermanentFailure(const std::exception &error)
{
    // Ruled out first because their text can look permanent: "550 rate limit hit" starts with a
    // 5xx code, yet a later try may succeed.
    if (isCancellation(error) || isSessionStateError(error) || isRateLimited(error) || isTooManyConnections(error))
        return false;
    if (const auto *s = asService(error)) {
        using C = MailServiceError::Case;
        // Every service error is decided within this switch. Sending failures depend on the
        // server's reason, and refusals are final unless isNetworkError finds passing trouble in
        // them; a case not listed is not permanent.
        switch (s->errorCase()) {
        case C::noOutgoingServer:
        case C::invalidFolderName:
        case C::cannotMoveBetweenAccounts: return true;
        case C::outgoingFailed:
        case C::sendFailed: return isPermanentSendText(s->reason()) || isMissingRecipientText(s->reason());
        case C::signInRefused:
        case C::outgoingRefused: return !isNetworkError(error);
        default: return false;
        }
    }
    // Gmail files its own Sent Mail and Drafts: trying again changes nothing.
    if (const auto *g = dynamic_cast<const GmailError *>(&error); g && g->errorCase() == GmailError::Case::keptByGmail)
        return true;
    // Comes before the text rules, so an error with both temporary and permanent signs stays open
    // to another try.
    if (isNetworkError(error))
        return false;
    if (loginFailureText(error))
        return true;
    return isPermanentSendText(errorText(error));
}

bool isPassingTrouble(const std::exception &error)
{
    // Needs its own test because isNetworkError has no rule for the throttled case and might find
    // nothing in its text.
    if (isServiceCase(error, MailServiceError::Case::throttled))
        return true;
    return isNetworkError(error) || isRateLimited(error);
}

bool isIMAPDecoderError(const std::exception &error)
{
    // For a back-end error the kind alone decides. The library's error name is looked for only in
    // errors of other classes.
    const auto b = asBackend(error);
    if (b)
        return b->kind == Kind::undecodableAnswer;
    return errorText(error).contains(QLatin1String(kDecoderErrorName));
}

bool isSignInRefusal(const std::exception &error)
{
    // A refusal that reads as passing, such as "Login failed: temporarily unavailable", gives
    // false, so the user's sign-in isn't blamed for the server's trouble.
    if (isServiceCase(error, MailServiceError::Case::signInRefused))
        return !isNetworkError(error);
    return !isNetworkError(error) && loginFailureText(error).has_value();
}

bool isOfflineError(const std::exception &error)
{
    if (const auto *s = asService(error)) {
        // A service error with another reason, such as a timeout, isn't settled here and still
        // goes through the tests below.
        if ((s->errorCase() == MailServiceError::Case::unreachable
             || s->errorCase() == MailServiceError::Case::outgoingUnreachable)
            && (s->unreachableReason() == U::unknownHost || s->unreachableReason() == U::offline))
            return true;
    }
    // This asks the overload that doesn't know the machine's state, so a lost connection counts as
    // offline even on a machine that is online.
    if (const auto r = unreachableReason(error); r && (*r == U::unknownHost || *r == U::offline))
        return true;
    // Adds RemoteHostClosedError, for which typedUnreachable gives no reason.
    if (auto n = networkCode(error)) {
        switch (*n) {
        case Net::NetworkSessionFailedError:
        case Net::TemporaryNetworkFailureError:
        case Net::RemoteHostClosedError:
        case Net::HostNotFoundError: return true;
        default: break;
        }
    }
    return containsAny(lowerText(error), {"socket is not connected", "errno: 57", "no route to host", "errno: 65",
                                          "network is down", "network is unreachable"});
}

bool isMissingMailbox(const std::exception &error)
{
    const QString text = errorText(error);
    // Checked first, so that a throttled answer which also says the mailbox doesn't exist isn't
    // taken as proof that the folder is gone.
    if (text.contains(QLatin1String("[THROTTLED]"), Qt::CaseInsensitive))
        return false;
    // The parsed response code counts only for a failed command. The phrases and the pattern below
    // cover errors where the answer survives only as text.
    if (const auto b = asBackend(error); b && b->kind == Kind::commandFailed
        && b->responseCode.compare(QLatin1String("NONEXISTENT"), Qt::CaseInsensitive) == 0)
        return true;
    if (containsAny(text, {"[NONEXISTENT]", "Mailbox doesn't exist", "Mailbox does not exist"}, Qt::CaseInsensitive))
        return true;
    return missingMailboxPattern().search(text);
}

bool isTryCreate(const std::exception &error)
{
    // In IMAP this code means that the target mailbox is missing but that creating it may let the
    // command succeed. It is looked for as a parsed code first, then in its bracketed form in the
    // text.
    if (const auto b = asBackend(error); b && b->kind == Kind::commandFailed
        && b->responseCode.compare(QLatin1String("TRYCREATE"), Qt::CaseInsensitive) == 0)
        return true;
    return errorText(error).contains(QLatin1String("[TRYCREATE]"), Qt::CaseInsensitive);
}

} // namespace qb
