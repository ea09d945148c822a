// The restore at start in two steps: the inboxes whole first, then every
// other folder. Nothing is lost or doubled, no folder is saved half, and
// the counts are right after each step.

#include "MailStoreTest.h"
#include "support/PoolHold.h"
#include "StoreFixture.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ListState.h"
#include "mail/store/Searches.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/MailboxRefresh.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

MailMessage unread(const QString &folderID, quint32 uid, const QString &accountID, bool isUnread)
{
    return makeMessage(folderID, uid, accountID, uid, [isUnread](MailMessageFields &f) { f.isUnread = isUnread; });
}

} // namespace

class RestoreStepsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")});
        MailCache *c = openCache();
        c->saveFolders("a", {makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                             makeFolder("a/Archive", "a", MailFolder::Role::archive),
                             makeFolder("a/Lists", "a")});
        c->saveFolders("b", {makeFolder("b/INBOX", "b", MailFolder::Role::inbox), makeFolder("b/Sent", "b", MailFolder::Role::sent)});
        save(*c, "a/INBOX", "a", {unread("a/INBOX", 1, "a", true), unread("a/INBOX", 2, "a", true), unread("a/INBOX", 3, "a", false)}, 30);
        save(*c, "a/Archive", "a", {unread("a/Archive", 1, "a", true), unread("a/Archive", 2, "a", false)}, 2);
        save(*c, "a/Lists", "a", {unread("a/Lists", 1, "a", true), unread("a/Lists", 2, "a", true), unread("a/Lists", 3, "a", true)}, 3);
        save(*c, "b/INBOX", "b", {unread("b/INBOX", 1, "b", true)}, 1);
        save(*c, "b/Sent", "b", {unread("b/Sent", 1, "b", false)}, 1);
        c->waitForQueue();
    }
    static void save(MailCache &c, const QString &folderID, const QString &accountID, QList<MailMessage> messages,
                     qint64 total)
    {
        MailCache::Folder listing;
        listing.uidValidity = 9;
        listing.total = total;
        listing.highestModSeq = 100;
        listing.messages = std::move(messages);
        c.saveListing(listing, folderID, accountID);
    }
    qsizetype cached(const QString &folderID, const QString &accountID)
    {
        cache->waitForQueue();
        const auto listing = cache->listing(folderID, accountID);
        return listing ? listing->messages.size() : -1;
    }
    qsizetype stored(const QString &id) const
    {
        qsizetype n = 0;
        store->storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) { n += m.id() == id ? 1 : 0; });
        return n;
    }
};

TEST_F(RestoreStepsTest, TheInboxesComeFirstWithTheirCountsAndNoOtherFolderIsSavedUntilItIsIn)
{
    MailStore &s = makeStore(true);
    runTask(s.restoreInboxes());

    // Every folder is known; only the inboxes' mail is in, whole, with the unified counts.
    EXPECT_EQ(s.directory().folders().size(), 5);
    EXPECT_EQ(s.storedMessages().size(), 4);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 3);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/INBOX")), 2);
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 30);
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::allInboxes()).size(), 4);
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_EQ(s.foldersStillRestoring(), (QSet<QString>{"a/Archive", "a/Lists", "b/Sent"}));
    EXPECT_FALSE(s.isRestored());
    EXPECT_FALSE(s.isCacheSavePending());

    // A save between the steps leaves the folders not in yet as they are in the database.
    s.folderSyncState().setTotal("a/Lists", 99);
    s.saveToCache();
    EXPECT_EQ(cached("a/Archive", "a"), 2);
    EXPECT_EQ(cached("a/Lists", "a"), 3);
    EXPECT_EQ(cache->listing("a/Lists", "a")->total, 3);
    EXPECT_EQ(cached("a/INBOX", "a"), 3);

    runTask(s.restoreOtherFolders());
    EXPECT_EQ(s.storedMessages().size(), 10);
    EXPECT_TRUE(s.foldersStillRestoring().isEmpty());
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 3);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Archive")), 1);
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Lists")), 3);
    EXPECT_EQ(s.folderSyncState().totals().value("a/Archive"), 2);
    EXPECT_EQ(s.folderSyncState().uidValidity("b/Sent"), 9u);
    EXPECT_FALSE(s.isCacheSavePending());
    // Right after, a save writes nothing back: every signature is the restored one.
    cache->saveListing(MailCache::Folder{}, "a/Archive", "a");
    cache->waitForQueue();
    s.saveToCache();
    EXPECT_EQ(cached("a/Archive", "a"), 0);
}

