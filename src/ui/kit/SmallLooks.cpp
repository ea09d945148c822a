/*
 * Paints the shared grounds of buttons and tool controls and three plain widgets: a line, a draft
 * mark and a text pill. The free functions keep no state: the caller passes the painter, the shape
 * and the widget whose appearance decides the colours, and for a button the same ButtonLook has to
 * go to the ground and to the label colour so that they match. The widgets resolve their colours
 * while painting, and the paddings in their size hints have to agree with what they paint.
 */
#include "ui/kit/SmallLooks.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

namespace qb {

// The painter is saved and restored around the work, so the clip set here does not reach what the
// caller draws next.
void paintToolGround(QPainter &p, const QPainterPath &shape, const QWidget *w)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, ChoiceColors::cardColor().resolve(w));
    // The stroke lies inside the shape: clip to it and draw twice as wide.
    p.setClipPath(shape);
    p.strokePath(shape, QPen(Palette::border.resolve(w), 2));
    p.restore();
}

// Only a prominent button in an active window gets the accent, and then without a border. In an
// inactive window it takes the pill grey and the border of the ordinary look.
void paintButtonLook(QPainter &p, const QPainterPath &shape, const QWidget *w, const ButtonLook &look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = schemeOf(w) == ColorScheme::dark;
    if (look.prominent && look.active) {
        QColor fill = ChoiceColors::accentColor();
        // The order sets the precedence: a disabled button ignores pointer state, and pressed wins
        // over hovered, since a pressed button is usually hovered too.
        if (!look.enabled)
            fill = withOpacity(fill, 0.45);
        else if (look.pressed)
            fill = fill.darker(115);
        else if (look.hovered)
            fill = fill.lighter(108);
        p.fillPath(shape, fill);
    } else {
        QColor fill = look.prominent ? Palette::pillFill.resolve(w) : ChoiceColors::cardColor().resolve(w);
        // A disabled button keeps its resting fill here; only its label colour tells it apart.
        if (look.enabled && look.pressed)
            fill = Palette::selectedFill.resolve(w);
        else if (look.enabled && look.hovered)
            fill = dark ? fill.lighter(115) : Palette::hoverFill.resolve(w);
        p.fillPath(shape, fill);
        p.setClipPath(shape);
        p.strokePath(shape, QPen(Palette::border.resolve(w), 2));
    }
    p.restore();
}

QColor buttonLabelColour(const QWidget *w, const ButtonLook &look)
{
    // Disabled is asked first, so that even a prominent button loses its white label. White is for
    // the accent ground alone; an inactive prominent button sits on grey and needs the normal text
    // colour.
    if (!look.enabled)
        return Palette::secondaryText.resolve(w);
    if (look.prominent && look.active)
        return Qt::white;
    return Palette::text.resolve(w);
}

qreal controlHeight(ControlSize size)
{
    switch (size) {
    case ControlSize::mini: return 16;
    case ControlSize::small: return 22;
    case ControlSize::regular: return 26;
    case ControlSize::large: return 30;
    case ControlSize::extraLarge: return 38;
    }
    // Reached only by a value outside the enumerators; it then counts as regular. With no default
    // case, compilers can warn about an enumerator that is added but not handled.
    return 26;
}

qreal controlTextSize(ControlSize size)
{
    switch (size) {
    case ControlSize::mini: return 10;
    case ControlSize::small: return 11;
    // Regular and large share one text size and differ only in height, 26 against 30.
    case ControlSize::regular:
    case ControlSize::large: return 13;
    case ControlSize::extraLarge: return 14;
    }
    return 13;
}

Hairline::Hairline(QWidget *parent, DynamicColor color) : QWidget(parent), m_color(color)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::setColor(DynamicColor color)
{
    m_color = color;
    update();
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is resolved at each paint, so the line follows the widget's current appearance
    // without being told of it.
    p.fillRect(rect(), m_color.resolve(this));
}

DraftMark::DraftMark(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

QSize DraftMark::sizeHint() const
{
    const QFontMetricsF fm(kitFont(m_size, QFont::DemiBold));
    // Six points on each side and one above and below. toSize rounds to the nearest, so one more
    // point is added on the right: 42.4 becomes 42 and then 43, and the text still fits. The
    // string and its context must match those in paintEvent, or another translation would be
    // measured.
    return QSizeF(fm.horizontalAdvance(tr("Draft", "By a message in a conversation that has not been sent.")) + 12,
                  fm.height() + 2)
        .toSize()
        .grownBy({0, 0, 1, 0});
}

void DraftMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red = systemRed.resolve(this);
    p.fillPath(capsulePath(QRectF(rect())), withOpacity(red, 0.12));
    p.setFont(kitFont(m_size, QFont::DemiBold));
    p.setPen(red);
    p.drawText(QRectF(rect()), Qt::AlignCenter, tr("Draft", "By a message in a conversation that has not been sent."));
}

Pill::Pill(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // Preferred lets a layout squeeze the pill below its hint, down to minimumSizeHint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTextScale(this);
}

void Pill::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

QSize Pill::sizeHint() const
{
    const QFontMetricsF fm(kitFont(12));
    // The 20 and 6 are the insets of 10 and 3 on both sides in paintEvent. Rounding the text width
    // up keeps a pill at its hint from being cut: 41.3 becomes 42, leaving 42 for the text.
    return QSizeF(std::ceil(fm.horizontalAdvance(m_text)) + 20, std::ceil(fm.height()) + 6).toSize();
}

QSize Pill::minimumSizeHint() const
{
    const QFontMetricsF fm(kitFont(12));
    // Room for the ellipsis alone, the least that elided text can shrink to.
    return QSizeF(fm.horizontalAdvance(QStringLiteral("…")) + 20, std::ceil(fm.height()) + 6).toSize();
}

void Pill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsulePath(QRectF(rect())), Palette::pillFill.resolve(this));
    const QFont font = kitFont(12);
    p.setFont(font);
    p.setPen(Palette::pillText.resolve(this));
    const QRectF textRect = QRectF(rect()).adjusted(10, 3, -10, -3);
    p.drawText(textRect, Qt::AlignCenter,
               QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, textRect.width()));
}

} // namespace qb
