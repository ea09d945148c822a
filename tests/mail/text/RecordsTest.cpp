/*
 * Checks how mail records are written to JSON and read back, and how a saved sidebar order is
 * worked into the current one. Records go through toJson and fromJson, often with serializing and
 * parsing between, and must come back equal. Hand-written JSON shows which input is refused with
 * DecodingError and which is let through. Equality and hashes are tested by changing one field at
 * a time, and the sidebar order by a table and then by random lists.
 */
#include "mail/model/MailCategory.h"
#include "mail/model/MailTraits.h"
#include "mail/model/SidebarOrder.h"
#include "mail/model/SmartFolder.h"
#include "mail/model/SmartRule.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <random>

using namespace qb;

namespace {

QJsonObject obj(const char *text) { return json::parseObject(QByteArray(text)); }

// Works for a type with a static fromJson that takes a JSON object. It tells only whether decoding
// succeeds; tests that care about the values decode again.
template<typename T>
bool decodes(const char *text)
{
    // Parsing and decoding share the try block, so a DecodingError from either gives false. Keep a
    // bad row well-formed JSON with one thing wrong, or it may be refused for another reason.
    // Other exceptions pass through and fail the test.
    try {
        (void)T::fromJson(obj(text));
        return true;
    } catch (const DecodingError &) {
        return false;
    }
}

} // namespace

// ---- MailCategory ----

TEST(MailCategoryTest, RawValuesInCaseOrderAndBack)
{
    // Written out here, not taken from the type, so a changed raw value or case order fails even
    // where the round trip still works.
    const QStringList expected{"primary", "updates", "promotions", "social", "forums"};
    QStringList raw;
    for (const auto c : MailCategory::allCases()) {
        raw << c.rawValue();
        EXPECT_EQ(MailCategory::fromRawValue(c.rawValue()), c);
        EXPECT_EQ(json::decode<MailCategory>(json::encode(c)), c);
    }
    EXPECT_EQ(raw, expected);
    // Raw values match exactly: a capital, a missing letter or a leading space is enough for no
    // result.
    for (const char *bad : {"Primary", "", "forum", " social"})
        EXPECT_FALSE(MailCategory::fromRawValue(QString::fromUtf8(bad))) << bad;
    // Unknown text gives an empty result from fromRawValue but an exception from JSON decoding,
    // and a number is refused the same way.
    EXPECT_THROW(json::decode<MailCategory>(QJsonValue(QStringLiteral("spam"))), DecodingError);
    EXPECT_THROW(json::decode<MailCategory>(QJsonValue(1)), DecodingError);
}

TEST(MailCategoryTest, SwitchesAndHashesByCase)
{
    const MailCategory c = MailCategory::social;
    int hit = 0;
    // Compiles only while a MailCategory can be used as a switch value and its cases as constant
    // labels.
    switch (c) {
    case MailCategory::social: hit = 1; break;
    default: break;
    }
    EXPECT_EQ(hit, 1);
    QSet<MailCategory> set;
    for (const auto x : MailCategory::allCases())
        set.insert(x);
    // A second forums must land on the first, which takes equality and hash agreeing; otherwise
    // the set would hold six.
    set.insert(MailCategory::forums);
    EXPECT_EQ(set.size(), 5);
}

// ---- MailTraits ----

TEST(MailTraitsTest, RoundTripsEveryShape)
{
    std::vector<MailTraits> cases;
    cases.push_back({});
    // Neighbouring flags differ, so reading one under the key of the next would show. The loop
    // below uses the opposite pattern, so both values of each flag make the trip.
    cases.push_back({true, false, true, false, true, std::nullopt});
    for (const auto c : MailCategory::allCases())
        cases.push_back({false, true, false, true, false, c});
    for (const auto &t : cases) {
        const auto bytes = json::serialize(t.toJson());
        EXPECT_EQ(MailTraits::fromJson(json::parseObject(bytes)), t) << bytes.constData();
    }
}

TEST(MailTraitsTest, WritesProviderOnlyWhenPresent)
{
    MailTraits t{true, true, false, false, false, std::nullopt};
    auto o = t.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. An unset provider leaves
    // its key out instead of writing null.
    EXPECT_EQ(o.keys(), (QStringList{"isAutomated", "isBulk", "isDiscussion", "isList", "unsubscribes"}));
    EXPECT_EQ(o.value("unsubscribes"), QJsonValue(true));
    t.provider = MailCategory::promotions;
    o = t.toJson();
    EXPECT_EQ(o.value("provider"), QJsonValue(QStringLiteral("promotions")));
}

