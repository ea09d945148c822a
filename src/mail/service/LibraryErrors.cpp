/*
 * Translates the exceptions of the IMAP and SMTP libraries into BackendError failures, going by
 * their type. Each reader returns a filled record, or nothing for an exception it does not know.
 * registerLibraryErrorReaders() hands both readers to the mail model, once per process.
 */
#include "mail/service/LibraryErrors.h"

#include "mail/model/BackendError.h"
#include "platform/imap/ImapErrors.h"
#include "platform/smtp/SmtpErrors.h"

#include <mutex>

namespace qb {

namespace {

using Failure = BackendError::Failure;
using Kind = BackendError::Kind;

// The first matching type wins, so a new type derived from one tested here must be tested before
// its base. Each branch fills just the fields its exception can supply.
std::optional<Failure> readImap(const std::exception &error)
{
    using namespace imap;
    Failure f;
    if (dynamic_cast<const ImapTimeoutError *>(&error)) {
        f.kind = Kind::commandTimedOut;
        f.detail = static_cast<const ImapTimeoutError &>(error).command();
        return f;
    }
    if (const auto *e = dynamic_cast<const ImapDecodingError *>(&error)) {
        f.kind = Kind::undecodableAnswer;
        f.detail = e->detail();
        return f;
    }
    if (const auto *e = dynamic_cast<const ImapResponseTooLargeError *>(&error)) {
        f.kind = Kind::oversizeAnswer;
        f.detail = e->detail();
        return f;
    }
    if (const auto *e = dynamic_cast<const ImapLoginFailedError *>(&error)) {
        f.kind = Kind::loginFailed;
        f.serverText = e->serverText();
        return f;
    }
    if (const auto *e = dynamic_cast<const ImapAuthenticationFailedError *>(&error)) {
        f.kind = Kind::authenticationFailed;
        f.serverText = e->serverText();
        return f;
    }
    if (const auto *e = dynamic_cast<const ImapCommandFailedError *>(&error)) {
        f.kind = Kind::commandFailed;
        // Any status other than Bad is reported as NO.
        f.status = e->status() == ImapCommandFailedError::Status::Bad ? QStringLiteral("BAD") : QStringLiteral("NO");
        f.responseCode = e->responseCode();
        f.serverText = e->serverText();
        // Here the detail is the command that failed, as it is for a time-out; in other branches
        // it is the library's own detail.
        f.detail = e->command();
        return f;
    }
    if (const auto *e = dynamic_cast<const ImapNotSupportedError *>(&error)) {
        f.kind = Kind::notSupported;
        f.detail = e->detail();
        return f;
    }
    // Connection failures keep their wording (Qt's socket texts), which the
    // classifiers read.
    return std::nullopt;
}

std::optional<Failure> readSmtp(const std::exception &error)
{
    using namespace smtp;
    const auto *e = dynamic_cast<const SmtpError *>(&error);
    if (!e)
        return std::nullopt;
    // The reply code, status and texts come from the common base class and are filled in first, so
    // every return below carries them.
    Failure f;
    f.replyCode = e->code();
    f.enhancedStatus = e->enhancedStatus();
    f.serverText = e->serverText();
    f.detail = e->detail();
    if (dynamic_cast<const SmtpAuthenticationError *>(e)) {
        f.kind = Kind::smtpSignInRefused;
        return f;
    }
    if (dynamic_cast<const SmtpRecipientRefusedError *>(e)) {
        f.kind = Kind::smtpRecipientRefused;
        return f;
    }
    if (dynamic_cast<const SmtpMessageRefusedError *>(e)) {
        f.kind = Kind::smtpMessageRefused;
        return f;
    }
    const auto *c = dynamic_cast<const SmtpConnectionError *>(e);
    // An SMTP error of no finer type counts as a connection failure, with neither a socket error
    // nor a system description.
    if (!c) {
        f.kind = Kind::connection;
        return f;
    }
    using K = SmtpConnectionError::Kind;
    using S = QAbstractSocket::SocketError;
    f.kind = Kind::connection;
    f.systemDescription = c->message();
    // Expresses the library's kinds as Qt socket errors. For example, SlowGreeting gives
    // Kind::connection with SocketTimeoutError, exactly as Timeout does. There is no default case,
    // so a compiler that checks enum switches can point out a kind added later.
    switch (c->kind()) {
    case K::HostNotFound: f.socketError = S::HostNotFoundError; break;
    case K::Refused: f.socketError = S::ConnectionRefusedError; break;
    case K::Offline: f.socketError = S::NetworkError; break;
    case K::Timeout:
    case K::SlowGreeting: f.socketError = S::SocketTimeoutError; break;
    case K::Closed: f.socketError = S::RemoteHostClosedError; break;
    case K::Tls: f.socketError = S::SslHandshakeFailedError; break;
    // Certificate trouble and missing TLS replace the failure kind itself and leave the socket
    // error unset.
    case K::Certificate: f.kind = Kind::certificateUntrusted; break;
    case K::TlsUnavailable: f.kind = Kind::notTls; break;
    // Stays a plain connection failure, told apart only by its description and the server's texts.
    case K::Protocol: break;
    }
    return f;
}

} // namespace

void registerLibraryErrorReaders()
{
    static std::once_flag once;
    // Callers that arrive during the first call wait for it, so both readers are in place whenever
    // this returns.
    std::call_once(once, [] {
        registerBackendFailureReader(readImap);
        registerBackendFailureReader(readSmtp);
    });
}

} // namespace qb
