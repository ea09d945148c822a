// The main window's arrangements and column widths, and the navigation
// rules of its content.
#include "FrameStore.h"
#include "mail/store/DirectoryChanges.h"

#include "mail/store/ListState.h"
#include "mail/store/Notices.h"
#include "mail/store/Snoozes.h"
#include "mail/store/WindowRequests.h"
#include "ui/kit/PaneDivider.h"
#include "ui/window/FramePieces.h"
#include "ui/window/MailRail.h"
#include "ui/window/MailView.h"
#include "ui/window/MailWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QLayout>
#include <QScreen>
#include <QTest>

using namespace qb;
using namespace qb::test;

TEST(FullColumnsTest, ListShrinksFirstThenSidebar)
{
    struct Case {
        double window;
        bool railHidden, showsSidebar;
        double side, list;
        double wantRail, wantSide, wantList;
    };
    // Overhead: the stack's insets and the dividers, 25 points, so that the
    // detail pane keeps its 360 when the list and the sidebar give way.
    const Case cases[] = {
        // Room for everything: the wanted widths.
        {1600, false, true, 300, 500, 78, 300, 500},
        // 78 + 300 + 500 + 360 + 25 - 1000 = 263 over: the list gives 220, the sidebar 43.
        {1000, false, true, 300, 500, 78, 257, 280},
        // Only the list needs to give.
        {1200, false, true, 300, 500, 78, 300, 437},
        // The smallest window fits the minimums.
        {960, false, true, 190, 280, 78, 190, 280},
        // A list already at or below its minimum is not shrunk, nor a small sidebar.
        {900, false, true, 180, 260, 78, 180, 260},
        // No sidebar: it never gives anything.
        {800, false, false, 300, 500, 78, 0, 337},
        // Rail hidden.
        {1000, true, true, 300, 500, 0, 300, 315},
    };
    for (const auto &c : cases) {
        const auto cols = FullColumns::compute(c.window, c.railHidden, c.showsSidebar, c.side, c.list);
        EXPECT_EQ(cols.rail, c.wantRail) << c.window;
        EXPECT_EQ(cols.side, c.wantSide) << c.window;
        EXPECT_EQ(cols.list, c.wantList) << c.window;
        EXPECT_EQ(cols.detail, std::max(0.0, c.window - c.wantRail - c.wantSide - c.wantList - 25)) << c.window;
    }
}

class MailViewLayoutTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        withAccounts(2);
        view = std::make_unique<MailView>(context);
    }
    void TearDown() override
    {
        view.reset();
        FrameTest::TearDown();
    }
    void resize(int width)
    {
        view->resize(width, 700);
        QApplication::processEvents();
    }
    std::unique_ptr<MailView> view;
};

TEST_F(MailViewLayoutTest, ColumnsFollowTheWindowWidthWithoutWritingSettings)
{
    prefs->setMailSidebarWidth(300);
    prefs->setMailListWidth(500);
    view->show();
    int writes = 0;
    QObject::connect(prefs.get(), &MailPreferences::settingChanged, [&writes](const QString &) { ++writes; });

    struct Step {
        int width;
        int side, list;
    };
    // Narrow to wide and back: the list gives first, then the sidebar, and
    // both grow back to the wanted widths.
    const Step steps[] = {{1600, 300, 500}, {1200, 300, 437}, {1000, 257, 280}, {960, 217, 280}, {1300, 300, 500}};
    for (const auto &s : steps) {
        resize(s.width);
        ASSERT_TRUE(view->rail());
        EXPECT_EQ(view->rail()->geometry().width(), 78) << s.width;
        ASSERT_TRUE(view->sidebar());
        EXPECT_EQ(view->sidebar()->geometry().width(), s.side) << s.width;
        ASSERT_TRUE(view->listRoom());
        EXPECT_EQ(view->listRoom()->geometry().width(), s.list) << s.width;
        ASSERT_TRUE(view->detailRoom());
        EXPECT_GE(view->detailRoom()->geometry().width(), 360) << s.width;
        // The detail pane takes what is left, up to the trailing inset.
        EXPECT_EQ(view->detailRoom()->geometry().right() + 1, s.width - 10) << s.width;
        EXPECT_EQ(view->listRoom()->geometry().top(), 5);
        EXPECT_EQ(view->listRoom()->geometry().bottom() + 1, 700 - 10);
    }
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(prefs->mailSidebarWidth(), 300);
    EXPECT_EQ(prefs->mailListWidth(), 500);
}

