// Renders the message list with fifty real-looking messages (unread,
// starred, attachments, conversations, labels, a login code, a selection of
// several and a hovered row), the one-line layout, Drafts, and the empty
// state under the error banner, light and dark, to <build>/gallery for
// people to look at; nothing is compared.

#include "app/mail/LibraryMail.h"
#include "ListFixture.h"
#include "support/PoolHold.h"

#include "core/PaletteChoices.h"
#include "mail/model/MailLabels.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/Notices.h"
#include "mail/store/Searches.h"
#include "mail/store/Snoozes.h"
#include "support/Gallery.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/window/MailView.h"
#include <QLabel>
#include "ui/list/TroubleLine.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/palette/MovePalette.h"
#include "ui/list/PullToRefresh.h"
#include "ui/menus/RowMenu.h"
#include "platform/base/WorkPools.h"
#include "ui/kit/NotionistAvatar.h"

#include <QApplication>
#include <QDir>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QThreadPool>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Changes only the disabled colours of the gallery's palette. Three text roles are set because
// widgets differ in the role they draw their text with, and a menu's disabled titles should look
// the same as a button's. Light is set to the window's own colour, so what is drawn in it vanishes
// into the ground.
QPalette listPaletteFor(bool light)
{
    QPalette p = galleryPalette(light);
    const QColor ground = p.color(QPalette::Window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, light ? QColor(170, 170, 170) : QColor(110, 110, 110));
    // No etched shadow under disabled titles.
    p.setColor(QPalette::Disabled, QPalette::Light, ground);
    return p;
}

struct Sample {
    const char *name;
    const char *address;
    const char *subject;
    const char *snippet;
};

// Tests rely on the order. fill() gives attachments to entries 3 and 8, the invoice and the trip
// photos, and takes the subject from entry 4 after the first round of ten. The long inbox picks
// the even entries, the five sent by a person. Add new samples with those positions in mind.
const Sample samples[] = {
    {"Maya Lindqvist", "maya@northwind.example", "Bridge drawings, revision C", "I marked the two joints we talked about on sheet 4; the rest is unchanged."},
    {"GitHub", "noreply@github.example", "[quillbox] Pull request #412 merged", "The list now keeps its place while mail arrives above it."},
    {"Tomás Herrera", "tomas@herrera.example", "Dinner on Saturday?", "We found a place near the river, seven o'clock if that works for you both."},
    {"Acme Billing", "billing@acme.example", "Your invoice for December", "Invoice 2026-118 is attached. The amount will be charged on the 20th."},
    {"Priya Natarajan", "priya@studio.example", "Re: Site visit notes", "Thanks, the photos help a lot. Can we move the walk-through to Thursday?"},
    {"Lufthansa", "info@flights.example", "Your boarding pass: FRA → OSL", "Gate B42 closes 20 minutes before departure. Have a good flight."},
    {"Jonas Weber", "jonas@weber.example", "Quarterly numbers", "The sheet has a tab per region; Nordics are still missing two weeks."},
    {"Sign-in", "security@accounts.example", "Your sign-in code", "Your code is 482913. It expires in ten minutes."},
    {"Lena Fischer", "lena@fischer.example", "Photos from the trip", "Twenty-three of them, the good ones are at the end."},
    {"The Weekly Loop", "news@loop.example", "Issue 88: quieter tools", "This week: why fewer notifications made a team faster, and more."},
};

} // namespace

