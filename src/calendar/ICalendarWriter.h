#pragma once

// Writing the iCalendar objects that go out with mail (invitations and
// answers), line by line. Every value is made safe for its line: text is
// escaped, control characters go, and an address, a link, a UID or a
// RECURRENCE-ID that could carry a line of its own is refused or cleaned.

#include "platform/base/Date.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qb::ICalendarWriter {

// A TEXT value: backslash, ";" and "," escaped, line breaks as "\n",
// other control characters dropped.
QString escapeText(const QString &value);
// Control characters dropped (a text that is not escaped otherwise).
QString withoutControls(const QString &value);
// A parameter value in double quotes: quotes become apostrophes, controls go.
QString quotedParameter(const QString &value);
// One address that can stand after "mailto:"; none for anything else.
std::optional<QString> mailAddress(const QString &address);
// An http or https link, encoded so that it is one line; none otherwise.
std::optional<QString> link(const QString &text);
// A RECURRENCE-ID value: a DATE or DATE-TIME, normalised; none otherwise.
std::optional<QString> recurrenceID(const QString &text);
// Folds a line at 75 octets (74 after the first piece), never inside a character.
QString fold(const QString &line);
// The lines folded and joined by CR LF, with one after the last.
QString object(const QStringList &lines);
// "yyyyMMdd'T'HHmmss'Z'" in UTC.
QString utcStamp(Date d);
// "yyyyMMdd" in the system's zone.
QString dateStamp(Date d);

} // namespace qb::ICalendarWriter
