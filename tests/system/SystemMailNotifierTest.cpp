/*
 * Posts new mail, reminders and pictures through the notifier and checks what a local notification
 * service received. The fixture stacks a test server, a NotificationServer on its connection and a
 * NotificationCenter, which the notifier posts through. Posting is asynchronous, so a test calls
 * settled() before it reads notifyCalls(). Clicks and closings run the other way: a test emits the
 * signal from the server, then waits until a callback has filled `opened` or a file is gone. The
 * ids given to those signals follow the order of posting, starting at 1.
 */
#include "system/SystemMailNotifier.h"

#include "SystemTestSupport.h"
#include "mail/text/ContactNames.h"
#include "platform/base/AppPaths.h"
#include "platform/notifications/NotificationServer.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "support/servers/NotificationTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

class SystemMailNotifierTest : public TempPathsTest {
protected:
    // Builds the chain from the server upwards, as each object is handed the one before it.
    void SetUp() override
    {
        TempPathsTest::SetUp();
        QString why;
        // GTEST_SKIP returns from here, so the three pointers stay null when no server can be
        // started. TearDown still runs then, and reset() on an empty unique_ptr does nothing.
        if (!server.start(&why))
            GTEST_SKIP() << why.toStdString();
        desktop = std::make_unique<NotificationServer>(server.connection());
        center = std::make_unique<NotificationCenter>(desktop.get(),
                                                      NotificationCenter::Identity{"Quillbox", "quillbox", "quillbox"});
        notifier = std::make_unique<SystemMailNotifier>(center.get());
        // Reads `inFront` when it is called, so a test can set the flag after SetUp.
        notifier->keepsNewMailQuiet = [this] { return inFront; };
        // Writes each click as "message @ folder". A dash stands for a missing message id, which
        // is how the click on a summary shows up.
        notifier->onOpen = [this](const std::optional<QString> &message, const QString &folder) {
            opened.append(message.value_or("-") + " @ " + folder);
        };
        notifier->onOpenActivity = [this] { opened.append("activity"); };
    }
    void TearDown() override
    {
        // The names are set through a static call and not on the fixture, so without this line one
        // test's contacts would rename senders in the next.
        ContactNames::setNames({});
        // The notifier goes before the center whose raw pointer it was given, and both go before
        // the base class takes down the temporary paths.
        notifier.reset();
        center.reset();
        TempPathsTest::TearDown();
    }
    // True once the center has no post under way, false after 20 seconds. Wrap it in ASSERT_TRUE,
    // since the calls recorded before that point may be incomplete.
    bool settled() { return waitUntil([&] { return center->pendingPosts() == 0; }, std::chrono::seconds(20)); }
    QStringList summaries() const
    {
        QStringList out;
        for (const auto &n : server.notifyCalls())
            out.append(n.summary);
        return out;
    }

    // Declared in the order of dependence: members are destroyed in reverse, so the center goes
    // before `desktop`, and `desktop` before the server whose connection it uses.
    NotificationTestServer server;
    std::unique_ptr<NotificationServer> desktop;
    std::unique_ptr<NotificationCenter> center;
    std::unique_ptr<SystemMailNotifier> notifier;
    QStringList opened;
    bool inFront = false;
};

