/*
 * Builds the exceptions that the IMAP code throws. Most constructors turn their arguments into two
 * texts, a sentence for the user and a terser detail for logs, and pass the server's own words to
 * the ImapError base. ImapTimeoutError and ImapDecodingError build on TimeoutError and
 * DecodingError instead, so a handler for ImapError does not catch them.
 */
#include "platform/imap/ImapErrors.h"

#include <QCoreApplication>

namespace qb::imap {

ImapError::ImapError(QString userMessage, QString detail, QString serverText)
    : Error(std::move(userMessage), std::move(detail)), m_serverText(std::move(serverText))
{
}

// `detail` is copied into both arguments rather than moved, because their evaluation order is
// unspecified and a move could empty it before the other use.
ImapConnectionError::ImapConnectionError(QString detail)
    : ImapError(QStringLiteral("The connection to the mail server failed: %1").arg(detail), detail)
{
}

ImapTimeoutError::ImapTimeoutError(QString command) : TimeoutError(std::move(command)) {}

ImapDecodingError::ImapDecodingError(QString detail)
    : DecodingError(QStringLiteral("ImapDecodingError: %1").arg(detail))
{
}

ImapResponseTooLargeError::ImapResponseTooLargeError(qint64 limit)
    : ImapError(QStringLiteral("The mail server's answer was larger than %1 bytes.").arg(limit),
                QStringLiteral("ImapResponseTooLargeError: answer over %1 bytes").arg(limit)),
      m_limit(limit)
{
}

ImapNotEncryptedError::ImapNotEncryptedError(QString detail)
    : ImapError(QStringLiteral("The connection to the mail server is not encrypted, so the password was not sent."),
                QStringLiteral("not encrypted: %1").arg(detail))
{
}

ImapLoginFailedError::ImapLoginFailedError(QString serverText)
    : ImapError(QStringLiteral("Login failed: %1").arg(serverText),
                QStringLiteral("LOGIN refused: %1").arg(serverText), serverText)
{
}

ImapAuthenticationFailedError::ImapAuthenticationFailedError(QString serverText)
    : ImapError(QStringLiteral("Authentication failed: %1").arg(serverText),
                QStringLiteral("AUTHENTICATE refused: %1").arg(serverText), serverText)
{
}

// Leaves out the parts that are empty. "MOVE", No, "TRYCREATE" and "No such mailbox" give "MOVE
// failed: NO [TRYCREATE] No such mailbox"; without code and text it is just "MOVE failed: NO".
static QString failedText(const QString &command, ImapCommandFailedError::Status status, const QString &code,
                          const QString &text)
{
    QString s = command + QStringLiteral(" failed: ")
                + (status == ImapCommandFailedError::Status::No ? QStringLiteral("NO") : QStringLiteral("BAD"));
    if (!code.isEmpty())
        s += QStringLiteral(" [") + code + QLatin1Char(']');
    if (!text.isEmpty())
        s += QLatin1Char(' ') + text;
    return s;
}

ImapCommandFailedError::ImapCommandFailedError(QString command, Status status, QString responseCode,
                                               QString serverText)
    : ImapError(failedText(command, status, responseCode, serverText),
                failedText(command, status, responseCode, serverText), serverText),
      m_command(std::move(command)), m_status(status), m_code(std::move(responseCode))
{
}

ImapNotSupportedError::ImapNotSupportedError(QString what)
    : ImapError(QStringLiteral("The mail server does not support %1.").arg(what),
                QStringLiteral("not supported: %1").arg(what))
{
}

// The base is built before `m_reason`, so `reason` is copied there first and moved only
// afterwards. The same text serves as `serverText()`.
ImapCopyUidUnreadableError::ImapCopyUidUnreadableError(QString reason)
    : ImapError(QStringLiteral("The server's COPYUID answer could not be read."),
                QStringLiteral("unreadable COPYUID: %1").arg(reason), reason),
      m_reason(std::move(reason))
{
}

// The detail keeps both numbers: offset 4294967296 with length 10 reads "partial range
// 4294967296.10 does not fit 32 bits".
ImapPartialRangeError::ImapPartialRangeError(quint64 offset, quint64 length)
    : ImapError(QStringLiteral("The requested part range is too large."),
                QStringLiteral("partial range %1.%2 does not fit 32 bits").arg(offset).arg(length))
{
}

} // namespace qb::imap
