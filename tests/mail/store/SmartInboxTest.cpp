/*
 * Tests a mail store's smart inbox through the answers it gives: categories, needs-reply marks,
 * unread counts, row chips, sender rules, VIP senders, follow-ups and smart folder counts.
 * Typically a test puts messages in, waits for the correspondence (what the sent mail says about
 * who was written to and what was answered), then changes messages or preferences and asks again.
 * The wait matters because the correspondence is built in the background. Answers the store keeps
 * across a change are compared with fixed values and, in several tests, with a second store filled
 * from the same messages, so a carried result has to equal one worked out from nothing.
 */
#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailTraits.h"
#include "mail/smart/SmartFolderCounts.h"
#include "mail/store/FollowUps.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Notices.h"
#include "mail/store/Snoozes.h"
#include "mail/store/ListState.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/TellPacer.h"
#include "mail/text/ContactNames.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <random>
#include <span>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

class SmartInboxTest : public StoreTest {
protected:
    void SetUp() override
    {
        // An override replaces the base's SetUp, so it has to be called by hand, ahead of anything
        // that uses the store.
        StoreTest::SetUp();
        standardAccounts();
    }

    // All Inboxes' counts from a store that starts from this one's messages.
    SmartInbox::SmartCounts countedAfresh()
    {
        MailStore &s = *store;
        // Shares the preferences with the first store, so the same rules and switches hold in both
        // and a difference can come only from what the first store kept through its changes.
        MailStore fresh(secrets, prefs.get(), &notifier, nullptr);
        fresh.tells().setQuietWindow(0);
        // The answers depend on these as much as on the messages: own addresses belong to the
        // accounts, and whether mail sits in an inbox is a matter of its folder.
        fresh.directoryChanges().setAccounts(s.directory().accounts());
        fresh.directoryChanges().setFolders(s.directory().folders());
        const QList<MailMessage> all = s.storedMessages().all();
        fresh.changeMessages({}, [&](StoredMessages &t) {
            for (const MailMessage &m : all)
                t.append(m);
        });
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't
        // be used in a function that returns one. On a timeout the failure is recorded and the
        // counts are still read.
        EXPECT_TRUE(waitUntil([&] { return fresh.smartInbox().isCorrespondenceReady(); }, 5s));
        // The counts are returned by value, so they outlive the second store, which is destroyed
        // here.
        return fresh.smartInbox().smartCounts(Mailbox::allInboxes());
    }

    // Mail that asks the user something, written an hour ago by a person.
    static MailMessage question(const QString &folderID, quint32 uid, const QString &from = "ann@example.com",
                                const std::function<void(MailMessageFields &)> &edit = {})
    {
        // The account is the folder ID's first character, "a" for "a/INBOX", so this works only
        // with one-letter account IDs.
        return makeMessage(folderID, uid, folderID.left(1), 0, [&](MailMessageFields &f) {
            f.from = MailAddress("Ann", from);
            f.subject = "Lunch on Friday?";
            // An hour in the past leaves room for a sent message dated now to count as a later
            // answer.
            f.date = Date::now().addingSeconds(-3600);
            // The edit runs last so that a test can override the defaults set above, such as the
            // subject or the traits.
            if (edit)
                edit(f);
        });
    }

    // Traits that take mail out of Primary: with all categories on it is forums mail, until the
    // user writes to its sender.
    static MailTraits listTraits()
    {
        MailTraits t;
        t.isList = true;
        t.isDiscussion = true;
        return t;
    }

    // Call it once the messages are in and before checking answers that rest on sent mail. A
    // timeout ends only this helper: the failure is recorded, but the calling test runs on.
    void waitForCorrespondence() { ASSERT_TRUE(waitUntil([&] { return store->smartInbox().isCorrespondenceReady(); }, 5s)); }
};

} // namespace

// Walks the order of precedence for a category: an own address beats a sender rule, a rule beats
// the default, a category that is turned off falls back to another, and having written to a sender
// brings list mail back to Primary.
TEST_F(SmartInboxTest, CategoriesFollowRulesOwnMailTurnedOffCategoriesAndLateTraits)
{
    MailStore &s = *store;
    // Set explicitly because a category that is off answers as another one, and the forums rule
    // below would then not show as forums.
    prefs->setSmartCategoriesOff({});
    prefs->setSmartSenderRules({{"shop@x.example", "promotions"}, {"a@example.com", "promotions"},
                                {"group@x.example", "forums"}, {"odd@x.example", "nonsense"}});
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("", "Shop@X.example"); }),
         makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.from = MailAddress("", "A@example.com"); }),
         makeMessage("a/INBOX", 3, "a", 0, [](auto &f) { f.from = MailAddress("", "group@x.example"); }),
         makeMessage("a/INBOX", 4, "a", 0, [](auto &f) { f.from = MailAddress("", "odd@x.example"); })});
    waitForCorrespondence();
    // Asks afresh on every call, so one lambda shows the effect of each preference change. The id
    // must be stored, as the result of message() is dereferenced unchecked.
    const auto categoryOf = [&](const QString &id) { return s.smartInbox().category(*s.message(id)).value(); };
    EXPECT_EQ(categoryOf("a/INBOX|1"), MailCategory::promotions);
    EXPECT_EQ(categoryOf("a/INBOX|2"), MailCategory::primary) << "mail from an own address, whatever the rules";
    EXPECT_EQ(categoryOf("a/INBOX|3"), MailCategory::forums);
    EXPECT_EQ(categoryOf("a/INBOX|4"), MailCategory::primary) << "a rule with an unknown category is dropped";

    prefs->setSmartCategoriesOff({"forums"});
    EXPECT_EQ(categoryOf("a/INBOX|3"), MailCategory::updates) << "forums off: updates";
    // Forums mail first falls back to updates. With updates off as well it goes on to Primary, and
    // so does the promotions mail.
    prefs->setSmartCategoriesOff({"forums", "updates", "promotions"});
    EXPECT_EQ(categoryOf("a/INBOX|3"), MailCategory::primary);
    EXPECT_EQ(categoryOf("a/INBOX|1"), MailCategory::primary);
    prefs->setSmartCategoriesOff({});

    // Traits arriving after the first answer change it; a sender the user
    // has written to keeps list mail in Primary.
    put({makeMessage("a/INBOX", 5, "a", 0, [](auto &f) { f.from = MailAddress("", "list@y.example"); })});
    EXPECT_EQ(categoryOf("a/INBOX|5"), MailCategory::primary);
    s.changeMessages({}, [&](StoredMessages &t) {
        // The message is the same, but its traits are new: an answer remembered from the line
        // above would still say Primary.
        t.update(*t.slotOf("a/INBOX|5"), [&](MailMessageFields &f) { f.traits = listTraits(); });
    });
    EXPECT_EQ(categoryOf("a/INBOX|5"), MailCategory::forums);
    put({makeMessage("a/Sent", 9, "a", 0, [](auto &f) {
        f.from = MailAddress("", "a@example.com");
        f.to = {MailAddress("", "List@y.example")};
    })});
    EXPECT_FALSE(s.smartInbox().correspondence().written.isEmpty()) << "the sent message is taken in without a rebuild";
    EXPECT_EQ(categoryOf("a/INBOX|5"), MailCategory::primary);
    // The signature stands for what the answers were based on. Taken after the sent message is in,
    // it has to survive a change of that message's read state, or each remembered answer would be
    // thrown away for nothing.
    const qint64 signature = s.smartInbox().smartContext().signature;
    s.changeMessages({}, [](StoredMessages &t) {
        t.update(*t.slotOf("a/Sent|9"), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
    });
    EXPECT_EQ(s.smartInbox().smartContext().signature, signature) << "reading sent mail keeps every answer";
}