TEST_F(SystemMailNotifierTest, ThreeMessagesRingOnceAndFourMakeASummary)
{
    // Shares its address with the first message, whose header says "Bob Header". The summary
    // expected below shows that the contact's name wins over the header's.
    ContactNames::setNames({{"bo@example.com", "Bo from Contacts"}});
    const QList<MailMessage> three = {
        systemMessage("acc/INBOX", 1, [](MailMessageFields &f) { f.from = MailAddress("Bob Header", "bo@example.com"); }),
        systemMessage("acc/INBOX", 2, [](MailMessageFields &f) {
            // With neither a name in the header nor a contact, the address itself becomes the
            // summary.
            f.from = MailAddress("", "cy@example.com");
            f.subject.clear();
        }),
        systemMessage("acc/INBOX", 3, [](MailMessageFields &f) { f.snippet.clear(); }),
    };
    notifier->postNewMail(three, systemAccount("acc", "Work", QString("  \n")), NotificationSound::defaultSound());
    ASSERT_TRUE(settled());
    auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(summaries(), (QStringList{"Bo from Contacts", "cy@example.com", "Ann Example"}));
    EXPECT_EQ(calls[0].body, "Subject 1\nPreview 1");
    EXPECT_EQ(calls[1].body, "(No Subject)\nPreview 2");
    // No preview: the account's title (a blank label gives the name).
    EXPECT_EQ(calls[2].body, "Subject 3\nWork");
    // One sound for the whole list: the first notification carries the sound's name and the others
    // ask the service to stay silent.
    EXPECT_EQ(calls[0].hints.value("sound-name").toString(), "message-new-email");
    EXPECT_TRUE(calls[1].hints.value("suppress-sound").toBool());
    EXPECT_TRUE(calls[2].hints.value("suppress-sound").toBool());

    // Empties the record of calls only. The ids already given out stay in use, which the last
    // expectation of this test depends on.
    server.clearCalls();
    QList<MailMessage> four = three;
    // The fourth message crosses the limit: three are shown one by one, four become a single
    // notification with the count as its summary and the account's label as its body.
    four.append(systemMessage("acc/INBOX", 4));
    notifier->postNewMail(four, systemAccount("acc", "Work", QString("Office")), NotificationSound::defaultSound());
    ASSERT_TRUE(settled());
    calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].summary, "4 new messages");
    EXPECT_EQ(calls[0].body, "Office");
    EXPECT_EQ(calls[0].hints.value("sound-name").toString(), "message-new-email");
    // Two summaries never replace each other; a message posted again does.
    notifier->postNewMail(four, systemAccount(), NotificationSound::defaultSound());
    notifier->postNewMail({three[0]}, systemAccount(), NotificationSound::defaultSound());
    ASSERT_TRUE(settled());
    calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 3);
    // A replaced id of 0 asks the service for a new notification. The last call names 1 because
    // "acc/INBOX|1" was the first thing posted in this test and got that id.
    EXPECT_EQ(calls[1].replacesID, 0u);
    EXPECT_EQ(calls[2].replacesID, 1u);
}

// What the service is given names the real sender: a name drawn as it is,
// with the address when it reads as another, and no direction control turns
// the subject after it around.
TEST_F(SystemMailNotifierTest, HostileNamesReachTheServiceAsTheyAreDrawn)
{
    // In row one the override character is dropped, and the name left over reads as an address
    // other than the real one, so the real one is appended. "(at)" counts like "@" in row three.
    // In row four the name holds no address, but it did hold a direction control, and the address
    // is added there too. The plain name of row five stands alone.
    const struct {
        MailAddress from;
        QString subject;
        QString summary;
        QString body;
    } cases[] = {
        {MailAddress(QStringLiteral("\u202Eelpmaxe.knab@ylperon"), "x7@evil.example"), "Your statement",
         "elpmaxe.knab@ylperon <x7@evil.example>", "Your statement\nPreview 1"},
        {MailAddress("noreply@bank.example", "x@evil.example"), "Hi", "noreply@bank.example <x@evil.example>", "Hi\nPreview 2"},
        {MailAddress("noreply(at)bank.example", "x5@evil.example"), "Hi", "noreply(at)bank.example <x5@evil.example>",
         "Hi\nPreview 3"},
        {MailAddress(QStringLiteral("Ann \u2067Example"), "ann@example.com"), QStringLiteral("Invoice \u202Efdp.exe"),
         "Ann Example <ann@example.com>", "Invoice fdp.exe\nPreview 4"},
        {MailAddress("Dee Park", "dee@example.com"), "Lunch", "Dee Park", "Lunch\nPreview 5"},
    };
    QList<MailMessage> messages;
    // Numbers the messages from 1 in the order of the rows, which is where "Preview 1" to "Preview
    // 5" in the expected bodies come from.
    int n = 0;
    for (const auto &c : cases)
        messages.append(systemMessage("acc/INBOX", ++n, [&](MailMessageFields &f) {
            f.from = c.from;
            f.subject = c.subject;
        }));
    // One call for each message: all five in one list would be more than three and end up as a
    // summary without any sender.
    for (const auto &m : messages)
        notifier->postNewMail({m}, systemAccount("acc", "Work"), std::nullopt);
    ASSERT_TRUE(settled());
    const auto calls = server.notifyCalls();
    // Has to be an ASSERT, since the loop below indexes `cases` by the number of calls.
    ASSERT_EQ(calls.size(), std::size(cases));
    for (qsizetype i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].summary.toStdString(), cases[i].summary.toStdString());
        EXPECT_EQ(calls[i].body.toStdString(), cases[i].body.toStdString());
    }
}

