#pragma once

#include "ui/web/MessageContextActions.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessagePages.h"
#include "ui/web/MessageWebView.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractScrollArea;
class QTimer;

namespace qb {

class MessageTranslation;


// Shows one message page in a web view from the pool: loads it with remote
// content blocked unless allowed, zooms a page wider than the view out to
// its width and, when embedded in a scrolling column, takes the height of
// the page's content (kept per message for the next showing). Gives the
// web view back to the pool when it goes.
// Embedded in a scrolling column, the host is as tall as the page but its
// web view only as tall as the column's viewport: the view stays over the
// part of the host in sight and the page scrolls inside it to match, so a
// new page or a new height never resizes the web engine's surface.
class MessageWebViewHost : public QWidget {
    Q_OBJECT
public:
    explicit MessageWebViewHost(QWidget *parent = nullptr);
    ~MessageWebViewHost() override;

    // The view's values; set them, then show a page with setPage().
    void setEmbedded(bool embedded);
    void setDarkens(bool darkens) { m_darkens = darkens; }
    void setHeightKey(const QString &key) { m_heightKey = key; }
    void setPainted(std::function<void()> painted) { m_painted = std::move(painted); }
    void setTextScale(double scale);
    void setTranslation(MessageTranslation *translation);
    void setKeeps(KeepAction keeps) { m_keeps = std::move(keeps); }
    void setPrints(PrintAction prints) { m_prints = std::move(prints); }
    const KeepAction &keeps() const { return m_keeps; }
    const PrintAction &prints() const { return m_prints; }
    // Sees every request of the pages shown from the next load on, decided by their guard.
    void setRequestObserver(MessagePageInterceptor::Observer observer) { m_requestObserver = std::move(observer); }
    // The save dialog and alert sound of the page's commands; none: the desktop's.
    void setDesktop(PageDesktop desktop) { m_desktop = std::move(desktop); }
    const PageDesktop &desktop() const { return m_desktop; }

    // Shows `page` (an update: nothing reloads for the same text and choice).
    void setPage(const MessagePage &page, bool allowsRemoteContent);

    // The height the column gives the page, when embedded.
    std::optional<int> contentHeight() const { return m_contentHeight; }
    MessageWebView *webView() const { return m_view; }
    bool pageIsIn() const { return m_pageIsIn; }
    double zoom() const;
    // The page now shown has painted.
    bool isPainted() const;
    // The page could not be shown: it was not laid out within the time
    // limit, or its page process ended twice. The web view is let go (never
    // back to the pool, where another message would wait behind it).
    bool hasFailed() const { return m_failed; }

    // How long a page may take to be laid out; 15 s unless set. Applies
    // from the next page on.
    static constexpr int kLoadTimeLimitMs = 15000;
    void setLoadTimeLimit(int ms) { m_limitMs = ms; }

    // The page's reports (the web view's receiver calls these).
    void contentMeasured(double width, double height, double at);
    void heightChanged(double height);
    // The page scrolled itself (keys, find, a fragment link) to `y`, in its
    // own pixels: the column follows.
    void pageScrolled(double y);

signals:
    void contentHeightChanged(int height);
    void paintedPage();
    void pageFailed();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeView(const MessagePage &page, bool allowsRemoteContent);
    void adoptPrepared(const MessagePage &page, bool allowsRemoteContent);
    void load(const QString &html, bool allowsRemoteContent);
    void startLoad(const QString &html, bool allowsRemoteContent);
    void loadFinished(bool ok);
    void fitWidth(bool afterMeasurement);
    void measureWidth();
    void measureHeight(bool zoomChanged, double zoom);
    void settleFromPrepared();
    void applyTextScale();
    void notePainted();
    void processEnded();
    void fail(const char *why);
    void writeHeight(int height);
    void applyBackground(MailHTML::Look look);
    // The opaque colour of what the host lies on.
    QColor groundBehind() const;
    void setZoom(double zoom);
    qint64 sinceLoad() const;
    // The scroll area whose viewport the host lies in, watched for moves.
    void followColumn();
    // The view's place in the host, and the page's scroll to match it.
    QRect viewPlace() const;
    // The height the column gives a view in sight.
    int columnTall() const;
    void placeView();

    QPointer<MessageWebView> m_view;
    bool m_embedded = false;
    bool m_darkens = false;
    QString m_heightKey;
    std::function<void()> m_painted;
    double m_textScale = 1;
    QPointer<MessageTranslation> m_translation;
    KeepAction m_keeps;
    PrintAction m_prints;
    PageDesktop m_desktop;
    MessagePageInterceptor::Observer m_requestObserver;

    std::optional<int> m_contentHeight;
    double m_appliedScale = 1;
    bool m_pageIsIn = false;
    std::optional<QString> m_paintedPage;
    struct Shown {
        QString html;
        bool allowsRemoteContent = false;
    };
    std::optional<Shown> m_shown;
    double m_contentWidth = 0;
    double m_measuredAt = 0;
    quint64 m_measuring = 0; // generation of the pending height measurement
    QElapsedTimer m_loadStarted;
    QTimer *m_limit = nullptr;
    int m_limitMs = kLoadTimeLimitMs;
    bool m_failed = false;
    // The page whose process ended last: ending again, it fails.
    std::optional<QString> m_endedPage;
    bool m_heightSettled = false;
    std::optional<MailHTML::Look> m_look;
    QPointer<QAbstractScrollArea> m_area;
    QList<QPointer<QWidget>> m_followed;
    // The page's scroll last asked for, in the view's points.
    int m_pageScroll = 0;
};

} // namespace qb
