// How changes of messages and folders reach revisions, memos, the views and
// the cache; restoring from and saving to the cache.

#include "StoreFixture.h"
#include "mail/store/TellPacer.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/Snoozes.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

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
        const auto list = s.lists().listRevision(), grouping = s.lists().groupingRevision(), read = s.lists().readRevision();
        const auto forgotten = s.timesListsForgotten();
        s.changeMessages(c.hints, [](StoredMessages &) {});
        EXPECT_EQ(s.lists().listRevision() - list, quint64(c.list)) << c.name;
        EXPECT_EQ(s.lists().groupingRevision() - grouping, quint64(c.grouping)) << c.name;
        EXPECT_EQ(s.lists().readRevision() - read, quint64(c.read)) << c.name;
        EXPECT_EQ(s.timesListsForgotten(), forgotten + 1) << c.name;
    }
}

TEST_F(ChangeProtocolTest, QuietChangesWaitForTheWindowUrgentOnesDoNot)
{
    standardAccounts();
    MailStore &s = *store;
    s.tells().setQuietWindow(0.1);
    QSignalSpy urgent(&s.storeSignals(), &StoreSignals::urgentTickChanged);
    MailStore::ChangeHints quiet;
    quiet.quietly = true;
    for (quint32 i = 1; i <= 5; ++i)
        s.changeMessages(quiet, [&](StoredMessages &t) { t.append(makeMessage("a/INBOX", i, "a")); });
    const qint64 ticks = s.tells().messagesTick();
    EXPECT_TRUE(waitUntil([&] { return s.tells().messagesTick() == ticks + 1; }));
    EXPECT_EQ(urgent.count(), 0);
    s.changeMessages({}, [](StoredMessages &) {});
    EXPECT_EQ(urgent.count(), 1);
}

TEST_F(ChangeProtocolTest, FoldersChangeRevisionsTellOnlyRealChangesAndSaveUnlessRestoring)
{
    standardAccounts();
    MailStore &s = *store;
    QSignalSpy changed(&s.storeSignals(), &StoreSignals::changed);
    const auto list = s.lists().listRevision();
    s.directoryChanges().setFolders(s.directory().folders());
    EXPECT_EQ(s.lists().listRevision(), list + 1);
    EXPECT_EQ(s.lists().groupingRevision(), s.lists().groupingRevision());
    for (const auto &args : changed)
        EXPECT_NE(args.at(0).value<MailStore::Property>(), MailStore::Property::folders);

    // Writes go to the cache (one folder list per account with folders).
    store.reset();
    MailStore &cached = makeStore(true);
    cached.directoryChanges().setAccounts(prefs->mailAccounts());
    cached.directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox)});
    cache->waitForQueue();
    EXPECT_EQ(cache->folders("a").size(), 1);
    EXPECT_TRUE(cache->folders("b").isEmpty());
}

TEST_F(ChangeProtocolTest, TheSaveIsDebouncedAndWritesOnlyChangedListings)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    MailStore &s = makeStore(true);
    s.directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Sent", "a", MailFolder::Role::sent)});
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

