// The row menu of the message list: what it offers for what is acted on,
// the keys it shows, its labels, snooze and smart-inbox submenus, and that
// its items act on exactly the messages they were built for.

// The window tests' fakes come first: their account helper is the only one
// their own code sees.
#include "FrameFakes.h"
#include "app/mail/LibraryMail.h"
#include "ui/labels/LabelMenus.h"
#include "mail/store/MessageMoves.h"
#include "ListFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/model/ScheduledSend.h"
#include "mail/store/MailStore.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/FollowUps.h"
#include "mail/store/Notices.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Searches.h"
#include "mail/store/StoreHooks.h"
#include "platform/base/Wakeup.h"
#include "mail/store/Snoozes.h"
#include "support/TestSupport.h"
#include "ui/menus/ClosureMenuItem.h"
#include "ui/list/ListViews.h"
#include "ui/sidebar/SidebarViews.h"
#include "ui/window/RegisteredViews.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/palette/MovePalette.h"
#include "ui/palette/PaletteCommands.h"
#include "ui/palette/PalettesHost.h"
#include "ui/kit/LaterChoices.h"
#include "ui/menus/RowMenu.h"

#include <QLineEdit>
#include <QMenu>
#include <QTimeZone>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace qb;
using namespace qb::test;

namespace {

// The menu's items as text: "—" for a separator, "Title ▸" for a submenu,
// "[x] Title" for a checked item, "(off) Title" for a disabled one.
QStringList titlesWithChecks(const QMenu *menu)
{
    // The marks go on in a fixed order: the submenu arrow behind the title, then the check, then
    // the off mark in front of both. A disabled, checked submenu would therefore read "(off) [x]
    // Title ▸", and expected strings must be written that way.
    QStringList out;
    for (const QAction *a : menu->actions()) {
        // A separator has no title worth reading, so it becomes a dash and skips the marks.
        // Expected lists can then check where the sections part as well as what they hold.
        if (a->isSeparator()) {
            out << QStringLiteral("—");
            continue;
        }
        QString t = a->text();
        if (a->menu())
            t += QStringLiteral(" ▸");
        if (a->isChecked())
            t = QStringLiteral("[x] ") + t;
        if (!a->isEnabled())
            t = QStringLiteral("(off) ") + t;
        out << t;
    }
    return out;
}

} // namespace

// ---- the closure item and its keys ----

TEST(ClosureMenuItemTest, RunsItsClosureOncePerChoiceEvenWithoutATitle)
{
    int runs = 0;
    // Both items share this one counter, by reference. The menu is declared after it and so is
    // destroyed first, which keeps the reference good for as long as an item could run.
    const auto count = [&] { ++runs; };
    QMenu menu;
    auto *untitled = new ClosureMenuItem(QString(), count, &menu);
    auto *other = new ClosureMenuItem(QStringLiteral("Other"), count, &menu);
    EXPECT_TRUE(untitled->shortcut().isEmpty());
    untitled->trigger();
    EXPECT_EQ(runs, 1);
    untitled->trigger();
    other->trigger();
    // Two choices of the untitled item and one of the other: 1 + 1 + 1. A closure run twice for
    // one choice, or used up by its first run, would give another number.
    EXPECT_EQ(runs, 3);
}

