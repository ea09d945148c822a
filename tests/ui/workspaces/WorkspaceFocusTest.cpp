// The focus relay and the workspace query, and the Workspace menu.
#include "WorkspacesTestSupport.h"
#include "ui/workspaces/WorkspaceCommands.h"
#include "ui/workspaces/WorkspaceFocus.h"
#include "app/mail/LibraryMail.h"
#include "mail/store/Workspaces.h"
#include "mail/store/DirectoryChanges.h"

#include <QMenu>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// Drives the focus relay, the query over the stored defaults and the menu commands against one
// store, then reads the outcome back from the preferences. Every test starts with accounts that
// the workspaces know as a1 and a2, and with w2 named by white space alone. The relay starts
// unattached, so a test has to call attach before a request can reach the preferences.
class WorkspaceFocusTest : public WorkspacesTest {
protected:
    void SetUp() override
    {
        WorkspacesTest::SetUp();
        addAccounts({"one@example.com", "two@example.com"});
        prefs->setWorkspaces({workspace("w1", "Work", {"a1"}), workspace("w2", " \n", {"a2"})});
    }
    WorkspaceFocus relay;
};

TEST_F(WorkspaceFocusTest, AChoiceBeforeTheStoreIsKeptAndCarriedOutOnAttach)
{
    relay.ask(QStringLiteral("w2"));
    relay.ask(QStringLiteral("w1"));   // the last request wins
    // Nothing is written before attach, which then carries out the one request still held.
    EXPECT_FALSE(prefs->activeWorkspaceID());
    relay.attach(LibraryMail(store.get()).workspaces);
    EXPECT_EQ(prefs->activeWorkspaceID(), QStringLiteral("w1"));
    EXPECT_TRUE(prefs->workspaceSetByFocus());
}

TEST_F(WorkspaceFocusTest, FocusEndingTurnsOffOnlyItsOwnChoice)
{
    relay.attach(LibraryMail(store.get()).workspaces);
    relay.ask(QStringLiteral("w1"));
    relay.ask(std::nullopt);
    EXPECT_FALSE(prefs->activeWorkspaceID());

    relay.ask(QStringLiteral("w1"));
    // A switch made outside the relay takes the choice over, so the nullopt that follows must
    // leave w2 standing.
    store->workspaces().switchWorkspace(QStringLiteral("w2"), false);   // the user picks another by hand
    relay.ask(std::nullopt);
    EXPECT_EQ(prefs->activeWorkspaceID(), QStringLiteral("w2"));
}

TEST_F(WorkspaceFocusTest, AnUnknownIDIsSetAndClearedByTheNextWrite)
{
    relay.attach(LibraryMail(store.get()).workspaces);
    relay.ask(QStringLiteral("nowhere"));
    EXPECT_EQ(prefs->activeWorkspaceID(), QStringLiteral("nowhere"));
    // An ID that names no workspace gives no account set at all.
    EXPECT_FALSE(store->directory().workspaceAccountIDs());
    // The same list is written back: the write itself drops the dangling ID, not a change in the
    // list.
    prefs->setWorkspaces(prefs->workspaces());
    EXPECT_FALSE(prefs->activeWorkspaceID());
}

TEST_F(WorkspaceFocusTest, QueryReadsTheStoredDefaults)
{
    const auto all = WorkspaceQuery::suggestedEntities(*defaults);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1], (WorkspaceEntity{"w2", "Workspace"}));
    // The unknown ID is dropped and the repeated one counts once, so three requested IDs give one
    // entity.
    const auto some = WorkspaceQuery::entities(*defaults, {"deleted", "w2", "w2"});
    ASSERT_EQ(some.size(), 1);
    EXPECT_EQ(some[0].id, QStringLiteral("w2"));
    // A number where the ID should be a string gives an empty list.
    defaults->set(QStringLiteral("workspaces"), QByteArray("[{\"id\":1}]"));
    EXPECT_TRUE(WorkspaceQuery::suggestedEntities(*defaults).isEmpty());
}

TEST_F(WorkspaceFocusTest, MenuOffersShortcutsForTheFirstNineAndAllAccounts)
{
    QList<Workspace> ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(workspace(QStringLiteral("w%1").arg(i), QStringLiteral("W%1").arg(i), {"a1"}));
    prefs->setWorkspaces(ten);
    QMenu menu;
    WorkspaceCommands commands(LibraryMail(store.get()).workspaces, &menu, {});
    const QList<QAction *> actions = menu.actions();
    // All Accounts and the ten workspaces come first, then three more actions. Index 9 is
    // therefore W9, the last with a shortcut, and index 10 is W10.
    ASSERT_EQ(actions.size(), 11 + 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("All Accounts"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_0));
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_EQ(actions[9]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_9));
    EXPECT_TRUE(actions[10]->shortcut().isEmpty());
    EXPECT_TRUE(menu.isEnabled());
    EXPECT_TRUE(actions[13]->isEnabled());   // Edit Workspaces…
    actions[2]->trigger();
    EXPECT_EQ(prefs->activeWorkspaceID(), QStringLiteral("w2"));
    // The actions are fetched again after the trigger, so the check doesn't rely on the menu
    // keeping the same objects.
    EXPECT_TRUE(menu.actions()[2]->isChecked());
    menu.actions()[0]->trigger();
    EXPECT_FALSE(prefs->activeWorkspaceID());
}

TEST_F(WorkspaceFocusTest, MenuWithoutWorkspacesInUseOrAccounts)
{
    prefs->setUsesWorkspaces(false);
    QMenu menu;
    WorkspaceCommands commands(LibraryMail(store.get()).workspaces, &menu, {});
    // With workspaces out of use, triggering the action after All Accounts must not make anything
    // active.
    menu.actions()[1]->trigger();
    EXPECT_FALSE(prefs->activeWorkspaceID());
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    prefs->setWorkspaces({});
    EXPECT_FALSE(menu.actions().last()->isEnabled());
    // Without workspaces just the last action is disabled; without accounts the whole menu is.
    store->directoryChanges().setAccounts({});
    EXPECT_FALSE(menu.isEnabled());
}
