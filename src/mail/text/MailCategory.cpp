/*
 * Turns a mail category into its stored text and back through one table, and gives the JSON
 * decoder an exception to throw for text the table does not hold.
 */
#include "mail/text/MailCategory.h"

namespace qb {

namespace {

// The enum's number is the index, so these entries must keep the order of MailCategory::Value.
constexpr std::array<QLatin1StringView, 5> rawValues = {
    QLatin1StringView("primary"), QLatin1StringView("updates"), QLatin1StringView("promotions"),
    QLatin1StringView("social"), QLatin1StringView("forums")};

} // namespace

QString MailCategory::rawValue() const { return QString(rawValues[std::size_t(m_value)]); }

std::optional<MailCategory> MailCategory::fromRawValue(QStringView raw)
{
    for (const auto c : allCases())
        if (raw == rawValues[std::size_t(c.value())])
            return c;
    return std::nullopt;
}

} // namespace qb

namespace qb::json {

qb::MailCategory Coder<qb::MailCategory>::decode(const QJsonValue &v)
{
    const auto text = Coder<QString>::decode(v);
    if (const auto c = qb::MailCategory::fromRawValue(text))
        return *c;
    throw DecodingError(QStringLiteral("unknown category \"%1\"").arg(text));
}

} // namespace qb::json
