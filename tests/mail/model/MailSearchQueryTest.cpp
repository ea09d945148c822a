/*
 * Follows a typed search from text to result. Parsing yields a list of terms, each with its text,
 * an optional field and a prefix flag, and the tests feed those terms to full-text query strings,
 * in-memory matching, highlight ranges and excerpts. Hits count only at the start of a word, and
 * letter case, accents and the dotless i are folded when text is compared. The tables use
 * positions counted in UTF-16 units of the original text.
 */
#include "mail/model/MailMessage.h"
#include "mail/model/MailSearchQuery.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using Q = MailSearchQuery;
using QueryField = Q::Field;
using Term = Q::Term;

// An empty field means the term may match anywhere. The prefix flag is true for unquoted words and
// for a quote left open, since the user may still be typing; a closed quote clears it.
Term t(const QString &text, std::optional<QueryField> field, bool prefix) { return Term{text, field, prefix}; }

// A field name counts only when a value follows directly: "from: billing" drops the field and
// keeps "billing" as a free term. An unknown name such as "cc:" stays part of the text, and only
// the first name is split off, so "from:to:x" searches the sender for "to:x". A quote opens a
// phrase at the start of a value but is an ordinary character inside a word, as in x"y. Input
// without a letter or number, like "--", leaves no terms.
TEST(MailSearchQueryParse, Table)
{
    struct Case {
        QString typed;
        QList<Term> terms;
    } cases[] = {
        {"budget", {t("budget", {}, true)}},
        {"from:billing budget", {t("billing", QueryField::from, true), t("budget", {}, true)}},
        {"SUBJECT:\"quarterly report\" minutes", {t("quarterly report", QueryField::subject, false), t("minutes", {}, true)}},
        {"hello from:billing", {t("hello", {}, true), t("billing", QueryField::from, true)}},
        {"from: billing", {t("billing", {}, true)}},
        {"\"open quote", {t("open quote", {}, true)}},
        {"cc:bob", {t("cc:bob", {}, true)}},
        {"from:to:x", {t("to:x", QueryField::from, true)}},
        {"\"from:billing\"", {t("from:billing", {}, false)}},
        {"\"a b\"c", {t("a b", {}, false), t("c", {}, true)}},
        {"From:ann TO:bob", {t("ann", QueryField::from, true), t("bob", QueryField::to, true)}},
        {"x\"y", {t("x\"y", {}, true)}},
        {"\" padded \t\"", {t("padded", {}, false)}},
        {"\u0131l\u0131k", {t("\u0131l\u0131k", {}, true)}},
        {"  a\n\tb\u2003c  ", {t("a", {}, true), t("b", {}, true), t("c", {}, true)}},
        {":x", {t(":x", {}, true)}},
        {"from:", {}},
        {"\"\"", {}},
        {"--", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Q::parse(c.typed).terms, c.terms) << c.typed.toStdString();
}

TEST(MailSearchQueryParse, FieldRawValuesAreExact)
{
    EXPECT_EQ(Q::fieldFromRawValue(u"from"), QueryField::from);
    EXPECT_EQ(Q::fieldFromRawValue(u"subject"), QueryField::subject);
    // This lookup is exact, yet parse accepts "SUBJECT:" and "From:", so the folding of letter
    // case has to happen before the lookup.
    EXPECT_EQ(Q::fieldFromRawValue(u"From"), std::nullopt);
    EXPECT_EQ(Q::fieldFromRawValue(u"cc"), std::nullopt);
    EXPECT_EQ(Q::rawValue(QueryField::to), QStringLiteral("to"));
}

// The second column is ftsText(false) and the third ftsText(true). The header form limits free
// terms to the three header columns, while a term with a field names its own column in both forms.
// "from" becomes the sender column and "to" the recipients column. A quote inside a term is
// doubled to keep it within the phrase, and the star after the closing quote asks for a prefix
// match.
TEST(MailSearchQueryFts, TermsAndQueries)
{
    struct Case {
        QString typed;
        std::optional<QString> all;
        std::optional<QString> headers;
    } cases[] = {
        {"budget", "\"budget\"*", "{subject sender recipients} : \"budget\"*"},
        {"subject:\"quarterly report\"", "subject : \"quarterly report\"", "subject : \"quarterly report\""},
        {"from:billing subject:\"quarterly report\"", "sender : \"billing\"* subject : \"quarterly report\"",
         "sender : \"billing\"* subject : \"quarterly report\""},
        {"to:ann x", "recipients : \"ann\"* \"x\"*", "recipients : \"ann\"* {subject sender recipients} : \"x\"*"},
        {"x\"y", "\"x\"\"y\"*", "{subject sender recipients} : \"x\"\"y\"*"},
        {"\u0131l\u0131k", "\"ilik\"*", "{subject sender recipients} : \"ilik\"*"},
        {"", std::nullopt, std::nullopt},
        {"--", std::nullopt, std::nullopt},
    };
    // Input without terms must give nullopt in both forms, so callers have to skip the full-text
    // query instead of running an empty one.
    for (const auto &c : cases) {
        const Q q = Q::parse(c.typed);
        EXPECT_EQ(q.ftsText(false), c.all) << c.typed.toStdString();
        EXPECT_EQ(q.ftsText(true), c.headers) << c.typed.toStdString();
    }
    // Fields and quotes are dropped and the term texts are joined with single spaces.
    EXPECT_EQ(Q::parse("from:\"Ann's\" SUBJECT:x y").plainText(), QStringLiteral("Ann's x y"));
    // A NUL typed or pasted into the field never ends the phrase early.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The NUL turns into a space only while the query text is built; the next check shows that the
    // parsed term still holds it.
    EXPECT_EQ(Q::parse(withNul).ftsText(false), QStringLiteral("\"a b\"*"));
    EXPECT_EQ(Q::parse(withNul).terms[0].text, withNul);
}

TEST(MailSearchQueryWords, SplitsAtEverythingButLettersAndNumbers)
{
    EXPECT_EQ(Q::words("o'brien e-mail"), (QStringList{"o", "brien", "e", "mail"}));
    // Only the dotless i is replaced here. The s with cedilla keeps its mark and the letters keep
    // their case, so this is not the full folding used for matching.
    EXPECT_EQ(Q::words("\u0131\u015f\u0131k 2024"), (QStringList{"i\u015fik", "2024"}));
    // A combining accent belongs to the letter before it and does not end the word.
    EXPECT_EQ(Q::words("Cafe\u0301!"), QStringList{"Cafe\u0301"});
    EXPECT_EQ(Q::words("--  .."), QStringList{});
    EXPECT_EQ(Q::words("\u65e5\u672c\u8a9e\u3067"), QStringList{"\u65e5\u672c\u8a9e\u3067"});
}

// Each range is a start and a length in the searched text, so the length can differ from that of
// the word: "cafe" covers five units when the accent is a separate character. In "abab ab" the
// second "ab" starts inside a word and is skipped, giving starts 0 and 5. A sharp s folds to "ss"
// and is matched as a whole; a single "s" would end in its middle and finds nothing.
TEST(MailSearchQueryWords, WordStartRanges)
{
    struct Case {
        QString word;
        QString text;
        bool firstOnly;
        QList<TextRange> ranges;
    } cases[] = {
        {"rep", "Quarterly Report", false, {{10, 3}}},
        {"port", "report", false, {}},
        {"port", "e-port", false, {{2, 4}}},
        {"cafe", "CAF\u00c9 caf\u00e9 cafe\u0301", false, {{0, 4}, {5, 4}, {10, 5}}},
        {"caf\u00e9", "Cafeteria", false, {{0, 4}}},
        {"ab", "abab ab", false, {{0, 2}, {5, 2}}},
        {"cafe", "Caf\u00e9\r\nCAF\u00c9s x-caf\u00e9", false, {{0, 4}, {6, 4}, {14, 4}}},
        {"na\u00efve", "NAIVE \u65e5 naive", false, {{0, 5}, {8, 5}}},
        {"\u65e5", "\u65e5\u672c \u672c\u65e5", false, {{0, 1}}},
        {"ab", "ab ab", true, {{0, 2}}},
        {"ilik", "\u0131l\u0131k", false, {{0, 4}}},
        {"\u0131l", "Ilik", false, {{0, 2}}},
        {"e", "e\u0301", false, {{0, 2}}},
        {"ss", "\u00df", false, {{0, 1}}},
        {"s", "\u00df", false, {}},
        {"x", "", false, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Q::wordStartRanges(c.word, c.text, c.firstOnly), c.ranges) << c.word.toStdString() << " in " << c.text.toStdString();
}

// Builds a complete default message and lets the caller change fields before it is made. Passing
// {} gives an empty function, which would throw if called, hence the test before the call.
MailMessage mail(std::function<void(MailMessageFields &)> fill)
{
    MailMessageFields f(QStringLiteral("F|1"), QStringLiteral("acct"));
    f.from = MailAddress(QStringLiteral("City Public Library"), QStringLiteral("notices@library.example"));
    f.to = {MailAddress(QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"))};
    f.subject = QStringLiteral("Quarterly report");
    f.body = QStringLiteral("Your books are due.");
    if (fill)
        fill(f);
    return MailMessage(std::move(f));
}

// termMatches wants every term found in the message. matches is looser: in these rows it turns
// false only for a term with a field, so "books zebra" passes although "zebra" is nowhere. An
// empty query passes matches but not termMatches. Words of a quoted field term may stand in any
// order, as "library city" does against "City Public Library".
TEST(MailSearchQueryMatching, TermMatchesAndMatches)
{
    const MailMessage m = mail({});
    const MailMessage noRecipients = mail([](MailMessageFields &f) { f.to.clear(); });
    struct Case {
        QString typed;
        bool termMatches;
        bool matches;
    } cases[] = {
        {"rep", true, true},
        {"from:\"library city\"", true, true},
        {"from:lib", true, true},
        {"from:ann", false, false},
        {"to:ann", true, true},
        {"to:example", true, true},
        {"books due", true, true},
        {"books zebra", false, true},
        {"subject:books", false, false},
        {"port", false, true},
        {"QUARTERLY", true, true},
        {"", false, true},
    };
    for (const auto &c : cases) {
        const Q q = Q::parse(c.typed);
        EXPECT_EQ(q.termMatches(m), c.termMatches) << c.typed.toStdString();
        EXPECT_EQ(q.matches(m), c.matches) << c.typed.toStdString();
    }
    // A message without recipients fails a "to:" term in both methods, with no benefit of the
    // doubt.
    EXPECT_FALSE(Q::parse("to:billing").termMatches(noRecipients));
    EXPECT_FALSE(Q::parse("to:billing").matches(noRecipients));
    // A dotless i in the query matches a dotted one in the message and back.
    EXPECT_TRUE(Q::parse("\u0131ibrary").termMatches(mail([](MailMessageFields &f) { f.subject = "iibrary"; })));
    EXPECT_TRUE(Q::parse("library").termMatches(mail([](MailMessageFields &f) { f.from.edit().name = "L\u0131brary"; })));
    // Cc and Bcc count as recipients.
    EXPECT_TRUE(Q::parse("to:zed").termMatches(mail([](MailMessageFields &f) { f.bcc = {MailAddress("Zed", "z@x.org")}; })));
}

TEST(MailSearchQueryHighlights, MergedAndOnlyAtWordStarts)
{
    // "bud" and "budget" hit the same word with {0, 3} and {0, 6}, which must merge into the one
    // range {0, 6}.
    const Q q = Q::parse("bud budget from:ann subject:rep");
    EXPECT_EQ(q.highlightRanges("Budget", std::nullopt), (QList<TextRange>{{0, 6}}));
    EXPECT_EQ(q.highlightRanges("rebudget", std::nullopt), QList<TextRange>{});
    EXPECT_EQ(q.highlightRanges("Ann and budget", std::nullopt), (QList<TextRange>{{8, 6}}));
    // The "from" term marks text only when the caller says that the text is the sender; free terms
    // are marked whichever field is named.
    EXPECT_EQ(q.highlightRanges("Ann and budget", QueryField::from), (QList<TextRange>{{0, 3}, {8, 6}}));
    EXPECT_EQ(q.highlightRanges("Report on budget", QueryField::subject), (QList<TextRange>{{0, 3}, {10, 6}}));
    // Touching hits become one range.
    EXPECT_EQ(Q::parse("ab cd").highlightRanges("ab-cd abcd", std::nullopt), (QList<TextRange>{{0, 2}, {3, 2}, {6, 2}}));
}

TEST(MailSearchQuerySnippet, Excerpts)
{
    const Q q = Q::parse("budget from:zzz");
    EXPECT_EQ(q.snippet("Short budget note", 140), QStringLiteral("Short budget note"));
    EXPECT_EQ(q.snippet("nothing here", 140), std::nullopt);
    // Terms with a field do not count for excerpts, so a query made only of them has none, even
    // though the text contains "x".
    EXPECT_EQ(Q::parse("from:x").snippet("x", 140), std::nullopt);

    // A hit 100 characters in: the excerpt starts at a word boundary within
    // the 40 characters before it and is cut to the length.
    QString body;
    for (int i = 0; i < 20; ++i)
        body += QStringLiteral("word%1 ").arg(i % 10);   // six characters each
    // The first 96 characters are sixteen whole words of six, and "abc " puts "budget" at 100. The
    // 300 characters of tail make sure that the text is cut at both ends.
    body = body.left(96) + QStringLiteral("abc budget") + QStringLiteral(" tail").repeated(60);
    const auto s = q.snippet(body, 140);
    ASSERT_TRUE(s) << body.toStdString();
    EXPECT_TRUE(s->startsWith(QChar(0x2026)));
    EXPECT_TRUE(s->endsWith(QChar(0x2026)));
    // Position 0 is the ellipsis. A start in the middle of a word would show up here as "ord" or
    // similar.
    EXPECT_TRUE(s->mid(1).startsWith(QStringLiteral("word"))) << s->toStdString();
    EXPECT_TRUE(s->contains(QStringLiteral("budget")));
    // 140 characters of text plus one ellipsis at each end.
    EXPECT_LE(s->size(), 142);

    // Runs of white space and line breaks become single spaces.
    EXPECT_EQ(q.snippet("A\n\n  budget\tline", 140), QStringLiteral("A budget line"));
    // Whole characters: an emoji or a combined letter is never cut.
    const auto emoji = q.snippet(QStringLiteral("\U0001F600\U0001F600 budget"), 3);
    // The limit of 3 covers two emoji and the space, which is then trimmed. Each emoji takes two
    // UTF-16 units, so counting units would have split the second one.
    EXPECT_EQ(emoji, QStringLiteral("\U0001F600\U0001F600\u2026"));
}

TEST(MailSearchQuery, EqualityAndHash)
{
    // Equality looks at the parsed terms, so the case of a field name and extra spaces make no
    // difference.
    EXPECT_EQ(Q::parse("from:a b"), Q::parse("FROM:a  b"));
    EXPECT_EQ(qHash(Q::parse("from:a b")), qHash(Q::parse("FROM:a  b")));
    EXPECT_NE(Q::parse("from:a"), Q::parse("a"));
    // The texts are equal, but the prefix flag differs and is part of equality.
    EXPECT_NE(Q::parse("\"a\""), Q::parse("a"));
    // A composed and a decomposed accent are the same text; letter case is not.
    const Q composed = Q::parse(QStringLiteral("caf\u00e9"));
    const Q decomposed = Q::parse(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    // Equal queries must hash alike, so the hash has to treat both spellings of the accent as one;
    // otherwise a hash lookup would miss.
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_NE(composed, Q::parse(QStringLiteral("CAF\u00c9")));
}

} // namespace
} // namespace qb
