#pragma once

#include "platform/base/Json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace qb {

struct MailTraits;

// A smart-inbox category. Stored (JSON, settings) as its raw value.
// Converts to its `Value`, so it can be switched on and compared directly.
// `unsorted` is none of the five: a message whose header fields are still
// to come is in no category's list until they do. It is never stored nor
// offered (allCases leaves it out).
class MailCategory {
public:
    enum Value : quint8 { primary, updates, promotions, social, forums, unsorted };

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

    // The name shown for the category, and the line under it in the settings.
    QString title() const;
    QString detail() const;

    // The category Gmail gave a message: the first of its label ids that is
    // one of Gmail's five category labels (exact, case included).
    static std::optional<MailCategory> fromGmailLabels(const QStringList &labelIDs);

    // The category of one message from what its headers say and who sent
    // it. `rule` is the user's sender rule for the sender; `hasWritten` says
    // whether the user has written to the sender before. Absent traits read
    // as five false flags and no provider.
    static MailCategory classify(const std::optional<MailTraits> &traits, QStringView senderAddress,
                                 std::optional<MailCategory> rule, bool hasWritten);

private:
    Value m_value;
};

inline size_t qHash(MailCategory c, size_t seed = 0) noexcept { return ::qHash(int(c.value()), seed); }

// A domain of a social network or of the address it sends its notices from
// (the domain itself or any domain under it). Callers pass it lower-cased.
bool isSocialDomain(QStringView domain);
// A local part that no person reads ("no-reply", "notifications",
// "billing"...). Callers pass it lower-cased.
bool isNoReplyAddress(QStringView localPart);
// A lower-cased address cut at its last at sign: the local part and the
// domain (empty when there is no at sign).
std::pair<QString, QString> splitAddress(QStringView address);

} // namespace qb

namespace qb::json {

template<>
struct Coder<qb::MailCategory> {
    static QJsonValue encode(qb::MailCategory v) { return v.rawValue(); }
    static qb::MailCategory decode(const QJsonValue &v);
};

} // namespace qb::json
