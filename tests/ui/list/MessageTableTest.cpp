// The message table over real rows: selection both ways without echo, the
// scroll place kept while rows come and go above it, places kept per
// mailbox, hover buttons, the star, the Delete key, swipes from horizontal
// wheel deltas, and the hovered message prepared with remote content blocked.

#include "ListFixture.h"
#include "support/PoolHold.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/WindowRequests.h"

#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/list/PullToRefresh.h"
#include "mail/settings/MailPreferences.h"
#include "ui/sidebar/SidebarModel.h"

#include "platform/base/WorkPools.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/NotionistAvatar.h"

#include <QMenu>
#include <QMimeData>
#include <QPixmapCache>

#include <QApplication>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

class MessageTableTest : public ListTest {
protected:
    void TearDown() override
    {
        table.reset();
        ListTest::TearDown();
    }
    void show(int count, const std::function<void(MailMessageFields &)> &edit = {}, int height = 600)
    {
        standardAccounts();
        mail = inbox(count, edit ? edit : [](MailMessageFields &f) { f.isUnread = false; });
        put(mail);
        store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
        makeRows();
        table = std::make_unique<MessageTable>(rows.get());
        table->resize(420, height);
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }
    QPoint centreOf(int row) { return table->visualRect(table->rowModel()->index(row)).center(); }
    QString topID()
    {
        const QModelIndex i = table->indexAt(QPoint(1, 0));
        return table->rowModel()->ids().value(i.row());
    }
    int topOffset() { return -table->visualRect(table->indexAt(QPoint(1, 0))).top(); }

    QList<MailMessage> mail;
    std::unique_ptr<MessageTable> table;
};

TEST_F(MessageTableTest, SelectionGoesBothWaysWithoutEcho)
{
    show(30);
    int told = 0;
    QObject::connect(&store->storeSignals(), &StoreSignals::changed, [&](MailStore::Property p) { told += p == MailStore::Property::selection; });
    store->listState().setSelection({mail[4].id(), mail[6].id()});
    EXPECT_EQ(table->selectedIDs(), (QSet<QString>{mail[4].id(), mail[6].id()}));
    EXPECT_EQ(told, 1);   // the table's own change did not come back
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centreOf(2));
    EXPECT_EQ(store->listState().selection(), QSet<QString>{mail[2].id()});
}

TEST_F(MessageTableTest, RowsArrivingAboveTheFirstVisibleRowDoNotMoveIt)
{
    show(200);
    table->verticalScrollBar()->setValue(72 * 20 + 15);
    const QString before = topID();
    const int offset = topOffset();
    ASSERT_FALSE(before.isEmpty());
    // Two newer messages arrive at the top; one row below leaves.
    put({makeMessage("a/INBOX", 900, "a", -1), makeMessage("a/INBOX", 901, "a", -2)});
    store->removeStored({mail[150].id()});
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->ids().contains(QStringLiteral("a/INBOX|900")); }));
    EXPECT_EQ(topID(), before);
    EXPECT_EQ(topOffset(), offset);
    EXPECT_EQ(table->rowModel()->resets(), 1);   // row ranges, no reset
}

TEST_F(MessageTableTest, AtTheTopNewMailShowsOnTop)
{
    show(50);
    put({makeMessage("a/INBOX", 900, "a", -1)});
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->ids().value(0) == QStringLiteral("a/INBOX|900"); }));
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    EXPECT_EQ(topID(), "a/INBOX|900");
}

TEST_F(MessageTableTest, EachMailboxKeepsItsPlaceForTheProcess)
{
    show(100);
    put({makeMessage("b/INBOX", 1, "b")});
    table->verticalScrollBar()->setValue(72 * 3 + 10);
    const QString place = topID();
    const int offset = topOffset();
    ASSERT_GT(offset, 0);
    store->listState().selectMailbox(Mailbox::folder("b/INBOX"));
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    EXPECT_EQ(topID(), place);
    EXPECT_EQ(topOffset(), offset);
}

