/*
 * Keeps an orb animating inside a widget that can be wider than the orb itself. While the widget
 * is shown, a timer steps the engine through drawFrame, which paints into an image, and paintEvent
 * only copies that image to the screen. Geometry runs the other way: placeOrb stores where the
 * orb's square belongs, measureRoom finds the free width beside it, and layOut turns both into the
 * widget's size and position. The side widths from layOut are used again in drawFrame, so the
 * engine's bounds and the painted offset agree with the widget's size.
 */
#include "ui/voice/VoiceRing.h"

#include "ui/kit/Appearance.h"
#include "ui/voice/OrbPainter.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <cmath>

namespace qb {

namespace {

double secondsSinceReference()
{
    // 2001-01-01 00:00:00 UTC is 978307200 s after the Unix epoch.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

} // namespace

VoiceRing::VoiceRing(VoiceRingType type, VoiceState state, VoiceSource source, VoiceStyle style, double size,
                     std::optional<VoiceMood> mood, std::optional<double> direction, QWidget *parent)
    : QWidget(parent), m_type(type), m_state(state), m_source(std::move(source)), m_style(std::move(style)),
      m_size(size), m_mood(mood), m_direction(direction)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(label(m_state));
    now = secondsSinceReference;
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        drawFrame();
        update();
    });
    layOut();
}

// Turns the emotion into a mood and delegates; an empty emotion stays an empty mood.
VoiceRing::VoiceRing(VoiceRingType type, VoiceState state, VoiceSource source, VoiceStyle style, double size,
                     std::optional<VoiceOrbEmotion> emotion, std::optional<double> direction, QWidget *parent)
    : VoiceRing(type, state, std::move(source), std::move(style), size,
                emotion ? std::optional<VoiceMood>(moodOf(*emotion)) : std::nullopt, direction, parent)
{
}

VoiceRing::~VoiceRing() = default;

void VoiceRing::setState(VoiceState state)
{
    m_state = state;
    setAccessibleName(label(state));
}

void VoiceRing::setStyle(const VoiceStyle &style)
{
    m_style = style;
    layOut();
}

void VoiceRing::layOut()
{
    const ResolvedPreset p = preset(m_type, m_size, m_style.dots, m_style.dotSize.value_or(1));
    const LeanAmounts L = m_style.lean.value_or(p.lean);
    const double m = m_style.leanMargin.value_or(p.leanMargin);
    // The reach is capped by the room on each side, and the margin is added only when there is a
    // reach at all. With size 40, reach 6, margin 2 and 3 free on the left, the left side is 3 + 2
    // = 5, the right 6 + 2 = 8, and the widget is 53 wide.
    const double r = L.reach(m_size);
    m_bl = std::min(m_room.left, r);
    m_br = std::min(m_room.right, r);
    m_left = m_bl + (r > 0 ? m : 0);
    m_right = m_br + (r > 0 ? m : 0);
    setFixedSize(int(std::ceil(m_size + m_left + m_right)), int(std::ceil(m_size)));
    // The widget's left edge moves out by the left side, so the orb's square stays where placeOrb
    // put it when the sides change.
    move(m_square.x() - int(std::round(m_left)), m_square.y());
}

void VoiceRing::placeOrb(QPoint square)
{
    m_square = square;
    move(square.x() - int(std::round(m_left)), square.y());
    measureRoom();
}

void VoiceRing::measureRoom()
{
    QWidget *key = QApplication::activeWindow();
    if (!key)
        key = window();
    if (!key)
        return;
    const ResolvedPreset p = preset(m_type, m_size, m_style.dots, m_style.dotSize.value_or(1));
    const double m = m_style.leanMargin.value_or(p.leanMargin);
    const QPoint origin = parentWidget() ? parentWidget()->mapTo(window(), m_square) : m_square;
    const double W = key->width();
    // With the square at x = 20, size 40, margin 4 and a window 100 wide, the left room is 16 and
    // the right room 100 - 60 - 4 = 36. A square near or past an edge gets 0, never a negative
    // room.
    const double left = std::max(0.0, std::floor(origin.x() - m));
    const double right = std::max(0.0, std::floor(W - (origin.x() + m_size) - m));
    // Differences of up to one point are ignored, so small shifts don't resize the widget.
    if (std::abs(left - m_room.left) > 1 || std::abs(right - m_room.right) > 1 || std::isinf(m_room.left)) {
        m_room = {left, right};
        layOut();
    }
}

bool VoiceRing::isDark() const
{
    switch (m_style.theme) {
    case VoiceTheme::dark: return true;
    case VoiceTheme::light: return false;
    case VoiceTheme::automatic: return schemeOf(this) == ColorScheme::dark;
    }
    return true;
}

void VoiceRing::drawFrame()
{
    OrbEngine::Input in;
    const VoiceRingType type = m_type;
    const VoiceStyle style = m_style;
    // The resolver holds its own copies of type and style, so it doesn't depend on this widget's
    // members.
    in.resolve = [type, style](double size) { return preset(type, size, style.dots, style.dotSize.value_or(1)); };
    in.state = m_state;
    in.source = m_source;
    in.style = m_style;
    in.mood = m_mood;
    in.direction = m_direction;
    in.bounds = {m_bl, m_br};
    in.size = m_size;
    in.colourful = false;
    in.dark = isDark();
    in.still = (reducesMotion && reducesMotion()) || m_style.paused;
    const OrbDrawing drawing = m_engine.step(in, now());
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // The image is kept between frames and made anew only when its size in device pixels changes;
    // the ratio lets the painter go on working in widget coordinates.
    if (m_picture.size() != pixels) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
    }
    // Wipes the previous frame, and the undefined pixels of a new image.
    m_picture.fill(Qt::transparent);
    QPainter p(&m_picture);
    p.translate(m_left, 0);
    OrbPainter::paint(p, drawing);
}

void VoiceRing::paintEvent(QPaintEvent *)
{
    // Covers a paint that comes before the first tick, and a paused style, for which showEvent
    // starts no timer.
    if (m_picture.isNull())
        drawFrame();
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_picture);
}

void VoiceRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    measureRoom();
    if (!m_style.paused)
        m_timer.start();
}

void VoiceRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void VoiceRing::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
}

} // namespace qb
