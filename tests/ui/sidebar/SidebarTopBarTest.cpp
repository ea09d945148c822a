// Around the sidebar's rows: the smart folders section with its folding
// header and new-folder row, the accounts header of a scoped list, and the
// top bar's buttons.

#include "SidebarFixture.h"

#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "platform/appearance/DesktopAppearance.h"
#include "ui/kit/Appearance.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/Workspaces.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/ToolButtons.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/window/FrameViews.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Gives every test folder a single unread rule with its value left at the default, so what the
// folder counts is the unread mail. The rule's id is derived from the folder's: "s1" gets
// "s1-rule".
SmartFolder smartFolder(const QString &id, const QString &name)
{
    SmartFolder f;
    f.id = id;
    f.name = name;
    SmartRule rule;
    rule.id = id + "-rule";
    rule.field = SmartRule::Field::unread;
    f.rules = {rule};
    return f;
}

} // namespace

// Walks the section through its whole life on one store: the rows and their counts, selecting a
// folder, folding and unfolding, then deletion from the row's menu. The steps build on each other,
// since the folder selected near the start is the one deleted at the end.
TEST_F(SidebarTest, SmartFoldersShowUnderAHeaderThatFoldsThemAndTheNewRowAway)
{
    standardAccounts();
    prefs->setSmartFolders({smartFolder("s1", "Unread"), smartFolder("s2", "Later")});
    // Both folders carry the same unread rule, so this one unread message counts in each: "Unread
    // (1)" and "Later (1)".
    put({makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) { f.isUnread = true; })});
    makeModel();
    EXPECT_EQ(rows(at("section:smartFolders")), QStringList({"Unread (1)", "Later (1)", "New Smart Folder"}));

    model->activate(at("smartFolder:s2"));
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::smartFolder("s2"));
    EXPECT_TRUE(at("smartFolder:s2").data(SidebarModel::SelectedRole).toBool());

    // Activating the header toggles the fold. The first time stores the fold in the defaults and
    // takes every child row away, the new-folder row included; the second brings back two folders
    // and that row, hence 3.
    model->activate(at("section:smartFolders"));
    EXPECT_TRUE(defaults->boolStrict("smartFoldersFolded").value_or(false));
    EXPECT_EQ(rows(at("section:smartFolders")), QStringList());
    EXPECT_EQ(at("section:smartFolders").data(SidebarModel::ChevronRole).toInt(), int(SidebarModel::Chevron::folded));
    model->activate(at("section:smartFolders"));
    EXPECT_EQ(model->rowCount(at("section:smartFolders")), 3);

    // Deleting the open smart folder goes at once and the list leaves it.
    FrameContext context;
    context.preferences = prefs.get();
    // This sidebar has a model of its own over the same store and preferences, so it starts with
    // s2 still selected from the activation above.
    MailSidebar sidebar(store.get(), context);
    // Made without a parent widget, so the unique_ptr is the menu's only owner.
    std::unique_ptr<QMenu> menu(sidebar.menuFor(sidebar.model()->indexOfKey("smartFolder:s2"), nullptr));
    ASSERT_TRUE(menu);
    QStringList titles;
    // A separator that carries text is a section title and keeps it; only a bare one becomes "-".
    // That is how "Later" can head the list whichever way the menu builds its title.
    for (QAction *a : menu->actions())
        titles << (a->isSeparator() && a->text().isEmpty() ? "-" : a->text());
    EXPECT_EQ(titles, QStringList({"Later", "Edit Smart Folder…", "-", "Delete Smart Folder"}));
    // Triggering the last entry deletes without asking. One folder is left in the preferences, the
    // selection falls back from s2 to all inboxes, and the sidebar's model no longer finds the
    // key.
    menu->actions().last()->trigger();
    EXPECT_EQ(prefs->smartFolders().size(), 1);
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_FALSE(sidebar.model()->indexOfKey("smartFolder:s2").isValid());
}