// Runs each shortcut through applyShortcut on a fresh action, then asks the name lookup and a
// shortcut with all four modifiers directly. An empty key sequence stands for no key, both for an
// unbound action and for a name that isn't known.
TEST(MenuKeysTest, ShortcutsBecomeTheKeysAMenuItemShows)
{
    using S = KeyShortcut;
    // In the shortcut's own names "delete" is the Backspace key and "forwardDelete" the Delete
    // key, and command becomes Qt::CTRL. Shift has to be named by its flag: "R" with no flags
    // gives plain R, while "r" with shift and command gives Ctrl+Shift+R.
    struct Case {
        const char *name;
        std::optional<KeyShortcut> shortcut;
        QKeySequence shows;   // empty: no key at all
    } cases[] = {
        {"delete with command", S{"delete", S::command}, QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {"forward delete", S{"forwardDelete", S::command}, QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {"return", S{"return", S::command}, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"an upper-case letter implies no Shift", S{"R", 0}, QKeySequence(Qt::Key_R)},
        {"a sign", S{"#", 0}, QKeySequence(Qt::Key_NumberSign)},
        {"shift and command", S{"r", S::shift | S::command}, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"a long name not in the table", S{"pageDown", S::command}, QKeySequence()},
        {"an unbound action", std::nullopt, QKeySequence()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAction action(QStringLiteral("Item"));
        // applyShortcut hands back the action it was given, so a caller can go on with the result
        // in the same expression. With no shortcut it still returns the action, which then has no
        // key.
        EXPECT_EQ(applyShortcut(c.shortcut, &action), &action);
        EXPECT_EQ(action.shortcut(), c.shows);
    }
    EXPECT_EQ(menuKeyEquivalent(QStringLiteral("up")), Qt::Key_Up);
    // A name of several letters must be a known one. "ab" gives nothing rather than the key of its
    // first letter, and so does the empty string.
    EXPECT_EQ(menuKeyEquivalent(QStringLiteral("ab")), std::nullopt);
    EXPECT_EQ(menuKeyEquivalent(QString()), std::nullopt);
    // All four modifiers give a key with modifiers, never none.
    QAction all(QStringLiteral("All"));
    applyShortcut(S{"k", S::command | S::shift | S::option | S::control}, &all);
    // Stops here if no key was set, so that the checks below don't read the first key of an empty
    // sequence.
    ASSERT_EQ(all.shortcut().count(), 1);
    EXPECT_EQ(all.shortcut()[0].key(), Qt::Key_K);
    EXPECT_TRUE(all.shortcut()[0].keyboardModifiers() & Qt::ShiftModifier);
}

// ---- the menu ----

class RowMenuTest : public ListTest {
protected:
    // The accounts are added once the base fixture is set up. The tests below name their folders
    // "a/…" and "b/…" after them.
    void SetUp() override
    {
        ListTest::SetUp();
        standardAccounts();
    }
    void TearDown() override
    {
        // The menus were built on the store and their label hook captures the fixture, so they go
        // before the base's tear-down. Left to the member's destructor, they would still be there
        // while it runs.
        menus.clear();
        ListTest::TearDown();
    }
    // Makes one message, puts it in the store and returns it. The account is the folder's part
    // before the first slash, "a" for "a/INBOX", so a folder must be written with its account.
    // Folder and uid together tell messages apart: a test needs a new uid for each message in the
    // same folder.
    MailMessage message(const QString &folder, quint32 uid, const QString &from = QStringLiteral("zoe@example.org"),
                        const std::function<void(MailMessageFields &)> &edit = {})
    {
        const QString account = folder.section(QLatin1Char('/'), 0, 0);
        // The time argument grows with the uid, 0.01 for uid 1 and 0.04 for uid 4, so messages of
        // different uids don't share a time.
        const MailMessage m = makeMessage(folder, uid, account, uid * 0.01, [&](MailMessageFields &f) {
            f.from = MailAddress(QStringLiteral("Sender"), from);
            f.messageID = QStringLiteral("<%1-%2@example.org>").arg(folder).arg(uid);
            if (edit)
                edit(f);
        });
        put({m});
        return m;
    }
    // The palettes slot over the whole of `window`, opened by `shell`.
    PalettesHost *palettesIn(QWidget &window, FakeShell &shell)
    {
        PaletteContext palettes;
        palettes.mail = LibraryMail(store.get()).palette;
        palettes.shell = &shell;
        auto *host = new PalettesHost(palettes, {}, &window);
        // The size is taken from the window once, here, so the window must have its final size
        // before this is called. The window is the host's parent and deletes it.
        host->setGeometry(window.rect());
        return host;
    }
    // Builds a menu as the list would, for a set of ids rather than for the message objects. What
    // the menu shows thus comes from the store's present state, and a test may pass a message it
    // made before a change. The hooks are taken by value, so filling in the label items leaves the
    // caller's copy alone.
    QMenu *menuFor(const QList<MailMessage> &messages, std::optional<QString> primary = std::nullopt,
                   RowMenuHooks hooks = {})
    {
        QSet<QString> ids;
        for (const MailMessage &m : messages)
            ids.insert(m.id());
        // A single message is also the row acted on. With several messages none is named unless
        // the test names one, which matters for the items that look at the row's own message.
        if (!primary && messages.size() == 1)
            primary = messages.first().id();
        // The labels' own items, as the application hands them to the list.
        if (!hooks.labelItems)
            hooks.labelItems = [this](QMenu *menu, const QStringList &ids) {
                addLabelItems(menu, LibraryMail(store.get()).labels, ids);
            };
        // The menu has no parent, so the fixture's list owns it. The pointer returned stays good
        // until tear-down, even when later calls add menus, since the list then moves its pointers
        // and not the menus.
        menus.push_back(std::unique_ptr<QMenu>(messageContextMenu(store.get(), ids, primary, hooks, nullptr)));
        return menus.back().get();
    }
    std::vector<std::unique_ptr<QMenu>> menus;
};

// Checks the whole menu of one received message, separators and order included. Smart inbox is
// turned off first, because it puts further items behind Snooze and the exact list would no longer
// match.
TEST_F(RowMenuTest, OneReceivedMessageOffersEveryActionInOrder)
{
    prefs->setSmartInbox(false);
    const MailMessage m = message("a/INBOX", 1);
    const QStringList shown = titlesWithChecks(menuFor({m}));
    const QStringList expected = {
        "Reply", "Reply All", "Forward", "Forward as Original", "Add to Reminders", "Add to Calendar…",
        "Copy Link to Message", "Print…", "Add to Desktop", "—", "Mark as Read", "Star", "Pin", "Labels ▸",
        "Snooze ▸", "Add Sender to VIPs", "—", "Archive", "Move to Spam", "Move To ▸", "—", "Delete", "—",
        "Search Mail from zoe@example.org", "Delete All from zoe@example.org…"};
    // makeMessage leaves new mail unread or read; the read item follows it.
    QStringList want = expected;
    // Only the read item depends on how the message was made, so it alone is swapped in the
    // expected list. The other titles must match as written.
    if (!m->isUnread)
        want.replace(want.indexOf("Mark as Read"), "Mark as Unread");
    EXPECT_EQ(shown, want);
}

// Goes through mixtures of folders, accounts and senders, and names for each a few items that must
// be there and a few that must not. The full order is left to the test above.
TEST_F(RowMenuTest, WhatTheMessagesAreDecidesTheSections)
{
    prefs->setSmartInbox(false);
    struct Case {
        const char *name;
        // A function rather than a list, so a case's mail is put in the store only when its turn
        // comes. Earlier cases' mail isn't taken out again, which is why the uids run on from 2 to
        // 14 across the table.
        std::function<QList<MailMessage>()> messages;
        QStringList present;
        QStringList absent;
    };
    // Several rules meet here. Reply needs a single message and Move To a single account. Archive
    // stays but is disabled when the messages are in Archive already. Delete Permanently needs
    // them all to be in Trash: one Inbox message among them brings the plain Delete back. Mail in
    // Trash offers no sender search, though both messages there are from one sender.
    const Case cases[] = {
        {"a draft alone", [&] { return QList<MailMessage>{message("a/Drafts", 2, "a@example.com")}; },
         {"Continue Editing", "Add to Desktop"}, {"Reply", "Forward as Original", "Send Again"}},
        {"mail the user sent", [&] { return QList<MailMessage>{message("a/Sent", 3, "a@example.com")}; },
         {"Send Again"}, {"Forward as Original", "Search Mail from a@example.com"}},
        {"three messages of two accounts", [&] {
             return QList<MailMessage>{message("a/INBOX", 4), message("b/INBOX", 5), message("a/INBOX", 6)};
         },
         {"Archive", "Move to Spam", "Delete"}, {"Reply", "Move To ▸", "Add to Desktop"}},
        {"all in Archive", [&] { return QList<MailMessage>{message("a/Archive", 7), message("a/Archive", 8)}; },
         {"(off) Archive", "Move to Spam"}, {"Archive"}},
        {"all in Trash", [&] { return QList<MailMessage>{message("a/Trash", 9), message("a/Trash", 10)}; },
         {"Delete Permanently"}, {"Delete", "Search Mail from zoe@example.org"}},
        {"Trash and Inbox", [&] { return QList<MailMessage>{message("a/Trash", 11), message("a/INBOX", 12)}; },
         {"Delete"}, {"Delete Permanently"}},
        {"two senders", [&] {
             return QList<MailMessage>{message("a/INBOX", 13), message("a/INBOX", 14, "yan@example.org")};
         },
         {"Delete"}, {"Search Mail from zoe@example.org", "Search Mail from yan@example.org"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList shown = titlesWithChecks(menuFor(c.messages()));
        // The comparison is of whole titles. "(off) Archive" doesn't count as "Archive", nor
        // "Delete Permanently" as "Delete", so a title can be expected in one form and ruled out
        // in the other.
        for (const QString &t : c.present)
            EXPECT_TRUE(shown.contains(t)) << t.toStdString() << " in " << shown.join(", ").toStdString();
        for (const QString &t : c.absent)
            EXPECT_FALSE(shown.contains(t)) << t.toStdString() << " in " << shown.join(", ").toStdString();
    }
}

TEST_F(RowMenuTest, ScheduledSendsHaveTheirOwnItemsAlone)
{
    // One hour and two hours ahead, so neither send comes due while the test runs.
    const ScheduledSend one(Draft(), Date::fromSecondsSince1970(Date::now().secondsSince1970() + 3600));
    const ScheduledSend two(Draft(), Date::fromSecondsSince1970(Date::now().secondsSince1970() + 7200));
    store->scheduler().setSends({one, two});
    // A scheduled send is shown in the list as a listing with an id of its own. The menu is given
    // that id, so it has to tell scheduled sends from stored mail by the ids alone.
    const QString first = MailStore::scheduledListing(one).id();
    const QString second = MailStore::scheduledListing(two).id();
    QMenu *single = messageContextMenu(store.get(), {first}, first, {}, nullptr);
    QMenu *both = messageContextMenu(store.get(), {first, second}, std::nullopt, {}, nullptr);
    EXPECT_EQ(titlesWithChecks(single), (QStringList{"Send Now", "Edit", "—", "Delete"}));
    EXPECT_EQ(titlesWithChecks(both), (QStringList{"Send All Now", "—", "Delete"}));
    // Built without a parent and outside menuFor, so the test deletes these itself.
    delete single;
    delete both;
}

// A scheduled message's draft goes with it and nothing keeps a copy: Delete
// asks over the window first, with Cancel the default, and only Delete
// removes the sends.
TEST_F(RowMenuTest, DeletingScheduledSendsAsksFirstOverTheWindow)
{
    // Each case answers the question in one way and says whether the sends should be gone. A null
    // answer presses Return instead of clicking a button, which shows what the default does.
    struct Case {
        const char *name;
        bool both;
        const char *answer;   // the button clicked; none: the default (Return)
        bool gone;
    } cases[] = {
        {"one, cancelled", false, "Cancel", false},
        {"one, Return takes the default", false, nullptr, false},
        {"one, deleted", false, "Delete", true},
        {"two, deleted", true, "Delete", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScheduledSend one(Draft(), Date::fromSecondsSince1970(Date::now().secondsSince1970() + 3600));
        const ScheduledSend two(Draft(), Date::fromSecondsSince1970(Date::now().secondsSince1970() + 7200));
        // Replaces whatever the case before left: two sends after a cancelled one, one after a
        // deletion. The check for two sends below relies on it.
        store->scheduler().setSends({one, two});
        const QString first = MailStore::scheduledListing(one).id();
        const QString second = MailStore::scheduledListing(two).id();
        // A new window for each case, so the search for the box by its object name can't find one
        // from an earlier case.
        QWidget window;
        window.show();
        QMenu *menu = messageContextMenu(store.get(), c.both ? QSet<QString>{first, second} : QSet<QString>{first},
                                         c.both ? std::nullopt : std::optional<QString>(first), {}, &window);
        // The trigger must return while the question is still open. A box that ran its own event
        // loop here would keep the test from ever reaching the answer.
        item(menu, "Delete")->trigger();
        auto *box = window.findChild<QMessageBox *>(QStringLiteral("scheduledDeletion"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), c.both ? "Delete 2 scheduled messages?" : "Delete this scheduled message?");
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        // Nothing goes while the question is open.
        QCoreApplication::processEvents();
        EXPECT_EQ(store->scheduler().sends().size(), 2);
        if (c.answer) {
            QAbstractButton *button = nullptr;
            // The button is found by its text, the way the user picks it. If none matches, the
            // pointer stays null and the test stops at the check below.
            for (QAbstractButton *b : box->buttons())
                if (b->text() == c.answer)
                    button = b;
            ASSERT_TRUE(button);
            button->click();
        } else {
            QTest::keyClick(box, Qt::Key_Return);
        }
        // Starting from two sends: none left when both were deleted, 2 - 1 = 1 when one was, and
        // both still there after a Cancel.
        const qsizetype left = c.gone ? (c.both ? 0 : 1) : 2;
        EXPECT_TRUE(waitUntil([&] { return store->scheduler().sends().size() == left; }))
            << store->scheduler().sends().size();
        if (c.gone && !c.both) {
            // The count of one would also hold if the wrong send had gone, so this checks that it
            // was the one the menu was built for.
            EXPECT_FALSE(store->scheduler().byListID(first));
        }
        delete menu;
    }
}

TEST_F(RowMenuTest, TheDeleteQuestionOfAMessageOnItsWaySaysTheServerMayStillTakeIt)
{
    // Held on its way, before the server is reached.
    auto server = Wakeup::create();
    store->sessions().setService(std::make_shared<ImapMailService>());
    // The send stops in this hook until the test wakes it, which keeps it on its way for as long
    // as the question is looked at. The coroutine reads `server` from the lambda's own capture, so
    // the hook must stay in place until the wait is over.
    store->hooks().prepareTracking = [server](OutgoingMessage m, MailAccount) -> QCoro::Task<OutgoingMessage> {
        co_await server->wait();
        co_return m;
    };
    Draft draft;
    draft.accountID = QStringLiteral("a");
    draft.to = {QStringLiteral("bob@example.com")};
    draft.subject = QStringLiteral("Now");
    // Due one second ago, so the scheduler takes it up at once instead of waiting for its time.
    store->scheduler().schedule(draft, Date::now().addingSeconds(-1));
    const ScheduledSend send = store->scheduler().sends().first();
    // The question's text depends on the send being on its way, so the menu is opened only after
    // that has been reached.
    ASSERT_TRUE(waitUntil([&] { return store->scheduler().isGoing(send.id); }));
    QWidget window;
    window.show();
    const QString id = MailStore::scheduledListing(send).id();
    QMenu *menu = messageContextMenu(store.get(), {id}, id, {}, &window);
    item(menu, "Delete")->trigger();
    auto *box = window.findChild<QMessageBox *>(QStringLiteral("scheduledDeletion"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), QStringLiteral("It’s on its way to the server: if the server takes it, it is "
                                                     "sent. Otherwise it won’t be, and its draft is deleted with it."));
    // Dismisses the question without choosing Delete. Only then is the held send let go, and the
    // wait below sees it finish, so no coroutine is still suspended on the wakeup when the store
    // is torn down.
    box->reject();
    server->wake();
    EXPECT_TRUE(waitUntil([&] { return !store->scheduler().isGoing(send.id); }));
    delete menu;
}

// One unread and one read message, both starred. A single unread message is enough for the menu to
// offer Mark as Read, while Remove Star is offered here with the star on both.
TEST_F(RowMenuTest, ReadAndStarItemsFollowTheMessagesAndActOnThemAll)
{
    prefs->setSmartInbox(false);
    const MailMessage unread = message("a/INBOX", 1, "zoe@example.org", [](MailMessageFields &f) {
        f.isUnread = true;
        f.isFlagged = true;
    });
    const MailMessage read = message("a/INBOX", 2, "zoe@example.org", [](MailMessageFields &f) {
        f.isUnread = false;
        f.isFlagged = true;
    });
    QMenu *menu = menuFor({unread, read});
    EXPECT_TRUE(item(menu, "Mark as Read"));
    EXPECT_TRUE(item(menu, "Remove Star"));
    item(menu, "Mark as Read")->trigger();
    item(menu, "Remove Star")->trigger();
    ASSERT_TRUE(waitUntil([&] {
        // The messages are asked for again by id, since the two made above are the state before
        // the change. The outer star opens the lookup's result and the arrow then reaches the
        // message's fields.
        return !(*store->message(unread.id()))->isUnread && !(*store->message(unread.id()))->isFlagged
               && !(*store->message(read.id()))->isFlagged;
    }));
    // The old message objects serve here only for their ids. The flipped titles show that a new
    // menu reads the store, where both are now read and without a star.
    QMenu *again = menuFor({unread, read});
    EXPECT_TRUE(item(again, "Mark as Unread"));
    EXPECT_TRUE(item(again, "Star"));
}

// The custom scheme binds just reply and archive. The menu is built after the settings are in
// place, and Forward then shows no key.
TEST_F(RowMenuTest, ItemsShowTheSchemesKeys)
{
    prefs->setSmartInbox(false);
    const MailMessage m = message("a/INBOX", 1);
    prefs->setShortcutScheme(ShortcutScheme::custom);
    ShortcutMap custom;
    custom[ShortcutAction::reply] = KeyShortcut{"return", KeyShortcut::command};
    custom[ShortcutAction::archive] = KeyShortcut{"E", 0};
    prefs->setCustomShortcuts(custom);
    QMenu *menu = menuFor({m});
    EXPECT_EQ(item(menu, "Reply")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_EQ(item(menu, "Archive")->shortcut(), QKeySequence(Qt::Key_E));
    EXPECT_TRUE(item(menu, "Forward")->shortcut().isEmpty());   // unbound in this scheme
    // Print isn't in the custom map and yet has its key, so this one doesn't come from the scheme.
    EXPECT_EQ(item(menu, "Print…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
}

TEST_F(RowMenuTest, AnItemTheApplicationCantDoYetSaysSo)
{
    const MailMessage m = message("a/INBOX", 1);
    QMenu *menu = menuFor({m});
    // No hook for the calendar was given to this menu. The item is still offered, and choosing it
    // leaves a notice that names the action.
    item(menu, "Add to Calendar…")->trigger();
    ASSERT_TRUE(store->notices().notice().has_value());
    EXPECT_TRUE(store->notices().notice()->text.contains("Add to Calendar")) << store->notices().notice()->text.toStdString();
    EXPECT_TRUE(store->notices().notice()->text.contains("isn’t available yet"));

    QString replied;
    RowMenuHooks hooks;
    // Kinds other than Reply All are ignored, so the id is recorded only if the item passes the
    // right kind along with the right message.
    hooks.composeFor = [&](Draft::Kind kind, const QString &id) {
        if (kind == Draft::Kind::replyAll)
            replied = id;
    };
    item(menuFor({m}, std::nullopt, hooks), "Reply All")->trigger();
    EXPECT_EQ(replied, m.id());
}

// The two addresses differ only in their capitals, so they must count as one sender. The items
// show the address in lower case, and the search and the deletion use that form too.
TEST_F(RowMenuTest, OneSenderCanBeSearchedAndHisMailDeletedAfterAQuestion)
{
    const MailMessage one = message("a/INBOX", 1, "Zoe@Example.org");
    const MailMessage two = message("a/INBOX", 2, "zoe@example.org");
    QMenu *menu = menuFor({one, two});
    const QStringList shown = titlesWithChecks(menu);
    ASSERT_GE(shown.size(), 3);
    // The sender's items close the menu, so the last three titles are the separator and the two
    // items behind it.
    EXPECT_EQ(shown.mid(shown.size() - 3),
              (QStringList{"—", "Search Mail from zoe@example.org", "Delete All from zoe@example.org…"}));
    item(menu, "Search Mail from zoe@example.org")->trigger();
    EXPECT_EQ(store->search().query(), "from:zoe@example.org");
    item(menu, "Delete All from zoe@example.org…")->trigger();
    // Nothing is deleted yet: the pane asks about the pending deletion.
    ASSERT_TRUE(waitUntil([&] { return store->search().senderDeletion().has_value(); }));
    EXPECT_EQ(store->search().senderDeletion()->sender, "zoe@example.org");
    // The deletion is only a pending question at this point, and the message must still be in the
    // store.
    EXPECT_TRUE(store->message(one.id()));
}

// Four unread messages with two of them selected. Marking as read from a row's menu shows which
// messages that menu was built for, since the others must stay unread.
TEST_F(RowMenuTest, TheTablesMenuActsOnlyOnTheRowsTheUserSelected)
{
    prefs->setSmartInbox(false);
    QList<MailMessage> mail;
    for (quint32 uid = 1; uid <= 4; ++uid)
        mail << message("a/INBOX", uid, "zoe@example.org", [](MailMessageFields &f) { f.isUnread = true; });
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makeRows();
    MessageTable table(rows.get());
    ASSERT_EQ(table.rowModel()->rowCount(), 4);
    // Looks a row up by message id, so the test doesn't depend on the table's order. A message
    // that has no row gives -1.
    const auto rowOf = [&](const MailMessage &m) {
        for (int r = 0; r < table.rowModel()->rowCount(); ++r)
            if (table.rowModel()->item(r).id == m.id())
                return r;
        return -1;
    };
    store->listState().setSelection({mail[0].id(), mail[1].id()});
    // The selection is set on the list's state and reaches the table by way of it. A menu opened
    // before the table has followed would be built for the wrong rows.
    ASSERT_TRUE(waitUntil([&] { return table.selectedIDs().size() == 2; }));

    // A row inside the selection: the whole selection.
    std::unique_ptr<QMenu> inside(table.rowMenu(rowOf(mail[0]), nullptr));
    item(inside.get(), "Mark as Read")->trigger();
    // Waits on the second message, the one whose row wasn't clicked. Its change shows that the
    // menu took the whole selection.
    ASSERT_TRUE(waitUntil([&] { return !(*store->message(mail[1].id()))->isUnread; }));
    EXPECT_FALSE((*store->message(mail[0].id()))->isUnread);
    EXPECT_TRUE((*store->message(mail[2].id()))->isUnread);
    EXPECT_TRUE((*store->message(mail[3].id()))->isUnread);

    // A row outside it: that row alone.
    std::unique_ptr<QMenu> outside(table.rowMenu(rowOf(mail[3]), nullptr));
    // The first two messages are still selected here, yet the menu is that of one message, as
    // Reply shows.
    EXPECT_TRUE(item(outside.get(), "Reply"));   // one message: its own items
    item(outside.get(), "Mark as Read")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !(*store->message(mail[3].id()))->isUnread; }));
    EXPECT_TRUE((*store->message(mail[2].id()))->isUnread);
}

// In Sent a conversation's row shows the user's own reply; answering it from
// the row's menu answers the other person, as the reading pane does.
TEST_F(RowMenuTest, ReplyingFromAConversationsRowAnswersTheNewestMessageFromSomeoneElse)
{
    prefs->setSmartInbox(false);
    const MailMessage theirs = message("a/INBOX", 1, "zoe@example.org");
    const MailMessage mine = message("a/Sent", 2, "a@example.com", [&](MailMessageFields &f) {
        // Naming the other message's ID as the one answered is what joins the two into a
        // conversation. With grouping on, Sent then has one row, and its message is the user's
        // own.
        f.inReplyTo = theirs->messageID;
        f.subject = theirs->subject;
    });
    store->listState().setGroupsConversations(true);
    store->listState().selectMailbox(Mailbox::folder("a/Sent"));
    makeRows();
    MessageTable table(rows.get());
    ASSERT_EQ(table.rowModel()->rowCount(), 1);
    ASSERT_EQ(table.rowModel()->item(0).message.id(), mine.id());
    QStringList composed;
    table.rowMenuHooks.composeFor = [&](Draft::Kind kind, const QString &id) {
        // Each entry is the kind's number and the message id, so one list checks what was
        // composed, for which message and in what order.
        composed << QStringLiteral("%1 %2").arg(int(kind)).arg(id);
    };
    std::unique_ptr<QMenu> menu(table.rowMenu(0, nullptr));
    item(menu.get(), "Reply")->trigger();
    item(menu.get(), "Forward")->trigger();
    EXPECT_EQ(composed, QStringList({QStringLiteral("%1 %2").arg(int(Draft::Kind::reply)).arg(theirs.id()),
                                     QStringLiteral("%1 %2").arg(int(Draft::Kind::forward)).arg(theirs.id())}));

    // Without conversations the row is the one message, the user's own.
    store->listState().setGroupsConversations(false);
    // The table has one row both before and after grouping is turned off, so the row count can't
    // tell when it has caught up. The row's own count of messages, now one, does.
    ASSERT_TRUE(waitUntil([&] { return table.rowModel()->rowCount() == 1 && table.rowModel()->item(0).count == 1; }));
    composed.clear();
    // The earlier menu was built for the conversation. A new one is needed for the row as it now
    // stands, and its reply goes to the user's own message.
    std::unique_ptr<QMenu> single(table.rowMenu(0, nullptr));
    item(single.get(), "Reply")->trigger();
    EXPECT_EQ(composed, QStringList{QStringLiteral("%1 %2").arg(int(Draft::Kind::reply)).arg(mine.id())});
}

TEST_F(RowMenuTest, DeletingForGoodFromTheMenuAsksFirst)
{
    prefs->setSmartInbox(false);
    const MailMessage m = message("a/Trash", 1);
    store->listState().selectMailbox(Mailbox::folder("a/Trash"));
    makeRows();
    MessageTable table(rows.get());
    ASSERT_EQ(table.rowModel()->rowCount(), 1);
    std::unique_ptr<QMenu> menu(table.rowMenu(0, nullptr));
    ASSERT_TRUE(item(menu.get(), "Delete Permanently"));
    item(menu.get(), "Delete Permanently")->trigger();
    // The menu item only records which message is to go for good. The message is still in the
    // store until that question is answered.
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    EXPECT_EQ(store->moves().permanentDeletion()->ids, QStringList{m.id()});
    EXPECT_TRUE(store->message(m.id()));
}

// ---- labels and snooze ----

TEST_F(RowMenuTest, LabelsPutALabelOnEveryMessageOrTakeItOff)
{
    const MailMessage one = message("a/INBOX", 1);
    const MailMessage two = message("a/INBOX", 2);
    // With no labels yet the submenu holds just the item for a new one, without a separator above
    // it.
    QMenu *labels = submenu(menuFor({one, two}), "Labels");
    ASSERT_TRUE(labels);
    EXPECT_EQ(titlesWithChecks(labels), (QStringList{"New Label…"}));

    const MailLabel a = store->labels().addLabel("A", MailLabel::Tint::red);
    store->labels().setLabel(a.id, {one}, true);
    labels = submenu(menuFor({one, two}), "Labels");
    EXPECT_EQ(titlesWithChecks(labels), (QStringList{"A", "—", "New Label…"}));   // partly on: unchecked
    // From a state where one of two messages has the label, choosing it puts it on the other as
    // well. Only when both have it does the item show a check, and choosing it then takes the
    // label off.
    item(labels, "A")->trigger();
    EXPECT_TRUE(store->labels().hasLabel(*store->message(two.id()), a.id));
    // The submenu is fetched from a new menu after each change, because the check marks are those
    // of the moment the menu was built.
    labels = submenu(menuFor({one, two}), "Labels");
    EXPECT_EQ(titlesWithChecks(labels).first(), "[x] A");
    item(labels, "A")->trigger();
    EXPECT_FALSE(store->labels().hasLabel(*store->message(one.id()), a.id));

    item(labels, "New Label…")->trigger();
    // The ids went into the menu as a set, which has no order, so they are compared as sets.
    EXPECT_EQ(QSet<QString>(store->requests().newLabelFor().cbegin(), store->requests().newLabelFor().cend()),
              (QSet<QString>{one.id(), two.id()}));
}

TEST_F(RowMenuTest, SnoozeOffersLaterTimesAndWakesSnoozedMail)
{
    const MailMessage one = message("a/INBOX", 1);
    const MailMessage two = message("a/INBOX", 2);
    QMenu *snooze = submenu(menuFor({one, two}), "Snooze");
    ASSERT_TRUE(snooze);
    QStringList shown = titlesWithChecks(snooze);
    EXPECT_FALSE(shown.contains("Unsnooze"));
    // At least one time and the separator must come before this item, hence index 2 or more.
    ASSERT_GE(shown.indexOf("Choose a Time…"), 2);
    // The titles before the first separator are the offered times, each ending in its time in
    // brackets. Without a separator, mid would take the whole list, and "Choose a Time…" would
    // then fail the check.
    for (const QString &t : shown.mid(0, shown.indexOf("—")))
        EXPECT_TRUE(t.endsWith(')') && t.contains(" (")) << t.toStdString();
    item(snooze, "Choose a Time…")->trigger();
    ASSERT_TRUE(store->requests().snoozeTimeRequest());
    const qint64 first = store->requests().snoozeTimeRequest()->count;
    item(snooze, "Choose a Time…")->trigger();
    // The request carries a count that goes up with each choice, so asking again for the same
    // messages still differs from the request before.
    EXPECT_EQ(store->requests().snoozeTimeRequest()->count, first + 1);

    Snooze s;
    s.accountID = "a";
    // A snooze record refers to its message by account and message ID, not by the store's own id.
    // Only the second message gets one, and that is enough for Unsnooze to be offered for both.
    s.messageID = *two->messageID;
    s.until = Date::fromSecondsSince1970(Date::now().secondsSince1970() + 3600);
    store->snoozing().setRecords({s});
    shown = titlesWithChecks(submenu(menuFor({one, two}), "Snooze"));
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.mid(shown.size() - 2), (QStringList{"—", "Unsnooze"}));
}

TEST(LaterChoicesByTime, TheEarliestTimeComesFirst)
{
    // Time zone and locale are fixed, so the result is the same on machines set up differently.
    LaterCalendar cal;
    cal.timeZone = QTimeZone::utc();
    cal.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    const auto at = [](int d, int h, int mi) {
        // Only the day and the time vary. The 17th of December 2026 is a Thursday, so the weekend
        // and the next week both still lie ahead.
        return Date::fromDateTime(QDateTime(QDate(2026, 12, d), QTime(h, mi), QTimeZone::utc()));
    };
    struct Case {
        const char *name;
        Date now;
        QStringList titles;
    };
    const QList<Case> cases = {
        // Later Today (19:00) falls after This Evening (18:00).
        {"Thursday 15:30", at(17, 15, 30), {"This Evening", "Later Today", "Tomorrow Morning", "This Weekend", "Next Week"}},
        {"Thursday 09:10", at(17, 9, 10), {"Later Today", "This Evening", "Tomorrow Morning", "This Weekend", "Next Week"}},
    };
    for (const Case &c : cases) {
        QStringList titles;
        for (const LaterDates::Choice &choice : laterChoicesByTime(c.now, cal))
            titles << choice.title;
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

// ---- smart inbox and follow-ups ----

TEST_F(RowMenuTest, SmartInboxItemsFollowTheSettingsAndTheMessages)
{
    // One message received and one sent, because some smart-inbox items look at received mail and
    // the reminder looks at mail the user sent.
    const MailMessage received = message("a/INBOX", 1);
    const MailMessage sent = message("a/Sent", 2, "a@example.com");

    prefs->setSmartInbox(false);
    QStringList shown = titlesWithChecks(menuFor({received, sent}));
    for (const char *t : {"Move Sender To ▸", "Mark as Needs Reply", "Mark as Done", "Remind Me If No Reply ▸"})
        EXPECT_FALSE(shown.contains(t)) << t;

    prefs->setSmartInbox(true);
    prefs->setSmartCategoriesOff({"updates"});
    QMenu *menu = menuFor({received, sent});
    shown = titlesWithChecks(menu);
    const int at = shown.indexOf("Snooze ▸");
    ASSERT_GE(at, 0);
    // Whether the message needs a reply is the store's judgement, so the expected title is taken
    // from there. The three smart items must follow Snooze directly, in this order.
    const QString needs = store->smartInbox().needsReply(received) ? "Mark as Done" : "Mark as Needs Reply";
    EXPECT_EQ(shown.mid(at + 1, 3), (QStringList{"Move Sender To ▸", needs, "Remind Me If No Reply ▸"}));
    QStringList categories = titlesWithChecks(submenu(menu, "Move Sender To"));
    EXPECT_FALSE(categories.contains(MailCategory(MailCategory::updates).title()));
    // The first entry may carry a check, so the mark is stripped before its title is compared.
    // This checks the order and not which category is set.
    EXPECT_EQ(categories.first().remove("[x] "), MailCategory(MailCategory::primary).title());
    // One received message: its category is checked.
    categories = titlesWithChecks(submenu(menuFor({received}), "Move Sender To"));
    EXPECT_EQ(categories.filter("[x] ").size(), 1);

    // The row's own message is one the user sent: no category for the others.
    shown = titlesWithChecks(menuFor({received, sent}, sent.id()));
    EXPECT_FALSE(shown.contains("Move Sender To ▸"));

    prefs->setMarksNeedsReply(false);
    shown = titlesWithChecks(menuFor({received, sent}));
    EXPECT_FALSE(shown.contains(needs));
    // Turning the needs-reply marks off takes away their item and leaves the reminder, which
    // doesn't hang on that setting.
    EXPECT_TRUE(shown.contains("Remind Me If No Reply ▸"));

    // A reminder a day ahead on the sent message. The menu then offers to set it again or to stop
    // waiting, in place of the first-time item.
    store->followUps().remindIfNoReply({sent.id()}, Date::fromSecondsSince1970(Date::now().secondsSince1970() + 86400));
    ASSERT_FALSE(store->followUps().records().isEmpty());
    shown = titlesWithChecks(menuFor({received, sent}));
    EXPECT_TRUE(shown.contains("Remind Me Again ▸"));
    EXPECT_TRUE(shown.contains("Stop Waiting"));
    EXPECT_FALSE(shown.contains("Remind Me If No Reply ▸"));
    item(menuFor({sent}), "Stop Waiting")->trigger();
    EXPECT_TRUE(store->followUps().records().isEmpty());
}

TEST_F(RowMenuTest, TheFramesListHandsItsMessageItemsToTheApplication)
{
    prefs->setSmartInbox(false);
    const MailMessage m = message("a/INBOX", 1);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    // The pane is given a pointer to this shell through the context. Declared before the pane, the
    // shell outlives it.
    FakeShell shell;
    FrameContext context;
    context.shell = &shell;
    RegisteredViews views;
    addSidebarViews(views, store.get());
    addListViews(views, store.get());
    std::unique_ptr<QWidget> made(views.make(FrameViews::Slot::list, Screen::mail, context, nullptr));
    auto *pane = qobject_cast<MessageListPane *>(made.get());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowModel()->rowCount() == 1; }));
    std::unique_ptr<QMenu> menu(pane->table()->rowMenu(0, nullptr));
    // Triggered in the order in which the calls are expected further down, since the fake shell
    // keeps one list of what it was asked.
    for (const char *title : {"Reply All", "Add to Reminders", "Print…", "Add to Desktop"})
        item(menu.get(), title)->trigger();
    QMenu *moveTo = submenu(menu.get(), "Move To");
    ASSERT_TRUE(moveTo);
    // Every folder of the account, role folders in their order, none disabled.
    EXPECT_EQ(titlesWithChecks(moveTo), (QStringList{"Search Folders…", "—", "Inbox", "Drafts", "Sent", "Archive", "Spam",
                                           "Trash", "—", "Choose Folders…"}));
    item(moveTo, "Search Folders…")->trigger();
    EXPECT_EQ(shell.calls, (QStringList{QString("composeFor %1 %2").arg(int(FrameShell::ComposeKind::replyAll)).arg(m.id()),
                                        "keepAsReminder " + m.id(), "printMessages " + m.id(),
                                        "addToDesktop " + m.id(), "openMovePalette " + m.id()}));
    // An item with nothing behind it would have left a notice that it isn't available. None was
    // left, so each one triggered here reached the shell.
    EXPECT_FALSE(store->notices().notice().has_value());
}

TEST_F(RowMenuTest, ThePalettesSlotShowsTheMovePaletteWhileTheShellNamesMessages)
{
    const MailMessage m = message("a/INBOX", 1);
    RegisteredViews views;
    addSidebarViews(views, store.get());
    addListViews(views, store.get());
    // The list builds no palette: none may open onto nothing.
    EXPECT_FALSE(views.presentsPalette(FrameViews::Palette::move));
    EXPECT_FALSE(views.presentsPalette(FrameViews::Palette::search));
    EXPECT_FALSE(views.presentsPalette(FrameViews::Palette::label));
    FakeShell shell;
    QWidget window;
    window.resize(900, 700);
    auto *before = new QLineEdit(&window);
    auto *host = palettesIn(window, shell);
    window.show();
    before->setFocus();
    EXPECT_FALSE(host->findChild<MovePalette *>());

    // The shell's list of messages is set before the signal. The host reads it when told of the
    // change, and makes the palette only then.
    shell.movePalette = QStringList{m.id()};
    emit shell.palettesChanged();
    auto *palette = host->findChild<MovePalette *>();
    ASSERT_TRUE(palette);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(palette->geometry(), host->rect());
    // Escape closes through the shell, and focus goes back.
    QTest::keyClick(palette->field(), Qt::Key_Escape);
    EXPECT_TRUE(shell.calls.contains("closeMovePalette"));
    EXPECT_FALSE(shell.movePalette.has_value());
    // Closing hides the palette at once, but the object itself goes later through a deferred
    // deletion. The events for that are sent by hand, as no event loop runs here. After that the
    // raw pointer must not be used, and only the QPointer can tell.
    EXPECT_FALSE(palette->isVisible());
    QPointer<MovePalette> gone(palette);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // Asks the window which of its widgets would have the keyboard. That holds even if the window
    // isn't the active one, where hasFocus would say no.
    EXPECT_EQ(window.focusWidget(), before);
}

// A palette that closes hands the keyboard back without passing it along
// the window first: nothing before it in the window (the rail) takes the
// keyboard or shows a focus frame, whether something had the keyboard
// before it opened or nothing had.
TEST_F(RowMenuTest, AClosingPaletteLeavesNoFocusFrameOnTheWindow)
{
    const MailMessage m = message("a/INBOX", 1);
    for (const bool focusedBefore : {true, false}) {
        SCOPED_TRACE(focusedBefore ? "the list had the keyboard" : "nothing had the keyboard");
        FakeShell shell;
        QWidget window;
        window.resize(900, 700);
        // Made first, so it comes first in the window's tab order. If the closing palette let the
        // keyboard move along that order, it could land here.
        auto *rail = new QPushButton("Inbox", &window);
        rail->setFocusPolicy(Qt::StrongFocus);
        auto *before = new QLineEdit(&window);
        before->move(0, 40);
        auto *host = palettesIn(window, shell);
        window.show();
        QApplication::setActiveWindow(&window);
        // The checks on hasFocus need an active window, since a widget in an inactive one doesn't
        // have the keyboard.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // In the second pass, whatever got the keyboard when the window was shown gives it up, so
        // the palette opens with nothing to hand it back to.
        if (focusedBefore)
            before->setFocus();
        else if (QWidget *f = window.focusWidget())
            f->clearFocus();
        // Qt sets this on a window when the focus is moved by keyboard, and focus frames are drawn
        // by it. Cleared here, it can be true at the end only if something after this point set
        // it.
        window.setAttribute(Qt::WA_KeyboardFocusChange, false);
        struct FocusCount : QObject {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // Counts each arrival of the keyboard, so a focus that passes over the rail and
                // moves on at once is caught too. Checking hasFocus at the end would miss it.
                // Returning false lets the event through to the button.
                count += event->type() == QEvent::FocusIn;
                return false;
            }
        } railFocus;
        // Installed after the window is active and the starting focus is settled, so that the
        // set-up itself isn't counted.
        rail->installEventFilter(&railFocus);
        shell.movePalette = QStringList{m.id()};
        emit shell.palettesChanged();
        auto *palette = host->findChild<MovePalette *>();
        ASSERT_TRUE(palette);
        ASSERT_TRUE(test::waitUntil([&] { return palette->field()->hasFocus(); }));
        QTest::keyClick(palette->field(), Qt::Key_Escape);
        ASSERT_FALSE(shell.movePalette.has_value());
        // Lets queued focus changes and the palette's closing finish before the count is read.
        QApplication::processEvents();
        rail->removeEventFilter(&railFocus);
        EXPECT_EQ(railFocus.count, 0);
        EXPECT_FALSE(rail->hasFocus());
        EXPECT_FALSE(window.testAttribute(Qt::WA_KeyboardFocusChange)) << "a focus frame shows";
        if (focusedBefore) {
            // Only the pass that began with a focused field has a widget to return to. The other
            // pass checks just that the rail was left alone and no frame shows.
            EXPECT_EQ(window.focusWidget(), before) << (window.focusWidget() ? window.focusWidget()->metaObject()->className() : "none");
        }
    }
}
