/*
 * Turns messages into a flat list of day headings and message entries in a single pass. Only
 * neighbouring messages are compared, so a day that returns after another one gets a second
 * heading.
 */
#include "mail/text/ThreadLayout.h"

#include <charconv>
#include <cmath>

namespace qb::ThreadLayout {

QString shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole numbers gain a suffix, so 3 gives "3.0"; 0.5, exponent forms, infinities and NaN stay
    // as they are.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QLatin1String(".0");
    return text;
}

QString Row::id() const
{
    if (isDay())
        return QLatin1String("day ") + shortestDecimal(day().secondsSinceReferenceDate());
    return entry().messageID;
}

void closeLastGroup(QList<Row> &rows)
{
    if (!rows.isEmpty() && !rows.last().isDay())
        rows.last().entry().closesGroup = true;
}

QList<Row> rows(const QList<Message> &messages, const std::function<bool(const QString &)> &isOpen,
                const QTimeZone &zone)
{
    QList<Row> out;
    std::optional<Date> current;
    for (const auto &m : messages) {
        const QDate date = m.date.toDateTime().toTimeZone(zone).date();
        // Reduced to the start of the day, messages from 09:00 and 17:00 compare equal.
        const Date day = Date::fromDateTime(date.startOfDay(zone));
        bool opens = false;
        if (!current || *current != day) {
            // Must come before the heading is appended: once the last row is a day,
            // closeLastGroup() does nothing.
            closeLastGroup(out);
            out.append(Row{day});
            current = day;
            opens = true;
        }
        out.append(Row{Entry{m.id, isOpen(m.id), opens, false}});
    }
    closeLastGroup(out);
    return out;
}

} // namespace qb::ThreadLayout
