#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <memory>

namespace qb {

// Held while the application gets ready for sleep: the system waits (up to
// its own limit) until the last holder lets go.
class SleepDelay {
public:
    virtual ~SleepDelay() = default;
};
using SleepHold = std::shared_ptr<SleepDelay>;

// The system's sleep, wake, screen-lock and session events, on the GUI thread.
class SystemEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;

signals:
    // The machine is about to sleep; keep `hold` while getting ready.
    void willSleep(qb::SleepHold hold);
    void didWake();
    void screenLocked();
    void screenUnlocked();
    // The user's session went to the background (another user took the seat) or came back.
    void sessionResignedActive();
    void sessionBecameActive();
};

// Events told by hand (tests, and systems without logind).
class ManualSystemEvents : public SystemEventSource {
    Q_OBJECT
public:
    using SystemEventSource::SystemEventSource;
    void start() override { m_started = true; }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

// logind on the system bus: PrepareForSleep (with a delay inhibitor, so the
// mail connections are put away before the machine sleeps), the session's
// Lock and Unlock and its Active property; and the session bus's screen
// saver (freedesktop and GNOME), whose ActiveChanged means locked or not.
// Missing services are skipped.
class LogindSystemEvents : public SystemEventSource {
    Q_OBJECT
public:
    explicit LogindSystemEvents(QObject *parent = nullptr);
    void start() override;

private slots:
    void onPrepareForSleep(bool sleeping);
    void onSessionLock();
    void onSessionUnlock();
    void onScreenSaverActiveChanged(bool active);
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void takeSleepDelay();

    QDBusUnixFileDescriptor m_delay;
    QString m_sessionPath;
    bool m_screenLocked = false;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::SleepHold)
