#include "ui/compose/editor/RichTextEditor.h"

#include "mail/text/ComposeEditorPage.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/reading/MessagePageInterceptor.h"

#include <QVBoxLayout>
#include <QWebEngineScript>

namespace qb {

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
    if (m_controller)
        m_controller->setWebView(m_view);
    connect(m_view->bridge(), &EditorBridge::posted, this, &RichTextEditor::received);
    connect(m_view->page(), &QWebEnginePage::loadFinished, this, &RichTextEditor::pageLoaded);
    if (MessagePageInterceptor *guard = m_view->editorPage()->interceptor())
        guard->setAllowsRemoteContent(!m_options.blocksRemoteContent);
    m_view->editorPage()->loadOwn(
        ComposeEditorPage::page(m_options.isDark, m_options.fontFamily, m_options.fontSize));
}

RichTextEditor::~RichTextEditor() = default;

void RichTextEditor::setHandlers(Handlers handlers)
{
    m_handlers.onChange = std::move(handlers.onChange);
    m_handlers.onDragFiles = std::move(handlers.onDragFiles);
    m_handlers.onPaste = std::move(handlers.onPaste);
    m_handlers.onEscape = std::move(handlers.onEscape);
    m_view->onDragFiles = m_handlers.onDragFiles;
    m_view->onPaste = m_handlers.onPaste;
}

void RichTextEditor::pageLoaded(bool ok)
{
    if (m_loaded)
        return;
    m_loaded = ok;
    if (!ok) {
        emit loaded(false);
        return;
    }
    QString script = QStringLiteral("window.editorAPI.set(")
        + RichTextEditorController::javaScriptLiteral(m_options.initialHTML) + QStringLiteral(");");
    if (m_options.takesFocusOnLoad)
        script += QStringLiteral(" window.editorAPI.focusStart();");
    if (!m_options.matchesPastedStyle)
        script += QStringLiteral(" window.editorAPI.keepPastedStyle();");
    if (m_handlers.onEscape)
        script += QStringLiteral(" window.editorAPI.catchEscape();");
    QPointer<RichTextEditor> self(this);
    m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self](const QVariant &) {
        if (self)
            emit self->loaded(true);
    });
    if (m_options.takesFocusOnLoad)
        m_view->setFocus(Qt::OtherFocusReason);
}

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
    if (html.typeId() == QMetaType::QString && text.typeId() == QMetaType::QString && m_handlers.onChange)
        m_handlers.onChange(html.toString(), text.toString());
}

} // namespace qb
