#include "ui/web/MessageWebViewPool.h"

#include "platform/base/Logging.h"
#include "ui/web/MessageContextActions.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessagePageScripts.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewHost.h"

#include <QApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace qb {

MessageWebViewPool &MessageWebViewPool::shared()
{
    static QPointer<MessageWebViewPool> pool;
    if (!pool) {
        pool = new MessageWebViewPool(qApp);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, pool, [] { shared().drain(); });
    }
    return *pool;
}

MessageWebViewPool::MessageWebViewPool(QObject *parent)
    : QObject(parent)
{
}

MessageWebViewPool::~MessageWebViewPool()
{
    // Web views cannot be destroyed while the application object is being
    // torn down; drain() ends them before, and the process ends them after.
}

void MessageWebViewPool::drain()
{
    // A replenish still waiting would make a view after the drain, one the
    // application's teardown then destroys.
    ++m_drains;
    m_isReplenishing = false;
    m_started = false;
    QList<QPointer<MessageWebView>> views = m_warm;
    m_warm.clear();
    if (m_prepared)
        views.append(m_prepared->view);
    m_prepared.reset();
    for (const auto &view : views)
        delete view.data();
}

namespace {

bool &softwareViews()
{
    static bool software = false;
    return software;
}

} // namespace

void MessageWebViewPool::useRasterWebViews()
{
    // A web view drawn as a texture puts its whole window on Qt's RHI path:
    // every flush of the window, however small, then copies the window's
    // image, uploads it and composes the window again (40-60 ms a repaint
    // of the list on a software GL, against 6 without a web view). Drawn in
    // software, a web view paints into the window's raster surface like any
    // other widget, and only the area that changed goes to the screen. The
    // page's process draws without the GPU then as well.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Too late once a scene has been drawn (a Quick window made before the
    // engine): the views then compose through the GPU path, and their window with them.
    softwareViews() = QQuickWindow::sceneGraphBackend() == QLatin1String("software");
    if (!softwareViews())
        qCWarning(lcMail) << "web view: views are composed on the GPU path; a scene was drawn before the web engine started";
}

bool MessageWebViewPool::drawsInSoftware()
{
    return softwareViews();
}

void MessageWebViewPool::leaveOpenGLUnloaded()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

QWebEngineProfile *MessageWebViewPool::profile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    useRasterWebViews();
    // No storage name: off the record, nothing outlives the process. It
    // lives as long as the process: pages must never outlive their profile.
    profile = new QWebEngineProfile;
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest &) { return false; });
    profile->setSpellCheckEnabled(false);
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { MessageContextActions::handleDownload(download); });
    return profile;
}

MessageWebView *MessageWebViewPool::makeWebView(bool loadBlank, QSize size)
{
    auto *view = new MessageWebView(profile());
    view->resize(size);
    view->page()->scripts().insert(MessagePageScripts::all());
    if (loadBlank)
        view->messagePage()->loadOwn(QString(MessagePageScripts::kBlankPage));
    return view;
}

void MessageWebViewPool::noteViewSize(QSize size)
{
    // Bounded: a waiting view's surface never grows past a large screen's.
    if (size.width() > 0 && size.height() > 0)
        m_viewSize = size.boundedTo(QSize(4096, 4096));
}

int MessageWebViewPool::warmCount() const
{
    int n = 0;
    for (const auto &v : m_warm)
        n += v ? 1 : 0;
    return n;
}

int MessageWebViewPool::keptCount() const
{
    return warmCount() + (m_prepared && m_prepared->view ? 1 : 0);
}

std::optional<QByteArray> MessageWebViewPool::preparedKey() const
{
    if (!m_prepared)
        return std::nullopt;
    return m_prepared->key;
}

void MessageWebViewPool::watch(MessageWebView *view)
{
    if (view->property("quillboxWatched").toBool())
        return;
    view->setProperty("quillboxWatched", true);
    QPointer<MessageWebView> weak(view);
    connect(view->page(), &QWebEnginePage::renderProcessTerminated, this, [this, weak] {
        if (weak && weak->parent() == nullptr)
            dropEnded(weak);
    });
}

