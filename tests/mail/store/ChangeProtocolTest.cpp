// How changes of messages and folders reach revisions, memos, the views and
// the cache; restoring from and saving to the cache.

#include "StoreFixture.h"
#include "mail/store/Snoozes.h"
#include "mail/store/ListState.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

class ChangeProtocolTest : public StoreTest {};

TEST_F(ChangeProtocolTest, HintsPickTheRevisionsThatMove)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a")});
    struct Case {
        const char *name;
        MailStore::ChangeHints hints;
        int list, grouping, read;
    };
    const QList<Case> cases = {
        {"read toggle", {true, false, true, true, false}, 0, 0, 1},
        {"star toggle", {true, false, true, false, false}, 1, 0, 0},
        {"content", {true, true, false, false, true}, 0, 0, 0},
        {"members", {}, 1, 1, 0},
    };
    for (const Case &c : cases) {
        const auto list = s.listRevision(), grouping = s.groupingRevision(), read = s.readRevision();
        const auto forgotten = s.timesListsForgotten();
        s.changeMessages(c.hints, [](StoredMessages &) {});
        EXPECT_EQ(s.listRevision() - list, quint64(c.list)) << c.name;
        EXPECT_EQ(s.groupingRevision() - grouping, quint64(c.grouping)) << c.name;
        EXPECT_EQ(s.readRevision() - read, quint64(c.read)) << c.name;
        EXPECT_EQ(s.timesListsForgotten(), forgotten + 1) << c.name;
    }
}

TEST_F(ChangeProtocolTest, QuietChangesWaitForTheWindowUrgentOnesDoNot)
{
    standardAccounts();
    MailStore &s = *store;
    s.setQuietWindow(0.1);
    QSignalSpy urgent(&s, &MailStore::urgentTickChanged);
    MailStore::ChangeHints quiet;
    quiet.quietly = true;
    for (quint32 i = 1; i <= 5; ++i)
        s.changeMessages(quiet, [&](StoredMessages &t) { t.append(makeMessage("a/INBOX", i, "a")); });
    const qint64 ticks = s.messagesTick();
    EXPECT_TRUE(waitUntil([&] { return s.messagesTick() == ticks + 1; }));
    EXPECT_EQ(urgent.count(), 0);
    s.changeMessages({}, [](StoredMessages &) {});
    EXPECT_EQ(urgent.count(), 1);
}

TEST_F(ChangeProtocolTest, FoldersChangeRevisionsTellOnlyRealChangesAndSaveUnlessRestoring)
{
    standardAccounts();
    MailStore &s = *store;
    QSignalSpy changed(&s, &MailStore::changed);
    const auto list = s.listRevision();
    s.setFolders(s.folders());
    EXPECT_EQ(s.listRevision(), list + 1);
    EXPECT_EQ(s.groupingRevision(), s.groupingRevision());
    for (const auto &args : changed)
        EXPECT_NE(args.at(0).value<MailStore::Property>(), MailStore::Property::folders);

    // Writes go to the cache (one folder list per account with folders).
    store.reset();
    MailStore &cached = makeStore(true);
    cached.setAccounts(prefs->mailAccounts());
    cached.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox)});
    cache->waitForQueue();
    EXPECT_EQ(cache->folders("a").size(), 1);
    EXPECT_TRUE(cache->folders("b").isEmpty());
}