TEST_F(MessageTableTest, HoverButtonsAndTheStarActOnTheRow)
{
    prefs->setHoverActions({SwipeAction::read, SwipeAction::star, SwipeAction::delete_});
    show(10);
    QTest::mouseMove(table->viewport(), centreOf(1));
    ASSERT_EQ(table->hoveredRow(), 1);
    const QList<RowHoverItem> items = table->hoverItems(1);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].icon, MessageSwipe::look(MessageSwipe::Action::unread).icon);
    EXPECT_TRUE(items[2].isDestructive);
    // A click on the second button stars the row's message.
    const RowGeometry g = table->rowDelegate()->geometry(table->visualRect(table->rowModel()->index(1)),
                                                         table->rowModel()->item(1), true);
    ASSERT_EQ(g.hoverButtons.size(), 3);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, g.hoverButtons[1].center());
    ASSERT_TRUE(waitUntil([&] { return (*store->message(mail[1].id()))->isFlagged; }));
    EXPECT_TRUE(store->listState().selection().isEmpty());   // the click did not select
    // The star of a starred row takes it off again.
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->item(1).message->isFlagged; }));
    QTest::mouseMove(table->viewport(), centreOf(5));
    const RowGeometry starred = table->rowDelegate()->geometry(table->visualRect(table->rowModel()->index(1)),
                                                               table->rowModel()->item(1), false);
    ASSERT_FALSE(starred.star.isEmpty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, starred.star.center());
    EXPECT_TRUE(waitUntil([&] { return !(*store->message(mail[1].id()))->isFlagged; }));
}

TEST_F(MessageTableTest, TheDeleteKeyAndAHorizontalSwipeDelete)
{
    prefs->setSwipeLeft({SwipeAction::archive, SwipeAction::delete_});
    show(10);
    store->listState().setSelection({mail[2].id()});
    table->setFocus();
    QTest::keyClick(table.get(), Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return (*store->message(mail[2].id()))->folderID == "a/Trash"; }));
    // Swiping left far enough over a row runs its first left action.
    const QPoint at = centreOf(5);
    const QString id = table->rowModel()->ids()[5];
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(at, table->viewport()->mapToGlobal(at), QPoint(-100, 0), QPoint(-100, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(table->viewport(), &wheel);
    }
    EXPECT_TRUE(waitUntil([&] { return (*store->message(id))->folderID == "a/Archive"; }));
}

TEST_F(MessageTableTest, TheHoveredMessageIsPreparedWithRemoteContentBlocked)
{
    standardAccounts();
    // The user lets this sender's pictures load when the message is open.
    prefs->addImageSender(QStringLiteral("ann@example.com"));
    mail = inbox(5, [](MailMessageFields &f) {
        f.isUnread = false;
        f.isBodyLoaded = true;
        f.html = QStringLiteral("<p>Hi</p><img src=\"https://tracker.example/p.gif\">");
    });
    put(mail);
    makeRows();
    table = std::make_unique<MessageTable>(rows.get());
    table->resize(420, 400);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    QList<QPair<QString, bool>> prepared;
    table->prepareHovered = [&](const MailMessage &m, bool loadsRemote) { prepared.append({m.id(), loadsRemote}); };
    table->setHoveredRow(2);
    ASSERT_TRUE(waitUntil([&] { return !prepared.isEmpty(); }));
    EXPECT_EQ(prepared[0].first, table->rowModel()->item(2).opens.id());
    EXPECT_FALSE(prepared[0].second);
    // Passing quickly over rows prepares nothing.
    prepared.clear();
    table->setHoveredRow(3);
    table->setHoveredRow(4);
    table->setHoveredRow(std::nullopt);
    ASSERT_TRUE(waitPastTimers(std::chrono::milliseconds(MessageTable::hoverPauseMs * 2)));
    EXPECT_TRUE(prepared.isEmpty());
}

TEST_F(MessageTableTest, DraggedRowsCarryTheirMessagesInTheSidebarsPayload)
{
    show(10);
    store->listState().setGroupsConversations(false);
    QModelIndexList rowsDragged{table->rowModel()->index(3), table->rowModel()->index(1)};
    std::unique_ptr<QMimeData> data(table->rowModel()->mimeData(rowsDragged));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(SidebarModel::messagesMime));
    EXPECT_EQ(SidebarModel::messageIDs(data.get()),
              (QStringList{table->rowModel()->ids()[1], table->rowModel()->ids()[3]}));
}

