#pragma once

// The small editor of a signature or a message template: the content
// formatted, or its HTML as text, with a row of formatting buttons. It keeps
// the plain text and the HTML of the content in step; the HTML it hands out
// is always sanitised like received mail, whatever was pasted or typed.

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QMimeData;
class QPlainTextEdit;
class QTextEdit;
class QToolButton;
class QStackedWidget;

namespace qb {

class SignatureEditor : public QWidget {
    Q_OBJECT
public:
    enum class Kind { signature, template_ };

    SignatureEditor(const QString &signature, const QString &signatureHTML, Kind kind, QWidget *parent = nullptr);

    QString signature() const { return m_signature; }
    QString signatureHTML() const { return m_html; }
    bool editsHTML() const { return m_editsHTML; }
    void setEditsHTML(bool on);

    // ---- the toolbar's commands ----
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
    // Inserts pasted or dropped pictures (image data, or files that are
    // pictures); the rest is skipped. True when anything was inserted.
    bool insertPictures(const QMimeData *data);

    QTextEdit *formattedView() const { return m_formatted; }
    QPlainTextEdit *htmlView() const { return m_source; }

signals:
    void changed();

private:
    void formattedChanged();
    void sourceChanged();
    void askAddress(QToolButton *anchor, bool image);
    // The content as HTML: the HTML when there is some, else the text made HTML.
    QString content() const;

    Kind m_kind;
    QString m_signature;
    QString m_html;
    bool m_editsHTML = false;
    bool m_loading = false;
    QTextEdit *m_formatted = nullptr;
    QPlainTextEdit *m_source = nullptr;
    QStackedWidget *m_views = nullptr;
    QList<QToolButton *> m_formatButtons;
    QToolButton *m_toggle = nullptr;
    QLabel *m_hint = nullptr;
};

} // namespace qb
