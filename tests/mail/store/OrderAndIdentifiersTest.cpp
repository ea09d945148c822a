// The folder order, the sort keys of working lists, a list's order made by
// counting passes against a plain sort, and the stored identifiers of four
// enumerations.

#include "StoreFixture.h"

#include "core/KeyShortcut.h"
#include "mail/store/FolderOrder.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/OrderEdits.h"
#include "mail/store/SortKeys.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <algorithm>

using namespace qb;
using namespace qb::test;

namespace {

// The lists are compared by title() rather than by id, so the expectation covers the shown name as
// well: the folder made as "INBOX" reads "Inbox", and "[Gmail]/All Mail" reads "All Mail".
QStringList titles(const QList<MailFolder> &folders)
{
    QStringList out;
    for (const MailFolder &f : folders)
        out.append(f.title());
    return out;
}

} // namespace

// The role decides first, with custom folders after trash. Within one role the title does, by
// scalar value: "All Mail" comes before "Archive", and among the custom folders "Zeta" (Z is
// U+005A) comes before "alpha" (a is U+0061).
TEST(FolderOrder, RolesThenTitlesInScalarOrder)
{
    QList<MailFolder> folders = {
        makeFolder("t", "a", MailFolder::Role::trash, "Trash"),     makeFolder("i", "a", MailFolder::Role::inbox, "INBOX"),
        makeFolder("w", "a", MailFolder::Role::custom, "Work"),     makeFolder("s", "a", MailFolder::Role::sent, "Sent"),
        makeFolder("ar", "a", MailFolder::Role::archive, "Archive"),
        makeFolder("gm", "a", MailFolder::Role::archive, "[Gmail]/All Mail"),
        makeFolder("d", "a", MailFolder::Role::drafts, "Drafts"),   makeFolder("sp", "a", MailFolder::Role::spam, "Spam"),
        makeFolder("al", "a", MailFolder::Role::custom, "alpha"),   makeFolder("z", "a", MailFolder::Role::custom, "Zeta"),
        makeFolder("sn", "a", MailFolder::Role::custom, "SNOOZED", std::nullopt),
    };
    sortFolders(folders);
    EXPECT_EQ(titles(folders), (QStringList{"Inbox", "Drafts", "Sent", "All Mail", "Archive", "Spam", "Trash", "Snoozed",
                                            "Work", "Zeta", "alpha"}));
}

// The search rank is not the folder order: here the folder made without a role comes before trash.
// Rank also outweighs the account, so the inbox of account b is visited before the sent folder of
// account a.
TEST(FolderOrder, ServerSearchesVisitFoldersByTheirSearchRank)
{
    QList<store::ServerAsk> asks;
    // The asks carry a null second field and an empty third one, so their order can come from the
    // folder alone.
    for (const auto &f : {makeFolder("t", "a", MailFolder::Role::trash), makeFolder("w", "a"),
                          makeFolder("ia", "a", MailFolder::Role::inbox), makeFolder("s", "a", MailFolder::Role::sent),
                          makeFolder("ib", "b", MailFolder::Role::inbox)})
        asks.append(store::ServerAsk{f, nullptr, {}});
    sortServerAsks(asks);
    QStringList order;
    for (const auto &a : asks)
        order.append(a.folder.id());
    EXPECT_EQ(order, (QStringList{"ia", "ib", "s", "w", "t"}));
}

