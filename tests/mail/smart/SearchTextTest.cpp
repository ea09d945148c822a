/*
 * Checks the plain functions behind searching and sender handling: splitting typed text into
 * words, sender and labels, matching those parts against a message's texts, grouping messages by
 * sender or domain, and proposing send-as addresses. The calls return their answer directly, so
 * nothing here waits. Only the contact names are shared state, and the test that sets them clears
 * them again.
 */
#include "mail/model/SearchText.h"
#include "mail/smart/SendAsSuggestions.h"
#include "mail/smart/SenderGroup.h"
#include "mail/text/ContactNames.h"
#include "SmartTestSupport.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// A label is taken out wherever it stands, in upper or lower case. "from:" names a sender only at
// the very start and then takes the whole remainder: "from:billing team" has no words, while in
// "see from:news" it is an ordinary word.
TEST(SearchTextTest, ParsesWordsSenderAndLabels)
{
    struct Case {
        const char *text;
        QStringList words;
        std::optional<QString> sender;
        QStringList labels;
        // What remains once labels are cut out and runs of blanks are reduced to one. Quotes and
        // "from:" stay in it.
        QString rest;
    } cases[] = {
        {"  \n ", {}, std::nullopt, {}, ""},
        {"label:Work invoice", {"invoice"}, std::nullopt, {"Work"}, "invoice"},
        {"label:“Tax return” receipts", {"receipts"}, std::nullopt, {"Tax return"}, "receipts"},
        {"LABEL:\"a b\"  x  Label:c", {"x"}, std::nullopt, {"a b", "c"}, "x"},
        {"xlabel:a", {"xlabel:a"}, std::nullopt, {}, "xlabel:a"},
        {"x label:", {"x"}, std::nullopt, {}, "x"},
        {"from:", {"from:"}, std::nullopt, {}, "from:"},
        {"FROM: news", {}, QString("news"), {}, "FROM: news"},
        {"from:billing team", {}, QString("billing team"), {}, "from:billing team"},
        {"see from:news", {"see", "from:news"}, std::nullopt, {}, "see from:news"},
        {"“quarterly report” draft", {"quarterly report", "draft"}, std::nullopt, {}, "“quarterly report” draft"},
        {"\"quarterly report\" draft", {"quarterly report", "draft"}, std::nullopt, {}, "\"quarterly report\" draft"},
        {"a\"b", {"a", "b"}, std::nullopt, {}, "a\"b"},
        {"\"open quote  runs", {"open quote runs"}, std::nullopt, {}, "\"open quote runs"},
    };
    for (const auto &c : cases) {
        const auto p = parseSearchText(QString::fromUtf8(c.text));
        EXPECT_EQ(p.words, c.words) << c.text;
        EXPECT_EQ(p.sender, c.sender) << c.text;
        EXPECT_EQ(p.labels, c.labels) << c.text;
        EXPECT_EQ(p.text, c.rest) << c.text;
    }
}

TEST(SearchTextTest, MatchesWordStarts)
{
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"cafe", "Café menu", true},      {"news", "Newsletter", true},   {"letter", "Newsletter", false},
        {"letter", "news-letter", true},  {"cat", "Concatenate", false},  {"inv", "the invoice", true},
        {"a-a", "ba-a-a", true},          {"MÜLLER", "herr muller", true}, {"x", "", false},
    };
    // In "ba-a-a" the first "a-a" starts inside a word and does not count. The next one overlaps
    // it and follows a hyphen, so the search has to go on one character later, not after the whole
    // first hit.
    for (const auto &[word, text, expected] : cases)
        EXPECT_EQ(containsWord(QString::fromUtf8(word), QString::fromUtf8(text)), expected) << word << " in " << text;

    const QStringList texts{"Quarterly report", "Ann Smith", "ann@example.org"};
    const QStringList senders{"Ann Smith", "ann@example.org"};
    EXPECT_FALSE(matchesSearchParts(texts, senders, {}, std::nullopt)) << "labels alone match nothing";
    EXPECT_TRUE(matchesSearchParts(texts, senders, {}, QString("smith")));
    EXPECT_FALSE(matchesSearchParts(texts, senders, {"report"}, QString("bob")));
    EXPECT_TRUE(matchesSearchParts(texts, senders, {"quart", "ann"}, std::nullopt));
    // Every word has to start a word somewhere in the texts. "quart" does, but "port" occurs only
    // inside "report".
    EXPECT_FALSE(matchesSearchParts(texts, senders, {"quart", "port"}, std::nullopt));
}

