/*
 * Paints a round bell button with a count badge and opens the activity panel in a popup below it.
 * The count comes from m_model: its changed signal leads to countChanged(), which updates the tip,
 * the accessible name and the badge, and m_badgeScale carries the badge's animation to
 * paintEvent(). m_open follows the popup; closePanel() clears it, and so does the popup's callback
 * when the user dismisses the panel.
 */
#include "ui/activity/ActivityButton.h"

#include "core/PaletteChoices.h"
#include "settings/PreferencesStore.h"
#include "ui/activity/ActivityView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qb {

namespace {

constexpr qreal circleSide = 28;   // the large control size's round button
constexpr qreal roomRight = 3;    // the badge reaches past the circle
constexpr qreal roomTop = 2;

// The panel's window: a popup that tells when the user dismissed it.
class ActivityPopup : public QFrame {
public:
    ActivityPopup(std::function<void()> gone, QWidget *parent)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_gone(std::move(gone))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        // The press that dismisses the panel over the bell must not reopen it.
        setAttribute(Qt::WA_NoMouseReplay);
    }

protected:
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        // exchange() empties m_gone before the call, so the callback runs once, even if it leads
        // to another hide. Hiding covers both a click elsewhere and close().
        if (m_gone)
            std::exchange(m_gone, nullptr)();
    }

private:
    std::function<void()> m_gone;
};

} // namespace

ActivityButton::ActivityButton(MailTracker *tracker, ActivityModel::Hooks hooks, QWidget *parent)
    : QAbstractButton(parent)
{
    auto givenClose = hooks.close;
    // The panel is closed before the caller's own close hook runs, so that hook finds no popup in
    // the way.
    hooks.close = [this, givenClose] {
        closePanel();
        if (givenClose)
            givenClose();
    };
    m_model = new ActivityModel(tracker, std::move(hooks), this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The first count is shown at full size at once; the animation is kept for later changes.
    m_shownCount = m_model->unseen();
    m_badgeScale = m_shownCount > 0 ? 1 : 0;
    m_badge.setDuration(300);
    m_badge.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_badge, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_badgeScale = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &ActivityButton::toggleOpen);
    connect(m_model, &ActivityModel::changed, this, &ActivityButton::countChanged);
    // paintEvent() reads the light-frame choice and the sidebar colour afresh, so a repaint is
    // enough to follow them.
    connect(&PaletteChoices::current(), &PaletteChoices::lightFrameChanged, this, qOverload<>(&QWidget::update));
    connect(&PaletteChoices::current(), &PaletteChoices::sidebarTintChanged, this, qOverload<>(&QWidget::update));
    quickTip(this, title());
    setAccessibleName(title());
}

ActivityButton::~ActivityButton()
{
    // The panel's view works on m_model, a child of this button. Deleting the popup here takes the
    // view down while the model still exists.
    if (m_popup)
        delete m_popup.data();
}

namespace {

QFont badgeFont()
{
    return kitFont(10, QFont::Bold);
}

qreal badgeWidth(const QString &words)
{
    // The minimum equals the badge's height of 17, so short text gives a circle: an advance of 6
    // makes 14 and is raised to 17, while 20 makes a capsule of 28.
    return std::max<qreal>(17, QFontMetricsF(badgeFont()).horizontalAdvance(words) + 8);
}

// The bell's side at the current text scale.
qreal bellSide()
{
    return scaled(15);
}

// The badge's leading edge: just past the bell's trailing side, on the
// circle's top-trailing corner; a wider count grows to the trailing side,
// away from the bell, so that no count covers it.
qreal badgeLeft()
{
    // With a bell 15 wide this is 14 + 7.5 - 1 = 20.5.
    return circleSide / 2 + bellSide() / 2 - 1;
}

} // namespace

QSize ActivityButton::sizeHint() const
{
    // Room is kept for the text of a count of 100, whatever the present count, so the layout
    // around the button doesn't shift as messages arrive.
    const qreal widest = badgeLeft() + badgeWidth(ActivityModel::badgeText(100).value_or(QString()));
    return QSize(int(std::ceil(std::max(circleSide + roomRight, widest))), int(circleSide + roomTop));
}

QRectF ActivityButton::circleRect() const
{
    // The circle sits at the bottom left; the height left over above it is room for the badge.
    return QRectF(0, height() - circleSide, circleSide, circleSide);
}

QRectF ActivityButton::badgeRect() const
{
    // A count of at least 1 is used, so the rectangle is usable even when nothing is shown.
    const auto words = ActivityModel::badgeText(std::max<qint64>(m_shownCount, 1)).value_or(QString());
    const QRectF circle = circleRect();
    // On the circle's top-trailing corner, beside the bell rather than over it.
    return QRectF(circle.left() + badgeLeft(), circle.top() - 1, badgeWidth(words), 17);
}

