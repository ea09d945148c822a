#pragma once

#include "platform/base/Error.h"

#include <QAbstractSocket>
#include <QNetworkReply>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

// What a mail back-end's own failure is, in terms the error classifiers read.
// The IMAP and SMTP libraries and the HTTP client derive their errors from
// BackendError (or throw it) with one of these kinds:
//
//   commandTimedOut       a command got no answer in time            -> unreachable: noAnswer; network trouble
//   undecodableAnswer     the server's answer could not be parsed    -> isIMAPDecoderError
//   oversizeAnswer        an answer larger than we will take         -> describeMailError: the "longer than" sentence
//   loginFailed           LOGIN refused (server text)                -> loginFailureText = the server's reason
//   authenticationFailed  AUTHENTICATE refused (server text)         -> loginFailureText = the server's reason
//   commandFailed         NO or BAD reply (status, response code,    -> server text matched as the server said it
//                         server text)                                  (rate limits, [TRYCREATE], [NONEXISTENT], ...)
//   notSupported          the server lacks what the command needs
//   connection            socket or HTTP transport failure with Qt's -> by code: HostNotFound -> unknownHost,
//                         QAbstractSocket::SocketError or                 ConnectionRefused -> refused, NetworkError /
//                         QNetworkReply::NetworkError                     session failures -> offline, timeouts -> noAnswer;
//                                                                         closed / reset / TLS trouble -> network trouble;
//                                                                         OperationCanceled -> cancellation
//   certificateUntrusted  the server's certificate failed validation -> unreachable: untrustedCertificate
//   notTls                the server did not speak TLS on a TLS port -> describeMailError: the "secure connection" sentence
//   notConnected          signed in, but the connection is gone      -> isAuthenticatedButNotConnected
//   smtpSignInRefused     SMTP AUTH refused (reply code, enhanced    -> text "535 5.7.8 ..." read by the send rules
//   smtpRecipientRefused  RCPT refused                  status code,
//   smtpMessageRefused    DATA / MAIL refused           server text)
//
// Qt's codes count only for `connection`: a failure of any other kind is
// classified by its kind, whatever code it also carries.
//
// errorText() is the form the text rules read: "Login failed: <text>",
// "no(<text>)" / "bad(<text>)" for NO/BAD replies, SMTP replies as
// "<code> <enhanced> <text>" so that their codes stand at the start of the line.
//
// Libraries below the model (qb::imap, qb::smtp) keep their own error types;
// the layer that uses them registers a reader (registerBackendFailureReader)
// that describes their errors as a Failure, so the classifiers see every
// back-end error the same way without wrapping. The expected mapping:
//   imap::ImapTimeoutError                -> commandTimedOut (it is also a TimeoutError)
//   imap::ImapDecodingError               -> undecodableAnswer
//   imap::ImapResponseTooLargeError       -> oversizeAnswer
//   imap::ImapLoginFailedError            -> loginFailed, serverText
//   imap::ImapAuthenticationFailedError   -> authenticationFailed, serverText
//   imap::ImapCommandFailedError          -> commandFailed, status "NO"/"BAD", responseCode, serverText
//   imap::ImapNotSupportedError           -> notSupported
//   imap::ImapConnectionError             -> connection with the socket's SocketError and errorString()
//                                            (certificate failures -> certificateUntrusted,
//                                             no TLS on a TLS port -> notTls)
//   smtp::SmtpAuthenticationError         -> smtpSignInRefused, code, enhanced status, serverText
//   smtp::SmtpRecipientRefusedError       -> smtpRecipientRefused, ...
//   smtp::SmtpMessageRefusedError         -> smtpMessageRefused, ...
//   smtp::SmtpConnectionError             -> HostNotFound: connection/HostNotFoundError,
//                                            Refused: ConnectionRefusedError, Offline: NetworkError,
//                                            Timeout/SlowGreeting: SocketTimeoutError,
//                                            Closed: RemoteHostClosedError, Tls: SslHandshakeFailedError,
//                                            Certificate: certificateUntrusted, TlsUnavailable/Protocol: notTls
//                                            / connection with the server's reply
class BackendError : public Error {
public:
    enum class Kind {
        commandTimedOut,
        undecodableAnswer,
        oversizeAnswer,
        loginFailed,
        authenticationFailed,
        commandFailed,
        notSupported,
        connection,
        certificateUntrusted,
        notTls,
        notConnected,
        smtpSignInRefused,
        smtpRecipientRefused,
        smtpMessageRefused,
    };

    struct Failure {
        Kind kind = Kind::connection;
        QString serverText;                 // the server's own words, when it gave any
        QString status;                     // "NO" or "BAD" for commandFailed
        QString responseCode;               // the bracketed code without brackets ("TRYCREATE")
        std::optional<QAbstractSocket::SocketError> socketError;
        std::optional<QNetworkReply::NetworkError> networkError;
        QString systemDescription;          // Qt's errorString() for socket / network errors
        int replyCode = 0;                  // SMTP
        QString enhancedStatus;             // SMTP, such as "5.7.8"
        QString detail;                     // our own words (command name, what went wrong)
    };

    explicit BackendError(Failure failure);
    ~BackendError() override;

    const Failure &failure() const { return m_failure; }
    // Worded by describeMailError: these errors have no sentence of their own.
    QString userMessage() const override;
    Kind kind() const { return m_failure.kind; }
    // The text the classifiers read (and the log shows).
    QString errorText() const;

    static BackendError commandFailed(const QString &status, const QString &serverText, const QString &responseCode = {});
    static BackendError socket(QAbstractSocket::SocketError error, const QString &description = {});
    static BackendError network(QNetworkReply::NetworkError error, const QString &description = {});
    static BackendError smtp(Kind kind, int replyCode, const QString &enhancedStatus, const QString &serverText);
    static BackendError simple(Kind kind, const QString &serverText = {});

private:
    Failure m_failure;
};

// Describes a library's own error as a back-end failure, or nothing when the
// error is not one of that library's.
using BackendFailureReader = std::function<std::optional<BackendError::Failure>(const std::exception &)>;

// Adds a reader; the layer that owns a library calls this once at start.
void registerBackendFailureReader(BackendFailureReader reader);

// The failure a back-end error stands for: a BackendError's own, or what a
// registered reader makes of the error; nothing for other errors.
std::optional<BackendError::Failure> backendFailureOf(const std::exception &error);

// The text the classifiers read for a failure.
QString renderBackendFailure(const BackendError::Failure &failure);

} // namespace qb
