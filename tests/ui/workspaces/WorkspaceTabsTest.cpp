// The title strip's tabs over a real mail store: which tab is on, the
// arrival dots, switching, the plus button and the strip without workspaces.
#include "WorkspacesTestSupport.h"
#include "mail/store/StoredMessages.h"
#include "app/mail/LibraryMail.h"
#include "ui/workspaces/WorkspaceTabs.h"
#include "mail/store/Workspaces.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// Runs the tab model and the strip widget over one store and checks both what they show and what
// they write back. A choice goes from the tab through the model into the preferences, and the tabs
// are then read again to see which one is on. Every test starts with three accounts, of which the
// third belongs to no workspace, and with a second workspace whose blank name is shown as
// "Workspace". The static functions for colours, padding and tips are checked without building a
// strip.
class WorkspaceTabsTest : public WorkspacesTest {
protected:
    void SetUp() override
    {
        WorkspacesTest::SetUp();
        addAccounts({"work@example.com", "home@example.com", "loose@example.com"});
        prefs->setWorkspaces({workspace("w1", "Work", {"a1"}, "blue"), workspace("w2", "  ", {"a2"})});
    }
    // Puts titles and state into one list, with a star after the tab that is on, so a single
    // comparison also shows that no second tab is on.
    static QStringList titles(const QList<WorkspaceTabsModel::Tab> &tabs)
    {
        QStringList out;
        for (const auto &t : tabs)
            out.append(t.title + (t.isOn ? "*" : ""));
        return out;
    }
};

TEST_F(WorkspaceTabsTest, TabsFollowTheStoredWorkspacesAndTheOneThatIsOn)
{
    WorkspaceTabsModel model(LibraryMail(store.get()).workspaces);
    EXPECT_EQ(titles(model.tabs()), (QStringList{"All Accounts*", "Work", "Workspace"}));
    model.choose(QStringLiteral("w1"));
    EXPECT_EQ(prefs->activeWorkspaceID(), QStringLiteral("w1"));
    EXPECT_EQ(titles(model.tabs()), (QStringList{"All Accounts", "Work*", "Workspace"}));
    // A choice made on a tab counts as made by hand, so the end of a focus must not undo it later.
    EXPECT_FALSE(prefs->workspaceSetByFocus());
    model.choose(std::nullopt);
    EXPECT_FALSE(prefs->activeWorkspaceID());
    EXPECT_EQ(titles(model.tabs()), (QStringList{"All Accounts*", "Work", "Workspace"}));
}

TEST_F(WorkspaceTabsTest, AnActiveIDNamingNoWorkspaceLeavesAllAccountsOn)
{
    // The stale ID is set before the model is built, so this covers the state at start-up. One tab
    // has to be on even when the ID matches none.
    prefs->setActiveWorkspaceID(QStringLiteral("gone"));
    WorkspaceTabsModel model(LibraryMail(store.get()).workspaces);
    EXPECT_EQ(titles(model.tabs()), (QStringList{"All Accounts*", "Work", "Workspace"}));
}

TEST_F(WorkspaceTabsTest, WithoutWorkspacesInUseTheStripKeepsItsHeightAndShowsNoTabs)
{
    prefs->setUsesWorkspaces(false);
    WorkspaceTabs strip(LibraryMail(store.get()).workspaces, {});
    strip.resize(600, strip.sizeHint().height());
    strip.show();
    EXPECT_TRUE(strip.model().tabs().isEmpty());
    // The height comes to 43 and doesn't depend on there being tabs, so the content below keeps
    // its place.
    EXPECT_EQ(strip.sizeHint().height(), 5 + 28 + 10);
    EXPECT_TRUE(strip.tabButtons().isEmpty());
    // isVisibleTo tells whether the button would show if the strip did, so the result doesn't
    // depend on the strip's own window being up.
    EXPECT_FALSE(strip.plusButton()->isVisibleTo(&strip));
    EXPECT_TRUE(strip.assistantButton()->isVisibleTo(&strip));
    // The setting is changed while the strip exists: the button has to follow without the strip
    // being built again.
    prefs->setUsesAI(false);
    EXPECT_FALSE(strip.assistantButton()->isVisibleTo(&strip));
}

