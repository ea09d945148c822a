#pragma once

#include "ui/web/MessagePageInterceptor.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QVariantMap>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QKeyEvent;
class QMimeData;

namespace qb {

class MessagePageInterceptor;

// What a paste hands the editor's owner instead of the page: files, or a
// picture that came alone (not part of copied HTML or rich text).
struct EditorPasted {
    enum class Kind { files, image };
    Kind kind = Kind::files;
    QList<QUrl> files;
    QByteArray png;

    static std::optional<EditorPasted> read(const QMimeData *data);
    friend bool operator==(const EditorPasted &, const EditorPasted &) = default;
};

// The editor's page: scripts on (the editor is a script), the same network
// guard as message pages, and no navigation but its own load. A clicked link
// opens outside, http, https and mailto only.
class EditorPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit EditorPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // Loads the page's HTML; nothing when the network guard is missing.
    bool loadOwn(const QString &html);
    MessagePageInterceptor *interceptor() const { return m_interceptor; }

    // Only the page's own load navigates; a clicked link opens outside.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // Where a clicked web or mail link goes; none: the desktop's opener.
    std::function<void(const QUrl &)> openLink;

private:
    // Gone with its object: the page then loads nothing.
    QPointer<MessagePageInterceptor> m_interceptor;
    bool m_loadingOwn = false;
};

// Receives the page's messages over the web channel.
class EditorBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void post(const QVariantMap &message) { emit posted(message); }
signals:
    void posted(const QVariantMap &message);
};

// The editor's web view: pasted files and lone pictures go to the owner,
// Paste and Match Style, the page's own undo, a context menu with Paste and
// Match Style (and Fix Grammar when offered), and file drops that become
// attachments instead of page content.
class EditorWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit EditorWebView(QWidget *parent = nullptr);
    ~EditorWebView() override;

    EditorPage *editorPage() const { return m_page; }
    EditorBridge *bridge() const { return m_bridge; }

    std::function<void(const QList<QUrl> &)> onDropFiles;
    std::function<void(bool)> onDragFiles;
    std::function<void(const EditorPasted &)> onPaste;
    // Hears every mouse press on the page, before the page does.
    std::function<void()> onMousePress;
    // Hears every key pressed on the page, before the page does.
    std::function<void(const QKeyEvent &key)> onKeyPress;
    // Fix Grammar is offered in the context menu only when set.
    std::function<void()> fixGrammar;

    void paste();
    void pasteAsPlainText();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void fixSelectedGrammar();

    // The context menu as it would open now (tests look at it).
    QMenu *makeContextMenu();
    // Local files a drag or paste carries.
    static QList<QUrl> localFiles(const QMimeData *data);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);

    EditorPage *m_page = nullptr;
    EditorBridge *m_bridge = nullptr;
};

} // namespace qb