TEST(SenderGroupTest, GroupsBySenderOrDomain)
{
    // The names hold for the whole process, hence the reset at the end of the test.
    ContactNames::setNames({{"ann@x.org", "Ann from Contacts"}});
    const QList<MailMessage> list{
        message("1", "Ann <ANN@x.org>", "a", Date(10)),
        changed(message("2", "ann@x.org", "b", Date(30)), [](auto &f) { f.isUnread = false; }),
        changed(message("3", "Bob <bob@x.org>", "c", Date(20)), [](auto &f) { f.hasAttachments = true; }),
        message("4", "localonly", "d", Date(5)),
    };
    // Addresses are compared without case, so messages 1 and 2 form one group. Groups are ordered
    // by their newest message: Ann with 30, Bob with 20, then the address without a domain with 5.
    auto groups = SenderGroup::build(list, false);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].id, "sender|ann@x.org");
    EXPECT_EQ(groups[0].filter.title, "Ann from Contacts");
    EXPECT_EQ(groups[0].messages.size(), 2);
    EXPECT_EQ(groups[0].messages[0].id(), "2");
    EXPECT_EQ(groups[2].filter.key, "localonly");

    // The newest message of the group is read and the older one unread. The row stands for the
    // newest but has to show unread if one of the group is.
    groups[0].messages[1].update([](auto &f) { f.isUnread = true; });
    const auto row = SenderGroup::rowMessage(groups[0]);
    EXPECT_EQ(row.id(), "2");
    EXPECT_TRUE(row->isUnread);
    EXPECT_EQ(row->from->name, "");

    const auto domains = SenderGroup::build(list, true);
    ASSERT_EQ(domains.size(), 2);
    EXPECT_EQ(domains[0].filter, (SenderFilter{"x.org", true, "x.org"}));
    EXPECT_EQ(domains[0].messages.size(), 3);
    const auto domainRow = SenderGroup::rowMessage(domains[0]);
    // The row carries the domain as its name and keeps the address of the newest message. The
    // attachment mark below comes from message 3, which is not the newest.
    EXPECT_EQ(domainRow->from, MailAddress("x.org", "ann@x.org"));
    EXPECT_TRUE(domainRow->hasAttachments);
    EXPECT_EQ(domains[1].filter.key, "localonly");
    EXPECT_TRUE(SenderGroup::build({}, true).isEmpty());
    ContactNames::setNames({});
}

TEST(SendAsTest, SuggestsAndAddsSenders)
{
    const QList<MailMessage> sentMail{message("1", "Me <me@x.org>"), message("2", "Team <Team@x.org>"),
                                      message("3", "team@x.org"), message("4", "Alias, Sales <sales@x.org>"),
                                      message("5", "no-at-sign")};
    // The own address is left out, the two spellings of the team address become one entry that
    // keeps the name, and the text without an at sign is skipped. Team and Sales remain.
    const auto candidates = SendAsSuggestions::candidates(sentMail, {"me@x.org"}, 5);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], MailAddress("Team", "team@x.org"));
    EXPECT_EQ(SendAsSuggestions::candidates(sentMail, {}, 1).size(), 1);

    EXPECT_TRUE(SendAsSuggestions::suggestions(candidates, "TEAM@x.org\nsales@X.org").isEmpty());
    EXPECT_EQ(SendAsSuggestions::suggestions(candidates, "bigteam@x.org").size(), 1) << "a longer address holds it";
    EXPECT_EQ(SendAsSuggestions::adding(candidates[0], ""), "Team <team@x.org>");
    // Trailing blank lines are dropped before the new line is added. The comma in the name forces
    // quotes, as it would otherwise separate two addresses.
    EXPECT_EQ(SendAsSuggestions::adding(candidates[1], "a@x.org\n\n  "), "a@x.org\n\"Alias, Sales\" <sales@x.org>");
    // Inside the quotes, a quote or a backslash gets a backslash in front.
    EXPECT_EQ(headerForm(MailAddress("Say \"hi\" \\o/", "h@x.org")), "\"Say \\\"hi\\\" \\\\o/\" <h@x.org>");
    EXPECT_EQ(headerForm(MailAddress("", "h@x.org")), "h@x.org");
}
