// The list pane: the search text reaches the store after a pause and the
// server after a longer one, a new mailbox clears it, deleting all mail
// from a sender deletes what the question showed, the error banner and the
// loading line follow the store, and an empty list says why.

#include "ListFixture.h"
#include "platform/base/StartTask.h"

#include "support/Gallery.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/Searches.h"
#include "ui/kit/LoadingBar.h"
#include "ui/kit/PauseTimer.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/list/TroubleLine.h"
#include "mail/store/ConnectionTrouble.h"
#include "ui/list/ListStates.h"
#include "ui/list/MessageListPane.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/UpdatedLine.h"
#include "ui/list/SmartTabs.h"
#include "ui/window/MessageCommands.h"
#include "mail/settings/MailPreferences.h"

#include <QMenu>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

using ListPaneTest = PaneTest;

TEST_F(ListPaneTest, TheSearchTextIsAppliedAfterAPauseAndSearchedOnTheServerAfterALongerOne)
{
    makePane();
    PauseClock clock;
    pane->setPauseClock(&clock);
    const std::chrono::milliseconds apply(MessageListPane::applyPauseMs);
    const std::chrono::milliseconds server(MessageListPane::serverPauseMs);
    pane->searchField()->setText("a");
    EXPECT_TRUE(store->search().query().isEmpty());   // not before the pause
    clock.advance(apply - 1ms);
    EXPECT_TRUE(store->search().query().isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return store->search().query() == "a"; }));
    clock.advance(server + 100ms);
    EXPECT_EQ(pane->serverSearches(), 0);   // one character: no server search

    // Two characters, then a change within the pause: one search, for the last text.
    pane->searchField()->setText("ab");
    clock.advance(apply + 50ms);
    pane->searchField()->setText("abc");
    clock.advance(apply + server - 1ms);
    EXPECT_EQ(pane->serverSearches(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return pane->serverSearches() == 1; }));
    EXPECT_EQ(store->search().query(), "abc");
    clock.advance(server + 100ms);
    EXPECT_EQ(pane->serverSearches(), 1);

    // Clearing is at once; another mailbox clears the field and the store.
    pane->searchField()->clear();
    EXPECT_TRUE(store->search().query().isEmpty());
    pane->searchField()->setText("xyz");
    clock.advance(apply);
    ASSERT_TRUE(waitUntil([&] { return store->search().query() == "xyz"; }));
    store->listState().selectMailbox(Mailbox::folder("b/INBOX"));
    EXPECT_TRUE(pane->searchField()->text().isEmpty());
    EXPECT_TRUE(store->search().query().isEmpty());
    // A text set elsewhere reaches the field.
    store->search().setSearchText("from:ann");
    EXPECT_EQ(pane->searchField()->text(), "from:ann");
}

TEST_F(ListPaneTest, DeleteAllDeletesTheDeletionTheQuestionShowed)
{
    standardAccounts();
    QList<MailMessage> mail;
    for (int i = 0; i < 3; ++i)
        mail << makeMessage("a/INBOX", quint32(i + 1), "a");
    mail << makeMessage("a/INBOX", 9, "a", 0, [](MailMessageFields &f) { f.from = MailAddress("Bo", "bo@example.com"); });
    mail << makeMessage("a/INBOX", 10, "a", 0, [](MailMessageFields &f) { f.from = MailAddress("Cy", "cy@example.com"); });
    put(mail);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makePane();
    QStringList asked;
    pane->confirmsDeleteAll = [&](const QString &title, const QString &) {
        asked << title;
        return true;
    };
    store->search().setSenderDeletion(Searches::SenderDeletion{"ann@example.com", Mailbox::folder("a/INBOX"),
                                                       {mail[0].id(), mail[1].id(), mail[2].id()}});
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked[0], "Delete all mail from ann@example.com?");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(waitUntil([&] { return (*store->message(mail[i].id()))->folderID == "a/Trash"; })) << i;
    EXPECT_EQ((*store->message(mail[3].id()))->folderID, "a/INBOX");
    EXPECT_EQ((*store->message(mail[4].id()))->folderID, "a/INBOX");
    EXPECT_FALSE(store->search().senderDeletion());
    EXPECT_EQ(asked.size(), 1);

    // "Cancel" (or any closing) leaves nothing pending and deletes nothing.
    pane->confirmsDeleteAll = [&](const QString &, const QString &) { return false; };
    store->search().setSenderDeletion(Searches::SenderDeletion{"bo@example.com", Mailbox::folder("a/INBOX"), {mail[3].id()}});
    ASSERT_TRUE(waitUntil([&] { return !store->search().senderDeletion(); }));
    // A deletion agreed to afterwards lands; one the cancel had let start
    // would have landed before it.
    pane->confirmsDeleteAll = [&](const QString &, const QString &) { return true; };
    store->search().setSenderDeletion(Searches::SenderDeletion{"cy@example.com", Mailbox::folder("a/INBOX"), {mail[4].id()}});
    ASSERT_TRUE(waitUntil([&] { return (*store->message(mail[4].id()))->folderID == "a/Trash"; }));
    EXPECT_EQ((*store->message(mail[3].id()))->folderID, "a/INBOX");
}