void MessageWebViewPool::dropEnded(MessageWebView *view)
{
    const bool warm = std::any_of(m_warm.cbegin(), m_warm.cend(), [view](const auto &v) { return v == view; });
    const bool prepared = m_prepared && m_prepared->view == view;
    if (!warm && !prepared)
        return;
    qCInfo(lcMail) << "web view: a waiting view's page process ended; it is dropped";
    m_warm.removeIf([view](const QPointer<MessageWebView> &v) { return !v || v == view; });
    if (prepared)
        m_prepared.reset();
    view->deleteLater();
    replenish();
}

MessageWebView *MessageWebViewPool::show(const QByteArray &key)
{
    // Asked for before its load began (in the same turn): it begins now.
    if (m_prepared && m_prepared->key == key && !m_prepared->isLoading && m_prepared->view)
        startPreparedLoad();
    if (m_prepared && m_prepared->key == key && m_prepared->isLoading && m_prepared->view) {
        MessageWebView *view = m_prepared->view;
        m_prepared.reset();
        qCDebug(lcMail, "web view: the page prepared ahead is shown (%s)", view->last ? "measured" : "still loading");
        return view;
    }
    qCDebug(lcMail, "web view: no page prepared for %s (prepared: %s)", key.toHex().left(12).constData(),
            m_prepared ? m_prepared->key.toHex().left(12).constData() : "none");
    return nullptr;
}

MessageWebView *MessageWebViewPool::take()
{
    m_warm.removeIf([](const QPointer<MessageWebView> &v) { return !v; });
    MessageWebView *view = nullptr;
    if (!m_warm.isEmpty()) {
        view = m_warm.takeLast();
        qCDebug(lcMail, "web view: a warm one taken, %lld left", qlonglong(m_warm.size()));
    } else {
        view = makeWebView(false, m_viewSize);
        qCDebug(lcMail) << "web view: none warm, one made now";
    }
    QPointer<MessageWebViewPool> self(this);
    QTimer::singleShot(0, this, [self, drains = m_drains] {
        if (self && self->m_drains == drains)
            self->replenish();
    });
    return view;
}

void MessageWebViewPool::giveBack(MessageWebView *view)
{
    if (!view)
        return;
    view->menuActions = nullptr;
    view->coordinator = nullptr;
    view->onWidthChange = {};
    view->lastWidth = 0;
    view->last.reset();
    view->found = {};
    view->hide();
    view->setParent(nullptr);
    m_warm.removeIf([](const QPointer<MessageWebView> &v) { return !v; });
    if (warmCount() + (m_prepared ? 1 : 0) > kKeptBeforeGiveBack) {
        view->deleteLater();
        return;
    }
    // Nothing of the message stays behind: the blank page replaces it.
    view->setZoomFactor(1);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    view->drawsGround.reset();
    view->isEmbedded = false;
    view->resize(m_viewSize);
    if (auto *guard = view->messagePage()->interceptor())
        guard->setAllowsRemoteContent(false);
    view->messagePage()->loadOwn(QString(MessagePageScripts::kBlankPage));
    watch(view);
    m_warm.append(view);
}

void MessageWebViewPool::prepare(const QByteArray &key, const QString &html, bool allowsRemoteContent)
{
    if (m_prepared) {
        if (m_prepared->key == key)
            return;
        MessageWebView *old = m_prepared->view;
        m_prepared.reset();
        giveBack(old);
    }
    if (html.size() > kLargestPrepared)
        return;
    MessageWebView *view = take();
    watch(view);
    m_prepared = Prepared{key, view, false, html, allowsRemoteContent};
    qCDebug(lcMail, "web view: preparing %s", key.toHex().left(12).constData());
    QPointer<MessageWebViewPool> self(this);
    QPointer<MessageWebView> weak(view);
    QTimer::singleShot(0, this, [self, weak, key] {
        if (!self || !weak || !self->m_prepared || self->m_prepared->key != key || self->m_prepared->view != weak
            || self->m_prepared->isLoading)
            return;
        self->startPreparedLoad();
    });
}

