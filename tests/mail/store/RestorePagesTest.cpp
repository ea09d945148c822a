// The first page of the start mailbox, read from the database in the list's
// order before the rest: it is the head of the list the whole restore makes,
// the counts wait for the inboxes, and what changes while the rest is read
// is kept.

#include "StoreFixture.h"
#include "mail/database/MailDatabase.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/ListState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

MailMessage dated(const QString &folderID, quint32 uid, const QString &accountID, double daysAgo, bool isUnread = true)
{
    return makeMessage(folderID, uid, accountID, daysAgo, [isUnread](MailMessageFields &f) { f.isUnread = isUnread; });
}

} // namespace

class RestorePagesTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com"),
                                makeAccount("c", "c@example.com")});
    }
    // A fresh database of three accounts' mail.
    void fill()
    {
        store.reset();
        cache.reset();
        QDir(root() + "/Mail").removeRecursively();
        MailCache *c = openCache();
        c->saveFolders("a", {makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                             makeFolder("a/Archive", "a", MailFolder::Role::archive)});
        c->saveFolders("b", {makeFolder("b/INBOX", "b", MailFolder::Role::inbox), makeFolder("b/Sent", "b", MailFolder::Role::sent)});
        c->saveFolders("c", {makeFolder("c/INBOX", "c", MailFolder::Role::inbox)});
        // Listed in no order of date; days 2 and 5 are shared across the inboxes.
        save(*c, "a/INBOX", "a",
             {dated("a/INBOX", 1, "a", 9), dated("a/INBOX", 2, "a", 2), dated("a/INBOX", 3, "a", 5, false),
              dated("a/INBOX", 4, "a", 1), dated("a/INBOX", 5, "a", 7), dated("a/INBOX", 6, "a", 3, false)});
        save(*c, "b/INBOX", "b", {dated("b/INBOX", 1, "b", 2), dated("b/INBOX", 2, "b", 5), dated("b/INBOX", 3, "b", 0.5)});
        save(*c, "a/Archive", "a", {dated("a/Archive", 1, "a", 0), dated("a/Archive", 2, "a", 4)});
        save(*c, "b/Sent", "b", {dated("b/Sent", 1, "b", 0, false)});
        save(*c, "c/INBOX", "c", {});
        c->waitForQueue();
    }
    static void save(MailCache &c, const QString &folderID, const QString &accountID, QList<MailMessage> messages)
    {
        MailCache::Folder listing;
        listing.uidValidity = 9;
        listing.total = messages.size();
        listing.messages = std::move(messages);
        c.saveListing(listing, folderID, accountID);
    }
    MailStore &pagedStore(qsizetype pageSize)
    {
        fill();
        MailStore &s = makeStore(true);
        s.setFirstPageSize(pageSize);
        return s;
    }
    QStringList shownIDs(MailStore &s) { return ids(s.lists().visibleMessages(s.listState().selectedMailbox())); }
    qsizetype stored(const QString &id) const
    {
        qsizetype n = 0;
        store->storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) { n += m.id() == id ? 1 : 0; });
        return n;
    }
};

TEST_F(RestorePagesTest, TheFirstPageIsTheHeadOfTheWholeListOfTheStartMailbox)
{
    struct Case {
        const char *name;
        std::optional<QString> start;   // the start mailbox's account
        bool smartInbox;
        bool unreadOnly;
        bool pinned;
        Mailbox shows;
        QStringList page;   // what the page holds; empty: no page
    };
    const QList<Case> cases = {
        {"All Inboxes", std::nullopt, false, false, false, Mailbox::allInboxes(), {"b/INBOX|3", "a/INBOX|4", "a/INBOX|2", "b/INBOX|1"}},
        {"All Inboxes, its smart category", std::nullopt, true, false, false, Mailbox::allInboxes(),
         {"b/INBOX|3", "a/INBOX|4", "a/INBOX|2", "b/INBOX|1"}},
        {"All Inboxes, unread only", std::nullopt, false, true, false, Mailbox::allInboxes(),
         {"b/INBOX|3", "a/INBOX|4", "a/INBOX|2", "b/INBOX|1"}},
        {"one account's inbox", QString("b"), false, false, false, Mailbox::folder("b/INBOX"), {"b/INBOX|3", "b/INBOX|1", "b/INBOX|2"}},
        {"an empty inbox", QString("c"), false, false, false, Mailbox::folder("c/INBOX"), {}},
        {"an unknown account", QString("nobody"), false, false, false, Mailbox::allInboxes(),
         {"b/INBOX|3", "a/INBOX|4", "a/INBOX|2", "b/INBOX|1"}},
        {"with a pinned message", std::nullopt, false, false, true, Mailbox::allInboxes(), {}},
    };
    for (const Case &c : cases) {
        prefs->setStartMailbox(c.start);
        prefs->setSmartInbox(c.smartInbox);
        prefs->setShowsUnreadOnly(c.unreadOnly);
        prefs->setPinnedMessages(c.pinned ? QStringList{"a/INBOX|5"} : QStringList());
        MailStore &s = pagedStore(4);
        runTask(s.restoreFirstPage());
        EXPECT_EQ(s.isShowingFirstPage(), !c.page.isEmpty()) << c.name;
        QStringList page;
        s.storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) { page.append(m.id()); });
        page.sort();
        QStringList expected = c.page;
        expected.sort();
        EXPECT_EQ(page, expected) << c.name;
        const QStringList first = shownIDs(s);
        if (!c.page.isEmpty()) {
            EXPECT_EQ(s.listState().selectedMailbox(), c.shows) << c.name;
            EXPECT_FALSE(first.isEmpty()) << c.name;
            // No count is made of a part: they come with the inboxes.
            EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 0) << c.name;
            EXPECT_EQ(s.mailboxCounts().mailboxBadge(Mailbox::folder("a/INBOX"), true), std::nullopt) << c.name;
            // Nothing of it is saved: every folder is still restoring.
            EXPECT_EQ(s.foldersStillRestoring().size(), 5) << c.name;
            s.saveToCache();
            cache->waitForQueue();
            EXPECT_EQ(cache->listing("a/INBOX", "a")->messages.size(), 6) << c.name;
        }
        runTask(s.restore());
        EXPECT_TRUE(s.isRestored()) << c.name;
        EXPECT_FALSE(s.isShowingFirstPage()) << c.name;
        EXPECT_EQ(s.listState().selectedMailbox(), c.shows) << c.name;
        EXPECT_EQ(s.storedMessages().size(), 12) << c.name;
        const QStringList whole = shownIDs(s);
        EXPECT_EQ(whole.mid(0, first.size()), first) << c.name;
        EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 7) << c.name;
        EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Archive")), 2) << c.name;
    }
}

