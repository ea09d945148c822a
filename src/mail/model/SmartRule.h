#pragma once

#include "platform/base/Date.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace qb {

class MailMessage;

// One rule of a smart folder: a field, the plain or negated operator and a value.
struct SmartRule {
    // What a rule looks at. The order is the order of the editor's field menu.
    enum class Field { from, to, subject, words, account, label, unread, starred, attachments, received };

    QString id;               // lower-cased UUID text; server finds are keyed by it
    Field field = Field::from;
    bool isNegated = false;   // "doesn't contain", "is not", "no", "before the last"
    QString value;            // words, an account id, a label id or a number of days

    // What matching needs from the mail store. The functions may be called
    // from the thread the context is handed to; a context built for work off
    // the GUI thread holds copies, never the store itself.
    struct Context {
        // The label ids a message carries: local label ids, and "gmail:"
        // followed by a Gmail label id or the path of its Gmail label folder.
        std::function<QSet<QString>(const MailMessage &)> labelIDs;
        // The ids of the rules for which a server search found the message.
        std::function<QSet<QString>(const QString &messageID)> foundByServer;
        Date now; // the reference point of Date Received rules
    };

    friend bool operator==(const SmartRule &, const SmartRule &) = default;

    QJsonObject toJson() const;
    static SmartRule fromJson(const QJsonObject &o);

    static QList<Field> allFields();
    static QString rawValue(Field field);
    static QString title(Field field);
    // The plain and the negated operator texts ("contains", "doesn't contain").
    static std::pair<QString, QString> operators(Field field);
    // The text fields, whose failed local test falls back on server finds.
    static bool isTextField(Field field);

    // Whether the rule takes part in matching.
    bool isComplete() const;

    // A days value read as a decimal whole number: an optional sign, then
    // ASCII digits only. None when it is not one or does not fit 64 bits.
    static std::optional<qint64> readDays(QStringView value);
    // The words of a text value: split at any white space, empties dropped.
    static QStringList words(QStringView value);
    // The moment a Date Received rule of `days` compares against. Days are
    // bounded first, so that a huge stored value cannot overflow.
    static Date receivedCutoff(Date now, qint64 days);

    // Whether one message matches this rule, negation applied. Defined with
    // the message rules in qb_mail_smart.
    bool matches(const MailMessage &message, const Context &context) const;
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
