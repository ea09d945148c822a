/*
 * Draws and runs the title strip's update control, from the manager's stage down to the pixels.
 * UpdateButtonHost listens to the manager and creates, restages or drops its one UpdateButton. The
 * button fades its colours between stages, paints the icon and the still words itself, and leaves
 * the moving parts to two child widgets, of which place() shows the one that fits the stage. Both
 * children work alike: a looping value animation repaints them, and rebuild() restarts it when
 * size or speed has changed. A click goes to the manager, whose change signal comes round to the
 * host again.
 */
#include "ui/updates/UpdateButton.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Observe.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qb {

namespace {

using Stage = UpdateManager::ButtonStage;

QColor rgb(int r, int g, int b, qreal a = 1)
{
    QColor c(r, g, b);
    c.setAlphaF(a);
    return c;
}

// Blends channel by channel, alpha included: t 0 gives a, t 1 gives b. Between alphas of 0.1 and
// 0.11, t 0.5 gives 0.105.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The timing curve of the running line's sweep.
QEasingCurve sweepCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.45, 0), QPointF(0.55, 1), QPointF(1, 1));
    return curve;
}

// sizeHint(), place() and paintEvent() share these three, so the still words, the icon and the
// child widgets stay lined up.
constexpr qreal spacing = 6.25;
constexpr qreal leading = 8.5;
constexpr qreal trailing = 11.5;

} // namespace

// ---- the running line ----

UpdateLoadingLine::UpdateLoadingLine(QWidget *parent) : QWidget(parent)
{
    // Presses fall through to the button underneath, which alone reacts to a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One value from 0 to 2: there and back, each half on the sweep's curve.
    m_run.setStartValue(0.0);
    m_run.setEndValue(2.0);
    // Loops until stop() is called, so hideEvent() has to end the run.
    m_run.setLoopCount(-1);
    connect(&m_run, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

// Colours need only a repaint. A new speed clears m_playedWidth, or rebuild() would take the
// running animation for up to date and keep the old duration.
void UpdateLoadingLine::setLook(const QColor &track, const QColor &part, bool slow)
{
    m_track = track;
    m_part = part;
    if (slow != m_slow) {
        m_slow = slow;
        m_playedWidth = -1;
        rebuild();
    }
    QWidget::update();
}

// Places the pill for the current value; at rest it sits at the left end. With w 100 and h 6 it is
// 27 by 3 and its centre runs from 15 to 85, so it keeps 1.5 (h / 4) clear of either end.
QRectF UpdateLoadingLine::pillRect() const
{
    const qreal w = width(), h = height();
    const qreal t = m_run.state() == QAbstractAnimation::Running ? m_run.currentValue().toReal() : 0.0;
    // Past 1 the progress is mirrored: a value of 1.5 reads the curve at 0.5, on the way back.
    const qreal along = t <= 1 ? sweepCurve().valueForProgress(t) : sweepCurve().valueForProgress(2 - t);
    const qreal from = h / 4 + 0.135 * w, to = w - h / 4 - 0.135 * w;
    const qreal centre = from + (to - from) * along;
    return QRectF(centre - 0.135 * w, h / 4, 0.27 * w, h / 2);
}

// Restarts the sweep only if the width is new or nothing runs, so that repeated layout passes
// don't throw the pill back to its start. While hidden it sets the duration without starting;
// showEvent() comes here again.
void UpdateLoadingLine::rebuild()
{
    if (width() <= 0 || height() <= 0)
        return;
    if (width() == m_playedWidth && isRunning())
        return;
    m_playedWidth = width();
    m_run.stop();
    // One loop holds both directions, so 500 ms a sweep makes 1000 ms, and 1600 makes 3200.
    m_run.setDuration(2 * sweepMilliseconds());
    if (isVisible())
        m_run.start();
}

void UpdateLoadingLine::resizeEvent(QResizeEvent *)
{
    rebuild();
}

void UpdateLoadingLine::showEvent(QShowEvent *)
{
    m_playedWidth = -1;
    rebuild();
}

void UpdateLoadingLine::hideEvent(QHideEvent *)
{
    m_run.stop();
}

void UpdateLoadingLine::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal h = height();
    p.setBrush(m_track);
    p.drawRoundedRect(QRectF(rect()), h / 2, h / 2);
    p.setBrush(m_part);
    p.drawRoundedRect(pillRect(), h / 4, h / 4);
}

// ---- the running words ----

UpdateMarquee::UpdateMarquee(QWidget *parent) : QWidget(parent), m_font(kitFont(12.5, QFont::Medium))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_run.setStartValue(0.0);
    m_run.setEndValue(1.0);
    m_run.setLoopCount(-1);
    connect(&m_run, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

// Text, font and speed each change how long a loop lasts, so they force a restart; a new colour
// alone lets the words run on from where they are.
void UpdateMarquee::setWords(const QString &text, const QColor &color, const QFont &font, bool slow)
{
    m_color = color;
    if (text != m_text || font != m_font || slow != m_slow) {
        m_text = text;
        m_font = font;
        m_slow = slow;
        m_playedSize = QSize(-1, -1);
        rebuild();
    }
    QWidget::update();
}

// Grows with the font size: at f 12.5 it is about 26.4 a second, or 8.8 when slow.
qreal UpdateMarquee::speed() const
{
    const qreal f = QFontInfo(m_font).pointSizeF() > 0 ? kitFontPixels(m_font) : 12.5;
    return f * 19.0 / 9.0 / (m_slow ? 3.0 : 1.0);
}

qreal UpdateMarquee::step() const
{
    const qreal f = kitFontPixels(m_font);
    const qreal lead = std::round(0.45 * f), gap = std::round(1.4 * f);
    return std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)) + 1 + lead + gap;
}

