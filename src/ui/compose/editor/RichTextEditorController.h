#pragma once

#include "mail/text/ComposeHTML.h"
#include "ui/compose/editor/EditorWebView.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace qb {

class EditorWebView;

// The owner's handle on a live editor: the formatting the page last reported
// and calls into the page. Holds the web view weakly; calls made before the
// page has loaded or after the view is gone do nothing.
class RichTextEditorController : public QObject
{
    Q_OBJECT
public:
    explicit RichTextEditorController(QObject *parent = nullptr);

    EditorWebView *webView() const { return m_webView; }
    void setWebView(EditorWebView *view) { m_webView = view; }

    RichTextFormat format() const { return m_format; }
    // Observers hear only of a change.
    void setFormat(const RichTextFormat &format);

    // window.editorAPI.<name>(<argument as a script string literal>).
    void call(const QString &name, const std::optional<QString> &argument = std::nullopt);
    void swapSignature(const QString &oldHTML, const QString &newHTML);
    void replaceWritten(const QString &html, const QString &signatureHTML);
    // Sends the content typing has changed but not yet reported; call before
    // saving or sending.
    void flush() { call(QStringLiteral("flush")); }
    void fixSelectedGrammar();
    // A small picture by its address at the caret (a logo in a signature).
    void insertImage(const QString &url) { call(QStringLiteral("image"), url); }
    // A picture in the text at the caret, with a new line under it; usually
    // a data: address. Clicking it offers sizes and moves in the page.
    void insertPicture(const QString &url) { call(QStringLiteral("insertPicture"), url); }

    // The text as a JSON string, which is a valid script string literal.
    static QString javaScriptLiteral(const QString &text);

signals:
    void formatChanged(const qb::RichTextFormat &format);

private:
    void evaluate(const QString &script);

    QPointer<EditorWebView> m_webView;
    RichTextFormat m_format;
};

} // namespace qb
