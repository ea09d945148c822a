/*
 * Checks full-text mail search at two levels: the pure ordering function on hand-made candidates,
 * and a real cache that is filled, indexed and then queried. The cache tests save a folder listing
 * first, then bodies for some of its messages, and wait for the write queue or settle the cache
 * before they search. A search takes the same words twice, once for all columns and once limited
 * to the header columns, and the hits are compared as lists of ids. The largest test runs the same
 * queries with the term list on and off and expects identical answers.
 */
#include "CacheFixture.h"
#include "mail/model/MailMessage.h"

#include <random>

using namespace qb;
using namespace qb::test;

namespace {

class SearchQueryTest : public CacheTest {};

// Sets the three values the order is built from, plus an id to read the result back by. A higher
// score is a better match, and the date is in seconds since 1970.
MailCache::RankedCandidate candidate(const char *id, double score, bool header, double date)
{
    MailCache::RankedCandidate c;
    c.hit.id = QString::fromLatin1(id);
    c.hit.date = Date::fromSecondsSince1970(date);
    c.score = score;
    c.matchesHeaders = header;
    return c;
}

QStringList idsOf(const std::vector<MailCache::SearchHit> &hits)
{
    QStringList out;
    for (const auto &h : hits)
        out << h.id;
    return out;
}

// Limits a match to the three header columns. The filter covers just the one phrase after it, so a
// text with two terms needs it in front of each.
const QString headerPrefix = QStringLiteral("{subject sender recipients} : ");

} // namespace

TEST(SearchRanking, OrdersByHeaderMatchThenBandThenNewest)
{
    // The band is measured from the best score. With a best of 10, the scores 10, 9 and 6 share
    // the first band and sort by date (50, 2, 1), while 5 is exactly half and drops to the next
    // band, so it comes last despite its date of 100. With no positive score there is no best to
    // measure from, and the date alone decides within each group.
    struct Case {
        const char *name;
        std::vector<MailCache::RankedCandidate> in;
        QStringList expected;
    } cases[] = {
        {"header match beats the best body match",
         {candidate("body", 10, false, 10), candidate("header", 1, true, 5)},
         {"header", "body"}},
        {"bands of a factor of two, newest first inside a band",
         {candidate("best-old", 10, true, 1), candidate("nine", 9, true, 2), candidate("five-newest", 5, true, 100),
          candidate("six", 6, true, 50)},
         {"six", "nine", "best-old", "five-newest"}},
        {"no positive score: newest first after header matches",
         {candidate("a", 0, false, 3), candidate("b", 0, true, 1), candidate("c", 0, false, 9), candidate("d", 0, true, 2)},
         {"d", "b", "c", "a"}},
        {"equal keys keep their order",
         {candidate("x", 4, true, 5), candidate("y", 4, true, 5)},
         {"x", "y"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(MailCache::rankHits(c.in)), c.expected);
    }
}

TEST_F(SearchQueryTest, RankedSearchPrefersHeadersAndGivesHitDates)
{
    auto cache = open(true);
    MailCache::Folder f;
    // The fractional times show how dates round: 1.9 comes back as 1, and -1.5 goes down to -2,
    // not towards zero. Messages 2 and 3 share a time on purpose, so that two documents have to
    // fit into the same second.
    f.messages = {makeMessage("F", 1, "Quarterly budget", 1.9), makeMessage("F", 2, "lunch", -1.5),
                  makeMessage("F", 3, "other", -1.5), makeMessage("F", 4, "café plans", 50)};
    cache->saveListing(f, "F", "acc");
    cache->saveBody(makeBody("the budget is attached"), f.messages[1], Date::now());
    cache->saveBody(makeBody("no match here"), f.messages[2], Date::now());
    // Saves are queued, so a search made before this point could miss the listing or the bodies.
    cache->waitForQueue();

    auto hits = cache->search(QStringLiteral("\"budget\"*"), headerPrefix + QStringLiteral("\"budget\"*"), 10);
    ASSERT_EQ(idsOf(hits), (QStringList{"F|1", "F|2"}));
    EXPECT_EQ(hits[0].date, Date::fromSecondsSince1970(1));
    EXPECT_EQ(hits[0].accountID, QStringLiteral("acc"));
    EXPECT_EQ(hits[0].folderID, QStringLiteral("F"));
    // -1.5 s falls in the window -2000..-1001: the first document is -2000 (-2 s), the next -1999 (-1 s).
    EXPECT_EQ(hits[1].date, Date::fromSecondsSince1970(-2));
    auto other = cache->search(QStringLiteral("\"other\""), headerPrefix + QStringLiteral("\"other\""), 10);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].date, Date::fromSecondsSince1970(-1));

    // Diacritics are removed by the tokenizer; a limit of 1 gives the first hit.
    EXPECT_EQ(idsOf(cache->search(QStringLiteral("\"cafe\""), headerPrefix + QStringLiteral("\"cafe\""), 10)), QStringList{"F|4"});
    EXPECT_EQ(cache->search(QStringLiteral("\"budget\"*"), headerPrefix + QStringLiteral("\"budget\"*"), 1).size(), 1u);
    EXPECT_TRUE(cache->search(QStringLiteral("\"nothing\""), headerPrefix + QStringLiteral("\"nothing\""), 10).empty());
}