TEST_F(RestoreStepsTest, WhatChangesBetweenAndDuringTheStepsIsKeptAndNothingIsDoubled)
{
    struct Case {
        const char *name;
        // Whether the change comes while the second step reads (else before it starts).
        bool during;
    };
    // Each also with the other folders read while the inboxes are taken in.
    for (const Case c : {Case{"before the second step", false}, Case{"while it reads", true},
                         Case{"before the second step, read ahead", false}, Case{"while it reads, read ahead", true}}) {
        store.reset();
        cache.reset();
        MailStore &s = makeStore(true);
        const auto ahead = QByteArray(c.name).endsWith("read ahead") ? MailStore::readAhead() : nullptr;
        runTask(s.restoreInboxes(ahead));
        const auto change = [&] {
            // A read mark in the inbox, a message a search brought from the
            // archive, and one moved there with no UID yet.
            s.changeMessages({}, [](StoredMessages &t) {
                t.update(*t.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = false; });
                t.append(unread("a/Archive", 1, "a", true));
                MailMessageFields moved("moved", "a");
                moved.folderID = "a/Archive";
                t.append(MailMessage(moved));
            });
        };
        if (!c.during) {
            change();
            // A save now writes the inbox, never the archive as the store holds it so far.
            s.saveToCache();
            EXPECT_EQ(cached("a/Archive", "a"), 2);
            runTask(s.restoreOtherFolders(ahead));
        } else {
            // The step's take-in waits until the change is made: the work it
            // starts could otherwise end before the step first waits, and the
            // change come after the step.
            PoolHold hold(MailStoreTest::cacheWork(s));
            QCoro::Task<void> second = s.restoreOtherFolders(ahead);
            ASSERT_FALSE(second.isReady()) << c.name;
            change();
            hold.open();
            runTask(std::move(second));
        }
        EXPECT_EQ(s.storedMessages().size(), 11) << c.name;
        EXPECT_EQ(stored("a/Archive|1"), 1) << c.name;
        EXPECT_EQ(stored("a/Archive|2"), 1) << c.name;
        EXPECT_EQ(stored("moved"), 1) << c.name;
        EXPECT_FALSE(s.message("a/INBOX|1")->fields().isUnread) << c.name;
        EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::allInboxes()), 2) << c.name;
        EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Archive")), 1) << c.name;
        // The archive's listing, saved next, is whole: its two listed messages.
        ASSERT_TRUE(waitUntil([&] { return !s.isCacheSavePending(); }, 5s)) << c.name;
        s.saveToCache();
        EXPECT_EQ(cached("a/Archive", "a"), 2) << c.name;
        EXPECT_EQ(cached("a/Lists", "a"), 3) << c.name;
    }
}

TEST_F(RestoreStepsTest, AFolderGoneBetweenTheStepsIsNotBroughtBackByTheReadAhead)
{
    // The other folders' read began as the inboxes were taken in, a/Lists
    // among them; the folder is gone by the second step, which reads again.
    MailStore &s = makeStore(true);
    const auto ahead = MailStore::readAhead();
    runTask(s.restoreInboxes(ahead));
    QList<MailFolder> folders = s.directory().folders();
    folders.removeIf([](const MailFolder &f) { return f.id() == QStringLiteral("a/Lists"); });
    s.directoryChanges().setFolders(folders);
    runTask(s.restoreOtherFolders(ahead));
    EXPECT_EQ(s.storedMessages().size(), 7);
    EXPECT_EQ(stored("a/Lists|1"), 0);
    EXPECT_EQ(stored("a/Archive|2"), 1);
    EXPECT_EQ(stored("b/Sent|1"), 1);
    EXPECT_TRUE(s.foldersStillRestoring().isEmpty());
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Archive")), 1);
}