// The row only asks for an editor through a signal, and the folder it proposes travels as the
// signal's argument. Activating twice shows that each request makes a new id and that the
// preferences stay empty, so a cancelled editor has nothing to undo.
TEST_F(SidebarTest, NewSmartFolderOffersAFreshFolderAndStoresNothing)
{
    makeModel();
    // The spy records only what is emitted after it is made, so it has to come before the
    // activations.
    QSignalSpy asked(model.get(), &SidebarModel::editSmartFolderRequested);
    model->activate(at("action:newSmartFolder"));
    model->activate(at("action:newSmartFolder"));
    ASSERT_EQ(asked.count(), 2);
    const auto first = asked[0][0].value<SmartFolder>();
    const auto second = asked[1][0].value<SmartFolder>();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.id, first.id.toLower());
    EXPECT_TRUE(first.name.isEmpty());
    EXPECT_TRUE(first.matchesAll);
    ASSERT_EQ(first.rules.size(), 1);
    // The starting rule is a From rule with no value and no negation, and its id differs from the
    // folder's own.
    EXPECT_EQ(first.rules[0].field, SmartRule::Field::from);
    EXPECT_FALSE(first.rules[0].isNegated);
    EXPECT_TRUE(first.rules[0].value.isEmpty());
    EXPECT_NE(first.rules[0].id, first.id);
    EXPECT_TRUE(prefs->smartFolders().isEmpty());
}

TEST_F(SidebarTest, AScopedListNamesItsScopeOverTheAccounts)
{
    standardAccounts();
    makeModel();
    EXPECT_EQ(at("section:accounts").data().toString(), "ACCOUNTS");
    // The model is not rebuilt: the same header row has to give the new title when it is read
    // again after the scope changes.
    store->listState().setAccountScope(MailStore::AccountScope::ofAccount("b"));
    EXPECT_EQ(at("section:accounts").data().toString(), store->workspaces().accountScopeTitle()->toUpper());
    EXPECT_NE(at("section:accounts").data().toString(), "ACCOUNTS");
}

// Both conditions must hold: the compact sidebar without AI hides the button, and so does AI in
// the full sidebar.
TEST_F(SidebarTest, QuillAIShowsOnlyInTheCompactSidebarWhileAIIsOn)
{
    standardAccounts();
    FrameContext context;
    context.preferences = prefs.get();
    MailSidebar sidebar(store.get(), context);
    struct Case {
        bool compact, usesAI, shown;
    };
    for (const Case &c : QList<Case>{{false, true, false}, {true, true, true}, {true, false, false}}) {
        prefs->setUsesAI(c.usesAI);
        sidebar.setProperty("isCompact", c.compact);
        // The sidebar is never shown here, so isVisible() would be false in every case. isHidden()
        // tells whether the button itself was hidden, which is what the table is about.
        EXPECT_EQ(!sidebar.quillAIButton()->isHidden(), c.shown) << c.compact << c.usesAI;
    }
    store->listState().setSelection({"x"});
    // The last case left the button hidden, but click() works on any enabled button, shown or not.
    // The click has to clear the selection set just before.
    sidebar.quillAIButton()->click();
    EXPECT_TRUE(store->listState().selection().isEmpty());
    EXPECT_EQ(sidebar.newMessageButton()->accessibleName(), "New Message");
    EXPECT_TRUE(sidebar.newMessageButton()->shortcut().isEmpty());   // the menu's command answers the keys
}

// The Gmail account is stored between the two work accounts, yet the rows read w1, w2, then g. The
// separator's key is built from the account it stands before, which gives "separator:g" ahead of
// "account:g".
TEST_F(SidebarTest, AccountsOfOneProviderStayTogetherWithAHairlineBetweenProviders)
{
    prefs->setMailAccounts({makeAccount("w1", "ann@work.example"), makeAccount("g", "ann@gmail.com", MailAccount::Kind::gmail),
                            makeAccount("w2", "bob@work.example")});
    makeStore();
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    makeModel();
    QStringList keys;
    const QModelIndex accounts = at("section:accounts");
    for (int r = 0; r < model->rowCount(accounts); ++r)
        keys << model->index(r, 0, accounts).data(SidebarModel::KeyRole).toString();
    EXPECT_EQ(keys, QStringList({"account:w1", "account:w2", "separator:g", "account:g"}));
    EXPECT_EQ(at("separator:g").data(SidebarModel::KindRole).toInt(), int(SidebarModel::Kind::separator));
    model->activate(at("separator:g"));   // takes no click
}