TEST_F(MessageTableTest, ScrollingNearTheEndAsksForMoreRowsOncePerRowCount)
{
    show(700);
    ASSERT_EQ(table->rowModel()->ids().size(), 300);
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    EXPECT_EQ(table->rowModel()->ids().size(), 600);
    EXPECT_EQ(rows->rowLimit(), 600);
    // Scrolling again within the same rows asks for nothing more.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
    EXPECT_EQ(rows->rowLimit(), 600);
}

TEST_F(MessageTableTest, TheOlderMessagesFooterAsksOnceWhenItComesIntoView)
{
    show(5);
    EXPECT_FALSE(table->rowModel()->showsOlder());
    // The server counts more than the device holds.
    store->folderSyncState().setTotal("a/INBOX", 400);
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->showsOlder(); }));
    EXPECT_EQ(table->rowModel()->rowCount(), 6);
    EXPECT_EQ(table->rowModel()->flags(table->rowModel()->index(5)) & Qt::ItemIsSelectable, 0);
    EXPECT_EQ(table->rowModel()->data(table->rowModel()->index(5), Qt::SizeHintRole).toSize().height(), 44);
    EXPECT_EQ(table->olderAsks(), 1);
    table->verticalScrollBar()->setValue(0);
    EXPECT_EQ(table->olderAsks(), 1);
    // Older pages found the folder's oldest message: no footer, whatever the total.
    store->folderSyncState().noteOlderEnd("a/INBOX", 0, 1);
    ASSERT_TRUE(waitUntil([&] { return !table->rowModel()->showsOlder(); }));
    EXPECT_EQ(store->folderSyncState().totals().value("a/INBOX"), 400);
}

// The view lays rows out at the heights the table keeps, footer included.
TEST_F(MessageTableTest, EachRowIsLaidOutAtTheTablesHeight)
{
    show(5);
    store->folderSyncState().setTotal("a/INBOX", 400);
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->showsOlder(); }));
    const MessageTableModel &model = *table->rowModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table->visualRect(model.index(row)).height(), model.height(row));
    }
}

// The rows' faces are made on a worker once the rows arrive: the first paint
// of the table reads no drawing from its file.
TEST_F(MessageTableTest, TheFirstPaintDrawsTheAvatarsMadeBeforeIt)
{
    standardAccounts();
    mail = inbox(6);
    put(mail);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makeRows();
    QPixmapCache::clear();
    table = std::make_unique<MessageTable>(rows.get());
    table->resize(420, 600);
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->rowCount() >= 6; }));
    longJobs().waitForDone();
    QCoreApplication::sendPostedEvents();
    const int reads = IconSet::avatarReads();
    const int paints = table->rowDelegate()->paints();
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    table->viewport()->repaint();
    EXPECT_GE(table->rowDelegate()->paints(), paints + 6);
    EXPECT_EQ(IconSet::avatarReads(), reads);
}

// A row painted before its face is made shows the face's ground in its
// place, and the table draws it again once the worker has made the face:
// no paint reads or draws a drawing itself.
TEST_F(MessageTableTest, ARowPaintedBeforeItsFaceIsMadeShowsTheFaceOnceItIs)
{
    standardAccounts();
    mail = inbox(6);
    put(mail);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makeRows();
    table = std::make_unique<MessageTable>(rows.get());
    table->resize(420, 600);
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->rowCount() >= 6; }));
    longJobs().waitForDone();
    QCoreApplication::sendPostedEvents();
    // The faces the rows' arrival had made are gone, and the long jobs'
    // threads are all held until the paint is seen.
    NotionistAvatar::forgetFaces();
    QPixmapCache::clear();
    PoolHold held(longJobs());

    const int reads = IconSet::avatarReads();
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    table->viewport()->repaint();
    const QImage waiting = table->viewport()->grab().toImage();
    EXPECT_EQ(IconSet::avatarReads(), reads);
    const QString email = table->rowModel()->item(0).message->from->email;
    const QRgb ground = NotionistAvatar::grounds()[size_t(NotionistAvatar::pick(email).second)];
    const auto shows = [](const QImage &image, QRgb colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                    return true;
        return false;
    };
    EXPECT_TRUE(shows(waiting, ground));

    const int paints = table->rowDelegate()->paints();
    held.open();
    ASSERT_TRUE(waitUntil([&] { return table->rowDelegate()->paints() >= paints + 6; }));
    const QImage made = table->viewport()->grab().toImage();
    EXPECT_NE(made, waiting);
    EXPECT_TRUE(shows(made, ground));
    EXPECT_EQ(IconSet::avatarReads(), reads);
    EXPECT_TRUE(NotionistAvatar::hasFace(email, QSize(24, 24), table->devicePixelRatioF(), table.get()));
    longJobs().waitForDone();
}

