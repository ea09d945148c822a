/*
 * Keeps repeating animations and timers from running while no one would see them. Each gate
 * filters the events of its widget and of the window around it, and the events that matter lead to
 * refresh(), which compares what may run with what is running. The animation gate also refreshes
 * when the installed motion settings change, so settings must be installed before such a gate is
 * made.
 */
#include "ui/kit/Motion.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QAbstractAnimation>
#include <QVariantAnimation>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace qb {

namespace {
const QString reducesAnimationsKey = QStringLiteral("reducesAnimations");
MotionSettings *installedMotion = nullptr;

// Moves `filter` onto `widget`'s window (when it has one of its own), whose
// minimising the gates follow; `watched` is the window followed so far.
void followWindow(QObject *filter, QWidget *widget, QPointer<QWidget> &watched)
{
    QWidget *window = widget->window();
    // A widget that is its own window is filtered by the gate's constructor already, so it needs
    // no second filter here.
    if (window == watched || window == widget)
        return;
    if (watched)
        watched->removeEventFilter(filter);
    watched = window;
    window->installEventFilter(filter);
}

// Whether `event` can change whether a gated widget is seen; the window's
// activation counts when `activation`.
bool changesSight(const QEvent *event, bool activation)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ParentChange:
        return true;
    case QEvent::ActivationChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        return activation;
    default:
        return false;
    }
}
} // namespace

MotionSettings::MotionSettings(UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_followsStandard(!defaults)
{
    if (defaults)
        attach(defaults);
}

MotionSettings::~MotionSettings()
{
    // Destroying settings that are not the installed ones leaves the installed pointer alone.
    if (installedMotion == this)
        installedMotion = nullptr;
}

void MotionSettings::install(MotionSettings *settings)
{
    installedMotion = settings;
}

MotionSettings *MotionSettings::installed()
{
    return installedMotion;
}

MotionSettings &MotionSettings::current()
{
    if (!installedMotion)
        qFatal("MotionSettings: read with no motion settings installed (the program's root installs them)");
    return *installedMotion;
}

void MotionSettings::attach(UserDefaults *defaults)
{
    // Ends the connection to the earlier store, so only one store at a time can change m_value.
    if (m_defaults)
        disconnect(m_defaults, nullptr, this, nullptr);
    m_defaults = defaults;
    m_value = defaults->boolLenient(reducesAnimationsKey);
    connect(defaults, &UserDefaults::valueChanged, this, [this](const QString &changed) {
        if (changed != reducesAnimationsKey || !m_defaults)
            return;
        const bool value = m_defaults->boolLenient(reducesAnimationsKey);
        // A write of the same value is not passed on, so the gates refresh only on a real change.
        if (value == m_value)
            return;
        m_value = value;
        emit this->changed();
    });
}

UserDefaults *MotionSettings::defaults()
{
    // Compared at every read, so a replaced standard store is picked up by the next one.
    if (m_followsStandard && m_defaults != &UserDefaults::standard())
        attach(&UserDefaults::standard());
    return m_defaults;
}

bool MotionSettings::reducesAnimations()
{
    defaults();
    return m_value;
}

QVariantAnimation *loopingAnimation(QWidget *widget, int durationMs, qreal end)
{
    auto *animation = new QVariantAnimation(widget);
    animation->setStartValue(0.0);
    animation->setEndValue(end);
    animation->setDuration(durationMs);
    // A loop count of -1 repeats until the animation is paused or stopped.
    animation->setLoopCount(-1);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget, qOverload<>(&QWidget::update));
    return animation;
}

MotionGate::MotionGate(QWidget *widget, QAbstractAnimation *animation, std::function<bool()> wanted)
    : QObject(widget), m_widget(widget), m_animation(animation), m_wanted(std::move(wanted))
{
    widget->installEventFilter(this);
    connect(&MotionSettings::current(), &MotionSettings::changed, this, &MotionGate::refresh);
    // The widget may be on screen already, in which case no show event would come to start the
    // animation.
    refresh();
}

bool MotionGate::mayRun() const
{
    if (!m_widget->isVisible() || MotionSettings::current().reducesAnimations())
        return false;
    if (m_widget->window()->isMinimized())
        return false;
    return !m_wanted || m_wanted();
}

void MotionGate::refresh()
{
    if (!m_animation)
        return;
    if (mayRun()) {
        // The window is looked up here and not once in the constructor, as the widget may be put
        // into another window later.
        watchWindow();
        // A paused animation goes on from where it stood; start() is only for one that has not
        // begun.
        if (m_animation->state() == QAbstractAnimation::Paused)
            m_animation->resume();
        else if (m_animation->state() == QAbstractAnimation::Stopped)
            m_animation->start();
    } else if (m_animation->state() == QAbstractAnimation::Running) {
        m_animation->pause();
    }
}

void MotionGate::watchWindow()
{
    followWindow(this, m_widget, m_window);
}

bool MotionGate::eventFilter(QObject *watched, QEvent *event)
{
    if (changesSight(event, false) && (watched == m_widget || watched == m_window))
        refresh();
    return QObject::eventFilter(watched, event);
}

TimerGate::TimerGate(QWidget *widget, QTimer *timer) : QObject(widget), m_widget(widget), m_timer(timer)
{
    // Unlike the animation gate, this one counts window activation and ignores the motion
    // settings.
    widget->installEventFilter(this);
    refresh();
}

bool TimerGate::mayRun() const
{
    return m_widget->isVisible() && m_widget->isActiveWindow() && !m_widget->window()->isMinimized();
}

void TimerGate::refresh()
{
    if (!m_timer)
        return;
    // Followed even when the timer may not run, since the activation that will start it can arrive
    // at the window.
    followWindow(this, m_widget, m_window);
    if (mayRun()) {
        // Starting an active timer would begin its interval again, so frequent events could keep
        // it from ever firing.
        if (!m_timer->isActive())
            m_timer->start();
    } else {
        m_timer->stop();
    }
}

bool TimerGate::eventFilter(QObject *watched, QEvent *event)
{
    if (changesSight(event, true) && (watched == m_widget || watched == m_window))
        refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace qb