// The parameter is true for light and false for dark. It picks the colour scheme, the widgets'
// palette and the suffix of the file name, so the two runs of a test leave two pictures side by
// side.
class ListGalleryTest : public ListTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
    }
    // The pane goes first, as it was built over the store. PaletteChoices::current() outlives the
    // test, so it is put back to dark while `prefs` still exists; a light run would otherwise
    // colour the tests after it.
    void TearDown() override
    {
        pane.reset();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        ListTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }

    // Lays out fifty messages whose traits follow from their number i, so a test can pick a row by
    // what it shows: messages[2] has both labels, messages[6] is pinned. A lower number is newer
    // mail. Every third message, from number 2 on, belongs to account b, the others to a.
    void fill()
    {
        prefs->setMailAccounts({makeAccount("a", "ann@work.example"), makeAccount("b", "ann@home.example")});
        standardAccounts();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        const MailLabel family = store->labels().addLabel("Family", MailLabel::Tint::green);
        const MailLabel urgent = store->labels().addLabel("Urgent", MailLabel::Tint::red);
        const double now = Date::now().secondsSince1970();
        QList<MailMessage> mail;
        for (int i = 0; i < 50; ++i) {
            const Sample &s = samples[i % 10];
            const QString account = i % 3 == 2 ? "b" : "a";
            // Spreads the rows over several date groups: numbers 0 to 3 are 0 to 4.5 hours old, 4
            // to 8 are 24 to 28 hours old, and from 9 on each is nine hours older than the last,
            // from 81 hours up to 441, about 18 days.
            const double hoursAgo = i < 4 ? i * 1.5 : i < 9 ? 20 + i : i * 9.0;
            mail << makeMessage(account + "/INBOX", quint32(i + 1), account, 0, [&](MailMessageFields &f) {
                f.from = MailAddress(s.name, s.address);
                // Numbers 14, 24, 34 and 44 get no subject, to show how a row without one looks;
                // number 4 keeps its own.
                f.subject = i >= 10 && i % 10 == 4 ? QString() : QString::fromUtf8(s.subject);
                f.snippet = QString::fromUtf8(s.snippet);
                f.date = Date::fromSecondsSince1970(now - hoursAgo * 3600);
                f.isUnread = i % 4 == 0 || i == 1 || i == 7;
                f.isFlagged = i % 7 == 3;
                f.hasAttachments = i % 10 == 3 || i % 10 == 8;
                f.messageID = QStringLiteral("<g%1@example.com>").arg(i);
                // Replies point to older mail: number 12, 108 hours old, answers number 22, 198
                // hours old. These links give the tests that group conversations something to
                // group.
                if (i == 12 || i == 13)
                    f.inReplyTo = QStringLiteral("<g%1@example.com>").arg(i + 10);
                if (i == 22 || i == 23)
                    f.subject = QString::fromUtf8(samples[(i - 10) % 10].subject);
            });
        }
        put(mail);
        // Message 2 gets both labels, so one row has to find room for two.
        store->labels().setLabel(family.id, {mail[2], mail[8]}, true);
        store->labels().setLabel(urgent.id, {mail[0], mail[2]}, true);
        // A pin is the account and the Message-ID joined by a bar. Message 6 is in account a, as 6
        // % 3 is 0, so the key starts with a.
        store->listState().setPins({QStringLiteral("a|<g6@example.com>")});
        messages = mail;
    }
    // Builds a new pane, shows it and saves its picture under the name and the run's suffix.
    // `before` runs once the window is up, so it can hover rows and open things over a table that
    // has its size. The function returns void because the ASSERT macros of gtest need that.
    void showPane(const QString &name, const std::function<void()> &before = {}, int width = 440)
    {
        // Replaces the pane of an earlier call, so pointers into the old one are dead after this
        // line.
        pane = std::make_unique<MessageListPane>(store.get());
        pane->setPalette(listPaletteFor(GetParam()));
        pane->table()->setPalette(listPaletteFor(GetParam()));
        pane->resize(width, 980);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        if (before)
            before();
        ASSERT_TRUE(waitPastPostedEvents()); // what `before` changed is laid out
        const QString path = renderToGallery(pane.get(), name + suffix());
        EXPECT_TRUE(QFileInfo::exists(path));
    }

    QList<MailMessage> messages;
    std::unique_ptr<MessageListPane> pane;
};

TEST_P(ListGalleryTest, TheInboxWithThreadsASelectionAndAHoveredRow)
{
    fill();
    store->listState().setGroupsConversations(true);
    store->listState().selectMailbox(Mailbox::allInboxes());
    showPane("list-inbox", [&] {
        // Message 6 is the pinned one, so the picture has a pinned row among the chosen.
        store->listState().setSelection({messages[5].id(), messages[6].id(), messages[8].id()});
        pane->table()->setHoveredRow(2);
    });
}

