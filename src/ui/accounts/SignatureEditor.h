#pragma once

// The small editor of a signature or a message template: the content
// formatted, on the rich-text editor, or its HTML as text, with a row of
// formatting buttons. It keeps the plain text and the HTML of the content in
// step; the HTML it hands out is always sanitised like received mail,
// whatever was pasted or typed.

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QStackedWidget;
class QVBoxLayout;

namespace qb {

class RichTextEditor;
class RichTextEditorController;
struct EditorPasted;

class SignatureEditor : public QWidget {
    Q_OBJECT
public:
    enum class Kind { signature, template_ };

    SignatureEditor(const QString &signature, const QString &signatureHTML, Kind kind, QWidget *parent = nullptr);
    ~SignatureEditor() override;

    QString signature() const { return m_signature; }
    QString signatureHTML() const { return m_html; }
    bool editsHTML() const { return m_editsHTML; }
    // The formatted view is made afresh from the content each time it returns.
    void setEditsHTML(bool on);

    // ---- the toolbar's commands, sent to the page ----
    void bold();
    void italic();
    void underline();
    void clearFormatting();
    // Trims spaces and tabs; nothing when blank; "https://" in front of an address without "://".
    static std::optional<QString> confirmedAddress(const QString &typed);
    void addLink(const QString &typed);
    void addImage(const QString &typed);

    // A picture as a data address: PNG, JPEG and GIF at most 2000 pixels
    // wide keep their bytes, others are redrawn at most 2000 wide; none
    // when the bytes are no picture.
    static std::optional<QString> pictureAddress(const QByteArray &bytes);
    // The data addresses of the files that are pictures, in order; the rest are skipped.
    static QStringList pictureAddresses(const QList<QUrl> &files);
    // Inserts dropped or pasted pictures at the caret; the number inserted.
    int insertPictures(const QList<QUrl> &files);
    int insertPasted(const EditorPasted &pasted);

    // The formatted view (none while the HTML view shows) and the HTML view.
    RichTextEditor *formattedView() const;
    QPlainTextEdit *htmlView() const { return m_source; }
    RichTextEditorController *controller() const { return m_controller; }

signals:
    void changed();

private:
    void paintFrames();
    void makeFormattedView();
    void pageChanged(const QString &html, const QString &text);
    void sourceChanged();
    void askAddress(QToolButton *anchor, bool image);
    // The content as HTML: the HTML when there is some, else the text made HTML.
    QString content() const;

    Kind m_kind;
    QString m_signature;
    QString m_html;
    bool m_editsHTML = false;
    bool m_loading = false;
    RichTextEditorController *m_controller = nullptr;
    // The RichTextEditor, held as a widget so this header needs no web engine.
    QPointer<QWidget> m_formatted;
    QWidget *m_formattedFrame = nullptr;
    QVBoxLayout *m_formattedLayout = nullptr;
    QPlainTextEdit *m_source = nullptr;
    QStackedWidget *m_views = nullptr;
    QList<QToolButton *> m_formatButtons;
    QWidget *m_formatGroup = nullptr;
    QToolButton *m_toggle = nullptr;
    QLabel *m_hint = nullptr;
};

} // namespace qb