// The launch takes a page already read in before the window shows: inside
// the call, with no turn of the loop; the restore then goes on from there
// to the same whole as ever.
TEST_F(RestorePagesTest, APageAlreadyReadIsTakenInAtOnceAndTheRestoreGoesOnAsEver)
{
    prefs->setSmartInbox(false);
    MailStore &s = pagedStore(4);
    s.takeInFirstPageIfRead();
    EXPECT_FALSE(s.isShowingFirstPage()) << "nothing read yet";
    bool turned = false;
    QObject mark;
    QMetaObject::invokeMethod(&mark, [&] { turned = true; }, Qt::QueuedConnection);
    QCoro::Task<void> restore = s.restore();
    // The read ends on its own thread; until its resume is queued each call
    // leaves it to the loop.
    QElapsedTimer waited;
    waited.start();
    while (!s.isShowingFirstPage() && waited.elapsed() < 60000) {
        s.takeInFirstPageIfRead();
        QThread::yieldCurrentThread();
    }
    ASSERT_TRUE(s.isShowingFirstPage());
    EXPECT_FALSE(turned) << "taken in without a turn of the loop";
    QStringList page;
    s.storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) { page.append(m.id()); });
    page.sort();
    EXPECT_EQ(page, (QStringList{"a/INBOX|2", "a/INBOX|4", "b/INBOX|1", "b/INBOX|3"}));
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    const QStringList first = shownIDs(s);
    EXPECT_EQ(first.size(), 4);
    s.takeInFirstPageIfRead();
    runTask(std::move(restore));
    EXPECT_TRUE(turned);
    ASSERT_TRUE(s.isRestored());
    EXPECT_FALSE(s.isShowingFirstPage());
    EXPECT_EQ(s.storedMessages().size(), 12);
    EXPECT_EQ(shownIDs(s).mid(0, first.size()), first);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 7);
}

TEST_F(RestorePagesTest, WhatChangesWhileTheRestIsReadIsKept)
{
    struct Case {
        qsizetype pageSize;   // some of the inboxes, or all their mail
        bool during;          // the change while the inboxes are read, else before that starts
    };
    for (const Case c : {Case{4, true}, Case{4, false}, Case{100, true}, Case{100, false}}) {
        const std::string name = std::to_string(c.pageSize) + (c.during ? " during" : " before");
        prefs->setSmartInbox(false);
        MailStore &s = pagedStore(c.pageSize);
        runTask(s.restoreFirstPage());
        ASSERT_TRUE(s.isShowingFirstPage()) << name;
        // A read mark and a move of page rows, one removed for good, and a message that arrived.
        const auto change = [&] {
            s.changeMessages({}, [](StoredMessages &t) {
                t.update(*t.slotOf("b/INBOX|3"), [](MailMessageFields &f) { f.isUnread = false; });
                t.update(*t.slotOf("a/INBOX|4"), [](MailMessageFields &f) {
                    f.folderID = "a/Archive";
                    f.uid.reset();
                });
                t.removeIDs({"a/INBOX|2"});
                t.append(dated("b/INBOX", 7, "b", 0.1));
            });
        };
        if (!c.during)
            change();
        QCoro::Task<void> rest = s.restore();
        if (c.during)
            change();
        runTask(std::move(rest));
        ASSERT_TRUE(s.isRestored()) << name;
        EXPECT_EQ(s.storedMessages().size(), 12) << name;
        EXPECT_FALSE(s.message("b/INBOX|3")->fields().isUnread) << name;
        EXPECT_EQ(s.message("a/INBOX|4")->fields().folderID, "a/Archive") << name;
        EXPECT_EQ(stored("a/INBOX|4"), 1) << name;
        EXPECT_EQ(stored("a/INBOX|2"), 0) << name;
        EXPECT_EQ(stored("b/INBOX|7"), 1) << name;
        const QStringList whole = shownIDs(s);
        EXPECT_EQ(whole.mid(0, 3), (QStringList{"b/INBOX|7", "b/INBOX|3", "b/INBOX|1"})) << name;
        EXPECT_EQ(whole.size(), 8) << name;
        EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 5) << name;
        EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Archive")), 3) << name;
        // The inbox is saved as it is now, without the removed and the moved.
        ASSERT_TRUE(waitUntil([&] { return !s.isCacheSavePending(); }, 5s)) << name;
        s.saveToCache();
        cache->waitForQueue();
        EXPECT_EQ(cache->listing("a/INBOX", "a")->messages.size(), 4) << name;
    }
}