// Select All over a long inbox: the page chosen as the press shows it, while
// the rest of the rows are still being shaped, and the list once they came.
// The two look the same but for the scroll bar.
TEST_P(ListGalleryTest, EveryMessageChosenBeforeAndAfterTheRestOfTheRowsCome)
{
    fill();
    QList<MailMessage> older;
    const double now = Date::now().secondsSince1970();
    // One message a day, from 30 days back, all older than the 18 days fill() covers, so they line
    // up below its mail. Their uids start at 1000 and their Message-IDs have a prefix of their
    // own, clear of the fifty already in the inbox.
    for (int i = 0; i < 17000; ++i) {
        // From people: mail the smart inbox keeps among the rows.
        const Sample &s = samples[(i % 5) * 2];
        older << makeMessage("a/INBOX", quint32(1000 + i), "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress(s.name, s.address);
            f.subject = QString::fromUtf8(s.subject) + QStringLiteral(", part %1").arg(i + 1);
            f.snippet = QString::fromUtf8(s.snippet);
            f.date = Date::fromSecondsSince1970(now - (30 + i) * 86400.0);
            f.messageID = QStringLiteral("<old%1@example.com>").arg(i);
        });
    }
    put(older);
    store->listState().selectMailbox(Mailbox::allInboxes());
    // showPane isn't used here because the checks and two more pictures fall between building the
    // pane and the end of the growing.
    pane = std::make_unique<MessageListPane>(store.get());
    pane->setPalette(listPaletteFor(GetParam()));
    pane->table()->setPalette(listPaletteFor(GetParam()));
    pane->resize(440, 980);
    renderToGallery(pane.get(), "list-before-select-all" + suffix());
    // The test needs a list that has shaped a first page and no more; with every row already
    // there, nothing would be left to grow after Select All.
    ASSERT_TRUE(pane->table()->rowModel()->ids().size() < 1000);
    pane->rows()->selectAll();
    ASSERT_TRUE(pane->rows()->growing());
    EXPECT_LT(pane->table()->rowModel()->ids().size(), 1000);
    // The page is taken with grab() and the row count is checked on both sides of it, so the
    // picture surely dates from before the rest of the rows came.
    const QString page = QDir(galleryDir()).filePath("list-all-chosen-page" + suffix() + ".png");
    EXPECT_TRUE(pane->grab().save(page, "PNG"));
    EXPECT_LT(pane->table()->rowModel()->ids().size(), 1000);
    ASSERT_TRUE(waitUntil([&] { return !pane->rows()->growing(); }));
    const QString path = renderToGallery(pane.get(), "list-all-chosen" + suffix());
    // After the growing, the table has to hold as many rows as the content behind it, not just
    // more than before.
    EXPECT_EQ(pane->table()->rowModel()->ids().size(), pane->rows()->content().ids.size());
    EXPECT_GT(pane->table()->rowModel()->ids().size(), 17000);
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The rows as the first paint draws them while their faces are still being
// made on a worker: each face's ground stands in for it.
TEST_P(ListGalleryTest, TheRowsBeforeTheirFacesAreMade)
{
    fill();
    store->listState().selectMailbox(Mailbox::allInboxes());
    pane = std::make_unique<MessageListPane>(store.get());
    pane->setPalette(listPaletteFor(GetParam()));
    pane->table()->setPalette(listPaletteFor(GetParam()));
    pane->resize(440, 640);
    // Enough rows to fill the pane must be there before the worker threads are held, since the
    // picture is of rows without faces and not of an empty list.
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowModel()->rowCount() > 8; }));
    // The order matters. Running jobs finish and what they posted is delivered, and only then are
    // the faces dropped; a job ending later could put a face back. The pixmap cache is emptied
    // too, so no drawn face is left there.
    longJobs().waitForDone();
    QCoreApplication::sendPostedEvents();
    NotionistAvatar::forgetFaces();
    QPixmapCache::clear();
    // The long jobs' threads are held until the picture is taken.
    PoolHold held(longJobs());
    // Declared after `held`, so it runs before `held` is destroyed, also when the ASSERT below
    // leaves early. It lets the waiting jobs run and sees them finished while the pane and the
    // store are still there.
    const auto open = qScopeGuard([&] {
        held.open();
        longJobs().waitForDone();
    });
    // Shown only now, with the faces forgotten and the threads held, so the first paint finds no
    // face and can't get one.
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    const QString path = QDir(galleryDir()).filePath("list-faces-not-made" + suffix() + ".png");
    EXPECT_TRUE(pane->grab().save(path, "PNG"));
}

TEST_P(ListGalleryTest, TheOneLineLayoutAndTheDotLook)
{
    // Set before showPane builds the pane, so its rows start out in this layout.
    prefs->setCompactMode(true);
    prefs->setUnreadLook(UnreadLook::washed);
    fill();
    store->listState().selectMailbox(Mailbox::allInboxes());
    showPane("list-one-line", [&] {
        store->listState().setSelection({messages[3].id()});
        pane->table()->setHoveredRow(1);
    });
}