TEST_F(MailViewLayoutTest, DividersKeepTheirRangesAndWriteTheWantedWidth)
{
    view->show();
    resize(1400);
    auto dividers = view->findChildren<PaneDivider *>();
    ASSERT_EQ(dividers.size(), 2);
    // Dragging the list's divider far right stops at 520 and is stored.
    PaneDivider *listDivider = nullptr;
    for (auto *d : dividers)
        if (d->geometry().left() > view->sidebar()->geometry().right() + 10)
            listDivider = d;
    ASSERT_TRUE(listDivider);
    const QPoint start = listDivider->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, start, listDivider->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(listDivider, &press);
    const QPoint far = start + QPoint(600, 0);
    QMouseEvent move(QEvent::MouseMove, far, listDivider->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(listDivider, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, far, listDivider->mapToGlobal(far), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(listDivider, &release);
    EXPECT_EQ(prefs->mailListWidth(), 520);
    QApplication::processEvents();
    EXPECT_EQ(view->listRoom()->geometry().width(), 520);
}

TEST_F(MailViewLayoutTest, ArrangementFollowsAccountsAndCompactMode)
{
    view->show();
    resize(1200);
    EXPECT_EQ(view->model().arrangement(), MailViewModel::Arrangement::full);
    EXPECT_FALSE(view->noAccountsCard());

    store->directoryChanges().setAccounts({});
    QApplication::processEvents();
    EXPECT_EQ(view->model().arrangement(), MailViewModel::Arrangement::noAccounts);
    ASSERT_TRUE(view->noAccountsCard());
    EXPECT_EQ(view->noAccountsCard()->geometry(), QRect(5, 5, 1190, 690));
    EXPECT_FALSE(view->rail() && view->rail()->isVisible());

    withAccounts(1);
    prefs->setCompactMode(true);
    QApplication::processEvents();
    EXPECT_EQ(view->model().arrangement(), MailViewModel::Arrangement::compact);
    ASSERT_TRUE(view->compactMail());
    EXPECT_FALSE(view->rail()->isVisible());
    // The compact sidebar keeps its wanted width whatever the window.
    prefs->setMailSidebarWidth(310);
    resize(960);
    EXPECT_EQ(view->sidebar()->geometry().width(), 310);
    EXPECT_EQ(view->compactMail()->geometry().left(), 315);
    prefs->setMailSidebarHidden(true);
    QApplication::processEvents();
    EXPECT_FALSE(view->sidebar()->isVisible());
    EXPECT_EQ(view->compactMail()->geometry().left(), 5);
    auto *card = qobject_cast<PaneRoom *>(view->compactMail());
    ASSERT_TRUE(card && card->content());
    EXPECT_EQ(card->content()->property("showsSidebarToggle").toBool(), true);
}

// Narrower than the full arrangement's columns can shrink to (a small
// screen, a window manager that ignores the window's minimum), the window
// shows the compact arrangement, whose list fills the room; widening it
// brings the columns back.
TEST_F(MailViewLayoutTest, ANarrowWindowTakesTheCompactArrangement)
{
    view->show();
    struct Case {
        int width;
        bool railHidden, sidebarHidden;
        MailViewModel::Arrangement expected;
    };
    using A = MailViewModel::Arrangement;
    // The least full width: rail 78 + sidebar 190 + list 280 + detail 360 + 25.
    const Case cases[] = {
        {960, false, false, A::full},    {933, false, false, A::full},   {932, false, false, A::compact},
        {720, false, false, A::compact}, {860, true, false, A::full},    {850, true, false, A::compact},
        {750, false, true, A::full},     {740, false, true, A::compact}, {1200, false, false, A::full},
    };
    for (const auto &c : cases) {
        prefs->setRailHidden(c.railHidden);
        prefs->setMailSidebarHidden(c.sidebarHidden);
        resize(c.width);
        EXPECT_EQ(view->model().arrangement(), c.expected) << c.width << " " << c.railHidden << c.sidebarHidden;
        if (c.expected == A::compact) {
            ASSERT_TRUE(view->compactMail()) << c.width;
            EXPECT_EQ(view->compactMail()->geometry().right() + 1, c.width - 5) << c.width;
            EXPECT_FALSE(view->detailRoom()) << c.width;
        } else {
            ASSERT_TRUE(view->detailRoom()) << c.width;
            EXPECT_LE(view->detailRoom()->geometry().right() + 1, c.width) << c.width;
        }
    }
    // The settings only choose; nothing was written for the narrow window.
    EXPECT_FALSE(prefs->compactMode());
}

// The window keeps its floor of 960 × 592 points, but never one larger than
// its screen: a window bigger than the screen would be cut by its edge.
TEST_F(MailViewLayoutTest, TheWindowsMinimumIsItsFloorOrItsScreenIfSmaller)
{
    std::unique_ptr<MailWindow> window(WindowSurface::makeWindow(context, defaults.get()));
    ASSERT_TRUE(window->screen());
    const QSize room = window->screen()->availableGeometry().size();
    EXPECT_EQ(window->minimumSize(), QSize(960, 592).boundedTo(room));
    // The content's own minimum does not push it wider either.
    ASSERT_TRUE(window->layout());
    EXPECT_LE(window->layout()->totalMinimumSize().width(), room.width());
    EXPECT_LE(window->layout()->totalMinimumSize().height(), room.height());
}

TEST(CompactPanelTest, TheMessagePanelTakesMostOfTheWidthButLeavesTheListInSight)
{
    const std::pair<double, double> cases[] = {{1000, 680}, {700, 560}, {600, 460}, {1400, 952}};
    for (const auto &[width, panel] : cases)
        EXPECT_DOUBLE_EQ(compactPanelWidth(width), panel) << width;
}

// In the compact arrangement the chosen message (or the inline composer)
// lies over the list at the panel's width; Escape closes the message, not
// the composer.
TEST_F(MailViewLayoutTest, TheCompactPanelShowsTheMessageOrComposerAndEscapeClosesTheMessage)
{
    prefs->setCompactMode(true);
    prefs->setMailSidebarHidden(true);
    view->show();
    resize(1010);
    QApplication::setActiveWindow(view.get());
    // The list card alone while nothing is chosen.
    ASSERT_TRUE(view->compactMail());
    EXPECT_EQ(view->compactMail()->geometry(), QRect(5, 5, 1000, 690));
    EXPECT_FALSE(view->compactPanel());

    select({"m1"});
    ASSERT_TRUE(waitUntil([&] { return view->panelShown() == 1; }));
    ASSERT_TRUE(view->compactPanel());
    // 68% of the list card's 1000 points, against its trailing edge.
    EXPECT_EQ(view->compactPanel()->geometry(), QRect(5 + 1000 - 680, 5, 680, 690));
    EXPECT_TRUE(view->compactMail()->isVisible());

    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(store->listState().selection().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !view->compactPanel(); }));

    // The composer shows in the panel; Escape is left to it.
    shell.composing = true;
    emit shell.composingChanged();
    ASSERT_TRUE(waitUntil([&] { return view->panelShown() == 1; }));
    select({"m2"});
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(store->listState().selection(), QSet<QString>{"m2"});
    EXPECT_TRUE(view->compactPanel());
}