TEST_F(ListPaneTest, TheErrorBannerAndTheLoadingLineFollowTheStore)
{
    makePane();
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    EXPECT_FALSE(pane->errorBanner()->isVisible());
    store->notices().setLastError(QStringLiteral("The server refused the password."));
    EXPECT_TRUE(pane->errorBanner()->isVisible());
    EXPECT_EQ(pane->errorBanner()->message(), "The server refused the password.");
    pane->errorBanner()->dismissButton()->click();
    EXPECT_FALSE(store->notices().lastError());
    EXPECT_FALSE(pane->errorBanner()->isVisible());

    MailStore::RefreshProgress run;
    run.total = 4;
    run.waiting = {"a", "b", "c"};
    store->folderSyncState().setRefreshProgress(run);
    const LoadingBarInputs in = loadingBarInputs(*store, store->listState().selectedMailbox());
    EXPECT_TRUE(in.isActive);
    EXPECT_TRUE(in.immediate);
    EXPECT_DOUBLE_EQ(*in.progress, 0.25);
    EXPECT_TRUE(pane->loadingBar()->model().isShown());
    run.total = 0;
    run.waiting.clear();
    EXPECT_DOUBLE_EQ(*loadingBarInputs(*(store->folderSyncState().setRefreshProgress(run), store.get()), store->listState().selectedMailbox()).progress, 1.0);
}

// Both accounts on one server; only b's listings fail. Over b's inbox and
// All Inboxes the line tells it; over a's inbox, whose server answers, not.
TEST_F(ListPaneTest, TheConnectionTroubleLineTellsOnlyTheShownAccountsTrouble)
{
    makePane();
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    auto *line = pane->findChild<TroubleLine *>(QStringLiteral("connectionTrouble"));
    ASSERT_TRUE(line);
    store->loadTrouble().connection().failed("b", "127.0.0.1", false);
    store->loadTrouble().connection().failed("b", "127.0.0.1", false);
    const struct {
        Mailbox mailbox;
        bool told;
    } cases[] = {{Mailbox::folder("b/INBOX"), true}, {Mailbox::folder("a/INBOX"), false}, {Mailbox::allInboxes(), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mailbox.id().toStdString());
        store->listState().selectMailbox(c.mailbox);
        EXPECT_EQ(line->isVisible(), c.told);
        EXPECT_EQ(line->message().contains("127.0.0.1"), c.told);
    }
}