TEST_P(ListGalleryTest, CompactRowsWithoutAvatarsAndAStrip)
{
    // As with the one-line layout, the preferences come before the pane. The mailbox with both
    // accounts is used so that rows of each appear in the one picture.
    prefs->setListDensity(ListDensity::compact);
    prefs->setListShowsAvatars(false);
    prefs->setSidebarAccountStyle(SidebarAccountStyle::colour);
    fill();
    store->listState().selectMailbox(Mailbox::allInboxes());
    showPane("list-compact", [&] { pane->table()->setHoveredRow(4); });
}

TEST_P(ListGalleryTest, DraftsWithTheirChip)
{
    fill();
    // One draft with a subject and a snippet, dated now, and one three days old without a subject,
    // so the chip is seen beside a full title and beside a missing one.
    put({makeMessage("a/Drafts", 1, "a", 0, [](MailMessageFields &f) {
             f.subject = "Notes for Monday";
             f.snippet = "Agenda: the bridge, the budget, the new hire.";
             f.from = MailAddress("Ann", "ann@work.example");
             f.isUnread = false;
             f.date = Date::now();
         }),
         makeMessage("a/Drafts", 2, "a", 0, [](MailMessageFields &f) {
             f.subject = QString();
             f.from = MailAddress("Ann", "ann@work.example");
             f.isUnread = false;
             f.date = Date::fromSecondsSince1970(Date::now().secondsSince1970() - 86400 * 3);
         })});
    store->listState().selectMailbox(Mailbox::folder("a/Drafts"));
    showPane("list-drafts");
}

TEST_P(ListGalleryTest, TheRowMenuAndItsLabelsSubmenu)
{
    fill();
    store->listState().setGroupsConversations(true);
    store->listState().selectMailbox(Mailbox::allInboxes());
    showPane("list-menu-pane", [&] { store->listState().setSelection({messages[2].id()}); });
    // Looks for the row by `contains`, since with conversations grouped a row can stand for
    // several messages and message 2 need not be the one on top.
    const int row = [&] {
        for (int r = 0; r < pane->table()->rowModel()->rowCount(); ++r)
            if (pane->table()->rowModel()->item(r).ids.contains(messages[2].id()))
                return r;
        return 0;
    }();
    // Made without a parent, so the unique_ptr owns the menu; its submenus go with it.
    std::unique_ptr<QMenu> menu(pane->table()->rowMenu(row, nullptr));
    ASSERT_TRUE(menu);
    menu->setPalette(listPaletteFor(GetParam()));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(menu.get(), "list-row-menu" + suffix())));
    for (QAction *a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Labels")) {
            // A submenu is a widget of its own, so it gets the palette and is rendered by itself,
            // without being opened.
            a->menu()->setPalette(listPaletteFor(GetParam()));
            EXPECT_TRUE(QFileInfo::exists(renderToGallery(a->menu(), "list-row-menu-labels" + suffix())));
        }
}

TEST_P(ListGalleryTest, TheEmptyStateUnderTheErrorBanner)
{
    // standardAccounts() instead of fill(): the mailbox has to stay empty for the empty state to
    // show below the banner.
    standardAccounts();
    store->listState().selectMailbox(Mailbox::folder("b/INBOX"));
    store->notices().setLastError(QStringLiteral("Couldn't load Inbox (User b): the server refused the password."));
    store->notices().setLastErrorHelp(SignInFailure::Help{QStringLiteral("How to make an app password"),
                                                QUrl(QStringLiteral("https://example.com/help"))});
    showPane("list-empty");
    EXPECT_TRUE(pane->errorBanner()->isVisible());
}