TEST_F(RestoreStepsTest, ASearchFindingWhatTheSecondStepBringsStoresItOnceWhileItReadsOrAfter)
{
    for (const bool during : {true, false}) {
        const char *name = during ? "while it reads" : "after it";
        store.reset();
        cache.reset();
        MailStore &s = makeStore(true);
        auto session = std::make_shared<FakeSession>();
        session->searchHits["Archive"] = {makeRemote(1, "found")};
        s.sessions().put("a", session);
        const auto ahead = MailStore::readAhead();
        runTask(s.restoreInboxes(ahead));
        const auto search = [&] {
            const int failed = runTask(s.search().searchEverywhere("found", std::nullopt, QStringList{"a"}, {}));
            EXPECT_EQ(failed, 0) << name;
            EXPECT_TRUE(session->searchesAsked.contains("found @ Archive")) << name;
        };
        if (during) {
            PoolHold hold(MailStoreTest::cacheWork(s));
            QCoro::Task<void> second = s.restoreOtherFolders(ahead);
            ASSERT_FALSE(second.isReady()) << name;
            search();
            EXPECT_EQ(stored("a/Archive|1"), 1) << name;
            hold.open();
            runTask(std::move(second));
        } else {
            runTask(s.restoreOtherFolders(ahead));
            search();
        }
        EXPECT_EQ(s.storedMessages().size(), 10) << name;
        EXPECT_EQ(stored("a/Archive|1"), 1) << name;
        EXPECT_EQ(stored("a/Archive|2"), 1) << name;
        EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::folder("a/Archive")), 1) << name;
    }
}

// The restore's last step orders every folder on its worker, for the table it
// makes: each list is what the store would make itself, with no change lost
// that came while the worker read, and it is carried like any list after.
TEST_F(RestoreStepsTest, EachFolderOrderedByTheLastStepIsTheStoresOwnThroughChangesDuringAndAfter)
{
    const QStringList folderIDs = {"a/INBOX", "a/Archive", "a/Lists", "b/INBOX", "b/Sent"};
    // Newest first, equal dates by the lesser id, and each the stored message itself.
    const auto expected = [](MailStore &s, const QString &folderID) {
        QList<MailMessage> in;
        s.storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) {
            if (m->folderID == folderID)
                in.append(m);
        });
        std::sort(in.begin(), in.end(), [](const MailMessage &a, const MailMessage &b) {
            return a->date != b->date ? a->date > b->date : a.id() < b.id();
        });
        QStringList out;
        for (const MailMessage &m : in)
            out.append(m.id());
        return out;
    };
    const auto listed = [](MailStore &s, const QList<MailMessage> &list) {
        QStringList out;
        for (const MailMessage &m : list) {
            const auto stored = s.message(m.id());
            out.append(m.id() + (stored && stored->sharesStorageWith(m) ? QString() : QStringLiteral(" (not the stored one)")));
        }
        return out;
    };
    for (const bool during : {false, true}) {
        const char *name = during ? "changed while it reads" : "unchanged";
        store.reset();
        cache.reset();
        MailStore &s = makeStore(true);
        runTask(s.restoreInboxes());
        const auto change = [&] {
            s.changeMessages({}, [](StoredMessages &t) {
                t.update(*t.slotOf("a/INBOX|2"), [](MailMessageFields &f) { f.folderID = "a/Lists"; });
                MailMessageFields moved("moved", "a");
                moved.folderID = "a/Archive";
                t.append(MailMessage(moved));
            });
        };
        if (during) {
            PoolHold hold(MailStoreTest::cacheWork(s));
            QCoro::Task<void> second = s.restoreOtherFolders();
            ASSERT_FALSE(second.isReady()) << name;
            change();
            hold.open();
            runTask(std::move(second));
        } else {
            runTask(s.restoreOtherFolders());
            // Made before any list was asked for.
            for (const QString &id : folderIDs)
                EXPECT_TRUE(s.lists().keepsOrderOf(Mailbox::folder(id))) << name << " " << id.toStdString();
        }
        for (const QString &id : folderIDs) {
            const QList<MailMessage> first = s.lists().orderedMessages(Mailbox::folder(id));
            EXPECT_EQ(listed(s, first), expected(s, id)) << name << " " << id.toStdString();
            // Asked again with nothing changed: the same list, shared rather than copied.
            EXPECT_EQ(s.lists().orderedMessages(Mailbox::folder(id)).constData(), first.constData()) << name << " " << id.toStdString();
        }
        // Changes after: a read mark (each message a new one in place), a
        // move, a removal and an arrival, each list brought along.
        for (int step = 0; step < 4; ++step) {
            s.changeMessages({}, [&](StoredMessages &t) {
                switch (step) {
                case 0: t.update(*t.slotOf("a/Lists|1"), [](MailMessageFields &f) { f.isUnread = false; }); break;
                case 1: t.update(*t.slotOf("a/Archive|1"), [](MailMessageFields &f) { f.folderID = "a/Lists"; }); break;
                case 2: t.remove(*t.slotOf("b/Sent|1")); break;
                default: t.append(unread("a/Archive", 7, "a", true)); break;
                }
            });
            for (const QString &id : folderIDs)
                EXPECT_EQ(listed(s, s.lists().orderedMessages(Mailbox::folder(id))), expected(s, id))
                    << name << ", after step " << step << " " << id.toStdString();
        }
    }
}