TEST_F(ListPaneTest, AnEmptyListSaysWhy)
{
    standardAccounts();
    put({makeMessage("a/Sent", 1, "a", 0, [](MailMessageFields &f) { f.isUnread = false; })});
    struct Case {
        const char *name;
        Mailbox mailbox;
        QString search;
        bool unreadOnly;
        EmptyState::Kind kind;
        QString title;
    };
    const QList<Case> cases = {
        {"search without results, unread-only on", Mailbox::allInboxes(), "zebra", true, EmptyState::Kind::noResults,
         "No Results"},
        {"unread-only in All Inboxes", Mailbox::allInboxes(), "", true, EmptyState::Kind::noUnread, "No Unread Mail"},
        {"unread-only in Sent", Mailbox::folder("a/Sent"), "", true, EmptyState::Kind::empty, "No Mail"},
        {"unread-only in Scheduled", Mailbox::scheduled(), "", true, EmptyState::Kind::empty, "No Mail"},
        {"an empty inbox", Mailbox::folder("b/INBOX"), "", false, EmptyState::Kind::empty, "No Mail"},
    };
    for (const Case &c : cases) {
        store->listState().selectMailbox(c.mailbox);
        store->search().setSearchText(c.search);
        store->listState().setShowsUnreadOnly(c.unreadOnly);
        const EmptyState s = emptyState(*store, c.mailbox, false);
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_EQ(s.title, c.title) << c.name;
    }
    store->search().setSearchText("zebra");
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    store->search().setSearchText("zebra");
    EXPECT_EQ(emptyState(*store, Mailbox::folder("a/INBOX"), false).description, "Nothing in Inbox mentions “zebra”.");

    // A mailbox that couldn't be listed isn't called empty beside the error.
    store->search().setSearchText("");
    store->listState().setShowsUnreadOnly(false);
    store->notices().setError(QStringLiteral("Couldn't load Inbox (User b): the server refused the password."),
                              Notices::ErrorKind::problem);
    EXPECT_EQ(emptyState(*store, Mailbox::folder("b/INBOX"), false).title, "Not Loaded");
    store->notices().setError(std::nullopt, Notices::ErrorKind::problem);
    EXPECT_EQ(emptyState(*store, Mailbox::folder("b/INBOX"), false).title, "No Mail");

    // Nor is it while the line says its server is away, listed before or
    // not; the shown list follows the line as it comes and goes.
    store->listState().selectMailbox(Mailbox::folder("b/INBOX"));
    makePane();
    ASSERT_TRUE(pane->emptyView()->isVisibleTo(pane.get()));
    ConnectionTrouble &trouble = store->loadTrouble().connection();
    trouble.setGrace(std::chrono::milliseconds(0));
    trouble.failed("b", "127.0.0.1", false);
    ASSERT_FALSE(trouble.line().isEmpty());
    EXPECT_EQ(pane->emptyView()->state().title, "Waiting for the Server");
    EXPECT_EQ(pane->emptyView()->state().description, "Inbox shows its mail once the server answers.");
    store->folderSyncState().markLoaded("b/INBOX");
    EXPECT_EQ(emptyState(*store, Mailbox::folder("b/INBOX"), false).title, "Waiting for the Server") << "listed before";
    EXPECT_EQ(emptyState(*store, Mailbox::folder("a/INBOX"), false).title, "No Mail") << "another account's server answers";
    trouble.cleared("b");
    EXPECT_EQ(pane->emptyView()->state().title, "No Mail");

    // An empty Smart Inbox tab names the tab, not the inbox that holds mail.
    put({makeMessage("a/INBOX", 2, "a", 0)});
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    store->smartInbox().smartFilterMailbox(store::SmartFilter::ofCategory(MailCategory::promotions));
    const EmptyState tab = emptyState(*store, Mailbox::folder("a/INBOX"), false);
    EXPECT_EQ(tab.kind, EmptyState::Kind::empty);
    EXPECT_EQ(tab.description, "Promotions is empty.");
}

// The server counts mail in a folder the store has none of: one refresh,
// and when it is over with the list still empty, the empty state instead of
// a spinner that never stops.
TEST_F(ListPaneTest, MailOnTheWayRefreshesOnceThenShowsTheEmptyState)
{
    standardAccounts();
    store->folderSyncState().setTotal("b/INBOX", 12);
    store->listState().selectMailbox(Mailbox::folder("b/INBOX"));
    ASSERT_TRUE(hasUnloadedMail(*store, Mailbox::folder("b/INBOX")));
    makePane();
    MessageListEmpty *empty = pane->emptyView();
    EXPECT_EQ(empty->refreshesStarted(), 1);
    ASSERT_TRUE(waitUntil([&] { return empty->state().kind == EmptyState::Kind::empty; }));
    EXPECT_EQ(empty->refreshesStarted(), 1);
    EXPECT_TRUE(hasUnloadedMail(*store, Mailbox::folder("b/INBOX")));   // the count never matched
}

TEST_F(ListPaneTest, EachSearchFocusRequestTogglesTheSearchPalette)
{
    makePane();
    int toggles = 0;
    pane->toggleSearchPalette = [&] { ++toggles; };
    store->requests().requestSearchFocus();
    store->requests().requestSearchFocus();
    EXPECT_EQ(toggles, 2);
}