TEST_F(MailViewLayoutTest, SidebarShowsOnEveryScreenOnlyWithTheRailHidden)
{
    view->show();
    resize(1200);
    shell.setScreen(Screen::notes);
    QApplication::processEvents();
    EXPECT_FALSE(view->model().showsSidebar());
    EXPECT_FALSE(view->sidebar() && view->sidebar()->isVisible());
    EXPECT_EQ(view->listRoom()->geometry().left(), 78 + 10);

    prefs->setRailHidden(true);
    QApplication::processEvents();
    EXPECT_TRUE(view->model().showsSidebar());
    ASSERT_TRUE(view->sidebar());
    EXPECT_TRUE(view->sidebar()->isVisible());
    EXPECT_EQ(view->sidebar()->geometry().left(), 0);
    // With the rail hidden the sidebar carries the rail's foot.
    EXPECT_TRUE(view->sidebar()->property("showsFoot").toBool());

    shell.setScreen(Screen::calendar);
    QApplication::processEvents();
    ASSERT_TRUE(view->calendarRoom());
    EXPECT_FALSE(view->listRoom());
    EXPECT_FALSE(view->detailRoom());
    EXPECT_EQ(view->calendarRoom()->geometry().right() + 1, 1200 - 10);
}

class NavigationTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        withAccounts(2);
        model = std::make_unique<MailViewModel>(context);
    }
    std::unique_ptr<MailViewModel> model;
};

