// Where new mail goes, the panel or the desktop's notifications, and how its
// sound plays; against a real notification service on a private bus.
#include "system/NewMailAlerts.h"

#include "SystemTestSupport.h"
#include "notch/NotchAlerts.h"
#include "platform/desktop/DoNotDisturb.h"
#include "platform/notifications/NotificationServer.h"
#include "support/TestSupport.h"
#include "support/servers/NotificationTestServer.h"
#include "system/NotchFocusFilter.h"
#include "system/SystemMailNotifier.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// An announcement runs from alerts either to notch or through system, center and desktop to the
// private bus, where server records the call. The callbacks read the fixture's fields at the time
// of the call, so a test changes style, active, locked or screen between announcements without
// building anything anew.
class NewMailAlertsTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        QString why;
        // A skip leaves SetUp here with the pointers below still null. The test body is then not
        // run, but TearDown is, so TearDown must not use them.
        if (!server.start(&why))
            GTEST_SKIP() << why.toStdString();
        desktop = std::make_unique<NotificationServer>(server.connection());
        center = std::make_unique<NotificationCenter>(desktop.get(),
                                                      NotificationCenter::Identity{"Quillbox", "quillbox", "quillbox"});
        system = std::make_unique<SystemMailNotifier>(center.get());
        // One fixed screen whose usable area begins 28 below the top (900 - 28 = 872), with the
        // pointer inside it, keeps the panel independent of the machine running the test.
        notch.hooks.screens = [] { return QList<NotchScreen>{{QRectF(0, 0, 1440, 900), QRectF(0, 28, 1440, 872), 0}}; };
        notch.hooks.pointer = [] { return QPointF(1200, 800); };
        alerts = std::make_unique<NewMailAlerts>(system.get(), &notch, [this] { return active; });
        alerts->style = [this] { return style; };
        alerts->isAppLocked = [this] { return locked; };
        alerts->screenReason = [this] { return screen; };
        alerts->newMailSound = [this] { return choice; };
        alerts->playsSounds = [this] { return sounds; };
        alerts->play = [this](const SoundChoice &c) { played << c; };
        alerts->soundResource = [this](const QString &name) { return dir() + "/bundle/" + name + ".wav"; };
        alerts->soundsFolder = dir() + "/sounds";
        // This setting is static and outlives the fixture, so it is reset before and after each
        // test to keep one test from quieting the panel in another.
        NotchFocusFilter::setQuietingNotch(false);
    }
    void TearDown() override
    {
        NotchFocusFilter::setQuietingNotch(false);
        TempPathsTest::TearDown();
    }
    QString dir() const { return root(); }
    // The desktop's do-not-disturb as KDE's notification service shows it.
    void setInhibited(bool on)
    {
        // The property has to be added to the mock service once before it can be set, so the first
        // call uses AddProperty and later ones Set. Both take interface, name and value, which
        // lets them share the arguments. inhibitedSet changes only after a successful reply.
        const QString service = "org.freedesktop.Notifications", path = "/org/freedesktop/Notifications";
        auto call = inhibitedSet ? QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Set")
                                 : QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Mock",
                                                                  "AddProperty");
        call << service << QString("Inhibited") << QVariant::fromValue(QDBusVariant(on));
        const QDBusMessage reply = server.connection().call(call, QDBus::Block, 10000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        inhibitedSet = true;
    }
    bool inhibitedSet = false;
    // Messages are scanned and notifications posted asynchronously. Both counts must reach 0
    // before a test may conclude that something did not arrive; false means that 20 seconds were
    // not enough.
    bool settled()
    {
        return waitUntil([&] { return center->pendingPosts() == 0 && alerts->pendingScans() == 0; },
                         std::chrono::seconds(20));
    }

    // Each object is declared after those it points to, so alerts is destroyed first and the
    // server last.
    NotificationTestServer server;
    std::unique_ptr<NotificationServer> desktop;
    std::unique_ptr<NotificationCenter> center;
    std::unique_ptr<SystemMailNotifier> system;
    NotchAlerts notch;
    std::unique_ptr<NewMailAlerts> alerts;

    NewMailAlertStyle style = NewMailAlertStyle::notch;
    bool active = false, locked = false, sounds = true;
    std::optional<QString> screen;
    SoundChoice choice{SoundChoice::Kind::notificationDefault, {}};
    QList<SoundChoice> played;
};