TEST(MailTraitsTest, DecodesHandWrittenJson)
{
    // The provider is compared for accepted rows only. An explicit null reads like an absent
    // provider, but a null flag is refused, and flags must be real JSON booleans: 1 and "false" do
    // not count.
    struct Case {
        const char *json;
        bool ok;
        std::optional<MailCategory> provider;
    } cases[] = {
        {R"({"unsubscribes":true,"isList":false,"isDiscussion":false,"isBulk":true,"isAutomated":false})", true, {}},
        {R"({"unsubscribes":true,"isList":false,"isDiscussion":false,"isBulk":true,"isAutomated":false,"provider":null})", true, {}},
        {R"({"provider":"social","isAutomated":true,"isBulk":false,"isDiscussion":true,"isList":true,"unsubscribes":false,"extra":[1,2]})", true, MailCategory::social},
        // a required flag missing
        {R"({"unsubscribes":true,"isList":false,"isDiscussion":false,"isBulk":true})", false, {}},
        // wrong types
        {R"({"unsubscribes":1,"isList":false,"isDiscussion":false,"isBulk":true,"isAutomated":false})", false, {}},
        {R"({"unsubscribes":true,"isList":"false","isDiscussion":false,"isBulk":true,"isAutomated":false})", false, {}},
        {R"({"unsubscribes":true,"isList":false,"isDiscussion":false,"isBulk":true,"isAutomated":null})", false, {}},
        // provider not one of the five raw values, or not text
        {R"({"unsubscribes":true,"isList":false,"isDiscussion":false,"isBulk":true,"isAutomated":false,"provider":"Social"})", false, {}},
        {R"({"unsubscribes":true,"isList":false,"isDiscussion":false,"isBulk":true,"isAutomated":false,"provider":"spam"})", false, {}},
        {R"({"unsubscribes":true,"isList":false,"isDiscussion":false,"isBulk":true,"isAutomated":false,"provider":3})", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        if (!c.ok) {
            EXPECT_FALSE(decodes<MailTraits>(c.json));
            // Decoding a refused row again below would throw out of the test.
            continue;
        }
        const auto t = MailTraits::fromJson(obj(c.json));
        EXPECT_EQ(t.provider, c.provider);
    }
}

TEST(MailTraitsTest, EqualityAndHashCoverEveryField)
{
    const MailTraits base{true, false, true, false, true, MailCategory::forums};
    // Six copies for six fields, each changed in one field below. A new field needs its own
    // variant, or nothing notices when equality or the hash leaves it out.
    std::vector<MailTraits> variants(6, base);
    variants[0].unsubscribes = false;
    variants[1].isList = true;
    variants[2].isDiscussion = false;
    variants[3].isBulk = true;
    variants[4].isAutomated = false;
    variants[5].provider.reset();
    for (const auto &v : variants) {
        EXPECT_NE(v, base);
        // Different values may share a hash in general. For these fixed ones a field left out of
        // qHash would make the two hashes equal, and that is what this catches.
        EXPECT_NE(qHash(v), qHash(base));
    }
    MailTraits other = base;
    // The variants cover a provider that is missing; this covers one that is present but
    // different.
    other.provider = MailCategory::primary;
    EXPECT_NE(other, base);
    EXPECT_EQ(MailTraits{}, MailTraits{});
    const MailTraits copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(qHash(copy), qHash(base));
}

// ---- SmartRule and SmartFolder ----

namespace {

// Chosen to strain the round trip: a name with an umlaut and a dash, a matchesAll of false, and
// rules with either isNegated value.
SmartFolder sampleFolder()
{
    SmartFolder f;
    f.id = QStringLiteral("6f1c1a3e-0d7b-4a1f-9a7e-2c1d3b4a5e6f");
    f.name = QStringLiteral("Rechnungen – Büro");
    f.matchesAll = false;
    // The last rule has a null QString as its value. JSON gives back an empty string, which Qt
    // compares as equal to a null one, so the folder still matches.
    f.rules = {
        {QStringLiteral("0b7e7f6a-1111-4c2d-8e9f-aaaaaaaaaaaa"), SmartRule::Field::from, false, QStringLiteral("anna example.org")},
        {QStringLiteral("0b7e7f6a-2222-4c2d-8e9f-bbbbbbbbbbbb"), SmartRule::Field::received, true, QStringLiteral("7")},
        {QStringLiteral("0b7e7f6a-3333-4c2d-8e9f-cccccccccccc"), SmartRule::Field::unread, false, QString()},
    };
    return f;
}

} // namespace

TEST(SmartRuleTest, EveryFieldRoundTripsUnderItsRawValue)
{
    // The names are spelled out because a round trip alone would not notice a renamed one, which
    // would make stored rules unreadable.
    const std::pair<SmartRule::Field, const char *> fields[] = {
        {SmartRule::Field::from, "from"},       {SmartRule::Field::to, "to"},
        {SmartRule::Field::subject, "subject"}, {SmartRule::Field::words, "words"},
        {SmartRule::Field::account, "account"}, {SmartRule::Field::label, "label"},
        {SmartRule::Field::unread, "unread"},   {SmartRule::Field::starred, "starred"},
        {SmartRule::Field::attachments, "attachments"}, {SmartRule::Field::received, "received"},
    };
    for (const auto &[field, raw] : fields) {
        const SmartRule r{QStringLiteral("id-1"), field, true, QStringLiteral("x y")};
        const auto o = r.toJson();
        EXPECT_EQ(o.value("field").toString(), QLatin1String(raw));
        // Four keys: id, field, isNegated and value. A key added to the output has to be accounted
        // for here.
        EXPECT_EQ(o.size(), 4);
        EXPECT_EQ(SmartRule::fromJson(json::parseObject(json::serialize(o))), r);
    }
}

TEST(SmartRuleTest, EveryKeyIsRequired)
{
    // An empty value is fine and an unknown key is ignored; what counts is that the four keys are
    // there with the right types.
    EXPECT_TRUE(decodes<SmartRule>(R"({"id":"a","field":"label","isNegated":false,"value":"","more":1})"));
    // The first four rows each drop one key; the others have a wrong type or an unknown field
    // name. The value must be text even for received, so 7 without quotes is refused.
    const char *bad[] = {
        R"({"field":"label","isNegated":false,"value":"x"})",
        R"({"id":"a","isNegated":false,"value":"x"})",
        R"({"id":"a","field":"label","value":"x"})",
        R"({"id":"a","field":"label","isNegated":false})",
        R"({"id":"a","field":"label","isNegated":false,"value":null})",
        R"({"id":"a","field":"Label","isNegated":false,"value":"x"})",
        R"({"id":"a","field":"date","isNegated":false,"value":"x"})",
        R"({"id":"a","field":"label","isNegated":0,"value":"x"})",
        R"({"id":"a","field":"received","isNegated":false,"value":7})",
        R"({"id":1,"field":"label","isNegated":false,"value":"x"})",
    };
    for (const char *json : bad)
        EXPECT_FALSE(decodes<SmartRule>(json)) << json;
}

TEST(SmartFolderTest, RoundTripsAndComparesEveryField)
{
    const auto f = sampleFolder();
    EXPECT_EQ(SmartFolder::fromJson(json::parseObject(json::serialize(f.toJson()))), f);

    // The copies share their rule lists with f at first. Qt detaches a list on writing, so
    // changing the rules of one variant leaves f and the other variants alone.
    std::vector<SmartFolder> variants(5, f);
    variants[0].id += QLatin1Char('0');
    variants[1].name = QStringLiteral("Rechnungen");
    variants[2].matchesAll = true;
    variants[3].rules.removeLast();
    // The second rule is the negated one, so this is a real change and shows that the comparison
    // looks inside the rules.
    variants[4].rules[1].isNegated = false;
    for (const auto &v : variants) {
        EXPECT_NE(v, f);
        EXPECT_NE(qHash(v), qHash(f));
    }
    // Rules compare in order.
    auto swapped = f;
    std::swap(swapped.rules[0], swapped.rules[2]);
    EXPECT_NE(swapped, f);
}

TEST(SmartFolderTest, DecodesHandWrittenFolders)
{
    // The keys stand in a different order than in the struct and there are unknown ones both in
    // the folder and in its rule; neither matters.
    const auto f = SmartFolder::fromJson(obj(R"({
        "rules": [{"value": "", "isNegated": true, "field": "starred", "id": "r1", "note": "ignored"}],
        "matchesAll": true, "name": "Flagged", "id": "f1", "colour": "red"})"));
    EXPECT_EQ(f.id, "f1");
    EXPECT_EQ(f.name, "Flagged");
    EXPECT_TRUE(f.matchesAll);
    ASSERT_EQ(f.rules.size(), 1);
    EXPECT_EQ(f.rules[0].field, SmartRule::Field::starred);
    EXPECT_TRUE(f.rules[0].isNegated);
    EXPECT_TRUE(decodes<SmartFolder>(R"({"id":"f","name":"","matchesAll":false,"rules":[]})"));

    // One required key is missing in each of the first four rows, then come wrong types. In the
    // last row a single rule without its value makes the whole folder unreadable.
    const char *bad[] = {
        R"({"name":"n","matchesAll":true,"rules":[]})",
        R"({"id":"f","matchesAll":true,"rules":[]})",
        R"({"id":"f","name":"n","rules":[]})",
        R"({"id":"f","name":"n","matchesAll":true})",
        R"({"id":"f","name":"n","matchesAll":true,"rules":null})",
        R"({"id":"f","name":"n","matchesAll":true,"rules":{}})",
        R"({"id":"f","name":"n","matchesAll":"yes","rules":[]})",
        R"({"id":"f","name":"n","matchesAll":true,"rules":[{"id":"r","field":"from","isNegated":false}]})",
    };
    for (const char *json : bad)
        EXPECT_FALSE(decodes<SmartFolder>(json)) << json;
}

TEST(SmartFolderTest, StoredListReadsFolderByFolder)
{
    auto second = sampleFolder();
    second.id = QStringLiteral("second");
    // An empty rule list next to a filled one checks that both forms survive in one stored list.
    second.rules = {};
    const QList<SmartFolder> list{sampleFolder(), second};
    const auto read = SmartFolder::decodeList(SmartFolder::encodeList(list));
    EXPECT_EQ(read.folders, list);
    EXPECT_TRUE(read.unreadable.isEmpty());
    EXPECT_EQ(SmartFolder::encodeList({}), QByteArray("[]"));
    EXPECT_TRUE(SmartFolder::decodeList(QByteArray("[]")).folders.isEmpty());

    // A rule field of a newer version costs only its own folder, which is
    // kept with its place and written back where it stood.
    const QByteArray oneBad = R"([
        {"id":"a","name":"A","matchesAll":true,"rules":[]},
        {"id":"b","name":"B","matchesAll":true,"rules":[{"id":"r","field":"size","isNegated":false,"value":"1"}]},
        {"id":"c","name":"C","matchesAll":false,"rules":[]}])";
    const auto partly = SmartFolder::decodeList(oneBad);
    // The checks below index into the folders, so a wrong count has to end the test here.
    ASSERT_EQ(partly.folders.size(), 2);
    EXPECT_EQ(partly.folders[0].id, "a");
    EXPECT_EQ(partly.folders[1].id, "c");
    ASSERT_EQ(partly.unreadable.size(), 1);
    // The first part of the pair is the index in the stored list, here 1 for b. encodeList uses it
    // to put the entry back between a and c.
    EXPECT_EQ(partly.unreadable[0].first, 1);
    const QJsonArray back = json::parse(SmartFolder::encodeList(partly.folders, partly.unreadable)).toArray();
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].toObject().value("id").toString(), "b");
    // Compares parsed values, so key order and spacing may differ, but the rule field that could
    // not be read must still be there.
    EXPECT_EQ(back[1], json::parse(oneBad).toArray()[1]) << "kept exactly as stored";
    // With folders removed the kept one moves up, and is never dropped.
    EXPECT_EQ(json::parse(SmartFolder::encodeList({}, partly.unreadable)).toArray().size(), 1);

    // An entry that is no object at all is kept as unreadable too. The next two checks differ:
    // when the whole text is not a JSON array there are no entries to keep, so it throws.
    EXPECT_EQ(SmartFolder::decodeList(QByteArray("[1]")).unreadable.size(), 1);
    EXPECT_THROW(SmartFolder::decodeList(QByteArray("{}")), DecodingError);
    EXPECT_THROW(SmartFolder::decodeList(QByteArray("not json")), DecodingError);
}

