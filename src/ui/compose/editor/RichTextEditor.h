#pragma once

#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/web/MessagePageInterceptor.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include <functional>

#include <qcorotask.h>

namespace qb {

class EditorWebView;
class RichTextEditorController;
struct EditorPasted;

// The rich-text editor in a window: the editor page in its own web view,
// loaded once, with the initial content set when it has loaded, and the
// page's messages turned into calls of the owner's handlers.
class RichTextEditor : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString initialHTML;
        bool takesFocusOnLoad = false;
        bool isDark = false;
        // No http or https load from the page (remote pictures stay blank).
        bool blocksRemoteContent = true;
        // Pasted HTML loses its look; off for signatures, which keep theirs.
        bool matchesPastedStyle = true;
        std::optional<QString> fontFamily;
        int fontSize = 14;
        // The signature the initial content holds: what the user writes
        // ends above it, where clicks below the content and Tab put the caret.
        QString signatureHTML;
        // Sees every request of the page its guard decided.
        MessagePageInterceptor::Observer requests;
        // Where a clicked web or mail link goes; none: the desktop's opener.
        std::function<void(const QUrl &)> openLink;
    };
    struct Handlers {
        std::function<void(const QString &html, const QString &text)> onChange;
        std::function<void(const QList<QUrl> &)> onDropFiles;
        std::function<void(bool)> onDragFiles;
        std::function<void(const EditorPasted &)> onPaste;
        // When set, Escape in the page is reported here instead of acting.
        std::function<void()> onEscape;
        // Corrects a text (the words marked in the page); set, it offers
        // Fix Grammar in the menu and to the controller. It may fail.
        std::function<QCoro::Task<QString>(QString)> fixGrammar;
        // Why a correction failed; the words stay as they were.
        std::function<void(const QString &reason)> onFixFailed;
    };

    RichTextEditor(RichTextEditorController *controller, Options options, Handlers handlers, QWidget *parent = nullptr);
    ~RichTextEditor() override;

    EditorWebView *webView() const { return m_view; }
    RichTextEditorController *controller() const { return m_controller; }
    bool isLoaded() const { return m_loaded; }
    // The content as last reported by the page.
    QString html() const { return m_html; }
    QString text() const { return m_text; }
    // Read when loading finishes: a change before then is the one set.
    void setInitialHTML(const QString &html) { m_options.initialHTML = html; }
    // The owner's handlers may change while the editor lives (the drop
    // handler stays the first one).
    void setHandlers(Handlers handlers);

    // Calls `then` once the page has reported all it holds now, every key
    // pressed before the call included: a send or a save takes what the
    // screen shows at the press. At once before the page has loaded.
    void readNow(std::function<void()> then);
    // Off, the page takes no typing (a send waiting out its undo).
    void setEditable(bool editable);
    // How long a read waits for the keyboard's queue before asking the page
    // directly, and as long again before it settles for the last report.
    std::chrono::milliseconds readLimit{1500};

    // Marks the selected words (or all that was written) in the page, has
    // them corrected and puts the answer in place, word by word.
    void fixSelectedGrammar();

signals:
    void loaded(bool ok);

private:
    void pageLoaded(bool ok);
    void setDark(bool dark);
    void applyColours();
    QCoro::Task<void> correct(QString text);
    void received(const QVariantMap &message);
    void readLimitReached();
    void finishReads();

    QPointer<RichTextEditorController> m_controller;
    Options m_options;
    Handlers m_handlers;
    EditorWebView *m_view = nullptr;
    bool m_loaded = false;
    bool m_madeDark = false;   // the appearance the page was made in
    // The last report, which the page's deltas apply to.
    QString m_html;
    QString m_text;
    bool m_hasReport = false;
    bool m_expectsBaseline = false;
    // Reads waiting for the page's answer.
    QList<std::function<void()>> m_reads;
    QTimer *m_readTimer = nullptr;
    bool m_askedDirectly = false;
    bool m_editable = true;
};

} // namespace qb
