#pragma once

#include "ui/web/MessageWebView.h"

#include <QObject>
#include <QVariantMap>
#include <QWebEngineView>
#include <functional>

namespace qb {

// Whether a screenshot page may go to `url`: only "about" addresses (the
// message's inline frame) ever load.
bool allowsScreenshotNavigation(const QUrl &url);

// The page of a screenshot: the message page's policy (its own scripts off,
// remote loads stopped by its interceptor unless allowed), our scripts in
// every frame, no navigation but its own load and the inline frame.
class ScreenshotWebPage : public MessageWebPage {
    Q_OBJECT
public:
    ScreenshotWebPage(bool allowsRemoteContent, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};

// What the page posts to "screenshot": one dictionary per message.
class ScreenshotChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void post(const QVariant &body);
signals:
    void posted(const QVariantMap &body);
};

// A web view made for screenshot pages (the editor's on screen, the
// renderer's off screen): its page, the three scripts and the channel.
class ScreenshotWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit ScreenshotWebView(bool allowsRemoteContent, QWidget *parent = nullptr);
    ~ScreenshotWebView() override;

    ScreenshotWebPage *screenshotPage() const { return m_page; }
    ScreenshotChannel *channel() const { return m_channel; }
    // Disconnects the channel: later posts go nowhere.
    void removeHandler();
    bool hasHandler() const { return m_handlerConnected; }
    // Loads page text; false when the page refused it (no guard).
    bool loadPage(const QString &html);
    // Runs a script in our world; `done` gets its value, never after the view is gone.
    void run(const QString &script, std::function<void(const QVariant &)> done = {});

    // The scripts every screenshot page gets, in order (tests).
    static QString bridgeScript();
    static QString linkScript();
    static QString legibilityScript();
    // The page script with its tallest-frame height filled in.
    static QString pageScript();
    // A script for the message's frame only, and only while the page is not
    // in its export form.
    static QString framedWhileEditing(const QString &script);
    // How many exist now (tests).
    static int instances();

private:
    ScreenshotWebPage *m_page;
    ScreenshotChannel *m_channel;
    bool m_handlerConnected = true;
};

} // namespace qb
