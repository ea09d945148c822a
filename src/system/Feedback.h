#pragma once

#include "platform/base/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace qb {

class HTTPClient;

// Why feedback didn't go.
class FeedbackError : public Error {
public:
    enum class Kind { notConfigured, rejected, unreachable };
    explicit FeedbackError(Kind kind);
    Kind kind() const { return m_kind; }
    // The sentence the form shows for a failure (any error, not only ours).
    static QString sentence(const std::exception_ptr &error);

private:
    Kind m_kind;
};

// What the request tells of the program.
struct FeedbackSender {
    QString name;
    QString version;
    QString build;
    // The maker's site, the service root; empty when the build has none.
    QString siteHost;
};

// Posts one message, with an optional address for the answer, as JSON to
// "api/feedback" under the service root over HTTPS. Throws FeedbackError.
QCoro::Task<void> postFeedback(QString message, QString email, FeedbackSender sender, HTTPClient &http);

} // namespace qb
