// The Smart Inbox's category tabs and bulk items: the tabs in use with
// their counts, which one is chosen, where the highlight lies, and the bulk
// actions over what the list shows.

#include "SidebarFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/Workspaces.h"
#include "ui/list/SmartBulkItems.h"
#include "ui/list/SmartTabs.h"

#include <QMenu>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

QStringList shown(const SmartTabsModel &tabs)
{
    QStringList out;
    for (const SmartTabsModel::Tab &t : tabs.tabs())
        out << t.title + (t.unread > 0 ? " " + QString::number(t.unread) : QString()) + (t.selected ? " *" : "");
    return out;
}

} // namespace

TEST_F(SidebarTest, TheTabsShowTheCategoriesInUseWithTheirUnreadAndTheChosenOne)
{
    standardAccounts();
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    prefs->setSmartCategoriesOff({});
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"),
         makeMessage("a/INBOX", 3, "a", 0, [](MailMessageFields &f) { f.from = MailAddress({}, "news@shop.example"); })});
    store->smartInbox().setSenderRule({"a/INBOX|3"}, MailCategory::promotions);
    store->listState().selectMailbox(Mailbox::allInboxes());
    SmartTabsModel tabs(store.get(), Mailbox::allInboxes());
    // No filter in the tabs layout: primary.
    EXPECT_EQ(shown(tabs), QStringList({"Primary 2 *", "Updates", "Promotions 1", "Social", "Forums"}));
    EXPECT_EQ(tabs.highlightIndex(), 0);
    EXPECT_TRUE(tabs.highlightVisible());

    store->listState().setSelection({"a/INBOX|1"});
    tabs.choose(MailCategory::promotions);
    EXPECT_EQ(shown(tabs)[2], "Promotions 1 *");
    EXPECT_EQ(tabs.highlightIndex(), 2);
    EXPECT_TRUE(store->listState().selection().isEmpty());

    prefs->setSmartCategoriesOff({"updates"});
    EXPECT_EQ(shown(tabs), QStringList({"Primary 2", "Promotions 1 *", "Social", "Forums"}));
    EXPECT_EQ(tabs.highlightIndex(), 1);

    // A category switched off since: primary again, which now holds its mail.
    prefs->setSmartCategoriesOff({"promotions"});
    EXPECT_EQ(shown(tabs)[0], "Primary 3 *");

    // Needs reply chosen elsewhere: no tab, and the highlight rests unseen under the first.
    store->smartInbox().smartFilterMailbox(MailStore::SmartFilter::needsReply());
    EXPECT_FALSE(shown(tabs).join(",").contains('*'));
    EXPECT_FALSE(tabs.highlightVisible());
    EXPECT_EQ(tabs.highlightIndex(), 0);
}

// Into a workspace and out again: the tabs are told, and count every account's mail again.
TEST_F(SidebarTest, TheTabsCountAgainAfterLeavingAWorkspace)
{
    standardAccounts();
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    prefs->setSmartCategoriesOff({});
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("b/INBOX", 1, "b"), makeMessage("b/INBOX", 2, "b")});
    store->listState().selectMailbox(Mailbox::allInboxes());
    SmartTabsModel tabs(store.get(), Mailbox::allInboxes());
    ASSERT_EQ(shown(tabs)[0], "Primary 3 *");
    int told = 0;
    QObject::connect(&tabs, &SmartTabsModel::changed, [&] { ++told; });
    store->workspaces().saveWorkspace(Workspace{"w", "Work", {"a"}, {}, {}, {}});
    EXPECT_TRUE(waitUntil([&] { return shown(tabs)[0] == "Primary 1 *"; })) << shown(tabs).join(",").toStdString();
    EXPECT_GE(told, 1);
    told = 0;
    store->workspaces().switchWorkspace(std::nullopt, false);
    EXPECT_TRUE(waitUntil([&] { return shown(tabs)[0] == "Primary 3 *"; })) << shown(tabs).join(",").toStdString();
    EXPECT_GE(told, 1);
}

TEST(SmartTabsGeometry, TheHighlightIsOneTabWideAndMovesByTabAndGap)
{
    struct Case {
        qreal width;
        int count, index;
        QRectF rect;
    };
    const QList<Case> cases{
        {500, 5, 0, {0, 0, 98.4, 26}},
        {500, 5, 3, {301.2, 0, 98.4, 26}},
        {300, 1, 0, {0, 0, 300, 26}},
        {300, 0, 0, {0, 0, 300, 26}},   // none counts as one
    };
    for (const Case &c : cases) {
        const QRectF r = SmartTabsModel::highlightRect({c.width, 26}, c.count, c.index);
        EXPECT_NEAR(r.x(), c.rect.x(), 1e-9) << c.count << " " << c.index;
        EXPECT_NEAR(r.width(), c.rect.width(), 1e-9) << c.count << " " << c.index;
        EXPECT_EQ(r.height(), 26);
    }
}

