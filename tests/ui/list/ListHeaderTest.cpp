// The list header's commands: New Message while the sidebar is hidden, the
// search capsule with its spinner and "Clear Search", the hidden Find
// command with the search shortcut, the sidebar toggle the frame asks for,
// the filter menu's dot, and the survey invitation with its put-off rules.

#include "FrameFakes.h"
#include "ListFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "mail/store/Notices.h"
#include "mail/store/Searches.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/list/ListHeaderPieces.h"
#include "ui/list/ListViews.h"
#include "ui/sidebar/SidebarViews.h"
#include "ui/window/RegisteredViews.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageTable.h"
#include "ui/list/SearchCapsule.h"
#include "ui/list/SurveyCard.h"
#include "ui/window/FramePieces.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

class ListHeaderTest : public PaneTest {
protected:
    void showPane()
    {
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        pane->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    }
    QString noticeText() const { return store->notices().notice() ? store->notices().notice()->text : QString(); }
    QAction *filterAction(const QString &title) const
    {
        for (QAction *a : pane->filterMenu()->menu()->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
};

// Only where the sidebar and its own button are hidden, and never where the
// place is taken by emptying a Trash or Spam.
TEST_F(ListHeaderTest, NewMessageShowsWhileTheSidebarIsHiddenOutsideTrashAndSpam)
{
    standardAccounts();
    makePane();
    struct Case {
        const char *name;
        bool sidebarHidden;
        Mailbox mailbox;
        bool shown;
    };
    const QList<Case> cases = {
        {"sidebar shown, inbox", false, Mailbox::folder("a/INBOX"), false},
        {"sidebar hidden, inbox", true, Mailbox::folder("a/INBOX"), true},
        {"sidebar hidden, All Inboxes", true, Mailbox::allInboxes(), true},
        {"sidebar hidden, a Trash", true, Mailbox::folder("a/Trash"), false},
        {"sidebar hidden, every Spam", true, Mailbox::all(MailFolder::Role::spam), false},
        {"sidebar shown, a Trash", false, Mailbox::folder("a/Trash"), false},
    };
    for (const Case &c : cases) {
        prefs->setMailSidebarHidden(c.sidebarHidden);
        store->listState().selectMailbox(c.mailbox);
        EXPECT_EQ(!pane->newMessageButton()->isHidden(), c.shown) << c.name;
        EXPECT_EQ(pane->emptyFolderButton()->isHidden(), c.mailbox != Mailbox::folder("a/Trash")
                                                             && c.mailbox != Mailbox::all(MailFolder::Role::spam))
            << c.name;
    }

    // Its title carries the user's shortcut, none when it is unbound.
    prefs->setMailSidebarHidden(true);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    EXPECT_EQ(pane->newMessageButton()->toolTip(), "New Message (Ctrl+N)");
    prefs->setShortcutScheme(ShortcutScheme::gmail);
    EXPECT_EQ(pane->newMessageButton()->toolTip(), "New Message (C)");
    prefs->setShortcutScheme(ShortcutScheme::custom);
    prefs->setCustomShortcuts(ShortcutMap());
    EXPECT_EQ(pane->newMessageButton()->toolTip(), "New Message");

    // With no composer to open it says so instead of doing nothing.
    pane->newMessageButton()->click();
    EXPECT_EQ(noticeText(), "“New Message” isn’t available yet.");
    int composed = 0;
    pane->composeNewMessage = [&] { ++composed; };
    store->notices().setNotice(std::nullopt);
    pane->newMessageButton()->click();
    EXPECT_EQ(composed, 1);
    EXPECT_FALSE(store->notices().notice());
}

// The frame's list view: New Message opens a blank composer through the
// shell, and the search shortcut rests while one of the palettes is open.
TEST_F(ListHeaderTest, TheFramesListViewComposesAndRestsTheSearchShortcutUnderAPalette)
{
    standardAccounts();
    prefs->setMailSidebarHidden(true);
    FakeShell shell;
    FrameContext context;
    context.shell = &shell;
    context.preferences = prefs.get();
    RegisteredViews views;
    addSidebarViews(views, store.get());
    addListViews(views, store.get());
    context.views = &views;
    std::unique_ptr<QWidget> made(views.make(FrameViews::Slot::list, Screen::mail, context, nullptr));
    auto *list = qobject_cast<MessageListPane *>(made.get());
    ASSERT_TRUE(list);
    ASSERT_FALSE(list->newMessageButton()->isHidden());
    list->newMessageButton()->click();
    EXPECT_TRUE(shell.calls.contains("composeFor 0 -")) << shell.calls.join("; ").toStdString();
    // No search palette in this build: the search is typed in the list.
    EXPECT_TRUE(list->searchCapsule()->isEditable());

    EXPECT_TRUE(list->findAction()->isEnabled());
    for (const auto &[move, label] : {std::pair{true, false}, std::pair{false, true}}) {
        shell.movePalette = move ? std::optional<QStringList>(QStringList{"m1"}) : std::nullopt;
        shell.labelPalette = label ? std::optional<QStringList>(QStringList{"m1"}) : std::nullopt;
        emit shell.palettesChanged();
        EXPECT_FALSE(list->findAction()->isEnabled()) << move << label;
    }
    shell.movePalette.reset();
    shell.labelPalette.reset();
    emit shell.palettesChanged();
    EXPECT_TRUE(list->findAction()->isEnabled());
}

// With a search palette, the capsule shows the store's search while there is
// one, with a spinner during the server search; clearing is at once.
TEST_F(ListHeaderTest, TheSearchCapsuleShowsTheSearchAndClearsItAtOnce)
{
    makePane();
    int toggles = 0;
    pane->toggleSearchPalette = [&] { ++toggles; };
    store->search().setSearchText("bridge");
    SearchCapsule *capsule = pane->searchCapsule();
    ASSERT_FALSE(capsule->isHidden());
    EXPECT_FALSE(capsule->isEditable());
    EXPECT_EQ(capsule->textButton()->text(), "bridge");
    EXPECT_TRUE(capsule->spinner()->isHidden());
    store->search().setIsSearchingServer(true);
    EXPECT_FALSE(capsule->spinner()->isHidden());
    store->search().setIsSearchingServer(false);
    EXPECT_TRUE(capsule->spinner()->isHidden());
    // The text opens the palette, where the search is edited.
    capsule->textButton()->click();
    EXPECT_EQ(toggles, 1);
    // "Clear Search" needs no pause, and takes the capsule away.
    EXPECT_EQ(capsule->clearButton()->accessibleName(), "Clear Search");
    capsule->clearButton()->click();
    EXPECT_TRUE(store->search().query().isEmpty());
    EXPECT_TRUE(pane->searchField()->text().isEmpty());
    EXPECT_TRUE(capsule->isHidden());
}

// Without a palette the search is typed in the capsule, which stays; its
// clear button shows once there is something to clear.
TEST_F(ListHeaderTest, WithoutAPaletteTheSearchIsTypedInTheCapsule)
{
    makePane();
    showPane();
    SearchCapsule *capsule = pane->searchCapsule();
    EXPECT_TRUE(capsule->isVisible());
    EXPECT_TRUE(capsule->isEditable());
    EXPECT_FALSE(capsule->clearButton()->isVisible());
    // The search shortcut of the default scheme brings the typing there.
    EXPECT_EQ(pane->findAction()->shortcut(), QKeySequence("Ctrl+F"));
    QTest::keyClick(pane->table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(pane->searchField()->hasFocus());
    QTest::keyClicks(pane->searchField(), "ab");
    ASSERT_TRUE(waitUntil([&] { return store->search().query() == "ab"; }));
    EXPECT_TRUE(capsule->clearButton()->isVisible());
    capsule->clearButton()->click();
    EXPECT_TRUE(store->search().query().isEmpty());
    EXPECT_TRUE(capsule->isVisible());
    EXPECT_FALSE(capsule->clearButton()->isVisible());
}

// One press of the search shortcut toggles the palette once; while a palette
// is open it does nothing; it follows the user's scheme.
TEST_F(ListHeaderTest, TheFindShortcutTogglesThePaletteOnceAndRestsWhileOneIsOpen)
{
    makePane();
    int toggles = 0;
    bool open = false;
    pane->toggleSearchPalette = [&] { ++toggles; };
    pane->palettesOpen = [&] { return open; };
    showPane();
    QTest::keyClick(pane->table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(toggles, 1);
    open = true;
    pane->palettesChanged();
    QTest::keyClick(pane->table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(toggles, 1);
    open = false;
    pane->palettesChanged();

    // The user's own map, with search left unbound.
    prefs->setCustomShortcuts(ShortcutMap{{ShortcutAction::newMessage, KeyShortcut{"n", KeyShortcut::command}}});
    struct Case {
        ShortcutScheme scheme;
        QKeySequence keys;
    };
    for (const Case &c : {Case{ShortcutScheme::gmail, QKeySequence("/")}, Case{ShortcutScheme::quillBox, QKeySequence("Ctrl+F")},
                          Case{ShortcutScheme::custom, QKeySequence()}}) {
        prefs->setShortcutScheme(c.scheme);
        EXPECT_EQ(pane->findAction()->shortcut().toString(), c.keys.toString()) << int(c.scheme);
    }
    prefs->setShortcutScheme(ShortcutScheme::gmail);
    QTest::keyClick(pane->table(), Qt::Key_Slash);
    EXPECT_EQ(toggles, 2);
}

TEST_F(ListHeaderTest, TheSidebarToggleLeadsTheTitleRowWhenTheFrameAsksAndFlipsTheSidebar)
{
    makePane();
    EXPECT_FALSE(pane->sidebarToggle());
    pane->setProperty("showsSidebarToggle", true);
    SidebarToggle *toggle = pane->sidebarToggle();
    ASSERT_TRUE(toggle);
    // First in its row.
    QLayout *header = pane->layout()->itemAt(0)->layout();
    ASSERT_TRUE(header);
    auto *row = qobject_cast<QHBoxLayout *>(header->itemAt(0)->layout());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->itemAt(0)->widget(), toggle);
    EXPECT_EQ(toggle->accessibleName(), "Hide Sidebar");
    EXPECT_TRUE(toggle->tipText().endsWith("+S)")) << toggle->tipText().toStdString();   // keys joined as a tip writes them
    toggle->click();
    EXPECT_TRUE(prefs->mailSidebarHidden());
    EXPECT_EQ(toggle->accessibleName(), "Show Sidebar");
    // The hidden sidebar's New Message moves to the list.
    EXPECT_FALSE(pane->newMessageButton()->isHidden());
    toggle->click();
    EXPECT_FALSE(prefs->mailSidebarHidden());
    pane->setProperty("showsSidebarToggle", false);
    EXPECT_FALSE(pane->sidebarToggle());
}

// The dot rides on the filter menu while any of its filters is on and lets
// clicks through to the menu.
TEST_F(ListHeaderTest, TheFilterMenuCarriesADotWhileAFilterIsOn)
{
    prefs->setSmartInbox(true);
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    standardAccounts();
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makePane();
    showPane();
    FilterDot *dot = pane->filterDot();
    EXPECT_FALSE(dot->isVisible());
    for (const char *title : {"Only with Attachments", "Needs Reply", "Waiting"}) {
        QAction *a = filterAction(title);
        ASSERT_TRUE(a) << title;
        a->trigger();
        EXPECT_TRUE(dot->isVisible()) << title;
        EXPECT_EQ(dot->parentWidget(), pane->filterMenu());
        const QRect box = dot->geometry();
        EXPECT_EQ(box.size(), QSize(7, 7));
        EXPECT_EQ(box.right(), pane->filterMenu()->width() - 1 - 6) << title;
        EXPECT_EQ(box.top(), 6) << title;
        EXPECT_EQ(pane->filterMenu()->childAt(box.center()), nullptr);
        a->trigger();
        EXPECT_FALSE(dot->isVisible()) << title;
    }
}

TEST_F(ListHeaderTest, TheSurveyIsDueAsItsDatesAndAnswersSay)
{
    standardAccounts();
    const Date now = Date::now();
    const Date past = now.addingSeconds(-60), later = now.addingSeconds(60);
    struct Case {
        const char *name;
        bool done;
        qint64 notNowCount;
        std::optional<Date> eligibleFrom;
        std::optional<Date> notNowUntil;
        bool due;
    };
    const QList<Case> cases = {
        {"eligible, never put off", false, 0, past, std::nullopt, true},
        {"eligible from this moment", false, 0, now, std::nullopt, true},
        {"the wait not started", false, 0, std::nullopt, std::nullopt, false},
        {"the wait not over", false, 0, later, std::nullopt, false},
        {"done", true, 0, past, std::nullopt, false},
        {"put off once, the week over", false, 1, past, past, true},
        {"put off once, within the week", false, 1, past, later, false},
        {"put off twice", false, 2, past, past, false},
    };
    for (const Case &c : cases) {
        prefs->setSurveyDone(c.done);
        prefs->setSurveyNotNowCount(c.notNowCount);
        prefs->setSurveyEligibleFrom(c.eligibleFrom);
        prefs->setSurveyNotNowUntil(c.notNowUntil);
        EXPECT_EQ(UserSurvey::isDue(*prefs, now), c.due) << c.name;
    }
}

// The card comes and goes with the settings: "Not Now" puts it off a week,
// twice at most; the close button for good; "Answer" opens the sheet, or
// says it isn't there yet.
TEST_F(ListHeaderTest, TheSurveyCardIsPutOffAWeekTwiceAtMostOrForGood)
{
    standardAccounts();
    prefs->setSurveyEligibleFrom(Date::now().addingSeconds(-86400));
    makePane();
    ASSERT_TRUE(pane->surveyCard());
    pane->surveyCard()->answerButton()->click();
    EXPECT_EQ(noticeText(), "The survey isn’t available yet.");
    ASSERT_TRUE(pane->surveyCard());   // answering nothing puts nothing off
    int answered = 0;
    pane->answerSurvey = [&] { ++answered; };
    pane->surveyCard()->answerButton()->click();
    EXPECT_EQ(answered, 1);

    const Date before = Date::now();
    pane->surveyCard()->notNowButton()->click();
    EXPECT_FALSE(pane->surveyCard());
    EXPECT_EQ(prefs->surveyNotNowCount(), 1);
    ASSERT_TRUE(prefs->surveyNotNowUntil());
    EXPECT_NEAR(prefs->surveyNotNowUntil()->secondsSince(before), UserSurvey::notNowSeconds, 5);
    // A week later it is back; put off again, it stays away.
    prefs->setSurveyNotNowUntil(Date::now().addingSeconds(-1));
    ASSERT_TRUE(pane->surveyCard());
    pane->surveyCard()->notNowButton()->click();
    prefs->setSurveyNotNowUntil(Date::now().addingSeconds(-1));
    EXPECT_FALSE(pane->surveyCard());
    EXPECT_FALSE(prefs->surveyDone());

    prefs->setSurveyNotNowCount(0);
    ASSERT_TRUE(pane->surveyCard());
    EXPECT_EQ(pane->surveyCard()->closeButton()->accessibleName(), "Don't Ask Again");
    pane->surveyCard()->closeButton()->click();
    EXPECT_TRUE(prefs->surveyDone());
    EXPECT_FALSE(pane->surveyCard());
}

// The frame's list view hands files dropped on its New Message to the
// shell while the setting lets New Message take them, and refuses them
// otherwise.
TEST_F(ListHeaderTest, TheFramesListViewsNewMessageTakesDroppedFilesWhileTheSettingIsOn)
{
    standardAccounts();
    prefs->setMailSidebarHidden(true);
    FakeShell shell;
    FrameContext context;
    context.shell = &shell;
    context.preferences = prefs.get();
    RegisteredViews views;
    addListViews(views, store.get());
    context.views = &views;
    std::unique_ptr<QWidget> made(views.make(FrameViews::Slot::list, Screen::mail, context, nullptr));
    auto *list = qobject_cast<MessageListPane *>(made.get());
    ASSERT_TRUE(list);
    QTemporaryDir dir;
    QFile file(dir.filePath("plan.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file.fileName())});
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        prefs->setNewMessageTakesFiles(on);
        shell.calls.clear();
        QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->newMessageButton(), &enter);
        EXPECT_EQ(enter.isAccepted(), on);
        QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->newMessageButton(), &drop);
        EXPECT_EQ(drop.isAccepted(), on);
        if (on) {
            EXPECT_TRUE(waitUntil([&] { return shell.calls.contains("composeWithFiles " + file.fileName()); }))
                << shell.calls.join("; ").toStdString();
        } else {
            QApplication::processEvents();
            EXPECT_TRUE(shell.calls.isEmpty()) << shell.calls.join("; ").toStdString();
        }
    }
}
