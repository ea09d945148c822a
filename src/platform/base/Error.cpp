/*
 * Builds each exception's texts once, in the Error base; the derived types choose a translated
 * sentence and a log detail, and userMessageOf hands the sentence to broad catches.
 */
#include "platform/base/Error.h"

#include <QCoreApplication>

namespace qb {

Error::Error(QString userMessage, QString detail)
    : m_userMessage(std::move(userMessage)), m_detail(std::move(detail))
{
    // Joined from the members because the parameters are already moved from, and stored so that
    // what() can return a pointer without building a string.
    m_what = (m_detail.isEmpty() ? m_userMessage : m_userMessage + QStringLiteral(" (") + m_detail + QLatin1Char(')'))
                 .toStdString();
}

Error::~Error() = default;

const char *Error::what() const noexcept { return m_what.c_str(); }

CancelledError::CancelledError()
    : Error(QCoreApplication::translate("Error", "The operation was cancelled."), QStringLiteral("cancelled"))
{
}

// The base is initialised first, so operation is copied into the detail before it is moved.
TimeoutError::TimeoutError(QString operation)
    : Error(QCoreApplication::translate("Error", "The operation timed out."), QStringLiteral("timed out: ") + operation),
      m_operation(std::move(operation))
{
}

DecodingError::DecodingError(QString detail)
    : Error(QCoreApplication::translate("Error", "The data couldn't be read because it isn't in the correct format."),
            std::move(detail))
{
}

EncodingError::EncodingError(QString detail)
    : Error(QCoreApplication::translate("Error", "The data couldn't be written because it isn't in the correct format."),
            std::move(detail))
{
}

QString userMessageOf(const std::exception &e)
{
    // For an Error, what() would also show the detail.
    if (auto err = dynamic_cast<const Error *>(&e))
        return err->userMessage();
    return QString::fromLocal8Bit(e.what());
}

} // namespace qb
