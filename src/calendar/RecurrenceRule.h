#pragma once

#include "platform/base/Date.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

// The parts of an RRULE the calendar uses. Reading is lenient: only a
// missing or unknown frequency, or a COUNT of zero or less, makes a rule
// unreadable.
struct RecurrenceRule {
    enum class Frequency { daily, weekly, monthly, yearly };

    struct Day {
        int weekday = 1;            // 1 Sunday ... 7 Saturday
        std::optional<int> ordinal; // never 0; negative counts from the end
        bool operator==(const Day &) const = default;
        static std::optional<Day> parse(const QString &item);
    };

    Frequency frequency = Frequency::daily;
    int interval = 1;
    std::optional<int> count; // above zero
    std::optional<Date> until;
    QList<Day> days;
    QList<int> monthDays;
    QList<int> months;
    QList<int> setPositions;

    bool operator==(const RecurrenceRule &) const = default;

    // The longest list of a part that is kept, and the largest interval.
    static constexpr int maxItems = 400;
    static constexpr int maxInterval = 10000;

    static std::optional<RecurrenceRule> parse(const QString &value, const std::function<std::optional<Date>(const QString &)> &until);
    static int weekdayNumber(const QString &code); // 0 when unknown
};

} // namespace qb
