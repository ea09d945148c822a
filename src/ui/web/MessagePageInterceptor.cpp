/*
 * Decides, request by request, what a page may load. install() attaches one guard to a page and
 * records it in a dynamic property, where of() finds it again; a second install() only updates the
 * remote content choice. interceptRequest() first looks for the page's own file, then asks
 * allows(), and last tells the observer the verdict. The choice is atomic, while the file and the
 * observer share one mutex.
 */
#include "ui/web/MessagePageInterceptor.h"

#include <QMutex>
#include <QWebEnginePage>

namespace qb {

namespace {

constexpr const char *kProperty = "quillboxInterceptor";

} // namespace

MessagePageInterceptor::MessagePageInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

namespace {

// What "remote content" means: what a page needs to look as sent. Every
// other kind, named or not, stays blocked.
bool isRemoteContentKind(QWebEngineUrlRequestInfo::ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        return true;
    default:
        return false;
    }
}

} // namespace

bool MessagePageInterceptor::allows(const QUrl &url, bool allowsRemoteContent,
                                    QWebEngineUrlRequestInfo::ResourceType type)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about"))
        return true;
    // With remote content allowed, an https image passes while an https script or subframe is
    // blocked; without it both are.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return allowsRemoteContent && !url.host().isEmpty() && isRemoteContentKind(type);
    return false;
}

void MessagePageInterceptor::setPageFile(const QUrl &file)
{
    QMutexLocker lock(&m_mutex);
    m_pageFile = file;
}

void MessagePageInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    bool ownFile = false;
    if (info.requestUrl().isLocalFile()) {
        QMutexLocker lock(&m_mutex);
        // Only an exact address match loaded as the main frame passes: the same file asked for as
        // an image goes on to allows(), which refuses the file scheme.
        ownFile = !m_pageFile.isEmpty() && info.requestUrl() == m_pageFile
            && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    }
    const bool blocked = !ownFile && !allows(info.requestUrl(), m_allowsRemote.load(), info.resourceType());
    if (blocked)
        info.block(true);
    Observer observer;
    {
        // Copied under the lock and called after its release, so an observer that calls
        // setObserver() does not deadlock on the non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        observer = m_observer;
    }
    if (observer)
        observer(info.requestUrl(), blocked);
}

MessagePageInterceptor *MessagePageInterceptor::install(QWebEnginePage *page, bool allowsRemoteContent)
{
    if (!page)
        return nullptr;
    if (auto *existing = of(page)) {
        existing->setAllowsRemoteContent(allowsRemoteContent);
        return existing;
    }
    auto *interceptor = new MessagePageInterceptor(page);
    interceptor->setAllowsRemoteContent(allowsRemoteContent);
    page->setUrlRequestInterceptor(interceptor);
    // Stored as QObject * because of() reads that type back.
    page->setProperty(kProperty, QVariant::fromValue(static_cast<QObject *>(interceptor)));
    // A guard that goes leaves no stale answer behind: the page then has none.
    QObject::connect(interceptor, &QObject::destroyed, page, [page] { page->setProperty(kProperty, QVariant()); });
    return interceptor;
}

MessagePageInterceptor *MessagePageInterceptor::of(const QWebEnginePage *page)
{
    if (!page)
        return nullptr;
    return qobject_cast<MessagePageInterceptor *>(page->property(kProperty).value<QObject *>());
}

void MessagePageInterceptor::setObserver(Observer observer)
{
    QMutexLocker lock(&m_mutex);
    m_observer = std::move(observer);
}

} // namespace qb
