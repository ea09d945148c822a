/*
 * Edits one piece of content in two exchangeable views, a rich-text page and a plain HTML source
 * box, that share m_html and m_signature. Toolbar commands, links and pictures go to the page as
 * calls on m_controller; the page reports back through pageChanged(), while typing in the source
 * box arrives in sourceChanged(). Both sanitise the HTML before keeping it and then emit
 * changed(). setEditsHTML() switches views by loading the new one from content(), so the stored
 * strings, not the widgets, carry the edits across.
 */
#include "ui/accounts/SignatureEditor.h"

#include "mail/text/ComposeHTML.h"
#include "mail/text/HTMLSanitizer.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"
#include "ui/accounts/FormParts.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QImageReader>
#include <QGraphicsOpacityEffect>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

QToolButton *iconButton(const char *icon, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    // The icon grows with the text scale and is rendered for the parent's pixel ratio, so it stays
    // sharp on dense screens. Its colour is fixed at this moment.
    const qreal side = 14 * AppTextSize::current().scale();
    b->setIcon(QIcon(IconSet::pixmap(IconSet::named(icon), QSizeF(side, side), Palette::secondaryText.resolve(parent),
                                     parent->devicePixelRatioF())));
    b->setIconSize(QSize(int(side), int(side)));
    b->setAutoRaise(true);
    b->setToolTip(plainToolTip(name));
    b->setAccessibleName(name);
    return b;
}

} // namespace

std::optional<QString> SignatureEditor::pictureAddress(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // The reader opens the buffer itself and detects the format from the bytes, as there is no
    // file name to go by. An empty format means that no image plugin recognised them.
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const QSize size = reader.size();
    if (format.isEmpty())
        return std::nullopt;
    // Both the format and a readable width are needed to pass the bytes through unchanged. A PNG
    // 1200 wide is kept as it is; a WebP of that width, or a PNG 3000 wide, goes on to be decoded
    // and encoded again.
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
    // Height follows in proportion, so 3000 by 1500 becomes 2000 by 1000. Narrower pictures aren't
    // enlarged.
    if (image.width() > 2000)
        image = image.scaledToWidth(2000, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    const bool png = format == "png";
    // PNG stays PNG, with -1 for the default compression; the other formats leave as JPEG at
    // quality 85. The type in the address below must match this choice.
    if (!image.save(&sink, png ? "PNG" : "JPEG", png ? -1 : 85))
        return std::nullopt;
    return QStringLiteral("data:%1;base64,%2")
        .arg(png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"), QString::fromLatin1(out.toBase64()));
}

QStringList SignatureEditor::pictureAddresses(const QList<QUrl> &files)
{
    QStringList addresses;
    for (const QUrl &url : files) {
        if (!url.isLocalFile())
            continue;
        // The name says whether it is a picture; the bytes must agree.
        const QString path = url.toLocalFile();
        // Turns away files that aren't pictures before they are read whole into memory.
        if (QImageReader::imageFormat(path).isEmpty())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto address = pictureAddress(file.readAll()))
            addresses.append(*address);
    }
    return addresses;
}

int SignatureEditor::insertPictures(const QList<QUrl> &files)
{
    const QStringList addresses = pictureAddresses(files);
    // One call per picture, in the order of the files. The number returned counts the calls sent,
    // not an answer from the page.
    for (const QString &address : addresses)
        m_controller->call(QStringLiteral("insertPicture"), address);
    return int(addresses.size());
}

int SignatureEditor::insertPasted(const EditorPasted &pasted)
{
    if (pasted.kind == EditorPasted::Kind::files)
        return insertPictures(pasted.files);
    // Any other kind of paste is taken from the `png` bytes, which go through the same check as a
    // file; bytes that are no picture insert nothing and return 0.
    const auto address = pictureAddress(pasted.png);
    if (!address)
        return 0;
    m_controller->call(QStringLiteral("insertPicture"), *address);
    return 1;
}

SignatureEditor::SignatureEditor(const QString &signature, const QString &signatureHTML, Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_signature(signature), m_html(signatureHTML)
{
    // Made before the views because it outlives them: the same controller is given to each new
    // RichTextEditor, so the toolbar keeps working after a switch.
    m_controller = new RichTextEditorController(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 0, 4, 4);
    bar->setSpacing(2);
    // The formatting buttons as one group, dimmed with the HTML view.
    m_formatGroup = new QWidget(this);
    auto *group = new QHBoxLayout(m_formatGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(2);
    const auto add = [&](const char *icon, const QString &name, auto action) {
        // The button starts as a child of the editor, and adding it to `group` moves it into
        // m_formatGroup, which is why disabling the group disables the button too.
        QToolButton *b = iconButton(icon, name, this);
        b->setObjectName(QString::fromLatin1(icon));
        connect(b, &QToolButton::clicked, this, action);
        group->addWidget(b);
        m_formatButtons.append(b);
        return b;
    };
    add("text-bold", tr("Bold"), [this] { bold(); });
    add("text-italic", tr("Italic"), [this] { italic(); });
    add("text-underline", tr("Underline"), [this] { underline(); });
    auto *divider = new QFrame(m_formatGroup);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    divider->setContentsMargins(4, 0, 4, 0);
    group->addWidget(divider);
    // The popover needs the button as its anchor, and that pointer exists only once add() has
    // returned. So an empty action goes in here and the real one is connected afterwards; the
    // image button does the same.
    QToolButton *link = add("link-01", tr("Add Link"), [] {});
    connect(link, &QToolButton::clicked, this, [this, link] { askAddress(link, false); });
    QToolButton *image = add("image-add-01", tr("Add Image by Address"), [] {});
    connect(image, &QToolButton::clicked, this, [this, image] { askAddress(image, true); });
    add("text-clear", tr("Clear Formatting"), [this] { clearFormatting(); });
    bar->addWidget(m_formatGroup);
    bar->addStretch(1);
    m_toggle = iconButton("source-code", tr("Edit HTML"), this);
    m_toggle->setObjectName(QStringLiteral("htmlToggle"));
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setFont(kitFont(11, QFont::Medium));
    connect(m_toggle, &QToolButton::clicked, this, [this] { setEditsHTML(!m_editsHTML); });
    bar->addWidget(m_toggle);
    column->addLayout(bar);

    // The area: a rounded frame with a 1-point line, the same for both views.
    m_views = new QStackedWidget(this);
    m_formattedFrame = new QFrame(m_views);
    m_formattedFrame->setObjectName(QStringLiteral("formattedFrame"));
    m_formattedLayout = new QVBoxLayout(m_formattedFrame);
    m_formattedLayout->setContentsMargins(2, 2, 2, 2);
    m_source = new QPlainTextEdit(m_views);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12 * AppTextSize::current().scale());
    m_source->setFont(mono);
    paintFrames();
    // The frame colours are written into style sheets as fixed values, so they have to be written
    // again when the scheme changes.
    followScheme(this, [this] { paintFrames(); });
    m_views->addWidget(m_formattedFrame);
    m_views->addWidget(m_source);
    // A signature gets a fixed strip with no stretch; a template starts at 220 and takes the
    // height the window can spare.
    if (m_kind == Kind::signature)
        m_views->setFixedHeight(110);
    else
        m_views->setMinimumHeight(220);
    column->addWidget(m_views, m_kind == Kind::signature ? 0 : 1);

    m_hint = footnote(QString(), this);
    m_hint->setContentsMargins(0, 6, 0, 0);
    column->addWidget(m_hint);

    connect(m_source, &QPlainTextEdit::textChanged, this, &SignatureEditor::sourceChanged);
    // Comes last because it touches the toggle, the hint, the group and the stack, which must
    // exist by now. It also makes the first formatted view.
    setEditsHTML(false);
}

SignatureEditor::~SignatureEditor() = default;

void SignatureEditor::paintFrames()
{
    const QString frame = QStringLiteral("border: 1px solid %1; border-radius: 6px;").arg(Palette::line.resolve(this).name());
    // The object name limits the border to the frame itself; a bare rule would be passed on to the
    // widgets inside it.
    m_formattedFrame->setStyleSheet(QStringLiteral("#formattedFrame { %1 }").arg(frame));
    m_source->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 background: %2; }")
                                .arg(frame, ChoiceColors::cardColor().resolve(this).name()));
}

