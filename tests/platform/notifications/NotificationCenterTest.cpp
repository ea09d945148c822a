/*
 * Drives a NotificationCenter, through a NotificationServer, against a test notification service,
 * and checks what the service recorded as well as what the center keeps as delivered. The fixture
 * gives each test its own service, center and recording delegate. Posting is asynchronous: a test
 * adds requests, waits until no post is pending, and only then reads the recorded calls. In the
 * other direction the test service emits a click or a close, and the test waits for its effect on
 * the delegate or on the picture files.
 */
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationServer.h"

#include "support/TestSupport.h"
#include "support/servers/NotificationTestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Plays the application's part. It gives the same settable answer to each question about
// presentation and keeps the responses in order of arrival.
class RecordingDelegate : public NotificationCenterDelegate {
public:
    PresentationOptions options = PresentationOption::banner | PresentationOption::list | PresentationOption::sound;
    QList<NotificationResponse> responses;
    // Tells a post that was asked about and declined from one that never got as far as the
    // delegate.
    int asked = 0;

    QCoro::Task<PresentationOptions> willPresent(DeliveredNotification) override
    {
        ++asked;
        co_return options;
    }
    QCoro::Task<void> didReceive(NotificationResponse response) override
    {
        responses.append(response);
        co_return;
    }
};

class NotificationCenterTest : public ::testing::Test {
protected:
    // If the service cannot start, the skip returns from here and the test body does not run, so
    // the bodies may use desktop and center without a null check.
    void SetUp() override
    {
        QString why;
        if (!server.start(&why))
            GTEST_SKIP() << why.toStdString();
        desktop = std::make_unique<NotificationServer>(server.connection());
        center = std::make_unique<NotificationCenter>(desktop.get(),
                                                      NotificationCenter::Identity{"Quillbox", "quillbox", "quillbox"});
        center->setDelegate(&delegate);
    }

    // The subtitle is fixed, so "Lunch" comes out as the first line of each posted body. messageID
    // repeats the identifier, which lets a test trace userInfo back to its request.
    NotificationRequest request(const QString &id, const QString &title = "Ann", const QString &body = "See you")
    {
        NotificationRequest r;
        r.identifier = id;
        r.content.title = title;
        r.content.subtitle = "Lunch";
        r.content.body = body;
        r.content.threadIdentifier = "acc";
        r.content.sound = NotificationSound::defaultSound();
        r.content.userInfo = {{"messageID", id}, {"folderID", "acc/INBOX"}};
        return r;
    }

    // The content is no real image: the tests look only at the path and at whether the file still
    // exists. The file is closed when f goes out of scope.
    QString picture(const QString &name)
    {
        const QString file = QDir(files.path()).filePath(name);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("png");
        return file;
    }

    // False after 20 seconds. A post that the delegate declines also has to leave the pending
    // count, or this would wait in vain.
    bool settled() { return waitUntil([&] { return center->pendingPosts() == 0; }, std::chrono::seconds(20)); }

    // Order matters: members are destroyed from the last to the first, so center goes before the
    // desktop it points to, and desktop before the server whose connection it uses.
    NotificationTestServer server;
    std::unique_ptr<NotificationServer> desktop;
    std::unique_ptr<NotificationCenter> center;
    RecordingDelegate delegate;
    QTemporaryDir files;
};

TEST_F(NotificationCenterTest, APostReachesTheServiceWithItsTextsSoundPictureAndClickAction)
{
    NotificationRequest r = request("m1", "Ann <ann@example.com>", "Fish & <b>chips</b>");
    r.content.attachments = {{"sender", picture("p.png")}};
    center->add(r);
    ASSERT_TRUE(settled());
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 1);
    const auto &n = calls.first();
    EXPECT_EQ(n.appName, "Quillbox");
    EXPECT_EQ(n.replacesID, 0u);
    // Only the body is escaped. The title keeps its angle brackets, because the summary is plain
    // text.
    EXPECT_EQ(n.summary, "Ann <ann@example.com>");
    // The service reads markup in bodies: mail's text reaches it as text.
    EXPECT_EQ(n.body, "Lunch\nFish &amp; &lt;b&gt;chips&lt;/b&gt;");
    // Actions are a flat list of key and label pairs; "default" is the key for a click on the
    // notification itself.
    EXPECT_EQ(n.actions, (QStringList{"default", "Open"}));
    EXPECT_EQ(n.hints.value("desktop-entry").toString(), "quillbox");
    EXPECT_EQ(n.hints.value("sound-name").toString(), "message-new-email");
    EXPECT_FALSE(n.hints.contains("suppress-sound"));
    EXPECT_EQ(n.hints.value("image-path").toString(), QUrl::fromLocalFile(r.content.attachments[0].file).toString());
    ASSERT_EQ(center->deliveredNotifications().size(), 1);
    EXPECT_EQ(center->deliveredNotifications().first().request.content.userInfo.value("messageID"), "m1");

    // Silent, and with a service that reads no markup.
    NotificationRequest quiet = request("m2", "Bo", "a < b");
    quiet.content.sound.reset();
    center->add(quiet);
    ASSERT_TRUE(settled());
    ASSERT_EQ(server.notifyCalls().size(), 2);
    EXPECT_TRUE(server.notifyCalls()[1].hints.value("suppress-sound").toBool());
}

