/*
 * Checks how contacts are found and ordered. queryTerms() folds and splits what was typed,
 * matches() compares the terms with a contact's prepared searchKeys, and suggestions() ranks the
 * hits and cuts them to a limit. ContactBook::filteredContacts() adds label names to the search
 * and can narrow the result to one label. A fixed `now` keeps the date-based scores the same on
 * each run.
 */
#include "contacts/ContactBook.h"
#include "contacts/ContactIndex.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// The keys must be computed after the name is set, since they are derived from it, and matches()
// finds nothing without them. The id is the lower-case address.
Contact keyedPerson(const QString &name, const QString &email)
{
    Contact c(email.toLower(), email);
    c.name = name;
    c.searchKeys = ContactIndex::searchKeys(c.name, c.email, c.organization);
    return c;
}

const Date now(1'000'000'000);

QStringList ids(const QList<Contact> &contacts)
{
    QStringList out;
    for (const Contact &c : contacts)
        out.append(c.id);
    return out;
}

} // namespace

TEST(SuggestionsTest, QueryTermsAndMatching)
{
    // Quotes, angle brackets, commas and spaces fall away, case and accents are folded, and the
    // dotless ı becomes a plain i.
    EXPECT_EQ(ContactIndex::queryTerms("  \"Zoë\"  <ANN>, ı "), (QStringList{"zoe", "ann", "i"}));
    // A query without a term suggests nobody, and not everybody.
    for (const char *blank : {"", "   ", ",", "<>", "( ; )"})
        EXPECT_TRUE(ContactIndex::suggestions(blank, {keyedPerson("Ann", "ann@x.org")}, now, 8).isEmpty()) << blank;
    const Contact anna = keyedPerson("Anna Öberg", "a.b@x.org");
    // A term has to stand at the start of a key: "an" begins Anna and "ob" the folded Öberg, while
    // "nna" sits inside a word.
    EXPECT_TRUE(ContactIndex::matches(anna, {"an"}));
    EXPECT_TRUE(ContactIndex::matches(anna, {"ob"}));
    EXPECT_FALSE(ContactIndex::matches(anna, {"nna"}));
    EXPECT_TRUE(ContactIndex::matches(anna, {"b@"})) << "the address from a separator on";
    EXPECT_TRUE(ContactIndex::matches(anna, {"anna", "an"})) << "one key may serve both terms";
    EXPECT_FALSE(ContactIndex::matches(anna, {"anna", "zed"}));
    // Both spellings fold to "isik".
    EXPECT_TRUE(ContactIndex::matches(keyedPerson("Işık", "i@x.org"), ContactIndex::queryTerms("ISIK")));
    EXPECT_FALSE(ContactIndex::matches(Contact("x@y.org", "x@y.org"), {"x"})) << "no keys, no match";
}

TEST(SuggestionsTest, RanksPeopleWrittenToThenRecentThenReceived)
{
    Contact robot = keyedPerson("Ann Alerts", "ann-alerts@x.org");
    robot.isAutomated = true;
    robot.sent = 50;
    robot.lastSent = now;
    Contact written = keyedPerson("Ann Written", "w@x.org");
    written.sent = 1;
    written.lastSent = now.addingSeconds(-86400 * 300);
    Contact recent0 = keyedPerson("Ann Recent", "r0@x.org"), recent3 = keyedPerson("Ann Later", "r3@x.org");
    recent0.recentRank = 0;
    recent3.recentRank = 3;
    Contact heard = keyedPerson("Ann Heard", "h@x.org");
    heard.received = 8;
    heard.lastReceived = now;
    Contact future = keyedPerson("Ann Future", "f@x.org");
    future.sent = 1;
    future.lastSent = now.addingSeconds(86400 * 10);
    const QList<Contact> all{robot, heard, recent3, written, recent0, future};
    EXPECT_EQ(ids(ContactIndex::suggestions("ann", all, now, 8)),
              (QStringList{"f@x.org", "w@x.org", "r0@x.org", "r3@x.org", "h@x.org", "ann-alerts@x.org"}));
    EXPECT_EQ(ContactIndex::scores(future, 0, now).written, 1) << "a date in the future scores as today";
    Contact eight = keyedPerson("E", "e@x.org");
    eight.sent = 8;
    eight.lastSent = now.addingSeconds(-86400 * 30);
    EXPECT_DOUBLE_EQ(ContactIndex::scores(eight, 0, now).written, 2);
    EXPECT_TRUE(ContactIndex::suggestions("ann", all, now, 0).isEmpty());
}

TEST(SuggestionsTest, KeepsTheBestLimitAndTiesGoByName)
{
    QList<Contact> many;
    for (int i = 0; i < 20; ++i) {
        // Names count down while addresses count up: i = 10 is Team 10 and i = 19 is Team 1. So
        // the ten with received = 2 are Team 1 to Team 10.
        Contact c = keyedPerson(QStringLiteral("Team %1").arg(20 - i), QStringLiteral("team%1@x.org").arg(i));
        c.received = i < 10 ? 1 : 2;
        c.lastReceived = now;
        many.append(c);
    }
    many.append(keyedPerson("", "team-noname@x.org"));
    const QList<Contact> got = ContactIndex::suggestions("team", many, now, 8);
    ASSERT_EQ(got.size(), 8);
    // The ten who wrote twice, among them by name: Team 1 ... Team 10 (digits by value).
    EXPECT_EQ(got.first().name, "Team 1");
    // Compared as text, Team 10 would come second and the eighth would be Team 7.
    EXPECT_EQ(got.last().name, "Team 8");
}

TEST(FilteredContactsTest, SearchThenLabelsThenTheFilter)
{
    // The last one, nobody, has no searchKeys and can be found only through its label.
    const Contact famous = keyedPerson("Famke", "famke@x.org"), cousin = keyedPerson("Zed", "zed@x.org"),
                  cafe = keyedPerson("Bo", "bo@x.org"), nobody = Contact("k@x.org", "k@x.org");
    const QList<Contact> all{cousin, famous, cafe, nobody};
    const ContactBook::Labels labels{{"zed@x.org", {"Family"}}, {"famke@x.org", {"Family"}},
                                     {"bo@x.org", {"Café"}}, {"k@x.org", {"Milk"}}};
    auto shown = [&](const QString &q, std::optional<QString> filter = std::nullopt) {
        return ids(ContactBook::filteredContacts(all, q, ContactSort::name, labels, filter));
    };
    EXPECT_EQ(shown("fam"), (QStringList{"famke@x.org", "zed@x.org"})) << "found by keys first, then by label, once each";
    // "mil" sits inside Family and begins Milk, while no key starts with it, so all three hits
    // come from labels.
    EXPECT_EQ(shown("mil"), (QStringList{"famke@x.org", "k@x.org", "zed@x.org"})) << "anywhere in a label's name";
    // Label names are folded like queries, so the accent in Café makes no difference.
    EXPECT_EQ(shown("cafe"), QStringList{"bo@x.org"});
    // A blank query lists everyone here, while suggestions() gives nobody.
    EXPECT_EQ(shown("   "), (QStringList{"bo@x.org", "famke@x.org", "k@x.org", "zed@x.org"}));
    EXPECT_EQ(shown("", "Family"), (QStringList{"famke@x.org", "zed@x.org"}));
    EXPECT_TRUE(shown("", "family").isEmpty()) << "the filter compares exactly";
    EXPECT_TRUE(shown("", "Nobody's").isEmpty());
}