RichTextEditor *SignatureEditor::formattedView() const
{
    // The cast is sound because makeFormattedView() is the one place that sets m_formatted, and it
    // stores a RichTextEditor.
    return static_cast<RichTextEditor *>(m_formatted.data());
}

QString SignatureEditor::content() const
{
    // Content that has only plain text is turned into HTML on the way to either view, so an old
    // text-only signature can still be edited.
    return m_html.isEmpty() ? ComposeHTML::htmlFromPlainText(m_signature) : m_html;
}

void SignatureEditor::makeFormattedView()
{
    if (m_formatted)
        m_formatted->deleteLater();
    RichTextEditor::Options options;
    // Sanitised here as well, since the HTML given to the constructor reaches this point without
    // passing through pageChanged() or sourceChanged().
    options.initialHTML = sanitizedHTML(content());
    options.isDark = schemeOf(parentWidget() ? parentWidget() : this) == ColorScheme::dark;
    // Pictures by web address show in the editor, and pasted signatures keep their look.
    options.blocksRemoteContent = false;
    options.matchesPastedStyle = false;
    options.fontSize = 13;
    RichTextEditor::Handlers handlers;
    // The handlers hold a guarded pointer, so a report that arrives after this widget is gone is
    // dropped instead of reaching a dead object.
    QPointer<SignatureEditor> self(this);
    handlers.onChange = [self](const QString &html, const QString &text) {
        if (self)
            self->pageChanged(html, text);
    };
    handlers.onDropFiles = [self](const QList<QUrl> &files) {
        if (self)
            self->insertPictures(files);
    };
    handlers.onPaste = [self](const EditorPasted &pasted) {
        if (self)
            self->insertPasted(pasted);
    };
    auto *editor = new RichTextEditor(m_controller, options, handlers, m_formattedFrame);
    editor->setObjectName(QStringLiteral("formattedView"));
    m_formattedLayout->addWidget(editor);
    m_formatted = editor;
}