// Each condition is tested by a message that fails just that one, then marks, answers and the
// preference are laid over the result.
TEST_F(SmartInboxTest, NeedsReplyFollowsMarksAnswersAndTheSwitches)
{
    MailStore &s = *store;
    // Messages 1 and 2 meet every condition. The others each miss one: 3 lies outside the inbox, 4
    // is not Primary, 5 has no Message-ID and 6 has a subject that asks nothing.
    put({question("a/INBOX", 1), question("a/INBOX", 2, "bob@example.org"), question("a/Archive", 3),
         question("a/INBOX", 4, "news@example.org", [](auto &f) { f.traits = MailTraits{true, true, false, true, false, {}}; }),
         question("a/INBOX", 5, "carl@example.org", [](auto &f) { f.messageID.reset(); }),
         question("a/INBOX", 6, "dora@example.org", [](auto &f) { f.subject = "Minutes"; })});
    waitForCorrespondence();
    const auto needs = [&](const QString &id) { return s.smartInbox().needsReply(*s.message(id)); };
    EXPECT_TRUE(needs("a/INBOX|1"));
    EXPECT_FALSE(needs("a/Archive|3")) << "outside the inbox";
    EXPECT_FALSE(needs("a/INBOX|4")) << "not primary";
    EXPECT_FALSE(needs("a/INBOX|5")) << "no Message-ID";
    EXPECT_FALSE(needs("a/INBOX|6")) << "asks nothing";

    // A mark wins over folder and category, not over done or an answer.
    s.smartInbox().setNeedsReply(true, {"a/Archive|3", "a/INBOX|4", "a/INBOX|6"});
    EXPECT_TRUE(needs("a/Archive|3"));
    EXPECT_TRUE(needs("a/INBOX|4"));
    // Saying no works on both kinds: message 1 qualified by itself and message 4 by its mark. Both
    // go on the done list, and 4 also leaves the marked list, where 3 and 6 stay in their order.
    s.smartInbox().setNeedsReply(false, {"a/INBOX|1", "a/INBOX|4"});
    EXPECT_FALSE(needs("a/INBOX|1"));
    EXPECT_FALSE(needs("a/INBOX|4"));
    EXPECT_EQ(prefs->needsReplyMarked(), (QStringList{"<a/Archive.3@example.com>", "<a/INBOX.6@example.com>"}));
    s.smartInbox().setNeedsReply(true, {"a/INBOX|4"});
    EXPECT_EQ(prefs->needsReplyDone(), QStringList{"<a/INBOX.1@example.com>"}) << "marking again leaves the done list";
    // Answers message 4 through In-Reply-To alone, with no recipient or subject set for the
    // purpose. It beats the mark that was just renewed.
    put({makeMessage("a/Sent", 9, "a", 0, [](auto &f) {
        f.from = MailAddress("", "a@example.com");
        f.inReplyTo = "<a/INBOX.4@example.com>";
        f.date = Date::now();
    })});
    EXPECT_FALSE(needs("a/INBOX|4")) << "answered";

    // Bob's question is answered from another client: a later sent message
    // on the topic to him.
    EXPECT_TRUE(needs("a/INBOX|2"));
    // No In-Reply-To here. The match is made by recipient, by topic with the "Re:" left aside, and
    // by a date later than the question's, which is an hour old.
    put({makeMessage("a/Sent", 10, "a", 0, [](auto &f) {
        f.from = MailAddress("", "a@example.com");
        f.to = {MailAddress("", "bob@example.org")};
        f.subject = "Re: Lunch on Friday?";
        f.date = Date::now();
    })});
    EXPECT_FALSE(needs("a/INBOX|2"));

    // The switch silences even a message the user marked by hand.
    prefs->setMarksNeedsReply(false);
    EXPECT_FALSE(needs("a/Archive|3"));
    EXPECT_FALSE(s.smartInbox().needsReplyMarking());
}

// Needs no wait for the correspondence, since it looks at the stored lists of marks and not at the
// answers made from them.
TEST_F(SmartInboxTest, MarksKeepTheNewestWithinTheirCaps)
{
    MailStore &s = *store;
    // A mark from earlier with no stored message behind it. Being the oldest, it should be the
    // first to give way.
    prefs->setNeedsReplyMarked({"<old@x>"});
    QList<MailMessage> many;
    QStringList ids;
    for (quint32 uid = 1; uid <= 600; ++uid) {
        many.append(makeMessage("a/INBOX", uid, "a"));
        ids.append(many.last().id());
    }
    put(many);
    // 600 new marks and 1 old one make 601 for a cap of 500. New marks go in front in the order
    // given, so uids 1 to 500 stay, while 501 to 600 and the old mark drop out.
    s.smartInbox().setNeedsReply(true, ids);
    const QStringList marked = prefs->needsReplyMarked();
    // Fatal on a mismatch, because first() and last() must not be called on an empty list.
    ASSERT_EQ(marked.size(), 500);
    EXPECT_EQ(marked.first(), "<a/INBOX.1@example.com>");
    EXPECT_EQ(marked.last(), "<a/INBOX.500@example.com>");
    EXPECT_FALSE(marked.contains("<old@x>"));
    // An id that isn't stored has no Message-ID to note, so it adds nothing to the done list.
    // Message 1 moves from the one list to the other.
    s.smartInbox().setNeedsReply(false, {"a/INBOX|1", "missing"});
    EXPECT_EQ(prefs->needsReplyDone(), QStringList{"<a/INBOX.1@example.com>"});
    EXPECT_FALSE(prefs->needsReplyMarked().contains("<a/INBOX.1@example.com>"));
}

