// The reminders' notices go through the program's one notification centre
// to a real notification service on a private bus.
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationServer.h"
#include "support/TestSupport.h"
#include "support/servers/NotificationTestServer.h"

#include <QSignalSpy>

using namespace qb;

TEST(CenterNotifications, ShowsAndReportsTheClickWithItsTagAndNotAnotherKinds)
{
    test::NotificationTestServer server;
    QString why;
    if (!server.start(&why))
        GTEST_SKIP() << why.toStdString();
    NotificationServer desktop(server.connection());
    NotificationCenter center(&desktop, {"Quillbox", "quillbox", "quillbox"});
    CenterNotifications reminders(&center, "todo");
    CenterNotifications others(&center, "other");
    QSignalSpy clicked(&reminders, &DesktopNotifications::activated);
    QSignalSpy othersClicked(&others, &DesktopNotifications::activated);

    reminders.show({"Pay the invoice", "From: Ann", "todo-1"});
    ASSERT_TRUE(test::waitUntil([&] { return center.pendingPosts() == 0; }, std::chrono::seconds(20)));
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().summary, "Pay the invoice");
    EXPECT_EQ(calls.first().body, "From: Ann");
    EXPECT_TRUE(calls.first().actions.contains("default"));

    // The same tag again replaces what is on show.
    reminders.show({"Pay the invoice", "From: Ann, again", "todo-1"});
    ASSERT_TRUE(test::waitUntil([&] { return center.pendingPosts() == 0; }, std::chrono::seconds(20)));
    ASSERT_EQ(server.notifyCalls().size(), 2);
    EXPECT_NE(server.notifyCalls().at(1).replacesID, 0u);
    ASSERT_EQ(center.deliveredNotifications().size(), 1);

    const QList<quint32> ids{server.notifyCalls().at(1).replacesID};
    server.emitActionInvoked(ids.first() + 1000, "default"); // someone else's
    server.emitActionInvoked(ids.first(), "default");
    ASSERT_TRUE(test::waitUntil([&] { return !clicked.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(clicked.first().at(0).toString(), "todo-1");
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_TRUE(othersClicked.isEmpty());
}
