#pragma once

#include "voice/OrbEngine.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <limits>

namespace qb {

// The audio-reactive orb as a widget: it owns the orb's engine, steps and
// paints it at the display's rate while it is shown, and is wider than the
// orb's square when the orb may lean, by no more than the window leaves
// beside it. Place it with placeOrb. GUI thread.
class VoiceRing : public QWidget {
    Q_OBJECT
public:
    VoiceRing(VoiceRingType type, VoiceState state, VoiceSource source, VoiceStyle style, double size,
              std::optional<VoiceMood> mood = {}, std::optional<double> direction = {}, QWidget *parent = nullptr);
    VoiceRing(VoiceRingType type, VoiceState state, VoiceSource source, VoiceStyle style, double size,
              std::optional<VoiceOrbEmotion> emotion, std::optional<double> direction, QWidget *parent);
    ~VoiceRing() override;

    void setState(VoiceState state);
    VoiceState state() const { return m_state; }
    void setStyle(const VoiceStyle &style);
    void setMood(std::optional<VoiceMood> mood) { m_mood = mood; }
    std::optional<VoiceMood> mood() const { return m_mood; }
    // Reduced motion: the engine runs still.
    std::function<bool()> reducesMotion = [] { return false; };
    // Seconds since 2001-01-01; the system clock unless set (tests).
    std::function<double()> now;

    // Moves the widget so that the orb's square has its top-left corner at `square`.
    void placeOrb(QPoint square);
    // The room the lean may use on each side, and the widths the canvas adds.
    OrbEngine::Bounds room() const { return m_room; }
    double leftSide() const { return m_left; }
    double rightSide() const { return m_right; }
    void measureRoom();

    // Steps the engine and paints one frame into the picture (the timer's
    // work; tests and benchmarks call it).
    void drawFrame();
    const QImage &picture() const { return m_picture; }
    const OrbEngine &engine() const { return m_engine; }
    bool isTicking() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void layOut();
    bool isDark() const;

    VoiceRingType m_type;
    VoiceState m_state;
    VoiceSource m_source;
    VoiceStyle m_style;
    double m_size;
    std::optional<VoiceMood> m_mood;
    std::optional<double> m_direction;
    OrbEngine m_engine;
    OrbEngine::Bounds m_room{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double m_left = 0, m_right = 0, m_bl = 0, m_br = 0;
    QPoint m_square;
    QImage m_picture;
    QTimer m_timer;
};

} // namespace qb
