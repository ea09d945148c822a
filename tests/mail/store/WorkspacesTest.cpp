// Workspaces, the account scope, All Inboxes membership and the sidebar lists.

#include "StoreFixture.h"
#include "mail/store/Searches.h"
#include "mail/store/Workspaces.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderNode.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

// Sets three workspaces over the standard accounts: w1 holds a, w2 holds b, and w3 holds only zz,
// which is none of the accounts. Tests drive the real store and read the outcome from the
// preferences and the store's own lists.
class WorkspacesTest : public StoreTest {
protected:
    // The base set-up has to run first, since the store and preferences used below come from it.
    // The hook goes in last, so the count covers what the test itself does.
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        prefs->setWorkspaces({Workspace{"w1", "Work", {"a"}, {}, {}, {}}, Workspace{"w2", "Home", {"b"}, {}, {}, {}},
                              Workspace{"w3", "Gone", {"zz"}, {}, {}, {}}});
        store->hooks().onWorkspaceChange = [this] { ++workspaceChanges; };
    }
    int workspaceChanges = 0;
};

// Everything on show before the switch belongs to b, or partly to b, while w1 holds only a. The
// shown folder falls back to All Inboxes, the scope is cleared and the selection keeps just a's
// message.
TEST_F(WorkspacesTest, SwitchingNarrowsScopeSelectionAndTheShownFolder)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("b/INBOX", 2, "b")});
    s.listState().selectMailbox(Mailbox::folder("b/INBOX"));
    s.listState().setSelection({"a/INBOX|1", "b/INBOX|2"});
    s.listState().setAccountScope(MailStore::AccountScope::ofAccount("b"));
    // The second argument is the Focus mark: it is stored next to the active id and read back as
    // workspaceSetByFocus.
    s.workspaces().switchWorkspace(QString("w1"), true);
    EXPECT_EQ(prefs->activeWorkspaceID(), QString("w1"));
    EXPECT_TRUE(prefs->workspaceSetByFocus());
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|1"});
    EXPECT_FALSE(s.listState().accountScope());
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|1"});
    // Folder, selection and scope all changed in this one switch, yet the hook ran once.
    EXPECT_EQ(workspaceChanges, 1);

    // Again the same workspace: only the Focus mark is written.
    s.listState().setSelection({"a/INBOX|1"});
    // The id is already active, so the mark goes from true to false and the hook stays silent: the
    // count is still 1.
    s.workspaces().switchWorkspace(QString("w1"), false);
    EXPECT_FALSE(prefs->workspaceSetByFocus());
    EXPECT_EQ(workspaceChanges, 1);

    // A workspace whose accounts are all gone limits nothing.
    s.workspaces().switchWorkspace(QString("w3"), false);
    // Taken literally, w3 would leave All Inboxes empty, because no message belongs to zz. Both
    // messages are back instead, so a user whose accounts were removed still sees mail.
    EXPECT_EQ(s.lists().orderedMessages(Mailbox::allInboxes()).size(), 2);
    // With workspaces off only "none" switches.
    prefs->setUsesWorkspaces(false);
    // The refused switch leaves w3 stored as the active id; turning workspaces off did not clear
    // it either. Going to none must still work, or the old id could not be taken away.
    s.workspaces().switchWorkspace(QString("w1"), false);
    EXPECT_EQ(prefs->activeWorkspaceID(), QString("w3"));
    s.workspaces().switchWorkspace(std::nullopt, false);
    EXPECT_EQ(prefs->activeWorkspaceID(), std::nullopt);
}

// Saving keeps the id w1, and a plain switch to the id already active writes only the Focus mark.
// The save therefore has to run the full switch itself, or a folder of an account just taken out
// would stay on show.
TEST_F(WorkspacesTest, EditingTheActiveWorkspaceRunsTheWholeSwitchAgain)
{
    MailStore &s = *store;
    s.workspaces().switchWorkspace(QString("w1"), false);
    s.listState().selectMailbox(Mailbox::folder("a/INBOX"));
    // The account list goes from a to b, so the shown a/INBOX is now outside the workspace and
    // gives way to All Inboxes.
    s.workspaces().saveWorkspace(Workspace{"w1", "Work", {"b"}, {}, {}, {}});
    EXPECT_EQ(prefs->activeWorkspaceID(), QString("w1"));
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    // A new workspace becomes the active one.
    s.workspaces().saveWorkspace(Workspace{"w4", "New", {"a", "b"}, {}, {}, {}});
    EXPECT_EQ(prefs->activeWorkspaceID(), QString("w4"));
    EXPECT_EQ(prefs->workspaces().size(), 4);
    // The removed workspace was the active one, so the active id becomes none and does not pass to
    // a neighbour.
    s.workspaces().removeWorkspace("w4");
    EXPECT_EQ(prefs->activeWorkspaceID(), std::nullopt);
    EXPECT_EQ(prefs->workspaces().size(), 3);
}

