/*
 * Hosts the editor page in a web view and keeps a C++ copy of what the page last reported. The
 * constructor wires the view, its network guard and the owner's handlers before it starts the
 * load; pageLoaded() then puts in the initial content with one script. After that received() takes
 * the page's messages, whole content or deltas against the last report, and calls the owner.
 * readNow() queues callbacks until a report marked as taken arrives or the read timer gives up.
 * Scripts and corrections finish later, possibly after the widget is gone, so their continuations
 * check a QPointer first.
 */
#include "ui/compose/editor/RichTextEditor.h"

#include "platform/base/StartTask.h"
#include "mail/text/ComposeEditorPage.h"
#include "platform/base/Logging.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/kit/Appearance.h"
#include "ui/web/MessagePageInterceptor.h"

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineScript>

namespace qb {

namespace {

// [prefix length, suffix length, middle] applied to the last report; none
// when it doesn't fit it.
std::optional<QString> applyDelta(const QString &before, const QVariant &delta)
{
    const QVariantList parts = delta.toList();
    // The middle must already be a string: toString() would quietly turn a number into text.
    if (parts.size() != 3 || parts[2].typeId() != QMetaType::QString)
        return std::nullopt;
    bool prefixOK = false;
    bool suffixOK = false;
    const qint64 prefix = parts[0].toLongLong(&prefixOK);
    const qint64 suffix = parts[1].toLongLong(&suffixOK);
    // The two kept ends may touch but not overlap. For "abc", lengths 2 and 2 add up to 4, more
    // than 3, and joining them would repeat the "b".
    if (!prefixOK || !suffixOK || prefix < 0 || suffix < 0 || prefix + suffix > before.size())
        return std::nullopt;
    // With "Hello world" before and [6, 0, "there"], left(6) keeps "Hello ", right(0) keeps
    // nothing, and the result is "Hello there".
    return before.left(prefix) + parts[2].toString() + before.right(suffix);
}

} // namespace

RichTextEditor::RichTextEditor(RichTextEditorController *controller, Options options, Handlers handlers, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options)), m_handlers(std::move(handlers))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new EditorWebView(this);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    // The ground under the page, so resizing never flashes white in dark.
    m_view->page()->setBackgroundColor(m_options.isDark ? QColor(40, 40, 40) : QColor(Qt::white));
    m_view->onDropFiles = m_handlers.onDropFiles;
    m_view->onDragFiles = m_handlers.onDragFiles;
    m_view->onPaste = m_handlers.onPaste;
    // The view offers Fix Grammar only when its function is set, so it gets one only if the owner
    // can correct. The wrapper goes through this widget, which runs the whole exchange with the
    // page.
    if (m_handlers.fixGrammar)
        m_view->fixGrammar = [this] { fixSelectedGrammar(); };
    if (m_controller)
        m_controller->setWebView(m_view);
    connect(m_view->bridge(), &EditorBridge::posted, this, &RichTextEditor::received);
    connect(m_view->page(), &QWebEnginePage::loadFinished, this, &RichTextEditor::pageLoaded);
    // The guard's rules and its observer are set before loadOwn(), so that they cover the page's
    // first requests too.
    if (MessagePageInterceptor *guard = m_view->editorPage()->interceptor()) {
        guard->setAllowsRemoteContent(!m_options.blocksRemoteContent);
        guard->setObserver(m_options.requests);
    }
    m_view->editorPage()->openLink = m_options.openLink;
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    connect(m_readTimer, &QTimer::timeout, this, &RichTextEditor::readLimitReached);
    // Remembers which colours go into the HTML below. The scheme may change while the page loads,
    // and pageLoaded() compares the two.
    m_madeDark = m_options.isDark;
    m_view->editorPage()->loadOwn(
        ComposeEditorPage::page(m_options.isDark, m_options.fontFamily, m_options.fontSize));
    followScheme(this, [this] { setDark(schemeOf(this) == ColorScheme::dark); });
}

void RichTextEditor::setDark(bool dark)
{
    if (dark == m_options.isDark)
        return;
    m_options.isDark = dark;
    m_view->page()->setBackgroundColor(dark ? QColor(40, 40, 40) : QColor(Qt::white));
    // Before loading ends there is no sheet to swap; the new value waits in m_options and
    // pageLoaded() applies it.
    if (m_loaded)
        applyColours();
}

// The page was made in one appearance; its colour sheet is swapped in place.
void RichTextEditor::applyColours()
{
    const bool dark = m_options.isDark;
    // Packing the sheet into a one-element JSON array leaves the quoting of quotes and line breaks
    // to the serializer; the script takes the text out again with [0].
    const QString sheet = QString::fromUtf8(
        QJsonDocument(QJsonArray{ComposeEditorPage::colourSheet(dark)}).toJson(QJsonDocument::Compact));
    // The application world sees the same document as the page but not its script globals, which
    // is enough to replace the text of one element.
    m_view->page()->runJavaScript(
        QStringLiteral("(function(s){var e=document.getElementById('qb-colours');if(e)e.textContent=s;})(%1[0])").arg(sheet),
        QWebEngineScript::ApplicationWorld);
}

