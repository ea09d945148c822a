/*
 * Draws the sidebar's headings and row buttons, and the rounded highlight behind the rows of item
 * views. SidebarRowButton turns selection, press and hover into a target strength and scale;
 * restate moves the current values there, animated or at once, and paintEvent draws them through
 * SidebarRowStyle. RowBackground keeps no state: prepare sets up the view, and paint is told each
 * row's state by its caller.
 */
#include "ui/kit/RowStyles.h"

#include "core/PaletteChoices.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Watchers.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace qb {

namespace {

// Used for both measuring and drawing, so the width in sizeHint includes the letter spacing.
QFont headingFont()
{
    QFont f = kitFont(11, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return f;
}

} // namespace

SidebarHeading::SidebarHeading(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTextScale(this);
    // The colour is looked up at each paint, so a repaint is enough to follow the frame.
    connect(&PaletteChoices::current(), &PaletteChoices::lightFrameChanged, this, qOverload<>(&QWidget::update));
}

QColor SidebarHeading::colour()
{
    return PaletteChoices::current().lightFrame() ? QColor(118, 118, 123) : QColor(140, 140, 140);
}

QSize SidebarHeading::sizeHint() const
{
    const QFontMetricsF fm(headingFont());
    // The added 16s match the margins in paintEvent: 8 + 8 across, 10 + 6 down.
    return QSizeF(std::ceil(fm.horizontalAdvance(m_text)) + 16, std::ceil(fm.height()) + 16).toSize();
}

void SidebarHeading::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(headingFont());
    p.setPen(colour());
    p.drawText(QRectF(rect()).adjusted(8, 10, -8, -6), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

qreal SidebarRowStyle::highlightStrength(bool selected, bool pressed, bool hovered)
{
    // States do not add up: a selected row that is also hovered stays at 1.0.
    if (selected || pressed)
        return 1.0;
    return hovered ? 0.5 : 0.0;
}

void SidebarRowStyle::paint(QPainter &p, const QRectF &rect, qreal strength)
{
    // The OutBack curve in restate overshoots its end, so on the way to 0 the strength can dip
    // below it; those frames draw nothing.
    if (strength <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, 8, 8);
    QColor c = ChoiceColors::sidebarHighlightColor();
    // Replaces whatever alpha the highlight colour has; the strength alone sets the opacity.
    c.setAlphaF(strength);
    p.fillPath(path, c);
    p.restore();
}

SidebarRowButton::SidebarRowButton(QWidget *content, QWidget *parent)
    : QAbstractButton(parent), m_layout(new QHBoxLayout(this)), m_fill(new QVariantAnimation(this)),
      m_press(new QVariantAnimation(this))
{
    m_layout->setContentsMargins(8, 0, 8, 0);
    if (content) {
        // Without this the content would take the clicks meant for the button.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_layout->addWidget(content, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_strength = v.toReal();
        update();
    });
    connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pressScale = v.toReal();
        update();
    });
    // isDown() already has its new value when these signals come, and restate reads it.
    connect(this, &QAbstractButton::pressed, this, [this] { restate(180); });
    connect(this, &QAbstractButton::released, this, [this] { restate(180); });
    followPaletteChoices(this);
}

void SidebarRowButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    restate(180);
}

QSize SidebarRowButton::sizeHint() const
{
    return QSize(QAbstractButton::sizeHint().width(), 32);
}

void SidebarRowButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    restate(120);
    QAbstractButton::enterEvent(event);
}

void SidebarRowButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    restate(120);
    QAbstractButton::leaveEvent(event);
}

void SidebarRowButton::restate(int durationMs)
{
    const qreal target = SidebarRowStyle::highlightStrength(m_selected, isDown(), m_hovered);
    const qreal scale = isDown() ? 0.98 : 1.0;
    // Stopped first, then started from the present values, so a change midway does not jump: a row
    // left at strength 0.3 while fading in fades from 0.3 to 0.
    m_fill->stop();
    m_press->stop();
    // With reduced motion, or while the row is not visible, the end state is taken at once.
    if (MotionSettings::current().reducesAnimations() || !isVisible()) {
        m_strength = target;
        m_pressScale = scale;
        update();
        return;
    }
    m_fill->setDuration(durationMs);
    // The duration also picks the curve: 120, used for hover, eases out plainly; any other value
    // gets the overshoot meant for press and selection.
    m_fill->setEasingCurve(durationMs == 120 ? QEasingCurve::OutQuad : QEasingCurve::OutBack);
    m_fill->setStartValue(m_strength);
    m_fill->setEndValue(target);
    m_fill->start();
    m_press->setDuration(180);
    m_press->setEasingCurve(QEasingCurve::OutBack);
    m_press->setStartValue(m_pressScale);
    m_press->setEndValue(scale);
    m_press->start();
}

void SidebarRowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r(rect());
    // Scales about the row's centre, not its top-left corner. At 0.98 a fill 200 wide shrinks to
    // 196, 2 points in from each side. The content is a widget of its own and keeps its size.
    p.translate(r.center());
    p.scale(m_pressScale, m_pressScale);
    p.translate(-r.center());
    SidebarRowStyle::paint(p, r, m_strength);
}

void RowBackground::paint(QPainter &p, const QRect &row, bool selected, bool hovered, const QWidget *w)
{
    if (!selected && !hovered)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(row).adjusted(10, 0, -10, 0), 10, 10);
    // Selection wins over hover when both hold.
    p.fillPath(path, selected ? Palette::highlightFill.resolve(w) : Palette::hoverFill.resolve(w));
    p.restore();
}

void RowBackground::prepare(QAbstractItemView *view)
{
    // The keyboard's ring follows the row's rounded fill.
    view->setProperty("focusRingInset", 10);
    // Both values repeat the inset and radius in paint; change them together.
    view->setProperty("focusRingRadius", 10);
    view->setMouseTracking(true);
    // An item view draws its rows on the viewport, so the hover attribute belongs there and not on
    // the view.
    view->viewport()->setAttribute(Qt::WA_Hover);
    HiddenTableSelection::apply(view);
}

} // namespace qb
