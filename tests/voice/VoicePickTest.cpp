/*
 * Checks how one transcript is picked from several heard in different languages. The picking tests
 * feed VoicePick::best a list of candidates and a table of made-up language probabilities, so each
 * score can be worked out by hand, and compare the index that comes back. The last test leaves the
 * table out and asks the shipped identifier about real sentences.
 */
#include "voice/VoicePick.h"

#include <gtest/gtest.h>

using namespace qb;
using VoicePick::Heard;

namespace {

// Language probabilities given per text.
class TableIdentifier : public LanguageIdentifier {
public:
    QHash<QString, QHash<QString, double>> table;
    mutable int calls = 0;
    QHash<QString, double> hypotheses(const QString &text, const QStringList &, int) const override
    {
        ++calls;
        // A text missing from the table gets an empty hash, so it has no probability for any
        // language.
        return table.value(text);
    }
};

TEST(VoicePick, LanguageKeys)
{
    // The region is dropped and an underscore works like a hyphen. Chinese keeps its script, and
    // plain "zh" counts as zh-Hans.
    const std::vector<std::pair<const char *, const char *>> cases{
        {"en-US", "en"}, {"en-GB", "en"},      {"pt-BR", "pt"},         {"de", "de"},
        {"zh", "zh-Hans"}, {"zh-Hans-CN", "zh-Hans"}, {"zh-Hant-TW", "zh-Hant"}, {"zh_Hant_HK", "zh-Hant"},
    };
    for (const auto &[locale, key] : cases)
        EXPECT_EQ(VoicePick::languageKey(QString::fromLatin1(locale)), QString::fromLatin1(key)) << locale;
}

TEST(VoicePick, ChoosesByConfidenceAndLanguage)
{
    TableIdentifier id;
    id.table[QStringLiteral("hello there")] = {{QStringLiteral("en"), 0.9}};
    id.table[QStringLiteral("hallo da")] = {{QStringLiteral("de"), 0.1}};
    // English 0.7 x 0.9 + 0.3 x 0.9 = 0.9 beats German 0.7 x 0.95 + 0.3 x 0.1 = 0.695.
    const QList<Heard> heard{{QStringLiteral("en"), QStringLiteral("hello there"), 0.9},
                             {QStringLiteral("de"), QStringLiteral("hallo da"), 0.95}};
    EXPECT_EQ(VoicePick::best(heard, id), 0);
}

TEST(VoicePick, EdgeCases)
{
    TableIdentifier id;
    id.table[QStringLiteral("a")] = {{QStringLiteral("en"), 0.5}};
    id.table[QStringLiteral("b")] = {{QStringLiteral("fr"), 0.5}};
    // Written as a sum so that it sits exactly on the margin: a later candidate must lead by more
    // than 0.0001 to replace an earlier one.
    id.table[QStringLiteral("c")] = {{QStringLiteral("fr"), 0.5 + 0.0001}};
    id.table[QStringLiteral("d")] = {{QStringLiteral("fr"), 0.5 + 0.00011}};
    struct Case {
        const char *name;
        QList<Heard> heard;
        // Index into heard, or nullopt when no candidate has any words.
        std::optional<int> chosen;
    };
    const QString en = QStringLiteral("en"), fr = QStringLiteral("fr");
    // "zzz" is not in the table and has confidence 0.0, yet it wins because the other candidate is
    // blank. In the last case 0.7 x 0.2 + 0.3 x 0.5 = 0.29 loses to 0.5.
    const std::vector<Case> cases{
        {"nothing", {}, std::nullopt},
        {"only blanks", {{en, QString(), std::nullopt}, {fr, QStringLiteral(" \n\t"), 0.9}}, std::nullopt},
        {"one with words, whatever its score", {{en, QString(), 0.9}, {fr, QStringLiteral("zzz"), 0.0}}, 1},
        {"a tie goes to the first", {{en, QStringLiteral("a"), std::nullopt}, {fr, QStringLiteral("b"), std::nullopt}}, 0},
        {"0.0001 more does not replace", {{en, QStringLiteral("a"), std::nullopt}, {fr, QStringLiteral("c"), std::nullopt}}, 0},
        {"0.00011 more does", {{en, QStringLiteral("a"), std::nullopt}, {fr, QStringLiteral("d"), std::nullopt}}, 1},
        // Without a confidence the probability alone counts: 0.5 beats 0.7 x 0.2 + 0.3 x 0.5.
        {"probability alone", {{en, QStringLiteral("a"), std::nullopt}, {fr, QStringLiteral("b"), 0.2}}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VoicePick::best(c.heard, id), c.chosen) << c.name;
}

TEST(VoicePick, ShippedIdentifierKnowsEnglishFromGerman)
{
    const LanguageIdentifier &id = LanguageIdentifier::shipped();
    const QStringList both{QStringLiteral("en"), QStringLiteral("de")};
    const auto english = id.hypotheses(QStringLiteral("Please send the quarterly report to the whole team by Friday afternoon."), both, 2);
    const auto german = id.hypotheses(QStringLiteral("Bitte schicke den Quartalsbericht bis Freitagnachmittag an das ganze Team."), both, 2);
    // Only the order is checked, not exact figures; value() gives 0 for a language the answer
    // leaves out.
    EXPECT_GT(english.value(QStringLiteral("en")), english.value(QStringLiteral("de")));
    EXPECT_GT(german.value(QStringLiteral("de")), german.value(QStringLiteral("en")));
    // A language outside the constraints is never answered.
    EXPECT_FALSE(id.hypotheses(QStringLiteral("Bonjour à tous, la réunion est demain matin."), both, 2)
                     .contains(QStringLiteral("fr")));
}

} // namespace