// The second step takes over the keys the first worked out for the inboxes'
// mail (its hashes, subjects, links and correspondents) while the store
// holds that table unchanged: a message changed in place, or one removed
// and another added, between the steps is indexed as it is now.
TEST_F(RestoreStepsTest, TheInboxesKeysTakenOverByTheSecondStepAreThoseOfTheMailAsItIsThen)
{
    struct Case {
        const char *name;
        std::function<void(StoredMessages &)> change;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](StoredMessages &) {}},
        {"a subject changed in place",
         [](StoredMessages &t) { t.update(*t.slotOf("a/INBOX|2"), [](MailMessageFields &f) { f.subject = "Re: Other news"; }); }},
        {"links changed in place",
         [](StoredMessages &t) {
             t.update(*t.slotOf("a/INBOX|3"), [](MailMessageFields &f) {
                 f.messageID = QStringLiteral("<other@example.com>");
                 f.inReplyTo = QStringLiteral("<a/Archive.1@example.com>");
             });
         }},
        {"correspondents changed in place",
         [](StoredMessages &t) {
             t.update(*t.slotOf("b/INBOX|1"), [](MailMessageFields &f) {
                 f.cc = QList<MailAddress>{MailAddress(QString(), QStringLiteral("cc@example.net"))};
             });
         }},
        {"one removed and one added",
         [](StoredMessages &t) {
             t.remove(*t.slotOf("a/INBOX|1"));
             t.append(unread("b/INBOX", 5, "b", true));
         }},
    };
    // What the indexes say of every message, by id.
    const auto indexed = [&](const StoredMessages &t) {
        QStringList out;
        t.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
            const QString subject = t.subjectAt(s).toString();
            out << QStringLiteral("%1: '%2' %3").arg(m.id(), subject, sortedIDsOf(t, t.withSubject(m.accountID(), subject)));
            if (m->messageID)
                out << QStringLiteral("  holders %1").arg(sortedIDsOf(t, t.withMessageID(m->messageID->text())));
            if (m->inReplyTo)
                out << QStringLiteral("  siblings %1").arg(sortedIDsOf(t, t.replyingTo(m->inReplyTo->text())));
        });
        for (auto it = t.correspondents().cbegin(); it != t.correspondents().cend(); ++it)
            out << QStringLiteral("%1 %2").arg(it.key()).arg(it->count);
        out.sort();
        return out.join('\n').toStdString();
    };
    for (const Case &c : cases) {
        store.reset();
        cache.reset();
        MailStore &s = makeStore(true);
        const auto ahead = MailStore::readAhead();
        runTask(s.restoreInboxes(ahead));
        s.changeMessages({}, c.change);
        runTask(s.restoreOtherFolders(ahead));
        const QList<MailMessage> all = s.storedMessages().all();
        const StoredMessages afresh = StoredMessages::loaded(std::vector<MailMessage>(all.cbegin(), all.cend()));
        EXPECT_EQ(indexed(s.storedMessages()), indexed(afresh)) << c.name;
    }
}