TEST_F(WorkspaceTabsTest, ClickingATabSwitchesAndThePlusButtonAsksForANewWorkspace)
{
    WorkspaceTabs strip(LibraryMail(store.get()).workspaces, {});
    // The outer optional tells whether the hook was called at all, the inner one carries its
    // argument. A call with nullopt means a new workspace and must be told apart from no call.
    std::optional<std::optional<Workspace>> asked;
    strip.model().onEdit = [&](const std::optional<Workspace> &w) { asked = w; };
    strip.resize(700, strip.sizeHint().height());
    strip.show();
    // Lets the pending show and layout events run, so the buttons have their final places before
    // they are clicked.
    QApplication::processEvents();
    ASSERT_EQ(strip.tabButtons().size(), 3);
    QTest::mouseClick(strip.tabButtons()[1], Qt::LeftButton);
    EXPECT_EQ(prefs->activeWorkspaceID(), QStringLiteral("w1"));
    // The buttons are fetched again after the click, so the test holds no pointer across the
    // switch.
    EXPECT_TRUE(strip.tabButtons()[1]->tab().isOn);
    EXPECT_FALSE(strip.tabButtons()[0]->tab().isOn);
    QTest::mouseClick(strip.plusButton(), Qt::LeftButton);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(*asked);
}

TEST_F(WorkspaceTabsTest, PlusButtonIsInvisibleButKeepsItsPlaceOutsideTheTabArea)
{
    WorkspaceTabs strip(LibraryMail(store.get()).workspaces, {});
    strip.resize(700, strip.sizeHint().height());
    strip.show();
    QApplication::processEvents();
    QWidget *area = strip.plusButton()->parentWidget()->parentWidget();   // the scroll area's viewport
    QEvent leave(QEvent::Leave);
    // The events are sent straight to the viewport, so the result doesn't depend on where the real
    // pointer is. Leave comes first to start from a known state.
    QApplication::sendEvent(area, &leave);
    EXPECT_FALSE(strip.isHoveringTabs());
    // Qt still counts the button as visible while the tabs aren't hovered. Hiding it instead would
    // free its place in the layout, and the tabs could shift when the pointer enters.
    EXPECT_TRUE(strip.plusButton()->isVisible());
    EXPECT_EQ(strip.plusButton()->size(), QSize(28, 28));
    const QRect place = strip.plusButton()->geometry();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(area, &enter);
    EXPECT_TRUE(strip.isHoveringTabs());
    EXPECT_EQ(strip.plusButton()->geometry(), place);
}

TEST_F(WorkspaceTabsTest, ArrivalsShowOnTheTabsThatHideThem)
{
    // With w1 on, mail for a2 is out of view, which makes it an arrival elsewhere.
    store->workspaces().switchWorkspace(QStringLiteral("w1"), false);
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a2"));
    f.folderID = QStringLiteral("a2|INBOX");
    f.isUnread = true;
    // The fields are moved into the message, so f must not be used after this call.
    store->changeMessages({}, [&](StoredMessages &messages) { messages.append(MailMessage(std::move(f))); });
    store->workspaces().noteArrivedElsewhere({QStringLiteral("m1")}, QStringLiteral("a2"));
    // The model is built after the arrival was noted, so the dot has to come from the store's
    // state and not from a signal the model received.
    WorkspaceTabsModel model(LibraryMail(store.get()).workspaces);
    auto tabs = model.tabs();
    EXPECT_FALSE(tabs[0].hasArrivals);   // a2 belongs to a workspace
    EXPECT_FALSE(tabs[1].hasArrivals);   // on: never a dot
    EXPECT_TRUE(tabs[2].hasArrivals);
    // Switching to it drops the arrival.
    model.choose(QStringLiteral("w2"));
    tabs = model.tabs();
    EXPECT_FALSE(tabs[2].hasArrivals);
}