TEST_F(SmartInboxTest, CountsAreMemoisedAndFollowReadsAndRules)
{
    MailStore &s = *store;
    prefs->setSmartSenderRules({{"shop@x.example", "promotions"}});
    // Bob's question is already read, which separates the two kinds of count: it is missing from
    // unread but still waits for a reply.
    put({question("a/INBOX", 1), question("b/INBOX", 2, "bob@example.org", [](auto &f) { f.isUnread = false; }),
         makeMessage("a/INBOX", 3, "a", 0, [](auto &f) { f.from = MailAddress("", "shop@x.example"); }),
         makeMessage("a/INBOX", 4, "a", 0, [](auto &f) { f.from = MailAddress("", "shop@x.example"); })});
    waitForCorrespondence();
    using C = MailCategory;
    SmartInbox::SmartCounts counts = s.smartInbox().smartCounts(Mailbox::allInboxes());
    // A category without unread mail has no entry at all, so the map is compared whole. Message 1
    // gives primary 1, and the two shop messages give promotions 2.
    EXPECT_EQ(counts.unread, (std::map<C::Value, qint64>{{C::primary, 1}, {C::promotions, 2}}));
    EXPECT_EQ(counts.needsReply, 2) << "read or not";
    // Asked again with nothing changed, so a remembered count must equal the one first worked out.
    EXPECT_EQ(s.smartInbox().smartCounts(Mailbox::allInboxes()), counts);

    s.changeMessages(MailStore::ChangeHints{true, false, true, true, false}, [](StoredMessages &t) {
        // Takes one shop message from the unread, so promotions drops from 2 to 1 without the rule
        // or the other message being touched.
        t.update(*t.slotOf("a/INBOX|3"), [](MailMessageFields &f) { f.isUnread = false; });
    });
    EXPECT_EQ(s.smartInbox().smartCounts(Mailbox::allInboxes()).unread.at(C::promotions), 1);
    // Without its rule the shop's remaining unread message joins ann's in Primary, making 2, and
    // the promotions entry disappears instead of staying at zero.
    s.smartInbox().removeSenderRule("shop@x.example");
    EXPECT_EQ(s.smartInbox().smartCounts(Mailbox::allInboxes()).unread,
              (std::map<C::Value, qint64>{{C::primary, 2}}));
    prefs->setMarksNeedsReply(false);
    EXPECT_EQ(s.smartInbox().smartCounts(Mailbox::allInboxes()).needsReply, 0);
}

// Runs a chain of changes that reach the counts by way of sent mail, folders, read states and
// recent recipients. After each one the carried counts have to match those of a store that never
// saw the change happen.
TEST_F(SmartInboxTest, CountsCarriedThroughTheCorrespondenceAgreeWithACountAfresh)
{
    MailStore &s = *store;
    // Sent mail is made read, so it can't add to an unread count, and dated now, so it is later
    // than the questions it may answer.
    const auto sent = [](quint32 uid, const QString &to, const std::function<void(MailMessageFields &)> &edit = {}) {
        return makeMessage("a/Sent", uid, "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress("", "a@example.com");
            f.to = {MailAddress("", to)};
            f.isUnread = false;
            f.date = Date::now();
            if (edit)
                edit(f);
        });
    };
    put({question("a/INBOX", 1), question("a/INBOX", 2, "bob@example.org"),
         makeMessage("a/INBOX", 3, "a", 0, [](auto &f) {
             f.from = MailAddress("", "list@y.example");
             f.traits = listTraits();
         }),
         question("b/INBOX", 4, "carl@example.org", [](auto &f) { f.subject = "Dinner?"; }),
         makeMessage("a/INBOX", 5, "a", 0, [](auto &f) { f.from = MailAddress("", "other@y.example"); })});
    waitForCorrespondence();

    // The same messages counted by a store that starts from them.
    const auto afresh = [&] { return countedAfresh(); };
    // Turns counts into one readable line, so a failure shows which number is off. The map is
    // ordered by category, which makes the text the same for equal counts.
    const auto text = [](const SmartInbox::SmartCounts &c) {
        QStringList parts;
        for (const auto &[category, n] : c.unread)
            parts.append(QStringLiteral("%1 %2").arg(MailCategory(category).rawValue()).arg(n));
        return (parts.join(QStringLiteral(", ")) + QStringLiteral("; %1 to answer").arg(c.needsReply)).toStdString();
    };
    // Primary holds messages 1, 2, 4 and 5. The list mail counts as updates, not forums, since
    // this test doesn't turn all the categories on. The three questions wait for a reply. Asking
    // here also gives the store counts to carry through the steps.
    EXPECT_EQ(text(s.smartInbox().smartCounts(Mailbox::allInboxes())), "primary 4, updates 1; 3 to answer");

    // The steps share one store and build on each other in this order: deleting the reply to bob,
    // for example, undoes the first step and brings his question back among those to answer.
    const struct {
        const char *name;
        std::function<void()> change;
    } steps[] = {
        {"a reply to bob", [&] { put({sent(20, "bob@example.org", [](auto &f) { f.inReplyTo = "<a/INBOX.2@example.com>"; })}); }},
        {"a first message to the list", [&] { put({sent(21, "list@y.example")}); }},
        {"carl answered on his topic", [&] { put({sent(22, "carl@example.org", [](auto &f) { f.subject = "Re: Dinner?"; })}); }},
        {"the reply to bob deleted", [&] { s.removeStored({"a/Sent|20"}); }},
        {"ann read", [&] {
             s.changeMessages(MailStore::ChangeHints{true, false, true, true, false}, [](StoredMessages &t) {
                 t.update(*t.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = false; });
             });
         }},
        // Moved as the Archive command moves them: the message to the list
        // still says it was written to.
        {"the message to the list archived", [&] { runTask(s.moves().archive({"a/Sent|21"})); }},
        {"carl's question moved out and back, still unread", [&] {
             // The move out takes one from the unread and the move back adds one. The counts
             // aren't read in between, so both moves have to be taken in by the time of the next
             // reading.
             runTask(s.moves().move({"b/INBOX|4"}, "b/Archive", false, std::nullopt, false, false));
             runTask(s.moves().move({"b/INBOX|4"}, "b/INBOX", false, std::nullopt, false, false));
         }},
        {"the list mail archived", [&] {
             s.changeMessages({}, [](StoredMessages &t) {
                 t.update(*t.slotOf("a/INBOX|3"), [](MailMessageFields &f) { f.folderID = "a/Archive"; });
             });
         }},
        {"a recent recipient", [&] { prefs->setRecentRecipients({"other@y.example"}); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(text(s.smartInbox().smartCounts(Mailbox::allInboxes())), text(afresh()));
    }
    EXPECT_EQ(text(s.smartInbox().smartCounts(Mailbox::allInboxes())), "primary 3; 2 to answer");
}

