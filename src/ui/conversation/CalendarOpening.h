#pragma once

#include "ui/conversation/ConversationMail.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace qb {

// Handing the user over to the calendar: the one the caller's hooks name,
// else the desktop's handler for calendar files.
namespace CalendarOpening {

// The calendar the caller hands over to; none of them: the desktop's.
// `open` opens an address or a file with the desktop (false: nothing took
// it); `ask` is the question before a file that can run code goes there
// (true: open it; none: a warning box).
struct Hooks {
    std::function<void()> openApp;
    std::function<bool(const QString &eventIdentifier)> showEvent;
    std::function<void(const QUrl &file)> openFile;
    std::function<bool(const QUrl &url)> open;
    std::function<bool(QWidget *parent, const QString &fileName)> ask;
};

// Starts or brings forward the calendar.
void openCalendarApp(const Hooks &hooks);
// Shows the event with that identifier; with none, or when nothing shows
// it, opens the calendar instead.
void showInCalendar(const std::optional<QString> &eventIdentifier, const Hooks &hooks);
// Opens a calendar file of ours with the calendar, else with the desktop's
// program for calendar files, through the checks every attachment passes;
// a question about it names `shownName`, the file the user saw, when given.
// False when nothing opened it.
bool openInCalendar(const QString &path, QWidget *parent = nullptr, const ConversationMail &mail = {},
                    const Hooks &hooks = {}, const QString &shownName = {});
// Opens an invitation's bytes with the calendar, only as a calendar file:
// bytes that are no iCalendar object are refused (the store shows why);
// the rest are written as "<key>.ics" (`key` made of letters and digits by
// the caller) in a private folder and opened by openInCalendar. The
// invitation's own file name is never used for the file, only in a
// question about it (`shownName`). False when nothing opened.
bool openInvitation(const QByteArray &bytes, const QString &key, QWidget *parent = nullptr,
                    const ConversationMail &mail = {}, const QString &shownName = {}, const Hooks &hooks = {});
// Whether the bytes are an iCalendar object ("BEGIN:VCALENDAR" first).
bool isCalendar(const QByteArray &bytes);

// The address an event is shown at: "ical://ekevent/" and the identifier,
// percent-encoded as a path; none without an identifier.
std::optional<QUrl> eventURL(const std::optional<QString> &eventIdentifier);

} // namespace CalendarOpening

} // namespace qb
