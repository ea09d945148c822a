#pragma once

#include <QMutex>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <atomic>
#include <functional>

class QWebEnginePage;

namespace qb {

// Stands between a message page and the network. Blocked unless the user
// allowed remote content for the page shown: then web pictures, style
// sheets and fonts load (and the page itself), and still nothing else: no
// media, frames, objects, requests of the page's own, pings or prefetches,
// and no kind the engine adds later. Whatever the choice, a page only ever
// reads what it carries itself (data: addresses) and, when allowed, http
// and https: no files, no other schemes. One per page.
class MessagePageInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit MessagePageInterceptor(QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    bool allowsRemoteContent() const { return m_allowsRemote.load(); }
    // The one file the page may read: its own text, when it was too long to
    // be given as an address.
    void setPageFile(const QUrl &file);
    void setAllowsRemoteContent(bool allows) { m_allowsRemote.store(allows); }

    // Whether a page with these choices may fetch `url` as a resource of `type`.
    static bool allows(const QUrl &url, bool allowsRemoteContent, QWebEngineUrlRequestInfo::ResourceType type);

    // Installs a blocking interceptor on any page of ours that shows
    // received HTML (the message page, a printed page, an editor), owned by
    // the page. Returns it, so the caller can allow remote content later.
    static MessagePageInterceptor *install(QWebEnginePage *page, bool allowsRemoteContent = false);
    // The interceptor installed on `page` by install(), or none: a page
    // without one must not be given received HTML.
    static MessagePageInterceptor *of(const QWebEnginePage *page);

    // Sees every request this page's guard decided, with the decision.
    using Observer = std::function<void(const QUrl &url, bool blocked)>;
    void setObserver(Observer observer);

private:
    std::atomic<bool> m_allowsRemote{false};
    mutable QMutex m_mutex;
    QUrl m_pageFile;
    Observer m_observer;
};

} // namespace qb
