#include "ui/accounts/SignatureEditor.h"

#include "mail/text/ComposeHTML.h"
#include "mail/text/HTMLSanitizer.h"
#include "mail/text/HTMLToText.h"
#include "ui/accounts/FormParts.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

QString trimSpacesAndTabs(QString s)
{
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    return s;
}

// What is inside the body of the document Qt writes, without its frame.
QString bodyOf(const QString &document)
{
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    const auto m = body.match(document);
    return (m.hasMatch() ? m.captured(1) : document).trimmed();
}

QToolButton *iconButton(const char *icon, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    const qreal side = 14 * AppTextSize::shared().scale();
    b->setIcon(QIcon(IconSet::pixmap(IconSet::named(icon), QSizeF(side, side), Palette::secondaryText.resolve(parent),
                                     parent->devicePixelRatioF())));
    b->setIconSize(QSize(int(side), int(side)));
    b->setAutoRaise(true);
    b->setToolTip(name);
    b->setAccessibleName(name);
    return b;
}

// The formatted view hands pictures from the clipboard and drops to its editor.
class PictureTextEdit : public QTextEdit {
public:
    PictureTextEdit(SignatureEditor *editor, QWidget *parent) : QTextEdit(parent), m_editor(editor) {}

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override
    {
        return source->hasImage() || source->hasUrls() || QTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData *source) override
    {
        if ((source->hasImage() || source->hasUrls()) && m_editor->insertPictures(source))
            return;
        if (source->hasHtml())
            // Pasted HTML is someone else's: only its sanitised form enters.
            textCursor().insertHtml(sanitizedHTML(source->html()));
        else
            QTextEdit::insertFromMimeData(source);
    }

private:
    SignatureEditor *m_editor;
};

} // namespace

std::optional<QString> SignatureEditor::pictureAddress(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const QSize size = reader.size();
    if (format.isEmpty())
        return std::nullopt;
    const bool keeps = (format == "png" || format == "jpeg" || format == "jpg" || format == "gif") && size.isValid() &&
                       size.width() <= 2000;
    if (keeps) {
        const QString type = format == "png" ? QStringLiteral("image/png")
                             : format == "gif" ? QStringLiteral("image/gif")
                                               : QStringLiteral("image/jpeg");
        return QStringLiteral("data:%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > 2000)
        image = image.scaledToWidth(2000, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    const bool png = format == "png";
    if (!image.save(&sink, png ? "PNG" : "JPEG", png ? -1 : 85))
        return std::nullopt;
    return QStringLiteral("data:%1;base64,%2")
        .arg(png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"), QString::fromLatin1(out.toBase64()));
}

bool SignatureEditor::insertPictures(const QMimeData *data)
{
    QStringList addresses;
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (!url.isLocalFile())
                continue;
            QFile file(url.toLocalFile());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            if (const auto address = pictureAddress(file.readAll()))
                addresses.append(*address);
        }
    } else if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer sink(&png);
        sink.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&sink, "PNG"))
            if (const auto address = pictureAddress(png))
                addresses.append(*address);
    }
    for (const QString &address : std::as_const(addresses))
        m_formatted->textCursor().insertHtml(QStringLiteral("<img src=\"%1\"><br>").arg(address));
    return !addresses.isEmpty();
}