TEST(SortKeys, FixedOrdersOfWorkingLists)
{
    // The higher count goes first, so Zed with 5 leads. The three tied at 3 are told apart by the
    // text of the whole header address, not by the bare name or email.
    QList<AddressTally> recipients = {{MailAddress("bob", "b@x"), 3}, {MailAddress("Zed", "z@x"), 5},
                                      {MailAddress("Ann", "a@x"), 3}, {MailAddress("Doe, Jo", "j@x"), 3}};
    sortRecentRecipients(recipients);
    EXPECT_EQ(headerAddress(recipients[0].address), "Zed <z@x>");
    EXPECT_EQ(headerAddress(recipients[1].address), "\"Doe, Jo\" <j@x>");   // the quote sorts first
    EXPECT_EQ(headerAddress(recipients[2].address), "Ann <a@x>");
    EXPECT_EQ(headerAddress(recipients[3].address), "bob <b@x>");
    // A name with quotes or backslashes is put in quotes, and each quote and backslash inside it
    // gets a backslash in front.
    EXPECT_EQ(headerAddress(MailAddress("A \"B\" \\C", "x@y")), "\"A \\\"B\\\" \\\\C\" <x@y>");

    // Ties here go by email and not by name: "Zz" with b@x comes before "Aa" with c@x. The count
    // still decides first, so a@x with 1 is last although its email is the lowest.
    QList<AddressTally> sendAs = {{MailAddress("Zz", "b@x"), 2}, {MailAddress("Aa", "c@x"), 2}, {MailAddress("", "a@x"), 1}};
    sortSendAsSuggestions(sendAs);
    EXPECT_EQ(sendAs[0].address.email, "b@x");
    EXPECT_EQ(sendAs[2].address.email, "a@x");

    // The newest date leads. At the equal date 5 the greater id comes first, so c stands before a;
    // a is put in ahead of c, so keeping the input order would not pass.
    QList<QPair<Conversation, Date>> conversations = {{Conversation{CompactText("a"), {}}, Date(5)}, {Conversation{CompactText("c"), {}}, Date(5)},
                                                      {Conversation{CompactText("b"), {}}, Date(9)}};
    sortDatedConversations(conversations);
    EXPECT_EQ(conversations[0].first.id, "b");
    EXPECT_EQ(conversations[1].first.id, "c");

    QList<UIDGroup> groups = {{"$b", {1}}, {"$a", {2}}};
    sortUIDGroups(groups);
    EXPECT_EQ(groups[0].keyword, "$a");
    EXPECT_LT(compareScalars("Z", "a"), 0);
    // UTF-16 code units would give the opposite answer: U+1F600 is stored as D83D DE00, and D83D
    // is below FFFD. The comparison has to go by whole scalars.
    EXPECT_LT(compareScalars(QString::fromUtf8("\xef\xbf\xbd"), QString::fromUcs4(U"\U0001F600")), 0);   // U+FFFD < U+1F600
}

TEST(StoredIdentifiers, ReadBackExactlyAndRulesWithUnknownCategoriesAreDropped)
{
    EXPECT_EQ(json::enumToString(ShortcutAction::openQuillAI), "openQuillAI");
    EXPECT_EQ(json::enumToString(ShortcutAction::addToReminders), "addToReminders");
    EXPECT_EQ(json::enumToString(ShortcutScheme::quillBox), "quillBox");
    // Stored names are matched by exact case. "startTLS" reads back, while "STARTTLS" gives
    // nullopt instead of a near match; the same holds for "Promotions" below.
    EXPECT_EQ(json::enumFromString<MailAccount::Security>(u"startTLS"), MailAccount::Security::startTLS);
    EXPECT_EQ(json::enumFromString<MailAccount::Security>(u"STARTTLS"), std::nullopt);
    EXPECT_EQ(MailCategory::fromRawValue(u"Promotions"), std::nullopt);
    EXPECT_EQ(MailCategory::fromRawValue(u"forums"), MailCategory(MailCategory::forums));

    MailAccount one = makeAccount("a", "a@x");
    MailAccount two = one;
    // The two maps hold the same entries, written in opposite order. Equal accounts must hash
    // alike, so the hash may not depend on how the aliases were put in.
    one.aliasOutgoing = std::map<QString, MailAccount::Server>{{"x@y", {"h1", 1, MailAccount::Security::tls, "u"}},
                                                               {"z@y", {"h2", 2, MailAccount::Security::startTLS, "v"}}};
    two.aliasOutgoing = std::map<QString, MailAccount::Server>{{"z@y", {"h2", 2, MailAccount::Security::startTLS, "v"}},
                                                               {"x@y", {"h1", 1, MailAccount::Security::tls, "u"}}};
    EXPECT_EQ(qHash(one), qHash(two));
    (*two.aliasOutgoing)["x@y"].security = MailAccount::Security::startTLS;
    // A change to one field of one alias's server, deep inside the map, must already make the
    // accounts unequal.
    EXPECT_NE(one, two);
}

