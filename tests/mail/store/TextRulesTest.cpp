// Search text, conversation threads, smart-folder rules, body filling and
// previews: the pure rules the store rests on.

#include "StoreFixture.h"

#include "mail/store/BodyFill.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/PreviewCache.h"
#include "mail/model/SearchText.h"
#include "mail/smart/SmartMatching.h"
#include "mail/store/SearchFolding.h"
#include "mail/text/ConversationSubject.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// Each case gives a typed query and the parts parseSearchText must split it into. The query itself
// is streamed into each check, so a failure names the case it came from.
TEST(SearchText, ParsesLabelsSenderWordsAndPhrases)
{
    // The field server is compared with the parsed text: what is left once labels are taken out. A
    // sender stays in it, so "From: Ann Smith" gives no words but keeps the whole line here.
    struct Case {
        QString text;
        QStringList words;
        std::optional<QString> sender;
        QStringList labels;
        QString server;
    };
    // In the third case, curly quotes hold "Big Ideas" together as one label, LABEL: counts in
    // capitals too, and only "report" stays in words and text. A prefix counts only at the start
    // of a word, so "mylabel:x" is a plain word. With nothing after them the prefixes differ:
    // "from:" becomes a search word, while "label: " disappears.
    const QList<Case> cases = {
        {"  invoice  march\n", {"invoice", "march"}, std::nullopt, {}, "invoice march"},
        {"label:Work report", {"report"}, std::nullopt, {"Work"}, "report"},
        {"report label:“Big Ideas” LABEL:x", {"report"}, std::nullopt, {"Big Ideas", "x"}, "report"},
        {"mylabel:x", {"mylabel:x"}, std::nullopt, {}, "mylabel:x"},
        {"From: Ann Smith", {}, QString("Ann Smith"), {}, "From: Ann Smith"},
        {"from:", {"from:"}, std::nullopt, {}, "from:"},
        {"\"kernel dev\"ops x", {"kernel dev", "ops", "x"}, std::nullopt, {}, "\"kernel dev\"ops x"},
        {"label: ", {}, std::nullopt, {}, ""},
    };
    for (const Case &c : cases) {
        const SearchTextParts p = parseSearchText(c.text);
        EXPECT_EQ(p.words, c.words) << c.text.toStdString();
        EXPECT_EQ(p.sender, c.sender) << c.text.toStdString();
        EXPECT_EQ(p.labels, c.labels) << c.text.toStdString();
        EXPECT_EQ(p.text, c.server) << c.text.toStdString();
    }
}

TEST(SearchText, ContainsWordAtWordStartsIgnoringCaseAndAccents)
{
    // Only the query is folded here. The text goes in as written, so containsFoldedWord has to see
    // through its capitals and accents itself.
    const auto containsWord = [](const QString &query, const QString &text) {
        return containsFoldedWord(foldForSearch(query), text);
    };
    EXPECT_TRUE(containsWord("zur", "Meeting in Zürich"));
    // An apostrophe begins a new word, as the hyphen does in the next check, so "élève" is found
    // within "l'élève".
    EXPECT_TRUE(containsWord("ÉLÈVE", "pour l'élève"));
    EXPECT_TRUE(containsWord("rep", "x-report"));
    EXPECT_FALSE(containsWord("port", "report"));
    EXPECT_TRUE(containsWord("port", "report, port"));   // the search goes on after a rejected hit
    // An empty query matches nothing, although an empty string is formally a part of any text.
    EXPECT_FALSE(containsWord("", "anything"));
}