TEST_F(RestoreStepsTest, AFolderListedBeforeItsSavedCopyIsTakenInKeepsWhatTheServerSaid)
{
    struct Case {
        const char *name;
        quint32 uidValidity;
        QList<quint32> listed;
        QStringList stored;
    };
    // The saved copy says UIDVALIDITY 9, modseq 100 and 2 messages; the
    // listing between the steps says 7 messages, modseq 150.
    const std::vector<Case> cases = {
        // Saved messages the listing did not reach join it.
        {"the same UIDVALIDITY", 9, {3, 1}, {"a/Archive|1", "a/Archive|2", "a/Archive|3"}},
        {"the same UIDVALIDITY and messages", 9, {2, 1}, {"a/Archive|1", "a/Archive|2"}},
        // Under another one the saved UIDs name other messages: none joins.
        {"a new UIDVALIDITY", 10, {3, 1}, {"a/Archive|1", "a/Archive|3"}},
    };
    for (const Case &c : cases) {
        store.reset();
        cache.reset();
        // Each case from the archive as saved (the last one saved it anew).
        save(*openCache(), "a/Archive", "a", {unread("a/Archive", 1, "a", true), unread("a/Archive", 2, "a", false)}, 2);
        cache->waitForQueue();
        MailStore &s = makeStore(true);
        auto session = std::make_shared<FakeSession>();
        FolderPage page;
        page.uidValidity = c.uidValidity;
        page.total = 7;
        page.highestModSeq = 150;
        for (const quint32 uid : c.listed)
            page.messages.append(makeRemote(uid, QStringLiteral("Listed %1").arg(uid)));
        session->pages["Archive"] = {page, page};
        s.sessions().put("a", session);
        runTask(s.restoreInboxes());
        runTask(s.refreshes().refresh(Mailbox::folder("a/Archive")));
        ASSERT_EQ(session->listingsAsked, QStringList{"Archive"}) << c.name;
        runTask(s.restoreOtherFolders());
        if (c.uidValidity != 9) {
            // Listed again, the saved messages dropped by the new UIDVALIDITY.
            ASSERT_TRUE(waitUntil([&] { return s.folderSyncState().uidValidity("a/Archive") == c.uidValidity; }, 5s))
                << c.name;
            EXPECT_EQ(session->listingsAsked, (QStringList{"Archive", "Archive"})) << c.name;
        } else {
            EXPECT_EQ(session->listingsAsked, QStringList{"Archive"}) << c.name;
        }

        EXPECT_TRUE(s.foldersStillRestoring().isEmpty()) << c.name;
        EXPECT_EQ(s.folderSyncState().uidValidity("a/Archive"), c.uidValidity) << c.name;
        EXPECT_EQ(s.folderSyncState().modSeqs().value("a/Archive"), 150u) << c.name;
        EXPECT_EQ(s.folderSyncState().totals().value("a/Archive"), 7) << c.name;
        QStringList ids;
        for (const StoredMessages::Slot slot : s.storedMessages().inFolder("a/Archive"))
            ids.append(s.storedMessages().at(slot).id());
        ids.sort();
        EXPECT_EQ(ids, c.stored) << c.name;
        // The folders not listed come in as saved.
        EXPECT_EQ(s.folderSyncState().totals().value("a/Lists"), 3) << c.name;
        EXPECT_EQ(stored("b/Sent|1"), 1) << c.name;
        // And the next start finds what the listing said.
        ASSERT_TRUE(waitUntil([&] { return !s.isCacheSavePending(); }, 5s)) << c.name;
        s.saveToCache();
        cache->waitForQueue();
        const auto saved = cache->listing("a/Archive", "a");
        ASSERT_TRUE(saved.has_value()) << c.name;
        EXPECT_EQ(saved->uidValidity, c.uidValidity) << c.name;
        EXPECT_EQ(saved->highestModSeq, 150u) << c.name;
        EXPECT_EQ(saved->total, 7) << c.name;
        EXPECT_EQ(saved->messages.size(), c.stored.size()) << c.name;
    }
}
