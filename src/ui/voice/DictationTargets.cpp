/*
 * Gives dictated words a place to go: find() takes the widget that has the focus, and forWidget()
 * wraps it as a line edit, a text edit or the web-based editor, or returns null when it can't take
 * text. A wrapper can remove a space typed just before the caret and insert words, adding a space
 * where they would run into the text before. Wrappers hold their widget through a QPointer, so one
 * kept after the widget is destroyed does nothing.
 */
#include "ui/voice/DictationTargets.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

namespace qb::DictationTargets {

// Acts only on a bare caret inside a text node (type 3) with whitespace right before it. Unlike
// the Qt widgets' versions, it also removes whitespace other than a plain space.
const QLatin1StringView kRemoveTypedSpace(
    "(function(){var s=window.getSelection();if(!s.rangeCount||!s.isCollapsed)return;var r=s.getRangeAt(0),n=r.startContainer,o=r.startOffset;\n"
    "if(n.nodeType===3&&o>0&&/\\s/.test(n.data.charAt(o-1)))document.execCommand('delete');})()");

// QJsonDocument takes an array or object, so the text travels in a one-item array whose brackets
// are then cut off. The serialiser escapes quotes, backslashes and line breaks, so the words can't
// end the literal early.
QString javaScriptLiteral(const QString &text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (json.size() < 2)
        return QStringLiteral("\"\"");
    return QString::fromUtf8(json.sliced(1, json.size() - 2));
}

// `b` is the character before the selection's start, empty at the start of a text node. After
// "go", the words "now" go in as " now"; after "go " no space is added.
QString insertScript(const QString &words)
{
    return QStringLiteral("(function(t){var s=window.getSelection(),b='';if(s.rangeCount){var r=s.getRangeAt(0),n=r.startContainer,o=r.startOffset;\n"
                          "if(n.nodeType===3&&o>0)b=n.data.charAt(o-1);}document.execCommand('insertText',false,(b&&!/\\s/.test(b)?' ':'')+t);})(")
        + javaScriptLiteral(words) + QLatin1Char(')');
}

namespace {

// A text document marks paragraph ends with U+2029 and soft breaks with U+2028; words that start a
// line get no space.
bool needsSpaceBefore(QChar c) { return !c.isSpace() && c != QChar::LineSeparator && c != QChar::ParagraphSeparator; }

class LineEditTarget : public DictationTarget {
public:
    explicit LineEditTarget(QLineEdit *edit) : m_edit(edit) {}
    Kind kind() const override { return Kind::text; }
    bool isAlive() const override { return !m_edit.isNull(); }
    QWindow *window() const override { return m_edit ? m_edit->window()->windowHandle() : nullptr; }
    void removeTypedSpace() override
    {
        if (!m_edit || m_edit->hasSelectedText())
            return;
        const int at = m_edit->cursorPosition();
        if (at >= 1 && m_edit->text().at(at - 1) == QLatin1Char(' ')) {
            // Selecting and replacing with nothing keeps the undo history, which setText() would
            // clear.
            m_edit->setSelection(at - 1, 1);
            m_edit->insert(QString());
        }
    }
    void insert(const QString &words) override
    {
        if (!m_edit)
            return;
        // insert() replaces a selection, so the character that matters is the one before the
        // selection, not before the cursor.
        const int start = m_edit->hasSelectedText() ? m_edit->selectionStart() : m_edit->cursorPosition();
        const QString text = m_edit->text();
        const bool space = start >= 1 && start <= text.size() && needsSpaceBefore(text.at(start - 1));
        // This reason leaves the selection alone; focus by Tab would select all the text, and the
        // insertion would replace it.
        m_edit->setFocus(Qt::OtherFocusReason);
        m_edit->insert((space ? QStringLiteral(" ") : QString()) + words);
    }

private:
    QPointer<QLineEdit> m_edit;
};

// QTextEdit and QPlainTextEdit alike, through their text cursor.
template<typename Edit>
class TextEditTarget : public DictationTarget {
public:
    explicit TextEditTarget(Edit *edit) : m_edit(edit) {}
    Kind kind() const override { return Kind::text; }
    bool isAlive() const override { return !m_edit.isNull(); }
    QWindow *window() const override { return m_edit ? m_edit->window()->windowHandle() : nullptr; }
    void removeTypedSpace() override
    {
        if (!m_edit)
            return;
        QTextCursor c = m_edit->textCursor();
        if (c.hasSelection() || c.position() < 1)
            return;
        if (m_edit->document()->characterAt(c.position() - 1) != QLatin1Char(' '))
            return;
        c.deletePreviousChar();
        m_edit->setTextCursor(c);
    }
    void insert(const QString &words) override
    {
        if (!m_edit)
            return;
        // textCursor() is a copy, so it is handed back below to make its position the widget's
        // own.
        QTextCursor c = m_edit->textCursor();
        const int start = c.selectionStart();
        const bool space = start >= 1 && needsSpaceBefore(m_edit->document()->characterAt(start - 1));
        m_edit->setFocus(Qt::OtherFocusReason);
        c.insertText((space ? QStringLiteral(" ") : QString()) + words);
        m_edit->setTextCursor(c);
    }

private:
    QPointer<Edit> m_edit;
};

class EditorTarget : public DictationTarget {
public:
    explicit EditorTarget(QWebEngineView *view) : m_view(view) {}
    Kind kind() const override { return Kind::editor; }
    bool isAlive() const override { return !m_view.isNull(); }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    void removeTypedSpace() override
    {
        if (m_view)
            m_view->page()->runJavaScript(QString(kRemoveTypedSpace));
    }
    void insert(const QString &words) override
    {
        if (!m_view)
            return;
        m_view->setFocus(Qt::OtherFocusReason);
        m_view->page()->runJavaScript(insertScript(words));
    }

private:
    QPointer<QWebEngineView> m_view;
};

} // namespace

// Read-only fields are refused, and a line edit must echo normally, so password fields get no
// dictated text.
std::shared_ptr<DictationTarget> forWidget(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        if (line->isReadOnly() || line->echoMode() != QLineEdit::Normal)
            return nullptr;
        return std::make_shared<LineEditTarget>(line);
    }
    if (auto *text = qobject_cast<QTextEdit *>(widget))
        return text->isReadOnly() ? nullptr : std::make_shared<TextEditTarget<QTextEdit>>(text);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return plain->isReadOnly() ? nullptr : std::make_shared<TextEditTarget<QPlainTextEdit>>(plain);
    // The rich-text editor: the focus sits in its web view's render widget.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (w->inherits("qb::EditorWebView"))
            if (auto *view = qobject_cast<QWebEngineView *>(w))
                return std::make_shared<EditorTarget>(view);
    // Other web views end here too: only a qb::EditorWebView on the way up the parents counts as
    // the editor.
    return nullptr;
}

std::shared_ptr<DictationTarget> find(QWindow *window)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    // A null `window` accepts the focus in whichever window of the application has it.
    if (window && focus->window()->windowHandle() != window)
        return nullptr;
    return forWidget(focus);
}

} // namespace qb::DictationTargets
