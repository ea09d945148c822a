/*
 * Builds the two texts every SMTP failure carries: a translated sentence for the user and an
 * untranslated detail string. The three refusal classes derive both from the server's code,
 * enhanced status and text through two helpers, then hand the raw pieces to the common base, which
 * stores them. The connection error instead shows one fixed sentence and keeps its technical
 * reason apart.
 */
#include "platform/smtp/SmtpErrors.h"

#include <QCoreApplication>

namespace qb::smtp {
namespace {

// Text of nothing but white space counts as no reason: the sentence then ends in a full stop.
// "Refused" with " Mailbox full " gives "Refused: Mailbox full".
QString withReason(const QString &sentence, const QString &serverText)
{
    const QString reason = serverText.trimmed();
    return reason.isEmpty() ? sentence + u'.' : sentence + QStringLiteral(": ") + reason;
}

// 535, "5.7.8" and "Denied" give "535 5.7.8 Denied"; an empty part leaves no doubled space.
QString replyDetail(int code, const QString &enhanced, const QString &text)
{
    QString detail = QString::number(code);
    if (!enhanced.isEmpty())
        detail += u' ' + enhanced;
    if (!text.isEmpty())
        detail += u' ' + text;
    return detail;
}

} // namespace

SmtpError::SmtpError(QString userMessage, QString detail, int code, QString enhancedStatus, QString serverText)
    : qb::Error(std::move(userMessage), std::move(detail)), m_code(code), m_enhancedStatus(std::move(enhancedStatus)),
      m_serverText(std::move(serverText))
{
}

// The strings are copied, not moved, because several arguments of the same base call read them and
// their order of evaluation is unspecified.
SmtpAuthenticationError::SmtpAuthenticationError(int code, QString enhancedStatus, QString serverText)
    : SmtpError(withReason(QCoreApplication::translate("Smtp", "The outgoing server refused the sign-in"), serverText),
                QStringLiteral("smtp authentication failed: ") + replyDetail(code, enhancedStatus, serverText), code,
                enhancedStatus, serverText)
{
}

// The base is initialised before m_recipients, so the list is still full when it is joined. The
// server's text is added after arg(), so a "%1" in it stays as it is.
SmtpRecipientRefusedError::SmtpRecipientRefusedError(QStringList recipients, int code, QString enhancedStatus,
                                                     QString serverText)
    : SmtpError(withReason(QCoreApplication::translate("Smtp", "The outgoing server refused the recipient %1")
                               .arg(recipients.join(QStringLiteral(", "))),
                           serverText),
                QStringLiteral("smtp recipient refused: ") + replyDetail(code, enhancedStatus, serverText), code,
                enhancedStatus, serverText),
      m_recipients(std::move(recipients))
{
}

SmtpMessageRefusedError::SmtpMessageRefusedError(int code, QString enhancedStatus, QString serverText)
    : SmtpError(withReason(QCoreApplication::translate("Smtp", "The outgoing server refused the message"), serverText),
                QStringLiteral("smtp message refused: ") + replyDetail(code, enhancedStatus, serverText), code,
                enhancedStatus, serverText)
{
}

SmtpConnectionError::SmtpConnectionError(Kind kind, QString message, int code, QString enhancedStatus,
                                         QString serverText)
    : SmtpError(QCoreApplication::translate("Smtp", "Couldn't talk to the outgoing server."), message, code,
                std::move(enhancedStatus), std::move(serverText)),
      m_kind(kind), m_message(std::move(message))
{
}

} // namespace qb::smtp