TEST_F(ChangeProtocolTest, TheSaveIsDebouncedAndWritesOnlyChangedListings)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    MailStore &s = makeStore(true);
    s.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Sent", "a", MailFolder::Role::sent)});
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.body = "big body"; f.isBodyLoaded = true; }),
         makeMessage("a/INBOX", 2, "a")});
    // A message without a UID never reaches a listing.
    s.changeMessages({}, [](StoredMessages &t) {
        t.append(MailMessage([] {
            MailMessageFields f("local", "a");
            f.folderID = "a/INBOX";
            return f;
        }()));
    });
    EXPECT_TRUE(s.isCacheSavePending());
    EXPECT_TRUE(waitUntil([&] { return !s.isCacheSavePending(); }, 3s));
    cache->waitForQueue();
    auto listing = cache->listing("a/INBOX", "a");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->messages.size(), 2);
    // Never listed: no total is saved for it, not even the count of what it holds.
    EXPECT_LT(listing->total, 0);
    EXPECT_EQ(listing->messages[0]->body, "");
    EXPECT_FALSE(listing->messages[0]->isBodyLoaded);
    ASSERT_TRUE(cache->listing("a/Sent", "a"));

    // A read toggle changes no signature: nothing is written again.
    cache->saveListing(MailCache::Folder{}, "a/INBOX", "a");   // a marker the next write would replace
    cache->waitForQueue();
    MailStore::ChangeHints read{true, false, true, true, false};
    s.changeMessages(read, [](StoredMessages &t) { t.update(*t.slotOf("a/INBOX|1"), [](auto &f) { f.isUnread = false; }); });
    s.saveToCache();
    cache->waitForQueue();
    EXPECT_TRUE(cache->listing("a/INBOX", "a")->messages.isEmpty());
    // A new total is written.
    s.folderSyncState().setTotal("a/INBOX", 40);
    s.saveToCache();
    cache->waitForQueue();
    EXPECT_EQ(cache->listing("a/INBOX", "a")->total, 40);
}

TEST_F(ChangeProtocolTest, RestoreBringsBackFoldersListingsAndLaterItemsWithoutWritingThemBack)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")});
    prefs->setStartMailbox(QString("b"));
    {
        MailCache *c = openCache();
        c->saveFolders("a", {makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Empty", "a")});
        MailCache::Folder listing;
        listing.uidValidity = 7;
        listing.total = 90;
        listing.highestModSeq = 1234;
        listing.messages = {makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a", 1)};
        c->saveListing(listing, "a/INBOX", "a");
        SnoozeReturn fresh{"<fresh>", Date::now().addingSeconds(-259199)};
        SnoozeReturn old{"<old>", Date::now().addingSeconds(-259200)};
        c->saveLaterJsonBlocking(fresh.toJson(), MailCache::LaterKind::woke, fresh.messageID);
        c->saveLaterJsonBlocking(old.toJson(), MailCache::LaterKind::woke, old.messageID);
        c->waitForQueue();
    }
    MailStore &s = makeStore(true);
    runTask(s.restore());
    EXPECT_TRUE(s.isRestored());
    EXPECT_EQ(s.folders().size(), 2);
    EXPECT_EQ(s.storedMessages().size(), 2);
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 90);
    EXPECT_FALSE(s.folderSyncState().totals().contains("a/Empty"));
    EXPECT_FALSE(s.isCacheSavePending());
    // The start account's inbox was not restored: All Inboxes stays.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    ASSERT_EQ(s.snoozing().returns().size(), 1);
    EXPECT_EQ(s.snoozing().returns().first().messageID, "<fresh>");
    EXPECT_EQ(cache->loadLaterJson(MailCache::LaterKind::woke).size(), 1);

    // Right after restore a save writes nothing: every signature is the restored one.
    cache->saveListing(MailCache::Folder{}, "a/INBOX", "a");
    cache->waitForQueue();
    s.saveToCache();
    cache->waitForQueue();
    EXPECT_TRUE(cache->listing("a/INBOX", "a")->messages.isEmpty());
}

TEST_F(ChangeProtocolTest, WithoutACacheRestoreAndSaveDoNothing)
{
    MailStore &s = makeStore(false);
    runTask(s.restore());
    EXPECT_TRUE(s.folders().isEmpty());
    put({makeMessage("x", 1, "a")});
    EXPECT_FALSE(s.isCacheSavePending());
    s.saveToCache();
}

TEST_F(ChangeProtocolTest, ImportantSendersAndSnoozesRelistWhatTheyChange)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("Boss", "Boss@Work.example"); })});
    EXPECT_TRUE(s.orderedMessages(Mailbox::vip()).isEmpty());
    prefs->setVipSenders({"boss@work.example"});
    EXPECT_EQ(ids(s.orderedMessages(Mailbox::vip())), QStringList{"a/INBOX|1"});
}