// Where a moved workspace lands depends on its direction: moving down puts it after the target,
// moving up puts it before.
TEST_F(WorkspacesTest, MovingWorkspaces)
{
    MailStore &s = *store;
    // Reads the preferences afresh at each call, so the checks see the stored order.
    const auto order = [&] {
        QStringList out;
        for (const Workspace &w : prefs->workspaces())
            out.append(w.id);
        return out;
    };
    // w1 starts above w3 and lands behind it: w1, w2, w3 becomes w2, w3, w1. The next move takes
    // it up to w2 and lands in front, which restores the first order.
    s.workspaces().moveWorkspace("w1", "w3");
    EXPECT_EQ(order(), (QStringList{"w2", "w3", "w1"}));
    s.workspaces().moveWorkspace("w1", "w2");
    EXPECT_EQ(order(), (QStringList{"w1", "w2", "w3"}));
    // A target id that doesn't exist leaves the order alone; w1 is neither dropped nor sent to an
    // end.
    s.workspaces().moveWorkspace("w1", "nope");
    EXPECT_EQ(order(), (QStringList{"w1", "w2", "w3"}));
}

TEST_F(WorkspacesTest, NewMailElsewhereAndAnnouncements)
{
    MailStore &s = *store;
    s.workspaces().switchWorkspace(QString("w1"), false);
    put({makeMessage("b/INBOX", 2, "b"), makeMessage("b/INBOX", 3, "b", 0, [](auto &f) { f.isUnread = false; })});
    // Both messages are noted although 3 is already read. Reading state matters only when
    // hasNewMailElsewhere is asked, where message 2 alone makes the answer true.
    s.workspaces().noteArrivedElsewhere({"b/INBOX|2", "b/INBOX|3"}, "b");
    s.workspaces().noteArrivedElsewhere({"a/INBOX|9"}, "a");   // visible account: not recorded
    EXPECT_EQ(s.workspaces().arrivedElsewhere().size(), 2);
    EXPECT_TRUE(s.workspaces().hasNewMailElsewhere(prefs->workspaces()[1]));
    // The arrivals all belong to b, so w1, which holds a, has no new mail of its own to show.
    EXPECT_FALSE(s.workspaces().hasNewMailElsewhere(prefs->workspaces()[0]));
    // b is not muted here; it goes unannounced because the active workspace leaves it out.
    EXPECT_FALSE(s.workspaces().announcesAccount("b"));
    EXPECT_TRUE(s.workspaces().isAccountOutOfScope("b"));
    s.workspaces().switchWorkspace(QString("w2"), false);
    EXPECT_TRUE(s.workspaces().arrivedElsewhere().isEmpty());
    // b is in view since the switch to w2, so muting is the only reason left for this false.
    prefs->setMutedAccounts({"b"});
    EXPECT_FALSE(s.workspaces().announcesAccount("b"));
}

TEST_F(WorkspacesTest, AllInboxesMembershipAndNewAccounts)
{
    MailStore &s = *store;
    prefs->setPausedAccounts({"b"});
    const auto forgotten = s.timesListsForgotten();
    // Asking for b to be in does not override the pause: isInAllInboxes stays false. The lists are
    // forgotten all the same, as the rising count shows.
    s.workspaces().setInAllInboxes("b", true);   // paused and not listed: the list is written unchanged
    EXPECT_GT(s.timesListsForgotten(), forgotten);
    EXPECT_FALSE(s.workspaces().isInAllInboxes("b"));
    // The preference holds the exceptions, so taking a out adds it to the list and putting it back
    // empties the list.
    s.workspaces().setInAllInboxes("a", false);
    EXPECT_EQ(prefs->accountsOutOfAllInboxes(), QStringList{"a"});
    s.workspaces().setInAllInboxes("a", true);
    EXPECT_TRUE(prefs->accountsOutOfAllInboxes().isEmpty());

    // The workspace names an address in capitals that has no account yet. When account n arrives
    // with the same address in small letters, its id joins behind a. The waiting address is then
    // used up, and elsewhere ends as no value, not as an empty list.
    prefs->setWorkspaces({Workspace{"w1", "Work", {"a"}, {}, QStringList{"NEW@x.example"}, {}}});
    s.workspaces().placeNewAccounts({makeAccount("n", "new@x.example")}, std::nullopt);
    EXPECT_EQ(prefs->workspaces()[0].accountIDs, (QStringList{"a", "n"}));
    EXPECT_EQ(prefs->workspaces()[0].elsewhere, std::nullopt);
}

