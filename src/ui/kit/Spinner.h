#pragma once

#include "ui/kit/KitDrawing.h"

#include <QImage>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace qb {

class MotionGate;

// The picture of the spinner: a tapering 225-degree arc whose opacity rises
// from its tail to its head, with a glowing dot on the head. Drawn once per
// side, pixel ratio and colour and kept for the process.
class SpinnerPicture {
public:
    // The picture for a spinner of `side` points: 1.6 x side square, at
    // `scale` pixels per point (below 1 counts as 1). Null when it has no pixels.
    static QImage picture(const QColor &colour, qreal side, qreal scale);
    static QImage draw(const QColor &colour, qreal side, qreal scale);
    static int cachedCount();
};

// The one activity indicator: the picture, turned without end (0.9 s a
// turn). It stands still while hidden or while animations are reduced, and
// never takes a click.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr, ControlSize size = ControlSize::regular,
                     std::optional<QColor> colour = std::nullopt);

    static qreal side(ControlSize size);

    void setControlSize(ControlSize size);
    ControlSize controlSize() const { return m_size; }
    // No colour: the user's accent.
    void setColour(std::optional<QColor> colour);
    QColor effectiveColour() const;

    bool isTurning() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ControlSize m_size;
    std::optional<QColor> m_colour;
    QVariantAnimation *m_turn;
    MotionGate *m_gate;
};

} // namespace qb