RichTextEditor::~RichTextEditor() = default;

void RichTextEditor::setHandlers(Handlers handlers)
{
    m_handlers.onChange = std::move(handlers.onChange);
    m_handlers.onDragFiles = std::move(handlers.onDragFiles);
    m_handlers.onPaste = std::move(handlers.onPaste);
    m_handlers.onEscape = std::move(handlers.onEscape);
    m_handlers.onFixFailed = std::move(handlers.onFixFailed);
    // An empty fixGrammar leaves the earlier one in force, while the handlers above are cleared by
    // an empty one.
    if (handlers.fixGrammar) {
        m_handlers.fixGrammar = std::move(handlers.fixGrammar);
        m_view->fixGrammar = [this] { fixSelectedGrammar(); };
    }
    // The view holds its own copies of these two, so they are handed over again. The others are
    // looked up in m_handlers when they are needed.
    m_view->onDragFiles = m_handlers.onDragFiles;
    m_view->onPaste = m_handlers.onPaste;
}

void RichTextEditor::readNow(std::function<void()> then)
{
    if (!m_loaded) {
        then();
        return;
    }
    // Several reads may wait at once; a single answer from the page serves them all.
    m_reads.append(std::move(then));
    QWidget *focus = QApplication::focusWidget();
    if (focus && m_view->isAncestorOf(focus)) {
        // Behind the keys still on their way to the page: asked by a script,
        // the page could answer before the last of them had arrived.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F24, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        QApplication::sendEvent(focus, &release);
        // Leaves readLimitReached() one more step to try, the direct question, before it gives up.
        m_askedDirectly = false;
    } else {
        m_view->page()->runJavaScript(QStringLiteral("window.editorAPI.take()"), QWebEngineScript::MainWorld);
        m_askedDirectly = true;
    }
    // Starting a running timer begins its wait anew, so a later read also extends the wait of
    // those already queued.
    m_readTimer->start(readLimit);
}

void RichTextEditor::readLimitReached()
{
    if (m_reads.isEmpty())
        return;
    // The keyboard route got no answer in time, so the page is asked by script and given the same
    // limit again. With the default of 1500 ms such a read ends after about 3000 ms at the latest,
    // a direct one after 1500 ms, unless another read restarts the timer.
    if (!m_askedDirectly) {
        m_askedDirectly = true;
        m_view->page()->runJavaScript(QStringLiteral("window.editorAPI.take()"), QWebEngineScript::MainWorld);
        m_readTimer->start(readLimit);
        return;
    }
    // The page doesn't answer (its process is gone): the last report it is.
    qCWarning(lcMail) << "editor: the page did not answer a read; its last report is taken";
    finishReads();
}

void RichTextEditor::finishReads()
{
    // The timer stops and the list is emptied before the first callback runs. A callback may call
    // readNow() itself: its entry then lands in the new list, and the timer it starts keeps
    // running.
    m_readTimer->stop();
    const auto reads = std::exchange(m_reads, {});
    for (const auto &read : reads)
        read();
}

void RichTextEditor::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    // Kept even when the page has no editorAPI yet and the script does nothing: pageLoaded() sends
    // the state again if it is off.
    m_editable = editable;
    m_view->page()->runJavaScript(QStringLiteral("window.editorAPI && window.editorAPI.setEditable(%1)")
                                      .arg(editable ? QStringLiteral("true") : QStringLiteral("false")),
                                  QWebEngineScript::MainWorld);
}

void RichTextEditor::fixSelectedGrammar()
{
    if (!m_handlers.fixGrammar || !m_loaded)
        return;
    QPointer<RichTextEditor> self(this);
    m_view->page()->runJavaScript(QStringLiteral("window.editorAPI.beginFix()"), QWebEngineScript::MainWorld,
                                  [self](const QVariant &result) {
                                      // Nothing to fix, a fix running, or no page script yet.
                                      if (!self || result.typeId() != QMetaType::QString || result.toString().isEmpty())
                                          return;
                                      startTask(self->correct(result.toString()));
                                  });
}

// The text is taken by value, because the coroutine goes on after its caller has returned and a
// reference could dangle.
QCoro::Task<void> RichTextEditor::correct(QString text)
{
    QPointer<RichTextEditor> self(this);
    // The handler may outlive a change of handlers while it runs.
    const auto fix = m_handlers.fixGrammar;
    std::optional<QString> corrected;
    QString reason;
    // Covers both a handler that throws when called and a task that fails while awaited. An empty
    // answer still counts as a correction; only a failure leaves `corrected` unset.
    try {
        QCoro::Task<QString> fixing = fix(text);
        corrected = co_await fixing;
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown error");
    }
    // The widget may have been destroyed during the wait. `self` lives in the coroutine's frame,
    // so it can be checked before any member is touched.
    if (!self)
        co_return;
    // endFix() is called after a failure too, with null, so that the fix opened by beginFix() is
    // closed in the page.
    const QString argument = corrected ? RichTextEditorController::javaScriptLiteral(*corrected) : QStringLiteral("null");
    m_view->page()->runJavaScript(QStringLiteral("window.editorAPI.endFix(") + argument + QLatin1Char(')'),
                                  QWebEngineScript::MainWorld);
    if (!corrected && m_handlers.onFixFailed)
        m_handlers.onFixFailed(reason);
}

