/*
 * Sets up the web view that shows a message's screenshot page and carries the page's posts back to
 * C++. The view's constructor puts the navigation rule, the web channel and the injected scripts
 * in place before a load. A post then goes from the bridge script to the channel object, which
 * passes it on as a signal until removeHandler cuts that path for good. The scripts, the channel
 * and run() share the application world, so they see the same globals.
 */
#include "ui/screenshots/ScreenshotWebView.h"

#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessagePageScripts.h"
#include "ui/web/MessageWebViewPool.h"

#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <atomic>

// Q_INIT_RESOURCE has to be used outside any namespace, so this function stands before qb opens.
static void initScreenshotScripts() { Q_INIT_RESOURCE(screenshots); }

namespace qb {

namespace {

// A resource that cannot be opened gives an empty string, not an error.
QString resource(const QString &name)
{
    initScreenshotScripts();
    QFile file(QStringLiteral(":/screenshots/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QWebEngineScript script(const QString &name, const QString &source, QWebEngineScript::InjectionPoint at, bool allFrames)
{
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(at);
    s.setWorldId(QWebEngineScript::ApplicationWorld);
    s.setRunsOnSubFrames(allFrames);
    return s;
}

std::atomic<int> liveViews{0};

} // namespace

int ScreenshotWebView::instances() { return liveViews.load(); }

// Only the scheme counts: about:blank and about:srcdoc pass, an https address or an empty URL does
// not.
bool allowsScreenshotNavigation(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("about");
}

ScreenshotWebPage::ScreenshotWebPage(bool allowsRemoteContent, QObject *parent)
    : MessageWebPage(MessageWebViewPool::profile(), parent)
{
    if (auto *guard = interceptor())
        guard->setAllowsRemoteContent(allowsRemoteContent);
    // The page's own scripts never run; ours do, in their own world.
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // The page scrolls without bars, as message pages do.
    settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
}

bool ScreenshotWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame && allowsScreenshotNavigation(url))
        return true;
    // Our own load of the page (given as text) is the message page's rule.
    return MessageWebPage::acceptNavigationRequest(url, type, isMainFrame);
}

// A script object arrives as a map and is passed on; a bare string or number is dropped without a
// signal.
void ScreenshotChannel::post(const QVariant &body)
{
    if (body.typeId() == QMetaType::QVariantMap)
        emit posted(body.toMap());
}

// Qt's channel library goes first because the code after it needs the QWebChannel constructor.
// Without the library or the transport that code returns early and posts stay queued; otherwise
// bodies queued as 1, 2, 3 are sent in that order.
QString ScreenshotWebView::bridgeScript()
{
    static const QString text = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString channel;
        if (file.open(QIODevice::ReadOnly))
            channel = QString::fromUtf8(file.readAll());
        // Messages posted before the channel is up wait in a queue; a post
        // with no handler any more is dropped.
        return channel + QStringLiteral(R"js(
(function(){
  var queue = [], handler = null;
  window.__qbPost = function (body) {
    try { if (handler) handler.post(body); else queue.push(body); } catch (e) {}
  };
  if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    handler = channel.objects.screenshot || null;
    if (!handler) return;
    for (var i = 0; i < queue.length; i++) handler.post(queue[i]);
    queue = [];
  });
})();
)js");
    }();
    return text;
}

// The test is made once, when the script runs in the frame: a missing mode counts as editing, and
// a later change undoes nothing. The line break before the closing brace keeps a trailing line
// comment in the source from swallowing it.
QString ScreenshotWebView::framedWhileEditing(const QString &source)
{
    return QStringLiteral("if (window !== window.top && window.top.document.documentElement.dataset.mode !== 'export') {\n")
        + source + QStringLiteral("\n}");
}

QString ScreenshotWebView::linkScript() { return MessagePageScripts::linkify(); }
QString ScreenshotWebView::legibilityScript() { return resource(QStringLiteral("ScreenshotLegibility.js")); }

QString ScreenshotWebView::pageScript()
{
    static const QString text = [] {
        QString s = resource(QStringLiteral("ScreenshotPage.js"));
        s.replace(QStringLiteral("__TALLEST__"), QStringLiteral("6500"));
        return s;
    }();
    return text;
}

ScreenshotWebView::ScreenshotWebView(bool allowsRemoteContent, QWidget *parent)
    : QWebEngineView(parent), m_page(new ScreenshotWebPage(allowsRemoteContent, this)), m_channel(new ScreenshotChannel(this))
{
    setPage(m_page);
    auto *web = new QWebChannel(this);
    web->registerObject(QStringLiteral("screenshot"), m_channel);
    m_page->setWebChannel(web, QWebEngineScript::ApplicationWorld);
    QWebEngineScriptCollection &scripts = m_page->scripts();
    // Injected at creation, so the post function exists before the scripts that run at document
    // ready. It goes to the main frame alone, the others to sub-frames too.
    scripts.insert(script(QStringLiteral("qb-bridge"), bridgeScript(), QWebEngineScript::DocumentCreation, false));
    scripts.insert(script(QStringLiteral("qb-links"), framedWhileEditing(linkScript()), QWebEngineScript::DocumentReady, true));
    scripts.insert(script(QStringLiteral("qb-legibility"), framedWhileEditing(legibilityScript()), QWebEngineScript::DocumentReady, true));
    scripts.insert(script(QStringLiteral("qb-screenshot"), pageScript(), QWebEngineScript::DocumentReady, true));
    setContextMenuPolicy(Qt::NoContextMenu);
    ++liveViews;
}

ScreenshotWebView::~ScreenshotWebView()
{
    --liveViews;
}

void ScreenshotWebView::removeHandler()
{
    // A second call does nothing. Signals are cut before the object leaves the channel, and
    // nothing sets the flag back.
    if (!m_handlerConnected)
        return;
    m_handlerConnected = false;
    m_channel->disconnect();
    if (QWebChannel *web = m_page->webChannel())
        web->deregisterObject(m_channel);
}

bool ScreenshotWebView::loadPage(const QString &html)
{
    return m_page->loadOwn(html);
}

void ScreenshotWebView::run(const QString &source, std::function<void(const QVariant &)> done)
{
    // The result arrives later, when the view may already be destroyed, so the callback checks a
    // guarded pointer first.
    QPointer<ScreenshotWebView> self(this);
    m_page->runJavaScript(source, QWebEngineScript::ApplicationWorld, [self, done](const QVariant &v) {
        if (self && done)
            done(v);
    });
}

} // namespace qb