// A sender rule set, changed or removed: the kept counts follow that
// sender's mail and agree with a count afresh.
TEST_F(SmartInboxTest, KeptCountsFollowARuleChange)
{
    MailStore &s = *store;
    // The counts to answer are part of each expected text, so the switch is set here and not left
    // to its default.
    prefs->setMarksNeedsReply(true);
    const auto from = [](const QString &folderID, quint32 uid, const QString &sender) {
        return question(folderID, uid, sender);
    };
    // The shop writes to both accounts and in two spellings, so one rule has to move messages 2
    // and 3 together. Message 5 comes from the same sender but lies in the archive and must not
    // show up in any count.
    put({from("a/INBOX", 1, "ann@example.com"), from("a/INBOX", 2, "Shop@x.example"), from("b/INBOX", 3, "shop@x.example"),
         from("b/INBOX", 4, "bob@example.org"), from("a/Archive", 5, "shop@x.example")});
    waitForCorrespondence();
    const auto text = [](const SmartInbox::SmartCounts &c) {
        QStringList parts;
        for (const auto &[category, n] : c.unread)
            parts.append(QStringLiteral("%1 %2").arg(MailCategory(category).rawValue()).arg(n));
        return (parts.join(QStringLiteral(", ")) + QStringLiteral("; %1 to answer").arg(c.needsReply)).toStdString();
    };
    const auto afresh = [&] { return text(countedAfresh()); };
    EXPECT_EQ(text(s.smartInbox().smartCounts(Mailbox::allInboxes())), "primary 4; 4 to answer");
    // Reaches the rules by three routes: through a message of the sender, straight through the
    // preferences, and by removal. In the first, only message 2 is named, yet message 3 follows
    // because the rule goes by address. The two also stop waiting for a reply once they leave
    // Primary, so 4 to answer becomes 2.
    const struct {
        const char *name;
        std::function<void()> change;
        const char *counts;
    } steps[] = {
        {"shop to promotions", [&] { s.smartInbox().setSenderRule({"a/INBOX|2"}, MailCategory::promotions); },
         "primary 2, promotions 2; 2 to answer"},
        {"shop to updates", [&] { prefs->setSmartSenderRules({{"shop@x.example", "updates"}}); },
         "primary 2, updates 2; 2 to answer"},
        {"the rule removed", [&] { s.smartInbox().removeSenderRule("shop@x.example"); }, "primary 4; 4 to answer"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The fixed text catches a mistake that both stores would share; the count afresh below
        // catches one in the carrying.
        EXPECT_EQ(text(s.smartInbox().smartCounts(Mailbox::allInboxes())), step.counts);
        EXPECT_EQ(text(s.smartInbox().smartCounts(Mailbox::allInboxes())), afresh());
    }
}

// A change of the correspondence drops only the lists that read the smart
// decisions it changed: none when it touches no stored message.
TEST_F(SmartInboxTest, ACorrespondenceChangeDropsOnlyTheListsItsDecisionsTouch)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) {
             f.from = MailAddress("", "list@y.example");
             f.traits = listTraits();
         }),
         makeMessage("a/Sent", 9, "a", 0, [](auto &f) {
             f.from = MailAddress("", "a@example.com");
             f.to = {MailAddress("", "bob@example.org")};
         })});
    waitForCorrespondence();
    // Taken from the store instead of written out, because the category of list mail depends on
    // which categories are on. It must not be Primary, or the move to Primary further down would
    // change nothing.
    const MailCategory listed = s.smartInbox().category(*s.message("a/INBOX|1"));
    ASSERT_NE(listed.value(), MailCategory::primary);
    s.listState().setSmartFilter(MailStore::SmartFilter::ofCategory(listed));
    // Builds the list before the changes and holds on to it for the comparison at the end. The
    // sent folder's content doesn't depend on the correspondence.
    const QList<MailMessage> sent = s.lists().visibleMessages(Mailbox::folder("a/Sent"));
    ASSERT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|1"});
    // Attached after both lists are built, so it counts only what the two preference changes below
    // set off.
    QSignalSpy forgotten(&s.storeSignals(), &StoreSignals::listsForgotten);

    // No stored message comes from this address, so no decision changes and no list may be
    // dropped.
    prefs->setRecentRecipients({"nobody@z.example"});
    EXPECT_EQ(forgotten.size(), 0);
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), QStringList{"a/INBOX|1"});

    // Written to now: the list mail goes to Primary.
    prefs->setRecentRecipients({"list@y.example"});
    EXPECT_EQ(forgotten.size(), 1);
    EXPECT_TRUE(s.lists().visibleMessages(Mailbox::allInboxes()).isEmpty());
    EXPECT_EQ(s.smartInbox().category(*s.message("a/INBOX|1")).value(), MailCategory::primary);
    // QList shares its storage between copies, so the same data pointer means the very same list.
    // Since "sent" still holds that storage, it can't have been freed and its address used again
    // by a new list.
    EXPECT_EQ(s.lists().visibleMessages(Mailbox::folder("a/Sent")).constData(), sent.constData()) << "kept, not built again";
}

