// The server counts on their own, over the real small owners they read (the
// changes under way, the sync state, the keyword labels, the list state, the
// read and star writes, the settings), a small message table and a scripted
// session: which answers are kept, the
// unread catch-up below the listed pages, and what a count round asks.

#include "QuietKeptWrites.h"
#include "RefreshFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailLabels.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <QTemporaryDir>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The store side of one counting owner: the real underway changes, sync
// state, keyword labels, list state (All Inboxes shown) and read and star
// writes, and the reads not yet written.
struct CountsScene : FoundFollowing, MessageCommits {
    StoreTuning tuning;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    StoredMessages messages;
    StoreDirectory directory{&prefs};
    std::shared_ptr<RefreshSession> session = std::make_shared<RefreshSession>();
    ChangesUnderway underway;
    UntoldSyncState syncTells;
    FolderSyncState syncState{syncTells};
    QuietFlagWrites flags{directory, tuning};
    QSet<QString> unsyncedReads;
    QSet<QString> unlanded;
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    BackgroundTasks background;
    MailLabels labels;
    KeywordLabels keywords{background, directory, labels, messages};
    // Every folder of each account was counted just now (see the constructor).
    ShownNotices notices{directory};
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, messages, syncState, tuning, notices.owner, underway}, later};
    QStringList found;      // ids handed to the store, in order
    QStringList followed;   // ids whose previews and labels were asked
    std::unique_ptr<ServerCounts> owner;

    CountsScene()
    {
        prefs.setSmartInbox(false);
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                            makeFolder("a/Sent", "a", MailFolder::Role::sent, QStringLiteral("Sent")),
                            makeFolder("a/Lists", "a", MailFolder::Role::custom, QStringLiteral("Lists")),
                            makeFolder("b/INBOX", "b", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        syncState.setLoadedFolders({"a/INBOX", "a/Sent", "a/Lists", "b/INBOX"});
        directory.setAccounts({makeAccount("a", "a@example.com")});
        directory.putSession(QStringLiteral("a"), session);
        for (const char *id : {"a", "b"})
            watches.fullCountDue(id, ContinuousClock::now(), 0s);
        owner = std::make_unique<ServerCounts>(
            *this, StoreGround{background, directory, messages, syncState, tuning, notices.owner, underway}, chosen.owner,
            CountsLocalWork{flags.owner, unsyncedReads, unlanded}, keywords, watches);
        owner->followThrough(this);
    }

    // Nothing leaves the table here: what a commit adds takes the slots after the last.
    void changeMessages(store::ChangeHints, const Change &change) override
    {
        const auto before = StoredMessages::Slot(messages.size());
        change(messages);
        for (auto s = before; s < StoredMessages::Slot(messages.size()); ++s)
            found.append(messages.at(s).id());
    }
    void removeStored(const QSet<QString> &) override {}

    // The listing's part: the previews and labels of what was taken in.
    QCoro::Task<void> followFound(QList<MailMessage> fresh, MailFolder) override
    {
        for (const MailMessage &m : fresh)
            followed.append(m.id());
        co_return;
    }

    void store(const QString &folderID, quint32 uid, bool unread)
    {
        messages.append(makeMessage(folderID, uid, folderID.section('/', 0, 0), 0,
                                    [&](MailMessageFields &f) { f.isUnread = unread; }));
    }
};

