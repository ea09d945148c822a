#pragma once

// What the send button shows while a message is on its way: a ring that
// drains over the undo delay with the ticks left in its middle, and a paper
// plane that flies off once.

#include "platform/base/Date.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

class QTimer;

namespace qb {

class SendCountdown : public QWidget {
    Q_OBJECT
public:
    explicit SendCountdown(QWidget *parent = nullptr);
    void set(int left, int seconds, double wait, std::optional<Date> began);
    int left() const { return m_left; }
    // The share of the ring still drawn at `at`.
    double fraction(Date at) const;
    static double fraction(int left, int seconds, double wait, std::optional<Date> began, Date at);

    QSize sizeHint() const override { return {20, 20}; }

    // Whether frames are being drawn: only for a running ring in sight.
    bool isRunning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshFrames();
    int m_left = 0;
    int m_seconds = 1;
    double m_wait = 0;
    std::optional<Date> m_began;
    QTimer *m_frames;
};

class FlyingPlane : public QWidget {
    Q_OBJECT
public:
    explicit FlyingPlane(QWidget *parent = nullptr);
    // Flies once from rest; with reduced motion it stays at rest.
    void fly(bool reducesMotion);
    bool hasFlown() const { return m_progress >= 1; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation m_flight;
    double m_progress = 0;
};

} // namespace qb