TEST_F(WorkspaceTabsTest, TabColoursFollowTheWorkspaceAndTheFrame)
{
    const Workspace blue = workspace("w1", "Work", {"a1"}, "blue");
    EXPECT_EQ(WorkspaceTab::accentOf(blue, false), QColor(0x2F, 0x7A, 0xE5));
    // Without a workspace, as for All Accounts, the colour is a grey: light for a dark frame, dark
    // for a light one.
    EXPECT_EQ(WorkspaceTab::accentOf(std::nullopt, true), QColor(212, 212, 212));
    EXPECT_EQ(WorkspaceTab::accentOf(std::nullopt, false), QColor(74, 74, 74));
    EXPECT_EQ(WorkspaceTab::groundOf(std::nullopt, false), QColor(235, 235, 235));
    EXPECT_EQ(WorkspaceTab::groundOpacity(true, false), 1.0);
    EXPECT_EQ(WorkspaceTab::groundOpacity(false, true), 0.6);
    EXPECT_EQ(WorkspaceTab::groundOpacity(false, false), 0.0);
    // Comes to 78 and applies just when the flag is set; otherwise the tabs start without padding.
    EXPECT_EQ(WorkspaceTabs::leadingPadding(true), 2 * 20 + 14 + 17 + 17 - 10);
    EXPECT_EQ(WorkspaceTabs::leadingPadding(false), 0);
}

TEST_F(WorkspaceTabsTest, AssistantTipAndIconFollowTheSettings)
{
    EXPECT_EQ(AssistantBarButton::iconName(AssistantBarButton::Provider::anthropic), QStringLiteral("claude"));
    EXPECT_EQ(AssistantBarButton::iconName(AssistantBarButton::Provider::custom), QStringLiteral("sparkles"));
    EXPECT_EQ(AssistantBarButton::iconName(AssistantBarButton::Provider::openAICompatible), QStringLiteral("chat-gpt"));
    EXPECT_EQ(AssistantBarButton::iconColour(true, true), QColor(29, 29, 31));
    EXPECT_EQ(AssistantBarButton::iconColour(false, false), QColor(140, 140, 140));
    // With its shortcut erased, the tip is the bare name, without empty brackets.
    ShortcutMap none = builtInShortcuts();
    none.erase(ShortcutAction::openQuillAI);
    EXPECT_EQ(AssistantBarButton::tip(ShortcutScheme::custom, none), QStringLiteral("QuillAI"));
    const QString withKey = AssistantBarButton::tip(ShortcutScheme::quillBox, builtInShortcuts());
    // Checks just the brackets around the key, because the way a key is written can differ between
    // platforms.
    EXPECT_TRUE(withKey.startsWith(QStringLiteral("QuillAI (")) && withKey.endsWith(u')')) << withKey.toStdString();
}

TEST_F(WorkspaceTabsTest, WorkspaceTabMenuEditsThatWorkspace)
{
    WorkspaceTabs strip(LibraryMail(store.get()).workspaces, {});
    std::optional<std::optional<Workspace>> asked;
    strip.model().onEdit = [&](const std::optional<Workspace> &w) { asked = w; };
    ASSERT_EQ(strip.tabButtons().size(), 3);
    EXPECT_EQ(strip.makeTabMenu(strip.tabButtons()[0]), nullptr);   // All Accounts has none
    // The caller owns the returned menu, so the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(strip.makeTabMenu(strip.tabButtons()[1]));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Edit Workspace…"));
    menu->actions()[0]->trigger();
    // Both layers are checked: the hook was called, and it got a workspace, unlike the call from
    // the plus button.
    ASSERT_TRUE(asked && *asked);
    EXPECT_EQ((*asked)->id, QStringLiteral("w1"));
}

TEST_F(WorkspaceTabsTest, AssistantButtonLightsAsTheShellSaysAndBringsTheAssistant)
{
    // The hooks capture these two by reference, so they are declared before the strip and outlive
    // it.
    bool lit = false;
    int shown = 0;
    AssistantBarButton::Hooks hooks;
    hooks.isLit = [&] { return lit; };
    hooks.provider = [] { return AssistantBarButton::Provider::anthropic; };
    hooks.showAssistant = [&] {
        ++shown;
        lit = true;
    };
    WorkspaceTabs strip(LibraryMail(store.get()).workspaces, hooks);
    strip.resize(600, strip.sizeHint().height());
    strip.show();
    QApplication::processEvents();
    EXPECT_EQ(strip.assistantButton()->accessibleName(), QStringLiteral("QuillAI"));
    QTest::mouseClick(strip.assistantButton(), Qt::LeftButton);
    // One click must bring the assistant exactly once.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(lit);
}
