#pragma once

#include "platform/base/Error.h"

#include <QString>

namespace qb {

// What the errors of the web-service sessions (Gmail, Graph) share: a case
// of the service's own, the HTTP status of its `status` case, and a text (the
// answer's text or a folder's name). Each service adds its cases' sentences.
template<typename Case>
class WebServiceError : public Error {
public:
    Case errorCase() const { return m_case; }
    int statusCode() const { return m_status; }
    const QString &text() const { return m_text; }

protected:
    // `domain` names the service in the log.
    WebServiceError(Case c, int status, QString text, const QString &domain)
        : Error(QString(), domain), m_case(c), m_status(status), m_text(std::move(text))
    {
    }

    bool sameAs(const WebServiceError &o) const
    {
        return m_case == o.m_case && m_status == o.m_status && m_text == o.m_text;
    }

    Case m_case;
    int m_status;
    QString m_text;
};

} // namespace qb