void SignatureEditor::setEditsHTML(bool on)
{
    // Set before the views change, so that a late report from the page being left is already
    // ignored by pageChanged().
    m_editsHTML = on;
    // setPlainText() emits textChanged at once. Without this flag, merely opening the HTML view
    // would count as an edit, rewrite the stored strings and emit changed().
    m_loading = true;
    if (on) {
        m_source->setPlainText(content());
        // Deletion waits for the event loop, so the page isn't destroyed in the middle of one of
        // its own callbacks. m_formatted clears itself when that happens.
        if (m_formatted)
            m_formatted->deleteLater();
    } else {
        makeFormattedView();
    }
    m_loading = false;
    m_views->setCurrentWidget(on ? static_cast<QWidget *>(m_source) : m_formattedFrame);
    m_formatGroup->setEnabled(!on);
    // A new effect is made on each switch; setGraphicsEffect() deletes the one it replaces, and
    // the group owns the new one.
    auto *dim = new QGraphicsOpacityEffect(m_formatGroup);
    dim->setOpacity(on ? 0.4 : 1.0);
    m_formatGroup->setGraphicsEffect(dim);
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

void SignatureEditor::pageChanged(const QString &html, const QString &text)
{
    if (m_editsHTML)
        return;
    // The page runs pasted HTML too: only its sanitised form reaches the account.
    m_html = html.trimmed().isEmpty() ? QString() : sanitizedHTML(html);
    m_signature = text;
    emit changed();
}

void SignatureEditor::sourceChanged()
{
    if (m_loading)
        return;
    const QString typed = m_source->toPlainText();
    // Pasted HTML is someone else's: scripts, frames and handlers never reach the account.
    m_html = typed.trimmed().isEmpty() ? QString() : sanitizedHTML(typed);
    // The plain text is derived from the sanitised HTML, not from what was typed, so removed
    // elements leave nothing behind in it and the two stay in step.
    m_signature = flatTextFromHTML(m_html);
    emit changed();
}

void SignatureEditor::bold()
{
    m_controller->call(QStringLiteral("exec"), QStringLiteral("bold"));
}

void SignatureEditor::italic()
{
    m_controller->call(QStringLiteral("exec"), QStringLiteral("italic"));
}

void SignatureEditor::underline()
{
    m_controller->call(QStringLiteral("exec"), QStringLiteral("underline"));
}

void SignatureEditor::clearFormatting()
{
    m_controller->call(QStringLiteral("clearFormatting"));
}

std::optional<QString> SignatureEditor::confirmedAddress(const QString &typed)
{
    const QString address = text::trimmedAsciiSpacesAndTabs(typed);
    if (address.isEmpty())
        return std::nullopt;
    return address.contains(QLatin1String("://")) ? address : QStringLiteral("https://") + address;
}

void SignatureEditor::addLink(const QString &typed)
{
    // Blank input sends nothing to the page, so callers needn't check it first.
    if (const auto address = confirmedAddress(typed))
        m_controller->call(QStringLiteral("link"), *address);
}

void SignatureEditor::addImage(const QString &typed)
{
    if (const auto address = confirmedAddress(typed))
        m_controller->call(QStringLiteral("image"), *address);
}

void SignatureEditor::askAddress(QToolButton *anchor, bool image)
{
    auto *popover = new QDialog(this, Qt::Popup);
    popover->setObjectName(image ? QStringLiteral("imagePopover") : QStringLiteral("linkPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *caption = new QLabel(image ? tr("Image address") : tr("Link to"), popover);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(kitFont(12, QFont::Medium));
    column->addWidget(caption);
    auto *field = new QLineEdit(popover);
    field->setFixedWidth(280);
    field->setFont(kitFont(13));
    field->setPlaceholderText(image ? QStringLiteral("https://example.com/logo.png") : QStringLiteral("https://"));
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *confirm = new PillButton(image ? tr("Add Image") : tr("Add Link"), popover, false, ControlSize::small);
    // Starts disabled because the field is empty and textChanged hasn't fired yet.
    confirm->setEnabled(false);
    row->addWidget(confirm);
    column->addLayout(row);
    connect(field, &QLineEdit::textChanged, confirm,
            [confirm](const QString &t) { confirm->setEnabled(confirmedAddress(t).has_value()); });
    const auto done = [this, field, popover, image] {
        // Return in the field also ends here, even while the button is disabled, so the address is
        // checked again and a blank one leaves the popover open.
        if (!confirmedAddress(field->text()))
            return;
        if (image)
            addImage(field->text());
        else
            addLink(field->text());
        popover->close();
    };
    // With the popover as context, both connections end when it is deleted on closing, so `field`
    // and `popover` can't be used after that.
    connect(confirm, &QAbstractButton::clicked, popover, done);
    connect(field, &QLineEdit::returnPressed, popover, done);
    popover->adjustSize();
    // Opens above the button with a gap of 4. The height is right only after adjustSize(), so the
    // order matters.
    popover->move(anchor->mapToGlobal(QPoint(0, -popover->height() - 4)));
    popover->show();
    field->setFocus();
}

} // namespace qb