// The faces of the rows just below the view are asked for a moment after a
// change, not among the posted events that run before the paint following
// it (as a zero timer's call does): that paint waits on nothing it doesn't draw.
TEST_F(MessageTableTest, TheFacesBelowTheViewAreMadeAMomentAfterAChangeNotBeforeItsPaint)
{
    int sender = 0;
    const auto ownSender = [&](MailMessageFields &f) {
        f.from = MailAddress(QString(), QStringLiteral("sender%1@example.com").arg(sender++));
    };
    show(40, ownSender, 200);
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->rowCount() >= 40; }));
    const QSize side(24, 24);
    const qreal dpr = table->devicePixelRatioF();
    // A row below the view whose face no row in sight shares.
    const MessageTableModel &model = *table->rowModel();
    QSet<std::pair<int, int>> inSight;
    QString below;
    for (int row = 0; row < model.rowCount() && below.isEmpty(); ++row) {
        const QString email = model.item(row).message->from->email;
        if (table->visualRect(model.index(row)).top() < table->viewport()->height())
            inSight.insert(NotionistAvatar::pick(email));
        else if (!inSight.contains(NotionistAvatar::pick(email)))
            below = email;
    }
    ASSERT_FALSE(below.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return NotionistAvatar::hasFace(below, side, dpr, table.get()); }));
    longJobs().waitForDone();
    QCoreApplication::sendPostedEvents();
    NotionistAvatar::forgetFaces();

    // A new message on top lists the rows again.
    put({makeMessage("a/INBOX", 900, "a", -1, ownSender)});
    ASSERT_EQ(model.ids().value(0), QStringLiteral("a/INBOX|900"));
    // Every posted event, the paint's among them, and every face asked for meanwhile made.
    QCoreApplication::sendPostedEvents();
    longJobs().waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(NotionistAvatar::hasFace(below, side, dpr, table.get()));
    EXPECT_TRUE(waitUntil([&] { return NotionistAvatar::hasFace(below, side, dpr, table.get()); }));
    longJobs().waitForDone();
}

TEST_F(MessageTableTest, SelectAllTakesEveryRowBeyondTheLimit)
{
    show(400);
    ASSERT_EQ(table->rowModel()->ids().size(), 300);
    table->setFocus();
    QTest::keyClick(table.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(store->listState().selection().size(), 400);
    EXPECT_EQ(table->rowModel()->ids().size(), 400);
    EXPECT_EQ(table->selectedIDs().size(), 400);
}

// Select All over a page of a long list shows the page chosen at once, the
// rest of the rows shaped on a worker meanwhile. A command taken from the
// table before they come (here the row menu) waits for them first, so it
// acts on every listed message, not on the page's.
TEST_F(MessageTableTest, ACommandBeforeTheRestOfTheRowsComeActsOnEveryRowChosen)
{
    show(17000);
    ASSERT_EQ(table->rowModel()->ids().size(), 300);
    rows->selectAll();
    ASSERT_TRUE(rows->growing());
    EXPECT_EQ(table->rowModel()->ids().size(), 300);
    EXPECT_EQ(table->selectedIDs().size(), 300);
    ASSERT_TRUE(store->listState().selectionSet().whole());

    std::unique_ptr<QMenu> menu(table->rowMenu(5, nullptr));
    EXPECT_FALSE(rows->growing());
    EXPECT_EQ(table->rowModel()->ids().size(), 17000);
    EXPECT_EQ(table->selectedIDs().size(), 17000);
    QAction *unread = item(menu.get(), "Mark as Unread");
    ASSERT_TRUE(unread);
    unread->trigger();
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(mail.cbegin(), mail.cend(), [&](const MailMessage &m) { return (*store->message(m.id()))->isUnread; });
    }));
}

