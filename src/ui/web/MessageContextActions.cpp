/*
 * Carries out what a message view's context menu offers for pictures, selections and printing, and
 * handles the page's downloads. What the view found under the pointer and its host's callbacks
 * supply the data, and desktopOf supplies replaceable desktop functions, with defaults when there
 * is no view or host. Saving a picture and reading the selection finish later, so they hold weak
 * pointers to objects that may be gone by then. Most failures end in a beep, which also works
 * without a view.
 */
#include "ui/web/MessageContextActions.h"

#include "mail/text/SavedPicture.h"
#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "platform/network/HTTPClient.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewHost.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>

namespace qb::MessageContextActions {

namespace {

QString askWhere(const MessageWebView *view, QWidget *parent, const QString &suggested)
{
    // A picker set on the desktop replaces the dialog. An empty path means that the user
    // cancelled.
    if (const auto &pick = desktopOf(view).pickSavePath)
        return pick(suggested);
    QFileDialog dialog(parent, QObject::tr("Save"), suggested);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// The parameters are taken by value because they must outlive the caller, which doesn't wait for
// the task. The HTTP client lives in the coroutine too, for as long as the load needs it.
QCoro::Task<void> savePicture(QPointer<MessageWebView> view, QUrl url, bool mayFetch)
{
    SavedPicture::Loaded loaded;
    try {
        URLSessionHTTPClient http;
        loaded = co_await SavedPicture::load(url, http, mayFetch);
    } catch (const std::exception &) {
        // Nobody awaits this task, so an exception has to end here to be noticed at all.
        beep(view);
        co_return;
    }
    // The view may have been closed during the load; the weak pointer is then null and no dialog
    // appears.
    if (!view || !view->window()) {
        beep(view);
        co_return;
    }
    const QString path = askWhere(view, view->window(), QDir(downloadsFolder()).filePath(loaded.name));
    if (path.isEmpty())
        co_return;
    if (!writeKeptFile(path, loaded.data))
        beep(view);
}

} // namespace

const PageDesktop &desktopOf(const MessageWebView *view)
{
    // One shared default, so the returned reference stays valid for callers without a host.
    static const PageDesktop real;
    return view && view->menuActions ? view->menuActions->desktop() : real;
}

QString downloadsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

void addKeepItems(QMenu *menu, QObject *context, const std::function<void(Keepsake)> &keep)
{
    menu->addSeparator();
    // Each action keeps its own copy of the callback, and none calls it once the context object is
    // destroyed.
    menu->addAction(QObject::tr("Add to Notes"), context, [keep] { keep(Keepsake::note); });
    menu->addAction(QObject::tr("Add to Reminders"), context, [keep] { keep(Keepsake::reminder); });
    menu->addAction(QObject::tr("Save as Template"), context, [keep] { keep(Keepsake::template_); });
}

void openImage(MessageWebView *view)
{
    if (!view || view->found.image.isEmpty()) {
        beep(view);
        return;
    }
    const QUrl url = view->found.image;
    const QString scheme = url.scheme().toLower();
    // A picture the page was not allowed to load is not fetched by opening it either.
    const auto *interceptor = MessagePageInterceptor::of(view->page());
    // A page without an interceptor counts as not allowed. Only web addresses are held back; a
    // data: picture, for one, needs no fetch and goes on.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !(interceptor && interceptor->allowsRemoteContent())) {
        beep(view);
        return;
    }
    const PageDesktop &desktop = desktopOf(view);
    openPageURL(url, desktop.openOutside, desktop.openFile);
}

void saveImage(MessageWebView *view)
{
    if (!view || view->found.image.isEmpty() || !view->window()) {
        beep(view);
        return;
    }
    const auto *interceptor = MessagePageInterceptor::of(view->page());
    // Unlike opening, saving isn't refused here: the permission travels along as a flag for the
    // loader. The task runs on after this function returns.
    savePicture(QPointer<MessageWebView>(view), view->found.image, interceptor && interceptor->allowsRemoteContent());
}

void printThisMessage(MessageWebView *view)
{
    // The host's prints() returns a function that may be empty, hence the test before the second
    // call.
    if (view && view->menuActions && view->menuActions->prints())
        view->menuActions->prints()();
}

void keepSelection(MessageWebView *view, Keepsake what)
{
    if (!view) {
        beep(view);
        return;
    }
    // The answer comes later, and the host may be gone before the view is.
    QPointer<MessageWebViewHost> host = view->menuActions;
    // Answered only while the view is there.
    view->evaluate(QStringLiteral("window.getSelection().toString()"), [view, host, what](const QVariant &answer) {
        // A selection of nothing but white space counts as empty, yet a real one is handed over
        // untrimmed.
        if (answer.typeId() != QMetaType::QString || answer.toString().trimmed().isEmpty()) {
            beep(view);
            return;
        }
        if (host && host->keeps())
            host->keeps()(answer.toString(), what);
    });
}

void handleDownload(QWebEngineDownloadRequest *download)
{
    if (!download)
        return;
    // Stays null when the download has no page or its view is of another class; the default
    // desktop then serves the picker and the beep.
    QPointer<MessageWebView> view =
        download->page() ? qobject_cast<MessageWebView *>(QWebEngineView::forPage(download->page())) : nullptr;
    QWidget *parent = QApplication::activeWindow();
    const QString path = askWhere(view, parent, QDir(downloadsFolder()).filePath(download->downloadFileName()));
    if (path.isEmpty()) {
        download->cancel();
        return;
    }
    // The chosen path may name an existing file, which is removed so that the download can take
    // exactly that name.
    QFile::remove(path);
    const QFileInfo info(path);
    // Directory and name can be changed only until the download is accepted, so accept() comes
    // last. The state is connected before it too, so that an early interruption is heard.
    download->setDownloadDirectory(info.absolutePath());
    download->setDownloadFileName(info.fileName());
    QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                     [view](QWebEngineDownloadRequest::DownloadState state) {
                         if (state == QWebEngineDownloadRequest::DownloadInterrupted)
                             beep(view);
                     });
    download->accept();
}

// Accepts a null view, so callers can report a failure after the view is gone.
void beep(const MessageWebView *view)
{
    if (const auto &sound = desktopOf(view).beep)
        sound();
    else
        QApplication::beep();
}

} // namespace qb::MessageContextActions
