/*
 * Covers label tints, the automatic choice of a tint from a name, and the JSON form, equality and
 * creation of labels. The order of the tints is part of the contract, because the automatic choice
 * reduces a hash of the name to a position in that list. Name comparison differs by purpose: the
 * automatic tint ignores case, whereas label equality respects it, and both treat canonically
 * equivalent Unicode text as the same.
 */
#include "mail/model/MailLabel.h"

#include "platform/base/Json.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using Tint = MailLabel::Tint;

TEST(MailLabelTint, RawValuesAreExactAndInFixedOrder)
{
    const char *raws[] = {"red", "orange", "yellow", "green", "teal", "blue", "indigo", "purple", "pink", "gray"};
    const char *titles[] = {"Red", "Orange", "Yellow", "Green", "Teal", "Blue", "Indigo", "Purple", "Pink", "Gray"};
    // Asserted, not just expected, because the loop indexes ten entries and would read past the
    // end of a shorter list.
    ASSERT_EQ(MailLabel::allTints().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Tint t = MailLabel::allTints()[std::size_t(i)];
        // The enum's numeric value must equal its list position; reordering either would change
        // the tint that a given name receives.
        EXPECT_EQ(int(t), i);
        EXPECT_EQ(MailLabel::rawValue(t), QString::fromLatin1(raws[i]));
        EXPECT_EQ(MailLabel::title(t), QString::fromLatin1(titles[i]));
        EXPECT_EQ(MailLabel::tintFromRawValue(QString::fromLatin1(raws[i])), t);
        // Titles are not raw values.
        EXPECT_EQ(MailLabel::tintFromRawValue(QString::fromLatin1(titles[i])), std::nullopt);
    }
    EXPECT_EQ(MailLabel::tintFromRawValue(u"grey"), std::nullopt);
    EXPECT_EQ(MailLabel::tintFromRawValue(u""), std::nullopt);
}

TEST(MailLabelTint, YellowIsOneFixedColourAndOthersFollowAppearance)
{
    EXPECT_EQ(MailLabel::color(Tint::yellow, Appearance::light), (TintColor{217, 164, 0}));
    EXPECT_EQ(MailLabel::color(Tint::yellow, Appearance::dark), (TintColor{217, 164, 0}));
    // Yellow stays the same in both appearances, while blue needs a separate value for each.
    EXPECT_NE(MailLabel::color(Tint::blue, Appearance::light), MailLabel::color(Tint::blue, Appearance::dark));
}

TEST(MailLabelTint, AutomaticTintTable)
{
    // The remainder modulo 10 is the tint's position: 1 is orange, 0 is red. The three spellings
    // of "work" land on teal, position 4, because case is folded before hashing.
    struct Case {
        QString name;
        Tint tint;
    } cases[] = {
        {QString(), Tint::orange},                  // FNV offset basis 2166136261 % 10 == 1
        {QStringLiteral("a"), Tint::red},           // 0xE40C292C % 10 == 0
        {QStringLiteral("Work"), Tint::teal},
        {QStringLiteral("work"), Tint::teal},
        {QStringLiteral("WORK"), Tint::teal},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailLabel::automaticTint(c.name), c.tint) << c.name.toStdString();

    // Precomposed and combining forms of one name get one tint, and case is ignored.
    const QString precomposed = QStringLiteral("Caf\u00e9 Cr\u00e8me");
    // Differs from the other spelling in both case and accent encoding, so the name must be
    // normalized as well as case-folded before hashing.
    const QString combining = QStringLiteral("CAFE\u0301 CRE\u0300ME");
    for (const QString &n : {QStringLiteral("Receipts"), QStringLiteral("Travel/2024"), QStringLiteral("x")})
        EXPECT_EQ(MailLabel::automaticTint(n), MailLabel::automaticTint(n.toUpper()));
    EXPECT_EQ(MailLabel::automaticTint(precomposed), MailLabel::automaticTint(combining));
}

TEST(MailLabelJson, RoundTripAndStrictDecoding)
{
    const MailLabel label{QStringLiteral("9B2D5E0A-7C41-4F0B-8E25-4C5A8B0F1D22"), QStringLiteral("Projects/Alpha"), Tint::indigo};
    const QJsonObject o = label.toJson();
    EXPECT_EQ(o.value(u"tint").toString(), QStringLiteral("indigo"));
    // Exactly id, name and tint are written, so a new field needs this count updated.
    EXPECT_EQ(o.size(), 3);
    EXPECT_EQ(MailLabel::fromJson(o), label);

    const auto decode = [](const char *text) { return json::decodeBytes<MailLabel>(QByteArray(text)); };
    EXPECT_EQ(decode(R"({"id":"X","name":"n","tint":"pink","extra":1})").tint, Tint::pink);
    // A missing key, a wrongly typed id, a null tint and an unknown tint each reject the whole
    // label; no default tint is substituted. "Yellow" fails because it is the title, not the raw
    // value.
    for (const char *bad : {R"({"id":"X","name":"n"})", R"({"id":"X","name":"n","tint":"Yellow"})",
                            R"({"id":"X","name":"n","tint":"mauve"})", R"({"name":"n","tint":"red"})",
                            R"({"id":"X","tint":"red"})", R"({"id":1,"name":"n","tint":"red"})",
                            R"({"id":"X","name":"n","tint":null})"})
        EXPECT_THROW(decode(bad), DecodingError) << bad;
}

TEST(MailLabel, EqualityUsesCanonicalEquivalenceAndAllFields)
{
    const MailLabel a{QStringLiteral("1"), QStringLiteral("Caf\u00e9"), Tint::red};
    const MailLabel b{QStringLiteral("1"), QStringLiteral("Cafe\u0301"), Tint::red};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Differs in case alone, which is enough to make labels unequal even though both names would
    // get the same automatic tint.
    EXPECT_NE(a, (MailLabel{QStringLiteral("1"), QStringLiteral("caf\u00e9"), Tint::red}));
    EXPECT_NE(a, (MailLabel{QStringLiteral("1"), QStringLiteral("Caf\u00e9"), Tint::blue}));
    EXPECT_NE(a, (MailLabel{QStringLiteral("2"), QStringLiteral("Caf\u00e9"), Tint::red}));
}

TEST(MailLabel, MadeLabelsGetDistinctUpperCaseUuids)
{
    const MailLabel a = MailLabel::make(QStringLiteral("x"), Tint::red);
    const MailLabel b = MailLabel::make(QStringLiteral("x"), Tint::red);
    // 32 hex digits plus four hyphens make 36 characters, which leaves no room for surrounding
    // braces.
    EXPECT_EQ(a.id.size(), 36);
    EXPECT_EQ(a.id, a.id.toUpper());
    // Identical name and tint still give different IDs, so two such labels are unequal.
    EXPECT_NE(a.id, b.id);
}

} // namespace
} // namespace qb
