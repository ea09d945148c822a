#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace qb {

// Handing the user over to the calendar: the application's own calendar
// when one is installed (the application sets the hook), else the
// desktop's handler for calendar files. Nothing is reported to the caller.
namespace CalendarOpening {

// Starts or brings forward the calendar.
void openCalendarApp();
// Shows the event with that identifier; with none, or when nothing shows
// it, opens the calendar instead.
void showInCalendar(const std::optional<QString> &eventIdentifier);
// Opens a calendar file (an invitation) with the calendar, else with the
// file's default program.
void openInCalendar(const QUrl &file);

// The address an event is shown at: "ical://ekevent/" and the identifier,
// percent-encoded as a path; none without an identifier.
std::optional<QUrl> eventURL(const std::optional<QString> &eventIdentifier);

// What the application provides; tests replace them. `open` opens an
// address with the desktop (false: nothing took it).
struct Hooks {
    std::function<void()> openApp;
    std::function<bool(const QString &eventIdentifier)> showEvent;
    std::function<void(const QUrl &file)> openFile;
    std::function<bool(const QUrl &url)> open;
};
void setHooks(Hooks hooks);

} // namespace CalendarOpening

} // namespace qb