// The sidebar made in one appearance takes the other when the user
// switches: its controls read their colours from the frame's palette, so
// one kept from before paints a light New Message button in a dark window
// as soon as a sheet takes the focus.
TEST_F(SidebarTest, TheSidebarFollowsASwitchBetweenLightAndDark)
{
    standardAccounts();
    // Stands in for the desktop's own setting. The controller keeps working with it through a
    // pointer, so it is declared first and destroyed last.
    FixedDesktopAppearance desktop;
    AppearanceController controller(&desktop);
    controller.setPreferences(prefs.get());
    prefs->setAppearance(AppearanceMode::light);
    controller.apply();
    FrameContext context;
    context.preferences = prefs.get();
    QWidget window;
    // The window owns the sidebar as its child, so nothing deletes it here.
    auto *sidebar = new MailSidebar(store.get(), context, &window);
    window.resize(260, 600);
    window.show();
    QApplication::processEvents();
    auto *newMessage = sidebar->findChild<ProminentKeyButton *>();
    ASSERT_TRUE(newMessage);
    // The window starts light, so the three steps switch to dark, back to light and to dark again.
    // The second dark step catches a control that follows only the first change.
    for (const auto &[mode, scheme] : {std::pair{AppearanceMode::dark, ColorScheme::dark},
                                       std::pair{AppearanceMode::light, ColorScheme::light},
                                       std::pair{AppearanceMode::dark, ColorScheme::dark}}) {
        prefs->setAppearance(mode);
        controller.apply();
        QApplication::processEvents();
        EXPECT_EQ(schemeOf(sidebar), scheme);
        EXPECT_EQ(schemeOf(newMessage), scheme);
    }
    // The loop ends in dark, so light is set and applied again before the test leaves.
    prefs->setAppearance(AppearanceMode::light);
    controller.apply();
}

// The keyboard reaches the sidebar's rows with Tab; the arrow keys move
// through them and Return opens the current one.
TEST_F(SidebarTest, TheKeyboardOpensTheSidebarsCurrentRow)
{
    standardAccounts();
    FrameContext context;
    context.preferences = prefs.get();
    QWidget window;
    auto *sidebar = new MailSidebar(store.get(), context, &window);
    window.resize(260, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation comes from the window system some time after the request, and keyboard focus
    // means little until then, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    auto *tree = sidebar->findChild<SidebarTree *>();
    ASSERT_TRUE(tree);
    // Tab gives the tree the focus, but a mouse click does not take it there.
    EXPECT_EQ(tree->focusPolicy(), Qt::TabFocus);
    tree->setFocus(Qt::TabFocusReason);
    const QModelIndex starred = sidebar->model()->indexOfKey("mailbox:starred");
    ASSERT_TRUE(starred.isValid());
    // This only makes the row current. The mailbox opens with Return, which the check after it
    // relies on.
    tree->setCurrentIndex(starred);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::starred());
    // Down moves on without opening; Space opens.
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::starred());
    const QModelIndex above = tree->currentIndex();
    // If the arrow key had not moved, Space would open Starred again and the last check would say
    // nothing about Space.
    ASSERT_NE(above, starred);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_NE(store->listState().selectedMailbox(), Mailbox::starred());
}

// The chevron that unfolds each account's inbox says what it does.
TEST_F(SidebarTest, TheEachInboxChevronNamesWhatItDoes)
{
    standardAccounts();
    makeModel();
    // Looks the row up again at each call, so no index is held across the preference change.
    const auto tip = [&] { return SidebarTree::chevronTip(at("mailbox:allInboxes")); };
    ASSERT_TRUE(at("mailbox:allInboxes").isValid());
    EXPECT_EQ(tip(), QStringLiteral("Show Each Inbox"));
    prefs->setAllInboxesUnfolded(true);
    EXPECT_EQ(tip(), QStringLiteral("Hide Each Inbox"));
    // Starred has no inboxes to unfold, so its tip is empty.
    EXPECT_TRUE(SidebarTree::chevronTip(at("mailbox:starred")).isEmpty());
}
