#pragma once

#include "calendar/CalendarContext.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// Finds dates and times in free English text, as a desktop's data
// detector does: "tomorrow at 3pm", "Friday 10:30", "27 November",
// "Nov 27, 2026 2-3pm", "2026-11-27 15:00". A date without a time reads
// as noon of that day; a range of times gives a duration.
class DateDetector {
public:
    struct Match {
        qsizetype position = 0;
        qsizetype length = 0;
        Date date;
        double duration = 0;
    };

    // Every match, in text order, read relative to `now`.
    static QList<Match> matches(const QString &text, Date now, const CalendarContext &calendar = CalendarContext::current());
};

} // namespace qb
