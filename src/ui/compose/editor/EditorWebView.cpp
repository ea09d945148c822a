/*
 * Hosts the message editor as a web page and decides which input the page gets and which goes to
 * the owner. The page talks to the host through a web channel, set up by two injected scripts, and
 * the host calls back into the page's window.editorAPI. EditorPage lets only its own HTML load and
 * sends clicked links outside. EditorWebView looks at pastes, drops and keys before the engine
 * does: files and lone pictures go to the owner's callbacks, and what is left over goes on to the
 * engine. The channel and scripts must be in place before loadOwn is called.
 */
#include "ui/compose/editor/EditorWebView.h"

#include "platform/base/Logging.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/web/DetailLinks.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewPool.h"

#include <QApplication>
#include <QBuffer>
#include <QChildEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace qb {

namespace {

// Defines the QWebChannel class in the page. It runs at document creation, so the class exists
// when bridgeScript runs at document ready. If the resource can't be opened the source is empty,
// and the bridge then gives up at its own check.
QWebEngineScript channelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(file.readAll());
    QWebEngineScript script;
    script.setName(QStringLiteral("editor-channel"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    return script;
}

// Hands the page's messages to the host once the channel is up; those the
// page posted before wait in its outbox.
QWebEngineScript bridgeScript()
{
    // Shares the main world with the page's scripts, because it replaces their window.editorPost
    // and reads their window.editorAPI. The replacement comes before the outbox is emptied, so
    // later messages go straight to the host.
    QWebEngineScript script;
    script.setName(QStringLiteral("editor-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QStringLiteral(R"js((function () {
  if (typeof QWebChannel !== 'function' || !window.qt || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var host = channel.objects.editorHost;
    window.editorPost = function (m) { host.post(m); };
    if (window.editorAPI) window.editorAPI.takeMessages().forEach(function (m) { host.post(m); });
  });
})();)js"));
    return script;
}

// A link clicked in what the user writes: web and mail addresses go to the
// system's opener; any other scheme (a file, a program's own) goes nowhere.
void openWrittenLink(const QUrl &url, const URLOpener &opener)
{
    // The scheme alone is logged, which keeps the address itself out of the log.
    if (OutsideLinks::kindOf(url) == OutsideLinks::Kind::opens)
        openOutside(url, opener);
    else
        qCInfo(lcMail) << "editor: a clicked link of this scheme is not opened:" << url.scheme().toLower();
}

bool isPasteAsPlainText(const QKeyEvent *event)
{
    // Other flags, such as the keypad's, are masked out so that they don't spoil the exact
    // comparison. Ctrl+V alone doesn't match and stays an ordinary paste.
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return event->key() == Qt::Key_V
        && (mods == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)
            || mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

} // namespace

// Picks out what the owner should handle in place of the engine; an empty result means the engine
// pastes. The order matters: files win over everything, then rich text leaves the paste to the
// engine even if a picture lies beside it, as office programs often offer both. Plain text beside
// a picture does not count, so the picture is taken.
std::optional<EditorPasted> EditorPasted::read(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    const QList<QUrl> files = EditorWebView::localFiles(data);
    if (!files.isEmpty())
        return EditorPasted{Kind::files, files, {}};
    const QStringList formats = data->formats();
    const bool richText = data->hasHtml() || formats.contains(QStringLiteral("text/rtf"))
        || formats.contains(QStringLiteral("text/richtext")) || formats.contains(QStringLiteral("application/rtf"));
    if (richText)
        return std::nullopt;
    if (formats.contains(QStringLiteral("image/png"))) {
        const QByteArray png = data->data(QStringLiteral("image/png"));
        // PNG data is passed on byte for byte, without decoding. If it is empty, the general image
        // data below gets a try.
        if (!png.isEmpty())
            return EditorPasted{Kind::image, {}, png};
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            return std::nullopt;
        // Pictures in another form are encoded as PNG, so the owner gets one format only.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return std::nullopt;
        return EditorPasted{Kind::image, {}, png};
    }
    return std::nullopt;
}

EditorPage::EditorPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // Kept so that loadOwn can check that this same guard is still on the page.
    m_interceptor = MessagePageInterceptor::install(this, false);
    // The editor itself is script, so scripts must run, but they get no clipboard of their own:
    // pastes come in through the view.
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // A link dropped on the page must not replace the message being written.
    settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // The request is never given a page to open in, so no window appears. One the user caused goes
    // to the outside opener; one made by a script alone is dropped.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        if (request.isUserInitiated())
            openWrittenLink(request.requestedUrl(), openLink);
    });
    // Every request for a feature, such as the camera or location, is turned down without asking
    // the user.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
}