namespace {

using OrderSlot = StoredMessages::Slot;
using OrderMember = OrderEdits::Member;

// The Message-ID is left unset, so messages of equal date made here are told apart by their id
// alone, unless the caller adds one.
MailMessage datedMessage(const QString &id, double seconds)
{
    MailMessageFields f(id, QStringLiteral("a"));
    f.folderID = QStringLiteral("a/INBOX");
    f.date = Date(seconds);
    return MailMessage(std::move(f));
}

// The order a person expects, by comparisons: pinned first, then newest,
// equal dates by the id's text.
std::vector<OrderSlot> plainListOrder(const StoredMessages &table, std::vector<OrderMember> members)
{
    // The members come in by value, so the caller's vector keeps its own order. That matters
    // because the index lists checked later refer to places in that vector.
    std::sort(members.begin(), members.end(), [&](const OrderMember &a, const OrderMember &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        // The dates are compared as numbers, so -0.0 and 0.0 count as the same date and fall
        // through to the ties below.
        if (a.date.secondsSinceReferenceDate() != b.date.secondsSinceReferenceDate())
            return a.date.secondsSinceReferenceDate() > b.date.secondsSinceReferenceDate();
        // Equal dates: by the Message-ID (those with one first), then the id.
        const std::optional<QString> &x = table.at(a.slot)->messageID, &y = table.at(b.slot)->messageID;
        // An empty Message-ID counts as none for the order, unlike in the dropping of copies,
        // where an empty one is an id of its own.
        const bool hasX = x && !x->isEmpty(), hasY = y && !y->isEmpty();
        if (hasX != hasY)
            return hasX;
        if (hasX && *x != *y)
            return *x < *y;
        // Ids compare as text, not as numbers: "m10" comes before "m9".
        return QString(table.at(a.slot).id()) < QString(table.at(b.slot).id());
    });
    std::vector<OrderSlot> out;
    for (const OrderMember &m : members)
        out.push_back(m.slot);
    return out;
}

std::vector<OrderSlot> memberSlots(const std::vector<OrderMember> &members)
{
    std::vector<OrderSlot> out;
    for (const OrderMember &m : members)
        out.push_back(m.slot);
    return out;
}

// How the dates of a case are spread. The kinds with few distinct dates put the weight on the tie
// rules, the others on the date key itself.
enum class OrderDates { spread, fewDistinct, allEqual, aroundZero, farApart };
// The arrangement in which the members are handed over. The expected list is the same for each of
// them; only the input order changes.
enum class OrderStart { shuffled, inOrder, reversed, inRuns, newestInRuns };

// One row of the table. A new row needs `runs` only when its start is inRuns or newestInRuns; the
// other starts don't read it.
struct OrderCase {
    const char *name;
    int count;
    OrderDates dates;
    OrderStart start;
    int pinnedInTen;   // how many in ten are pinned
    int runs = 1;      // how many runs of unequal lengths, each in the list's order (inRuns) or newest first, pins aside (newestInRuns)
};

double orderDate(QRandomGenerator &random, OrderDates d)
{
    switch (d) {
    // The bound is a double, so the dates have fractions of a second, somewhere from 7e8 up to
    // 1e9.
    case OrderDates::spread: return 7e8 + random.bounded(3e8);
    // Five dates a minute apart, from 7e8 to 7e8 + 240. With 4000 messages that makes about 800
    // for each date.
    case OrderDates::fewDistinct: return 7e8 + 60.0 * random.bounded(5);
    case OrderDates::allEqual: return 7e8;
    // Before and after the reference date, and both zeros.
    case OrderDates::aroundZero: {
        // Negative and positive values are mixed because their bit patterns don't sort like the
        // numbers. The two zeros differ in bits but must tie.
        const double picks[] = {-1.5, -0.0, 0.0, 0.25, 3.0, -86400.0, 86400.0};
        return picks[random.bounded(int(std::size(picks)))];
    }
    // Half the dates lie within 1e9 seconds after the distant past, half within 1e9 before the
    // distant future, so the range of the keys is very wide with a gap in the middle.
    case OrderDates::farApart: return random.bounded(2) ? Date::distantPast().secondsSinceReferenceDate() + random.bounded(1e9)
                                                   : Date::distantFuture().secondsSinceReferenceDate() - random.bounded(1e9);
    }
    // Each enumerator returns inside the switch; this line serves only a value outside the
    // enumeration.
    return 0;
}

} // namespace

