#pragma once

// An SMTP submission client (RFC 5321, 6409) over QSslSocket: implicit TLS
// or STARTTLS, EHLO (HELO fallback), AUTH PLAIN / LOGIN / XOAUTH2, SIZE,
// 8BITMIME, SMTPUTF8, dot-stuffed DATA. One client is one connection; its
// operations run one at a time. Every operation may be abandoned (a time-out
// of the caller, disconnect(), or destroying the client): the work still in
// flight keeps what it uses alive and ends with an error.

#include "platform/base/Cancellation.h"
#include "platform/mime/OutgoingEmail.h"
#include "platform/smtp/SmtpErrors.h"
#include "platform/smtp/SmtpSettings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qb::smtp {

struct SmtpEnvelope {
    QString sender;         // MAIL FROM address; may be empty (null reverse-path)
    QStringList recipients; // RCPT TO addresses, in order
};

class SmtpClient {
public:
    explicit SmtpClient(SmtpSettings settings);
    ~SmtpClient(); // disconnects
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    const SmtpSettings &settings() const;

    // Connects, waits for the greeting, says EHLO and secures the connection
    // (STARTTLS and a second EHLO where asked). Throws SmtpConnectionError;
    // a greeting later than greetingTimeout is "Response timeout".
    QCoro::Task<void> connectToServer(CancellationToken token = {});

    // AUTH PLAIN, or LOGIN when the server offers only that.
    QCoro::Task<void> login(QString user, QString password, CancellationToken token = {});
    // AUTH XOAUTH2 with an OAuth 2.0 access token.
    QCoro::Task<void> authenticateXOAuth2(QString user, QString accessToken, CancellationToken token = {});

    // Sends one message: `message` is the RFC 5322 text (any line ends); it
    // is dot-stuffed here. Any refused recipient ends the transaction before
    // DATA (nothing is sent) with SmtpRecipientRefusedError.
    QCoro::Task<void> sendMail(SmtpEnvelope envelope, QByteArray message, CancellationToken token = {});
    // Writes `email` (8-bit text when the server offers 8BITMIME, never a
    // Bcc field) and sends it to all of its To, Cc and Bcc recipients.
    QCoro::Task<void> send(mime::OutgoingEmail email, CancellationToken token = {});

    // Says QUIT and closes; errors are swallowed.
    QCoro::Task<void> quit();
    // Closes at once; never throws. Work in flight ends with SmtpConnectionError.
    void disconnect();

    bool isConnected() const;
    bool isEncrypted() const;
    // After connectToServer: the EHLO keywords (upper case) and their arguments.
    QMap<QString, QString> capabilities() const;
    QStringList authMechanisms() const;
    std::optional<qint64> maxMessageSize() const; // SIZE, when the server gave one
    bool supports8BitMime() const;
    bool supportsSmtpUtf8() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace qb::smtp
