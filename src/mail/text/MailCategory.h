#pragma once

#include "platform/base/Json.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace qb {

// A smart-inbox category. Stored (JSON, settings) as its raw value.
// Converts to its `Value`, so it can be switched on and compared directly.
class MailCategory {
public:
    enum Value : quint8 { primary, updates, promotions, social, forums };

    constexpr MailCategory(Value v) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // Every case, in the order that settings and tabs follow.
    static constexpr std::array<MailCategory, 5> allCases()
    {
        return {MailCategory(primary), MailCategory(updates), MailCategory(promotions), MailCategory(social),
                MailCategory(forums)};
    }

    QString rawValue() const;
    // No category for text that is not one of the five raw values.
    static std::optional<MailCategory> fromRawValue(QStringView raw);

private:
    Value m_value;
};

inline size_t qHash(MailCategory c, size_t seed = 0) noexcept { return ::qHash(int(c.value()), seed); }

} // namespace qb

namespace qb::json {

template<>
struct Coder<qb::MailCategory> {
    static QJsonValue encode(qb::MailCategory v) { return v.rawValue(); }
    static qb::MailCategory decode(const QJsonValue &v);
};

} // namespace qb::json