// The warning is whole at every width the list takes, its narrowest first:
// the sentence's lines all have their room, none is cut.
TEST_P(ListGalleryTest, AFullDiskOverTheList)
{
    fill();
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    store->notices().noteDiskFull(Notices::DiskUse::mail, true);
    // The ends come from FullColumns, so the test follows if the limits of the list change. 440 is
    // the width of the other pictures, and its file has no width in the name.
    for (const int width : {int(FullColumns::listMinimum), 440, int(FullColumns::listMaximum)}) {
        SCOPED_TRACE(width);
        showPane(width == 440 ? QStringLiteral("list-disk-full") : QStringLiteral("list-disk-full-%1").arg(width), {}, width);
        // Fetched anew in each round, as showPane has just replaced the pane and its banner.
        ErrorBanner *banner = pane->errorBanner();
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->message(), Notices::diskFullText());
        // The label is found by its text, so the test doesn't depend on how the banner arranges
        // its children.
        QLabel *text = nullptr;
        for (QLabel *l : banner->findChildren<QLabel *>())
            if (l->text() == Notices::diskFullText())
                text = l;
        ASSERT_TRUE(text);
        // heightForWidth is the height the wrapped sentence needs at the width the label really
        // got; a smaller label would cut its last line. The next check asks the same of the banner
        // around the label.
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        EXPECT_GE(banner->height(), text->geometry().bottom());
    }
}

TEST_P(ListGalleryTest, TheMoveToMenusAndTheMovePalette)
{
    fill();
    QList<MailFolder> folders = store->directory().folders();
    // setFolders is handed the full list, so the new folders are added to the present ones. Bridge
    // lies inside Projects, which gives the menus a nested folder to show.
    folders << makeFolder("a/Projects", "a", MailFolder::Role::custom, QStringLiteral("Projects"))
            << makeFolder("a/Projects/Bridge", "a", MailFolder::Role::custom, QStringLiteral("Projects/Bridge"))
            << makeFolder("a/Receipts", "a", MailFolder::Role::custom, QStringLiteral("Receipts"))
            << makeFolder("a/Travel", "a", MailFolder::Role::custom, QStringLiteral("Travel"));
    store->directoryChanges().setFolders(folders);
    store->sessions().put("b", std::make_shared<FakeSession>());
    // One of the three is in account b while the message is in a, so the pictures cover a recent
    // folder of another account.
    prefs->setRecentMoveFolders({"a/Receipts", "b/Archive", "a/Projects/Bridge"});
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    const QString id = messages[3].id();
    showPane("list-move-palette", [&] {
        store->listState().setSelection({id});
        // The pane is the palette's parent and deletes it. The callback for closing does nothing,
        // as the palette has to stay open for the picture.
        auto *palette = new MovePalette(LibraryMail(store.get()).palette, {id}, [] {}, pane.get());
        palette->setPalette(listPaletteFor(GetParam()));
        palette->show();
        // Typing narrows the folders, and the step down puts the highlight on another match than
        // the first.
        QTest::keyClicks(palette->field(), "r");
        palette->model()->moveSelection(1);
    });
    // Menus are windows of their own: they take the application's look, as
    // in the running application, and draw their icons in it.
    const QPalette before = QApplication::palette();
    // This palette belongs to the whole process and is put back at the end of the test. Only
    // EXPECTs stand in between; an ASSERT there could return early and leave the palette to later
    // tests.
    QApplication::setPalette(listPaletteFor(GetParam()));
    std::unique_ptr<QMenu> actions(messageActionsMenu(store.get(), {id}, std::nullopt, {}, nullptr));
    for (QAction *a : actions->actions())
        if (a->menu() && a->text() == QStringLiteral("Move To")) {
            a->menu()->setPalette(listPaletteFor(GetParam()));
            EXPECT_TRUE(QFileInfo::exists(renderToGallery(a->menu(), "list-move-to-full" + suffix())));
        }
    actions->setPalette(listPaletteFor(GetParam()));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(actions.get(), "list-actions-menu" + suffix())));
    // The menu of a row is built in another way than the actions menu above, so its Move To gets a
    // picture of its own.
    std::unique_ptr<QMenu> row(pane->table()->rowMenu(0, nullptr));
    for (QAction *a : row->actions())
        if (a->menu() && a->text() == QStringLiteral("Move To")) {
            a->menu()->setPalette(listPaletteFor(GetParam()));
            EXPECT_TRUE(QFileInfo::exists(renderToGallery(a->menu(), "list-move-to-row" + suffix())));
        }
    QApplication::setPalette(before);
}