TEST(ConversationThreads, RepliesAndSharedSubjectsJoin)
{
    const QSet<QString> own{"me@example.com"};
    // Days become seconds, so day 0.5 is 43200. The two message identifiers stay unset unless
    // given, which leaves subject and people as the only possible link.
    auto msg = [](QString id, QString account, QString subject, double day, QString from, QString to,
                  std::optional<QString> mid = std::nullopt, std::optional<QString> irt = std::nullopt) {
        MailMessageFields f(id, account);
        f.subject = subject;
        f.date = Date(day * 86400);
        f.from = MailAddress({}, from);
        f.to = {MailAddress({}, to)};
        f.messageID = mid;
        f.inReplyTo = irt;
        return MailMessage(f);
    };
    const QList<MailMessage> pool = {
        msg("1", "a", "Plans", 1, "ann@x", "me@example.com", "<1>"),
        msg("2", "a", "Re: RE:  plans", 2, "me@example.com", "ann@x", "<2>", "<1>"),
        // Same subject, another person, no link: apart.
        msg("3", "a", "Plans", 3, "carl@x", "me@example.com", "<3>"),
        // Same subject and a shared participant: joins the first group.
        msg("4", "a", "Fwd[2]: Plans", 4, "ann@x", "me@example.com", "<4>"),
        // Same subject in another account: apart.
        msg("5", "b", "Plans", 0.5, "ann@x", "me@example.com", "<5>"),
        // A reply whose subject has nothing in common: apart.
        msg("6", "a", "Lunch?", 5, "ann@x", "me@example.com", "<6>", "<1>"),
    };
    QList<QStringList> groups = conversationThreads(pool, own);
    // Only the order of the groups is evened out. The order inside a group is still checked: 1, 2,
    // 4, which is also the order of their dates.
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (QList<QStringList>{{"1", "2", "4"}, {"3"}, {"5"}, {"6"}}));
    // Stacked reply prefixes all go, also with a bracketed count and stray spaces. Runs of spaces
    // become one and the rest is lower case.
    EXPECT_EQ(normalizedSubject("  AW [3] :  Re:hello   World "), "hello world");
    EXPECT_EQ(normalizedSubject("İlt: Konu"), "konu");
    // "Re" without a colon is no prefix, so the word stays whole.
    EXPECT_EQ(normalizedSubject("Reply needed"), "reply needed");
}

TEST(SmartFolderMatch, RulesWithServerFallbackAndCompleteness)
{
    // With matchesAll each rule that isn't blank has to hold, so the sender and the age must both
    // fit.
    SmartFolder folder;
    folder.matchesAll = true;
    folder.rules = {SmartRule{"r1", SmartRule::Field::from, false, "ann example.com"},
                    SmartRule{"r2", SmartRule::Field::subject, false, "  "},   // blank: skipped
                    SmartRule{"r3", SmartRule::Field::received, false, "7"}};
    // The key is a message id, folder and UID joined by a bar: the server found message 2 for rule
    // r1 and nothing else. The context's lambda holds this table by reference, so it has to
    // outlive the context.
    const QHash<QString, QSet<QString>> finds{{"f|2", {"r1"}}};
    SmartRule::Context context;
    context.foundByServer = [&finds](const QString &id) { return finds.value(id); };
    // A fixed time keeps the age limit exact: 7.0001 days is about 8.6 seconds past the seven
    // allowed.
    context.now = Date::fromSecondsSince1970(1700000000);
    const SmartFolderMatcher matcher(folder);
    EXPECT_TRUE(matcher.hasRules());
    EXPECT_TRUE(matcher.matches(makeMessage("f", 1, "a", 7), context));     // exactly 7 days: in
    EXPECT_FALSE(matcher.matches(makeMessage("f", 1, "a", 7.0001), context));
    // This sender fails r1 by the message's own fields. Message 3 therefore stays out, while
    // message 2 gets in through the server's find, with its age of one day still fitting r3.
    const auto other = [](MailMessageFields &f) { f.from = MailAddress("Bo", "bo@elsewhere.org"); };
    EXPECT_FALSE(matcher.matches(makeMessage("f", 3, "a", 1, other), context));
    EXPECT_TRUE(matcher.matches(makeMessage("f", 2, "a", 1, other), context));   // found on the server

    // A negated rule folds text as a plain one does: "ZURICH" counts as containing "Zürich", so
    // that message is kept out.
    SmartFolder negated;
    negated.matchesAll = false;
    negated.rules = {SmartRule{"n", SmartRule::Field::subject, true, "Zürich"}};
    const auto zurich = [](MailMessageFields &f) { f.subject = "Trip to ZURICH"; };
    EXPECT_FALSE(SmartFolderMatcher(negated).matches(makeMessage("f", 4, "a", 0, zurich), context));
    EXPECT_TRUE(SmartFolderMatcher(negated).matches(makeMessage("f", 4, "a"), context));
    // A folder without rules matches no message, not all of them.
    EXPECT_FALSE(SmartFolderMatcher(SmartFolder{}).matches(makeMessage("f", 4, "a"), context));
    // The number of days must be digits alone. A leading space or a minus sign leaves the rule
    // incomplete.
    EXPECT_FALSE((SmartRule{"x", SmartRule::Field::received, false, " 7"}.isComplete()));
    EXPECT_FALSE((SmartRule{"x", SmartRule::Field::received, false, "-3"}.isComplete()));
}