// Over a table of generated messages (many of one date, pinned ones among
// them, ids that sort otherwise than they were made), the counting passes
// give the list a plain sort gives, and `made` keeps that order.
TEST(OrderedLists, ACountedOrderEqualsAPlainSortWhateverTheDatesAndPins)
{
    const OrderCase cases[] = {
        {"none", 0, OrderDates::spread, OrderStart::shuffled, 0},
        {"one", 1, OrderDates::spread, OrderStart::shuffled, 5},
        {"spread", 5000, OrderDates::spread, OrderStart::shuffled, 0},
        {"spread with pins", 5000, OrderDates::spread, OrderStart::shuffled, 2},
        {"few dates", 4000, OrderDates::fewDistinct, OrderStart::shuffled, 0},
        {"few dates with pins", 4000, OrderDates::fewDistinct, OrderStart::shuffled, 3},
        {"one date", 2000, OrderDates::allEqual, OrderStart::shuffled, 0},
        {"one date, all pinned", 500, OrderDates::allEqual, OrderStart::shuffled, 10},
        {"around the reference date", 3000, OrderDates::aroundZero, OrderStart::shuffled, 1},
        {"far apart", 3000, OrderDates::farApart, OrderStart::shuffled, 1},
        {"already in order", 5000, OrderDates::spread, OrderStart::inOrder, 0},
        {"in order with ties", 3000, OrderDates::fewDistinct, OrderStart::inOrder, 2},
        {"reversed", 5000, OrderDates::spread, OrderStart::reversed, 1},
        {"reversed with ties", 3000, OrderDates::fewDistinct, OrderStart::reversed, 0},
        {"two runs", 5000, OrderDates::spread, OrderStart::inRuns, 0, 2},
        {"two runs with pins", 5000, OrderDates::spread, OrderStart::inRuns, 2, 2},
        {"three runs", 4000, OrderDates::spread, OrderStart::inRuns, 1, 3},
        {"eight runs with ties", 4000, OrderDates::fewDistinct, OrderStart::inRuns, 3, 8},
        {"nine runs", 4000, OrderDates::spread, OrderStart::inRuns, 1, 9},
        {"runs around the reference date", 3000, OrderDates::aroundZero, OrderStart::inRuns, 2, 5},
        {"newest first, pins among them", 3000, OrderDates::spread, OrderStart::newestInRuns, 2, 1},
        {"two runs newest first, pins among them", 3000, OrderDates::spread, OrderStart::newestInRuns, 3, 2},
    };
    // The seed is fixed, so a failing case can be run again. The generator is shared by the cases,
    // so adding, removing or moving a row changes the data of the rows after it.
    QRandomGenerator random(97);
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        StoredMessages table;
        std::vector<OrderMember> members;
        // A few messages not in the list, so its slots have gaps.
        for (int i = 0; i < c.count; ++i) {
            // About one message in eight gets a companion that takes a slot but never becomes a
            // member, so slot numbers and places in the list drift apart.
            if (random.bounded(8) == 0)
                table.append(datedMessage(QStringLiteral("x%1").arg(i), orderDate(random, c.dates)));
            // The random number leads the id, so the ids' text order does not follow the order of
            // storing.
            const OrderSlot s = table.append(datedMessage(QStringLiteral("m%1").arg(random.bounded(1000000)) + QString::number(i),
                                                orderDate(random, c.dates)));
            // The draw is 0 to 9: with pinnedInTen at 2, the draws 0 and 1 pin; 0 pins none and 10
            // pins each one. The date is read back from the table, so member and stored message
            // agree.
            members.push_back({s, int(random.bounded(10)) < c.pinnedInTen, table.at(s)->date});
        }
        // Worked out before the members are rearranged. It rests on their keys only, so it stays
        // right for whatever start follows.
        const std::vector<OrderSlot> expected = plainListOrder(table, members);
        if (c.start != OrderStart::shuffled) {
            std::vector<OrderMember> sorted;
            for (const OrderSlot s : expected)
                sorted.push_back(*std::find_if(members.begin(), members.end(), [s](const OrderMember &m) { return m.slot == s; }));
            if (c.start == OrderStart::reversed)
                std::reverse(sorted.begin(), sorted.end());
            // Sorting by date alone moves the pinned members from the top to where their dates put
            // them. The sort is stable, so equal dates keep the list's order.
            if (c.start == OrderStart::newestInRuns)
                std::stable_sort(sorted.begin(), sorted.end(), [](const OrderMember &a, const OrderMember &b) {
                    return a.date.secondsSinceReferenceDate() > b.date.secondsSinceReferenceDate();
                });
            if (c.start == OrderStart::inRuns || c.start == OrderStart::newestInRuns) {
                // Each member to a run at random: every run keeps the list's order.
                std::vector<std::vector<OrderMember>> runs(std::size_t(c.runs));
                // With one run, bounded(1) is always 0 and the members stay in a single sequence.
                // With more, the lengths come out unequal by chance.
                for (const OrderMember &m : sorted)
                    runs[std::size_t(random.bounded(c.runs))].push_back(m);
                sorted.clear();
                for (const auto &run : runs)
                    sorted.insert(sorted.end(), run.begin(), run.end());
            }
            // From here on `members` is the input as the code under test sees it, and the indexes
            // in `order` and `picked` count in this arrangement.
            members = std::move(sorted);
        }
        std::vector<quint32> order;
        const std::vector<OrderMember> ordered = OrderEdits::ordered(table, members, &order);
        EXPECT_EQ(memberSlots(ordered), expected);
        // Each place names the member that stands there.
        ASSERT_EQ(order.size(), expected.size());
        // order[i] is a place in the input, not a slot. The size is asserted first, so the
        // indexing stays in range.
        for (std::size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(members[order[i]].slot, expected[i]);

        std::vector<quint32> picked;
        // The fourth argument is the one that drops copies. It is false here, so each member must
        // be in the entry.
        const ListMemos::OrderEntry entry = OrderEdits::made(table, members, true, false, &picked);
        EXPECT_EQ(entry.members, expected);
        ASSERT_EQ(picked.size(), expected.size());
        for (std::size_t i = 0; i < picked.size(); ++i)
            ASSERT_EQ(members[picked[i]].slot, expected[i]);
        ASSERT_EQ(entry.dates.size(), expected.size());
        ASSERT_EQ(entry.pinned.size(), expected.size());
        // `dates` and `pinned` run parallel to the entry's members and are read by place, while
        // `inList` is read by slot.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(entry.dates[i], table.at(expected[i])->date);
            EXPECT_TRUE(entry.inList[std::size_t(expected[i])]);
        }
        // Each member's key is found where it stands.
        for (std::size_t i = 0; i < expected.size(); i += 97)
            EXPECT_TRUE(OrderEdits::holds(table, entry, expected[i]));

        // A share taken out and put back, as an archive and its Undo, stands
        // where it stood (a few placed one by one, many into a long list
        // through its sampled keys).
        for (const int share : {2, 5, 40}) {
            // Each share starts from a fresh copy, so the removals of one round don't reach the
            // next.
            ListMemos::OrderEntry carried = entry;
            std::vector<qsizetype> out;
            std::vector<OrderEdits::Insert> back;
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (random.bounded(share) == 0) {
                    // Places are gathered in rising order and refer to the list before anything is
                    // taken out. Of 5000 members, a share of 2 takes about 2500 and a share of 40
                    // about 125.
                    out.push_back(qsizetype(i));
                    const MailMessage &m = table.at(expected[i]);
                    // picked[i] leads from the place in the list back to the input member, which
                    // is where the pin is known. Pin, date and message together are what the place
                    // is found by.
                    back.push_back({members[picked[i]].pinned, m->date, expected[i], &m, {}});
                }
            // Taking out and putting back are two calls, so the shorter list between them can be
            // checked too. For the case with no members both calls get empty lists.
            OrderEdits::apply(table, carried, out, {});
            ASSERT_EQ(carried.members.size(), expected.size() - out.size());
            OrderEdits::apply(table, carried, {}, back);
            ASSERT_EQ(carried.members, expected) << "one in " << share << " put back";
            // The parallel columns must move together with the members; a right order of slots
            // alone would not show a date or pin left behind.
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(carried.dates[i], table.at(expected[i])->date);
                ASSERT_EQ(bool(carried.pinned[i]), members[picked[i]].pinned);
            }
        }
    }
}

