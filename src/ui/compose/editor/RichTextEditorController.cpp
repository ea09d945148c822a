/*
 * Turns the owner's calls into scripts for the editor page and announces changes of format.
 * Scripts go through evaluate(), which drops them when the view is gone, and text put into them is
 * first quoted by javaScriptLiteral(). Grammar fixes go to the view instead, since they need an
 * answer.
 */
#include "ui/compose/editor/RichTextEditorController.h"

#include "ui/compose/editor/EditorWebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace qb {

RichTextEditorController::RichTextEditorController(QObject *parent) : QObject(parent) {}

void RichTextEditorController::setFormat(const RichTextFormat &format)
{
    if (format == m_format)
        return;
    m_format = format;
    emit formatChanged(m_format);
}

QString RichTextEditorController::javaScriptLiteral(const QString &text)
{
    // JSON text is serialized inside an array and the brackets are cut off: a"b becomes ["a\"b"]
    // and then "a\"b", quotes included.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (json.size() < 2 || !json.startsWith('[') || !json.endsWith(']'))
        return QStringLiteral("\"\"");
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

void RichTextEditorController::evaluate(const QString &script)
{
    if (!m_webView || !m_webView->page())
        return;
    // Results and failures are ignored: before the page has loaded there is
    // no editorAPI yet.
    m_webView->page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

void RichTextEditorController::call(const QString &name, const std::optional<QString> &argument)
{
    // The name goes in unquoted, so it must be a plain method name. Without an argument the
    // brackets stay empty, as in flush().
    evaluate(QStringLiteral("window.editorAPI.") + name + QLatin1Char('(')
             + (argument ? javaScriptLiteral(*argument) : QString()) + QLatin1Char(')'));
}

void RichTextEditorController::swapSignature(const QString &oldHTML, const QString &newHTML)
{
    evaluate(QStringLiteral("window.editorAPI.swapSignature(") + javaScriptLiteral(oldHTML) + QStringLiteral(", ")
             + javaScriptLiteral(newHTML) + QLatin1Char(')'));
}

void RichTextEditorController::replaceWritten(const QString &html, const QString &signatureHTML)
{
    evaluate(QStringLiteral("window.editorAPI.replaceWritten(") + javaScriptLiteral(html) + QStringLiteral(", ")
             + javaScriptLiteral(signatureHTML) + QLatin1Char(')'));
}

void RichTextEditorController::fixSelectedGrammar()
{
    if (m_webView)
        m_webView->fixSelectedGrammar();
}

} // namespace qb
