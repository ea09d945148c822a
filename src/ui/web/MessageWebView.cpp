/*
 * Shows a message page in a web view and decides what may load, open or be reported from it.
 * MessageWebPage lets a navigation through only if it is the latest load begun by loadOwn, and
 * turns link clicks into a signal. Scripts post to MessagePageBridge, which checks the form of
 * each message and emits signals that MessageWebView passes to its coordinator or to the opening
 * functions. Those sort addresses by scheme before opening them. loadOwn refuses to work without
 * the interceptor, which the page's constructor therefore installs first.
 */
#include "ui/web/MessageWebView.h"

#include "mail/text/Mailto.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"
#include "ui/web/AttachmentDownloads.h"
#include "ui/web/DetailLinks.h"
#include "ui/web/MessageContextActions.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessageWebViewHost.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineNewWindowRequest>
#include <QUuid>
#include <QWheelEvent>


namespace qb {

namespace {

std::optional<double> number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !(v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong
                 || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong))
        return std::nullopt;
    return d;
}

} // namespace

// ---------------------------------------------------------------------------

MessageWebPage::MessageWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    m_interceptor = MessagePageInterceptor::install(this, false);
    // Without its guard the page loads nothing more, not even what it showed.
    if (m_interceptor)
        connect(m_interceptor, &QObject::destroyed, this, [this] { triggerAction(QWebEnginePage::Stop); });
    // No window is ever made for a page: what it asked to open goes
    // through the opener of page addresses, and only after a click.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        if (!request.isUserInitiated())
            return;
        const PageDesktop &desktop =
            MessageContextActions::desktopOf(qobject_cast<MessageWebView *>(QWebEngineView::forPage(this)));
        openPageURL(request.requestedUrl(), desktop.openOutside, desktop.openFile);
    });
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        const bool ended = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
            || info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
        // The address is compared because the late end of an earlier load must not delete the file
        // that the current load is still reading.
        if (ended && !m_pageFile.isEmpty() && info.url() == m_pageFile)
            dropPageFile();
        // The end of a replaced load is passed over: m_pending is set while a newer load waits to
        // be let in, and after that the address has to be the one last let in.
        if (ended && !m_pending && info.url() == m_lastOwnURL)
            emit ownLoadFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    });
    // The text of a long page is read once: it goes when the page is in.
    connect(this, &QWebEnginePage::loadFinished, this, [this] {
        if (!m_pageFile.isEmpty() && url() == m_pageFile)
            dropPageFile();
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        // Camera, location, notifications and the like are refused for each origin; despite the
        // constant's name the user is not asked.
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
}

MessageWebPage::~MessageWebPage()
{
    // Covers a page destroyed before its load ended, which would otherwise leave the message's
    // text on disk.
    dropPageFile();
}

void MessageWebPage::dropPageFile()
{
    // Several paths lead here, so a second call does nothing. Clearing m_pageFile also switches
    // isLatestOwn back to comparing data: addresses.
    if (m_pageFile.isEmpty())
        return;
    QFile::remove(m_pageFile.toLocalFile());
    m_pageFile.clear();
}

MessagePageInterceptor *MessageWebPage::interceptor() const
{
    return m_interceptor.data();
}

// False means that nothing was started; true only that a load began, whose outcome comes with
// ownLoadFinished. In both routes m_pending and the expected text or file are set before the
// engine is called, because acceptNavigationRequest turns away whatever does not match them.
bool MessageWebPage::loadOwn(const QString &html)
{
    if (!m_interceptor || MessagePageInterceptor::of(this) != m_interceptor.data()) {
        qCWarning(lcMail) << "web view: no remote-content guard on the page; nothing is loaded";
        return false;
    }
    // The previous file has to go first: isLatestOwn looks at m_pageFile before anything else, and
    // a leftover would make it refuse the new data: address.
    dropPageFile();
    const QByteArray bytes = html.toUtf8();
    // setHtml makes a percent-encoded data: address of the text, where an escaped byte takes three
    // characters, so the address is longer than the size compared here.
    if (bytes.size() <= kLargestAsText) {
        m_pending = true;
        m_expected = bytes;
        setHtml(html, QUrl());
        return true;
    }
    // Beyond what the engine takes as an address: a private file of its own,
    // removed once the page is in.
    const auto path = writePrivateFile(QStringLiteral("Quillbox Pages"),
                                       QLatin1String("Page ") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                           + QLatin1String(".html"),
                                       bytes);
    if (!path) {
        qCWarning(lcMail) << "web view: a long page could not be written; nothing is loaded";
        return false;
    }
    m_pageFile = QUrl::fromLocalFile(*path);
    // Told before load() so that the interceptor knows the file when the first request for it
    // arrives.
    m_interceptor->setPageFile(m_pageFile);
    m_pending = true;
    // The expected text serves the data: route only; for a file isLatestOwn compares the address
    // itself.
    m_expected.clear();
    load(m_pageFile);
    return true;
}

bool MessageWebPage::isLatestOwn(const QUrl &url) const
{
    if (!m_pageFile.isEmpty())
        return url == m_pageFile;
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return false;
    // The text the latest load gave, and no other: a load it replaced never shows.
    const QByteArray encoded = url.toEncoded();
    // What follows the first comma is decoded and compared byte for byte with the text given to
    // setHtml: "data:text/html;charset=UTF-8,%3Cp%3E" yields "<p>". An address without a comma is
    // refused.
    const qsizetype comma = encoded.indexOf(',');
    return comma >= 0 && QByteArray::fromPercentEncoding(encoded.sliced(comma + 1)) == m_expected;
}

bool MessageWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The click leaves as a signal and the page stays where it is. Reloads, form posts, redirects,
    // history steps and anything in a subframe fall through to the final refusal.
    if (type == NavigationTypeLinkClicked && isMainFrame) {
        emit linkClicked(url);
        return false;
    }
    // Our own loads come as typed data: addresses into the main frame; a
    // page cannot make one of those.
    if (isMainFrame && type == NavigationTypeTyped && m_pending && isLatestOwn(url)) {
        // Each load is let in once: with m_pending cleared, a second request for the same address
        // is refused. The address is kept for loadingChanged to recognise the end of this load.
        m_pending = false;
        m_expected.clear();
        m_lastOwnURL = url;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

void MessagePageBridge::post(const QString &name, const QVariant &body)
{
    // The body arrives as a variant of whatever type the script sent, so each branch checks the
    // type before reading. Unknown names and ill-formed bodies are dropped silently.
    if (name == QLatin1String("measured")) {
        if (body.typeId() != QMetaType::QVariantMap)
            return;
        const QVariantMap map = body.toMap();
        const auto h = number(map.value(QStringLiteral("h")));
        if (!h)
            return;
        // Only h is required. A body of just h = 480 is emitted as (0, 480, 0, false), which
        // onMeasured takes as a change of height; with w present the last argument is true and the
        // measurement is a full one.
        const auto w = number(map.value(QStringLiteral("w")));
        const auto a = number(map.value(QStringLiteral("a")));
        emit measured(w.value_or(0), *h, a.value_or(0), w.has_value());
    } else if (name == QLatin1String("scrolled")) {
        if (body.typeId() != QMetaType::QVariantMap)
            return;
        if (const auto y = number(body.toMap().value(QStringLiteral("y"))))
            emit scrolled(*y);
    } else if (name == QLatin1String("image")) {
        if (body.typeId() != QMetaType::QString)
            return;
        // StrictMode makes a malformed address invalid instead of repairing it. The scheme test
        // below also drops relative addresses such as "a.png".
        const QUrl url(body.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            emit image(url);
    } else if (name == QLatin1String("link")) {
        if (body.typeId() != QMetaType::QString)
            return;
        const QUrl url(body.toString(), QUrl::StrictMode);
        if (url.isValid())
            emit link(url);
    }
}

// ---------------------------------------------------------------------------

MessageWebView::MessageWebView(QWebEngineProfile *profile, QWidget *parent)
    : QWebEngineView(parent)
    , m_page(new MessageWebPage(profile, this))
    , m_bridge(new MessagePageBridge(this))
{
    setPage(m_page);
    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("quillbox"), m_bridge);
    // The channel lives in the application's world, where the program's scripts run; script in the
    // page's main world does not see it.
    m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    connect(m_bridge, &MessagePageBridge::measured, this, &MessageWebView::onMeasured);
    connect(m_bridge, &MessagePageBridge::scrolled, this, [this](double y) {
        if (coordinator)
            coordinator->pageScrolled(y);
    });
    connect(m_bridge, &MessagePageBridge::image, this, [this](const QUrl &url) {
        const PageDesktop &desktop = MessageContextActions::desktopOf(this);
        openPageURL(url, desktop.openOutside, desktop.openFile);
    });
    // Clicks arrive by two ways, from the link script through the bridge and from a navigation the
    // page refused; both end in openClickedLink.
    connect(m_bridge, &MessagePageBridge::link, this,
            [this](const QUrl &url) { openClickedLink(url, nullptr, {}, MessageContextActions::desktopOf(this).openOutside); });
    connect(m_page, &MessageWebPage::linkClicked, this,
            [this](const QUrl &url) { openClickedLink(url, nullptr, {}, MessageContextActions::desktopOf(this).openOutside); });
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

MessageWebView::~MessageWebView() = default;

// A full measurement replaces the last one. A height alone only updates it: {700, 900, 640} with a
// new height of 950 becomes {700, 950, 640}. Before the first full measurement there is no width
// to go with it, so a lone height is dropped.
void MessageWebView::onMeasured(double width, double height, double at, bool full)
{
    if (full) {
        last = Measurement{width, height, at};
        if (coordinator)
            coordinator->contentMeasured(width, height, at);
    } else if (last) {
        last->height = height;
        if (coordinator)
            coordinator->heightChanged(height);
    }
}

void MessageWebView::evaluate(const QString &expression, std::function<void(const QVariant &)> done)
{
    // The result comes later, perhaps after the view is gone. The pointer is then null and done is
    // not called, so a caller must not rely on being called back.
    QPointer<MessageWebView> self(this);
    m_page->runJavaScript(expression, QWebEngineScript::ApplicationWorld, [self, done](const QVariant &result) {
        if (self && done)
            done(result);
    });
}

void MessageWebView::resizeEvent(QResizeEvent *event)
{
    QWebEngineView::resizeEvent(event);
    if (width() != lastWidth) {
        // Stored before the callback, so a resize made inside it at the same width does not call
        // it again. Changes of height alone never reach onWidthChange.
        lastWidth = width();
        if (onWidthChange)
            onWidthChange();
    }
}

void MessageWebView::childEvent(QChildEvent *event)
{
    // At this event the child may not be fully constructed, so nothing beyond its widget flag is
    // asked of it.
    QWebEngineView::childEvent(event);
    // The engine paints into a child widget that takes the wheel events.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool MessageWebView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && isEmbedded) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Some devices report only pixels, which stand in when the angle is null.
        const QPoint d = wheel->angleDelta().isNull() ? wheel->pixelDelta() : wheel->angleDelta();
        // Mostly vertical turns, ties included, go to the nearest enclosing scroll area: (0, 120)
        // moves the column, (120, 30) stays with the page for sideways scrolling. Returning true
        // keeps the engine from scrolling as well; without a scroll area above, it gets the event
        // after all.
        if (std::abs(d.y()) >= std::abs(d.x())) {
            for (QWidget *w = parentWidget(); w; w = w->parentWidget())
                if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
                    QCoreApplication::sendEvent(area->verticalScrollBar(), event);
                    return true;
                }
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

QMenu *MessageWebView::makeContextMenu()
{
    // Emptied first, so that a click on plain text does not inherit the link or image of an
    // earlier one.
    found = {};
    auto *menu = new QMenu(this);
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (request) {
        if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage && request->mediaUrl().isValid())
            found.image = request->mediaUrl();
        if (request->linkUrl().isValid())
            found.link = request->linkUrl();
    }
    const bool hasSelection = !m_page->selectedText().isEmpty();
    if (hasSelection) {
        menu->addAction(tr("Copy"), this, [this] { m_page->triggerAction(QWebEnginePage::Copy); });
        if (menuActions && menuActions->keeps())
            MessageContextActions::addKeepItems(menu, this, [this](Keepsake what) { MessageContextActions::keepSelection(this, what); });
    }
    if (!found.link.isEmpty())
        menu->addAction(tr("Copy Link"), this, [this] { m_page->triggerAction(QWebEnginePage::CopyLinkToClipboard); });
    if (!found.image.isEmpty()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addAction(tr("Open Image"), this, [this] { MessageContextActions::openImage(this); });
        menu->addAction(tr("Save Image…"), this, [this] { MessageContextActions::saveImage(this); });
        menu->addAction(tr("Copy Image"), this, [this] { m_page->triggerAction(QWebEnginePage::CopyImageToClipboard); });
    }
    // Separators go in only below existing items, so on bare text the menu starts with Select All.
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addAction(tr("Select All"), this, [this] { m_page->triggerAction(QWebEnginePage::SelectAll); });
    if (menuActions && menuActions->prints()) {
        menu->addSeparator();
        menu->addAction(tr("Print This Message…"), this, [this] { MessageContextActions::printThisMessage(this); });
    }
    return menu;
}

void MessageWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    // popup returns at once, so the menu has to outlive this function. Without the attribute each
    // right click would leave one more menu hanging on the view until the view itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------

void openOutside(const QUrl &given, const URLOpener &opener)
{
    QUrl url = given;
    if (url.scheme().toLower() == QLatin1String("mailto")) {
        // The desktop's mail program may attach files a link names: it gets
        // only the fields a mail link may fill.
        const std::optional<QUrl> handed = Mailto::handedOn(url);
        if (!handed)
            return;
        url = *handed;
    }
    // An opener given by the caller replaces the desktop's, and it too gets a mail link already
    // reduced to the permitted fields.
    if (opener) {
        opener(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void openClickedLink(const QUrl &url, QWidget *over, const OutsideLinks::Asker &asker, const URLOpener &opener)
{
    // Other schemes reach whatever program claims them: only after a yes.
    switch (OutsideLinks::kindOf(url)) {
    case OutsideLinks::Kind::opens: openOutside(url, opener); break;
    // The lambda holds copies of the address and the opener, so it does not depend on this call's
    // references if the answer comes after the return.
    case OutsideLinks::Kind::asks: OutsideLinks::askToOpen(url, [url, opener] { openOutside(url, opener); }, over, asker); break;
    case OutsideLinks::Kind::refused:
        qCInfo(lcMail) << "open: a clicked link of this scheme is not opened:" << url.scheme().toLower();
        break;
    }
}

void openPageURL(const QUrl &url, const URLOpener &opener, const URLOpener &fileOpener)
{
    // No question is asked on this path, so only four schemes get through: http and https with a
    // host, mailto by way of openOutside, and data: as a picture written to a file. Any other
    // scheme, file: included, has no effect.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (!url.host().isEmpty())
            openOutside(url, opener);
        return;
    }
    if (scheme == QLatin1String("mailto")) {
        openOutside(url, opener);
        return;
    }
    if (scheme != QLatin1String("data"))
        return;
    const auto path = writeOpenedPicture(url);
    if (!path)
        return;
    if (fileOpener)
        fileOpener(QUrl::fromLocalFile(*path));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
}

std::optional<QString> writePrivateFile(const QString &folderName, const QString &fileName, const QByteArray &bytes)
{
    // Qt does not support exceptions leaving a slot, and loadOwn may be running in one. The error
    // is therefore logged here and becomes an empty result, on which the caller gives up.
    try {
        return AttachmentDownloads::writePrivateFile(folderName, fileName, bytes);
    } catch (const Error &e) {
        qCWarning(lcMail) << "web view: a private file could not be written:" << e.detail();
        return std::nullopt;
    }
}

std::optional<QString> writeOpenedPicture(const QUrl &dataURL)
{
    // The same turn from exception to empty result; openPageURL then opens nothing.
    try {
        return AttachmentDownloads::writeDataPicture(dataURL);
    } catch (const Error &e) {
        qCWarning(lcMail) << "web view: a picture could not be written:" << e.detail();
        return std::nullopt;
    }
}

} // namespace qb
