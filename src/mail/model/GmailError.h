#pragma once

#include "mail/model/Localized.h"
#include "mail/model/WebServiceError.h"

#include <QString>

namespace qb {

enum class GmailErrorCase { status, unknownFolder, badAnswer, cannotEmpty, keptByGmail };

// A failure of the Gmail session: an HTTP status with the answer's text, a
// label it does not know, an answer it could not read, or a folder it will
// not empty for good, or a folder only Gmail files mail in.
class GmailError : public WebServiceError<GmailErrorCase> {
public:
    using Case = GmailErrorCase;

    static GmailError status(int code, const QString &responseText) { return GmailError(Case::status, code, responseText); }
    static GmailError unknownFolder(const QString &name) { return GmailError(Case::unknownFolder, 0, name); }
    static GmailError badAnswer() { return GmailError(Case::badAnswer, 0, {}); }
    // Only Trash and Spam are emptied for good: elsewhere mail would be lost
    // that the user keeps under other labels or in All Mail.
    static GmailError cannotEmpty(const QString &name) { return GmailError(Case::cannotEmpty, 0, name); }
    // Sent Mail and Drafts hold what Gmail put there: a message that isn't
    // a sent message or a draft can't be moved in.
    static GmailError keptByGmail(const QString &name) { return GmailError(Case::keptByGmail, 0, name); }

    QString description() const
    {
        switch (m_case) {
        case Case::status:
            return localized("Google answered %@: %@", "Google answered %@: %@",
                             "The first placeholder is an HTTP status code, the second Google's message, often in English.",
                             {QString::number(m_status), m_text});
        case Case::unknownFolder: return localized("Gmail has no folder named %@.", {m_text});
        case Case::badAnswer: return localized("Google's answer could not be read.");
        case Case::cannotEmpty: return localized("Only Trash and Spam can be emptied in Gmail; %@ keeps its mail.", {m_text});
        case Case::keptByGmail:
            return localized("Gmail puts mail in %@ itself: only messages that belong there can be moved into it.", {m_text});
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
        case Case::cannotEmpty: return QStringLiteral("cannotEmpty(\"%1\")").arg(m_text);
        case Case::keptByGmail: return QStringLiteral("keptByGmail(\"%1\")").arg(m_text);
        }
        return {};
    }

    friend bool operator==(const GmailError &a, const GmailError &b) { return a.sameAs(b); }

private:
    GmailError(Case c, int status, QString text) : WebServiceError(c, status, std::move(text), QStringLiteral("gmail")) {}
};

} // namespace qb
