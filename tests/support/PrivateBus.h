#pragma once

#include <QString>

#include <sys/types.h>

namespace qb::test {

// A D-Bus daemon of a test's own that starts nothing it wasn't given: its
// one service folder is its own and empty, so a name no test service owns
// is simply not there, and nothing the machine has installed (a
// notification daemon, a keyring, a calendar store) is started on it. The
// daemon ends with its owner, and with the test process however that ends.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts the daemon; false with the reason when it can't. Needs no
    // application object, so the test main starts one before it makes its own.
    bool start(QString *why = nullptr);
    void stop();
    bool isRunning() const { return m_pid > 0; }
    QString address() const { return m_address; }

    // Makes `name` a service the bus starts on demand by running `command`,
    // known to the bus when this returns.
    bool addStartableService(const QString &name, const QString &command);
    bool removeStartableService(const QString &name);
    // Policy rules added to the bus's own (a later rule wins over an earlier
    // one), in force when this returns.
    bool setPolicyRules(const QString &rules);

    // The session bus the test main started for this process (what
    // DBUS_SESSION_BUS_ADDRESS names), or null when none could start.
    static PrivateBus *session();
    // The test mains' call, before the application object exists: every
    // test process has a session bus of its own.
    static void startSession();

private:
    bool writeConfig() const;
    bool reload() const;

    QString m_folder;
    QString m_address;
    QString m_rules;
    pid_t m_pid = -1;
};

} // namespace qb::test