TEST_F(NavigationTest, CompactModeKeepsTheMailScreen)
{
    shell.setScreen(Screen::notes);
    store->listState().selectMailbox(Mailbox::starred());
    store->listState().setAccountScope(store::AccountScope::ofAccount("acct1"));
    prefs->setCompactMode(true);
    EXPECT_EQ(shell.screen(), Screen::mail);
    EXPECT_FALSE(store->listState().accountScope());
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
    shell.setScreen(Screen::contacts);
    EXPECT_EQ(shell.screen(), Screen::mail);
    // Turning it off changes nothing.
    prefs->setCompactMode(false);
    shell.setScreen(Screen::contacts);
    EXPECT_EQ(shell.screen(), Screen::contacts);
}

TEST_F(NavigationTest, RailSettingsDropScopeAndHiddenScreen)
{
    store->listState().setAccountScope(store::AccountScope::ofAccount("acct0"));
    prefs->setRailHidden(true);
    EXPECT_FALSE(store->listState().accountScope());

    shell.setScreen(Screen::calendar);
    prefs->setRailHiddenScreens({"notes"});
    EXPECT_EQ(shell.screen(), Screen::calendar);
    prefs->setRailHiddenScreens({"notes", "calendar"});
    EXPECT_EQ(shell.screen(), Screen::mail);
}

TEST_F(NavigationTest, SelectionAndMailboxChangesReturnToMail)
{
    shell.setScreen(Screen::contacts);
    store->listState().selectMailbox(Mailbox::starred());
    EXPECT_EQ(shell.screen(), Screen::mail);
    EXPECT_TRUE(shell.calls.contains("closeInlineComposer 1"));

    select({"m1", "m2"});
    shell.setScreen(Screen::notes);
    shell.calls.clear();
    // Deselecting keeps the screen; selecting a further message goes to mail.
    select({"m1"});
    EXPECT_EQ(shell.screen(), Screen::notes);
    EXPECT_TRUE(shell.calls.contains("openSelectedDraft"));
    select({"m1", "m3"});
    EXPECT_EQ(shell.screen(), Screen::mail);
}

// The store's own pruning (another client moved or deleted a selected
// message) is nothing the person chose: the composer they type in stays.
// Their own choices and moves close it, saving, as before.
TEST_F(NavigationTest, OnlyThePersonsOwnSelectionChangesCloseTheInlineComposer)
{
    FrameStore stored(*store);
    stored.addAccount("acct0");
    for (const QString id : {"m1", "m2", "m3", "m4"})
        stored.put(id, "acct0", false, false);
    const auto closes = [&](QSet<QString> from, const std::function<void()> &change) {
        select(std::move(from));
        shell.calls.clear();
        change();
        return shell.calls.contains("closeInlineComposer 1");
    };
    const auto vanish = [&](const QString &id) {
        store->removeStored({id});
        store->listState().pruneSelection([&](const QString &kept) { return store->message(kept).has_value(); });
    };
    EXPECT_FALSE(closes({"m1", "m2"}, [&] { vanish("m1"); }));
    EXPECT_FALSE(closes({"m2"}, [&] { vanish("m2"); }));
    EXPECT_TRUE(store->listState().selection().isEmpty());
    EXPECT_TRUE(closes({"m3"}, [&] { select({}); }));
    EXPECT_TRUE(closes({"m3"}, [&] { select({"m3", "m4"}); }));
    // The person's own move takes the message away and opens the next one.
    EXPECT_TRUE(closes({"m3"}, [&] {
        store->listState().advanceAfterMove({"m3"}, [&] { store->removeStored({"m3"}); });
    }));
}

