// The answer text, the copy button and the file chip.

#include "ui/assistant/QuillAIViews.h"

#include "mail/model/Localized.h"
#include "platform/base/Text.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>

namespace qb {

namespace {

// Emphasis, code and links inside one line; an unmatched mark stays as typed.
QString inlineHTML(const QString &line)
{
    // Escaping comes first, so tags typed in the answer show as text and the ones added below are
    // the only real markup in the line. It leaves stars, backticks and brackets alone, so the
    // patterns still match.
    QString html = line.toHtmlEscaped();
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    // The star may not follow a word character, so 2*3*4 stays as typed, and may not be followed
    // by a space, so "a * b * c" does too.
    static const QRegularExpression italic(QStringLiteral("(?<![*\\w])\\*([^*\\s][^*]*)\\*(?!\\*)"));
    // Only http and https addresses become links. Quotes in the address were escaped above, so
    // they cannot end the href attribute.
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\((https?://[^)\\s]+)\\)"));
    html.replace(code, QStringLiteral("<code>\\1</code>"));
    // Bold runs before italic: with three stars on each side of a word, bold takes the inner two
    // and leaves one on each side for italic.
    html.replace(bold, QStringLiteral("<b>\\1</b>"));
    html.replace(italic, QStringLiteral("<i>\\1</i>"));
    html.replace(link, QStringLiteral("<a href=\"\\2\">\\1</a>"));
    return html;
}

} // namespace

QuillAIText::QuillAIText(qreal size, QWidget *parent) : QLabel(parent)
{
    setFont(kitFont(size));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Splits a trimmed line into its marker and its body, or returns nullopt for an ordinary
// paragraph. "12. Call" gives "12." and "Call"; "3.5 kg" is no item, because no space follows the
// dot.
std::optional<std::pair<QString, QString>> QuillAIText::listItem(const QString &t)
{
    if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* ")) || t.startsWith(QStringLiteral("\u2022 ")))
        return std::pair{QStringLiteral("\u2022"), t.mid(2)};
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot > 0 && dot + 1 < t.size() && t[dot + 1] == QLatin1Char(' ')) {
        bool digits = true;
        for (qsizetype i = 0; i < dot; ++i)
            digits = digits && t[i].isDigit();
        if (digits)
            return std::pair{t.left(dot + 1), t.mid(dot + 2)};
    }
    return std::nullopt;
}

// Builds one block per line of the answer. The colours are written into the markup, so the result
// fits only the scheme it was built for.
QString QuillAIText::html(const QString &text, ColorScheme scheme)
{
    const QString secondary = Palette::secondaryText.resolve(scheme).name();
    const QString primary = Palette::text.resolve(scheme).name();
    QString out = QStringLiteral("<div style=\"color:%1\">").arg(primary);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = text::trimmedAsciiSpacesAndTabs(lines[i]);
        const QString gap = i + 1 < lines.size() ? QStringLiteral("5") : QStringLiteral("0");
        // The non-breaking space gives the paragraph a line to lay out, and the 3px font keeps
        // that line low.
        if (t.isEmpty()) {
            out += QStringLiteral("<p style=\"margin:0; margin-bottom:%1px; font-size:3px\">&nbsp;</p>").arg(gap);
            continue;
        }
        if (const auto item = listItem(t)) {
            // The indent is read from the raw line because t has lost its leading spaces. Two or
            // more give 18, so deeper levels look alike.
            const int indent = lines[i].startsWith(QLatin1String("  ")) ? 18 : 2;
            // A table keeps wrapped lines of the body beside the marker instead of under it. The
            // arg call with several strings fills them in one pass, so a "%1" inside the answer is
            // not taken for a placeholder.
            out += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" style=\"margin-left:%1px; margin-bottom:%2px\"><tr>"
                                  "<td style=\"color:%3; padding-right:8px\">%4</td><td>%5</td></tr></table>")
                       .arg(indent)
                       .arg(gap, secondary, item->first.toHtmlEscaped(), inlineHTML(item->second));
            continue;
        }
        // Headings become plain paragraphs: "## Plan" loses its marks here and the space after
        // them in the second trim.
        QString plain = t;
        while (plain.startsWith(QLatin1Char('#')))
            plain.remove(0, 1);
        out += QStringLiteral("<p style=\"margin:0; margin-bottom:%1px\">%2</p>").arg(gap, inlineHTML(text::trimmedAsciiSpacesAndTabs(plain)));
    }
    return out + QStringLiteral("</div>");
}

void QuillAIText::setAnswer(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setText(html(text, schemeOf(this)));
}

// A palette change rebuilds the markup from m_text, since the old colours are fixed in it.
void QuillAIText::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setText(html(m_text, schemeOf(this)));
}