TEST_F(ListPaneTest, TheHeadersButtonsFilterTheListAndLeadBackToEverySender)
{
    standardAccounts();
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/Sent", 2, "a")});
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makePane();
    pane->unreadButton()->click();
    EXPECT_TRUE(store->listState().showsUnreadOnly());
    EXPECT_EQ(pane->unreadButton()->toolTip(), "Show All Mail");
    pane->unreadButton()->click();
    EXPECT_FALSE(store->listState().showsUnreadOnly());
    // In Sent the toggle first goes to All Inboxes.
    store->listState().selectMailbox(Mailbox::folder("a/Sent"));
    pane->unreadButton()->click();
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_TRUE(store->listState().showsUnreadOnly());

    for (QAction *a : pane->filterMenu()->menu()->actions())
        if (a->text() == "Only with Attachments")
            a->trigger();
    EXPECT_TRUE(store->listState().showsAttachmentsOnly());

    store->listState().setSenderFilter(SenderFilter{"ann@example.com", false, "Ann Example"});
    ASSERT_FALSE(pane->senderBackButton()->isHidden());
    EXPECT_EQ(pane->senderBackButton()->text(), "← Ann Example");
    pane->senderBackButton()->click();
    EXPECT_FALSE(store->listState().senderFilter());
    EXPECT_TRUE(pane->senderBackButton()->isHidden());
}

TEST_F(ListPaneTest, TheSearchFieldsPlaceholderIsReadableInBothLooks)
{
    makePane();
    // How far apart two colours are to the eye, the placeholder's own
    // transparency laid over the field's fill.
    const auto lightness = [](const QColor &c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        pane->setPalette(galleryPalette(light));
        const QPalette field = pane->searchField()->palette();
        const QColor base = field.color(QPalette::Base);
        const QColor hint = field.color(QPalette::PlaceholderText);
        const double a = hint.alphaF();
        const double shown = a * lightness(hint) + (1 - a) * lightness(base);
        EXPECT_GT(std::abs(shown - lightness(base)), 0.3) << hint.name(QColor::HexArgb).toStdString() << " on "
                                                          << base.name().toStdString();
        EXPECT_GT(std::abs(lightness(field.color(QPalette::Text)) - lightness(base)), 0.5);
    }
}

TEST_F(ListPaneTest, TheSmartInboxTabsShowInTheTabsLayoutWhileNothingIsSearched)
{
    prefs->setSmartInbox(true);
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    standardAccounts();
    store->listState().selectMailbox(Mailbox::allInboxes());
    makePane();
    ASSERT_TRUE(pane->smartTabs());
    // An inbox has them; a folder that is no inbox none.
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    EXPECT_TRUE(pane->smartTabs());
    store->listState().selectMailbox(Mailbox::folder("a/Archive"));
    EXPECT_FALSE(pane->smartTabs());
    store->listState().selectMailbox(Mailbox::allInboxes());
    store->search().setSearchText("bridge");
    EXPECT_FALSE(pane->smartTabs());
    store->search().setSearchText(QString());
    EXPECT_TRUE(pane->smartTabs());
    // The tabs show the counts; without them the title does.
    put(inbox(2, [](MailMessageFields &f) { f.isUnread = true; }));
    EXPECT_EQ(pane->countLabel()->text(), QString());
    prefs->setSmartInboxLayout(SmartInboxLayout::groups);
    EXPECT_FALSE(pane->smartTabs());
    EXPECT_TRUE(waitUntil([&] { return !pane->countLabel()->text().isEmpty(); }));
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    prefs->setSmartInbox(false);
    EXPECT_FALSE(pane->smartTabs());
}

