/*
 * Checks how smart folder rules match a message and how the list of smart folders survives being
 * stored. A rule asked directly evaluates whatever value it holds, whereas a folder first leaves
 * out its incomplete rules, so the tests treat these two ways separately. What a rule needs beyond
 * the message comes from a Context: the current time, the label ids and the rules for which a
 * server search found the message. The matching tests build that context from plain values and a
 * constant time; one test builds it from real labels. The storage test goes through UserDefaults
 * and MailPreferences and looks at the JSON that was written.
 */
#include "mail/settings/MailPreferences.h"
#include "mail/model/MailLabels.h"
#include "mail/smart/SmartMatching.h"
#include "mail/text/ContactNames.h"
#include "platform/userdefaults/UserDefaults.h"
#include "SmartTestSupport.h"
#include "support/TestSupport.h"

#include <QJsonArray>

using namespace qb;
using namespace qb::test;

namespace {

using F = SmartRule::Field;
// Time stands still at this instant, so age limits can be tested to the second.
const Date T(800'000'000);

// The default id matters: a context names server finds by rule id, so a find for "r1" applies to
// each rule made without an id of its own. Pass another id where two rules must be told apart.
SmartRule rule(F field, const QString &value, bool negated = false, const QString &id = QStringLiteral("r1"))
{
    return SmartRule{id, field, negated, value};
}

SmartFolder folderOf(QList<SmartRule> rules, bool all = true)
{
    return SmartFolder{QStringLiteral("f1"), QStringLiteral("F"), all, std::move(rules)};
}

// The functions capture the sets by value because they outlive this call's parameters. The labels
// are the same for whatever message is asked about; finds depend on the message id, and an unknown
// id gives an empty set.
SmartRule::Context context(QHash<QString, QSet<QString>> finds = {}, QSet<QString> labels = {})
{
    SmartRule::Context c;
    c.now = T;
    c.labelIDs = [labels](const MailMessage &) { return labels; };
    c.foundByServer = [finds](const QString &id) { return finds.value(id); };
    return c;
}

// One hour old, unread and not starred. The umlauts, the markup in the preview and the Bcc address
// are there for the cases that fold letters, strip tags and keep Bcc out of the search.
MailMessage sample()
{
    return changed(message("m1", "Jürgen Müller <jm@firma.example>", "Rechnung für März", T.addingSeconds(-3600)),
                   [](MailMessageFields &f) {
                       f.to = {MailAddress("Ann", "ann@x.org")};
                       f.cc = {MailAddress("Cid", "cid@x.org")};
                       f.bcc = {MailAddress("Secret", "secret@x.org")};
                       f.snippet = QStringLiteral("<span>Bitte</span> bezahlen");
                       f.isUnread = true;
                   });
}

} // namespace

