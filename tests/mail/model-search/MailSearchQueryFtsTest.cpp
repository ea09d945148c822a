// The MATCH text of search queries against a real FTS5 table made like the
// local database's "search" table.

#include "mail/model/MailSearchQuery.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qb {
namespace {

// One test message as UTF-8 literals. Its field order must match the initializers in the table
// below and the column order of the INSERT in SetUp().
struct Row {
    const char *subject;
    const char *sender;
    const char *recipients;
    const char *preview;
    const char *body;
};

// A row's position gives its rowid, counted from 1, and the expected lists in the tests refer to
// those rowids, so add new rows at the end. In row 4 the literal is split before "e" because a hex
// escape takes in every hex digit after it, and \x9fe would no longer be one byte.
const Row rows[] = {
    /* 1 */ {"Quarterly report", "Billing Team billing@shop.example", "Ann Lee ann@example.com", "Numbers for Q3", "The budget is attached."},
    /* 2 */ {"Lunch on Friday?", "Bob Stone bob@example.com", "Ann Lee ann@example.com", "Are you free", "Let's meet at the caf\xc3\xa9 near the office."},
    /* 3 */ {"Invoice 2024-17", "Billing Team billing@shop.example", "Carl Diaz carl@example.org", "Your invoice", "Amount due: 40 EUR. Say \"thanks\" to billing."},
    /* 4 */ {"Ilık hava", "Ay\xc5\x9f" "e Y\xc4\xb1lmaz ayse@example.tr", "Ann Lee ann@example.com", "Merhaba", "Bug\xc3\xbcn hava \xc4\xb1l\xc4\xb1k."},
    /* 5 */ {"Re: budget meeting", "Ann Lee ann@example.com", "Billing Team billing@shop.example", "See notes", "Minutes of the quarterly meeting (draft)."},
};

// Gives each test its own in-memory database, filled from the rows above before the test body and
// closed after it, so no test sees what another wrote.
class FtsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, but TearDown() still runs.
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // The tokenizer drops diacritics, so "café" is indexed as "cafe". Dotless i is a letter of
        // its own and not an i with a mark, hence the extra "folded" column. The prefix option
        // adds indexes for prefixes of one and two characters, which the "b" case below uses.
        exec("CREATE VIRTUAL TABLE search USING fts5(subject, sender, recipients, preview, body, folded, "
             "tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2')");
        sqlite3_stmt *insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) "
                                         "VALUES (?, ?, ?, ?, ?, ?, ?)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        // As the local database writes them: dotless i folded in the header
        // columns and the preview, and a folded copy of a body that has one.
        const auto folded = [](const char *text) {
            // Turns "ılık" into "ilik", the form the "ilik hava" case finds in the subject of row
            // 4.
            return QString::fromUtf8(text).replace(QChar(0x131), QLatin1Char('i')).toUtf8();
        };
        int id = 1;
        for (const Row &r : rows) {
            sqlite3_bind_int(insert, 1, id++);
            // The body is stored as written. The folded copy is filled only when the body contains
            // a dotless i, which here is row 4 alone; the other rows get an empty text.
            const QByteArray cols[] = {folded(r.subject), folded(r.sender), folded(r.recipients), folded(r.preview),
                                       QByteArray(r.body),
                                       QString::fromUtf8(r.body).contains(QChar(0x131)) ? folded(r.body) : QByteArray()};
            // Parameter 1 is the rowid, so column i goes to parameter i + 2: subject (0) to 2,
            // folded (5) to 7. SQLITE_TRANSIENT makes SQLite copy the bytes, because cols is gone
            // after this pass of the loop.
            for (int i = 0; i < 6; ++i)
                sqlite3_bind_text(insert, i + 2, cols[i].constData(), int(cols[i].size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // The statement must be reset before it can be bound again for the next row. Reset
            // keeps old bindings, but each pass overwrites all seven.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    void TearDown() override { sqlite3_close(db); }

    void exec(const char *sql)
    {
        char *error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    // The rowids a MATCH text selects; fails the test on an FTS5 error.
    std::vector<int> match(const QString &matchText)
    {
        std::vector<int> ids;
        sqlite3_stmt *st = nullptr;
        // The checks here are EXPECT, since ASSERT needs a function that returns void. The sort by
        // rowid lets callers compare the result with a plain ascending list.
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM search WHERE search MATCH ? ORDER BY rowid", -1, &st, nullptr), SQLITE_OK);
        const QByteArray utf8 = matchText.toUtf8();
        // The MATCH text is bound as a value, so quotes in it cannot change the SQL; only FTS5
        // parses it. The length is in UTF-8 bytes, not in QString's UTF-16 units.
        sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        int rc;
        // FTS5 reads the expression when the statement runs, so a syntax error ends this loop with
        // an error code instead of SQLITE_DONE. That is why rc is kept for the check after it.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(st, 0));
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db) << " for " << matchText.toStdString();
        sqlite3_finalize(st);
        return ids;
    }

    sqlite3 *db = nullptr;
};

TEST_F(FtsTest, TypedTextSelectsTheExpectedMessages)
{
    // Here "all" holds the rowids for ftsText(false) and "headers" those for ftsText(true), which
    // leaves the body out. For example, "budget" is in the body of row 1 and the subject of row 5,
    // so all is {1, 5} and headers is {5}. Several words must all be present, while a quoted
    // phrase also needs them side by side and in order: "quarterly meeting" finds row 5, "report
    // quarterly" nothing.
    struct Case {
        const char *typed;
        std::vector<int> all;
        std::vector<int> headers;
    } cases[] = {
        {"budget", {1, 5}, {5}},
        {"bud", {1, 5}, {5}},                        // a prefix of a word
        {"b", {1, 2, 3, 4, 5}, {1, 2, 3, 5}},        // the one-character prefix index
        {"from:billing", {1, 3}, {1, 3}},
        {"from:billing invoice", {3}, {3}},
        {"to:ann", {1, 2, 4}, {1, 2, 4}},
        {"subject:\"quarterly report\"", {1}, {1}},
        {"\"quarterly report\"", {1}, {1}},
        {"\"quarterly meeting\"", {5}, {}},
        {"\"report quarterly\"", {}, {}},
        {"cafe", {2}, {}},                           // diacritics removed
        {"CAF\xc3\x89", {2}, {}},
        {"\xc4\xb1l\xc4\xb1k", {4}, {4}},            // dotless i typed
        {"ilik hava", {4}, {4}},
        {"thanks", {3}, {}},
        {"\"thanks\" billing", {3}, {}},
        {"2024", {3}, {3}},
        {"e-mail", {}, {}},
        {"subject:re from:ann budget", {5}, {5}},
        {"from:to:x", {}, {}},
    };
    for (const auto &c : cases) {
        const MailSearchQuery q = MailSearchQuery::parse(QString::fromUtf8(c.typed));
        // ftsText() returns an optional, so it is checked before the lines below dereference it.
        ASSERT_TRUE(q.ftsText(false)) << c.typed;
        EXPECT_EQ(match(*q.ftsText(false)), c.all) << c.typed << " -> " << q.ftsText(false)->toStdString();
        EXPECT_EQ(match(*q.ftsText(true)), c.headers) << c.typed << " -> " << q.ftsText(true)->toStdString();
    }
}

TEST_F(FtsTest, QuerySyntaxTypedByTheUserStaysText)
{
    // FTS5 operators and punctuation in the search field never become syntax
    // and never make the MATCH text invalid.
    const char *typed[] = {
        "budget OR invoice", "NOT budget", "budget AND", "NEAR(budget invoice)", "budget*", "^budget", "-budget",
        "body:budget", "{subject}: x", "(budget", "budget)", "\"budget", "\"\"budget\"\"", "a\"b\"c\"", "\\\"x",
        "from:\"a\"\"b\"", "subject:(", "x:y:z", "*", "a * b", "'budget'", "budget;DROP TABLE search", "\xea\x9e\xb5",
        "\xf0\x9f\x98\x80 budget", "rowid:1", "search:budget", "+budget", "budget + invoice", "col : budget",
    };
    // The rowids are ignored here; match() itself fails the test when FTS5 rejects the expression.
    // Input that yields no MATCH text is allowed and skipped.
    for (const char *t : typed) {
        const MailSearchQuery q = MailSearchQuery::parse(QString::fromUtf8(t));
        if (const auto text = q.ftsText(false)) {
            match(*text);
            match(*q.ftsText(true));
        }
    }
    // The NUL is added as a QChar so that it becomes part of the string; in a plain C string it
    // would end the text after "bud".
    const QString nul = QStringLiteral("bud") + QChar(0) + QStringLiteral("get");
    match(*MailSearchQuery::parse(nul).ftsText(false));
        // "OR" is a word here, so both words must be present.
    EXPECT_EQ(match(*MailSearchQuery::parse("budget OR invoice").ftsText(false)), std::vector<int>{});
    // The typed star changes nothing: these are the same rows that plain "budget" selects in the
    // table test.
    EXPECT_EQ(match(*MailSearchQuery::parse("budget*").ftsText(false)), (std::vector<int>{1, 5}));
}

TEST_F(FtsTest, RandomTextNeverBreaksTheExpression)
{
    // Mixes FTS5 punctuation with the letters of OR, AND and NOT, so that operators can turn up by
    // chance, plus white space and non-ASCII letters.
    QString alphabet = QStringLiteral("ab \"*:(){}^-+ORNTADf.om\u0131\u00e9\t\n");
    alphabet += QChar(0);
    auto *random = QRandomGenerator::global();
    for (int i = 0; i < 2000; ++i) {
        QString s;
        // The upper bound is exclusive, so a string has 1 to 15 characters.
        const int n = int(random->bounded(1, 16));
        for (int k = 0; k < n; ++k)
            s += alphabet[qsizetype(random->bounded(alphabet.size()))];
        const MailSearchQuery q = MailSearchQuery::parse(s);
        if (const auto text = q.ftsText(false)) {
            match(*text);
            match(*q.ftsText(true));
        }
        // Stops at the first bad string and prints it. match() reports only the MATCH text, and
        // the global generator takes no seed here, so without this line the typed input could not
        // be recovered.
        if (HasFailure()) {
            ADD_FAILURE() << "typed: " << s.toStdString();
            return;
        }
    }
}

} // namespace
} // namespace qb