// Answers that a change of ours could have skewed are not kept, and Sent
// is counted only when named or when the sidebar shows totals.
TEST(ServerCountsHostTest, KeepsOnlyAnswersNoChangeOfOursCouldHaveSkewed)
{
    struct Case {
        const char *name;
        std::function<void(CountsScene &)> arrange;
        QString folder;
        QSet<QString> including;
        bool kept;
    };
    const QList<Case> cases{
        {"a clean inbox", [](CountsScene &) {}, "a/INBOX", {}, true},
        {"a change under way", [](CountsScene &s) { s.underway.begin({"a/INBOX"}); }, "a/INBOX", {}, false},
        {"a change landed meanwhile",
         [](CountsScene &s) {
             s.session->whileCounting = [&s] {
                 s.underway.begin({"a/INBOX"});
                 s.underway.land("a/INBOX");
             };
         },
         "a/INBOX", {}, false},
        {"a star written lately",
         [](CountsScene &s) { s.flags.owner.noteRecent("a/INBOX|1", {std::nullopt, true, ContinuousClock::now() + 60s}); },
         "a/INBOX", {}, false},
        {"a star written long ago",
         [](CountsScene &s) { s.flags.owner.noteRecent("a/INBOX|1", {std::nullopt, true, ContinuousClock::now() - 1s}); },
         "a/INBOX", {}, true},
        {"a read not yet written", [](CountsScene &s) { s.unsyncedReads.insert("a/INBOX|1"); }, "a/INBOX", {}, false},
        {"Sent, unnamed", [](CountsScene &) {}, "a/Sent", {}, false},
        {"Sent, named", [](CountsScene &) {}, "a/Sent", {"a/Sent"}, true},
        {"Sent, totals shown", [](CountsScene &s) { s.prefs.setSidebarShowsTotals(true); }, "a/Sent", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountsScene s;
        s.store("a/INBOX", 1, true);
        s.store("a/Sent", 1, false);
        s.session->countsOf.insert(QStringLiteral("INBOX"), FolderCounts{1, 1, 2});
        s.session->countsOf.insert(QStringLiteral("Sent"), FolderCounts{4, 0, 5});
        c.arrange(s);
        runTask(s.owner->askFolderCounts(QStringLiteral("a"), QStringList{c.folder}, c.including));
        EXPECT_EQ(s.syncState.folderCounts().contains(c.folder), c.kept);
        if (c.kept) {
            EXPECT_EQ(s.syncState.folderCounts().value(c.folder).covered, QSet<QString>{c.folder + "|1"});
            EXPECT_EQ(s.syncState.folderCounts().value(c.folder).coveredUnread, c.folder == "a/INBOX" ? 1 : 0);
        }
    }
}

// An inbox counting more unread mail than the store holds takes in what
// lies below the pages once per count, with a read written here lately
// kept over the server's header; the freshness window spares a folder
// asked lately.
TEST(ServerCountsHostTest, UnreadBelowThePagesIsTakenInOncePerCount)
{
    CountsScene s;
    s.store("a/INBOX", 9, true);
    s.session->countsOf.insert(QStringLiteral("INBOX"), FolderCounts{3, 3, 10});
    s.session->unreadOf.insert(QStringLiteral("INBOX"), remoteRange(7, 3, true));   // 7, 8 and the stored 9
    s.flags.owner.noteRecent("a/INBOX|8", {false, std::nullopt, ContinuousClock::now() + 60s});
    runTask(s.owner->refreshCounts(QStringLiteral("a"), QStringList{QStringLiteral("a/INBOX")}));
    ASSERT_TRUE(waitUntil([&] { return s.found.size() == 2 && s.owner->takingInUnread().isEmpty(); }));
    EXPECT_EQ(s.found, (QStringList{"a/INBOX|7", "a/INBOX|8"}));
    EXPECT_EQ(s.followed, s.found);
    EXPECT_TRUE(s.messages.find("a/INBOX|7")->fields().isUnread);
    EXPECT_FALSE(s.messages.find("a/INBOX|8")->fields().isUnread);
    EXPECT_EQ(s.session->unreadAsked, (QList<QPair<QString, int>>{{QStringLiteral("INBOX"), 1}}));

    // Asked again at once: the count is fresh. The same unread count later: not asked again.
    runTask(s.owner->refreshCounts(QStringLiteral("a"), QStringList{QStringLiteral("a/INBOX")}));
    EXPECT_EQ(s.session->countsAsked.size(), 1);
    runTask(s.owner->takeInUnread(*s.directory.folderIndex().byID("a/INBOX"), 3));
    EXPECT_EQ(s.session->unreadAsked.size(), 1);
}

// The owner going while the server answers does not touch the store side.
TEST(ServerCountsHostTest, AnAnswerAfterTheOwnerWentIsDropped)
{
    CountsScene s;
    s.session->unreadOf.insert(QStringLiteral("INBOX"), remoteRange(1, 2, true));
    s.session->unreadDelay = 30ms;
    auto taking = s.owner->takeInUnread(*s.directory.folderIndex().byID("a/INBOX"), 2);
    s.owner.reset();
    runTask(std::move(taking));
    EXPECT_TRUE(s.found.isEmpty());
}

TEST(ServerCountsHostTest, WhatACountRoundAsksAndWhenCountsDisagree)
{
    // The inbox first, then the account's folders behind the shown mailbox, once each.
    const struct {
        const char *name;
        Mailbox shown;
        QStringList counted;
    } rounds[] = {
        {"a folder of the account", Mailbox::folder("a/Lists"), {"a/INBOX", "a/Lists"}},
        {"the inbox itself", Mailbox::folder("a/INBOX"), {"a/INBOX"}},
        {"another account's folder", Mailbox::folder("b/INBOX"), {"a/INBOX"}},
    };
    for (const auto &r : rounds) {
        SCOPED_TRACE(r.name);
        CountsScene s;
        s.chosen.owner.setSelectedMailbox(r.shown);
        const auto now = ContinuousClock::now();
        EXPECT_EQ(s.owner->foldersToCount("a", now), r.counted);
        // A quarter of an hour after the last full count, every folder is due.
        EXPECT_FALSE(s.owner->foldersToCount("a", now + 16min));
    }

    CountsScene s;

    s.syncState.putCounts("a/Lists", store::CountedFolder{FolderCounts{5, 0, 6}});
    s.syncState.putCounts("a/INBOX", store::CountedFolder{FolderCounts{5, 0, 6}});
    for (const char *id : {"a/Lists", "a/INBOX", "a/Sent"})
        s.syncState.setTotal(id, 4);
    EXPECT_TRUE(s.owner->countsDisagree("a/Lists"));
    EXPECT_FALSE(s.owner->countsDisagree("a/INBOX"));   // an inbox's total moves with new mail
    EXPECT_FALSE(s.owner->countsDisagree("a/Sent"));    // never counted
    s.syncState.setTotal("a/Lists", 5);
    EXPECT_FALSE(s.owner->countsDisagree("a/Lists"));
}

} // namespace
} // namespace qb::test
