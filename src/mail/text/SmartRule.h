#pragma once

#include "platform/base/Json.h"

#include <QJsonObject>
#include <QString>

namespace qb {

// One rule of a smart folder: a field, the plain or negated operator and a value.
struct SmartRule {
    // What a rule looks at. The order is the order of the editor's field menu.
    enum class Field { from, to, subject, words, account, label, unread, starred, attachments, received };

    QString id;               // lower-cased UUID text; server finds are keyed by it
    Field field = Field::from;
    bool isNegated = false;   // "doesn't contain", "is not", "no", "before the last"
    QString value;            // words, an account id, a label id or a number of days

    friend bool operator==(const SmartRule &, const SmartRule &) = default;

    QJsonObject toJson() const;
    static SmartRule fromJson(const QJsonObject &o);
};

size_t qHash(const SmartRule &r, size_t seed = 0) noexcept;

} // namespace qb

template<>
struct qb::json::EnumTable<qb::SmartRule::Field> {
    using F = qb::SmartRule::Field;
    static constexpr std::array<std::pair<F, std::string_view>, 10> entries = {{
        {F::from, "from"},
        {F::to, "to"},
        {F::subject, "subject"},
        {F::words, "words"},
        {F::account, "account"},
        {F::label, "label"},
        {F::unread, "unread"},
        {F::starred, "starred"},
        {F::attachments, "attachments"},
        {F::received, "received"},
    }};
};