// The table built anew makes the correspondence build again; decisions made
// meanwhile read the old one. When the build answers, only the messages of
// the senders whose facts it changed are decided again, and every answer
// equals a store's that decides everything from scratch.
TEST_F(SmartInboxTest, ABuildOfTheCorrespondenceDecidesAgainOnlyTheSendersItChanged)
{
    MailStore &s = *store;
    const QStringList senders{"ann@example.com", "bob@example.org", "carl@example.org", "dora@example.org"};
    // One date for all sent mail, so that a message made again for a later case has the same
    // fields as before. With a new time on each call, "the same messages" would not be the same.
    const Date sentAt = Date::now();
    const auto sentTo = [&](quint32 uid, const QString &to, const std::function<void(MailMessageFields &)> &edit = {}) {
        return makeMessage("a/Sent", uid, "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress("", "a@example.com");
            f.to = {MailAddress("", to)};
            f.isUnread = false;
            f.date = sentAt;
            if (edit)
                edit(f);
        });
    };
    // List mail from each sender (Primary once written to), and a question.
    QList<MailMessage> base;
    // Each sender takes four uids in turn, three for list mail in a/INBOX and one for a question
    // in b/INBOX: ann has 1 to 4, bob 5 to 8, carl 9 to 12 and dora 13 to 16. Ann's question is
    // therefore "b/INBOX|4".
    quint32 uid = 1;
    for (const QString &sender : senders) {
        for (int i = 0; i < 3; ++i)
            base.append(makeMessage("a/INBOX", uid++, "a", 0, [&](MailMessageFields &f) {
                f.from = MailAddress("", sender);
                f.traits = listTraits();
            }));
        base.append(question("b/INBOX", uid++, sender));
    }
    // These two go in last because the cases below cut them off the end of the list to put their
    // own sent mail there.
    base.append(sentTo(100, "carl@example.org"));
    base.append(sentTo(101, "dora@example.org"));
    put(base);
    waitForCorrespondence();

    // Returns the store itself, not its counts, since both decisions and counts are asked of it.
    // It must stay alive until both have been compared.
    const auto afresh = [&](const QList<MailMessage> &all) {
        auto fresh = std::make_unique<MailStore>(secrets, prefs.get(), &notifier, nullptr);
        fresh->tells().setQuietWindow(0);
        fresh->directoryChanges().setAccounts(s.directory().accounts());
        fresh->directoryChanges().setFolders(s.directory().folders());
        fresh->changeMessages({}, [&](StoredMessages &t) {
            for (const MailMessage &m : all)
                t.append(m);
        });
        EXPECT_TRUE(waitUntil([&] { return fresh->smartInbox().isCorrespondenceReady(); }, 5s));
        return fresh;
    };
    // One line per message with its category and needs-reply answer. Apart from comparing, calling
    // this makes the store decide on each message in the list, which the loop below uses to fill
    // what it remembers.
    const auto decisions = [](MailStore &store, const QList<MailMessage> &all) {
        QStringList out;
        for (const MailMessage &m : all)
            out.append(QStringLiteral("%1 %2 %3")
                           .arg(m.id(), store.smartInbox().category(*store.message(m.id())).rawValue())
                           .arg(store.smartInbox().needsReply(*store.message(m.id()))));
        return out.join(QStringLiteral("\n")).toStdString();
    };
    const auto counts = [](MailStore &store) {
        QStringList out;
        const SmartInbox::SmartCounts counts = store.smartInbox().smartCounts(Mailbox::allInboxes());
        for (const auto &[category, n] : counts.unread)
            out.append(QStringLiteral("%1 %2").arg(MailCategory(category).rawValue()).arg(n));
        out.append(QString::number(counts.needsReply));
        return out.join(QStringLiteral(", ")).toStdString();
    };
    // Collects a sender's received mail, three list messages and a question, so a change of that
    // sender's facts is expected to redo four messages.
    const auto fromSender = [&](const QString &sender) {
        QSet<QString> out;
        for (const MailMessage &m : base)
            if (m->from->email == sender)
                out.insert(m.id());
        return out;
    };

    // Each case is measured against the one before it, the first against the starting mail. In the
    // last, the new message goes to bob, so all his mail is decided again; it also answers ann's
    // question, so that one is too, while her list mail is left alone.
    const struct {
        const char *name;
        QList<MailMessage> sent;   // the sent mail of the table built anew
        QSet<QString> decidedAgain;
    } cases[] = {
        {"the same messages", {sentTo(100, "carl@example.org"), sentTo(101, "dora@example.org")}, {}},
        {"bob written to", {sentTo(100, "carl@example.org"), sentTo(101, "dora@example.org"), sentTo(102, "bob@example.org")},
         fromSender("bob@example.org")},
        {"carl's only message gone", {sentTo(101, "dora@example.org"), sentTo(102, "bob@example.org")},
         fromSender("carl@example.org")},
        {"ann's question answered to bob", {sentTo(101, "dora@example.org"), sentTo(102, "bob@example.org"),
                                            sentTo(103, "bob@example.org", [](auto &f) { f.inReplyTo = "<b/INBOX.4@example.com>"; })},
         fromSender("bob@example.org") + QSet<QString>{"b/INBOX|4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<MailMessage> all = base.mid(0, base.size() - 2);
        all.append(c.sent);
        // Clearing and filling within one change replaces the whole table, so the correspondence
        // has to be built anew and isn't ready right afterwards.
        s.changeMessages({}, [&](StoredMessages &t) {
            t.clear();
            for (const MailMessage &m : all)
                t.append(m);
        });
        ASSERT_FALSE(s.smartInbox().isCorrespondenceReady()) << "building";
        decisions(s, all);   // against the correspondence before the build
        // Everything must be decided before the build answers. A message missing here would be
        // missing afterwards as well and wouldn't show in the difference.
        const QSet<QString> before = s.smartInbox().decidedCategories();
        ASSERT_EQ(before.size(), all.size());
        waitForCorrespondence();
        s.smartInbox().category(*s.message("a/INBOX|1"));   // ann's list mail: never touched, its memo read
        // A set has no fixed order, so the ids are sorted to give equal sets equal text.
        const auto text = [](const QSet<QString> &ids) {
            QStringList sorted(ids.begin(), ids.end());
            sorted.sort();
            return sorted.join(QStringLiteral(" ")).toStdString();
        };
        // What was decided before and is no longer is what the build dropped. This has to be read
        // before decisions() runs below, since that decides on all the messages again and would
        // hide the gaps.
        EXPECT_EQ(text(before - s.smartInbox().decidedCategories()), text(c.decidedAgain));
        const auto fresh = afresh(all);
        EXPECT_EQ(decisions(s, all), decisions(*fresh, all));
        EXPECT_EQ(counts(s), counts(*fresh));
    }
}

// One message for each kind of row, including two that get no chip.
TEST_F(SmartInboxTest, RowMarks)
{
    MailStore &s = *store;
    const Date remind = Date::now().addingSeconds(86400);
    put({makeMessage("a/Drafts", 1, "a"), makeMessage("a/Sent", 2, "a"), makeMessage("a/Sent", 3, "a"),
         question("a/INBOX", 4), makeMessage("a/INBOX", 5, "a"), makeMessage("a/Archive", 6, "a"),
         makeMessage("a/INBOX", 7, "a")});
    // The two records differ in their last field, and with it in the chip: false shows as waiting,
    // with the date of the reminder, while true shows as no reply, with the record's own earlier
    // date, here Date(200).
    s.followUps().setRecords({FollowUp{"a", "<a/Sent.2@example.com>", "x", {}, Date(100), remind, false},
                    FollowUp{"a", "<a/Sent.3@example.com>", "y", {}, Date(200), remind, true}});
    // Both messages are back from a snooze, but only the one in the inbox gets the chip; the
    // archived one shows nothing.
    s.snoozing().setReturns({SnoozeReturn{"<a/INBOX.5@example.com>", Date::now()},
                        SnoozeReturn{"<a/Archive.6@example.com>", Date::now()}});
    waitForCorrespondence();
    const auto chip = [&](const QString &id) { return s.smartInbox().smartChip(*s.message(id)); };
    struct Case {
        const char *id;
        std::optional<SmartChip> expected;
    } cases[] = {
        {"a/Drafts|1", SmartChip::draft()},
        {"a/Sent|2", SmartChip::waiting(remind)},
        {"a/Sent|3", SmartChip::noReply(Date(200))},
        {"a/INBOX|4", SmartChip::needsReply()},
        {"a/INBOX|5", SmartChip::backFromSnooze()},
        {"a/Archive|6", std::nullopt},
        {"a/INBOX|7", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chip(c.id), c.expected) << c.id;
    // Turning the smart inbox off takes away the needs-reply chip, while the draft chip doesn't
    // depend on it.
    prefs->setSmartInbox(false);
    EXPECT_EQ(chip("a/Drafts|1"), SmartChip::draft()) << "whatever the settings";
    EXPECT_EQ(chip("a/INBOX|4"), std::nullopt);
}

TEST_F(SmartInboxTest, SenderRulesSayWhoGoesWhere)
{
    MailStore &s = *store;
    // The names are set through a static function and so outlast the store. They are cleared again
    // further down to keep them out of other tests.
    ContactNames::setNames({{"ann@example.com", "Ann Contact"}});
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("Ann", "Ann@Example.com"); }),
         makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.from = MailAddress("Ann", "ann@example.com"); }),
         makeMessage("a/INBOX", 3, "a", 0, [](auto &f) { f.from = MailAddress("Bo", "bo@example.com"); }),
         makeMessage("a/INBOX", 4, "a", 0, [](auto &f) { f.from = MailAddress("Nobody", ""); })});
    // Two messages from one address in different case, and an id that isn't stored, come down to
    // one sender. So the notice names that person, by the contact's name and not the "Ann" of the
    // message, and a single lower-case rule is written.
    s.smartInbox().setSenderRule({"a/INBOX|1", "a/INBOX|2", "missing"}, MailCategory::updates);
    ASSERT_TRUE(s.notices().notice());
    EXPECT_EQ(s.notices().notice()->text, "Mail from Ann Contact goes to Updates");
    EXPECT_EQ(prefs->smartSenderRules(), (MailPreferences::StringMap{{"ann@example.com", "updates"}}));
    EXPECT_EQ(s.smartInbox().category(*s.message("a/INBOX|2")), MailCategory::updates);

    // Ann and Bo make 2 senders. The message with an empty address isn't counted.
    s.smartInbox().setSenderRule({"a/INBOX|1", "a/INBOX|3", "a/INBOX|4"}, MailCategory::social);
    EXPECT_EQ(s.notices().notice()->text, "Mail from 2 senders goes to Social");
    ContactNames::setNames({});
    // The id tells whether a new notice was posted; the text alone couldn't, as a repeated notice
    // may read the same.
    const auto before = s.notices().notice()->id;
    s.smartInbox().setSenderRule({"a/INBOX|4"}, MailCategory::social);
    EXPECT_EQ(s.notices().notice()->id, before) << "no sender with an address: nothing happens";
}

