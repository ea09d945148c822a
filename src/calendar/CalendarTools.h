#pragma once

// What language models reach the calendar through: the listing of events
// as text, the reading of their dates, and the draft of a proposed event.
// The texts are read by the model, not shown to the user.

#include "calendar/CalendarBook.h"

#include <QJsonObject>
#include <functional>
#include <stdexcept>

namespace qb::CalendarTools {

// A missing or unusable argument; the text goes back to the model.
class Problem : public std::runtime_error {
public:
    explicit Problem(QString text) : std::runtime_error(text.toStdString()), m_text(std::move(text)) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The longest event length and the earliest alert the tools accept, in minutes.
inline constexpr double maxMinutes = 366.0 * 24 * 60;

// `enclose` (when given) takes the events' text: their titles, places and
// notes come from mail and agents too. Throws CalendarStoreError when the
// calendar can't be read: never "no events" then.
QString listEvents(CalendarBook &book, Date from, Date to, const std::optional<QString> &query, int limit,
                   const std::function<QString(const QString &)> &enclose = {});
std::optional<Date> parseDate(const std::optional<QString> &text);
CalendarDraft addEvent(const QJsonObject &arguments);
QString describe(const CalendarItem &item);
// An ISO 8601 time with the system zone's offset.
QString isoForm(Date d);

} // namespace qb::CalendarTools