TEST_F(SearchQueryTest, ManyMatchesListHeaderMatchesNewestFirstThenTheRest)
{
    auto cache = open(true);
    MailCache::Folder f;
    // 995 body-only matches and 6 header matches: 1001 matches in all.
    for (quint32 i = 1; i <= 1001; ++i)
        f.messages.append(makeMessage("F", i, i <= 6 ? QStringLiteral("common %1").arg(i) : QStringLiteral("s%1").arg(i),
                                      1000.0 * i));
    cache->saveListing(f, "F", "acc");
    // Starts at 7 so that messages 1 to 6 match by subject alone. Message i sits at index i - 1 of
    // the list.
    for (quint32 i = 7; i <= 1001; ++i)
        cache->saveBody(makeBody(QStringLiteral("common text")), f.messages[int(i - 1)], Date::now());
    cache->waitForQueue();

    auto hits = cache->search(QStringLiteral("\"common\""), headerPrefix + QStringLiteral("\"common\""), 10);
    ASSERT_EQ(hits.size(), 10u);
    // One match over 1,000, the order is by date alone within each group: the six header matches
    // from 6 down to 1, then the body matches from 1001 down. Ten hits leave room for four of
    // those, which puts 998 at index 9.
    EXPECT_EQ(idsOf(hits).mid(0, 7), (QStringList{"F|6", "F|5", "F|4", "F|3", "F|2", "F|1", "F|1001"}));
    EXPECT_EQ(hits[9].id, QStringLiteral("F|998"));
    EXPECT_EQ(idsOf(cache->search(QStringLiteral("\"common\""), headerPrefix + QStringLiteral("\"common\""), 1)), QStringList{"F|6"});
    // No header match: the newest matches of all columns.
    auto bodyOnly = cache->search(QStringLiteral("\"text\""), headerPrefix + QStringLiteral("\"text\""), 3);
    EXPECT_EQ(idsOf(bodyOnly), (QStringList{"F|1001", "F|1000", "F|999"}));

    // With exactly 1000 matches the ranked order applies: header matches first.
    f.messages.removeLast();
    // Saving the shorter listing takes message 1001 out and leaves 6 header and 994 body matches.
    // The bodies saved earlier must survive this, as those 994 match through nothing else.
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    auto ranked = cache->search(QStringLiteral("\"common\""), headerPrefix + QStringLiteral("\"common\""), 1000);
    ASSERT_EQ(ranked.size(), 1000u);
    auto firstSix = idsOf(ranked).mid(0, 6);
    // Scores may order the six among themselves, so the check is on which ids come first and not
    // on their sequence.
    std::sort(firstSix.begin(), firstSix.end());
    EXPECT_EQ(firstSix, (QStringList{"F|1", "F|2", "F|3", "F|4", "F|5", "F|6"}));
}

TEST_F(SearchQueryTest, BadMatchTextIsLoggedAndFindsNothing)
{
    auto cache = open(true);
    MailCache::Folder f;
    f.messages = {makeMessage("F", 1, "hello")};
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    // Must exist before the search, or the logged line would be missed.
    LogCapture log(LogCapture::Lines::all);
    EXPECT_TRUE(cache->search(QStringLiteral("\"unbalanced"), QStringLiteral("\"unbalanced"), 10).empty());
    // Both texts passed in are malformed, yet one search logs one line.
    EXPECT_EQ(log.count(QStringLiteral("cache: could not search:")), 1);
}

TEST_F(SearchQueryTest, BodiesOfHitsLeaveOutEmptyAndUnknownOnes)
{
    auto cache = open(true);
    MailCache::Folder f;
    f.messages = {makeMessage("F", 1, "a"), makeMessage("F", 2, "b")};
    cache->saveListing(f, "F", "acc");
    cache->saveBody(makeBody("first body"), f.messages[0], Date::now());
    cache->waitForQueue();
    auto bodies = cache->searchBodies({"F|1", "F|2", "nope"});
    // Message 2 has a listing but no saved body, and "nope" was never listed. Both are absent from
    // the result, not present with an empty text.
    EXPECT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies.value("F|1"), QStringLiteral("first body"));
    EXPECT_TRUE(cache->searchBodies({}).isEmpty());
}

