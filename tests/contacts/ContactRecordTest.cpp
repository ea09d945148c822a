/*
 * Checks contacts as plain values, built by hand without a store or a book. It covers the three
 * things other code relies on: the sort orders and their tie-breaks, the text a contact gives for
 * a recipient field, and equality.
 */
#include "contacts/Contact.h"
#include "contacts/ContactIndex.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// The id is the address in lower case, while the email keeps its spelling. Counts and dates stay
// unset, so a test sets just what it is about.
Contact person(const QString &name, const QString &email)
{
    Contact c(email.toLower(), email);
    c.name = name;
    return c;
}

} // namespace

TEST(ContactSortTest, NameOrderComparesLikeFileNamesThenIDs)
{
    // The ids run the other way, a@ before b@, so an order that ignored the names would fail here.
    const Contact anna2 = person("Anna 2", "b@x.org"), anna10 = person("Anna 10", "a@x.org");
    EXPECT_TRUE(contactPrecedes(ContactSort::name, anna2, anna10)) << "digit runs by value";
    EXPECT_FALSE(contactPrecedes(ContactSort::name, anna10, anna2));
    const Contact lower = person("anna", "z@x.org"), upper = person("Anna", "y@x.org");
    EXPECT_TRUE(contactPrecedes(ContactSort::name, upper, lower)) << "equal names: the smaller id first";
    EXPECT_FALSE(contactPrecedes(ContactSort::name, lower, lower)) << "strict";
    // Without a name a contact sorts by its address among the named ones.
    const Contact bare = person("", "bert@x.org");
    EXPECT_EQ(sortedContacts(ContactSort::name, {lower, bare, person("Carl", "c@x.org")}).at(1).id, bare.id);
}

TEST(ContactSortTest, FrequentAndRecentPutPeopleFirstAndFallBackToTheName)
{
    Contact robot = person("Alerts", "alerts@shop.example");
    robot.isAutomated = true;
    // Far ahead in both count and date, so that only being automated can put it last.
    robot.received = 100;
    robot.lastDate = Date(2000);
    Contact one = person("Zoe", "zoe@x.org");
    one.received = 1;
    one.lastDate = Date(10);
    Contact noDate = person("Bea", "bea@x.org");
    noDate.recentRank = 0;
    const Contact equalA = person("Amy", "amy@x.org"), equalB = person("Ben", "ben@x.org");

    EXPECT_TRUE(contactPrecedes(ContactSort::frequent, one, robot));
    EXPECT_TRUE(contactPrecedes(ContactSort::frequent, equalA, equalB)) << "equal totals, no dates: by name";
    EXPECT_EQ(sortedContacts(ContactSort::recent, {robot, noDate, one}),
              (QList<Contact>{one, noDate, robot}))
        << "a person without a date after every dated person, before every automated sender";
    Contact more = one;
    more.id = more.email = "more@x.org";
    // Six messages in all against one, but an older date: ahead by frequency, behind by recency.
    more.sent = 5;
    more.lastDate = Date(1);
    EXPECT_TRUE(contactPrecedes(ContactSort::frequent, more, one));
    EXPECT_TRUE(contactPrecedes(ContactSort::recent, one, more));
}

TEST(ContactSortTest, StoredTextsAndTitles)
{
    for (ContactSort s : allContactSorts())
        EXPECT_EQ(contactSortFromText(contactSortText(s)), s);
    // Stored texts are matched with their case; a title-like spelling isn't accepted.
    EXPECT_FALSE(contactSortFromText("Frequent"));
    EXPECT_EQ(contactSortTitle(ContactSort::name), "Name");
    EXPECT_EQ(contactSortTitle(ContactSort::frequent), "Most Frequent");
}

TEST(ContactRecordTest, RecipientTextCleansTheName)
{
    const struct {
        const char *name;
        const char *expected;
    } cases[] = {
        {"Smith, Anna", "Smith Anna <anna@x.org>"},
        {"Anna (Work)", "\"Anna (Work)\" <anna@x.org>"},
        {"", "anna@x.org"},
        {",;,", "anna@x.org"},
        {"Bob, \"Jr\" <Dev>", "Bob Jr Dev <anna@x.org>"},
        {"  Ann   Lee ", "Ann Lee <anna@x.org>"},
        {"a\\b", "\"a\\\\b\" <anna@x.org>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(person(QString::fromUtf8(c.name), "anna@x.org").recipientText(), QString::fromUtf8(c.expected)) << c.name;
}

TEST(ContactRecordTest, EqualityCoversEveryFieldIdentityIsTheID)
{
    Contact a = person("Ann", "ann@x.org"), b = a;
    EXPECT_EQ(a, b);
    // One changed list is enough to make them unequal though the id is the same; a comparison by
    // id alone would hide such a change.
    b.recentMessageIDs = {"m1"};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
}