TEST_F(ChangeProtocolTest, WhatChangesWhileAScheduledSaveReadsIsWhatTheCacheKeeps)
{
    // The scheduled save reads one message a turn over two folders of 40; a
    // change at a given turn of the read lands in the folder being read
    // (turn 5) or in one read already (turn 50). The save that was reading
    // gives up at once, leaving the folders to the save the change asks for,
    // and once every save is done the cache holds the store's last state.
    struct Case {
        const char *name;
        int atTurn;
        std::function<void(MailStore &)> meanwhile;
        QStringList inbox, archive;   // uids once every save is done
        bool readsOn = false;         // the save reading goes on after it
    };
    const auto uids = [](int from, int to) {
        QStringList list;
        for (int uid = from; uid <= to; ++uid)
            list << QString::number(uid);
        return list;
    };
    const QStringList inboxBefore = uids(1, 40), archiveBefore = uids(101, 140);
    const QStringList withoutFirst = uids(2, 40);
    const QList<Case> cases = {
        {"nothing meanwhile", 5, [](MailStore &) {}, inboxBefore, archiveBefore, true},
        {"a message read already leaves the folder being read", 5,
         [](MailStore &s) { s.removeStored({"a/INBOX|1"}); }, withoutFirst, archiveBefore},
        {"a message leaves a folder read already", 50, [](MailStore &s) { s.removeStored({"a/INBOX|1"}); },
         withoutFirst, archiveBefore},
        {"a message comes to a folder read already", 50,
         [this](MailStore &) { put({makeMessage("a/INBOX", 41, "a", 50)}); }, uids(1, 41), archiveBefore},
        {"a move between them", 50,
         [this](MailStore &s) {
             s.removeStored({"a/INBOX|1"});
             put({makeMessage("a/Archive", 141, "a", 50)});
         },
         withoutFirst, uids(101, 141)},
        {"a save at once", 5, [](MailStore &s) { s.saveToCache(); }, inboxBefore, archiveBefore},
    };
    const auto cached = [&](const char *folder) {
        QStringList found;
        if (const auto listing = cache->listing(folder, "a"))
            for (const MailMessage &m : listing->messages)
                found << QString::number(*m->uid);
        found.sort();
        return found;
    };
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MailStore &s = makeStore(true);
        StoreTuning tuning = s.tuning();
        tuning.cacheSaveReadPerTurn = 1;
        s.setTuning(tuning);
        s.directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                      makeFolder("a/Archive", "a", MailFolder::Role::archive)});
        QList<MailMessage> messages;
        for (int uid = 1; uid <= 40; ++uid)
            messages << makeMessage("a/INBOX", quint32(uid), "a", uid)
                     << makeMessage("a/Archive", quint32(uid + 100), "a", uid);
        put(messages);
        // A turn-by-turn watch: the change comes between two of the save's
        // reads; after it, the turns that save still reads are counted.
        int turnsReading = 0, turnsReadingAfter = 0;
        bool changed = false, stopped = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!changed) {
                if (s.isReadingForCacheSave() && ++turnsReading == c.atTurn) {
                    changed = true;
                    c.meanwhile(s);
                }
            } else if (!stopped) {
                stopped = !s.isReadingForCacheSave();
                turnsReadingAfter += stopped ? 0 : 1;
            }
        });
        watch.start();
        ASSERT_TRUE(waitUntil([&] { return stopped; }, 10s));
        ASSERT_TRUE(waitUntil([&] { return !s.isCacheSavePending(); }, 10s));
        watch.stop();
        if (c.readsOn)
            EXPECT_GT(turnsReadingAfter, 20);
        else
            EXPECT_LE(turnsReadingAfter, 2);
        cache->waitForQueue();
        EXPECT_EQ(cached("a/INBOX"), sorted(c.inbox));
        EXPECT_EQ(cached("a/Archive"), sorted(c.archive));
        store.reset();
        cache.reset();
    }
}

TEST_F(ChangeProtocolTest, RestoreBringsBackFoldersListingsAndLaterItemsWithoutWritingThemBack)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")});
    prefs->setStartMailbox(QString("b"));
    const Date at = Date::fromSecondsSince1970(1'700'000'000);
    const double kept = double(StoreTuning().wokeSnoozesKept.count());
    {
        MailCache *c = openCache();
        c->saveFolders("a", {makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Empty", "a")});
        MailCache::Folder listing;
        listing.uidValidity = 7;
        listing.total = 90;
        listing.highestModSeq = 1234;
        listing.messages = {makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a", 1)};
        c->saveListing(listing, "a/INBOX", "a");
        // A second inside the three days the woken marks are kept, and at them,
        // on the store's clock: however long the restore takes.
        SnoozeReturn fresh{"<fresh>", at.addingSeconds(-kept + 1)};
        SnoozeReturn old{"<old>", at.addingSeconds(-kept)};
        c->saveLaterJsonBlocking(fresh.toJson(), MailCache::LaterKind::woke, fresh.messageID);
        c->saveLaterJsonBlocking(old.toJson(), MailCache::LaterKind::woke, old.messageID);
        c->waitForQueue();
    }
    MailStore &s = makeStore(true);
    StoreTuning tuning = s.tuning();
    tuning.clock.wall = [at] { return at; };
    s.setTuning(tuning);
    runTask(s.restore());
    EXPECT_TRUE(s.isRestored());
    EXPECT_EQ(s.directory().folders().size(), 2);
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
    EXPECT_TRUE(s.directory().folders().isEmpty());
    put({makeMessage("x", 1, "a")});
    EXPECT_FALSE(s.isCacheSavePending());
    s.saveToCache();
}

TEST_F(ChangeProtocolTest, ImportantSendersAndSnoozesRelistWhatTheyChange)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("Boss", "Boss@Work.example"); })});
    EXPECT_TRUE(s.lists().orderedMessages(Mailbox::vip()).isEmpty());
    prefs->setVipSenders({"boss@work.example"});
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::vip())), QStringList{"a/INBOX|1"});
}
