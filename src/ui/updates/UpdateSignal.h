#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace qb {

// The sign on the rail's settings button while an update waits, 13 × 13:
// the gear turns half a turn and fades, a downward arrow drops in, bobs
// twice and drops out, and the gear turns back in, every 5 s. With the
// user's "reduce animations" on it stands still and shows the arrow. It
// takes no clicks.
class UpdateSignal : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSignal(QWidget *parent = nullptr);

    bool isStill() const { return m_still; }
    bool isAnimating() const { return m_cycle.state() == QAbstractAnimation::Running; }

    struct Frame {
        qreal gearTurn = 0;       // radians, negative clockwise
        qreal gearOpacity = 1;
        qreal arrowRise = 6;      // points, positive up
        qreal arrowOpacity = 0;
    };
    // The sign at a fraction of its cycle.
    static Frame frameAt(qreal t);
    Frame frame() const;

    QSize sizeHint() const override { return {13, 13}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void restart();

    bool m_still = false;
    QVariantAnimation m_cycle;
};

} // namespace qb