TEST_F(RestorePagesTest, TheRestTakenInBehindTheShownPageTellsTheListsOnTheNextTurnAndLosesNoChange)
{
    // Each take-in's turn ends with tableTakenIn; a mark posted there runs
    // on the next turn, after anything the take-in itself posted.
    for (const bool changesBetween : {false, true}) {
        const std::string name = changesBetween ? "a change in between" : "nothing in between";
        prefs->setSmartInbox(false);
        MailStore &s = pagedStore(4);
        runTask(s.restoreFirstPage());
        ASSERT_TRUE(s.isShowingFirstPage()) << name;
        QStringList events;
        QObject probe;
        QObject::connect(&s.storeSignals(), &StoreSignals::listsForgotten, &probe, [&] { events.append("told"); });
        QObject::connect(&s, &MailStore::tableTakenIn, &probe, [&](const auto &) {
            events.append("taken");
            // Not yet told: a loud change told at once is the one the lists get.
            if (changesBetween && events.count("taken") == 1)
                s.changeMessages({}, [](StoredMessages &t) {
                    t.update(*t.slotOf("a/INBOX|6"), [](MailMessageFields &f) { f.isUnread = true; });
                    t.append(dated("a/INBOX", 8, "a", 0.2));
                });
            QMetaObject::invokeMethod(&probe, [&] { events.append("next turn"); }, Qt::QueuedConnection);
        });
        runTask(s.restore());
        ASSERT_TRUE(s.isRestored()) << name;
        // Both take-ins (the inboxes, then the other folders) were whole.
        ASSERT_EQ(events.count("taken"), 2) << name << ": " << events.join(", ").toStdString();
        qsizetype from = 0;
        for (int k = 0; k < 2; ++k) {
            const qsizetype taken = events.indexOf("taken", from);
            const qsizetype next = events.indexOf("next turn", taken);
            ASSERT_GT(next, taken) << name;
            // Told once for the take-in, after its turn, and not again.
            EXPECT_EQ(events.mid(taken + 1, next - taken - 1), QStringList{"told"})
                << name << ", take-in " << k << ": " << events.join(", ").toStdString();
            from = next;
        }
        EXPECT_EQ(s.storedMessages().size(), changesBetween ? 13 : 12) << name;
        const QStringList listed = shownIDs(s);
        if (changesBetween) {
            EXPECT_EQ(listed.value(0), "a/INBOX|8") << name;
            EXPECT_TRUE(s.message("a/INBOX|6")->fields().isUnread) << name;
        }
        // What the lists read once told is the list made of the messages at once.
        s.revisions().forgetLists();
        EXPECT_EQ(listed, shownIDs(s)) << name;
    }
}

TEST_F(RestorePagesTest, AnOlderDatabaseGetsItsDatesAndADamagedOneStillSaysSo)
{
    // A file of before the date column: no page until the queue filled it in.
    fill();
    cache.reset();
    {
        MailDatabase db(root() + "/Mail/mail.sqlite", false);
        db.execute("DROP INDEX messages_date");
        db.execute("UPDATE messages SET date = NULL");
    }
    MailCache *c = openCache();
    c->waitForQueue();
    const auto page = c->newestMessages({"a/INBOX", "b/INBOX"}, 3);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(ids(QList<MailMessage>(page->begin(), page->end())), (QStringList{"b/INBOX|3", "a/INBOX|4", "a/INBOX|2"}));

    // A file that is no database: no page, the store starts empty, the file stays as it was and says it is damaged.
    cache.reset();
    const QString path = root() + "/Mail/mail.sqlite";
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    MailStore &s = makeStore(true);
    runTask(s.restore());
    EXPECT_TRUE(s.isRestored());
    EXPECT_FALSE(s.isShowingFirstPage());
    EXPECT_TRUE(s.storedMessages().isEmpty());
    EXPECT_TRUE(cache->isDamaged());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(8192, 'x'));
}
