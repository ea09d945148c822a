#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QMenu;
class QObject;
class QWebEngineDownloadRequest;

namespace qb {

class MessageWebView;

// What a kept selection of a message becomes.
enum class Keepsake { note, template_, reminder };

using KeepAction = std::function<void(const QString &text, Keepsake what)>;
// Where a message's kept selection goes (Add to Notes, Add to Reminders,
// Save as Template): the application's, given the message it came from.
using KeepFromMessage = std::function<void(const QString &text, Keepsake what, const QString &messageID)>;
// The keep action of one message's page; none without `keep`.
inline KeepAction keepingOf(KeepFromMessage keep, const QString &messageID)
{
    if (!keep)
        return {};
    return [keep = std::move(keep), messageID](const QString &text, Keepsake what) { keep(text, what, messageID); };
}
using PrintAction = std::function<void()>;

// What a page's commands ask of the desktop; an empty member is the real
// desktop's. The save dialog takes a suggested path and answers the chosen
// one, or empty for cancel.
struct PageDesktop {
    std::function<QString(const QString &suggested)> pickSavePath;
    std::function<void()> beep;
    // Where the page's web and mail links leave, and the files of its
    // data: pictures.
    std::function<void(const QUrl &)> openOutside;
    std::function<void(const QUrl &)> openFile;
};

// The program's commands in a message page's context menu. Failures reach
// the user only as the alert sound.
namespace MessageContextActions {

// "Add to Notes", "Add to Reminders" and "Save as Template", each handing
// its kind to `keep` while `context` lives.
void addKeepItems(QMenu *menu, QObject *context, const std::function<void(Keepsake)> &keep);

void openImage(MessageWebView *view);
void saveImage(MessageWebView *view);
void printThisMessage(MessageWebView *view);
// Reads the page's selection and hands it to the host's keep action;
// beeps when nothing but white space is selected.
void keepSelection(MessageWebView *view, Keepsake what);

// A download the page started (a link with the download attribute): the
// user picks where it goes in a save dialog opened at Downloads (its page's
// host's); cancelling cancels it.
void handleDownload(QWebEngineDownloadRequest *download);

// The folder save dialogs open at.
QString downloadsFolder();

// What the view's host hands its page's commands; none without a host.
const PageDesktop &desktopOf(const MessageWebView *view);

// The alert sound: the page's host's, else the desktop's.
void beep(const MessageWebView *view);

} // namespace MessageContextActions

} // namespace qb