void MessageWebViewPool::startPreparedLoad()
{
    MessageWebView *view = m_prepared->view;
    if (auto *guard = view->messagePage()->interceptor())
        guard->setAllowsRemoteContent(m_prepared->allowsRemoteContent);
    m_prepared->isLoading = true;
    view->last.reset();
    view->setZoomFactor(1);
    const QString html = std::exchange(m_prepared->html, QString());
    view->messagePage()->loadOwn(html);
}

void MessageWebViewPool::replenish()
{
    m_started = true;
    m_warm.removeIf([](const QPointer<MessageWebView> &v) { return !v; });
    if (m_warm.size() > 1 || m_isReplenishing)
        return;
    MessageWebView *view = makeWebView(true, m_viewSize);
    watch(view);
    m_warm.append(view);
    if (m_warm.size() > 1)
        return;
    m_isReplenishing = true;
    QPointer<MessageWebViewPool> self(this);
    QTimer::singleShot(250, this, [self, drains = m_drains] {
        if (!self || self->m_drains != drains)
            return;
        self->m_isReplenishing = false;
        self->replenish();
    });
}

namespace {

const char *const kWebViewWarmed = "quillboxWebViewWarmed";
const char *const kWebViewWatched = "quillboxWebViewWatched";

// Ticks of a coarse timer: the event loop is idle while each comes on time.
class IdleWatch : public QObject {
public:
    IdleWatch(QWidget *window, std::function<bool()> ready, std::function<void()> idle)
        : QObject(window), m_window(window), m_ready(std::move(ready)), m_idle(std::move(idle))
    {
        m_since.start();
        m_waited.start();
        m_timer.setInterval(kTick);
        connect(&m_timer, &QTimer::timeout, this, &IdleWatch::tick);
        m_timer.start();
    }

private:
    static constexpr int kTick = 200;
    // A tick this late means the loop was busy.
    static constexpr int kLate = 40;
    static constexpr int kQuietTicks = 5;
    // Past this the window is warmed whatever its load.
    static constexpr int kLongestWait = 60000;

    void tick()
    {
        const qint64 gap = m_since.restart();
        m_quiet = gap <= kTick + kLate ? m_quiet + 1 : 0;
        if (!m_window->isVisible() || !m_ready())
            return;
        if (m_quiet < kQuietTicks && m_waited.elapsed() < kLongestWait)
            return;
        m_timer.stop();
        m_idle();
        deleteLater();
    }

    QWidget *m_window;
    std::function<bool()> m_ready;
    std::function<void()> m_idle;
    QTimer m_timer;
    QElapsedTimer m_since;
    QElapsedTimer m_waited;
    int m_quiet = 0;
};

} // namespace

bool MessageWebViewPool::hasWarmedWebView(const QWidget *window)
{
    return window && window->property(kWebViewWarmed).toBool();
}

void MessageWebViewPool::warmWebViewWhenIdle(QWidget *window)
{
    if (!window || hasWarmedWebView(window) || window->property(kWebViewWatched).toBool())
        return;
    window->setProperty(kWebViewWatched, true);
    QPointer<MessageWebViewPool> self(this);
    QPointer<QWidget> target(window);
    new IdleWatch(
        window, [self] { return self && self->m_started; },
        [self, target] {
            if (self && target)
                self->warmWebView(target);
        });
}

void MessageWebViewPool::warmWebView(QWidget *window)
{
    if (hasWarmedWebView(window))
        return;
    window->setProperty(kWebViewWarmed, true);
    MessageWebView *view = take();
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // In the window first, shown a turn later: taking the view into the
    // window and its first frame are two holds, not one.
    view->setParent(window);
    view->setGeometry(0, 0, 1, 1);
    view->lower();
    QPointer<MessageWebViewPool> self(this);
    QPointer<MessageWebView> weak(view);
    QTimer::singleShot(100, this, [self, weak] {
        if (!self || !weak)
            return;
        weak->show();
        qCDebug(lcMail) << "web view: the window's first web view shown";
        // Back once its frame is drawn; a frame is well within this.
        QTimer::singleShot(500, self, [self, weak] {
            if (self && weak)
                self->giveBack(weak);
        });
    });
}

} // namespace qb
