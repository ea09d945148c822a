/*
 * Exercises the sync values from the inside out: JSON values, then the items that hold them, the
 * merging of items, the key, and sealed documents that carry items under a key. Two helpers turn
 * literal JSON into values and items for the cases. The tests share no state; those that need a
 * key draw a random one, so they check properties and round trips, not fixed ciphertext or names.
 */
#include "sync/JSONValue.h"
#include "sync/SyncDocument.h"
#include "sync/SyncError.h"
#include "sync/SyncItem.h"
#include "sync/SyncKey.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

using namespace qb;

namespace {

// Wraps the text in an array and takes element 0, because a bare scalar such as 1 is not accepted
// as a document by every QJsonDocument parser.
JSONValue parse(const char *json)
{
    return JSONValue::from(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
}

// Text that fails to parse becomes an empty object here, so a typo in a literal shows up as
// missing fields, not as a syntax error.
SyncItem item(const char *json)
{
    return SyncItem::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

TEST(JSONValueTest, NumbersAreDoublesAndEqualityIsByValue)
{
    EXPECT_EQ(parse("1"), parse("1.0"));
    EXPECT_EQ(parse("1"), parse("1e0"));
    // 2^53 + 1 has no exact double and rounds to 2^53, so the two integers must compare equal.
    EXPECT_EQ(parse("9007199254740993"), parse("9007199254740992"));
    EXPECT_FALSE(parse("true") == parse("1"));
    EXPECT_FALSE(parse("0") == parse("false"));
    EXPECT_EQ(parse("0"), parse("-0"));
    EXPECT_EQ(parse(R"({"a":[1,"x"],"b":null})"), parse(R"({"b":null,"a":[1.0,"x"]})"));
    EXPECT_FALSE(parse(R"({"a":1})") == parse(R"({"a":1,"b":2})"));
    // Canonically equivalent text: é as one character and as e + accent.
    EXPECT_EQ(parse("\"caf\\u00e9\""), parse("\"cafe\\u0301\""));
}

TEST(JSONValueTest, StringsAndMembers)
{
    EXPECT_EQ(parse(R"(["a","b"])").strings(), QStringList({"a", "b"}));
    EXPECT_EQ(parse("[]").strings(), QStringList());
    // One element that is not a string voids the whole list, while an empty array above still
    // yields an empty list.
    EXPECT_FALSE(parse(R"(["a",1])").strings());
    EXPECT_FALSE(parse(R"("a")").strings());
    EXPECT_FALSE(parse("{}").strings());
    // A member that is present but null must stay distinct from an absent one.
    const auto x = parse(R"({"x":null})").member("x");
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->isNull());
    EXPECT_FALSE(parse("{}").member("x"));
    EXPECT_FALSE(parse("[1]").member("x"));
}

TEST(SyncItemTest, ReadingAndWriting)
{
    // An item without "v" is a deletion; an explicit null reads the same, and writing leaves the
    // member out.
    const auto tomb = item(R"({"t":5,"d":"a"})");
    EXPECT_FALSE(tomb.hasValue());
    EXPECT_EQ(tomb, item(R"({"t":5,"d":"a","v":null})"));
    EXPECT_FALSE(tomb.toJson().contains("v"));
    EXPECT_EQ(item(R"({"t":5,"d":"a","v":1,"extra":true})"), item(R"({"d":"a","v":1,"t":5})"));
    for (const char *bad : {R"({"t":5})", R"({"d":"a"})", R"({"t":"5","d":"a"})", R"({"t":5,"d":7})", R"({"t":1.5,"d":"a"})"})
        EXPECT_THROW(item(bad), DecodingError) << bad;
    // JSON has no NaN and Qt would write it as null, which reads back as a deletion, so toJson
    // must throw.
    SyncItem nan{1, "a", JSONValue::from(QJsonValue(std::nan("")))};
    EXPECT_THROW(nan.toJson(), EncodingError);
}

TEST(SyncItemTest, MergeTakesTheGreaterStampThenTheLaterDevice)
{
    // The stamp is compared first: 11 from "a" beats 10 from "b". At equal stamps device names
    // decide by character code, "A" < "a" < "c".
    const SyncItem older{10, "b", parse("1")};
    const SyncItem newer{11, "a", parse("2")};
    const SyncItem tieLow{11, "A", parse("3")};
    const SyncItem tieHigh{11, "c", parse("4")};
    const SyncItem deletion{12, "a", std::nullopt};
    struct Case {
        QList<SyncItem> arriving;
        SyncItem winner;
    };
    // Pairs run in both orders to show that arrival order does not matter. In the last case the
    // older value arrives after the deletion and must not revive the key.
    const QList<Case> cases{
        {{older, newer}, newer}, {{newer, older}, newer},  {{newer, tieHigh}, tieHigh},
        {{tieHigh, newer}, tieHigh}, {{tieLow, newer}, newer}, {{newer, deletion, older}, deletion},
    };
    for (const auto &c : cases) {
        SyncItems target;
        for (const auto &i : c.arriving)
            mergeSyncItems(SyncItems{{"k", i}}, target);
        EXPECT_EQ(target.value("k"), c.winner);
    }
}

TEST(SyncKeyTest, PairingLinks)
{
    const auto key = SyncKey::random();
    EXPECT_EQ(key.data.size(), 32);
    EXPECT_NE(key, SyncKey::random());
    for (const QString host : {"quillbox.app", "127.0.0.1:8443"}) {
        const QString link = key.link(host);
        EXPECT_EQ(SyncKey::fromLink(QUrl(link)), key) << qPrintable(link);
    }
    // 32 bytes take 44 base64 characters including one "=", so the unpadded fragment has 43. The
    // padded form is accepted too.
    const QString fragment = key.link("h").section('#', 1);
    EXPECT_EQ(fragment.size(), 43);
    EXPECT_EQ(SyncKey::fromLink(QUrl("https://h/s#" + fragment + "=")), key);
    // 31 and 33 bytes also encode to 44 characters, like a padded key, so only the decoded size
    // can tell them apart.
    const QByteArray k31(31, 'x'), k33(33, 'x');
    for (const QString &bad : QStringList{"http://h/s#" + fragment, "https://h/s/x#" + fragment, QString("https://h/s"),
                              "https://h/s#" + QString::fromLatin1(k31.toBase64(QByteArray::Base64UrlEncoding)),
                              "https://h/s#" + QString::fromLatin1(k33.toBase64(QByteArray::Base64UrlEncoding)),
                              "https://h/s#" + fragment.left(20) + "%20" + fragment.mid(20)})
        EXPECT_FALSE(SyncKey::fromLink(QUrl(bad))) << qPrintable(bad);
}

TEST(SyncKeyTest, DerivedNames)
{
    const auto key = SyncKey::random();
    const auto other = SyncKey::random();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(key.groupID()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(key.activityChannel()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(key.bearerToken()).hasMatch());
    EXPECT_NE(key.groupID(), key.activityChannel());
    EXPECT_NE(key.groupID(), other.groupID());
    EXPECT_NE(key.activityChannel(), other.activityChannel());
    EXPECT_NE(key.bearerToken(), other.bearerToken());
}

TEST(SyncDocumentTest, SealedDocumentsOpenOnlyWhole)
{
    const auto key = SyncKey::random();
    SyncDocument doc{1, "dev", "Laptop", "linux", {{"pref:x", SyncItem{5, "dev", parse("true")}}}};
    const QString a = doc.sealed(key);
    const QString b = doc.sealed(key);
    // Sealing the same document twice must give different text, yet both open.
    EXPECT_NE(a, b);
    EXPECT_EQ(SyncDocument::open(a, key).items, doc.items);
    EXPECT_EQ(SyncDocument::open(b, key).name, "Laptop");

    QByteArray box = QByteArray::fromBase64(a.toLatin1());
    QByteArray changed = box;
    // Flips one bit and keeps the length, so only the integrity check can notice.
    changed[20] = char(changed[20] ^ 1);
    const QString noPadding = QString(a).remove('=');
    QList<QString> bad{QString::fromLatin1(changed.toBase64()), QString::fromLatin1(box.left(27).toBase64()),
                       a.left(10) + "\n" + a.mid(10)};
    // When the sealed length is a multiple of three there is no padding to strip, and the text
    // would still be valid.
    if (noPadding != a)
        bad.append(noPadding);
    for (const auto &blob : bad)
        EXPECT_ANY_THROW(SyncDocument::open(blob, key));
    EXPECT_ANY_THROW(SyncDocument::open(a, SyncKey::random()));
    // 28 bytes with a good tag open to empty text, which is no document.
    EXPECT_EQ(key.open(key.seal({})), QByteArray());
    EXPECT_THROW(SyncDocument::open(QString::fromLatin1(key.seal({}).toBase64()), key), DecodingError);

    // Seals arbitrary text with the right key, so a failure comes from decoding the contents.
    // Below, version 2 still opens, but a missing "platform" is rejected.
    auto sealJson = [&](const char *json) { return QString::fromLatin1(key.seal(json).toBase64()); };
    EXPECT_EQ(SyncDocument::open(sealJson(R"({"v":2,"device":"d","name":"n","platform":"p","items":{}})"), key).v, 2);
    EXPECT_THROW(SyncDocument::open(sealJson(R"({"v":1,"device":"d","name":"n","items":{}})"), key), DecodingError);
}

TEST(SyncErrorTest, TextsCarryTheHostAndTheCode)
{
    EXPECT_EQ(SyncError::server(500, "sync.example").userMessage(), "sync.example answered 500.");
    EXPECT_EQ(SyncError::refused("sync.example").userMessage(), "sync.example refused this device's key. Pair it again.");
    EXPECT_EQ(SyncError::sealing().userMessage(), "The synced data could not be read.");
}
