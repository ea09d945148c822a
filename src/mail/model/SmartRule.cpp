/*
 * Covers the parts of a smart folder rule that need no message: its JSON form, the texts for its
 * field and operators, the test for completeness and the reading of its value. The value is one
 * string whatever the field, and the field decides how it is read: words() splits text, readDays()
 * parses a day count, and the yes/no fields ignore it. receivedCutoff() then turns a day count
 * into a moment.
 */
#include "mail/model/SmartRule.h"

#include "platform/base/Text.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace qb {

namespace {
const QString kId = QStringLiteral("id");
const QString kField = QStringLiteral("field");
const QString kIsNegated = QStringLiteral("isNegated");
const QString kValue = QStringLiteral("value");
} // namespace

QJsonObject SmartRule::toJson() const
{
    QJsonObject o;
    json::put(o, kId, id);
    json::put(o, kField, field);
    json::put(o, kIsNegated, isNegated);
    json::put(o, kValue, value);
    return o;
}

SmartRule SmartRule::fromJson(const QJsonObject &o)
{
    SmartRule r;
    r.id = json::required<QString>(o, kId);
    r.field = json::required<Field>(o, kField);
    r.isNegated = json::required<bool>(o, kIsNegated);
    r.value = json::required<QString>(o, kValue);
    return r;
}

QList<SmartRule::Field> SmartRule::allFields()
{
    // Written out by hand in the order of the enum, so a new field has to be added here as well as
    // in the switches below and the table of JSON names.
    return {Field::from,  Field::to,     Field::subject, Field::words,       Field::account,
            Field::label, Field::unread, Field::starred, Field::attachments, Field::received};
}

QString SmartRule::rawValue(Field field) { return json::enumToString(field); }

QString SmartRule::title(Field field)
{
    const auto tr = [](const char *text, const char *comment = nullptr) {
        return QCoreApplication::translate("Localizable", text, comment);
    };
    switch (field) {
    case Field::from: return tr("From");
    case Field::to: return tr("To or Cc");
    case Field::subject: return tr("Subject");
    case Field::words: return tr("Any Text", "A smart folder rule: the sender, the subject or the first words.");
    case Field::account: return tr("Account");
    case Field::label: return tr("Label");
    case Field::unread: return tr("Unread");
    case Field::starred: return tr("Starred");
    case Field::attachments: return tr("Has Attachments");
    case Field::received: return tr("Date Received");
    }
    // Reached only by a value outside the enum, since the switch returns for each named field.
    return rawValue(field);
}

// The plain text comes first and the negated one second. For the yes/no fields the negated
// operator is "no", so isNegated alone carries the answer and value stays unused.
std::pair<QString, QString> SmartRule::operators(Field field)
{
    const auto tr = [](const char *text, const char *comment = nullptr) {
        return QCoreApplication::translate("Localizable", text, comment);
    };
    switch (field) {
    case Field::from:
    case Field::to:
    case Field::subject:
    case Field::words: return {tr("contains"), tr("doesn't contain")};
    case Field::account:
    case Field::label: return {tr("is"), tr("is not")};
    case Field::unread:
    case Field::starred:
    case Field::attachments: return {tr("yes"), tr("no")};
    case Field::received:
        return {tr("in the last", "A smart folder rule: received in the last N days."),
                tr("before the last", "A smart folder rule: received before the last N days.")};
    }
    return {};
}

bool SmartRule::isTextField(Field field)
{
    return field == Field::from || field == Field::to || field == Field::subject || field == Field::words;
}

bool SmartRule::isComplete() const
{
    switch (field) {
    case Field::from:
    case Field::to:
    case Field::subject:
    case Field::words:
    case Field::account:
    // A value of blanks counts as empty, so such a rule is left out of completeRules().
    case Field::label: return !text::trimmedSpacesAndTabs(value).isEmpty();
    case Field::unread:
    case Field::starred:
    case Field::attachments: return true;
    // Text that isn't a number becomes 0 and fails like a real 0. "7" and "+7" are complete; "0",
    // "-3" and "7 " are not, as readDays() doesn't trim.
    case Field::received: return readDays(value).value_or(0) > 0;
    }
    return false;
}

std::optional<qint64> SmartRule::readDays(QStringView value)
{
    qsizetype i = 0;
    bool negative = false;
    if (!value.isEmpty() && (value[0] == u'+' || value[0] == u'-')) {
        negative = value[0] == u'-';
        i = 1;
    }
    // Catches both empty text and a sign with no digits after it.
    if (i >= value.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the 64-bit minimum too.
    qint64 n = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checks before multiplying, as signed overflow is undefined. The minimum ends in ...5808:
        // with n at -922337203685477580 a digit 8 still fits and gives exactly the minimum, while
        // for 9 the limit becomes -922337203685477579 and the text is refused.
        if (n < (min + digit) / 10)
            return std::nullopt;
        n = n * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart in 64 bits, so "9223372036854775808" without a
        // minus is refused here rather than negated.
        if (n == min)
            return std::nullopt;
        return -n;
    }
    return n;
}

QStringList SmartRule::words(QStringView value)
{
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t cp = value[i].unicode();
        qsizetype n = 1;
        // A pair of surrogates is one character and is tested and copied as a whole. A surrogate
        // without its partner goes through as a single unit.
        if (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(value[i], value[i + 1]);
            n = 2;
        }
        if (QChar::isSpace(cp)) {
            // The exchange hands over the word and leaves current empty for the next one. Testing
            // for empty first means a run of spaces adds no empty words.
            if (!current.isEmpty())
                out.append(std::exchange(current, QString()));
        } else {
            current.append(value.mid(i, n));
        }
        // The loop adds one itself, so this only skips the second half of a pair.
        i += n - 1;
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

Date SmartRule::receivedCutoff(Date now, qint64 days)
{
    // Ten thousand years reach past any message date either way.
    constexpr qint64 bound = 3'652'500;
    const qint64 bounded = std::clamp<qint64>(days, -bound, bound);
    // Positive days go back in time: 7 days are 604800 seconds before now. Negative days would
    // give a moment in the future.
    return now.addingSeconds(-double(bounded) * 86400.0);
}

size_t qHash(const SmartRule &r, size_t seed) noexcept
{
    return qHashMulti(seed, r.id, int(r.field), r.isNegated, r.value);
}

} // namespace qb