TEST_F(SearchQueryTest, WithoutTheIndexSearchesFindNothing)
{
    auto cache = open(false);
    MailCache::Folder f;
    f.messages = {makeMessage("F", 1, "hello")};
    cache->saveListing(f, "F", "acc");
    cache->waitForQueue();
    // The bare word is a valid match text, so the empty result comes from the absent index and not
    // from a syntax error.
    EXPECT_TRUE(cache->search(QStringLiteral("hello"), QStringLiteral("hello"), 10).empty());
    EXPECT_TRUE(cache->searchBodies({"F|1"}).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'search_docs'")), 0);
}

namespace {

// Turns the index's term list and header index off for the searches that
// follow, as an index made before them would have it.
void setTermsListed(const QString &dbPath, bool listed)
{
    MailDatabase db(dbPath, false);
    // An UPDATE changes existing rows only, so both keys must already be in the table. The caller
    // checks that first.
    db.run(QStringLiteral("UPDATE search_meta SET value = ? WHERE key IN ('terms', 'headers')"),
           {MailDatabase::Value::integer(listed ? 1 : 0)});
}

} // namespace

TEST_F(SearchQueryTest, PrefixesReadAsListedTermsFindExactlyWhatTheTypedTextFinds)
{
    // Words sharing beginnings, with diacritics, a dotless i and scripts
    // without spaces, over enough messages that common words pass the
    // ranked order's 1,000 and rare ones stay under it.
    const QStringList vocabulary = {
        "invoice", "invoices", "invoiced", "invite", "inventory", "payment", "payments", "pay", "build", "builder",
        "release", "released", "kernel", "dev", "developer", "photo", "photograph", "club", "café", "cafeteria",
        "Größe", "zurich", "Zürich", "ışık", "Istanbul", "会議", "会議室", "meeting", "meet", "deadline", "postmortem"};
    const QList<MailAddress> senders = {
        MailAddress("Alex Morgan", "alex.morgan@quillbox.example"), MailAddress("Alexandra Stone", "alexandra@stone.example"),
        MailAddress("Samira Haddad", "samira@haddad.example"), MailAddress("Sam Lee", "sam@lee.example"),
        MailAddress(QString(), "invoices@billing.example")};
    // The fixed seed lets a failing query be repeated with the same build.
    std::mt19937 random(78);
    // The list must not be empty, as its size is the divisor. The element is returned as a copy,
    // so a temporary list may be passed.
    const auto pick = [&](const auto &list) { return list[qsizetype(random() % quint32(list.size()))]; };
    const auto words = [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << pick(vocabulary);
        return out.join(' ');
    };
    auto cache = open(true);
    settle(*cache);
    for (const char *folderID : {"A", "B"}) {
        MailCache::Folder f;
        // Two folders of 1,300 give 2,600 messages, each with one to three subject words, up to
        // three snippet words and, for about half, a body of three to ten words.
        for (quint32 uid = 1; uid <= 1300; ++uid) {
            MailMessage m = makeMessage(folderID, uid, words(1 + int(random() % 3)), 1.6e9 + double(random() % 5000000));
            m.update([&](MailMessageFields &fields) {
                fields.from = pick(senders);
                fields.snippet = words(int(random() % 4));
            });
            f.messages.append(m);
        }
        cache->saveListing(f, folderID, "acc");
        for (const MailMessage &m : std::as_const(f.messages))
            if (random() % 2)
                cache->saveBody(makeBody(words(3 + int(random() % 8))), m, Date::now());
    }
    settle(*cache);
    // Guards the comparison below: if the term list or header index were off already, both passes
    // would take the same route and agree without proving anything.
    ASSERT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'terms'")), 1);
    ASSERT_EQ(scalar(QStringLiteral("SELECT value FROM search_meta WHERE key = 'headers'")), 1);

    QStringList typed = {"from:alex", "from:sam", "from:samira", "inv", "invoice", "invoice payment", "build release",
                         "\"kernel dev\"", "\"kernel dev", "café", "cafe", "Größe", "gro", "zür", "isik", "ıştanbul",
                         "会議", "subject:rel", "to:bob", "meet dead", "from:inv pay", "xyzzy", "pos"};
    for (int i = 0; i < 40; ++i) {
        // A random beginning of one or two words, maybe under a field.
        QStringList parts;
        for (int w = 0, n = 1 + int(random() % 2); w < n; ++w) {
            const QString word = pick(vocabulary);
            // Keeps at least one letter and at most the whole word, so "invite" gives anything
            // from "i" to "invite".
            parts << word.left(1 + int(random() % quint32(word.size())));
        }
        const char *fields[] = {"", "", "from:", "subject:"};
        // Two of the four choices are empty, so about half of the texts name no field. The array
        // is copied into a vector because pick needs size().
        typed << QString::fromLatin1(pick(std::vector<const char *>(std::begin(fields), std::end(fields)))) + parts.join(' ');
    }

    struct Answer {
        int limit;
        QStringList ids;
    };
    std::vector<std::vector<Answer>> listed;
    int expanded = 0;
    for (const QString &text : std::as_const(typed)) {
        const auto query = MailSearchQuery::parse(text);
        // Stops the test before an empty value is dereferenced. The second pass parses the same
        // texts and relies on this check.
        ASSERT_TRUE(query.ftsText(false)) << text.toStdString();
        expanded += cache->expandedPrefixes(*query.ftsText(false)) ? 1 : 0;
        std::vector<Answer> answers;
        // The limit of 40 cuts common words short and so tests which hits come first; 5,000
        // exceeds the 2,600 messages and so tests the complete set.
        for (const int limit : {40, 5000})
            answers.push_back({limit, idsOf(cache->search(*query.ftsText(false), *query.ftsText(true), limit))});
        listed.push_back(std::move(answers));
    }
    // Most of the typed texts do go through the term list.
    EXPECT_GT(expanded, int(typed.size()) / 2);

    // Has to come after every answer above is recorded, since the setting lives in the database
    // and affects all later searches.
    setTermsListed(dbPath(), false);
    for (qsizetype q = 0; q < typed.size(); ++q) {
        SCOPED_TRACE(typed[q].toStdString());
        const auto query = MailSearchQuery::parse(typed[q]);
        // Compares the ids in order, so a hit that merely changes place fails too.
        for (const Answer &a : listed[std::size_t(q)])
            EXPECT_EQ(a.ids, idsOf(cache->search(*query.ftsText(false), *query.ftsText(true), a.limit))) << a.limit;
    }
}

TEST_F(SearchQueryTest, TextsOfAnotherFormAreSearchedAsTheyAre)
{
    auto cache = open(true);
    MailCache::Folder f;
    f.messages = {makeMessage("F", 1, "invoice due"), makeMessage("F", 2, "invoices")};
    cache->saveListing(f, "F", "acc");
    settle(*cache);
    // Unquoted words, operators, trailing characters and open quotes give no value at all, which
    // differs from the empty text expected below.
    for (const char *text : {"invoice*", "\"invoice\"* OR \"due\"", "NEAR(\"invoice\" \"due\")", "\"inv\"*x", "\"unbalanced"})
        EXPECT_FALSE(cache->expandedPrefixes(QString::fromUtf8(text))) << text;
    // Two letters are read from the index's own prefix index; a prefix that
    // begins no term matches nothing, whatever the other terms.
    EXPECT_FALSE(cache->expandedPrefixes(QStringLiteral("\"in\"*")));
    // An empty text is a real answer here: "qqq" begins no term, and as both words are required,
    // nothing can match.
    EXPECT_EQ(cache->expandedPrefixes(QStringLiteral("\"due\" \"qqq\"*")), QString());
    EXPECT_TRUE(cache->search(QStringLiteral("\"due\" \"qqq\"*"), headerPrefix + QStringLiteral("\"due\" ") + headerPrefix
                                  + QStringLiteral("\"qqq\"*"), 10).empty());
    // Only the last word of a phrase is a prefix, so "ann" stays and "exa" becomes "example". The
    // space between the terms turns into a written AND, which the match syntax requires next to a
    // parenthesis.
    EXPECT_EQ(cache->expandedPrefixes(QStringLiteral("sender : \"ann exa\"* \"due\"")),
              QStringLiteral("sender : (\"ann example\") AND \"due\""));
    // The capital is folded before the lookup, as the listed terms are lower case. Two terms begin
    // with "invo", so the group joins both with OR.
    EXPECT_EQ(cache->expandedPrefixes(QStringLiteral("{subject sender recipients} : \"Invo\"*")),
              QStringLiteral("{subject sender recipients} : (\"invoice\" OR \"invoices\")"));
    auto found = idsOf(cache->search(QStringLiteral("\"invo\"*"), headerPrefix + QStringLiteral("\"invo\"*"), 10));
    found.sort();
    EXPECT_EQ(found, (QStringList{"F|1", "F|2"}));
}
