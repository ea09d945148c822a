#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <optional>

class QWebEngineProfile;
class QWidget;

namespace qb {

class MessageWebView;

// Message web views kept ready before they are needed: two warm ones with
// the blank page, and at most one holding the page expected next. At most
// four views (each with its page) are kept; any beyond that, and any whose
// page process ended, are let go. GUI thread only.
class MessageWebViewPool : public QObject {
    Q_OBJECT
public:
    static MessageWebViewPool &shared();
    explicit MessageWebViewPool(QObject *parent = nullptr);
    ~MessageWebViewPool() override;

    static constexpr int kWarm = 2;
    static constexpr int kKeptBeforeGiveBack = 3;
    // A page text larger than this is not laid out ahead: it would hold its
    // memory for a message that may never be read.
    static constexpr qsizetype kLargestPrepared = 4 * 1024 * 1024;

    // The web view prepared ahead for the page `key`, its load started; or none.
    MessageWebView *show(const QByteArray &key);
    // A web view to show a page in: a warm one, else a new one.
    MessageWebView *take();
    // Takes back a view whose host went or whose prepared page is unwanted.
    void giveBack(MessageWebView *view);
    // Loads a page ahead in a view of the pool.
    void prepare(const QByteArray &key, const QString &html, bool allowsRemoteContent);
    // Makes warm views until there are two.
    void replenish();
    // Whether replenish() has been called: the pool has started.
    bool hasStarted() const { return m_started; }
    // Ends every waiting web view (at quit, while the application still stands).
    void drain();

    // Once `window` is shown and idle (its event loop free for a second), a
    // warm view is shown in it, a pixel in its corner under its other
    // widgets, and taken back a moment later: the view's first showing in
    // the window and the engine's first frame in it then take
    // their time there, never on the first message opened. Once per window,
    // and only after the pool has started.
    void warmWebViewWhenIdle(QWidget *window);
    static bool hasWarmedWebView(const QWidget *window);

    // The one profile of message pages: nothing persists, no cookies, no
    // scripts of the page, no plug-ins.
    static QWebEngineProfile *profile();
    // Web views paint in software into their window's own surface; set
    // before the engine starts (profile() does), as no web view exists yet.
    static void useRasterWebViews();
    // Whether that took: web views (once the engine has started) draw in software.
    static bool drawsInSoftware();
    // Called before the application object exists: with every view drawn
    // in software nothing needs OpenGL, so on X none is set up (the
    // engine's shared context would load the display's driver into the
    // process; without a GPU, Mesa's renderer and LLVM, some 50 MB). A
    // person's own QT_XCB_GL_INTEGRATION is left as it is.
    static void leaveOpenGLUnloaded();
    static MessageWebView *makeWebView(bool loadBlank, QSize size = kFirstViewSize);
    // The size the views take while they wait: a column's last, so that a
    // page laid out ahead is laid out at its width and no view is resized
    // as it shows.
    static constexpr QSize kFirstViewSize{640, 480};
    void noteViewSize(QSize size);
    QSize viewSize() const { return m_viewSize; }

    int warmCount() const;
    std::optional<QByteArray> preparedKey() const;
    bool preparedIsLoading() const { return m_prepared && m_prepared->isLoading; }
    int keptCount() const;

private:
    void watch(MessageWebView *view);
    void dropEnded(MessageWebView *view);

    QList<QPointer<MessageWebView>> m_warm;
    struct Prepared {
        QByteArray key;
        QPointer<MessageWebView> view;
        bool isLoading = false;
        QString html;
        bool allowsRemoteContent = false;
    };
    void startPreparedLoad();
    std::optional<Prepared> m_prepared;
    bool m_isReplenishing = false;
    bool m_started = false;
    // Counts the drains: a replenish a drain overtook makes no view.
    quint64 m_drains = 0;
    QSize m_viewSize = kFirstViewSize;
    void warmWebView(QWidget *window);
};

} // namespace qb
