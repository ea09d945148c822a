#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractAnimation;
class QTimer;
class QVariantAnimation;
class QWidget;

namespace qb {

class UserDefaults;

// The user's "reducesAnimations" switch, read straight from the user
// defaults and followed as it changes. While it is on, decorative motion
// stands still. The program's root makes one and installs it (KitLook);
// the kit reads the installed one. GUI thread.
class MotionSettings : public QObject {
    Q_OBJECT
public:
    // Over `defaults`; with none, over the program's standard user defaults
    // (followed when they are replaced).
    explicit MotionSettings(UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~MotionSettings() override;

    // Makes `settings` the one the kit reads (none: no one's).
    static void install(MotionSettings *settings);
    static MotionSettings *installed();
    // The installed one; reading it with none installed ends the program.
    static MotionSettings &current();

    bool reducesAnimations();

signals:
    void changed();

private:
    UserDefaults *defaults();
    void attach(UserDefaults *defaults);

    QPointer<UserDefaults> m_defaults;
    bool m_followsStandard = false;
    bool m_value = false;
};

// An endless animation from 0 to `end` over `durationMs`, repainting
// `widget` at every step; start it through a MotionGate.
QVariantAnimation *loopingAnimation(QWidget *widget, int durationMs, qreal end = 1.0);

// Runs `animation` (a looping one) only while `widget` is shown, its window
// is not minimised, motion is not reduced and `wanted` (if given) holds;
// otherwise it is paused where it stands. Owned by the widget.
class MotionGate : public QObject {
    Q_OBJECT
public:
    MotionGate(QWidget *widget, QAbstractAnimation *animation, std::function<bool()> wanted = {});

    // Whether the animation may run now.
    bool mayRun() const;
    // Starts or pauses the animation by the rules above.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();

    QWidget *m_widget;
    QPointer<QAbstractAnimation> m_animation;
    std::function<bool()> m_wanted;
    QPointer<QWidget> m_window;
};

// Runs a repeating `timer` (a hint that changes every few seconds) only
// while `widget` is shown in the active, unminimised window; otherwise it
// is stopped, since no one would see what it changes. Owned by the widget.
class TimerGate : public QObject {
    Q_OBJECT
public:
    TimerGate(QWidget *widget, QTimer *timer);

    bool mayRun() const;
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    QPointer<QTimer> m_timer;
    QPointer<QWidget> m_window;
};

} // namespace qb