// Left alone, the rest of the rows come by themselves, all of them chosen,
// the page's rows still at the top as they were.
TEST_F(MessageTableTest, TheRestOfTheRowsComeAfterSelectAllOnTheirOwn)
{
    show(17000);
    const QStringList page = table->rowModel()->ids();
    ASSERT_EQ(page.size(), 300);
    rows->selectAll();
    ASSERT_TRUE(rows->growing());
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->ids().size() == 17000; }));
    EXPECT_FALSE(rows->growing());
    EXPECT_EQ(table->rowModel()->ids().mid(0, 300), page);
    EXPECT_EQ(table->rowModel()->ids(), rows->content().ids);
    EXPECT_EQ(table->selectedIDs().size(), 17000);
    EXPECT_EQ(store->listState().selection().size(), 17000);

    // Mail that comes meanwhile is among the rows once they come, not chosen.
    store->listState().setSelection({});
    store->listState().selectMailbox(Mailbox::folder("a/Archive"));
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->ids().size() == 300; }));
    rows->selectAll();
    ASSERT_TRUE(rows->growing());
    const MailMessage arrived = makeMessage("a/INBOX", 90000, "a", -1.0);
    put({arrived});
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->ids().size() == 17001; }));
    EXPECT_EQ(table->rowModel()->ids().first(), arrived.id());
    EXPECT_EQ(table->rowModel()->ids(), rows->content().ids);
    EXPECT_FALSE(store->listState().selection().contains(arrived.id()));
    EXPECT_EQ(store->listState().selection().size(), 17000);
    QSet<QString> chosen = table->selectedIDs();
    EXPECT_EQ(chosen.size(), 17000);
    EXPECT_FALSE(chosen.contains(arrived.id()));
}

// The rows shown as selected follow the store's selection through random
// arrivals, removals, picks, Select All and paging, with and without
// conversations: checked against the rows' own answer, row by row.
TEST_F(MessageTableTest, SelectedRowsFollowTheStoreThroughRandomChanges)
{
    show(650);
    QRandomGenerator rng(29);
    quint32 next = 2000;
    for (const bool conversations : {false, true}) {
        SCOPED_TRACE(conversations ? "conversations" : "messages");
        store->listState().setGroupsConversations(conversations);
        for (int round = 0; round < 160; ++round) {
            const QStringList shown = table->rowModel()->ids();
            switch (rng.bounded(7)) {
            case 0:
            case 1: {
                // A new message, now and then a reply to a listed one.
                const MailMessage replyTo = mail[rng.bounded(int(mail.size()))];
                const bool reply = rng.bounded(2) == 0;
                put({makeMessage("a/INBOX", next++, "a", -0.001 * round, [&](MailMessageFields &f) {
                    if (reply) {
                        f.inReplyTo = replyTo->messageID;
                        f.subject = QStringLiteral("Re: ") + replyTo->subject;
                    }
                })});
                break;
            }
            case 2:
                if (!shown.isEmpty())
                    store->removeStored(store->listState().conversationMemberIDs({shown[rng.bounded(int(shown.size()))]}));
                break;
            case 3: {
                QSet<QString> picked;
                for (int i = rng.bounded(1, 6); i > 0 && !shown.isEmpty(); --i)
                    picked.unite(store->listState().conversationMemberIDs({shown[rng.bounded(int(shown.size()))]}));
                store->listState().setSelection(picked);
                break;
            }
            case 4: rows->selectAll(); break;
            case 5: rows->moreRows(); break;
            default: store->listState().setSelection({});
            }
            ASSERT_TRUE(waitUntil([&] { return table->rowModel()->ids() == rows->content().ids; })) << round;
            QSet<QString> expected = rows->selectedRows();
            expected.intersect(QSet<QString>(table->rowModel()->ids().begin(), table->rowModel()->ids().end()));
            ASSERT_EQ(table->selectedIDs(), expected) << "round " << round;
        }
    }
}