// The number beside the title: the unread count alone, the results while
// searching, none where the smart tabs count; a smart group opened in the
// groups layout leads back to the whole inbox, and the tabs layout offers
// the reply filters in the filter menu.
TEST_F(ListPaneTest, TheTitleCountsAndLeadsBackAsTheSmartInboxLayoutSays)
{
    prefs->setSmartInbox(true);
    prefs->setSmartInboxLayout(SmartInboxLayout::groups);
    standardAccounts();
    put(inbox(3, [](MailMessageFields &f) { f.isUnread = true; }));
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makePane();
    EXPECT_EQ(pane->countLabel()->text(), "3");
    for (const auto &[query, shown] : {std::pair{"zzz-nothing", "0 results"}, std::pair{"Subject 1", "1 result"}}) {
        store->search().setSearchText(query);
        EXPECT_TRUE(waitUntil([&, shown = shown] { return pane->countLabel()->text() == shown; }))
            << pane->countLabel()->text().toStdString();
    }
    store->search().setSearchText(QString());
    startTask(store->reads().setUnread(false, ids(store->lists().visibleMessages(Mailbox::folder("a/INBOX"))), false));
    EXPECT_TRUE(waitUntil([&] { return pane->countLabel()->text().isEmpty(); }));

    // A smart group opened: back to the inbox, named by the mailbox.
    store->smartInbox().smartFilterMailbox(store::SmartFilter::ofCategory(MailCategory::updates));
    ASSERT_FALSE(pane->senderBackButton()->isHidden());
    EXPECT_EQ(pane->senderBackButton()->text(), "← Updates");
    EXPECT_EQ(pane->senderBackButton()->toolTip(), store->mailboxCounts().mailboxName(Mailbox::folder("a/INBOX")));
    // The back button stands in for the title and its updated line.
    EXPECT_TRUE(pane->updatedLine()->isHidden());
    // Its bulk actions, over what the list shows when the menu opens.
    ASSERT_FALSE(pane->categoryActions()->isHidden());
    EXPECT_EQ(pane->categoryActions()->toolTip(), "Updates Actions");
    emit pane->categoryActions()->menu()->aboutToShow();
    QStringList bulk;
    for (QAction *a : pane->categoryActions()->menu()->actions())
        bulk << a->text();
    EXPECT_EQ(bulk, (QStringList{"Mark All as Read", "Archive All"}));
    pane->senderBackButton()->click();
    EXPECT_FALSE(store->listState().smartFilter());
    EXPECT_TRUE(pane->senderBackButton()->isHidden());
    EXPECT_TRUE(pane->categoryActions()->isHidden());
    EXPECT_EQ(pane->updatedLine()->isHidden(), pane->updatedLine()->shownText().isEmpty());

    // The tabs layout: the reply filters, and the menu's tint while one is on.
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    const auto action = [&](const QString &title) -> QAction * {
        for (QAction *a : pane->filterMenu()->menu()->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };
    ASSERT_TRUE(action("Needs Reply"));
    ASSERT_TRUE(action("Waiting"));
    EXPECT_TRUE(action("Needs Reply")->isVisible());
    const QColor plain = pane->filterMenu()->tint();
    action("Needs Reply")->trigger();
    ASSERT_TRUE(store->listState().smartFilter());
    EXPECT_EQ(store->listState().smartFilter()->kind, store::SmartFilter::Kind::needsReply);
    EXPECT_TRUE(action("Needs Reply")->isChecked());
    EXPECT_NE(pane->filterMenu()->tint(), plain);
    action("Needs Reply")->trigger();
    EXPECT_FALSE(store->listState().smartFilter());
    // Outside the tabs layout they are not offered.
    prefs->setSmartInboxLayout(SmartInboxLayout::sidebar);
    EXPECT_FALSE(action("Needs Reply")->isVisible());
    // The sidebar layout names the smart filter in the title.
    store->smartInbox().smartFilterMailbox(store::SmartFilter::waiting());
    EXPECT_EQ(pane->title(), "Waiting");
}

// A Trash or a Spam can be emptied from the header: asked first, with the
// mailbox's name and what it holds; disabled when there is nothing in it.
TEST_F(ListPaneTest, TrashAndSpamOfferToBeEmptiedOnceConfirmed)
{
    standardAccounts();
    put({makeMessage("a/Trash", 1, "a"), makeMessage("a/Trash", 2, "a"), makeMessage("a/INBOX", 3, "a")});
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makePane();
    EXPECT_TRUE(pane->emptyFolderButton()->isHidden());
    QList<std::pair<QString, qint64>> asked;
    MessageCommands::confirmAnswer() = [&](const QString &name, qint64 count) {
        asked.append({name, count});
        return false;
    };
    store->listState().selectMailbox(Mailbox::folder("a/Trash"));
    ASSERT_FALSE(pane->emptyFolderButton()->isHidden());
    EXPECT_EQ(pane->emptyFolderButton()->toolTip(), "Empty Trash…");
    EXPECT_TRUE(pane->emptyFolderButton()->isEnabled());
    pane->emptyFolderButton()->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, store->mailboxCounts().mailboxName(Mailbox::folder("a/Trash")));
    EXPECT_EQ(asked[0].second, 2);
    EXPECT_TRUE(store->storedMessages().contains(makeMessage("a/Trash", 1, "a").id()));   // a no empties nothing
    // Every Spam, empty: named for the Spam and not to be pressed.
    store->listState().selectMailbox(Mailbox::all(MailFolder::Role::spam));
    ASSERT_FALSE(pane->emptyFolderButton()->isHidden());
    EXPECT_EQ(pane->emptyFolderButton()->toolTip(), "Empty Spam…");
    EXPECT_FALSE(pane->emptyFolderButton()->isEnabled());
    MessageCommands::confirmAnswer() = nullptr;
}
