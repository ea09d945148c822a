/*
 * Sizes and paints the kit's push buttons: a text capsule with an optional icon, a round icon
 * button, and a capsule that carries a label widget. Painting builds a ButtonLook from the
 * button's current state and hands it to paintButtonLook, so a state change needs just a repaint.
 * Size hints and painting repeat the same font, icon and margin arithmetic, and the two must
 * change together or text is cut short. The constructors register the widgets with the helpers
 * that follow palette choices and, for the two that measure themselves, the text scale.
 */
#include "ui/kit/Buttons.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/SmallLooks.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace qb {

QColor accentTint()
{
    return ChoiceColors::accentColor();
}

PillButton::PillButton(const QString &text, QWidget *parent, bool prominent, std::optional<ControlSize> size)
    : QPushButton(text, parent), m_prominent(prominent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    followTextScale(this);
    followPaletteChoices(this);
}

void PillButton::setProminent(bool prominent)
{
    m_prominent = prominent;
    update();
}

// The h in the width stands for the two half-height margins paintEvent takes off, and 8 is slack.
// A title 50 wide at height 28 hints 50 + 28 + 8 = 86, which leaves 58 for the text when painted.
QSize PillButton::sizeHint() const
{
    const ControlSize size = controlSize();
    const QFontMetricsF fm(kitFont(controlTextSize(size), m_prominent ? QFont::Medium : QFont::Normal));
    const qreal h = std::max(controlHeight(size), std::ceil(fm.height()) + 6);
    // Icon side plus gap, by the same 0.9 and 5 that paintEvent uses.
    const qreal icon = m_icon ? std::ceil(fm.height() * 0.9) + 5 : 0;
    return QSizeF(std::ceil(fm.horizontalAdvance(text())) + icon + h + 8, h).toSize();
}

void PillButton::setHugeIcon(std::optional<HugeIcon> icon)
{
    m_icon = icon;
    // The icon widens the size hint, so the layout has to ask for it again.
    updateGeometry();
    update();
}

bool PillButton::event(QEvent *event)
{
    // Enabled state and window activation both feed the ButtonLook, so either change makes the
    // painted picture stale.
    if (isWindowActivation(event) || event->type() == QEvent::EnabledChange)
        update();
    return QPushButton::event(event);
}

void PillButton::setDestructive(bool destructive)
{
    m_destructive = destructive;
    update();
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ButtonLook look{m_prominent, isEnabled(), underMouse(), isDown(), isActiveWindow()};
    // Half a pixel in on each side, so that a one-pixel line centred on the path stays inside the
    // widget.
    paintButtonLook(p, capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), this, look);
    const QFont font = kitFont(controlTextSize(controlSize()), m_prominent ? QFont::Medium : QFont::Normal);
    p.setFont(font);
    // Red words apply only to an enabled, bordered button; a disabled or prominent one keeps the
    // usual label colour.
    const QColor ink = m_destructive && isEnabled() && !m_prominent ? Palette::danger() : buttonLabelColour(this, look);
    p.setPen(ink);
    // Half the height is the radius of the capsule's ends, so the content stays between the
    // curves.
    const qreal pad = height() / 2.0;
    QRectF textRect = QRectF(rect()).adjusted(pad, 0, -pad, 0);
    const QFontMetricsF fm(font);
    if (!m_icon) {
        p.drawText(textRect, Qt::AlignCenter, fm.elidedText(text(), Qt::ElideRight, textRect.width()));
        return;
    }
    // Icon and title centred together.
    const qreal side = std::ceil(fm.height() * 0.9);
    // A button narrower than its icon and gap would give a negative width here; the floor of 0
    // prevents that.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, textRect.width() - side - 5));
    const qreal whole = side + 5 + fm.horizontalAdvance(shown);
    // With a text area 100 wide, an icon of 14 and a title of 41, the whole is 60: the icon starts
    // 20 into the area and the title at 39.
    const qreal left = textRect.center().x() - whole / 2;
    IconSet::paint(p, QRectF(left, textRect.center().y() - side / 2, side, side), *m_icon, ink);
    textRect.setLeft(left + side + 5);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

RoundSendButton::RoundSendButton(HugeIcon icon, qreal iconSize, QWidget *parent)
    : QPushButton(parent), m_icon(icon), m_iconSize(iconSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    followTextScale(this);
    followPaletteChoices(this);
}

QColor RoundSendButton::iconColour() const
{
    return isEnabled() ? QColor(Qt::white) : Palette::tertiaryText.resolve(this);
}

QSize RoundSendButton::sizeHint() const
{
    const int d = int(controlHeight(ControlSize::large));
    return {d, d};
}

void RoundSendButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // The look is passed as active even in an inactive window, so this button needs no repaint on
    // window activation, unlike the capsules.
    paintButtonLook(p, circle, this, ButtonLook{true, isEnabled(), underMouse(), isDown(), true});
    // The icon follows the text scale only up to 20: a scaled size of 24 is still drawn at 20.
    const qreal s = std::min<qreal>(scaled(m_iconSize), 20);
    const QPointF c = QRectF(rect()).center();
    IconSet::paint(p, QRectF(c.x() - s / 2, c.y() - s / 2, s, s), m_icon, iconColour());
}

ProminentKeyButton::ProminentKeyButton(const QString &title, std::optional<KeyShortcut> shortcut, QWidget *parent)
    : QPushButton(parent), m_label(new ProminentKeyLabel(title, shortcut, this))
{
    // The child label draws the title and the button's own text stays empty, so assistive tools
    // get the name from here.
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    if (shortcut && (shortcut->modifiers & KeyShortcut::command)) {
        if (const auto sequence = keySequence(*shortcut))
            setShortcut(*sequence);
    }
    followPaletteChoices(this);
    // The label gets a function instead of a fixed colour because the colour depends on enabled
    // state and window activation. The label is a child of the button, so it goes when the
    // captured button goes.
    m_label->setTextColour([this] { return labelColour(); });
}

QColor ProminentKeyButton::labelColour() const
{
    if (!isEnabled())
        return Palette::secondaryText.resolve(this);
    return isActiveWindow() ? QColor(Qt::white) : Palette::text.resolve(this);
}

QSize ProminentKeyButton::sizeHint() const
{
    // The label reaches 8 points into the button's own side margins.
    const QSize label = m_label->sizeHint();
    const int h = int(controlHeight(ControlSize::extraLarge));
    // At a height of 36 each side margin is 18 - 8 = 10, so the button is 20 wider than its label.
    return {label.width() + 2 * (h / 2 - 8), h};
}

void ProminentKeyButton::resizeEvent(QResizeEvent *event)
{
    // The same margin as in sizeHint, so a button at its ideal width gives the label exactly its
    // own ideal width.
    const int margin = height() / 2 - 8;
    m_label->setGeometry(margin, 0, width() - 2 * margin, height());
    QPushButton::resizeEvent(event);
}

bool ProminentKeyButton::event(QEvent *event)
{
    // The capsule and labelColour both depend on these two states.
    if (isWindowActivation(event) || event->type() == QEvent::EnabledChange)
        update();
    return QPushButton::event(event);
}

void ProminentKeyButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintButtonLook(p, capsulePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), this,
                    ButtonLook{true, isEnabled(), underMouse(), isDown(), isActiveWindow()});
}

} // namespace qb
