/*
 * Checks the portal-backed appearance against a fake Settings object on a session bus, then the
 * value mapping and the fixed appearance without a bus. The fixture claims the portal's name,
 * exports the fake and moves it to a second thread. The object under test reads its first scheme
 * from there, and later changes reach it as D-Bus signals that the test waits for.
 */
#include "platform/appearance/DesktopAppearance.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QThread>

using namespace qb;
using namespace std::chrono_literals;

// A stand-in for the desktop portal's Settings interface, on its own
// connection and thread so that the blocking read can be answered.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Stays 1 (dark) throughout: changeSetting leaves it alone, so the later switch to light has
    // to come from the signal's argument, not from a second read.
    uint value = 1;

public slots:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(value))); // older portals wrap twice
        return QDBusVariant(QVariant(QString()));
    }

signals:
    void SettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);
};

// Hears the portal's signals on the application's connection: a signal it
// heard came after every one sent before it, which the object under test has
// had by then.
class SettingsListener : public QObject {
    Q_OBJECT
public:
    QStringList heard;

public slots:
    void onSettingChanged(const QString &ns, const QString &, const QDBusVariant &) { heard.append(ns); }
};

namespace {

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus of its own (install dbus)";
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")));
        ASSERT_TRUE(connection->isConnected());
        if (!connection->registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
            GTEST_SKIP() << "a desktop portal already runs on this bus";
        portal = new FakePortal;
        ASSERT_TRUE(connection->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        // Calls from the bus run in the thread the object lives in, so this moves Read off the
        // test's thread. Only an object without a parent can be moved.
        portal->moveToThread(&thread);
        thread.start();
    }
    // Also runs after a skip or failed assertion in SetUp, so the connection and the portal may
    // still be null and the thread not started.
    void TearDown() override
    {
        if (connection) {
            connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        }
        if (portal && thread.isRunning()) {
            auto *p = portal;
            // The portal is deleted in the thread it lives in, and the blocking call makes sure
            // that is over before quit. With no running thread the call would never return, hence
            // the plain delete below.
            QMetaObject::invokeMethod(p, [p] { delete p; }, Qt::BlockingQueuedConnection);
        } else {
            delete portal;
        }
        thread.quit();
        thread.wait();
    }

    // D-Bus relays the signal only when it is emitted in the portal's thread.
    void changeSetting(const QString &ns, uint value)
    {
        auto *p = portal;
        // The call is queued and returns before the signal is emitted. Queued calls keep their
        // order, so signals leave in the order of the calls here.
        QMetaObject::invokeMethod(p, [p, ns, value] {
            emit p->SettingChanged(ns, QStringLiteral("color-scheme"), QDBusVariant(value));
        });
    }

    std::unique_ptr<QDBusConnection> connection;
    // Owned by the fixture and deleted in TearDown.
    FakePortal *portal = nullptr;
    QThread thread;
};

TEST_F(PortalTest, ReadsThePreferenceAndFollowsItsChanges)
{
    PortalDesktopAppearance appearance;
    EXPECT_EQ(appearance.systemScheme(), ColorScheme::dark);
    QSignalSpy changed(&appearance, &DesktopAppearance::systemSchemeChanged);
    changeSetting("org.freedesktop.appearance", uint(2));
    ASSERT_TRUE(qb::test::waitUntil([&] { return changed.count() == 1; }, 5s));
    EXPECT_EQ(appearance.systemScheme(), ColorScheme::light);
    // Other settings are not ours.
    SettingsListener listener;
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), &listener,
        SLOT(onSettingChanged(QString, QString, QDBusVariant))));
    // The value 1 would mean dark while the current scheme is light, so an appearance that ignored
    // the namespace would notify a second time and the count would be 2.
    changeSetting("org.gnome.desktop.interface", uint(1));
    changeSetting("org.example.after", uint(1));
    ASSERT_TRUE(qb::test::waitUntil([&] { return listener.heard.contains(QStringLiteral("org.example.after")); }));
    EXPECT_EQ(changed.count(), 1);
}

TEST(PortalValues, NoPreferenceIsLight)
{
    EXPECT_EQ(PortalDesktopAppearance::schemeFromPortalValue(0), ColorScheme::light);
    EXPECT_EQ(PortalDesktopAppearance::schemeFromPortalValue(1), ColorScheme::dark);
    EXPECT_EQ(PortalDesktopAppearance::schemeFromPortalValue(2), ColorScheme::light);
}

TEST(FixedDesktopAppearance, NotifiesOnlyChanges)
{
    FixedDesktopAppearance a;
    QSignalSpy changed(&a, &DesktopAppearance::systemSchemeChanged);
    // Repeats the scheme a new instance starts with, so only the switch to dark below counts.
    a.setSystemScheme(ColorScheme::light);
    a.setSystemScheme(ColorScheme::dark);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace

#include "DesktopAppearanceTest.moc"
