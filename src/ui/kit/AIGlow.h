#pragma once

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRgb>
#include <QWidget>
#include <array>
#include <optional>

class QVariantAnimation;

namespace qb {

class MotionGate;

// The lights of the AI glow: three bands of soft coloured dots circling once
// every 13 s along the inside edge of a rounded rectangle, seen through a
// mask that lets them through only in a blurred band along the edge. The
// dot pictures and the mask are drawn once; every glow in the process moves
// in step with one clock.
class AIGlowLights {
public:
    struct Style {
        qreal cornerRadius = 23;
        bool isDark = false;
        bool isWorking = false;
        bool isStill = false;
        qreal scale = 2;
        bool operator==(const Style &) const = default;
    };
    struct Light {
        qreal phase;
        qreal span;
        QRgb from;
        QRgb to;
    };
    struct Dot {
        QRgb colour;
        qreal opacity;
        // Where along the loop (a fraction) the dot stands at clock 0.
        qreal start;
    };
    static constexpr qreal loopSeconds = 13;

    static const std::array<Light, 3> &lights();
    static qreal pathRadius(QSizeF size, qreal cornerRadius);
    static qreal loopLength(QSizeF size, qreal cornerRadius);
    static int dotCount(qreal loopLength, qreal span);
    static QRgb dotColour(const Light &light, qreal t);
    // A 96 x 48 pixel elliptical spot of the colour; one per colour, kept.
    static QImage dotImage(QRgb colour);
    static QImage maskImage(bool isDark, qreal width, qreal height, qreal cornerRadius, qreal scale);
    // Seconds on the process-wide clock of the glows.
    static double clock();

    const Style &style() const { return m_style; }
    // Returns whether the brightness changed (working or not).
    bool setStyle(const Style &style);
    // Builds the mask and the dots when the size or the look changed;
    // whether it built.
    bool rebuild(QSizeF size);
    int buildCount() const { return m_builds; }
    const QList<Dot> &dots() const { return m_dots; }
    qreal brightness() const { return m_style.isWorking ? 1.0 : 0.82; }
    // Where along the loop the dots stand at `seconds` on the clock: moving,
    // or frozen where the clock stood at the last build.
    qreal loopPosition(double seconds) const;
    // Draws the dots at `seconds` through the mask.
    void paint(QPainter &painter, double seconds);

private:
    Style m_style;
    std::optional<std::pair<QSizeF, Style>> m_built;
    QImage m_mask;
    QPainterPath m_path;
    QList<Dot> m_dots;
    double m_builtAt = 0;
    int m_builds = 0;
};

// A glow laid over `target` (its parent), brighter while the AI works. It
// fades in and out with `on`, never takes a click, stands still when
// animations are reduced or its window is inactive while the AI is idle, and
// does no work while hidden.
class AIGlow : public QWidget {
    Q_OBJECT
public:
    AIGlow(QWidget *target, qreal cornerRadius);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    void setWorking(bool working);
    bool isWorking() const { return m_working; }
    void setCornerRadius(qreal radius);

    AIGlowLights &lights() { return m_lights; }
    bool isMoving() const;
    qreal opacityNow() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void restyle();

    AIGlowLights m_lights;
    bool m_on = false;
    bool m_working = false;
    qreal m_cornerRadius;
    qreal m_fadeValue = 0;
    qreal m_brightValue = 0.82;
    QVariantAnimation *m_frames;
    QVariantAnimation *m_fade;
    QVariantAnimation *m_bright;
    MotionGate *m_gate;
};

} // namespace qb
