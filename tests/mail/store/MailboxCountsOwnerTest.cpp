// The mailbox counts on their own, over real settings, labels, list state
// and workspaces, a scripted store side and Smart Inbox counts: which number a badge shows for each role and
// setting, the Smart Inbox's counts asked only when categories are left
// out, and what loading and names read.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailLabels.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/SmartLinks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/Workspaces.h"
#include "mail/store/StoredMessages.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Stands in for the Smart Inbox at the link the counts ask it through.
struct MailboxCountsScene : SmartInboxCounts, ListedTallies {
    // The listed mail of the mailbox's folders that counts has loaded.
    FolderTally listedTally(const Mailbox &mailbox) override
    {
        FolderTally t;
        for (const QString &id : counts->loadedPerFolder().keys())
            if (chosen.owner.sourceFolders(mailbox).contains(id))
                for (StoredMessages::Slot s : messages.inFolder(id)) {
                    ++t.total;
                    t.unread += messages.at(s)->isUnread ? 1 : 0;
                }
        return t;
    }
    bool countsWait() const override { return false; }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    StoredMessages messages;
    StoreDirectory directory{&prefs};
    MailLabels labels;
    const MailLabel work = labels.addLabel("Work", MailLabel::Tint::green);
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    QList<MailAccount> accounts{makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")};
    store::SmartCounts smart;
    int smartAsks = 0;
    // The rail's scope (none at first) and All Inboxes' members, of the accounts above.
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    store::StoreHooks hooks;
    QList<Snooze> snoozes;
    AfterListings afterListing;   // no listing brings mail
    StoreAnswers answers;
    HeardTells tells;
    Workspaces workspaces{answers, tells.storeSignals, directory, chosen.owner, hooks, messages, snoozes, afterListing};
    std::unique_ptr<MailboxCounts> counts;

    MailboxCountsScene()
    {
        directory.setAccounts(accounts);
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                              makeFolder("a/Sent", "a", MailFolder::Role::sent),
                              makeFolder("a/Drafts", "a", MailFolder::Role::drafts),
                              makeFolder("a/Spam", "a", MailFolder::Role::spam),
                              makeFolder("a/Work", "a", MailFolder::Role::custom, "Work"),
                              makeFolder("b/INBOX", "b", MailFolder::Role::inbox)});
        counts = std::make_unique<MailboxCounts>(*this, messages, directory, listing, labels, chosen.owner,
                                                 workspaces, *this);
    }

    store::SmartCounts smartCounts(const Mailbox &) override
    {
        ++smartAsks;
        return smart;
    }

    void put(const QString &folderID, quint32 uid, bool unread)
    {
        const QString accountID = folderID.section(u'/', 0, 0);
        messages.append(makeMessage(folderID, uid, accountID, 0, [=](MailMessageFields &f) { f.isUnread = unread; }));
    }
};

TEST(MailboxCountsOwnerTest, TheBadgeFollowsTheRoleTheTotalsSettingAndTheSpamChoice)
{
    struct Case {
        const char *name;
        Mailbox mailbox;
        bool showsTotals;
        SpamCount spam;
        std::optional<QString> badge;
    };
    const QList<Case> cases = {
        {"inbox: unread", Mailbox::folder("a/INBOX"), false, SpamCount::both, "2"},
        {"inbox with totals: unread of total", Mailbox::folder("a/INBOX"), true, SpamCount::both, "2/3"},
        {"all inboxes with totals", Mailbox::allInboxes(), true, SpamCount::both, "3/4"},
        {"sent: nothing", Mailbox::folder("a/Sent"), false, SpamCount::both, std::nullopt},
        {"sent with totals: the total only", Mailbox::folder("a/Sent"), true, SpamCount::both, "2"},
        {"drafts: the total", Mailbox::folder("a/Drafts"), false, SpamCount::both, "1"},
        {"spam, both", Mailbox::folder("a/Spam"), false, SpamCount::both, "1/2"},
        {"spam, unread, whatever the totals", Mailbox::folder("a/Spam"), true, SpamCount::unread, "1"},
        {"spam, total", Mailbox::folder("a/Spam"), false, SpamCount::total, "2"},
        {"an empty custom folder", Mailbox::folder("a/Work"), true, SpamCount::both, std::nullopt},
        // No folder behind it: the totals setting does not apply.
        {"a label", Mailbox::label("work"), true, SpamCount::both, std::nullopt},
    };
    MailboxCountsScene scene;
    scene.put("a/INBOX", 1, true);
    scene.put("a/INBOX", 2, true);
    scene.put("a/INBOX", 3, false);
    scene.put("b/INBOX", 4, true);
    scene.put("a/Sent", 5, true);
    scene.put("a/Sent", 6, false);
    scene.put("a/Drafts", 7, false);
    scene.put("a/Spam", 8, true);
    scene.put("a/Spam", 9, false);
    for (const Case &c : cases) {
        scene.prefs.setSpamCount(c.spam);
        EXPECT_EQ(scene.counts->mailboxBadge(c.mailbox, c.showsTotals), c.badge) << c.name;
    }

    // The server's counts raise the badge's numbers, never lower them.
    scene.listing.setFolderCounts({{"a/INBOX", store::CountedFolder{FolderCounts{10, 5, std::nullopt}, Date(),
                                                                    {"a/INBOX|1"}, 1}}});
    EXPECT_EQ(scene.counts->mailboxBadge(Mailbox::folder("a/INBOX"), true), "6/12");   // 2 + 5 - 1, 3 + 10 - 1
    scene.listing.setFolderCounts({{"a/INBOX", store::CountedFolder{FolderCounts{0, 0, std::nullopt}, Date(),
                                                                    {"a/INBOX|1", "a/INBOX|2"}, 2}}});
    EXPECT_EQ(scene.counts->mailboxBadge(Mailbox::folder("a/INBOX"), true), "2/3");
    EXPECT_EQ(scene.counts->loadedPerFolder().keys().size(), 5);   // every folder holding mail; Work holds none
}