TEST_F(NavigationTest, SheetsAnswerTheStoresRequests)
{
    FrameStore stored(*store);
    stored.addAccount("acct0");
    stored.addAccount("acct1");
    stored.put("m1", "acct0", false, false);
    EXPECT_FALSE(model->wantedSheet());
    store->requests().requestSnoozeTime({"m1"});
    auto first = model->wantedSheet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, FrameSheet::Kind::snooze);
    EXPECT_EQ(first->ids, QStringList{"m1"});
    // The same ids asked again are a new request.
    store->requests().requestSnoozeTime({"m1"});
    auto second = model->wantedSheet();
    ASSERT_TRUE(second);
    EXPECT_NE(second->requestID, first->requestID);
    // Closing the older sheet leaves the newer request; picking a time snoozes.
    model->sheetClosed(*first, {});
    ASSERT_TRUE(model->wantedSheet());
    SheetResult picked;
    picked.snoozeUntil = Date::now().addingSeconds(3600);
    model->sheetClosed(*second, picked);
    EXPECT_FALSE(model->wantedSheet());
    EXPECT_TRUE(waitUntil([&] { return stored.folderOf("m1") == "snoozed-acct0"; }));
    ASSERT_EQ(store->snoozing().records().size(), 1);
    EXPECT_EQ(store->snoozing().records().first().messageID, "<m1@example.com>");

    // A request for an account that no longer exists presents nothing.
    store->requests().requestMoveFolders("gone");
    EXPECT_FALSE(model->wantedSheet());
    store->requests().requestEditAccount("acct1");
    ASSERT_TRUE(model->wantedSheet());
    EXPECT_EQ(model->wantedSheet()->account->id, "acct1");
    model->sheetClosed(*model->wantedSheet(), {});

    store->requests().requestNewLabel({"m4"});
    ASSERT_TRUE(model->wantedSheet());
    EXPECT_EQ(model->wantedSheet()->label, (LabelPrompt{LabelPrompt::Kind::createOn, {"m4"}, {}}));
}

TEST_F(NavigationTest, EventEditorEndsWithANoticeOnlyWithADraft)
{
    shell.calendarRequest = true;
    auto sheet = model->wantedSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->kind, FrameSheet::Kind::calendarEvent);
    model->sheetClosed(*sheet, {});
    EXPECT_FALSE(shell.calendarRequest);
    EXPECT_FALSE(store->notices().notice());

    shell.calendarRequest = true;
    SheetResult finished;
    finished.eventFinished = true;
    model->sheetClosed(*model->wantedSheet(), finished);
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text, "Added to Calendar");
    EXPECT_FALSE(shell.calls.contains("composeInvitation"));
    shell.calendarRequest = true;
    finished.eventHasGuests = true;
    model->sheetClosed(*model->wantedSheet(), finished);
    EXPECT_TRUE(waitUntil([&] { return shell.calls.contains("composeInvitation"); }));
}

TEST_F(NavigationTest, TotalsSettingRefreshesEveryAccountsCounts)
{
    FrameStore stored(*store);
    stored.addAccount("acct0");
    stored.addAccount("acct1");
    prefs->setSidebarShowsTotals(true);
    EXPECT_TRUE(waitUntil([&] { return stored.countsAsked().contains("acct1"); }));
    EXPECT_LT(stored.countsAsked().indexOf("acct0"), stored.countsAsked().indexOf("acct1"));
}

TEST_F(NavigationTest, DetailPaneFollowsComposerAndScreen)
{
    EXPECT_EQ(detailContent(true, false, Screen::notes), DetailContent::composer);
    EXPECT_EQ(detailContent(false, true, Screen::mail), DetailContent::nothing);
    EXPECT_EQ(detailContent(false, true, Screen::contacts), DetailContent::screen);
    EXPECT_EQ(detailContent(false, false, Screen::calendar), DetailContent::nothing);
    EXPECT_EQ(FolderPrompt::create("a1", std::nullopt).id(), "create|a1|");
}