void RichTextEditor::pageLoaded(bool ok)
{
    // Once a load has succeeded, later signals are ignored, or the initial content would replace
    // what the user has written. After a failed load the flag stays false and a later success
    // still counts.
    if (m_loaded)
        return;
    m_loaded = ok;
    if (!ok) {
        emit loaded(false);
        return;
    }
    if (m_options.isDark != m_madeDark)
        applyColours();
    // Reports after the first carry only what changed: typing above a long
    // quote must not send the whole quote through the GUI thread per pause.
    QString script = QStringLiteral("window.editorAPI.set(")
        + RichTextEditorController::javaScriptLiteral(m_options.initialHTML)
        + QStringLiteral("); window.editorAPI.sendDeltas(); window.editorAPI.resend();");
    // That first report is the baseline, taken while the user waits for the
    // page anyway; it is no change of the owner's.
    m_expectsBaseline = true;
    // Everything from here is added to the same script, after set(), so these calls find the
    // initial content in place.
    if (!m_options.signatureHTML.isEmpty())
        script += QStringLiteral(" window.editorAPI.setSignature(")
            + RichTextEditorController::javaScriptLiteral(m_options.signatureHTML) + QStringLiteral(");");
    if (m_options.takesFocusOnLoad)
        script += QStringLiteral(" window.editorAPI.focusStart();");
    if (!m_options.matchesPastedStyle)
        script += QStringLiteral(" window.editorAPI.keepPastedStyle();");
    if (m_handlers.onEscape)
        script += QStringLiteral(" window.editorAPI.catchEscape();");
    if (!m_editable)
        script += QStringLiteral(" window.editorAPI.setEditable(false);");
    QPointer<RichTextEditor> self(this);
    // The owner hears of the load only when the script has run, so the content is set by then.
    m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self](const QVariant &) {
        if (self)
            emit self->loaded(true);
    });
    // focusStart() works inside the page; the widget needs the keyboard focus as well for keys to
    // get there.
    if (m_options.takesFocusOnLoad)
        m_view->setFocus(Qt::OtherFocusReason);
}

// A message is told apart by its keys, tried in this order: escape, format, whole content, delta.
// Anything else is dropped without a call to the owner.
void RichTextEditor::received(const QVariantMap &message)
{
    if (message.value(QStringLiteral("escape")).typeId() == QMetaType::Bool
        && message.value(QStringLiteral("escape")).toBool()) {
        if (m_handlers.onEscape)
            m_handlers.onEscape();
        return;
    }
    const QVariant format = message.value(QStringLiteral("format"));
    if (format.typeId() == QMetaType::QVariantMap) {
        if (m_controller)
            m_controller->setFormat(RichTextFormat::fromEditorState(format.toMap()));
        return;
    }
    const QVariant html = message.value(QStringLiteral("html"));
    const QVariant text = message.value(QStringLiteral("text"));
    const bool taken = message.value(QStringLiteral("taken")).toBool();
    if (html.typeId() == QMetaType::QString && text.typeId() == QMetaType::QString) {
        const bool changed = !m_hasReport || m_html != html.toString() || m_text != text.toString();
        m_html = html.toString();
        m_text = text.toString();
        m_hasReport = true;
        // The answer to a read. The owner hears of changed content before the waiting callbacks
        // run, so a save made in one of them sees the current text.
        if (taken) {
            if (changed && !m_expectsBaseline && m_handlers.onChange)
                m_handlers.onChange(m_html, m_text);
            finishReads();
            return;
        }
        // The first whole report that no read asked for is only stored, as the base for later
        // deltas.
        if (m_expectsBaseline) {
            m_expectsBaseline = false;
            return;
        }
    } else if (message.contains(QStringLiteral("htmlDelta")) && message.contains(QStringLiteral("textDelta"))) {
        // A delta means nothing without a report to apply it to, so it then counts as out of step.
        const auto newHTML = m_hasReport ? applyDelta(m_html, message.value(QStringLiteral("htmlDelta"))) : std::nullopt;
        const auto newText = m_hasReport ? applyDelta(m_text, message.value(QStringLiteral("textDelta"))) : std::nullopt;
        if (!newHTML || !newText) {
            // Out of step with the page: ask for the whole content again.
            m_view->page()->runJavaScript(QStringLiteral("window.editorAPI.resend()"), QWebEngineScript::MainWorld);
            return;
        }
        // Both are replaced only when both deltas fit, so HTML and text stay from the same moment.
        m_html = *newHTML;
        m_text = *newText;
    } else {
        return;
    }
    if (m_handlers.onChange)
        m_handlers.onChange(m_html, m_text);
}

} // namespace qb