TEST(SmartMatchingTest, RulesAgainstOneMessage)
{
    const auto m = sample();
    // Each rule is asked alone, without server finds, so the text cases rest on the message
    // itself. In "jurgen firma" the first word is found in the name and the second in the address.
    // The largest 64-bit day count would overflow if turned into seconds with integers, so these
    // cases also prove that it does not wrap round. "soon" puts the limit at now, which an
    // hour-old message misses.
    struct Case {
        const char *name;
        SmartRule rule;
        bool expected;
    } cases[] = {
        {"words in different candidates", rule(F::from, "jurgen firma"), true},
        {"capitals without the umlaut", rule(F::subject, "MARZ"), true},
        {"inside a longer word", rule(F::subject, "echnun"), true},
        {"a word that is not there", rule(F::subject, "mahnung"), false},
        {"blank words find nothing", rule(F::subject, "  "), false},
        {"To or Cc: a Cc name", rule(F::to, "cid"), true},
        {"To or Cc: never Bcc", rule(F::to, "secret"), false},
        {"any text: the preview without markup", rule(F::words, "bitte bezahlen jm"), true},
        {"any text: not across markup", rule(F::words, "<span>"), false},
        {"account is", rule(F::account, "A1"), true},
        {"account compares exactly", rule(F::account, "a1"), false},
        {"account of a removed account, negated", rule(F::account, "gone", true), true},
        {"label", rule(F::label, "gmail:Work"), true},
        {"unread yes", rule(F::unread, ""), true},
        {"unread no", rule(F::unread, "", true), false},
        {"starred", rule(F::starred, ""), false},
        {"received in the last day", rule(F::received, "1"), true},
        {"received before the last day", rule(F::received, "1", true), false},
        {"a huge day count holds everything", rule(F::received, "9223372036854775807"), true},
        {"a huge negative count, asked directly", rule(F::received, "-9223372036854775807"), false},
        {"days not a number compare against now", rule(F::received, "soon"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rule.matches(m, context({}, {"gmail:Work"})), c.expected) << c.name;

    // Contact names count as the sender's display text.
    ContactNames::setNames({{"jm@firma.example", "Chef"}});
    EXPECT_TRUE(rule(F::from, "chef").matches(m, context()));
    ContactNames::setNames({});
    EXPECT_FALSE(rule(F::from, "chef").matches(m, context()));
    // The Bcc address still contains an "x", so a match here would mean that Bcc is searched.
    EXPECT_FALSE(rule(F::to, "x").matches(changed(m, [](auto &f) { f.to.clear(); f.cc.clear(); }), context()));
}

TEST(SmartMatchingTest, ServerFindsAndNegation)
{
    const auto m = sample();
    const auto found = context({{"m1", {"r1"}}});
    // The word is nowhere in the message; the server's find alone makes the rule hold. Negation is
    // applied after that, which is why the negated rule fails on the next line.
    EXPECT_TRUE(rule(F::subject, "nowhere").matches(m, found));
    EXPECT_FALSE(rule(F::subject, "nowhere", true).matches(m, found));
    EXPECT_TRUE(rule(F::subject, "", false).matches(m, found)) << "also a blank value";
    EXPECT_FALSE(rule(F::subject, "nowhere", false, "r2").matches(m, found)) << "finds are kept per rule";
    EXPECT_FALSE(rule(F::starred, "").matches(m, context({{"m1", {"r1"}}}))) << "flags have no fallback";
}

TEST(SmartMatchingTest, FoldersSkipIncompleteRules)
{
    const auto m = sample();
    const auto read = changed(m, [](auto &f) { f.isUnread = false; });
    // A folder left without any complete rule matches nothing. Treating "all of no rules" as true
    // would put every message in it.
    EXPECT_FALSE(folderOf({rule(F::subject, " ")}).matches(m, context()));
    EXPECT_FALSE(folderOf({}).matches(m, context()));
    // The blank rule is left out, so unread decides alone, for the unread sample as well as for
    // the read copy.
    const auto unreadOrBlank = folderOf({rule(F::unread, ""), rule(F::subject, "", false, "r2")}, false);
    EXPECT_TRUE(unreadOrBlank.matches(m, context()));
    EXPECT_FALSE(unreadOrBlank.matches(read, context()));
    // Exactly seven days back matches, a second earlier does not.
    const auto week = folderOf({rule(F::received, "7")});
    // The negated rule has to switch at the same second as the plain one, so that a message is
    // always on exactly one side. Seven days are 604,800 seconds, and that second still belongs to
    // the week.
    const auto before = folderOf({rule(F::received, "7", true)});
    const auto at = changed(m, [](auto &f) { f.date = T.addingSeconds(-604'800); });
    const auto earlier = changed(m, [](auto &f) { f.date = T.addingSeconds(-604'801); });
    EXPECT_TRUE(week.matches(at, context()));
    EXPECT_FALSE(week.matches(earlier, context()));
    EXPECT_FALSE(before.matches(at, context()));
    EXPECT_TRUE(before.matches(earlier, context()));
    // Each of these values makes the rule incomplete: zero, a negative count, nothing, a word, and
    // a number with a leading blank. The sample is an hour old, so " 7" would match if the blank
    // were tolerated.
    for (const char *skipped : {"0", "-3", "", "x", " 7"})
        EXPECT_FALSE(folderOf({rule(F::received, skipped)}).matches(m, context())) << skipped;
    // All rules must hold in this folder, and a count of -3 would fail if it were evaluated. The
    // match shows that the rule is left out instead.
    EXPECT_TRUE(folderOf({rule(F::received, "-3"), rule(F::unread, "")}).matches(m, context()));
    // Whether a message is unread does not depend on the clock. A received rule can change its
    // answer while no message changes, so its folder has to be matched again as time passes.
    EXPECT_FALSE(SmartFolderMatcher(folderOf({rule(F::unread, "")})).dependsOnTime());
    EXPECT_TRUE(SmartFolderMatcher(week).dependsOnTime());
}

TEST(SmartMatchingTest, ContextReadsLabelsAndGmailFolders)
{
    MailLabels labels;
    const auto work = labels.addLabel("Work", MailLabel::Tint::blue);
    const auto m = changed(sample(), [](auto &f) {
        f.messageID = QStringLiteral("<m1@x>");
        f.gmailLabels = QStringList{"Label_7"};
        f.folderID = QStringLiteral("gfolder");
    });
    labels.setLabel(work.id, {m}, true);
    // Three sources are merged into the label ids: the app's own label, the message's Gmail
    // labels, and the folder's path looked up by folder id. The last two get the "gmail:" prefix.
    const auto c = makeSmartRuleContext(&labels, {{"gfolder", "Projects/Apollo"}}, {{"m1", {"r9"}}}, T);
    EXPECT_EQ(c.labelIDs(m), (QSet<QString>{work.id, "gmail:Label_7", "gmail:Projects/Apollo"}));
    EXPECT_EQ(c.foundByServer("m1"), QSet<QString>{"r9"});
    EXPECT_TRUE(c.foundByServer("other").isEmpty());
    // The context holds copies: later label changes do not reach it.
    labels.setLabel(work.id, {m}, false);
    EXPECT_TRUE(c.labelIDs(m).contains(work.id));
    EXPECT_FALSE(makeSmartRuleContext(&labels, {}, {}, T).labelIDs(m).contains(work.id));
}

// ---- the stored list ----

namespace {

// Holds only the defaults. Each MailPreferences is made inside the test, after the stored list is
// in place, and a second one stands for a new start of the app.
class SmartFolderSettingsTest : public qb::test::TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
    }
    void TearDown() override
    {
        defaults.reset();
        TempPathsTest::TearDown();
    }
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST_F(SmartFolderSettingsTest, AFolderOfANewerVersionSurvivesASave)
{
    // Through sync, a newer version's folder with a rule field this version
    // does not know arrives among the user's folders.
    const QByteArray stored = R"([
        {"id":"a","name":"Unread","matchesAll":true,"rules":[{"id":"r1","field":"unread","isNegated":false,"value":""}]},
        {"id":"b","name":"Big","matchesAll":true,"rules":[{"id":"r2","field":"size","isNegated":false,"value":"5"}],"icon":"x"},
        {"id":"c","name":"Starred","matchesAll":true,"rules":[{"id":"r3","field":"starred","isNegated":false,"value":""}]}])";
    defaults->set("smartFolders", stored);
    auto prefs = std::make_unique<MailPreferences>(*defaults);
    ASSERT_EQ(prefs->smartFolders().size(), 2) << "the readable folders are all there";
    EXPECT_EQ(prefs->smartFolders()[1].id, "c");

    // Editing one folder and adding another writes the list back with the
    // unreadable folder still in its place.
    auto folders = prefs->smartFolders();
    folders[0].name = QStringLiteral("Unread mail");
    folders.append(SmartFolder::makeNew());
    // Three folders go in and four are written: the unreadable record is put back between its old
    // neighbours and the new folder comes last.
    prefs->setSmartFolders(folders);
    const QJsonArray written = json::parse(*defaults->data("smartFolders")).toArray();
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written[0].toObject().value("name").toString(), "Unread mail");
    // The whole record is compared, so the extra "icon" key must survive along with the unknown
    // rule field.
    EXPECT_EQ(written[1], json::parse(stored).toArray()[1]);
    EXPECT_EQ(written[2].toObject().value("id").toString(), "c");

    // Deleting every readable folder still keeps it; a new start reads the same.
    prefs->setSmartFolders({});
    EXPECT_EQ(json::parse(*defaults->data("smartFolders")).toArray().size(), 1);
    prefs = std::make_unique<MailPreferences>(*defaults);
    EXPECT_TRUE(prefs->smartFolders().isEmpty());
    prefs->setSmartFolders({SmartFolder::makeNew()});
    // The count is two only if the new preferences picked the unreadable record up from the
    // defaults again; the record is not held merely in the memory of the first object.
    EXPECT_EQ(json::parse(*defaults->data("smartFolders")).toArray().size(), 2);
}

TEST(SmartFolderRecordTest, NewFoldersAndIDs)
{
    const auto f = SmartFolder::makeNew();
    EXPECT_EQ(f.id.size(), 36);
    EXPECT_EQ(f.id, f.id.toLower());
    EXPECT_TRUE(f.name.isEmpty());
    EXPECT_TRUE(f.matchesAll);
    // The single From rule has no value yet and is incomplete, so by the folder rule above a new
    // folder matches nothing until the user fills it in.
    ASSERT_EQ(f.rules.size(), 1);
    EXPECT_EQ(f.rules[0].field, F::from);
    EXPECT_NE(f.rules[0].id, f.id);
    EXPECT_FALSE(f.rules[0].isComplete());
}
