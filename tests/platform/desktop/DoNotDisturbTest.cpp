// The desktop's do-not-disturb, read from real services on a private bus:
// python3-dbusmock's notification daemon and a desktop portal made with it.
#include "platform/desktop/DoNotDisturb.h"
#include "support/TestSupport.h"
#include "support/servers/NotificationTestServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

const QString portalName = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";

// googletest builds a new fixture object for each test, so no property or portal set up by one
// test is still there in the next.
class DoNotDisturbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        // Without the notification daemon the test is skipped, not failed. TearDown still runs
        // after a skip.
        if (!server.start(&why))
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override
    {
        // The portal runs only in tests that called startPortal, so the state is checked before
        // stopping it.
        if (portal.state() != QProcess::NotRunning) {
            portal.terminate();
            portal.waitForFinished(5000);
        }
    }
    // Sends one control call to a mock object and waits up to 10 seconds for the answer. The
    // ASSERT leaves only this helper: a refused call marks the test as failed, but the caller
    // carries on.
    void mock(const QString &service, const QString &path, const QString &method, const QVariantList &args)
    {
        auto call = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Mock", method);
        call.setArguments(args);
        const QDBusMessage reply = server.connection().call(call, QDBus::Block, 10000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    // KDE's notification service says so in a property.
    void setInhibited(bool on)
    {
        // AddProperty takes its value as a D-Bus variant, so the bool is wrapped in QDBusVariant;
        // a bare bool would be sent as a plain boolean.
        mock("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "AddProperty",
             {QString("org.freedesktop.Notifications"), QString("Inhibited"), QVariant::fromValue(QDBusVariant(on))});
    }
    // GNOME's setting through the portal; `method` "Read" is the older call
    // that wraps its answer twice.
    void startPortal(const QString &method, bool showBanners)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mock must join the private bus, not the one of the desktop the tests run on.
        // PYTHONPATH goes because it could put other modules ahead of the system Python's own.
        env.insert("DBUS_SESSION_BUS_ADDRESS", server.busAddress());
        env.remove("PYTHONPATH");
        portal.setProcessEnvironment(env);
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The system's Python, where Debian's python3-dbusmock is.
        portal.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                     {"-m", "dbusmock", portalName, portalPath, "org.freedesktop.portal.Settings"});
        ASSERT_TRUE(portal.waitForStarted(10000));
        QDBusConnection bus = server.connection();
        // A started process has not yet claimed its bus name, and AddMethod would find nobody
        // there before it has.
        ASSERT_TRUE(waitUntil([&] { return bus.interface()->isServiceRegistered(portalName).value(); },
                              std::chrono::seconds(30)));
        // Spelled as Python literals, because the value is pasted into the mock's method body.
        const QString value = showBanners ? "True" : "False";
        // The method's return type "v" already adds one variant. With variant_level=1 a second one
        // sits inside it, so "Read" gives variant(variant(bool)) and "ReadOne" variant(bool).
        const QString code = method == "Read" ? "ret = dbus.Boolean(" + value + ", variant_level=1)"
                                              : "ret = dbus.Boolean(" + value + ")";
        // The method takes two strings, the setting's namespace and key. Any other pair raises
        // NotFound, so asking for the wrong setting can't pass as an answer.
        mock(portalName, portalPath, "AddMethod",
             {QString("org.freedesktop.portal.Settings"), method, QString("ss"), QString("v"),
              QString("if args[0] != 'org.gnome.desktop.notifications' or args[1] != 'show-banners':\n"
                      "    raise dbus.exceptions.DBusException('no such key', name='org.freedesktop.portal.Error.NotFound')\n")
                  + code});
    }

    NotificationTestServer server;
    QProcess portal;
};

TEST_F(DoNotDisturbTest, NoSwitchAnywhereIsNotQuiet)
{
    DoNotDisturb dnd(server.connection());
    EXPECT_FALSE(runTask(dnd.isOn()));
    EXPECT_EQ(dnd.lastSource(), DoNotDisturb::Source::none);
    // A connection name that was never opened gives an unconnected QDBusConnection; that too must
    // end in "off" and not in an error.
    EXPECT_FALSE(runTask(DoNotDisturb(QDBusConnection(QString("not connected"))).isOn()));
}

TEST_F(DoNotDisturbTest, TheNotificationServicesInhibitionCountsWithoutAPortal)
{
    setInhibited(true);
    DoNotDisturb dnd(server.connection());
    EXPECT_TRUE(runTask(dnd.isOn()));
    EXPECT_EQ(dnd.lastSource(), DoNotDisturb::Source::notificationService);
}

TEST_F(DoNotDisturbTest, GnomesBannersSettingThroughThePortalComesFirst)
{
    // The two sources disagree on purpose: the service says off, hidden banners mean on. The
    // result therefore shows which one was used.
    setInhibited(false);
    startPortal("ReadOne", false);
    DoNotDisturb dnd(server.connection());
    EXPECT_TRUE(runTask(dnd.isOn())) << "banners off: do-not-disturb";
    EXPECT_EQ(dnd.lastSource(), DoNotDisturb::Source::portal);
}

TEST_F(DoNotDisturbTest, AnOlderPortalsDoublyWrappedAnswerIsReadToo)
{
    // The reverse disagreement: inhibited says on, shown banners mean off. Only "Read" is mocked
    // here, so the expected false from the portal needs both the older call and the unwrapping of
    // both variants.
    setInhibited(true);
    startPortal("Read", true);
    DoNotDisturb dnd(server.connection());
    EXPECT_FALSE(runTask(dnd.isOn()));
    EXPECT_EQ(dnd.lastSource(), DoNotDisturb::Source::portal);
}

} // namespace
} // namespace qb::test