void UpdateMarquee::rebuild()
{
    if (width() <= 0 || height() <= 0)
        return;
    if (size() == m_playedSize && isRunning())
        return;
    m_playedSize = size();
    m_run.stop();
    // The time one step takes at speed(): 225 at 26.4 a second is about 8.5 s. The lower bound
    // keeps the duration above zero.
    m_run.setDuration(std::max(1, int(std::round(step() / speed() * 1000))));
    if (isVisible())
        m_run.start();
}

void UpdateMarquee::resizeEvent(QResizeEvent *)
{
    rebuild();
}

void UpdateMarquee::showEvent(QShowEvent *)
{
    m_playedSize = QSize(-1, -1);
    rebuild();
}

void UpdateMarquee::hideEvent(QHideEvent *)
{
    m_run.stop();
}

void UpdateMarquee::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    // The words get a transparent layer of their own because the fade below erases by alpha;
    // painted straight onto the widget, it would erase the button behind them as well. The layer
    // is sized in device pixels, so the text stays sharp on scaled screens.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    const qreal f = kitFontPixels(m_font);
    const qreal lead = std::round(0.45 * f);
    // A shift of 0 and a shift of one full step look the same, since the second copy then stands
    // where the first began. That hides the jump when the loop starts over.
    const qreal shift = isRunning() ? m_run.currentValue().toReal() * step() : 0;
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font);
        p.setPen(m_color);
        for (int i = 0; i < 2; ++i)
            p.drawText(QRectF(lead + i * step() - shift, 0, step(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
        // Soft edges: in over `lead` at the left, out over 1.1 × f at the right.
        QLinearGradient fade(0, 0, width(), 0);
        fade.setColorAt(0, Qt::transparent);
        // At width 100 and f 12.5 the words are fully opaque from 0.06 to 0.8625. The clamps hold
        // the stops within 0 to 1 when the widget is narrower than its soft edges.
        fade.setColorAt(std::clamp(lead / width(), 0.0, 1.0), Qt::black);
        fade.setColorAt(std::clamp(1 - 1.1 * f / width(), 0.0, 1.0), Qt::black);
        fade.setColorAt(1, Qt::transparent);
        // DestinationIn multiplies what is already drawn by the gradient's alpha, so black here
        // means opaque and not a colour.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(rect()), fade);
    }
    QPainter(this).drawImage(0, 0, layer);
}

// ---- the button ----

UpdateButton::Glass UpdateButton::glass(Stage stage)
{
    // Each list fills Glass in its declared order, so reordering the fields would silently swap
    // colours: the ink comes fifth, the running line's pill last.
    switch (stage) {
    case Stage::available:
        return {rgb(219, 243, 250), rgb(204, 233, 242), rgb(166, 203, 214), rgb(246, 252, 254), rgb(14, 120, 150),
                rgb(30, 90, 110, 0.1), rgb(255, 253, 244)};
    case Stage::installing:
        return {rgb(254, 244, 214), rgb(248, 234, 175), rgb(235, 210, 92), rgb(255, 252, 235), rgb(156, 103, 7),
                rgb(150, 115, 10, 0.11), rgb(255, 253, 244)};
    case Stage::ready:
        return {rgb(221, 246, 227), rgb(200, 235, 209), rgb(155, 207, 170), rgb(245, 253, 247), rgb(17, 122, 69),
                rgb(30, 110, 65, 0.1), rgb(255, 253, 244)};
    }
    return {};
}

QString UpdateButton::words(Stage stage)
{
    switch (stage) {
    case Stage::available: return tr("Update available", "The title strip's update button: a new version, installed by a click.");
    case Stage::installing: return tr("Installing", "The title strip's update button while the new version downloads.");
    case Stage::ready:
        return tr("Update installed · Click to restart",
                  "The title strip's update button once the new version is ready; the words run along inside it.");
    }
    return {};
}

UpdateButton::UpdateButton(UpdateManager *manager, Stage stage, QWidget *parent)
    : QAbstractButton(parent), m_manager(manager), m_stage(stage), m_from(stage),
      m_line(new UpdateLoadingLine(this)), m_marquee(new UpdateMarquee(this))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fade.setDuration(340);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &UpdateButton::act);
    // A change of the motion setting reaches the children through place(), which hands them the
    // new speed.
    connect(&MotionSettings::current(), &MotionSettings::changed, this, &UpdateButton::place);
    followTextScale(this);
    setAccessibleName(words(stage));
    place();
}