// A list that drops copies keeps the first in its order of each Message-ID:
// an empty one is a Message-ID like any other, and a message without one is
// always kept; copies removed and stored again are told as before.
TEST(OrderedLists, AListDroppingCopiesKeepsTheFirstOfEachMessageID)
{
    QRandomGenerator random(41);
    StoredMessages table;
    // "<d>" is never stored as it stands: below it becomes one of "<d0>" to "<d6>". With the three
    // others and the empty one, that makes at most 11 different Message-IDs.
    const QStringList mids = {"<a>", "<b>", "<c>", "", "<d>"};
    std::vector<OrderMember> members;
    for (int i = 0; i < 400; ++i) {
        // Only 50 dates for 400 messages, about eight to a date, so which copy comes first often
        // hangs on the tie rules.
        MailMessage m = datedMessage(QStringLiteral("m%1").arg(i), random.bounded(50) * 60.0);
        // The draw is 0 to 6: 0 to 4 pick from the list, 5 and 6 leave the Message-ID unset, about
        // two messages in seven.
        const int pick = int(random.bounded(qint32(mids.size()) + 2));
        MailMessageFields f = m.fields();
        if (pick < mids.size())
            f.messageID = mids[pick] == "<d>" ? QStringLiteral("<d%1>").arg(i % 7) : mids[pick];
        const OrderSlot s = table.append(MailMessage(std::move(f)));
        // Eight removals in all: "m46" goes once "m49" is stored, then "m96", and so on to "m396".
        // The loop goes on storing after most of them, so the table changes while the members
        // gather.
        if (i % 50 == 49)
            table.remove(*table.slotOf(QStringLiteral("m%1").arg(i - 3)));
        members.push_back({s, false, table.at(s)->date});
    }
    // Members whose message has been removed must go before the plain order is made, since that
    // reads each slot from the table.
    std::erase_if(members, [&](const OrderMember &m) { return !table.isLive(m.slot); });
    std::vector<OrderSlot> expected;
    QSet<QString> seen;
    // Walking in list order makes the copy kept the first one in the list, not the first one
    // stored.
    for (const OrderSlot s : plainListOrder(table, members)) {
        const std::optional<QString> &mid = table.at(s)->messageID;
        // The test is whether an id is set, not whether it has text: a second message with "" is
        // skipped, while one with no id never is.
        if (mid && seen.contains(*mid))
            continue;
        if (mid)
            seen.insert(*mid);
        expected.push_back(s);
    }
    std::vector<quint32> picked;
    EXPECT_EQ(OrderEdits::made(table, members, false, true, &picked).members, expected);
    // Guards against a run in which hardly anything is dropped: at most 11 members with an id
    // stay, plus those without one, well under half of the list.
    EXPECT_LT(expected.size(), members.size() / 2);   // many copies dropped
    // The places of the members kept, the copies passed over.
    ASSERT_EQ(picked.size(), expected.size());
    // `picked` still counts in the full input, copies included, so its values are places in
    // `members` and not in the shortened list.
    for (std::size_t i = 0; i < picked.size(); ++i)
        ASSERT_EQ(members[picked[i]].slot, expected[i]);
}