// ---- copy button ----

QuillAICopyButton::QuillAICopyButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(localized("Copy the answer"));
    setFont(kitFont(11));
    connect(this, &QToolButton::clicked, this, &QuillAICopyButton::copy);
    refresh();
}

void QuillAICopyButton::copy()
{
    QApplication::clipboard()->setText(m_text);
    m_copied = true;
    refresh();
    const int press = ++m_presses;
    QPointer<QuillAICopyButton> self(this);
    // With presses at 0 and 1000 ms, the first timer clears the tick at 1600 ms and the second
    // finds m_copied already false.
    QTimer::singleShot(1600, this, [self, press] {
        // The first reset to come back wins; later presses restart nothing.
        if (self && self->m_copied && press <= self->m_presses) {
            self->m_copied = false;
            self->refresh();
        }
    });
}

void QuillAICopyButton::refresh()
{
    const QColor muted = Palette::tertiaryText.resolve(this);
    setIcon(QIcon(IconSet::pixmap(m_copied ? QStringLiteral("tick-02") : QStringLiteral("copy-01"), QSizeF(12, 12) * scaled(1),
                                  muted, devicePixelRatioF())));
    setText(m_copied ? localized("Copied") : localized("Copy"));
    setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 3px 6px; }").arg(muted.name()));
}

// ---- file chip ----

QuillAIFileChip::QuillAIFileChip(const QString &name, std::function<void()> remove, QWidget *parent)
    : QWidget(parent), m_name(name)
{
    setFont(kitFont(12));
    setMaximumWidth(260);
    setToolTip(plainToolTip(name));
    // An empty callback means a chip without a button; the size, elision and layout code test
    // m_remove for this.
    if (remove) {
        m_remove = new QToolButton(this);
        m_remove->setAutoRaise(true);
        m_remove->setAccessibleName(localized("Remove"));
        m_remove->setIcon(QIcon(IconSet::pixmap(QStringLiteral("cancel-01"), QSizeF(10, 10) * scaled(1),
                                                Palette::tertiaryText.resolve(this), devicePixelRatioF())));
        m_remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        connect(m_remove, &QToolButton::clicked, this, [remove] { remove(); });
    }
}

QString QuillAIFileChip::placed(const QString &given, const QString &folder)
{
    // A name is drawn as it is: "invoice\u202Efdp.exe" never reads "invoiceexe.pdf".
    const QString name = text::shownInLine(given);
    if (folder.isEmpty())
        return name;
    const QString home = QDir::homePath();
    QString shown = QDir::toNativeSeparators(folder);
    // The slash in the prefix test keeps /home/me2 from being shortened when home is /home/me,
    // while /home/me/Docs becomes ~/Docs.
    if (shown == home || shown.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(home.size());
    return name + QStringLiteral(" \u00b7 ") + shown;
}

// With scaled sizes of 12 and 10 and a name 100 wide, the sum is 138, or 158 with the button. The
// cap matches the maximum width set in the constructor.
QSize QuillAIFileChip::sizeHint() const
{
    const QFontMetrics fm(font());
    const int icon = int(scaled(12));
    int width = 10 + icon + 6 + fm.horizontalAdvance(m_name) + 10;
    if (m_remove)
        width += 6 + int(scaled(10)) + 4;
    return {std::min(width, 260), std::max(fm.height(), icon) + 10};
}

// Subtracts the same margins as sizeHint, so the two must change together. At width 260 with a
// button, 202 remains for the name. Eliding in the middle keeps the file extension in view.
QString QuillAIFileChip::shownName() const
{
    const int icon = int(scaled(12));
    int room = width() - 10 - icon - 6 - 10;
    if (m_remove)
        room -= 6 + int(scaled(10)) + 4;
    return QFontMetrics(font()).elidedText(m_name, Qt::ElideMiddle, std::max(room, 0));
}

void QuillAIFileChip::resizeEvent(QResizeEvent *)
{
    if (m_remove) {
        const int side = int(scaled(10)) + 4;
        m_remove->setGeometry(width() - 10 - side + 2, (height() - side) / 2, side, side);
    }
}

void QuillAIFileChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(capsule, Palette::pillFill.resolve(this));
    const qreal icon = scaled(12);
    IconSet::paint(p, QRectF(10, (height() - icon) / 2, icon, icon), QStringLiteral("attachment-02"), Palette::tertiaryText.resolve(this));
    p.setPen(Palette::text.resolve(this));
    p.setFont(font());
    // The rectangle runs past the right edge; it is the elided name that keeps the text clear of
    // the button.
    p.drawText(QRectF(10 + icon + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, shownName());
}

} // namespace qb