// Addresses are compared without regard to case, kept in lower case and sorted when the list is
// written. A change that has no effect must not write the preference.
TEST_F(SmartInboxTest, VIPListKeepsItsOrderAndIsWrittenOnlyWhenItChanges)
{
    MailStore &s = *store;
    prefs->setVipSenders({"zed@x.example", "amy@x.example"});
    QSignalSpy written(prefs.get(), &MailPreferences::settingChanged);
    // Zed is on the list already under another spelling, so only bob is added. The result is in
    // alphabetical order, although the starting list was not.
    s.smartInbox().toggleVIP(true, {"Zed@X.example", "bob@x.example"});
    EXPECT_EQ(prefs->vipSenders(), (QStringList{"amy@x.example", "bob@x.example", "zed@x.example"}));
    // Forgets the write made by the addition, so that the check below sees only what the removal
    // does.
    written.clear();
    s.smartInbox().toggleVIP(false, {"nobody@x.example", ""});
    EXPECT_TRUE(written.isEmpty());
    s.smartInbox().toggleVIP(false, {"AMY@x.example"});
    EXPECT_EQ(prefs->vipSenders(), (QStringList{"bob@x.example", "zed@x.example"}));
    EXPECT_TRUE(s.smartInbox().isVIPSender("Bob@X.example"));
    EXPECT_FALSE(s.smartInbox().isVIPSender("amy@x.example"));
    EXPECT_FALSE(s.smartInbox().isVIPSender(""));

    // Message 1 comes from the user and message 4 has no address, so both are left out. Messages 2
    // and 3 share a sender, who appears twice: counterparts() doesn't merge duplicates.
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("", "A@example.com"); }),
         makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a"),
         makeMessage("a/INBOX", 4, "a", 0, [](auto &f) { f.from = MailAddress("x", ""); })});
    QStringList found;
    for (const MailAddress &a : s.smartInbox().counterparts(s.storedMessages().all()))
        found.append(a.email);
    EXPECT_EQ(found, (QStringList{"ann@example.com", "ann@example.com"})) << "own and empty addresses left out";
}

namespace {
// Kept apart from the fixture above because its test makes the store itself, after the preferences
// are set, and needs no accounts.
class SmartContextTest : public StoreTest {};
} // namespace

TEST_F(SmartContextTest, SenderRulesWithUnknownCategoriesAreLeftOut)
{
    // Category names are matched exactly: "Promotions" with a capital is as unknown as "news",
    // which leaves one rule of three.
    prefs->setSmartSenderRules({{"news@shop.example", "Promotions"}, {"deals@shop.example", "promotions"},
                                {"x@y", "news"}});
    MailStore &s = makeStore();
    const auto context = s.smartInbox().smartContext();
    EXPECT_EQ(context.rules.size(), 1u);
    EXPECT_EQ(context.rules.at("deals@shop.example"), MailCategory(MailCategory::promotions));
    // Turning a category off changes what the answers would be, so the signature has to change
    // with it; otherwise answers remembered under the old settings could still be taken as
    // current.
    const qint64 before = context.signature;
    prefs->setSmartCategoriesOff({"social"});
    EXPECT_NE(s.smartInbox().smartContext().signature, before);
    EXPECT_FALSE(s.smartInbox().smartContext().shown.contains(MailCategory::social));
}

// Choosing a filter leads to All Inboxes, while clearing it leaves the mailbox alone. The
// selection is emptied in both cases.
TEST_F(SmartInboxTest, ChoosingAFilterInTheSidebarLayoutGoesToAllInboxes)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a")});
    prefs->setSmartInboxLayout(SmartInboxLayout::sidebar);
    s.listState().selectMailbox(Mailbox::folder("a/Archive"));
    s.listState().setSelection({"a/INBOX|1"});
    s.smartInbox().smartFilterMailbox(MailStore::SmartFilter::needsReply());
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_TRUE(s.listState().selection().isEmpty());
    EXPECT_EQ(s.listState().smartFilter(), MailStore::SmartFilter::needsReply());

    // Leaves All Inboxes and selects a message again, so the second half can show that clearing
    // the filter stays in the archive and still empties the selection.
    s.listState().selectMailbox(Mailbox::folder("a/Archive"));
    s.listState().setSelection({"a/INBOX|1"});
    s.smartInbox().smartFilterMailbox(std::nullopt);
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder("a/Archive"));
    EXPECT_TRUE(s.listState().selection().isEmpty());
    EXPECT_EQ(s.listState().smartFilter(), std::nullopt);
}