bool EditorPage::loadOwn(const QString &html)
{
    // The page takes in HTML from received mail: without its network guard
    // nothing is loaded at all.
    if (!m_interceptor || MessagePageInterceptor::of(this) != m_interceptor) {
        qCWarning(lcMail) << "editor: no remote-content guard on the page; nothing is loaded";
        return false;
    }
    // Set before setHtml, because that load comes back through acceptNavigationRequest and would
    // be refused there without it.
    m_loadingOwn = true;
    setHtml(html, QUrl());
    return true;
}

bool EditorPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The pass is good for one navigation of the main frame and is used up here. A link clicked
    // before the load arrives neither uses it nor gets through by it.
    if (m_loadingOwn && isMainFrame && type != NavigationTypeLinkClicked) {
        m_loadingOwn = false;
        return true;
    }
    // Anything else would replace the page: a clicked link opens outside.
    if (type == NavigationTypeLinkClicked && !url.isEmpty())
        openWrittenLink(url, openLink);
    return false;
}

EditorWebView::EditorWebView(QWidget *parent)
    : QWebEngineView(parent), m_page(new EditorPage(MessageWebViewPool::profile(), this)), m_bridge(new EditorBridge(this))
{
    // The page must be this view's own before anything loads, as the scripts inserted below take
    // effect on pages loaded afterwards.
    setPage(m_page);
    auto *channel = new QWebChannel(this);
    // bridgeScript looks the object up under this very name.
    channel->registerObject(QStringLiteral("editorHost"), m_bridge);
    // The channel has to be in the same world as both scripts, or they would not see its
    // transport.
    m_page->setWebChannel(channel, QWebEngineScript::MainWorld);
    m_page->scripts().insert(channelScript());
    m_page->scripts().insert(bridgeScript());
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

EditorWebView::~EditorWebView() = default;

// Keeps the local files out of a mixed list and drops web addresses. A drag or paste with
// addresses alone gives an empty list and so stays with the engine.
QList<QUrl> EditorWebView::localFiles(const QMimeData *data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files.append(url);
    return files;
}

void EditorWebView::paste()
{
    if (onPaste) {
        // Without an owner's callback, or with nothing for it on the clipboard, the engine does
        // the paste.
        if (const auto pasted = EditorPasted::read(QApplication::clipboard()->mimeData())) {
            onPaste(*pasted);
            return;
        }
    }
    m_page->triggerAction(QWebEnginePage::Paste);
}

void EditorWebView::pasteAsPlainText()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    m_page->runJavaScript(QStringLiteral("window.editorAPI.insertPlain(")
                              + RichTextEditorController::javaScriptLiteral(data->text()) + QLatin1Char(')'),
                          QWebEngineScript::MainWorld);
}

void EditorWebView::undo()
{
    m_page->triggerAction(QWebEnginePage::Undo);
}

void EditorWebView::redo()
{
    m_page->triggerAction(QWebEnginePage::Redo);
}

bool EditorWebView::canUndo() const
{
    // The engine keeps the undo history, so its action's state is the answer.
    return m_page->action(QWebEnginePage::Undo)->isEnabled();
}

bool EditorWebView::canRedo() const
{
    return m_page->action(QWebEnginePage::Redo)->isEnabled();
}

void EditorWebView::fixSelectedGrammar()
{
    if (fixGrammar)
        fixGrammar();
}

// Builds the menu and leaves its disposal to the caller. The engine's items are the page's shared
// actions, so the menu adds or swaps entries of its own and does not change those actions.
QMenu *EditorWebView::makeContextMenu()
{
    // The engine's own menu needs the request it made; without one (a menu
    // asked for from outside a right click) the editing items alone.
    QMenu *menu = nullptr;
    if (lastContextMenuRequest()) {
        menu = createStandardContextMenu();
    } else {
        menu = new QMenu(this);
        for (auto action : {QWebEnginePage::Undo, QWebEnginePage::Redo})
            menu->addAction(m_page->action(action));
        menu->addSeparator();
        for (auto action : {QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste, QWebEnginePage::SelectAll})
            menu->addAction(m_page->action(action));
    }
    // A copy of the list as it is now; items added below don't appear in it.
    QList<QAction *> actions = menu->actions();
    QAction *pasteItem = m_page->action(QWebEnginePage::Paste);
    const auto at = std::find(actions.begin(), actions.end(), pasteItem);
    if (at != actions.end()) {
        auto *plain = new QAction(tr("Paste and Match Style"), menu);
        plain->setObjectName(QStringLiteral("pasteAsPlainText"));
        plain->setEnabled(QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText());
        connect(plain, &QAction::triggered, this, &EditorWebView::pasteAsPlainText);
        // Puts the plain paste right after Paste, or at the end when Paste is the last item.
        QAction *next = at + 1 != actions.end() ? *(at + 1) : nullptr;
        menu->insertAction(next, plain);
        if (!next)
            menu->addAction(plain);
    }
    // Paste takes files and lone pictures for the owner, as the key does.
    if (pasteItem && actions.contains(pasteItem) && onPaste) {
        auto *ours = new QAction(pasteItem->text(), menu);
        // The engine may have its Paste disabled when the clipboard holds only files, which the
        // owner can still take, so either is enough.
        ours->setEnabled(pasteItem->isEnabled() || EditorPasted::read(QApplication::clipboard()->mimeData()));
        connect(ours, &QAction::triggered, this, &EditorWebView::paste);
        // Inserted before the old item is removed, since that item marks the place.
        menu->insertAction(pasteItem, ours);
        menu->removeAction(pasteItem);
    }
    if (fixGrammar && menu->actions().contains(m_page->action(QWebEnginePage::Copy))) {
        auto *fix = new QAction(tr("Fix Grammar"), menu);
        fix->setObjectName(QStringLiteral("fixGrammar"));
        connect(fix, &QAction::triggered, this, &EditorWebView::fixSelectedGrammar);
        QAction *first = menu->actions().value(0);
        // Both insertions go in front of the former first item, which gives Fix Grammar, a
        // separator, then the rest.
        menu->insertAction(first, fix);
        menu->insertSeparator(first);
    }
    return menu;
}

void EditorWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void EditorWebView::childEvent(QChildEvent *event)
{
    QWebEngineView::childEvent(event);
    // The engine takes keys in a child widget.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

// Returns true when the key is used up. An ordinary paste of text returns false, and the engine
// then handles it.
bool EditorWebView::handleKey(QKeyEvent *event)
{
    if (isPasteAsPlainText(event)) {
        pasteAsPlainText();
        return true;
    }
    if (event->matches(QKeySequence::Paste) && onPaste) {
        if (const auto pasted = EditorPasted::read(QApplication::clipboard()->mimeData())) {
            onPaste(*pasted);
            return true;
        }
    }
    return false;
}

bool EditorWebView::eventFilter(QObject *watched, QEvent *event)
{
    // Tabbed into: once the engine has focused the page, the caret goes where
    // the user left it, else where they write (never into the signature).
    if (watched != this && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            const QPointer<EditorPage> page = m_page;
            // Queued, so it runs after the engine has dealt with the focus event that is only
            // being filtered here. The page may be gone by then, hence the QPointer. Focus by
            // mouse is left alone, as the click sets the caret.
            QMetaObject::invokeMethod(this, [page] {
                if (page)
                    page->runJavaScript(QStringLiteral("window.editorAPI && window.editorAPI.focusWritten()"),
                                        QWebEngineScript::MainWorld);
            }, Qt::QueuedConnection);
        }
    }
    // The press is only reported; it still goes on to the engine.
    if (watched != this && event->type() == QEvent::MouseButtonPress && onMousePress)
        onMousePress();
    // Told of every key press in the engine's widget, including those used up as a paste below.
    if (watched != this && event->type() == QEvent::KeyPress && onKeyPress)
        onKeyPress(*static_cast<QKeyEvent *>(event));
    if (watched != this && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPasteAsPlainText(key) || (key->matches(QKeySequence::Paste) && onPaste)) {
            // Accepting the override makes Qt deliver the key as a press instead of triggering a
            // shortcut with the same keys. Nothing is pasted at this stage, or the press that
            // follows would paste a second time.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (handleKey(key))
                return true;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void EditorWebView::dragEnterEvent(QDragEnterEvent *event)
{
    // One local file is enough to keep the drag from the engine; drags of text or web links go on
    // to it.
    if (!localFiles(event->mimeData()).isEmpty()) {
        if (onDragFiles)
            onDragFiles(true);
        // Always a copy: with a move, the source might delete its files after the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QWebEngineView::dragEnterEvent(event);
}

void EditorWebView::dragMoveEvent(QDragMoveEvent *event)
{
    // Uses the same test as on entry, so the engine is not offered moves of a drag it never saw
    // enter.
    if (!localFiles(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QWebEngineView::dragMoveEvent(event);
}

void EditorWebView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Also sent for drags that were never announced with true, so the owner must accept a false
    // without one.
    if (onDragFiles)
        onDragFiles(false);
    QWebEngineView::dragLeaveEvent(event);
}

void EditorWebView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty()) {
        QWebEngineView::dropEvent(event);
        return;
    }
    // A drop brings no leave event, so the end of the drag is reported here, before the files are
    // handed over.
    if (onDragFiles)
        onDragFiles(false);
    if (onDropFiles)
        onDropFiles(files);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace qb
