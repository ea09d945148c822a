/*
 * Draws a card that offers one smart inbox layout: a small picture made of rounded bars and dots,
 * with a title and a wrapped line of detail below. The picture has a fixed height and the text
 * decides the rest, so heightForWidth() adds up the same fonts and gaps that paintEvent() uses;
 * change one and the other has to follow. The helpers fill shapes without an outline and rely on
 * the painter having no pen.
 */
#include "ui/settings/SmartLayoutCard.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

// Shared by the painting and the height calculation, which have to agree on where the text begins.
constexpr qreal pictureHeight = 74;

// Shades the text colour by opacity, so the picture follows the palette of the widget it is drawn
// on.
QColor primary(const QWidget *w, qreal opacity)
{
    return withOpacity(Palette::text.resolve(w), opacity);
}

// Half the height as radius makes the ends round: a bar 5 high gets a radius of 2.5.
void capsule(QPainter &p, QRectF r, const QColor &c)
{
    p.setBrush(c);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// One message of a list: a dot and a bar, the first darker, widths alternating.
void listLine(QPainter &p, const QWidget *w, QPointF at, int i)
{
    p.setBrush(primary(w, 0.22));
    p.drawEllipse(QRectF(at.x(), at.y(), 7, 7));
    capsule(p, QRectF(at.x() + 11, at.y() + 1, i % 2 == 0 ? 52 : 40, 5), primary(w, i == 0 ? 0.32 : 0.18));
}

// Lines are 12 apart and a dot is 7 high, so four lines take 3 × 12 + 7 = 43.
void listBlock(QPainter &p, const QWidget *w, QPointF at, int lines)
{
    for (int i = 0; i < lines; ++i)
        listLine(p, w, QPointF(at.x(), at.y() + i * 12), i);
}

} // namespace

SmartLayoutCard::SmartLayoutCard(SmartInboxLayout layout, QWidget *parent) : QAbstractButton(parent), m_layout(layout)
{
    setObjectName(QStringLiteral("layoutCard_") + rawValue(layout));
    setAccessibleName(title(layout));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The fonts grow with the scale, so the layout has to ask for the height again; the repaint
    // alone would cut off the text.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QString SmartLayoutCard::detail(SmartInboxLayout layout)
{
    switch (layout) {
    case SmartInboxLayout::tabs: return QCoreApplication::translate("Settings", "A tab for each category over the list.");
    case SmartInboxLayout::groups: return QCoreApplication::translate("Settings", "People first; the rest in rows that open.");
    case SmartInboxLayout::sidebar:
        return QCoreApplication::translate("Settings", "Mailboxes of their own; the inbox stays as it is.");
    }
    return {};
}

void SmartLayoutCard::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

// Gives the height that belongs to a width of 160; at other widths the layout asks
// heightForWidth().
QSize SmartLayoutCard::sizeHint() const
{
    return {160, heightForWidth(160)};
}

// Picture, gap of 8, title, gap of 2, wrapped detail, and 2 to spare. With a title 15 high and a
// detail of 28 that is 74 + 8 + 15 + 2 + 28 + 2 = 129.
int SmartLayoutCard::heightForWidth(int width) const
{
    const QFontMetricsF t(kitFont(12, QFont::DemiBold)), d(kitFont(11));
    // The 1000 is just ample height, so that the width alone decides where the text wraps.
    const QRectF lines = d.boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap, detail(m_layout));
    return int(pictureHeight + 8 + t.height() + 2 + lines.height() + 2);
}

void SmartLayoutCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Half a pixel in, so a border 1 wide covers whole pixels instead of blurring over two.
    const QRectF picture(0.5, 0.5, width() - 1, pictureHeight - 1);
    QPainterPath ground;
    ground.addRoundedRect(picture, 8, 8);
    p.fillPath(ground, primary(this, 0.04));

    const QColor accent = ChoiceColors::accentColor();
    switch (m_layout) {
    case SmartInboxLayout::tabs: {
        const QPointF o(picture.left() + 10, picture.top() + 10);
        capsule(p, QRectF(o.x(), o.y(), 22, 7), accent);
        // The plain tabs start at 25, 46 and 67. Being 18 wide, they leave gaps of 3, the same as
        // after the accent tab, which ends at 22.
        for (int i = 0; i < 3; ++i)
            capsule(p, QRectF(o.x() + 25 + i * 21, o.y(), 18, 7), primary(this, 0.18));
        listBlock(p, this, QPointF(o.x(), o.y() + 13), 4);
        break;
    }
    case SmartInboxLayout::groups: {
        const QPointF o(picture.left() + 10, picture.top() + 10);
        listBlock(p, this, o, 2);
        for (int g = 0; g < 2; ++g) {
            // The two list lines end at 19, so rows at 24 and 44, each 15 high, leave 5 between
            // the parts.
            const QRectF r(o.x(), o.y() + 24 + g * 20, picture.width() - 20, 15);
            p.setBrush(primary(this, 0.06));
            p.drawRoundedRect(r, 3, 3);
            for (int c = 0; c < 3; ++c) {
                p.setBrush(withOpacity(accent, 0.7));
                // Circles 8 wide placed 5 apart overlap by 3. The last ends 22 from the row's
                // left, and the bar follows at 26.
                p.drawEllipse(QRectF(r.left() + 4 + c * 5, r.top() + 3.5, 8, 8));
            }
            capsule(p, QRectF(r.left() + 4 + 18 + 4, r.top() + 5, 34, 5), primary(this, 0.25));
            const qreal icon = 7 * AppTextSize::current().scale();
            IconSet::paint(p, QRectF(r.right() - 4 - icon, r.center().y() - icon / 2, icon, icon), HugeIcon::chevronDown,
                           Palette::secondaryText.resolve(this));
            // Painting the icon may leave a pen set, and the next shapes would then get an
            // outline.
            p.setPen(Qt::NoPen);
        }
        break;
    }
    case SmartInboxLayout::sidebar: {
        const QRectF column(picture.left() + 8, picture.top() + 8, 44, picture.height() - 16);
        p.setBrush(primary(this, 0.07));
        p.drawRoundedRect(column, 4, 4);
        capsule(p, QRectF(column.left() + 6, column.top() + 6, 26, 5), primary(this, 0.30));
        // The first entry is the accented one; the entries are indented 6 further than the heading
        // above them.
        for (int i = 0; i < 4; ++i)
            capsule(p, QRectF(column.left() + 12, column.top() + 15 + i * 9, 20, 5), i == 0 ? accent : primary(this, 0.18));
        listBlock(p, this, QPointF(column.right() + 6, picture.top() + 10), 4);
        break;
    }
    }
    p.setBrush(Qt::NoBrush);
    if (m_selected)
        p.setPen(QPen(accent, 2));
    else
        p.setPen(QPen(primary(this, 0.10), 1));
    // The accent border is 2 wide, so its path moves in by another half pixel. Its outer edge then
    // falls where the thin border's does, and neither is cut off by the widget's edge.
    p.drawRoundedRect(m_selected ? picture.adjusted(0.5, 0.5, -0.5, -0.5) : picture, 8, 8);

    const QFont t = kitFont(12, QFont::DemiBold), d = kitFont(11);
    const qreal th = QFontMetricsF(t).height();
    p.setFont(t);
    p.setPen(Palette::text.resolve(this));
    p.drawText(QRectF(0, pictureHeight + 8, width(), th), Qt::AlignLeft | Qt::AlignVCenter, title(m_layout));
    p.setFont(d);
    p.setPen(Palette::secondaryText.resolve(this));
    // The box reaches below the widget, which does no harm: wrapping depends on its width, and
    // heightForWidth() has already made room for the lines.
    p.drawText(QRectF(0, pictureHeight + 8 + th + 2, width(), height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               detail(m_layout));
}

} // namespace qb