TEST_F(WorkspacesTest, AccountScopeTitlesAndSidebarLists)
{
    MailStore &s = *store;
    QList<MailAccount> accounts = s.directory().accounts();
    // The spaces around the label are there to show that the scope's title is trimmed.
    accounts[0].label = QStringLiteral("  Office ");
    s.directoryChanges().setAccounts(accounts);
    // A search text is set before the scope is chosen, to show that the choice leaves the query
    // empty.
    s.search().setSearchText("x");
    s.workspaces().chooseAccountScope(MailStore::AccountScope::ofAccount("a"));
    EXPECT_EQ(s.workspaces().accountScopeTitle(), QString("Office"));
    EXPECT_EQ(s.search().query(), "");
    s.workspaces().chooseAccountScope(MailStore::AccountScope::ofProvider(MailProvider::other));
    EXPECT_EQ(s.workspaces().accountScopeTitle(), QString("IMAP"));
    s.workspaces().chooseAccountScope(MailStore::AccountScope::ofAddress("a", "alias@x.example"));
    EXPECT_EQ(s.workspaces().accountScopeTitle(), QString("alias@x.example"));
    s.workspaces().chooseAccountScope(std::nullopt);

    QList<MailFolder> folders = s.directory().folders();
    // The tree is built from the slashes in the names: One and Two become children of Projects,
    // which is a folder itself.
    folders << makeFolder("a/p", "a", MailFolder::Role::custom, "Projects")
            << makeFolder("a/p1", "a", MailFolder::Role::custom, "Projects/One")
            << makeFolder("a/p2", "a", MailFolder::Role::custom, "Projects/Two");
    s.directoryChanges().setFolders(folders);
    // Hidden rows are keyed by kind and id. Spam leaves five of the six standard folders, Two
    // leaves Projects with one child, and b leaves one account in the sidebar.
    prefs->setSidebarHidden({"folder:a/Spam", "folder:a/p2", "account:b"});
    const auto [roles, tree] = s.workspaces().visibleSidebarFolders("a");
    EXPECT_EQ(roles.size(), 5);   // six standard folders, Spam hidden
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree[0].children.size(), 1);
    EXPECT_EQ(s.workspaces().sidebarAccounts().size(), 1);

    // a/p1 comes first in the list but is still dropped as a row of its own, because its parent
    // a/p is pinned too and already shows it.
    const auto pinned = s.workspaces().pinnedFolderNodes({"a/p1", "a/p", "b/INBOX"}, {"a"});
    ASSERT_EQ(pinned.size(), 1);   // One lies inside Projects; b is not in the set
    // The prefix keeps a pinned row's id apart from the same folder's row in the tree; the
    // children carry it as well.
    EXPECT_EQ(pinned[0].id, "pinned|a/p");
    EXPECT_EQ(pinned[0].children[0].id, "pinned|a/p1");
}

// The sidebar's rows show the server's modified UTF-7 decoded, the levels
// that are no folder of their own as much as the folders under them.
TEST_F(WorkspacesTest, FolderRowsShowDecodedNamesAtEveryLevel)
{
    MailStore &s = *store;
    QList<MailFolder> folders = s.directory().folders();
    // One folder makes three levels. In the server's name "&-" stands for a plain ampersand and
    // "&AMk-" for É, so each level has to be decoded, not just the last.
    folders << makeFolder("a/rd", "a", MailFolder::Role::custom, "R&-D/&AMk-quipe/Plans");
    s.directoryChanges().setFolders(folders);
    const auto [roles, tree] = s.workspaces().visibleSidebarFolders("a");
    ASSERT_EQ(tree.size(), 1);
    EXPECT_EQ(tree[0].name, QString("R&D"));
    // No folder exists at R&D itself; the level comes only from the path of the one below, so its
    // node carries no folder.
    EXPECT_FALSE(tree[0].folder);
    ASSERT_EQ(tree[0].children.size(), 1);
    EXPECT_EQ(tree[0].children[0].name, QString::fromUtf8("Équipe"));
    ASSERT_EQ(tree[0].children[0].children.size(), 1);
    // The last level is the real folder and keeps that folder's id.
    EXPECT_EQ(tree[0].children[0].children[0].id, QString("a/rd"));
    EXPECT_EQ(tree[0].children[0].children[0].name, QString("Plans"));
}
