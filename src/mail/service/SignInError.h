#pragma once

#include "platform/base/Error.h"

#include <QString>

namespace qb {

// What the sign-in errors of the providers (Google, Microsoft) share: a case
// of the provider's own and, for its `refused` case, the provider's reason.
// Each provider adds its cases' sentences.
template<typename Case>
class SignInError : public Error {
public:
    Case errorCase() const { return m_case; }
    const QString &reason() const { return m_reason; } // refused only

protected:
    SignInError(Case c, QString reason, QString userMessage, QString detail)
        : Error(std::move(userMessage), std::move(detail)), m_case(c), m_reason(std::move(reason))
    {
    }

    // The reason counts only where the provider gave one.
    bool sameAs(const SignInError &o) const
    {
        return m_case == o.m_case && (m_case != Case::refused || m_reason == o.m_reason);
    }

    Case m_case;
    QString m_reason;
};

} // namespace qb