// The service's capabilities are asked once and kept: every later post still
// knows that it reads markup and takes actions.
TEST_F(NotificationCenterTest, EveryPostInARowEscapesMarkupAndOffersOpen)
{
    const QString subject = "<b>BOLD</b> <a href=\"https://evil.example/\">pay</a>";
    for (int i = 1; i <= 3; ++i) {
        center->add(request(QString("m%1").arg(i), "Ann", subject));
        ASSERT_TRUE(settled());
    }
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 3);
    for (const auto &n : calls) {
        EXPECT_EQ(n.body, "Lunch\n&lt;b&gt;BOLD&lt;/b&gt; &lt;a href=&quot;https://evil.example/&quot;&gt;pay&lt;/a&gt;");
        EXPECT_EQ(n.actions, (QStringList{"default", "Open"}));
    }
}

TEST_F(NotificationCenterTest, TheSameIdentifierReplacesAndAClickReachesTheDelegate)
{
    center->add(request("m1"));
    ASSERT_TRUE(settled());
    center->add(request("m1", "Ann", "Second"));
    // The first post must be answered before this point matters: the id to replace is the one the
    // service handed out for it.
    ASSERT_TRUE(settled());
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 2);
    // The daemon answers ids from 1.
    EXPECT_EQ(calls[1].replacesID, 1u);
    ASSERT_EQ(center->deliveredNotifications().size(), 1);
    EXPECT_EQ(center->deliveredNotifications().first().request.content.body, "Second");

    // The signal carries just the id and the action key. The center has to find the request behind
    // id 1 to hand its userInfo to the delegate.
    server.emitActionInvoked(1, "default");
    ASSERT_TRUE(waitUntil([&] { return !delegate.responses.isEmpty(); }));
    EXPECT_EQ(delegate.responses.first().actionIdentifier, "default");
    EXPECT_EQ(delegate.responses.first().notification.request.content.userInfo.value("folderID"), "acc/INBOX");
    // Another program's notification is none of ours.
    server.emitActionInvoked(77, "default");
    // Nothing reports that a signal was ignored. A further post, waited for, gives the one for id
    // 77 time to arrive before the responses are counted.
    center->add(request("m9"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(delegate.responses.size(), 1);
}

TEST_F(NotificationCenterTest, APictureGoesWithItsNotificationHoweverItLeaves)
{
    NotificationRequest a = request("a"), b = request("b"), c = request("c");
    a.content.attachments = {{"sender", picture("a.png")}};
    b.content.attachments = {{"sender", picture("b.png")}};
    c.content.attachments = {{"sender", picture("c.png")}};
    // Posted in this order, a, b and c get the ids 1, 2 and 3, which the close signal and the
    // close call below rely on.
    center->add(a);
    center->add(b);
    center->add(c);
    ASSERT_TRUE(settled());
    ASSERT_EQ(center->deliveredNotifications().size(), 3);
    for (const auto &r : {a, b, c})
        EXPECT_TRUE(QFile::exists(r.content.attachments[0].file));

    // Closed on the desktop.
    server.emitClosed(1, 2);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(a.content.attachments[0].file); }));
    // Withdrawn by us.
    center->removeDeliveredNotifications({"b"});
    // Checked without waiting: the file is gone when the call returns, while the close request
    // reaches the service later.
    EXPECT_FALSE(QFile::exists(b.content.attachments[0].file));
    ASSERT_TRUE(waitUntil([&] { return server.closeCalls() == QList<quint32>{2}; }));
    // Replaced by a post without a picture.
    center->add(request("c"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(QFile::exists(c.content.attachments[0].file));
    EXPECT_EQ(center->deliveredNotifications().size(), 1);
}

TEST_F(NotificationCenterTest, ANotificationTheDelegateShowsNowhereIsNotPosted)
{
    delegate.options = {};
    NotificationRequest r = request("m1");
    r.content.attachments = {{"sender", picture("m1.png")}};
    center->add(r);
    ASSERT_TRUE(settled());
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_TRUE(server.notifyCalls().isEmpty());
    EXPECT_TRUE(center->deliveredNotifications().isEmpty());
    // The center takes over the picture with add(), so it removes the file even when nothing is
    // posted.
    EXPECT_FALSE(QFile::exists(r.content.attachments[0].file));
    EXPECT_EQ(center->permission(), NotificationPermission::granted);
}

} // namespace
} // namespace qb::test