SignatureEditor::SignatureEditor(const QString &signature, const QString &signatureHTML, Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_signature(signature), m_html(signatureHTML)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 0, 4, 4);
    bar->setSpacing(2);
    const auto add = [&](const char *icon, const QString &name, auto action) {
        QToolButton *b = iconButton(icon, name, this);
        connect(b, &QToolButton::clicked, this, action);
        bar->addWidget(b);
        m_formatButtons.append(b);
        return b;
    };
    add("text-bold", tr("Bold"), [this] { bold(); });
    add("text-italic", tr("Italic"), [this] { italic(); });
    add("text-underline", tr("Underline"), [this] { underline(); });
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    bar->addWidget(divider);
    QToolButton *link = add("link-01", tr("Add Link"), [] {});
    connect(link, &QToolButton::clicked, this, [this, link] { askAddress(link, false); });
    QToolButton *image = add("image-add-01", tr("Add Image by Address"), [] {});
    connect(image, &QToolButton::clicked, this, [this, image] { askAddress(image, true); });
    add("text-clear", tr("Clear Formatting"), [this] { clearFormatting(); });
    bar->addStretch(1);
    m_toggle = iconButton("source-code", tr("Edit HTML"), this);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setFont(kitFont(11, QFont::Medium));
    connect(m_toggle, &QToolButton::clicked, this, [this] { setEditsHTML(!m_editsHTML); });
    bar->addWidget(m_toggle);
    column->addLayout(bar);

    m_views = new QStackedWidget(this);
    m_formatted = new PictureTextEdit(this, m_views);
    m_formatted->setAcceptRichText(true);
    m_formatted->setFont(kitFont(13));
    // Links in the accent colour, readable on the dark ground too.
    m_formatted->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(ChoiceColors::accentColor().name()));
    m_source = new QPlainTextEdit(m_views);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12 * AppTextSize::shared().scale());
    m_source->setFont(mono);
    for (QWidget *w : {static_cast<QWidget *>(m_formatted), static_cast<QWidget *>(m_source)})
        w->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 6px;")
                             .arg(Palette::line.resolve(parent ? parent : this).name()));
    m_views->addWidget(m_formatted);
    m_views->addWidget(m_source);
    if (m_kind == Kind::signature)
        m_views->setFixedHeight(110);
    else
        m_views->setMinimumHeight(220);
    column->addWidget(m_views, m_kind == Kind::signature ? 0 : 1);

    m_hint = footnote(QString(), this);
    m_hint->setContentsMargins(0, 6, 0, 0);
    column->addWidget(m_hint);

    connect(m_formatted, &QTextEdit::textChanged, this, &SignatureEditor::formattedChanged);
    connect(m_source, &QPlainTextEdit::textChanged, this, &SignatureEditor::sourceChanged);
    setEditsHTML(false);
}

QString SignatureEditor::content() const
{
    return m_html.isEmpty() ? ComposeHTML::htmlFromPlainText(m_signature) : m_html;
}

void SignatureEditor::setEditsHTML(bool on)
{
    m_editsHTML = on;
    m_loading = true;
    if (on)
        m_source->setPlainText(content());
    else if (m_signature.isEmpty() && m_html.isEmpty())
        m_formatted->clear();   // no stray empty line to type after
    else
        m_formatted->setHtml(sanitizedHTML(content()));
    m_loading = false;
    m_views->setCurrentWidget(on ? static_cast<QWidget *>(m_source) : m_formatted);
    for (QToolButton *b : std::as_const(m_formatButtons))
        b->setEnabled(!on);
    m_toggle->setText(on ? tr("Formatted") : tr("HTML"));
    m_toggle->setAccessibleName(on ? tr("Show Formatted") : tr("Edit HTML"));
    const bool signature = m_kind == Kind::signature;
    m_toggle->setToolTip(on ? (signature ? tr("Back to the signature as it looks") : tr("Back to the template as it looks"))
                            : (signature ? tr("The signature's HTML, to paste one made elsewhere")
                                         : tr("The template's HTML, to paste an email made elsewhere")));
    if (signature)
        m_hint->setText(on ? tr("The signature's HTML. Paste one made elsewhere, or edit this one; Formatted shows how "
                                "it looks.")
                           : tr("Paste or drop a picture (a logo, for example), or add one by its web address. Some "
                                "mail apps hide images until the reader allows them."));
    else
        m_hint->setText(on ? tr("The template's HTML. Paste an email made elsewhere, or edit this one; Formatted shows "
                                "how it looks.")
                           : tr("Paste an email with its formatting, or add an image by its web address (a logo on "
                                "your site, for example). Some mail apps hide images until the reader allows them."));
}