// ---- SidebarOrder ----

TEST(SidebarOrderTest, RefillsSharedSlotsInSavedOrder)
{
    // Skipping empty parts makes "" an empty list instead of a list with one empty id.
    const auto L = [](const char *s) { return QString::fromLatin1(s).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    // In the first row the saved "d b" shares slots 1 and 3 of "a b c d e". These are refilled in
    // saved order, d then b, while a, c and e stay put: "a d c b e". With "c a" into "a a c" the
    // single saved a claims slot 0 and c claims slot 2, so they become c and a around the second
    // a, which stays in the middle.
    struct Case {
        const char *saved, *current, *expected;
    } cases[] = {
        {"d b", "a b c d e", "a d c b e"},
        {"", "a b c", "a b c"},
        {"a b c", "", ""},
        {"c b a", "a b c", "c b a"},
        // saved ids no longer present are skipped
        {"x c y a", "a b c", "c b a"},
        // current ids the saved order lacks keep their slots
        {"e a", "a b c d e", "e b c d a"},
        // a saved id is used at most as often as the current order holds it
        {"b b", "a b c b", "a b c b"},
        {"c c a", "a b c", "c b a"},
        {"c a c", "a b c", "c b a"},
        // copies of a current id beyond the saved ones keep their turn
        {"b", "b a b", "b a b"},
        {"c a", "a a c", "c a a"},
        {"c a", "a c a c", "c a a c"},
        {"a", "a b c", "a b c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.saved) + " into " + c.current);
        const auto out = SidebarOrder::arranged(L(c.saved), L(c.current));
        EXPECT_EQ(out, L(c.expected));
        EXPECT_EQ(out.size(), L(c.current).size());
        // arranged and refill must agree on plain ids, so a change to one has to hold for the
        // other.
        EXPECT_EQ(SidebarOrder::refill(L(c.saved), L(c.current)), out);
    }
}

TEST(SidebarOrderTest, NeverLosesOrRepeatsAnId)
{
    // Saved orders come from stored settings and other devices: repeats,
    // strangers and gaps must never drop a label or show one twice.
    std::mt19937 rng(3);
    const QStringList ids{"a", "b", "c", "d", "e", "f"};
    for (int n = 0; n < 2000; ++n) {
        QStringList current = ids;
        std::shuffle(current.begin(), current.end(), rng);
        // Keeps zero to six ids, so both the empty and the full list come up.
        current = current.mid(0, qsizetype(rng() % 7));
        // Every fourth round adds a second copy of an id, unless the list is empty.
        if (n % 4 == 0 && !current.isEmpty())
            current << current[qsizetype(rng() % current.size())]; // a stored list with a repeat
        // Up to eight entries drawn from six ids, so repeats are common. About one in five is
        // "gone", an id that the current list does not hold.
        QStringList saved;
        for (int k = int(rng() % 9); k > 0; --k)
            saved << (rng() % 5 ? ids[rng() % ids.size()] : QStringLiteral("gone"));
        auto out = SidebarOrder::arranged(saved, current);
        // Ids the saved order names appear in its order.
        QStringList named;
        for (const auto &id : out)
            if (saved.contains(id))
                named << id;
        // The expected order: saved ids that the current list holds, at their first mention. Later
        // repeats and strangers do not count.
        QStringList firstPlaces;
        for (const auto &id : saved)
            if (current.contains(id) && !firstPlaces.contains(id))
                firstPlaces << id;
        // A repeated id may turn up again further back in the result. Only the first copy is bound
        // to the saved order, and removeDuplicates keeps that one.
        named.removeDuplicates();
        EXPECT_EQ(named, firstPlaces);
        // Sorted, the two lists are equal only when each id occurs equally often in both, so a
        // lost or doubled label shows. This has to come after the order check, because sorting
        // destroys the order.
        std::sort(out.begin(), out.end());
        std::sort(current.begin(), current.end());
        EXPECT_EQ(out, current);
    }
}