TEST_F(NewMailAlertsTest, TheStyleTheProgramInFrontAndWhatBlocksThePanelDecideTheRouteAndTheSound)
{
    const auto notchStyle = NewMailAlertStyle::notch, both = NewMailAlertStyle::both,
               notifications = NewMailAlertStyle::notifications;
    const SoundChoice byDefault{SoundChoice::Kind::notificationDefault, {}};
    const SoundChoice named{SoundChoice::Kind::system, "message-new-email"};
    // With sounds on, each row makes exactly one sound. The default travels with a posted
    // notification and is played here if none is posted. The named sound is played here even
    // beside a notification, which then carries none, or the user would hear two.
    const struct {
        NewMailAlertStyle style;
        bool active, locked;
        std::optional<QString> screen;
        SoundChoice choice;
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
        // Closing takes effect later, so the row waits for an empty alert; otherwise the previous
        // row's messages could pass for this one's.
        notch.close();
        ASSERT_TRUE(waitUntil([&] { return notch.alert().isEmpty(); }));
        style = row.style;
        active = row.active;
        locked = row.locked;
        screen = row.screen;
        choice = row.choice;
        sounds = row.sounds;
        // i has already been raised by the trace above, so the rows announce messages 1, 2, 3 and
        // so on, a new one each time.
        alerts->notifyNewMail({systemMessage("acc/INBOX", i)}, systemAccount());
        ASSERT_TRUE(settled());
        EXPECT_EQ(!notch.alert().messages.isEmpty(), row.toNotch);
        const auto calls = server.notifyCalls();
        ASSERT_EQ(calls.size(), row.posted ? 1 : 0);
        if (row.posted) {
            EXPECT_EQ(calls.first().hints.contains("sound-name"), row.soundWithIt);
        }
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
    // The same settings gave a notification with a sound in the fifth row above, so the silence
    // here comes from notifyMessage itself.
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
    // The code sits in the sixth message, at index 5, just past the five that are searched. The
    // panel still lists all six messages but shows no code.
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
    // Two of the three messages hold a code, and the earlier one wins: 104857 from message 11, not
    // 555123 from message 12.
    alerts->notifyNewMail({systemMessage("acc/INBOX", 10), coded(11, "104857"), coded(12, "555123")}, systemAccount());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(notch.alert().loginCode);
    EXPECT_EQ(notch.alert().loginCode->code.code, "104857");
    // The id does not depend on the code in the text, so a message built with an empty code serves
    // for the comparison.
    EXPECT_EQ(notch.alert().loginCode->id, coded(11, "").id());

    // This code is handed over directly instead of being found in a message. showLoginCode returns
    // whether the panel took it: not with the notifications style, and not while the app is
    // locked.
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
    // The refused cases come before the accepted one, since sending() has to be still empty to
    // show that nothing reached the panel.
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


TEST(NewMailAlertsScreen, TheSessionComesFirstThenNoScreenThenSleepThenAMirroredMainScreen)
{
    // a and b lie side by side, b starting at x = 1920 where a ends. Two screens with the same
    // rectangle count as mirrored.
    const QRect a(0, 0, 1920, 1080), b(1920, 0, 1280, 800);
    // The first rows meet several conditions at once to pin the order. The first is locked,
    // without screens and asleep, and gives "locked"; the third is asleep and mirrored, and gives
    // "screens asleep".
    const struct {
        std::optional<QString> session;
        QList<QRect> screens;
        qsizetype main;
        bool asleep;
        std::optional<QString> reason;
    } rows[] = {
        {QString("locked"), {}, 0, true, QString("locked")},
        {std::nullopt, {}, -1, true, QString("no screen")},
        {std::nullopt, {a, a}, 0, true, QString("screens asleep")},
        {std::nullopt, {a, a}, 1, false, QString("mirrored")},
        {std::nullopt, {a, b}, 0, false, std::nullopt},
        {std::nullopt, {a, b, b}, 0, false, std::nullopt},   // mirrored, but not the main screen
        {std::nullopt, {a}, 0, false, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NewMailAlerts::screenReasonOf(row.session, row.screens, row.main, row.asleep), row.reason);
}

TEST_F(NewMailAlertsTest, TheDesktopsDoNotDisturbKeepsThePanelQuietFromTheNextAnnouncementOn)
{
    alerts->doNotDisturb = std::make_shared<DoNotDisturb>(server.connection());
    // The desktop is already inhibited here, but alerts has not read that yet. An announcement
    // goes by the last known state and starts a new read, so it does not wait for the bus.
    setInhibited(true);
    // The announcement before the read still goes to the panel...
    alerts->notifyNewMail({systemMessage("acc/INBOX", 1)}, systemAccount());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(notch.alert().messages.isEmpty());
    // The blocker changes only once the read has ended, so checking it earlier could still see the
    // old state.
    ASSERT_TRUE(waitUntil([&] { return !alerts->isRefreshingFocus(); }));
    EXPECT_EQ(alerts->doNotDisturb->lastSource(), DoNotDisturb::Source::notificationService);
    EXPECT_EQ(alerts->blocker(), QString("Focus"));

    // ...the next one goes to the desktop's notifications, and nothing else reaches the panel.
    notch.close();
    ASSERT_TRUE(waitUntil([&] { return notch.alert().isEmpty(); }));
    server.clearCalls();
    alerts->notifyNewMail({systemMessage("acc/INBOX", 2)}, systemAccount());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(notch.alert().messages.isEmpty());
    EXPECT_EQ(server.notifyCalls().size(), 1);
    EXPECT_FALSE(alerts->showLoginCode({"r", {QString("1234"), std::nullopt, false}, "Bank", Date(1), ""}));
    alerts->showSending(QUuid::createUuid(), "Ann", Date(1), 10);
    EXPECT_FALSE(notch.sending());
    // Lets a read that is still running end before the property is switched off, so that it cannot
    // mix with the refresh below.
    ASSERT_TRUE(waitUntil([&] { return !alerts->isRefreshingFocus(); }));

    // Off again: read at the next refresh.
    setInhibited(false);
    // Running the refresh to its end gives the new state at once, with no announcement needed to
    // start it.
    runTask(alerts->refreshFocus());
    EXPECT_FALSE(alerts->blocker());
    EXPECT_TRUE(alerts->showLoginCode({"r", {QString("1234"), std::nullopt, false}, "Bank", Date(1), ""}));
}

TEST_F(NewMailAlertsTest, AnOwnSoundIsCopiedOnceWhereTheServiceCanPlayItAndAMissingOneFallsBackToTheDefault)
{
    ASSERT_TRUE(QDir().mkpath(dir() + "/bundle"));
    QFile source(dir() + "/bundle/new-mail-c.wav");
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("RIFF-pretend-wave");
    // Closing writes out the buffered bytes; without it installSound could find an empty file.
    source.close();

    const std::optional<QString> path = alerts->installSound("new-mail-c");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir() + "/sounds/Quillbox-new-mail-c.wav");
    QFile installed(*path);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), QByteArray("RIFF-pretend-wave"));
    installed.close();
    // The same bytes: left as they are.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    // setFileTime needs an open file, and ReadWrite keeps the contents. WriteOnly would empty the
    // file, and the bytes would no longer match the source.
    ASSERT_TRUE(installed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(installed.setFileTime(old, QFileDevice::FileModificationTime));
    installed.close();
    // The path is returned even though nothing had to be copied, so a caller need not tell the two
    // cases apart.
    EXPECT_EQ(alerts->installSound("new-mail-c"), path);
    EXPECT_EQ(QFileInfo(*path).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_FALSE(alerts->installSound("no-such-sound"));
    EXPECT_FALSE(alerts->installSound("../escape")) << "a name is never a path";

    // With the notification: the installed file; a missing sound: the desktop's default.
    const struct {
        const char *name;
        const char *hint;
    } rows[] = {{"new-mail-c", "sound-file"}, {"no-such-sound", "sound-name"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearCalls();
        style = NewMailAlertStyle::notifications;
        choice = SoundChoice::own(row.name);
        alerts->notifyNewMail({systemMessage("acc/INBOX", 3)}, systemAccount());
        ASSERT_TRUE(settled());
        ASSERT_EQ(server.notifyCalls().size(), 1);
        const QVariantMap hints = server.notifyCalls().first().hints;
        EXPECT_TRUE(hints.contains(row.hint));
        if (QByteArray(row.hint) == "sound-file") {
            EXPECT_EQ(hints.value("sound-file").toString(), *path);
        }
        EXPECT_TRUE(played.isEmpty()) << "the sound travels with the notification";
    }
}

TEST_F(NewMailAlertsTest, ATrackingEventGoesToThePanelOnlyWhenItsFirstAndTheTrackerPostsWhatThePanelCannotShow)
{
    const auto notchStyle = NewMailAlertStyle::notch, both = NewMailAlertStyle::both,
               notifications = NewMailAlertStyle::notifications;
    // shown and trackerPosts are separate answers. With the notch style a blocked screen passes
    // the event to the tracker, but an event that is not the first, or one while the program is in
    // front, is dropped by both. With both, the tracker posts even when the panel shows the event.
    const struct {
        NewMailAlertStyle style;
        bool active;
        std::optional<QString> screen;
        bool isFirst;
        bool shown;
        bool trackerPosts;
    } rows[] = {
        {notchStyle, false, {}, true, true, false},
        {notchStyle, true, {}, true, false, false},
        {notchStyle, false, QString("screens asleep"), true, false, true},
        {notchStyle, false, {}, false, false, false},
        {both, false, {}, true, true, true},
        {both, true, {}, true, false, true},
        {notifications, false, {}, true, false, true},
    };
    const MailAddress ann{"Ann", "ann@example.com"}, bob{"Bob", "bob@example.com"};
    int i = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(i++);
        notch.close();
        ASSERT_TRUE(waitUntil([&] { return notch.alert().isEmpty(); }));
        style = row.style;
        active = row.active;
        screen = row.screen;
        // Bob is the event's sender and Ann the only recipient, so the name shown tells which of
        // the two was picked.
        NewMailAlerts::Activity activity{NotchActivity::Kind::click, bob, {ann}, "Ann clicked a link"};
        EXPECT_EQ(alerts->routeActivity(activity, row.isFirst), row.trackerPosts);
        EXPECT_EQ(notch.alert().activity.has_value(), row.shown);
        if (row.shown) {
            // The alert holds the activity as soon as routeActivity returns, but the panel reaches
            // its toast state later.
            ASSERT_TRUE(waitUntil([&] { return notch.state() == NotchAlerts::State::toast; }));
            EXPECT_EQ(notch.alert().activity->who, ann) << "the only recipient";
            EXPECT_EQ(notch.alert().activity->kind, NotchActivity::Kind::click);
            EXPECT_EQ(notch.alert().activity->line, "Ann clicked a link");
        }
    }
    // Several recipients: the event's sender.
    style = notchStyle;
    active = false;
    screen.reset();
    notch.close();
    ASSERT_TRUE(waitUntil([&] { return notch.alert().isEmpty(); }));
    // With two recipients the event does not tell which of them acted, so the panel names Bob, the
    // sender, instead of picking one.
    alerts->routeActivity({NotchActivity::Kind::open, bob, {ann, bob}, "Opened"}, true);
    ASSERT_TRUE(notch.alert().activity);
    EXPECT_EQ(notch.alert().activity->who, bob);
}

} // namespace
} // namespace qb::test
