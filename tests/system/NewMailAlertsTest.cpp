// Where new mail goes, the panel or the desktop's notifications, and how its
// sound plays; against a real notification service on a private bus.
#include "system/NewMailAlerts.h"

#include "SystemTestSupport.h"
#include "notch/NotchAlerts.h"
#include "platform/notifications/NotificationServer.h"
#include "support/TestSupport.h"
#include "support/servers/NotificationTestServer.h"
#include "system/SystemMailNotifier.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

class NewMailAlertsTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        QString why;
        if (!server.start(&why))
            GTEST_SKIP() << why.toStdString();
        desktop = std::make_unique<NotificationServer>(server.connection());
        center = std::make_unique<NotificationCenter>(desktop.get(),
                                                      NotificationCenter::Identity{"Quillbox", "quillbox", "quillbox"});
        system = std::make_unique<SystemMailNotifier>(center.get());
        system->isApplicationActive = [this] { return active; };
        notch.hooks.screens = [] { return QList<NotchScreen>{{QRectF(0, 0, 1440, 900), QRectF(0, 28, 1440, 872), 0}}; };
        notch.hooks.pointer = [] { return QPointF(1200, 800); };
        alerts = std::make_unique<NewMailAlerts>(system.get(), &notch);
        alerts->style = [this] { return style; };
        alerts->isApplicationActive = [this] { return active; };
        alerts->isAppLocked = [this] { return locked; };
        alerts->screenReason = [this] { return screen; };
        alerts->newMailSound = [this] { return choice; };
        alerts->playsSounds = [this] { return sounds; };
        alerts->play = [this](const AlertSound &c) { played << c; };
    }
    bool settled()
    {
        return waitUntil([&] { return center->pendingPosts() == 0 && alerts->pendingScans() == 0; },
                         std::chrono::seconds(20));
    }

    NotificationTestServer server;
    std::unique_ptr<NotificationServer> desktop;
    std::unique_ptr<NotificationCenter> center;
    std::unique_ptr<SystemMailNotifier> system;
    NotchAlerts notch;
    std::unique_ptr<NewMailAlerts> alerts;

    NewMailAlertStyle style = NewMailAlertStyle::notch;
    bool active = false, locked = false, sounds = true;
    std::optional<QString> screen;
    AlertSound choice{AlertSound::Kind::notificationDefault, {}};
    QList<AlertSound> played;
};

TEST_F(NewMailAlertsTest, TheStyleTheProgramInFrontAndWhatBlocksThePanelDecideTheRouteAndTheSound)
{
    const auto notchStyle = NewMailAlertStyle::notch, both = NewMailAlertStyle::both,
               notifications = NewMailAlertStyle::notifications;
    const AlertSound byDefault{AlertSound::Kind::notificationDefault, {}};
    const AlertSound named{AlertSound::Kind::system, "message-new-email"};
    const struct {
        NewMailAlertStyle style;
        bool active, locked;
        std::optional<QString> screen;
        AlertSound choice;
        bool sounds;
        bool toNotch;
        bool posted;          // the service received a notification
        bool soundWithIt;     // that notification carries a sound
        int playedHere;
    } rows[] = {
        {notchStyle, false, false, {}, byDefault, true, true, false, false, 1},
        {notchStyle, false, false, QString("locked"), byDefault, true, false, true, true, 0},
        {notchStyle, false, true, {}, byDefault, true, false, true, true, 0},
        {notchStyle, true, false, {}, byDefault, true, false, false, false, 1},
        {both, false, false, {}, byDefault, true, true, true, true, 0},
        {both, false, false, {}, named, true, true, true, false, 1},
        // In front the notification is posted and then shown nowhere.
        {notifications, true, false, {}, byDefault, true, false, false, false, 1},
        {notifications, false, false, {}, byDefault, false, false, true, false, 0},
    };
    int i = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(i++);
        server.clearCalls();
        played.clear();
        notch.close();
        ASSERT_TRUE(waitUntil([&] { return notch.alert().isEmpty(); }));
        style = row.style;
        active = row.active;
        locked = row.locked;
        screen = row.screen;
        choice = row.choice;
        sounds = row.sounds;
        alerts->notifyNewMail({systemMessage("acc/INBOX", i)}, systemAccount());
        ASSERT_TRUE(settled());
        EXPECT_EQ(!notch.alert().messages.isEmpty(), row.toNotch);
        const auto calls = server.notifyCalls();
        ASSERT_EQ(calls.size(), row.posted ? 1 : 0);
        if (row.posted)
            EXPECT_EQ(calls.first().hints.contains("sound-name"), row.soundWithIt);
        EXPECT_EQ(played.size(), row.playedHere);
    }

    // Back from snooze: no sound anywhere.
    server.clearCalls();
    played.clear();
    style = both;
    active = false;
    locked = false;
    screen.reset();
    choice = byDefault;
    alerts->notifyMessage(systemMessage("acc/INBOX", 99), systemAccount());
    ASSERT_TRUE(settled());
    ASSERT_EQ(server.notifyCalls().size(), 1);
    EXPECT_FALSE(server.notifyCalls().first().hints.contains("sound-name"));
    EXPECT_TRUE(played.isEmpty());
}

TEST_F(NewMailAlertsTest, TheFirstCodeOfTheFirstFiveMessagesGoesToThePanelAndAReportedOneOnlyWhenNothingBlocks)
{
    auto coded = [](int n, const QString &code) {
        return systemMessage("acc/INBOX", n, [code](MailMessageFields &f) {
            f.subject = "Your verification code";
            f.snippet = "Your verification code is " + code + ". It expires in 10 minutes.";
        });
    };
    QList<MailMessage> six;
    for (int n = 0; n < 5; ++n)
        six << systemMessage("acc/INBOX", n);
    six << coded(5, "481923");
    alerts->notifyNewMail(six, systemAccount());
    ASSERT_TRUE(settled());
    EXPECT_EQ(notch.alert().messages.size(), 6);
    EXPECT_FALSE(notch.alert().loginCode);

    notch.close();
    ASSERT_TRUE(waitUntil([&] { return notch.alert().isEmpty(); }));
    alerts->notifyNewMail({systemMessage("acc/INBOX", 10), coded(11, "104857"), coded(12, "555123")}, systemAccount());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(notch.alert().loginCode);
    EXPECT_EQ(notch.alert().loginCode->code.code, "104857");
    EXPECT_EQ(notch.alert().loginCode->id, coded(11, "").id());

    const LoginCodeArrival reported{"r", {QString("1234"), std::nullopt, false}, "Bank", Date(1), ""};
    style = NewMailAlertStyle::notifications;
    EXPECT_FALSE(alerts->showLoginCode(reported));
    style = NewMailAlertStyle::notch;
    locked = true;
    EXPECT_FALSE(alerts->showLoginCode(reported));
    locked = false;
    EXPECT_TRUE(alerts->showLoginCode(reported));
    EXPECT_EQ(notch.alert().loginCode->id, "r");

    // A waiting send: not while in front or blocked.
    const QUuid ticket = QUuid::createUuid();
    active = true;
    alerts->showSending(ticket, "Ann", Date(1), 10);
    EXPECT_FALSE(notch.sending());
    active = false;
    screen = "locked";
    alerts->showSending(ticket, "Ann", Date(1), 10);
    EXPECT_FALSE(notch.sending());
    screen.reset();
    alerts->showSending(ticket, "Ann", Date(1), 10);
    ASSERT_TRUE(notch.sending());
    EXPECT_EQ(notch.sending()->ticket, ticket);
}

} // namespace
} // namespace qb::test