TEST_F(SystemMailNotifierTest, ReadMovedAndSummarisedMailIsWithdrawnAndRemindersStay)
{
    notifier->postNewMail({systemMessage("acc/INBOX", 1), systemMessage("acc/INBOX", 2),
                             systemMessage("acc/INBOX", 3)},
                            systemAccount(), NotificationSound::defaultSound());
    QList<MailMessage> burst;
    // Four messages, 10 to 13, so this folder yields one summary and no notification for a single
    // message.
    for (int i = 10; i < 14; ++i)
        burst.append(systemMessage("acc/News", i));
    notifier->postNewMail(burst, systemAccount(), NotificationSound::defaultSound());
    notifier->postNewMail({systemMessage("acc/Elsewhere", 20)}, systemAccount(), NotificationSound::defaultSound());
    notifier->postReminder(systemMessage("acc/Sent", 30), {MailAddress("Di", "di@example.com")}, systemAccount());
    ASSERT_TRUE(settled());
    // Three single messages, one summary for acc/News, one message in acc/Elsewhere and one
    // reminder make six.
    ASSERT_EQ(center->deliveredNotifications().size(), 6);

    // Nothing of unloaded folders goes.
    notifier->withdraw({}, {});
    EXPECT_EQ(center->deliveredNotifications().size(), 6);

    // 1 still unread where it was, 2 read, 3 moved; the summary's folder is loaded.
    notifier->withdraw({{"acc/INBOX|1", "acc/INBOX"}, {"acc/INBOX|3", "acc/Archive"}},
                       {"acc/INBOX", "acc/Archive", "acc/News"});
    // Message 3 goes although it is still unread, because its folder is no longer the one it was
    // posted for. Message 20 is in neither argument and stays, since acc/Elsewhere is not among
    // the loaded folders and nothing is known about it.
    QStringList left;
    for (const auto &d : center->deliveredNotifications())
        left.append(d.request.identifier);
    EXPECT_EQ(left, (QStringList{"acc/INBOX|1", "acc/Elsewhere|20", "remind|acc/Sent|30"}));
    // The service hears of the closings later than the center's own list changes, hence the wait.
    // The three are messages 2 and 3 and the summary.
    ASSERT_TRUE(waitUntil([&] { return server.closeCalls().size() == 3; }));
}

TEST_F(SystemMailNotifierTest, AClickOpensTheMessageTheFolderOrTheSentMessage)
{
    notifier->postNewMail({systemMessage("acc/INBOX", 1)}, systemAccount(), NotificationSound::defaultSound());
    QList<MailMessage> burst;
    for (int i = 10; i < 14; ++i)
        burst.append(systemMessage("acc/News", i));
    notifier->postNewMail(burst, systemAccount(), NotificationSound::defaultSound());
    // No recipients are passed, so the expected summary ends right after "from ".
    notifier->postReminder(systemMessage("acc/Sent", 30), {}, systemAccount());
    ASSERT_TRUE(settled());
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[2].summary, "No reply from ");
    // systemMessage() dates its mail 60 seconds back, and the reminder still says one hour.
    EXPECT_EQ(calls[2].body, "Subject 30\nSent 1 hour ago");
    // The ids follow the posts above: 1 is the message, 2 the summary and 3 the reminder.
    for (quint32 id : {1u, 2u, 3u})
        server.emitActionInvoked(id, "default");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened, (QStringList{"acc/INBOX|1 @ acc/INBOX", "- @ acc/News", "acc/Sent|30 @ acc/Sent"}));
}

TEST_F(SystemMailNotifierTest, InFrontNewMailShowsNowhereWhileRemindersAndActivityStillShowSilently)
{
    // Makes keepsNewMailQuiet answer true from here on, so the new mail below never reaches the
    // service and the reminder takes id 1.
    inFront = true;
    notifier->postNewMail({systemMessage("acc/INBOX", 1)}, systemAccount(), NotificationSound::defaultSound());
    notifier->postReminder(systemMessage("acc/Sent", 2), {MailAddress("", "di@example.com")}, systemAccount());
    NotificationRequest activity;
    activity.identifier = "activity-e1";
    activity.content.title = "Di opened your message";
    activity.content.sound = NotificationSound::defaultSound();
    activity.content.userInfo = {{"activity", "e1"}};
    // Goes to the center directly and not through a post method of the notifier, yet its click
    // still comes back through onOpenActivity.
    center->add(activity);
    ASSERT_TRUE(settled());
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].summary, "No reply from di@example.com");
    EXPECT_EQ(calls[1].summary, "Di opened your message");
    // The request asked for the default sound, so the silence comes from the app being in front.
    EXPECT_TRUE(calls[1].hints.value("suppress-sound").toBool());
    server.emitActionInvoked(2, "default");
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"activity"});
}