TEST(BodyFill, KeepsHTMLOnlyWhenItShowsSomething)
{
    // Tags, a line break and spaces show nothing, so the HTML is dropped and the text stands
    // alone. A picture does show something, even without words and with its tag in capitals.
    RemoteBody markupOnly{QString("Hello"), QString("<div> <br> </div>"), {}};
    EXPECT_EQ(filledBody(markupOnly).html, std::nullopt);
    RemoteBody picture{QString("Hello"), QString("<IMG src=x>"), {}};
    EXPECT_TRUE(filledBody(picture).html);
    RemoteBody htmlOnly{std::nullopt, QString("<p>Hi <b>there</b></p>"), {}};
    const FilledBody f = filledBody(htmlOnly);
    // A missing text part becomes an empty string, not an unset one, and the snippet is drawn from
    // the HTML with its tags removed.
    EXPECT_EQ(f.text, "");
    EXPECT_EQ(f.html, htmlOnly.html);
    EXPECT_EQ(f.snippetFromHTML, QString("Hi there"));
    // Text that is there but blank keeps the HTML, yet no snippet is made from it, unlike when the
    // text part is missing altogether.
    RemoteBody spaceText{QString("  \n"), QString("<p>Hi</p>"), {}};
    EXPECT_EQ(filledBody(spaceText).html, spaceText.html);
    EXPECT_EQ(filledBody(spaceText).snippetFromHTML, std::nullopt);

    // The body taken over here has no attachments and the snippet "Hi there". Its lack of
    // attachments overrides the flag set before, but a snippet the message already has is kept.
    MailMessageFields m("x", "a");
    m.hasAttachments = true;
    m.snippet = "own";
    applyFilledBody(m, f);
    EXPECT_TRUE(m.isBodyLoaded);
    EXPECT_FALSE(m.hasAttachments);
    EXPECT_EQ(m.snippet, "own");
    EXPECT_TRUE(isBlankBody(QString(" "), QString("\n")));
}

TEST(PreviewCache, SnippetOrBodyRememberedByBodyLength)
{
    PreviewCache cache;
    // A lone "<" doesn't make a snippet markup, so it is shown as it is.
    EXPECT_EQ(cache.preview(makeMessage("f", 1, "a", 0, [](auto &f) { f.snippet = "a < b"; })), "a < b");
    const auto htmlSnippet = [](MailMessageFields &f) {
        f.snippet = "<div>raw</div>";
        f.body = "Plain body text";
    };
    EXPECT_EQ(cache.preview(makeMessage("f", 2, "a", 0, htmlSnippet)), "Plain body text");
    // One entry for two messages: the preview taken straight from a snippet isn't remembered, only
    // the one made from a body.
    EXPECT_EQ(cache.size(), 1);
    // Same length: the remembered preview; another length: made again.
    EXPECT_EQ(cache.preview(makeMessage("f", 2, "a", 0, [](auto &f) { f.body = "Plain body texX"; })), "Plain body text");
    // This body has 16 characters against the remembered 15, which is what makes the cache build
    // the preview again.
    EXPECT_EQ(cache.preview(makeMessage("f", 2, "a", 0, [](auto &f) { f.body = "Longer body text"; })), "Longer body text");
    EXPECT_EQ(cache.preview(makeMessage("f", 3, "a", 0, [](auto &f) { f.snippet.clear(); })), "");
}