TEST_F(SmartInboxTest, FollowUpsAreFoundByMessageIDInScopeWithTheSentCopyFirst)
{
    MailStore &s = *store;
    // The inner lambda copies the pointer, since it runs after this call has returned. The text it
    // points to is a literal and lives as long as the program.
    const auto with = [](const char *mid) { return [=](MailMessageFields &f) { f.messageID = mid; }; };
    // Three copies carry "<m1>", in the inbox, in Sent and in the archive. The follow-up has to
    // yield one message for them, the sent copy.
    put({makeMessage("a/INBOX", 1, "a", 0, with("<m1>")), makeMessage("a/Sent", 2, "a", 0, with("<m1>")),
         makeMessage("a/Archive", 3, "a", 0, with("<m1>")), makeMessage("b/Sent", 4, "b", 0, with("<m2>"))});
    // The last record's Message-ID belongs to no stored message. It can't appear in a list of
    // messages but still counts as a follow-up.
    s.followUps().setRecords({FollowUp{"a", "<m1>", "x", {}, Date(1), Date(2), true},
                    FollowUp{"b", "<m2>", "y", {}, Date(1), Date(2), false},
                    FollowUp{"b", "<gone>", "z", {}, Date(1), Date(2), true}});
    EXPECT_EQ(ids(s.smartInbox().followUpMessages(s.followUps().records(), Mailbox::allInboxes())), (QStringList{"a/Sent|2", "b/Sent|4"}));
    // A folder narrows the follow-ups to its account, not to the folder itself: the message found
    // for b/INBOX lies in b/Sent.
    EXPECT_EQ(ids(s.smartInbox().followUpMessages(s.followUps().records(), Mailbox::folder("b/INBOX"))), QStringList{"b/Sent|4"});
    EXPECT_EQ(ids(s.smartInbox().dueFollowUpMessages(Mailbox::allInboxes())), QStringList{"a/Sent|2"});
    // Counts records and not messages: all 3, of which 2 are due, including the one whose message
    // is gone. In the scope of account b this becomes 2 and 1.
    EXPECT_EQ(s.smartInbox().followUpCounts(), (SmartInbox::FollowUpCounts{3, 2}));
    s.listState().setAccountScope(MailStore::AccountScope::ofAccount("b"));
    EXPECT_EQ(s.smartInbox().followUpCounts(), (SmartInbox::FollowUpCounts{2, 1}));
    EXPECT_EQ(ids(s.smartInbox().followUpMessages(s.followUps().records(), Mailbox::allInboxes())), QStringList{"b/Sent|4"});
}

TEST_F(SmartInboxTest, SmartFolderCountsAndListsFollowEachChangeWithoutACountAfresh)
{
    MailStore &s = *store;
    SmartFolder folder = SmartFolder::makeNew();
    folder.name = "Bob";
    folder.rules.first().value = "bob@example.org";
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("", "bob@example.org"); }),
         makeMessage("a/INBOX", 2, "a"),
         makeMessage("a/Trash", 3, "a", 0, [](auto &f) { f.from = MailAddress("", "bob@example.org"); })});
    prefs->setSmartFolders({folder});
    SmartFolderCounts &counts = s.smartInbox().smartFolderCounts();
    // The first count for a new folder runs in the background. Waiting for it to finish as well as
    // for a value makes sure that the changes below start from a settled count.
    ASSERT_TRUE(waitUntil([&] { return counts.count(folder.id).has_value() && !counts.isCounting(); }, 5s));
    // Message 1 alone counts. Message 2 is from someone else, and message 3 is from bob but lies
    // in the trash.
    EXPECT_EQ(counts.count(folder.id), (SmartFolderCounts::Count{1, 1}));

    put({makeMessage("b/INBOX", 5, "b", 0, [](auto &f) { f.from = MailAddress("", "Bob@example.org"); })});
    EXPECT_FALSE(counts.isCounting()) << "one added message costs one match, not a count afresh";
    EXPECT_EQ(counts.count(folder.id), (SmartFolderCounts::Count{2, 2}));
    s.changeMessages({}, [](StoredMessages &t) { t.remove(*t.slotOf("a/INBOX|1")); });
    EXPECT_EQ(counts.count(folder.id), (SmartFolderCounts::Count{1, 1}));
    // The folder's list and its unread number elsewhere in the store have to follow the same
    // changes as the count.
    EXPECT_EQ(ids(s.lists().orderedMessages(Mailbox::smartFolder(folder.id))), QStringList{"b/INBOX|5"});
    EXPECT_EQ(s.mailboxCounts().unreadCount(Mailbox::smartFolder(folder.id)), 1);
}

TEST_F(SmartInboxTest, AQuietChangeIsToldAtOnceOnlyWhenItChangesAShownMessage)
{
    MailStore &s = *store;
    s.tells().setQuietWindow(30);   // quiet tells wait for the whole test
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    // Makes a change marked quiet and returns true if the urgent tick stood still, that is, if
    // nobody was told at once.
    const auto quietly = [&](const std::function<void(StoredMessages &)> &change) {
        const qint64 urgent = s.tells().urgentTick();
        MailStore::ChangeHints hints;
        hints.quietly = true;
        s.changeMessages(hints, change);
        return s.tells().urgentTick() == urgent;
    };
    // Puts a new message object with equal fields in place of the old one, to show that a shown
    // message counts as changed by its content and not by being another object.
    const auto rebuilt = [](StoredMessages &t) {
        MailMessage copy(MailMessageFields(t.at(*t.slotOf("a/INBOX|1")).fields()));
        t.replace(*t.slotOf("a/INBOX|1"), copy);
    };
    const auto readIt = [](StoredMessages &t) {
        t.update(*t.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = false; });
    };
    const auto readOther = [](StoredMessages &t) {
        t.update(*t.slotOf("a/INBOX|2"), [](MailMessageFields &f) { f.isUnread = false; });
    };
    const auto removeIt = [](StoredMessages &t) { t.remove(*t.slotOf("a/INBOX|1")); };

    EXPECT_TRUE(quietly(readIt)) << "nothing shown";
    s.listState().setSelection({"a/INBOX|1", "scheduled|X"});
    EXPECT_TRUE(quietly([](StoredMessages &) {})) << "the same holder; an id not stored is ignored";
    EXPECT_TRUE(quietly(rebuilt)) << "equal fields";
    EXPECT_TRUE(quietly(readOther));
    // Makes the message unread again, because the first quiet change already read it and reading
    // it twice would change nothing. This change isn't quiet and its effect on the tick isn't
    // checked.
    s.changeMessages({}, [](StoredMessages &t) {
        t.update(*t.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = true; });
    });
    EXPECT_FALSE(quietly(readIt)) << "the selected message's read state";
    // Comes last, since the other changes look up this message's slot and dereference the result.
    EXPECT_FALSE(quietly(removeIt)) << "the selected message went away";
}

