/*
 * Measures and paints label chips, and wraps a row of them in a widget. Measuring and painting
 * share chipContentSize, so the room a layout reserves matches what is drawn. The two setLabels
 * methods turn labels into chips and a spoken text and hand both to setChips, which stores them
 * and asks for a new layout and a repaint; sizeHint and paintEvent then read the stored chips with
 * the text scale of that moment.
 */
#include "ui/labels/LabelChips.h"

#include "mail/model/Localized.h"
#include "mail/model/ModifiedUtf7.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/labels/AccountStyles.h"
#include "ui/kit/BadgeLook.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace qb {

namespace {

constexpr qreal chipSpacing = 4;

// The icon grows with the text scale but the gap does not: at size 10 and scale 1.5 the icon is 15
// wide and the gap 3, and the text adds its measured advance. paintChip repeats this sum to place
// the text, so a change here must be made there too.
QSizeF chipContentSize(const QString &text, qreal size, double textScale, const QFont &font)
{
    const qreal icon = size * textScale;
    const QFontMetricsF metrics(font);
    return {icon + 0.3 * size + metrics.horizontalAdvance(text), std::max(icon, metrics.height())};
}

// The muted grey of chips without a colour of their own.
QColor mutedGrey(ColorScheme scheme)
{
    return Palette::secondaryText.resolve(scheme);
}

} // namespace

QColor Chip::resolved(ColorScheme scheme) const
{
    if (tint)
        return tintColour(*tint, scheme);
    return colour.isValid() ? colour : mutedGrey(scheme);
}

QSizeF chipSize(const QString &text, qreal size, double textScale)
{
    // The grey and the light scheme only fill the look's fields; the result matches paintChip's
    // badge as long as neither affects the font or badgeSize.
    const BadgeLook look{Qt::gray, size, ColorScheme::light};
    return look.badgeSize(chipContentSize(text, size, textScale, look.font(textScale)));
}

QRectF paintChip(QPainter &painter, const QPointF &topLeft, const Chip &chip, qreal size, ColorScheme scheme,
                 double textScale)
{
    const BadgeLook look{chip.resolved(scheme), size, scheme};
    const QFont font = look.font(textScale);
    const QRectF badge(topLeft, look.badgeSize(chipContentSize(chip.text, size, textScale, font)));
    look.paintBackground(painter, badge);
    const QRectF content = look.contentRect(badge);
    const qreal icon = size * textScale;
    const QColor ink = look.foreground();
    IconSet::paint(painter, QRectF(content.left(), content.center().y() - icon / 2, icon, icon), IconSet::named("tag-01"),
                   ink);
    painter.save();
    painter.setFont(font);
    painter.setPen(ink);
    const qreal x = content.left() + icon + 0.3 * size;
    // The extra unit of width is slack: drawText clips to its rectangle, and rounding could
    // otherwise cut the last glyph.
    painter.drawText(QRectF(x, content.top(), content.right() - x + 1, content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, chip.text);
    painter.restore();
    look.paintBorder(painter, badge);
    return badge;
}

QSizeF chipRowSize(const QList<Chip> &chips, qreal size, double textScale)
{
    QSizeF total(0, 0);
    for (const Chip &c : chips) {
        const QSizeF s = chipSize(c.text, size, textScale);
        // The gap goes before each chip but the first: widths 40, 50 and 30 add up to 40 + 54 + 34
        // = 128.
        total.rwidth() += s.width() + (total.width() > 0 ? chipSpacing : 0);
        total.rheight() = std::max(total.height(), s.height());
    }
    return total;
}

void paintChipRow(QPainter &painter, const QRectF &area, const QList<Chip> &chips, qreal size, ColorScheme scheme,
                  double textScale)
{
    qreal x = area.left();
    for (const Chip &c : chips) {
        const QSizeF s = chipSize(c.text, size, textScale);
        const QRectF drawn = paintChip(painter, QPointF(x, area.center().y() - s.height() / 2), c, size, scheme, textScale);
        x = drawn.right() + chipSpacing;
    }
}

QRectF labelDotRect(const QRectF &square)
{
    // A square 16 wide at the origin gives a dot 8.96 across, from 3.52 to 12.48; the height
    // affects only the vertical centre.
    const qreal d = 0.56 * square.width();
    return QRectF(square.center().x() - d / 2, square.center().y() - d / 2, d, d);
}

void paintLabelDot(QPainter &painter, const QRectF &square, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(labelDotRect(square));
    painter.restore();
}

QString spokenGmailLabelName(const MailFolder &folder)
{
    if (folder.role == MailFolder::Role::custom) {
        QStringList pieces;
        for (const QString &piece : folder.pathComponents())
            pieces.append(decodeModifiedUTF7(piece));
        return pieces.join(QStringLiteral(" / "));
    }
    const QString lower = folder.path.toLower();
    // The path matters for the archive role alone and is compared without case, so "[Gmail]/All
    // Mail" counts.
    const bool underGmail = folder.role == MailFolder::Role::archive
                            && (lower.startsWith(QLatin1String("[gmail]")) || lower.startsWith(QLatin1String("[google mail]")));
    return MailFolder::roleTitle(folder.role, underGmail).value_or(folder.serverName);
}

ChipRowView::ChipRowView(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        // sizeHint depends on the scale, so the layout has to ask for it again; a repaint alone
        // would keep the old room.
        updateGeometry();
        update();
    });
}

void ChipRowView::setChips(QList<Chip> chips, const QString &spoken)
{
    m_chips = std::move(chips);
    // Without chips the name is cleared, or a screen reader would announce the bare prefix with no
    // labels after it.
    setAccessibleName(m_chips.isEmpty() ? QString() : spoken);
    updateGeometry();
    update();
}

QSize ChipRowView::sizeHint() const
{
    if (m_chips.isEmpty())
        return {0, 0};
    const QSizeF s = chipRowSize(m_chips, m_size, AppTextSize::current().scale());
    // Rounded up, so that a row 43.2 wide gets 44 and its last chip is not cut.
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void ChipRowView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintChipRow(p, QRectF(rect()), m_chips, m_size, schemeOf(this), AppTextSize::current().scale());
}

void LabelChips::setLabels(const QList<MailLabel> &labels)
{
    QList<Chip> chips;
    QStringList names;
    for (const MailLabel &l : labels) {
        chips.append({l.id, l.name, l.tint, {}});
        names.append(l.name);
    }
    setChips(std::move(chips), localized("Labels: %@", {names.join(QStringLiteral(", "))}));
}

void GmailLabelChips::setLabels(const QList<MailFolder> &labels, const QHash<QString, MailLabel::Tint> &tints)
{
    QList<Chip> chips;
    QStringList names;
    for (const MailFolder &f : labels) {
        const auto tint = tints.constFind(f.id());
        // A folder without a tint gets nullopt and an invalid colour, which makes resolved fall
        // back to the grey.
        chips.append({f.id(), f.displayPath(), tint == tints.constEnd() ? std::nullopt : std::optional(*tint), {}});
        names.append(spokenGmailLabelName(f));
    }
    setChips(std::move(chips), localized("Gmail labels: %@", {names.join(QStringLiteral(", "))}));
}

} // namespace qb