bool UpdateButton::isSlow() const
{
    return MotionSettings::current().reducesAnimations();
}

QFont UpdateButton::labelFont() const
{
    return kitFont(12.5, QFont::Medium);
}

// Takes the wider of the two stages with still words. The ready words are left out, since they
// scroll through whatever room there is. The 40 is the shortest running line that place() allows.
QSize UpdateButton::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    const qreal icon = scaled(14);
    const qreal available = leading + icon + spacing + fm.horizontalAdvance(words(Stage::available)) + trailing;
    const qreal installing = leading + fm.horizontalAdvance(words(Stage::installing)) + spacing + 40 + trailing;
    return QSize(int(std::ceil(std::max(available, installing))), 28);
}

void UpdateButton::setStage(Stage stage)
{
    if (stage == m_stage)
        return;
    // The old stage must be saved before it is overwritten, as paintEvent() mixes from m_from to
    // m_stage.
    m_from = m_stage;
    m_stage = stage;
    setAccessibleName(words(stage));
    m_fade.stop();
    m_fade.start();
    place();
}

// Fits the children to the stage, size and motion setting. Calling it again is cheap for them:
// their animations restart only when something they depend on has changed.
void UpdateButton::place()
{
    const Glass g = glass(m_stage);
    const QFontMetricsF fm(labelFont());
    const qreal icon = scaled(14);
    const bool slow = isSlow();
    m_line->setVisible(m_stage == Stage::installing);
    m_marquee->setVisible(m_stage == Stage::ready);
    if (m_stage == Stage::installing) {
        const qreal x = leading + fm.horizontalAdvance(words(Stage::installing)) + spacing;
        // The line takes the room the words leave. At width 140 with words 60 wide, x is 74.75 and
        // w is 53.75.
        const qreal w = std::max<qreal>(40, width() - x - trailing);
        m_line->setGeometry(QRectF(x, (height() - 5.75) / 2, w, 5.75).toRect());
        m_line->setLook(g.ink, g.part, slow);
    } else if (m_stage == Stage::ready) {
        const qreal x = leading + icon + spacing;
        // Reaches to the button's right edge without the trailing margin, because the marquee's
        // own fade ends the words softly there.
        m_marquee->setGeometry(QRectF(x, 0, width() - x, height()).toRect());
        m_marquee->setWords(words(Stage::ready), g.ink, labelFont(), slow);
    }
    updateGeometry();
    update();
}

void UpdateButton::resizeEvent(QResizeEvent *)
{
    place();
}

