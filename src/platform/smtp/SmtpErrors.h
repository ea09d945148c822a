#pragma once

// Failures of the SMTP client. Each carries the server's reply code, its
// enhanced status code (RFC 3463, "5.7.8") and its text where there was a
// reply; none carries a secret.

#include "platform/base/Error.h"

#include <QString>
#include <QStringList>

namespace qb::smtp {

class SmtpError : public qb::Error {
public:
    SmtpError(QString userMessage, QString detail, int code = 0, QString enhancedStatus = {}, QString serverText = {});

    int code() const { return m_code; }                        // 0 when no reply was involved
    QString enhancedStatus() const { return m_enhancedStatus; } // "" when the server sent none
    QString serverText() const { return m_serverText; }
    bool isTemporary() const { return m_code >= 400 && m_code < 500; }

private:
    int m_code;
    QString m_enhancedStatus;
    QString m_serverText;
};

// The server refused the user name and password or the access token.
class SmtpAuthenticationError : public SmtpError {
public:
    SmtpAuthenticationError(int code, QString enhancedStatus, QString serverText);
};

// The server refused one or more recipients; nothing was sent.
class SmtpRecipientRefusedError : public SmtpError {
public:
    SmtpRecipientRefusedError(QStringList recipients, int code, QString enhancedStatus, QString serverText);
    QStringList recipients() const { return m_recipients; }

private:
    QStringList m_recipients;
};

// The server refused the sender or the message (MAIL FROM, DATA, or the
// answer after the content), or the message is larger than it takes.
class SmtpMessageRefusedError : public SmtpError {
public:
    SmtpMessageRefusedError(int code, QString enhancedStatus, QString serverText);
};

// The connection could not be made or kept: host unknown, refused, TLS or
// certificate trouble, no answer in time, closed by the server, an answer
// that is not SMTP. `message()` is the short technical reason; a greeting that
// came too late has exactly the message "Response timeout".
class SmtpConnectionError : public SmtpError {
public:
    enum class Kind {
        HostNotFound,
        Refused,
        Offline,
        Tls,
        Certificate,
        TlsUnavailable, // STARTTLS asked for but not offered
        SlowGreeting,
        Timeout,
        Closed,
        Protocol,
    };
    SmtpConnectionError(Kind kind, QString message, int code = 0, QString enhancedStatus = {},
                        QString serverText = {});
    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

} // namespace qb::smtp