// The first decisions' correspondence picks the user's own mail out by where
// each sender's text lies (the restore's pool gives equal senders one
// storage): over senders sharing storage in several cases and scripts, equal
// texts in storages of their own and more storages than a pass keeps in
// front of it, it is the correspondence built plainly from the same mail.
TEST(SmartInboxFirstDecisions, TheCorrespondenceOfSharedSenderTextsIsThePlainOne)
{
    // A fixed seed gives the same mail on each run, so a failure can be repeated.
    std::mt19937 random(31);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Two of the addresses have letters outside ASCII, one in a script with upper and lower case
    // and one in a script without, so folding the case of ASCII letters alone isn't enough to
    // recognise the user.
    const QStringList own = {QStringLiteral("me@example.com"), QStringLiteral("j\u00f6rg@example.de"),
                             QStringLiteral("\u5c71\u7530@example.jp")};
    // Each sender in the forms a pool would hold apart: its own case, upper
    // case, mixed case; the first three people are the user.
    constexpr int people = 2500;
    std::vector<std::array<QString, 3>> senders(people);
    for (int p = 0; p < people; ++p) {
        const QString address = p < int(own.size()) ? own[p] : QStringLiteral("person%1@example.com").arg(p);
        QString mixed = address;
        for (qsizetype i = 0; i < mixed.size(); i += 2)
            mixed[i] = mixed[i].toUpper();
        senders[std::size_t(p)] = {address, address.toUpper(), mixed};
    }
    const auto sender = [&] {
        // Two times in three the sender is one of the first eight people, three of whom are the
        // user, which gives heavy sharing. Otherwise it is anyone among the 2500, whose three
        // forms each make up to 7500 different storages.
        const int p = pick(3) ? pick(int(own.size()) + 5) : pick(people);
        const QString &shared = senders[std::size_t(p)][std::size_t(pick(3))];
        // Now and then the same text in a storage of its own.
        return pick(8) ? shared : QString(shared.constData(), shared.size());
    };
    std::vector<MailMessage> kept, read;
    QList<MailMessage> all;
    // The first 6000 messages go to one list and the other 18000 to the second, while the full
    // list holds the same messages in the same order for the plain build.
    for (int i = 0; i < 24000; ++i) {
        MailMessageFields f(QStringLiteral("id%1").arg(i), QStringLiteral("acc"));
        f.folderID = pick(4) ? QStringLiteral("inbox") : QStringLiteral("sent");
        f.from = MailAddress(QString(), sender());
        f.to = {MailAddress(QString(), QStringLiteral("person%1@example.com").arg(pick(300)))};
        f.subject = QStringLiteral("Re: Topic %1").arg(pick(200));
        f.date = Date(double(i) * 60);
        if (pick(2))
            f.inReplyTo = QStringLiteral("<m%1@example.com>").arg(pick(5000));
        (i < 6000 ? kept : read).push_back(MailMessage(std::move(f)));
        all.append(i < 6000 ? kept.back() : read.back());
    }
    SmartInbox::FirstDecisions decisions;
    decisions.own = QSet<QString>(own.begin(), own.end());
    decisions.recentRecipients = {QStringLiteral("recent@example.com")};
    // The spans point into the two vectors, which therefore must not grow or go away while the
    // build reads them.
    decisions.buildCorrespondenceOf({std::span<const MailMessage>(kept), std::span<const MailMessage>(read)});
    ASSERT_TRUE(decisions.built);
    const Correspondence &got = decisions.built->correspondence();
    const Correspondence plain = Correspondence::build(all, decisions.own, decisions.recentRecipients);
    // Two empty results would be equal as well. This makes sure that the comparison below has a
    // good number of entries to work on.
    EXPECT_GT(plain.sentByTopic.size(), 100);
    EXPECT_EQ(got.written, plain.written);
    EXPECT_EQ(got.answered, plain.answered);
    EXPECT_EQ(got.sentByTopic, plain.sentByTopic);
}

// A move (archived, brought back) keeps each category decided: none reads
// the folder. The needs-reply mark does and is decided again; a change of
// what a category reads (traits) decides it again.
TEST_F(SmartInboxTest, AMoveKeepsTheCategoriesDecidedAndDecidesNeedsReplyAgain)
{
    MailStore &s = *store;
    put({question("a/INBOX", 1), question("a/INBOX", 2, "bob@example.org")});
    waitForCorrespondence();
    const QString id = QStringLiteral("a/INBOX|1");
    // Also gets both answers decided before the loop starts, so that a rise of the counter there
    // comes from the change and not from a first decision.
    ASSERT_EQ(s.smartInbox().category(*s.message(id)), MailCategory::primary);
    ASSERT_TRUE(s.smartInbox().needsReply(*s.message(id)));
    // The cases change one message in turn, so "brought back" relies on "archived" having run. The
    // hint says the addressing is kept in all but the last, where the traits change. Reading the
    // message leaves it waiting for a reply.
    const struct {
        const char *what;
        bool addressingKept;
        std::function<void(MailMessageFields &)> edit;
        bool decidedAgain;
        bool primary;
        bool needsReply;
    } cases[] = {
        {"archived", true, [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); }, false,
         true, false},
        {"brought back", true, [](MailMessageFields &f) { f.folderID = QStringLiteral("a/INBOX"); }, false,
         true, true},
        {"read", true, [](MailMessageFields &f) { f.isUnread = false; }, false, true, true},
        {"list traits", false, [](MailMessageFields &f) { f.traits = MailTraits{true, true, false, true, false, {}}; },
         true, false, false},
    };
    for (const auto &c : cases) {
        store::ChangeHints hints;
        hints.addressingKept = c.addressingKept;
        // The counter is static and keeps what earlier decisions added, so only its rise during a
        // case means anything.
        const quint64 before = SmartInbox::categoriesDecided();
        s.changeMessages(hints, [&](StoredMessages &t) { t.update(*t.slotOf(id), c.edit); });
        // Fetched again after the change to get the new fields. The id is still "a/INBOX|1" while
        // the message lies in the archive, because it is not made anew from the folder.
        const MailMessage m = *s.message(id);
        EXPECT_EQ(s.smartInbox().category(m) == MailCategory::primary, c.primary) << c.what;
        EXPECT_EQ(s.smartInbox().needsReply(m), c.needsReply) << c.what;
        // Checked after both questions, so that a category decided while answering either of them
        // is counted.
        EXPECT_EQ(SmartInbox::categoriesDecided() > before, c.decidedAgain) << c.what;
    }
}
