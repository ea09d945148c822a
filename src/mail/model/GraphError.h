/*
 * Makes the errors of the Graph session and puts them into words. The constructor is private, so
 * errors are built by the three named functions, which pair each case with what it carries: a code
 * and text, a folder name, or nothing. The base class holds these values; description() and
 * errorText() switch on the case to turn them into a sentence for the user or a fixed,
 * untranslated form. A new case needs a branch in both, or it ends in their empty return.
 */
#pragma once

#include "mail/model/Localized.h"
#include "mail/model/WebServiceError.h"

#include <QString>

namespace qb {

enum class GraphErrorCase { status, unknownFolder, badAnswer };

// A failure of the Microsoft Graph session: an HTTP status with the answer's text, a
// folder it does not know, or an answer it could not read.
class GraphError : public WebServiceError<GraphErrorCase> {
public:
    using Case = GraphErrorCase;

    static GraphError status(int code, const QString &responseText) { return GraphError(Case::status, code, responseText); }
    // The name travels in the text field; the 0 only fills the place of the HTTP status.
    static GraphError unknownFolder(const QString &name) { return GraphError(Case::unknownFolder, 0, name); }
    static GraphError badAnswer() { return GraphError(Case::badAnswer, 0, {}); }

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
        // The code goes in before the text, giving for example status(404, "..."). Chained arg
        // calls fill the lowest marker left, so a "%1" inside the server's text stays as it is.
        case Case::status: return QStringLiteral("status(%1, \"%2\")").arg(m_status).arg(m_text);
        case Case::unknownFolder: return QStringLiteral("unknownFolder(\"%1\")").arg(m_text);
        case Case::badAnswer: return QStringLiteral("badAnswer");
        }
        return {};
    }

    friend bool operator==(const GraphError &a, const GraphError &b) { return a.sameAs(b); }

private:
    GraphError(Case c, int status, QString text) : WebServiceError(c, status, std::move(text), QStringLiteral("graph")) {}
};

} // namespace qb