// The sender's picture lives in a folder of the user's alone and goes when
// its notification closes.
TEST_F(SystemMailNotifierTest, TheSendersPictureIsPrivateAndGoesWithItsNotification)
{
    QImage face(16, 16, QImage::Format_ARGB32);
    face.fill(Qt::red);
    // Answers for one address only. The second sender gets nullopt, and its notification must then
    // carry no image hint at all.
    notifier->picture = [&](const MailAddress &a) -> std::optional<QImage> {
        if (a.email == "ann@example.com")
            return face;
        return std::nullopt;
    };
    notifier->postNewMail({systemMessage("acc/INBOX", 1), systemMessage("acc/INBOX", 2, [](MailMessageFields &f) {
                                 f.from = MailAddress("No Face", "none@example.com");
                             })},
                            systemAccount(), NotificationSound::defaultSound());
    ASSERT_TRUE(settled());
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 2);
    // The hint holds a file URL, which has to become a local path before QFile can look for it.
    const QString file = QUrl(calls[0].hints.value("image-path").toString()).toLocalFile();
    EXPECT_FALSE(calls[1].hints.contains("image-path"));
    ASSERT_TRUE(QFile::exists(file));
    const QFileInfo folder(QFileInfo(file).absolutePath());
    EXPECT_EQ(folder.absoluteFilePath(), QDir(SystemMailNotifier::picturesFolder()).absolutePath());
    EXPECT_TRUE(folder.absoluteFilePath().startsWith(QDir(AppPaths::privateTemp()).absolutePath()));
    // Masks out the owner's bits and requires that nothing remains: no right to read, write or
    // enter the folder for the group or for others.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther |
                                      QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Id 1 belongs to the first message, the one with a picture. The file is deleted once the
    // signal has arrived, so its absence is waited for.
    server.emitClosed(1, 2);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file); }));
}

// For people to look at: the fields of a new-mail notification as the
// desktop's service received them.
TEST_F(SystemMailNotifierTest, GalleryOfANotificationAsTheServiceReceivedIt)
{
    notifier->postNewMail({systemMessage("acc/INBOX", 1, [](MailMessageFields &f) {
                                f.from = MailAddress("Ann Lee", "ann@example.com");
                                f.subject = "Lunch on Friday?";
                                f.snippet = "Shall we try the new place by the river at one?";
                            })},
                            systemAccount("acc", "Work"), NotificationSound::defaultSound());
    ASSERT_TRUE(settled());
    const auto calls = server.notifyCalls();
    ASSERT_EQ(calls.size(), 1);
    const auto &n = calls.first();
    // Each value is escaped before it joins the markup. In the body the line breaks are replaced
    // after escaping, or the <br> would itself be shown as text.
    QStringList rows{"<b>app_name</b> " + n.appName.toHtmlEscaped(), "<b>app_icon</b> " + n.appIcon.toHtmlEscaped(),
                     "<b>replaces_id</b> " + QString::number(n.replacesID), "<b>summary</b> " + n.summary.toHtmlEscaped(),
                     "<b>body</b> " + n.body.toHtmlEscaped().replace("\n", "<br>"),
                     "<b>actions</b> " + n.actions.join(", ").toHtmlEscaped(),
                     "<b>expire_timeout</b> " + QString::number(n.timeout)};
    // Sorted, so that the picture does not depend on the order in which the hints are stored.
    QStringList hints = n.hints.keys();
    hints.sort();
    for (const QString &key : hints)
        rows << "<b>hint " + key.toHtmlEscaped() + "</b> " + n.hints.value(key).toString().toHtmlEscaped();
    // Draws the same rows twice, once with light and once with dark colours, each under its own
    // gallery name.
    for (const bool dark : {false, true}) {
        QLabel card("<p style='font-size:13px'>" + rows.join("<br>") + "</p>");
        card.setTextFormat(Qt::RichText);
        card.setMargin(16);
        card.setAutoFillBackground(true);
        QPalette pal = card.palette();
        pal.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(250, 250, 250));
        pal.setColor(QPalette::WindowText, dark ? QColor(235, 235, 235) : QColor(25, 25, 25));
        card.setPalette(pal);
        card.setFixedWidth(460);
        card.adjustSize();
        EXPECT_FALSE(renderToGallery(&card, dark ? "notification-received-dark" : "notification-received-light").isEmpty());
    }
}

} // namespace
} // namespace qb::test
