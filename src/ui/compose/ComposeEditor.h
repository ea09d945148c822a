#pragma once

// The body of the composer: the editor page of the message text library in
// a web view of its own. Calls go to window.editorAPI with JSON-encoded
// arguments; what the page reports (the body's HTML and text after every
// change, the formatting at the caret, Escape) comes back as signals.

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <optional>

class QWebEngineView;

namespace qb {

// The formatting in force at the caret, as the page last reported it.
struct RichTextFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool bulleted = false;
    bool numbered = false;
    friend bool operator==(const RichTextFormat &, const RichTextFormat &) = default;
};

class ComposeEditor : public QWidget {
    Q_OBJECT
public:
    ComposeEditor(const QString &initialHTML, bool dark, bool blocksRemoteContent, QWidget *parent = nullptr);
    ~ComposeEditor() override;

    // window.editorAPI.<function>(<argument as a JSON string>), or with no
    // argument; kept until the page has loaded.
    void call(const QString &function, const std::optional<QString> &argument = std::nullopt);
    // The same with several text arguments.
    void callWith(const QString &function, const QStringList &arguments);
    bool isLoaded() const { return m_loaded; }
    const RichTextFormat &format() const { return m_format; }
    QWebEngineView *webView() const { return m_view; }
    void focusBody();

    // The script line of a call, its arguments as JSON strings.
    static QString script(const QString &function, const QStringList &arguments);

signals:
    void changed(const QString &html, const QString &text);
    void formatChanged();
    void escapePressed();
    void loaded();

private:
    void run(const QString &script);
    void poll();
    void take(const QVariant &messages);

    QWebEngineView *m_view;
    bool m_loaded = false;
    QStringList m_waiting;
    QTimer m_poll;
    RichTextFormat m_format;
};

} // namespace qb