void SignatureEditor::formattedChanged()
{
    if (m_loading)
        return;
    m_html = sanitizedHTML(bodyOf(m_formatted->toHtml()));
    m_signature = m_formatted->toPlainText();
    emit changed();
}

void SignatureEditor::sourceChanged()
{
    if (m_loading)
        return;
    const QString typed = m_source->toPlainText();
    // Pasted HTML is someone else's: scripts, frames and handlers never reach the account.
    m_html = typed.trimmed().isEmpty() ? QString() : sanitizedHTML(typed);
    m_signature = flatTextFromHTML(m_html);
    emit changed();
}

void SignatureEditor::bold()
{
    QTextCharFormat f;
    f.setFontWeight(m_formatted->fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
    m_formatted->mergeCurrentCharFormat(f);
}

void SignatureEditor::italic()
{
    QTextCharFormat f;
    f.setFontItalic(!m_formatted->fontItalic());
    m_formatted->mergeCurrentCharFormat(f);
}

void SignatureEditor::underline()
{
    QTextCharFormat f;
    f.setFontUnderline(!m_formatted->fontUnderline());
    m_formatted->mergeCurrentCharFormat(f);
}

void SignatureEditor::clearFormatting()
{
    QTextCursor c = m_formatted->textCursor();
    if (!c.hasSelection())
        c.select(QTextCursor::Document);
    c.setCharFormat(QTextCharFormat());
}

std::optional<QString> SignatureEditor::confirmedAddress(const QString &typed)
{
    const QString address = trimSpacesAndTabs(typed);
    if (address.isEmpty())
        return std::nullopt;
    return address.contains(QLatin1String("://")) ? address : QStringLiteral("https://") + address;
}

void SignatureEditor::addLink(const QString &typed)
{
    const auto address = confirmedAddress(typed);
    if (!address)
        return;
    QTextCursor c = m_formatted->textCursor();
    const QString text = c.hasSelection() ? c.selectedText() : *address;
    c.insertHtml(QStringLiteral("<a href=\"%1\">%2</a>").arg(address->toHtmlEscaped(), text.toHtmlEscaped()));
}

void SignatureEditor::addImage(const QString &typed)
{
    const auto address = confirmedAddress(typed);
    if (!address)
        return;
    // A logo by address: kept small.
    m_formatted->textCursor().insertHtml(
        QStringLiteral("<img src=\"%1\" style=\"max-height: 60px\" height=\"60\">").arg(address->toHtmlEscaped()));
}

void SignatureEditor::askAddress(QToolButton *anchor, bool image)
{
    auto *popover = new QDialog(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *caption = new QLabel(image ? tr("Image address") : tr("Link to"), popover);
    caption->setFont(kitFont(12, QFont::Medium));
    column->addWidget(caption);
    auto *field = new QLineEdit(popover);
    field->setFixedWidth(280);
    field->setFont(kitFont(13));
    field->setPlaceholderText(image ? QStringLiteral("https://example.com/logo.png") : QStringLiteral("https://"));
    column->addWidget(field);
    auto *confirm = new PillButton(image ? tr("Add Image") : tr("Add Link"), popover, true, ControlSize::small);
    confirm->setEnabled(false);
    column->addWidget(confirm, 0, Qt::AlignLeft);
    connect(field, &QLineEdit::textChanged, confirm,
            [confirm](const QString &t) { confirm->setEnabled(confirmedAddress(t).has_value()); });
    const auto done = [this, field, popover, image] {
        if (!confirmedAddress(field->text()))
            return;
        if (image)
            addImage(field->text());
        else
            addLink(field->text());
        popover->close();
    };
    connect(confirm, &QAbstractButton::clicked, popover, done);
    connect(field, &QLineEdit::returnPressed, popover, done);
    popover->adjustSize();
    popover->move(anchor->mapToGlobal(QPoint(0, -popover->height() - 4)));
    popover->show();
    field->setFocus();
}

} // namespace qb
