#pragma once

#include "mail/model/MailCategory.h"

#include <QHash>
#include <QString>
#include <optional>

namespace qb {

// One view of the smart inbox: a category, the mail that needs a reply, or
// the sent mail waiting for an answer.
class SmartFilter {
public:
    enum class Kind { category, needsReply, waiting };

    static SmartFilter category(MailCategory c) { return SmartFilter(Kind::category, c); }
    static SmartFilter needsReply() { return SmartFilter(Kind::needsReply); }
    static SmartFilter waiting() { return SmartFilter(Kind::waiting); }

    Kind kind() const { return m_kind; }
    // The category of a category filter.
    std::optional<MailCategory> category() const;

    QString title() const;

    friend bool operator==(const SmartFilter &a, const SmartFilter &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::category || a.m_category == b.m_category);
    }

private:
    explicit SmartFilter(Kind kind, MailCategory c = MailCategory::primary) : m_kind(kind), m_category(c) {}
    Kind m_kind;
    MailCategory m_category;
};

inline size_t qHash(const SmartFilter &f, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(f.kind()), f.kind() == SmartFilter::Kind::category ? int(f.category()->value()) : -1);
}

} // namespace qb
