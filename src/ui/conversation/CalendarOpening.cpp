#include "ui/conversation/CalendarOpening.h"

#include <QDesktopServices>

namespace qb::CalendarOpening {

namespace {

Hooks &hooks()
{
    static Hooks h;
    return h;
}

bool openWithDesktop(const QUrl &url)
{
    return hooks().open ? hooks().open(url) : QDesktopServices::openUrl(url);
}

} // namespace

void setHooks(Hooks h) { hooks() = std::move(h); }

void openCalendarApp()
{
    if (hooks().openApp)
        hooks().openApp();
}

std::optional<QUrl> eventURL(const std::optional<QString> &eventIdentifier)
{
    if (!eventIdentifier || eventIdentifier->isEmpty())
        return std::nullopt;
    const QByteArray encoded = QUrl::toPercentEncoding(*eventIdentifier, "/:@!$&'()*+,;=-._~");
    const QUrl url(QStringLiteral("ical://ekevent/") + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void showInCalendar(const std::optional<QString> &eventIdentifier)
{
    if (eventIdentifier && !eventIdentifier->isEmpty() && hooks().showEvent && hooks().showEvent(*eventIdentifier))
        return;
    if (const auto url = eventURL(eventIdentifier); url && openWithDesktop(*url))
        return;
    openCalendarApp();
}

void openInCalendar(const QUrl &file)
{
    if (hooks().openFile) {
        hooks().openFile(file);
        return;
    }
    openWithDesktop(file);
}

} // namespace qb::CalendarOpening
