/*
 * Plays a notification server on the session bus and checks that FreedesktopNotifications sends it
 * a notification and turns a click into the activated signal with the right tag. The request
 * arrives at the fake's Notify, which records it and returns an id; the test then sends
 * ActionInvoked with that id. It needs the well-known bus name for itself and is skipped where
 * there is no bus or the name is taken.
 */
#include "platform/notifications/DesktopNotifications.h"
#include "support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>

using namespace qb;

namespace {

// A notification server of our own on the session bus.
class FakeServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries, bodies;
    QList<QStringList> actions;

public slots:
    // QtDBus picks the slot by name and argument types, so the unused parameters have to stay for
    // the call to arrive here.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &acts, const QVariantMap &, int)
    {
        summaries << summary;
        bodies << body;
        actions << acts;
        // The summary is already appended, so the first notification gets 41, the id the test
        // clicks on.
        return uint(40 + summaries.size());
    }
    QStringList GetCapabilities() { return {"actions", "body"}; }
};

} // namespace

TEST(FreedesktopNotifications, ShowsAndReportsTheClickWithItsTag)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeServer server;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    if (!bus.registerService("org.freedesktop.Notifications"))
        GTEST_SKIP() << "another notification server holds the name";
    FreedesktopNotifications notifications("Quillbox");
    QSignalSpy clicked(&notifications, &DesktopNotifications::activated);
    notifications.show({"Pay the invoice", "From: Ann", "todo-1"});
    ASSERT_TRUE(qb::test::waitUntil([&] { return server.summaries.size() == 1; }));
    EXPECT_EQ(server.bodies.first(), "From: Ann");
    EXPECT_TRUE(server.actions.first().contains("default"));
    auto invoke = [&](uint id, const QString &action) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                         "ActionInvoked");
        signal << id << action;
        bus.send(signal);
    };
    invoke(99, "default"); // someone else's
    // The id the server gave is learnt from its answer: click until it is.
    ASSERT_TRUE(qb::test::waitUntil([&] {
        // Several clicks may be under way before the first is reported, so the check below looks
        // at the first one and not at their number.
        if (clicked.isEmpty())
            invoke(41, "default");
        return !clicked.isEmpty();
    }));
    EXPECT_EQ(clicked.first().at(0).toString(), "todo-1");
    // The session connection is shared within the process, so the name and the path are given back
    // for whatever runs next.
    bus.unregisterService("org.freedesktop.Notifications");
    bus.unregisterObject("/org/freedesktop/Notifications");
}

#include "NotificationsTest.moc"
