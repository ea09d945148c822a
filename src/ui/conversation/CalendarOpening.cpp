/*
 * Brings a message's event or invitation into the user's calendar. A known event goes down a chain
 * of fallbacks: the showEvent hook, then a link handed to the desktop, then the calendar app.
 * Invitation bytes are first checked and written to a file, which then goes either to the openFile
 * hook or through the same opening step as other attachments.
 */
#include "ui/conversation/CalendarOpening.h"

#include "mail/store/Notices.h"
#include "platform/base/Logging.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/web/AttachmentDownloads.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>

namespace qb::CalendarOpening {

namespace {

bool openWithDesktop(const QUrl &url, const Hooks &hooks)
{
    return hooks.open ? hooks.open(url) : QDesktopServices::openUrl(url);
}

} // namespace

void openCalendarApp(const Hooks &hooks)
{
    // There is no default here: with the hook empty the call does nothing.
    if (hooks.openApp)
        hooks.openApp();
}

std::optional<QUrl> eventURL(const std::optional<QString> &eventIdentifier)
{
    if (!eventIdentifier || eventIdentifier->isEmpty())
        return std::nullopt;
    // Characters outside this list are escaped, so "a b?c" becomes "a%20b%3Fc" and a "?" or "#" in
    // the identifier can't start a query or fragment.
    const QByteArray encoded = QUrl::toPercentEncoding(*eventIdentifier, "/:@!$&'()*+,;=-._~");
    const QUrl url(QStringLiteral("ical://ekevent/") + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void showInCalendar(const std::optional<QString> &eventIdentifier, const Hooks &hooks)
{
    // A hook that returns false counts as not shown, and the link is tried next.
    if (eventIdentifier && !eventIdentifier->isEmpty() && hooks.showEvent && hooks.showEvent(*eventIdentifier))
        return;
    if (const auto url = eventURL(eventIdentifier); url && openWithDesktop(*url, hooks))
        return;
    openCalendarApp(hooks);
}

bool openInCalendar(const QString &path, QWidget *parent, const ConversationMail &mail, const Hooks &hooks,
                    const QString &shownName)
{
    // The hook replaces the whole opening step, the question included; true here means handed
    // over, not opened.
    if (hooks.openFile) {
        hooks.openFile(QUrl::fromLocalFile(path));
        return true;
    }
    // Describes the file on disk under a fixed type; the name the user saw travels separately in
    // shownName.
    MailAttachment file;
    file.filename = QFileInfo(path).fileName();
    file.mimeType = QStringLiteral("text/calendar");
    return AttachmentOpening::openFile(path, file, parent, mail, {}, shownName, {hooks.ask, hooks.open});
}

bool isCalendar(const QByteArray &bytes)
{
    // Skips a UTF-8 byte order mark, three bytes long, then any blanks and line breaks.
    qsizetype at = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    // Compares 15 bytes in any letter case; empty or shorter input yields a shorter piece and so
    // false.
    return bytes.mid(at, 15).toUpper() == "BEGIN:VCALENDAR";
}

bool openInvitation(const QByteArray &bytes, const QString &key, QWidget *parent, const ConversationMail &mail,
                    const QString &shownName, const Hooks &hooks)
{
    if (!isCalendar(bytes)) {
        qCInfo(lcMail) << "calendar: an invitation that is no calendar file was not opened";
        if (mail)
            mail.notices->setError(QCoreApplication::translate("Localizable", "The invitation can't be read."),
                                      qb::store::ErrorKind::notice);
        return false;
    }
    // The invitation's own name could make the desktop run it ("invite.desktop"):
    // the file is named for what it is.
    QString path;
    // A failed write throws; it ends here as a logged failure and false.
    try {
        path = AttachmentDownloads::writePrivateFile(QStringLiteral("Quillbox Invitations"), key + QStringLiteral(".ics"),
                                                     bytes);
    } catch (const std::exception &e) {
        if (mail)
            mail.notices->logQuietFailure(QCoreApplication::translate("Localizable", "Couldn't open the invitation"), e,
                                             std::nullopt, QStringLiteral("openFile()"));
        return false;
    }
    return openInCalendar(path, parent, mail, hooks, shownName);
}

} // namespace qb::CalendarOpening
