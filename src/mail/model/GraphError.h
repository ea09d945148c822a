#pragma once

#include "mail/model/Localized.h"
#include "platform/base/Error.h"

#include <QString>

namespace qb {

// A failure of the Microsoft Graph session: an HTTP status with the answer's text, a
// folder it does not know, or an answer it could not read.
class GraphError : public Error {
public:
    enum class Case { status, unknownFolder, badAnswer };

    static GraphError status(int code, const QString &responseText) { return GraphError(Case::status, code, responseText); }
    static GraphError unknownFolder(const QString &name) { return GraphError(Case::unknownFolder, 0, name); }
    static GraphError badAnswer() { return GraphError(Case::badAnswer, 0, {}); }

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_status; }
    const QString &text() const { return m_text; }

    // The sentence for the user (localized).
    QString description() const
    {
        switch (m_case) {
        case Case::status:
            return localized("Microsoft answered %@: %@", "Microsoft answered %@: %@",
                             "The first placeholder is an HTTP status code, the second Microsoft's message, often in "
                             "English.",
                             {QString::number(m_status), m_text});
        case Case::unknownFolder:
            return localized("The mailbox has no folder named %@.", "The mailbox has no folder named %@.", nullptr,
                             {m_text});
        case Case::badAnswer: return localized("Microsoft's answer could not be read.");
        }
        return {};
    }
    QString userMessage() const override { return description(); }

    QString errorText() const
    {
        switch (m_case) {
        case Case::status: return QStringLiteral("status(%1, \"%2\")").arg(m_status).arg(m_text);
        case Case::unknownFolder: return QStringLiteral("unknownFolder(\"%1\")").arg(m_text);
        case Case::badAnswer: return QStringLiteral("badAnswer");
        }
        return {};
    }

    friend bool operator==(const GraphError &a, const GraphError &b)
    {
        return a.m_case == b.m_case && a.m_status == b.m_status && a.m_text == b.m_text;
    }

private:
    GraphError(Case c, int status, QString text)
        : Error(QString(), QStringLiteral("graph")), m_case(c), m_status(status), m_text(std::move(text))
    {
    }
    Case m_case;
    int m_status;
    QString m_text;
};

} // namespace qb