TEST(SmartTabsGeometry, TabsFitTheirTitlesWhenTheRowHasRoomAndShareItWhenNot)
{
    // Room for all: each gets its need and an equal share of what is left.
    const QList<QRectF> fitted = SmartTabsModel::fittedRects({300, 26}, {80, 60, 70, 50});
    ASSERT_EQ(fitted.size(), 4);
    const qreal share = (300 - 3 * 2.0 - 260) / 4;
    EXPECT_NEAR(fitted[0].width(), 80 + share, 1e-9);
    EXPECT_NEAR(fitted[1].x(), 80 + share + 2, 1e-9);
    EXPECT_NEAR(fitted[3].right(), 300, 1e-9);
    // Too little room: equal shares, as the highlight's own geometry.
    const QList<QRectF> shared = SmartTabsModel::fittedRects({200, 26}, {80, 60, 70, 50});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shared[i], SmartTabsModel::highlightRect({200, 26}, 4, i));
    // Too little room, but some need less than a share: they keep their
    // need and the one that wants more takes what they leave.
    const QList<QRectF> leaning = SmartTabsModel::fittedRects({150, 26}, {30, 90, 40});
    ASSERT_EQ(leaning.size(), 3);
    EXPECT_NEAR(leaning[0].width(), 30, 1e-9);
    EXPECT_NEAR(leaning[1].width(), 76, 1e-9);
    EXPECT_NEAR(leaning[2].width(), 40, 1e-9);
    EXPECT_NEAR(leaning[2].right(), 150, 1e-9);
}

// However narrow the list, a tab's count stays whole, beside its title and
// inside the tab: the title gives way, never the count or the next tab.
TEST_F(SidebarTest, ANarrowRowShortensTitlesAndKeepsEachCountInItsTab)
{
    standardAccounts();
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    prefs->setSmartCategoriesOff({});
    QList<MailMessage> mail;
    for (int uid = 1; uid <= 12; ++uid)
        mail.append(makeMessage("a/INBOX", uid, "a", 0, [uid](MailMessageFields &f) {
            if (uid > 3)
                f.from = MailAddress({}, "news@shop.example");
        }));
    put(mail);
    QStringList shop;
    for (int uid = 4; uid <= 12; ++uid)
        shop << QStringLiteral("a/INBOX|%1").arg(uid);
    store->smartInbox().setSenderRule(shop, MailCategory::promotions);
    store->listState().selectMailbox(Mailbox::allInboxes());
    for (const int width : {560, 280, 250, 180}) {
        SmartTabs tabs(store.get(), Mailbox::allInboxes());
        tabs.resize(width, tabs.sizeHint().height());
        const QList<SmartTabsModel::Tab> all = tabs.model()->tabs();
        ASSERT_EQ(all.size(), 5);
        for (int i = 0; i < all.size(); ++i) {
            const SmartTabs::Label shown = tabs.label(i);
            const QRectF tab = tabs.tabRect(i);
            const QString where = QStringLiteral("%1 wide, tab %2").arg(width).arg(i);
            EXPECT_EQ(shown.count, all[i].unread > 0 ? QString::number(all[i].unread) : QString()) << where.toStdString();
            if (!shown.title.isEmpty()) {
                EXPECT_TRUE(tab.contains(shown.titleRect)) << where.toStdString();
            }
            if (!shown.count.isEmpty()) {
                EXPECT_TRUE(tab.contains(shown.countRect)) << where.toStdString();
                EXPECT_LE(shown.titleRect.right(), shown.countRect.left()) << where.toStdString();
            }
        }
    }
}

TEST_F(SidebarTest, BulkItemsActOnWhatTheListShowedWhenTheMenuWasMade)
{
    standardAccounts();
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    const Mailbox inbox = Mailbox::folder("a/INBOX");
    SmartBulkItems items(store.get(), inbox);
    QMenu menu;
    items.addTo(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "Mark All as Read");
    EXPECT_EQ(menu.actions()[1]->text(), "Archive All");

    put({makeMessage("a/INBOX", 3, "a")});   // arrives after the menu was drawn
    menu.actions()[0]->trigger();
    ASSERT_TRUE(waitUntil([&] { return items.running().isEmpty(); }));
    EXPECT_FALSE((*store->message("a/INBOX|1"))->isUnread);
    EXPECT_FALSE((*store->message("a/INBOX|2"))->isUnread);
    EXPECT_TRUE((*store->message("a/INBOX|3"))->isUnread);

    // An empty list changes nothing and shows no progress.
    SmartBulkItems none(store.get(), Mailbox::folder("a/Spam"));
    none.markAllRead(none.shownIDs());
    EXPECT_TRUE(none.running().isEmpty());
    EXPECT_TRUE(none.progressText().isEmpty());
}
