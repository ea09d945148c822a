#pragma once

#include "ui/web/DetailLinks.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <optional>

class QMenu;
class QWebEngineProfile;

namespace qb {

class MessagePageInterceptor;
class MessageWebViewHost;

// The page of a message web view: only our own loads navigate it. A clicked
// link never replaces the message; it leaves the program (web and mail
// links only), and every other navigation (forms, refreshes, frames,
// reloads) is refused.
class MessageWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit MessageWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~MessageWebPage() override;

    // Longer pages (in UTF-8 bytes) are loaded from a private file: the
    // engine refuses page text beyond 2 MB once it is encoded as an address.
    static constexpr qsizetype kLargestAsText = 512 * 1024;

    // Loads page text as ours to show. Refuses, and shows nothing, when the
    // page has no interceptor: received HTML never loads unguarded.
    bool loadOwn(const QString &html);

    MessagePageInterceptor *interceptor() const;

signals:
    void linkClicked(const QUrl &url);
    // The document of the latest own load finished (a load replaced before
    // it finished, the blank page's before a message's, never comes here).
    void ownLoadFinished(bool ok);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    void dropPageFile();
    bool isLatestOwn(const QUrl &url) const;

    // Watched: an interceptor gone leaves the page refusing every load.
    QPointer<MessagePageInterceptor> m_interceptor;
    QUrl m_pageFile;
    bool m_pending = false;   // an own load not yet under way
    QByteArray m_expected;    // its text, for a load given as an address
    QUrl m_lastOwnURL;
};

// The receiver of what the page scripts post: "measured" size reports,
// "scrolled" scrolls the page made itself and "image" double-clicks. Lives
// in the page's web channel.
class MessagePageBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void post(const QString &name, const QVariant &body);

signals:
    void measured(double width, double height, double at, bool full);
    void scrolled(double y);
    void image(const QUrl &url);
    void link(const QUrl &url);
};

// The web view every message page is shown in. It reports width changes,
// hands vertical scrolling to the column it sits in when embedded, carries
// the program's own context menu, and keeps the page's last size report.
class MessageWebView : public QWebEngineView {
    Q_OBJECT
public:
    struct Measurement {
        double width = 0;
        double height = 0;
        double at = 0;
        bool operator==(const Measurement &) const = default;
    };
    struct Found {
        QUrl image;
        QUrl link;
    };

    explicit MessageWebView(QWebEngineProfile *profile, QWidget *parent = nullptr);
    ~MessageWebView() override;

    MessageWebPage *messagePage() const { return m_page; }

    bool isEmbedded = false;
    std::function<void()> onWidthChange;
    QPointer<MessageWebViewHost> menuActions;
    // The "measured" receiver: the showing host, and the last full report.
    QPointer<MessageWebViewHost> coordinator;
    std::optional<Measurement> last;
    Found found;
    std::optional<bool> drawsGround;
    int lastWidth = 0;

    // Runs an expression in our scripts' world; `done` gets the answer on
    // the GUI thread, never after the view is gone.
    void evaluate(const QString &expression, std::function<void(const QVariant &)> done = {});

    // The menu the view shows for the last context-menu request (tests).
    QMenu *makeContextMenu();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void onMeasured(double width, double height, double at, bool full);

    MessageWebPage *m_page;
    MessagePageBridge *m_bridge;
};

// Hands a link or a file to another program.
using URLOpener = std::function<void(const QUrl &)>;

// Opening what a page asks for: web and mail links through `opener`,
// pictures carried in a data: address saved as a file and handed to
// `fileOpener` (none: the desktop's handlers). Everything else is ignored.
void openOutside(const QUrl &url, const URLOpener &opener = {});
// A clicked link: http, https and mailto open; other schemes ask first
// (window-modal over `over`); links that only mean something in a page
// are dropped. `asker` answers the question in place of the user.
void openClickedLink(const QUrl &url, QWidget *over = nullptr, const OutsideLinks::Asker &asker = {},
                     const URLOpener &opener = {});
void openPageURL(const QUrl &url, const URLOpener &opener = {}, const URLOpener &fileOpener = {});

// Where data: pictures opened from a page are written: "Quillbox Images" in
// our private temporary folder (0700, never a link); the file is new, 0600.
// The file's path, or nothing when the address is no raster picture or
// writing failed.
std::optional<QString> writeOpenedPicture(const QUrl &dataURL);
// A new file (0600, never through a link) in a private folder (0700) of our
// temporary folder; its path, or nothing.
std::optional<QString> writePrivateFile(const QString &folderName, const QString &fileName, const QByteArray &bytes);

} // namespace qb
