// Snoozing against the real Dovecot: the snooze folder is made on the
// server, the message moves there, and at its time it comes back unread to
// the inbox, also when newer snoozed mail pushed it off the listed page.

#include "StoreFixture.h"
#include "mail/imap/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

class DovecotSnoozeTest : public StoreTest {
protected:
    DovecotServer &dovecot = DovecotServer::shared();

    void SetUp() override
    {
        StoreTest::SetUp();
        if (!dovecot.isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << dovecot.error().toStdString();
        prefs->setSmartInbox(false);
    }
    // Subjects and read states in a folder, as the server has them now.
    QMap<QString, bool> onServer(const QString &folder)
    {
        QMap<QString, bool> out;
        for (const RemoteMessage &r : runTask(session->recentMessages(folder, 50)).messages)
            out.insert(r.subject, r.isUnread);
        return out;
    }
    QString idOf(const QString &subject) const
    {
        QString found;
        store->storedMessages().forEach([&](auto, const MailMessage &m) {
            if (m->subject == subject)
                found = m.id();
        });
        return found;
    }

    std::shared_ptr<ImapMailSession> session;
    std::shared_ptr<imap::ImapServer> other;
};

TEST_F(DovecotSnoozeTest, ASnoozedMessageGoesToSnoozedAndComesBackUnread)
{
    makeStore(true);
    const QString user = dovecot.addUser(QStringLiteral("snz"));
    other = otherClient(dovecot, user);
    appendAll(*other, QStringLiteral("INBOX"),
              {plainMessage("Lunch", "lunch@example.org"), plainMessage("Report", "report@example.org")});
    session = openSession(dovecot, user);
    store->setAccounts({makeAccount("d", user + QStringLiteral("@example.org"))});
    store->setSession("d", session);
    runTask(store->reloadFolders("d"));
    ASSERT_TRUE(store->folder("d|INBOX"));
    ASSERT_TRUE(runTask(store->reload("d|INBOX")));
    runTask(store->setUnread(false, {idOf("Lunch")}, false));

    runTask(store->snooze({idOf("Lunch")}, Date::now().addingSeconds(3600)));
    const auto snoozed = store->snoozeFolder("d");
    ASSERT_TRUE(snoozed);
    EXPECT_EQ(snoozed->path, "Snoozed");
    EXPECT_EQ(onServer("Snoozed"), (QMap<QString, bool>{{"Lunch", false}}));
    EXPECT_EQ(onServer("INBOX").keys(), QStringList{"Report"});
    ASSERT_EQ(store->snoozes().size(), 1);
    EXPECT_EQ(cache->loadSnoozes(), store->snoozes());
    EXPECT_FALSE(store->lastError());

    // Newer snoozed mail pushes it off the page the listing reads.
    appendAll(*other, QStringLiteral("Snoozed"),
              {plainMessage("Later 1", "later1@example.org"), plainMessage("Later 2", "later2@example.org")});
    store->recentPageSize = 1;
    Snooze due = store->snoozes().first();
    due.until = Date::now().addingSeconds(-1);
    store->saveSnoozes({due}, {});
    runTask(store->runDueLater());

    EXPECT_EQ(onServer("INBOX"), (QMap<QString, bool>{{"Lunch", true}, {"Report", true}}));
    EXPECT_EQ(onServer("Snoozed").keys(), (QStringList{"Later 1", "Later 2"}));
    EXPECT_TRUE(store->snoozes().isEmpty());
    EXPECT_TRUE(cache->loadSnoozes().isEmpty());
    ASSERT_EQ(store->snoozeReturns().size(), 1);
    EXPECT_EQ(store->notice()->text, "“Lunch” is back from snooze");
    const auto back = store->message(idOf("Lunch"));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->folderID, "d|INBOX");
    EXPECT_TRUE((*back)->isUnread);
    EXPECT_FALSE(store->lastError());
}

} // namespace
} // namespace qb::test