QRectF ActivityButton::bellRect() const
{
    const QPointF c = circleRect().center();
    const qreal side = bellSide();
    return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

ActivityView *ActivityButton::panel() const
{
    return m_popup ? m_popup->findChild<ActivityView *>() : nullptr;
}

QColor ActivityButton::bellColor(bool open, bool lightFrame)
{
    // An open panel gives the stronger contrast: darker on a light frame, lighter on a dark one.
    if (open)
        return lightFrame ? QColor(29, 29, 31) : QColor(237, 237, 237);
    return lightFrame ? QColor(118, 118, 123) : QColor(140, 140, 140);
}

void ActivityButton::toggleOpen()
{
    if (m_open)
        closePanel();
    else
        openPanel();
}

void ActivityButton::openPanel()
{
    if (m_open)
        return;
    m_open = true;
    // The popup can report after the button has begun to go away, so the callback holds a guarded
    // pointer and checks it.
    auto *popup = new ActivityPopup([self = QPointer<ActivityButton>(this)] {
        if (self) {
            self->m_open = false;
            self->update();
        }
    }, this);
    m_popup = popup;
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    // The model is told before the view is built, so the view starts from the state this call
    // leaves.
    m_model->panelShown();
    column->addWidget(new ActivityView(m_model, popup));
    // Sizes the popup to its content first, because the centring below uses its width.
    popup->adjustSize();
    // Hanging below the button, centred on it, kept on the screen.
    const QPoint below = mapToGlobal(QPoint(int(circleRect().center().x()), height() + 4));
    popup->move(below.x() - popup->width() / 2, below.y());
    popup->show();
    update();
}

void ActivityButton::closePanel()
{
    if (m_popup)
        m_popup->close();
    // close() normally clears this through the callback; setting it here covers the case where no
    // popup is left.
    m_open = false;
    update();
}

void ActivityButton::countChanged()
{
    const qint64 count = m_model->unseen();
    const QString t = title();
    quickTip(this, t);
    setAccessibleName(t);
    const bool had = m_shownCount > 0;
    const bool has = count > 0;
    if (has)
        m_shownCount = count;
    if (had != has) {
        const bool moves = isVisible() && !MotionSettings::current().reducesAnimations();
        m_badge.stop();
        if (moves) {
            // Starts from the present scale, so a badge still growing when the count drops to zero
            // shrinks from the size it has reached.
            m_badge.setStartValue(m_badgeScale);
            m_badge.setEndValue(has ? 1.0 : 0.0);
            m_badge.start();
        } else {
            m_badgeScale = has ? 1 : 0;
        }
    }
    if (!has && m_badge.state() != QAbstractAnimation::Running)
        m_shownCount = 0;
    update();
}

void ActivityButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActivityButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ActivityButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect().adjusted(0.5, 0.5, -0.5, -0.5);
    // The native round look: a faint ground, a hairline border.
    QColor ground = Palette::pillFill.resolve(this);
    // A factor of 100 leaves the hover colour as it is, and 108 darkens it slightly while the
    // button is pressed or its panel is open.
    if (m_hovering || m_open || isDown())
        ground = Palette::hoverFill.resolve(this).darker(m_open || isDown() ? 108 : 100);
    p.setPen(QPen(Palette::border.resolve(this), 1));
    p.setBrush(ground);
    p.drawEllipse(circle);
    IconSet::paint(p, bellRect(), IconSet::named("notification-01"), bellColor(m_open, PaletteChoices::current().lightFrame()));

    if (m_badgeScale <= 0.00001 || m_shownCount <= 0)
        return;
    const QRectF badge = badgeRect();
    p.save();
    // Moving the origin to the badge's centre and back makes it grow and shrink in place, not
    // towards the widget's corner.
    p.translate(badge.center());
    p.scale(m_badgeScale, m_badgeScale);
    p.translate(-badge.center());
    p.setOpacity(m_badgeScale);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    p.fillPath(capsule, QColor(239, 68, 68));
    QPainterPath ring;
    // The inset is half the 1.5 pen, so the ring stays inside the capsule; the radius shrinks by
    // as much, from 8.5 to 7.75, to keep the curves parallel.
    ring.addRoundedRect(badge.adjusted(0.75, 0.75, -0.75, -0.75), badge.height() / 2 - 0.75, badge.height() / 2 - 0.75);
    p.setPen(QPen(ChoiceColors::sidebarColor(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
    QFont font = badgeFont();
    font.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, ActivityModel::badgeText(m_shownCount).value_or(QString()));
    p.restore();
}

} // namespace qb