TEST_P(ListGalleryTest, PullingTheListDownArmsARefresh)
{
    fill();
    store->listState().selectMailbox(Mailbox::allInboxes());
    showPane("list-pull", [&] {
        // Eight updates of 11 add up to a pull of 88. No end of the scroll is fed, so the list is
        // still held down in the picture and the refresh is still armed at the check below.
        PullToRefresh *pull = pane->table()->pull();
        pull->feed(Qt::ScrollBegin, 0, true);
        for (int i = 0; i < 8; ++i)
            pull->feed(Qt::ScrollUpdate, 11, true);
    });
    EXPECT_TRUE(pane->table()->pull()->isArmed());
}

TEST_P(ListGalleryTest, SnoozedMail)
{
    fill();
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("a/Snoozed", "a", MailFolder::Role::custom, QStringLiteral("Snoozed"));
    store->directoryChanges().setFolders(folders);
    const double now = Date::now().secondsSince1970();
    // This list hides the fixture's put(), which is why the call after the loop is written
    // ListTest::put.
    QList<MailMessage> put;
    QList<Snooze> snoozes;
    for (int i = 0; i < 4; ++i) {
        // Takes samples 0, 3, 6 and 9, four different senders.
        const Sample &s = samples[(i * 3) % 10];
        // The message and its Snooze record share this Message-ID; it is what ties the time of
        // return to the row.
        const QString messageID = QStringLiteral("<snoozed%1@example.com>").arg(i);
        put << makeMessage("a/Snoozed", quint32(i + 1), "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress(s.name, s.address);
            f.subject = QString::fromUtf8(s.subject);
            f.snippet = QString::fromUtf8(s.snippet);
            f.date = Date::fromSecondsSince1970(now - 86400 * (i + 1));
            f.isUnread = i == 0;
            f.messageID = messageID;
        });
        // The first comes back in 5 hours and each next one two days later, the fourth in 6 days
        // and 5 hours, so the rows show near and far times.
        snoozes << Snooze{"a", messageID, Date::fromSecondsSince1970(now + 3600 * 5 + 86400 * i * 2), "INBOX",
                          QString::fromUtf8(s.subject)};
    }
    ListTest::put(put);
    store->snoozing().setRecords(snoozes);
    store->listState().selectMailbox(Mailbox::snoozed());
    showPane("list-snoozed");
}

// The header while searching through the palette (the server still
// searched), with a filter on, the sidebar hidden and its toggle in front.
TEST_P(ListGalleryTest, TheHeaderWhileSearchingWithTheSidebarHidden)
{
    fill();
    prefs->setMailSidebarHidden(true);
    store->listState().selectMailbox(Mailbox::allInboxes());
    showPane("list-header-search", [&] {
        // An empty function is enough: that it is set tells the pane there is a search palette.
        // The next test leaves it unset and types in the list instead.
        pane->toggleSearchPalette = [] {};
        pane->setProperty("showsSidebarToggle", true);
        store->listState().setShowsAttachmentsOnly(true);
        store->search().setSearchText("invoice");
        // Set by hand, with no real search behind it, so the searching state holds until the
        // picture is taken.
        store->search().setIsSearchingServer(true);
    });
}

// The search typed in the list while there is no search palette, in a Trash.
TEST_P(ListGalleryTest, TheSearchTypedInTheListInTheTrash)
{
    fill();
    put({makeMessage("a/Trash", 90, "a", 0, [](MailMessageFields &f) {
        f.from = MailAddress("Acme Billing", "billing@acme.example");
        f.subject = "Your invoice for November";
        f.snippet = "Invoice 2026-104 is attached.";
        f.date = Date::now();
    })});
    store->listState().selectMailbox(Mailbox::folder("a/Trash"));
    showPane("list-header-typed", [&] {
        pane->searchField()->setText("invoice");
        // Text typed in the field reaches the search with a delay; without the wait the picture
        // could show the Trash before it was searched.
        waitUntil([&] { return store->search().query() == "invoice"; });
    });
}

// The survey's invitation over the inbox, the search typed in the list.
TEST_P(ListGalleryTest, TheSurveyInvitation)
{
    fill();
    // A day in the past, 86400 seconds, so the survey may already be offered when the pane is
    // built.
    prefs->setSurveyEligibleFrom(Date::now().addingSeconds(-86400));
    store->listState().selectMailbox(Mailbox::allInboxes());
    showPane("list-survey");
    EXPECT_TRUE(pane->surveyCard());
}

// Runs each test twice; gtest numbers the runs in this order, so /0 is light and /1 is dark.
INSTANTIATE_TEST_SUITE_P(Frames, ListGalleryTest, ::testing::Values(true, false));