TEST(MailboxCountsOwnerTest, TheSmartInboxIsAskedOnlyWhenCategoriesAreLeftOut)
{
    MailboxCountsScene scene;
    scene.put("a/INBOX", 1, true);
    scene.put("a/INBOX", 2, true);
    scene.smart = store::SmartCounts{{{MailCategory::primary, 1}, {MailCategory::promotions, 4}}, 0};

    // Nothing left out: the plain count, without working out the Smart Inbox's.
    EXPECT_EQ(scene.counts->unreadCount(Mailbox::allInboxes()), 2);
    EXPECT_EQ(scene.smartAsks, 0);

    scene.prefs.setSmartCategoriesUncounted({"promotions"});
    EXPECT_EQ(scene.counts->unreadCount(Mailbox::allInboxes()), 1);
    EXPECT_EQ(scene.smartAsks, 1);
    scene.prefs.setSmartCategoriesUncounted({"promotions", "primary"});
    EXPECT_EQ(scene.counts->unreadCount(Mailbox::allInboxes()), 0);

    // A mailbox that does not show the Smart Inbox keeps its plain count.
    scene.prefs.setSmartInbox(false);
    EXPECT_EQ(scene.counts->unreadCount(Mailbox::allInboxes()), 2);
    EXPECT_EQ(scene.counts->smartUnreadCount(Mailbox::allInboxes()), std::nullopt);
}

TEST(MailboxCountsOwnerTest, LoadingAndNamesReadTheListingAndTheFolders)
{
    MailboxCountsScene scene;
    EXPECT_FALSE(scene.counts->isLoading(Mailbox::allInboxes()));
    scene.listing.setLoadingFolders({"b/INBOX"});
    EXPECT_TRUE(scene.counts->isLoading(Mailbox::allInboxes()));
    EXPECT_TRUE(scene.counts->isLoading(Mailbox::folder("b/INBOX")));
    EXPECT_FALSE(scene.counts->isLoading(Mailbox::folder("a/INBOX")));
    scene.listing.setLoadingFolders({});
    // An account of the scope connecting keeps All Inboxes loading, not a folder.
    scene.listing.setStatus("a", store::AccountStatus::connecting());
    EXPECT_TRUE(scene.counts->isLoading(Mailbox::allInboxes()));
    EXPECT_FALSE(scene.counts->isLoading(Mailbox::folder("a/INBOX")));
    scene.chosen.owner.setAccountScope(store::AccountScope::ofAccount("b"));   // a scope without it
    EXPECT_FALSE(scene.counts->isLoading(Mailbox::allInboxes()));
    EXPECT_FALSE(scene.counts->isLoading(Mailbox::starred()));
    scene.listing.setIsLoadingStarred(true);
    EXPECT_TRUE(scene.counts->isLoading(Mailbox::starred()));

    EXPECT_EQ(scene.counts->mailboxName(Mailbox::folder("a/Work")), "Work");
    EXPECT_EQ(scene.counts->mailboxName(Mailbox::folder("a/Gone")), "");
    EXPECT_EQ(scene.counts->mailboxName(Mailbox::label(scene.work.id)), "Work");
    EXPECT_EQ(scene.counts->mailboxName(Mailbox::label("gone")), "");
    // All Inboxes is titled as an inbox, though named for what it gathers.
    EXPECT_EQ(scene.counts->mailboxTitle(Mailbox::allInboxes()), "Inbox");
    EXPECT_EQ(scene.counts->mailboxName(Mailbox::allInboxes()), "All Inboxes");
}

} // namespace
} // namespace qb::test