TEST_F(MessageTableTest, DoubleClickOpensTheSelectionOrTheRowOutsideIt)
{
    show(10);
    QList<QStringList> opened;
    rows->openWindow = [&](const QStringList &ids) { opened << ids; };
    store->listState().setSelection({mail[1].id(), mail[2].id()});
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centreOf(table->rowModel()->rowOf(mail[1].id())));
    EXPECT_EQ(opened.size(), 2);
    opened.clear();
    store->listState().setSelection({mail[1].id(), mail[2].id()});
    const int outside = table->rowModel()->rowOf(mail[6].id());
    // A double click outside the selection opens that row alone.
    QMouseEvent press(QEvent::MouseButtonDblClick, centreOf(outside), table->viewport()->mapToGlobal(centreOf(outside)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &press);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QStringList{mail[6].id()});
}

TEST(PullToRefresh, ArmsAtTheThresholdAndRefreshesOnReleaseOnly)
{
    struct Step {
        Qt::ScrollPhase phase;
        qreal dy;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
        int arms;
        int refreshes;
    } cases[] = {
        {"63 points and release", {{Qt::ScrollBegin, 0}, {Qt::ScrollUpdate, 40}, {Qt::ScrollUpdate, 23}, {Qt::ScrollEnd, 0}}, 0, 0},
        {"64 points and release", {{Qt::ScrollBegin, 0}, {Qt::ScrollUpdate, 40}, {Qt::ScrollUpdate, 24}, {Qt::ScrollEnd, 0}}, 1, 1},
        {"to 80, back to 50", {{Qt::ScrollBegin, 0}, {Qt::ScrollUpdate, 80}, {Qt::ScrollUpdate, -30}, {Qt::ScrollEnd, 0}}, 1, 0},
        {"momentum past the top", {{Qt::ScrollMomentum, 90}, {Qt::ScrollMomentum, 30}}, 0, 0},
        {"scrolling down at the top", {{Qt::ScrollBegin, 0}, {Qt::ScrollUpdate, -80}, {Qt::ScrollEnd, 0}}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PullToRefresh pull;
        int arms = 0, refreshes = 0;
        pull.onArm = [&] { ++arms; };
        pull.onRefresh = [&] { ++refreshes; };
        for (const Step &s : c.steps)
            pull.feed(s.phase, s.dy, true);
        EXPECT_EQ(arms, c.arms);
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_FALSE(pull.isArmed());
    }
    // Off: nothing is taken and nothing shows.
    PullToRefresh off;
    off.setEnabled(false);
    EXPECT_FALSE(off.feed(Qt::ScrollUpdate, 100, true));
    EXPECT_EQ(off.pull(), 0);
    // Away from the top the list scrolls as usual.
    PullToRefresh below;
    EXPECT_FALSE(below.feed(Qt::ScrollUpdate, 100, false));
    // A wheel without phases pulls too and releases after a quiet.
    PullToRefresh wheel;
    int refreshes = 0;
    wheel.onRefresh = [&] { ++refreshes; };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(wheel.feed(Qt::NoScrollPhase, 20, true));
    EXPECT_TRUE(wheel.isArmed());
    EXPECT_TRUE(waitUntil([&] { return refreshes == 1; }, 2s));
    // Notches that scrolled up to the top and on past it only reached the top.
    PullToRefresh flick;
    EXPECT_FALSE(flick.feed(Qt::NoScrollPhase, 20, false));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(flick.feed(Qt::NoScrollPhase, 20, true));
    EXPECT_EQ(flick.pull(), 0);
}

TEST_F(MessageTableTest, PullingDownAtTheTopShowsTheIndicatorAndRefreshesTheMailbox)
{
    show(30);
    // Places are kept per mailbox for the process: start at the top.
    table->verticalScrollBar()->setValue(0);
    const QPoint at = centreOf(1);
    const auto wheel = [&](Qt::ScrollPhase phase, int dy) {
        QWheelEvent e(at, table->viewport()->mapToGlobal(at), QPoint(0, dy), QPoint(0, dy * 4), Qt::NoButton,
                      Qt::NoModifier, phase, false);
        QApplication::sendEvent(table->viewport(), &e);
    };
    wheel(Qt::ScrollBegin, 0);
    wheel(Qt::ScrollUpdate, 32);
    // Half way: the gap opens above the rows, the icon at 80 % and not armed.
    EXPECT_EQ(table->pullIndicator()->height(), 32);
    EXPECT_TRUE(table->pullIndicator()->isVisible());
    EXPECT_DOUBLE_EQ(table->pullIndicator()->progress(), 0.5);
    EXPECT_FALSE(table->pullIndicator()->isArmed());
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    wheel(Qt::ScrollUpdate, 40);
    EXPECT_TRUE(table->pullIndicator()->isArmed());
    wheel(Qt::ScrollEnd, 0);
    EXPECT_EQ(table->pullRefreshes(), 1);
    EXPECT_TRUE(waitUntil([&] { return !table->pullIndicator()->isVisible(); }, 2s));

    // Off in the settings: the same gesture scrolls nothing into a pull.
    prefs->setPullsToRefresh(false);
    wheel(Qt::ScrollBegin, 0);
    wheel(Qt::ScrollUpdate, 90);
    wheel(Qt::ScrollEnd, 0);
    EXPECT_EQ(table->pullRefreshes(), 1);
    EXPECT_FALSE(table->pullIndicator()->isVisible());
}

#include "ui/window/WebLinks.h"
#include "mail/store/Notices.h"

#include <QMenu>

// ---- the row's own buttons: snooze, reminder and a sign-in link ----

TEST_F(MessageTableTest, TheSnoozeButtonOffersTheLaterTimesAndTheReminderButtonKeepsTheNewestMessage)
{
    prefs->setHoverActions({SwipeAction::snooze, SwipeAction::reminder});
    show(10);
    QTest::mouseMove(table->viewport(), centreOf(2));
    ASSERT_EQ(table->hoveredRow(), 2);
    const auto buttons = [&] {
        return table->rowDelegate()->geometry(table->visualRect(table->rowModel()->index(2)), table->rowModel()->item(2), true)
            .hoverButtons;
    };
    ASSERT_EQ(buttons().size(), 2);

    // Snooze: the choices under the row, not straight to the time sheet.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, buttons()[0].center());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QStringList titles;
    for (QAction *a : menu->actions())
        titles << a->text();
    EXPECT_TRUE(titles.contains("Choose a Time…"));
    EXPECT_GE(titles.size(), 3);
    EXPECT_FALSE(store->requests().snoozeTimeRequest());
    menu->close();

    // Reminder: for the row's newest message, or said to be missing.
    QTest::mouseMove(table->viewport(), centreOf(4));
    QTest::mouseMove(table->viewport(), centreOf(2));
    ASSERT_TRUE(waitUntil([&] { return table->hoveredRow() == 2 && buttons().size() == 2; }));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, buttons()[1].center());
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text, "“Add to Reminders” isn’t available yet.");
    QStringList kept;
    table->rowMenuHooks.addToReminders = [&](const QString &id) { kept << id; };
    ASSERT_EQ(buttons().size(), 2);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, buttons()[1].center());
    EXPECT_EQ(kept, QStringList{table->rowModel()->item(2).message.id()});
}

TEST_F(MessageTableTest, ASignInLinkOpensThroughTheLinkRules)
{
    standardAccounts();
    const MailMessage signIn = makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) {
        f.subject = QStringLiteral("Sign in to Example");
        f.body = QStringLiteral("Click to sign in: https://example.com/magic?t=1");
        f.isBodyLoaded = true;
        f.date = Date::now();
    });
    put({signIn});
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makeRows();
    table = std::make_unique<MessageTable>(rows.get());
    table->resize(420, 600);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    ASSERT_TRUE(waitUntil([&] { return table->rowModel()->rowCount() == 1 && table->rowModel()->item(0).loginCode; }));
    ASSERT_TRUE(table->rowModel()->item(0).loginCode->link);
    QList<QUrl> opened;
    table->openLink = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    const RowGeometry g =
        table->rowDelegate()->geometry(table->visualRect(table->rowModel()->index(0)), table->rowModel()->item(0), false);
    ASSERT_FALSE(g.loginPills.isEmpty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, g.loginPills.last().center());
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/magic?t=1")});
}
