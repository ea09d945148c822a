// The Smart Inbox's and the VIP items of message menus: which show for
// which messages, and what choosing them does.

#include "SidebarFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/FollowUps.h"
#include "ui/sidebar/SmartMenuItems.h"

#include <QMenu>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The address is captured by value, so the returned function does not depend on how long the
// argument lives. The name stays empty and only the address tells senders apart.
std::function<void(MailMessageFields &)> from(const QString &email)
{
    return [email](MailMessageFields &f) { f.from = MailAddress(QString(), email); };
}

// Each action gives exactly one entry, separators included, so a position in this list is also the
// position in menu.actions(). A test below finds an action by its title that way.
QStringList titles(const QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

class SmartMenuItemsTest : public SidebarTest {
protected:
    // The base fixture comes first, since the accounts and messages are put into what it sets up.
    // Messages 1 and 2 share one sender, 3 has another, 4 and 5 are sent by the user, 5 has no
    // Message-ID, and 6 has an empty address.
    void SetUp() override
    {
        SidebarTest::SetUp();
        standardAccounts();
        put({makeMessage("a/INBOX", 1, "a", 0, from("ann@example.com")),
             makeMessage("a/INBOX", 2, "a", 0, from("ann@example.com")),
             makeMessage("a/INBOX", 3, "a", 0, from("bob@example.com")),
             makeMessage("a/Sent", 4, "a", 0, from("a@example.com")),
             makeMessage("a/Sent", 5, "a", 0,
                         [](MailMessageFields &f) {
                             f.from = MailAddress(QString(), "a@example.com");
                             f.messageID.reset();
                         }),
             makeMessage("a/INBOX", 6, "a", 0, from(""))});
    }
    // Ids are the folder path and the uid: id(3) is "a/INBOX|3" and id(4) is "a/Sent|4". The range
    // 4 to 5 must match the sent messages made in SetUp.
    static QString id(int uid) { return uid >= 4 && uid <= 5 ? QString("a/Sent|%1").arg(uid) : QString("a/INBOX|%1").arg(uid); }
};

// Each row gives the ids a menu acts on and the ids each group should keep. An empty optional
// means that the group is missing, which is different from a group with no ids.
TEST_F(SmartMenuItemsTest, EachGroupShowsForTheMessagesItActsOn)
{
    prefs->setMarksNeedsReply(true);
    struct Case {
        const char *what;
        QStringList ids;
        // The uid of a message passed on its own beside the ids. In the second row it is the sent
        // message 4, which takes "Move Sender To" away, while needs-reply still works from ids 1
        // and 3.
        std::optional<int> one;
        std::optional<QStringList> moves;   // the senders' messages, none: no "Move Sender To"
        std::optional<QStringList> needs;
        std::optional<QStringList> remind;
    };
    const QList<Case> cases{
        {"two from others and one sent", {id(1), id(3), id(4)}, {}, QStringList{id(1), id(3)}, QStringList{id(1), id(3)},
         QStringList{id(4)}},
        {"one given as a sent message", {id(1), id(3)}, 4, std::nullopt, QStringList{id(1), id(3)}, std::nullopt},
        {"only sent messages", {id(4), id(5)}, {}, std::nullopt, std::nullopt, QStringList{id(4), id(5)}},
        {"unknown ids", {"gone"}, {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto one = c.one ? store->message(id(*c.one)) : std::nullopt;
        const SmartMenuItems items = SmartMenuItems::of(*store, c.ids, one);
        EXPECT_EQ(items.moveSender ? std::optional(items.moveSender->ids) : std::nullopt, c.moves) << c.what;
        EXPECT_EQ(items.needsReply ? std::optional(items.needsReply->ids) : std::nullopt, c.needs) << c.what;
        EXPECT_EQ(items.followUp ? std::optional(items.followUp->ids) : std::nullopt, c.remind) << c.what;
        if (items.followUp) {
            EXPECT_FALSE(items.followUp->waiting) << c.what;
        }
        if (items.moveSender) {
            EXPECT_FALSE(items.moveSender->current) << c.what;   // two messages: nothing checked
        }
    }

    // Switching the Smart Inbox off removes all three groups for a selection that would otherwise
    // fill them. The VIP item does not depend on that setting.
    prefs->setSmartInbox(false);
    const SmartMenuItems off = SmartMenuItems::of(*store, {id(1), id(4)});
    EXPECT_FALSE(off.moveSender || off.needsReply || off.followUp);
    EXPECT_TRUE(VIPMenuItem::of(*store, {id(1), id(4)}));
}

TEST_F(SmartMenuItemsTest, MoveSenderChecksTheOneSendersCategoryAndOffersOnlyThoseInUse)
{
    // The rule is made from message 3, so it is bob's address that counts as Updates, and that
    // entry starts out checked.
    store->smartInbox().setSenderRule({id(3)}, MailCategory::updates);
    // With Social off, four categories remain. The positions used below follow from that: 0 is
    // Primary, 1 Updates, 2 Promotions.
    prefs->setSmartCategoriesOff({"social"});
    QMenu menu;
    SmartMenuItems::addTo(&menu, store.get(), {id(3)});
    ASSERT_FALSE(menu.actions().isEmpty());
    QMenu *move = menu.actions().first()->menu();
    ASSERT_TRUE(move);
    EXPECT_EQ(menu.actions().first()->text(), "Move Sender To");
    EXPECT_EQ(titles(*move), QStringList({"Primary", "Updates", "Promotions", "Forums"}));
    EXPECT_TRUE(move->actions()[1]->isChecked());
    EXPECT_FALSE(move->actions()[0]->isChecked());

    move->actions()[2]->trigger();
    EXPECT_EQ(store->smartInbox().category(*store->message(id(3))), MailCategory::promotions);
    // The rule goes back to Updates first, so the next trigger shows that choosing the checked
    // entry does not clear the category.
    store->smartInbox().setSenderRule({id(3)}, MailCategory::updates);
    move->actions()[1]->trigger();   // the checked entry applies its category again
    EXPECT_EQ(store->smartInbox().category(*store->message(id(3))), MailCategory::updates);
}

TEST_F(SmartMenuItemsTest, NeedsReplyOffersDoneWhileOneNeedsItAndSentMailWaitsOnlyWithItsFollowUp)
{
    prefs->setMarksNeedsReply(true);
    // Only message 3 needs a reply, and that is enough for the menu over 1 and 3 to offer "Mark as
    // Done". After the trigger no message needs one, so marksDone turns false.
    store->smartInbox().setNeedsReply(true, {id(3)});
    QMenu menu;
    SmartMenuItems::addTo(&menu, store.get(), {id(1), id(3)});
    ASSERT_TRUE(titles(menu).contains("Mark as Done"));
    menu.actions()[titles(menu).indexOf("Mark as Done")]->trigger();
    EXPECT_FALSE(store->smartInbox().needsReply(*store->message(id(3))));
    EXPECT_EQ(SmartMenuItems::of(*store, {id(1), id(3)}).needsReply->marksDone, false);

    FollowUp f;
    f.accountID = "a";
    // The record is tied to the sent mail by its Message-ID. The first dereference is the stored
    // message, the second its optional Message-ID, which message 4 has and message 5 does not.
    f.messageID = *(*store->message(id(4)))->messageID;
    f.subject = "Subject 4";
    f.sentAt = Date::now();
    f.remindAt = Date::now().addingSeconds(86400);
    store->followUps().keep(f);
    const SmartMenuItems sent = SmartMenuItems::of(*store, {id(4), id(5)});
    ASSERT_TRUE(sent.followUp);
    EXPECT_TRUE(sent.followUp->waiting);
    // Once one message waits, the group narrows to the waiting ones; with nothing waiting, the
    // table above expects both 4 and 5.
    EXPECT_EQ(sent.followUp->ids, QStringList{id(4)});   // no Message-ID: never waiting
    QMenu waiting;
    SmartMenuItems::addTo(&waiting, store.get(), {id(4)});
    EXPECT_EQ(titles(waiting), QStringList({"Remind Me Again", "Stop Waiting"}));
    // "Stop Waiting" deletes the record. The follow-up group stays, but it is no longer marked as
    // waiting.
    waiting.actions()[1]->trigger();
    EXPECT_TRUE(store->followUps().records().isEmpty());
    EXPECT_EQ(SmartMenuItems::of(*store, {id(4)}).followUp->waiting, false);
}

// Message 1's sender is a VIP already and message 3's is not, so the item still adds. The sent
// message 4 contributes no address, and ann is not listed twice afterwards.
TEST_F(SmartMenuItemsTest, TheVIPItemAddsEverySenderUnlessAllAreVIPs)
{
    prefs->setVipSenders({"ann@example.com"});
    auto item = VIPMenuItem::of(*store, {id(1), id(3), id(4)});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), "Add Sender to VIPs");
    QMenu menu;
    VIPMenuItem::addTo(&menu, store.get(), {id(1), id(3), id(4)});
    ASSERT_EQ(titles(menu), QStringList{"Add Sender to VIPs"});
    menu.actions().first()->trigger();
    QStringList vips = prefs->vipSenders();
    // Sorted so that the check does not depend on the order in which VIPs are stored.
    vips.sort();
    EXPECT_EQ(vips, QStringList({"ann@example.com", "bob@example.com"}));

    // Both senders are VIPs after the trigger, so the same item now removes.
    item = VIPMenuItem::of(*store, {id(1), id(3)});
    EXPECT_EQ(item->title(), "Remove Sender from VIPs");
    EXPECT_FALSE(VIPMenuItem::of(*store, {id(4), id(5)}));   // all from the user
    EXPECT_FALSE(VIPMenuItem::of(*store, {id(6)}));          // an empty address is not offered
    item = VIPMenuItem::of(*store, {id(3)}, store->message(id(1)));   // `one` stands for the ids
    EXPECT_EQ(item->addresses, QStringList{"ann@example.com"});
}
