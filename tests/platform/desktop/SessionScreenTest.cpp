// Whether this login's screen can be seen, from python3-dbusmock's logind
// and GNOME screen saver on a private bus (standing for both buses).
#include "platform/desktop/SessionScreen.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace qb::test {
namespace {

// Both mocks and the code under test meet on one private bus. A test starts just the mocks it
// needs, and what it leaves out counts as a service that isn't there.
class SessionScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!bus.start(&why))
            GTEST_SKIP() << why.toStdString();
        address = bus.address();
        // Qt keeps connections by name for the whole process. A fresh name per test keeps
        // connectToBus from handing back an earlier test's connection to another bus.
        name = "session-screen-" + QUuid::createUuid().toString(QUuid::Id128);
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(name);
        for (QProcess *p : {&saver, &logind})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(5000);
            }
    }
    // After the first call this returns the same open connection, since Qt looks the name up
    // before connecting.
    QDBusConnection connection() const { return QDBusConnection::connectToBus(address, name); }
    bool startMock(QProcess &p, const QString &templateName, const QString &service)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The logind template goes to the system bus and the screen saver's to the session bus.
        // With both variables set to one address, either ends up on the private bus.
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
        env.remove("PYTHONPATH");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                {"-m", "dbusmock", "--template", templateName});
        QDBusConnection c = connection();
        // First the process, then its bus name: calls made before the name is registered would
        // find no service.
        return p.waitForStarted(10000)
               && waitUntil([&] { return c.interface()->isServiceRegistered(service).value(); },
                            std::chrono::seconds(30));
    }
    // Returns the reply unchecked. Where a test ignores it, a failed call shows up as the
    // waitUntil after it running out.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &args)
    {
        auto m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return connection().call(m, QDBus::Block, 10000);
    }

    PrivateBus bus;
    QProcess logind, saver;
    QString address, name;
};

TEST_F(SessionScreenTest, AnotherUsersSessionOrALockedScreenIsTold)
{
    ASSERT_TRUE(startMock(logind, "logind", "org.freedesktop.login1"));
    // The arguments are session id, seat, user id, user name and whether the session is active.
    // The id "auto" is also the end of the object path used below, and 1000u is unsigned to match
    // the D-Bus type.
    const QDBusMessage added = call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                    "AddSession", {QString("auto"), QString("seat0"), 1000u, QString("ann"), true});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    const QString session = "/org/freedesktop/login1/session/auto";

    SessionScreen screen(connection(), connection());
    // The first state is read here; the later changes must arrive by signal.
    runTask(screen.refresh());
    EXPECT_FALSE(screen.reason());

    // Locked: told by the session's change signal, no refresh needed.
    call("org.freedesktop.login1", session, "org.freedesktop.login1.Session", "SetLockedHint", {true});
    ASSERT_TRUE(waitUntil([&] { return screen.reason() == QString("locked"); }));
    // Unlocked again first, so that the next reason can come only from the session turning
    // inactive.
    call("org.freedesktop.login1", session, "org.freedesktop.login1.Session", "SetLockedHint", {false});
    ASSERT_TRUE(waitUntil([&] { return !screen.reason(); }));

    // Another user's session in front.
    call("org.freedesktop.login1", session, "org.freedesktop.DBus.Mock", "UpdateProperties",
         {QString("org.freedesktop.login1.Session"), QVariantMap{{"Active", false}}});
    ASSERT_TRUE(waitUntil([&] { return screen.reason() == QString("another user"); }));
    // Reading the state afresh must agree with what the signal told.
    runTask(screen.refresh());
    EXPECT_EQ(screen.reason(), QString("another user"));
}

TEST_F(SessionScreenTest, WithoutLogindTheScreenSaverTellsALockAndNothingAtAllBlocksNothing)
{
    {
        // Neither service exists yet and the second connection was never opened. An unknown state
        // gives no reason, so it blocks nothing.
        SessionScreen screen(connection(), QDBusConnection(QString("not connected")));
        runTask(screen.refresh());
        EXPECT_FALSE(screen.reason());
    }
    // logind is not started in this test, so the lock below can be learned only from the screen
    // saver.
    ASSERT_TRUE(startMock(saver, "gnome_screensaver", "org.gnome.ScreenSaver"));
    SessionScreen screen(connection(), connection());
    runTask(screen.refresh());
    EXPECT_FALSE(screen.reason());
    // No refresh follows, so the lock has to arrive through the screen saver's own signal.
    call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "SetActive", {true});
    ASSERT_TRUE(waitUntil([&] { return screen.reason() == QString("locked"); }));
}

} // namespace
} // namespace qb::test
