#pragma once

#include "support/PrivateBus.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace qb::test {

// A real Evolution Data Server for calendars and task lists: a D-Bus session of its own
// (nothing on it is started by activation), evolution-source-registry and
// evolution-calendar-factory, with HOME and the XDG folders in a temporary
// folder. Starting it points this process's session bus at that session,
// so it must start before anything here talks to the session bus.
class EdsCalendarServer {
public:
    EdsCalendarServer();
    ~EdsCalendarServer();
    EdsCalendarServer(const EdsCalendarServer &) = delete;
    EdsCalendarServer &operator=(const EdsCalendarServer &) = delete;

    // False (with error()) when the programs are missing or don't come up.
    bool start();
    void stop();
    // Stops the calendar factory (until its name is gone from the bus) and
    // starts it again (when it isn't running), as a desktop would.
    bool stopFactory();
    bool startFactory();
    // Freezes the calendar factory (it answers nothing) or lets it go on.
    bool pauseFactory(bool paused);
    // Makes the bus refuse (or again allow) every call to the calendar
    // factory, as a sandbox's bus proxy or a bus policy would.
    bool refuseFactory(bool refuses);
    // Waits until a calendar's file holds `text`: the factory writes its
    // files a moment after a change, and one stopped before loses it.
    bool waitForSaved(const QString &text, int ms = 30000);
    QString error() const { return m_error; }
    QString busAddress() const { return m_address; }
    QString home() const { return m_dir ? m_dir->path() : QString(); }

    // One per test executable, started on first use, stopped at exit.
    static EdsCalendarServer &shared();

private:
    bool launch(QProcess &process, const QString &program, const QStringList &arguments = {});
    bool waitForName(const QString &name, int ms);

    std::unique_ptr<QTemporaryDir> m_dir;
    PrivateBus m_bus;
    QProcess m_registry;
    QProcess m_factory;
    QString m_address;
    QString m_error;
    bool m_started = false;
};

} // namespace qb::test