// A click while installing does nothing. The manager is held by a QPointer, so a button that
// outlives it ignores clicks.
void UpdateButton::act()
{
    if (!m_manager)
        return;
    switch (m_stage) {
    case Stage::available: m_manager->installAvailableUpdate(); break;
    case Stage::installing: break;
    case Stage::ready:
        // The callback may be empty, and calling an empty std::function throws.
        if (m_manager->installNow())
            m_manager->installNow()();
        break;
    }
}

void UpdateButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Once the fade has stopped, t is 1 and only the colours of m_stage count.
    const qreal t = m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toReal() : 1.0;
    const Glass from = glass(m_from), to = glass(m_stage);
    const auto c = [t](const QColor &a, const QColor &b) { return mix(a, b, t); };
    if (isDown()) {
        // Shrinks the drawing around its centre while pressed: on 100 by 28 the corner moves in by
        // 2.5 and 0.7.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(0.95, 0.95);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    // The bottom gives up 1.1 so that the shadow fits: moved down by 0.6 and grown by 0.4, it ends
    // 0.1 above the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.1);
    const QPainterPath shape = capsulePath(box);
    // The shadow, a little below.
    p.setPen(Qt::NoPen);
    p.setBrush(c(from.drop, to.drop));
    p.drawPath(capsulePath(box.translated(0, 0.6).adjusted(-0.4, -0.4, 0.4, 0.4)));
    QLinearGradient ground(box.topLeft(), box.bottomLeft());
    ground.setColorAt(0, c(from.top, to.top));
    ground.setColorAt(1, c(from.bottom, to.bottom));
    p.fillPath(shape, ground);
    // The light crescent along the lower rim.
    QPainterPath crescent = shape.subtracted(capsulePath(box.adjusted(0.5, 0.5, -0.5, -0.5).translated(0, -1.5)));
    // Taking away a capsule inset by 0.5 and raised by 1.5 leaves a rim 2 thick at the middle of
    // the bottom and nothing at the middle of the top.
    p.fillPath(crescent, c(from.shine, to.shine));
    p.setPen(QPen(c(from.edge, to.edge), 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the outline stays within the box.
    p.drawPath(capsulePath(box.adjusted(0.5, 0.5, -0.5, -0.5)));

    const QColor ink = c(from.ink, to.ink);
    const qreal icon = scaled(14);
    p.setFont(labelFont());
    p.setPen(ink);
    qreal x = leading;
    // Icon and words switch at once with the stage; only the colours fade.
    switch (m_stage) {
    case Stage::available:
        IconSet::paint(p, QRectF(x, (height() - icon) / 2, icon, icon), IconSet::named("download-01"), ink);
        x += icon + spacing;
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, words(Stage::available));
        break;
    case Stage::installing:
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, words(Stage::installing));
        break;
    case Stage::ready:
        IconSet::paint(p, QRectF(x, (height() - icon) / 2, icon, icon), HugeIcon::tick, ink);
        break;
    }
}

// ---- the host in the title strip ----

UpdateButtonHost::UpdateButtonHost(UpdateManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (manager)
        connect(manager, &UpdateManager::changed, this, &UpdateButtonHost::refresh);
    refresh();
}

QSize UpdateButtonHost::sizeHint() const
{
    return m_button ? m_button->sizeHint() : QSize(0, 0);
}

// Brings the button in line with the manager's stage. Without a manager or a stage there is no
// button, and the host is hidden.
void UpdateButtonHost::refresh()
{
    const auto stage = m_manager ? m_manager->buttonStage() : std::nullopt;
    if (!stage) {
        if (m_button) {
            m_button->hide();
            // This can run inside the button's own click: with automatic installs on,
            // installAvailableUpdate() first clears the failed download, which leaves no stage for
            // a moment. Deleting at once would destroy the button while it still handles the
            // click.
            m_button->deleteLater();
            m_button = nullptr;
        }
        setVisible(false);
        return;
    }
    if (!m_button) {
        m_button = new UpdateButton(m_manager, *stage, this);
        m_button->setObjectName(QStringLiteral("updateButton"));
        layout()->addWidget(m_button);
    } else {
        // Keeping the same button is what lets the colours fade from one stage to the next.
        m_button->setStage(*stage);
    }
    setVisible(true);
    // sizeHint() depends on the button, so the layout has to ask again.
    updateGeometry();
}

} // namespace qb
