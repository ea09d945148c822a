#pragma once

#include "platform/base/Error.h"

#include <QString>

namespace qb {

// A failure of the Gmail session: an HTTP status with the answer's text, a
// label it does not know, or an answer it could not read.
class GmailError : public Error {
public:
    enum class Case { status, unknownFolder, badAnswer };

    static GmailError status(int code, const QString &responseText) { return GmailError(Case::status, code, responseText); }
    static GmailError unknownFolder(const QString &name) { return GmailError(Case::unknownFolder, 0, name); }
    static GmailError badAnswer() { return GmailError(Case::badAnswer, 0, {}); }

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_status; }
    const QString &text() const { return m_text; }

    QString errorText() const
    {
        switch (m_case) {
        case Case::status: return QStringLiteral("status(%1, \"%2\")").arg(m_status).arg(m_text);
        case Case::unknownFolder: return QStringLiteral("unknownFolder(\"%1\")").arg(m_text);
        case Case::badAnswer: return QStringLiteral("badAnswer");
        }
        return {};
    }

private:
    GmailError(Case c, int status, QString text)
        : Error(QString(), QStringLiteral("gmail")), m_case(c), m_status(status), m_text(std::move(text))
    {
    }
    Case m_case;
    int m_status;
    QString m_text;
};

} // namespace qb
