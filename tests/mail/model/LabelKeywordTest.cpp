/*
 * Checks the mapping between label names and the mail keywords that carry them. labelKeyword()
 * turns a name into a prefix plus hex digits, and labelNameFromKeyword() reverses that or returns
 * nothing for a keyword of another form. canonical() brings a keyword to the one spelling that
 * labelKeyword() would produce. The last tests cover when two names count as the same and which
 * names may become a label at all.
 */
#include "mail/model/LabelKeyword.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(LabelKeyword, EncodesNfcUtf8AsLowerHex)
{
    // Each UTF-8 byte of the composed name gives two lower-case hex digits: "Work" is 57 6f 72 6b.
    // The two spellings of "Café", with one character or with a combining accent, must give the
    // same keyword, ending in c3a9.
    struct Case {
        QString name;
        QString keyword;
    } cases[] = {
        {QStringLiteral("Work"), QStringLiteral("$Quillbox_576f726b")},
        {QStringLiteral("work"), QStringLiteral("$Quillbox_776f726b")},
        {QStringLiteral("Projects/Alpha"), QStringLiteral("$Quillbox_50726f6a656374732f416c706861")},
        {QStringLiteral("Caf\u00e9"), QStringLiteral("$Quillbox_436166c3a9")},
        {QStringLiteral("Cafe\u0301"), QStringLiteral("$Quillbox_436166c3a9")},
        {QString(QChar(u'\n')), QStringLiteral("$Quillbox_0a")},
        {QStringLiteral("\U0001F4E8"), QStringLiteral("$Quillbox_f09f93a8")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(labelKeyword(c.name), c.keyword) << c.name.toStdString();
        const auto back = labelNameFromKeyword(c.keyword);
        ASSERT_TRUE(back);
        // The round trip compares keywords, not names, because a decomposed name comes back
        // composed and would differ from c.name.
        EXPECT_EQ(labelKeyword(*back), c.keyword);
    }
}

TEST(LabelKeyword, DecodingTable)
{
    // The case of the prefix and of the digits is ignored when decoding, but the digits must form
    // whole bytes of valid UTF-8. An empty optional means the keyword is not a label.
    struct Case {
        const char16_t *keyword;
        std::optional<QString> name;
    } cases[] = {
        {u"$Quillbox_576f726b", QStringLiteral("Work")},
        {u"$QUILLBOX_576F726B", QStringLiteral("Work")},
        {u"$quillbox_576F726b", QStringLiteral("Work")},
        {u"$Quillbox_", std::nullopt},
        {u"$Quillbox", std::nullopt},
        {u"$Quillbox_576f726", std::nullopt},    // odd number of digits
        {u"$Quillbox_57zz", std::nullopt},       // not hex
        {u"$Quillbox_ff", std::nullopt},         // not UTF-8
        {u"$Quillbox_c0af", std::nullopt},       // overlong "/"
        {u"$Quillbox_eda080", std::nullopt},     // a surrogate
        {u"$Quillbox_c3", std::nullopt},         // cut short
        {u"$Quillbox_00", QString(QChar(0))},    // not empty: a label keyword
        {u"$Quillbox_2057", QStringLiteral(" W")},   // decoded untrimmed
        {u"$Quillbox_57\u00e9", std::nullopt},
        {u"\\Seen", std::nullopt},
        {u"$Forwarded", std::nullopt},
        {u"$Junk", std::nullopt},
        {u"$Other_576f726b", std::nullopt},
        {u"X$Quillbox_576f726b", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(labelNameFromKeyword(QStringView(c.keyword)), c.name) << QString::fromUtf16(c.keyword).toStdString();
}

TEST(LabelKeyword, CanonicalFormAndNameMatching)
{
    EXPECT_EQ(labelkeyword::canonical(u"$QUILLBOX_576F726B"), QStringLiteral("$Quillbox_576f726b"));
    // A decomposed name on the server becomes the composed keyword.
    EXPECT_EQ(labelkeyword::canonical(u"$Quillbox_436166650cc81"), std::nullopt);
    // The 13 digits above are an odd number and give nothing. These 12 decode to "Cafe" plus a
    // combining accent (65 cc81), which is composed to c3a9 and encoded again.
    EXPECT_EQ(labelkeyword::canonical(u"$Quillbox_43616665cc81"), QStringLiteral("$Quillbox_436166c3a9"));
    EXPECT_EQ(labelkeyword::canonical(u"$Junk"), std::nullopt);

    EXPECT_TRUE(labelkeyword::namesMatch(QStringLiteral("Work"), QStringLiteral("wORK")));
    EXPECT_TRUE(labelkeyword::namesMatch(QStringLiteral("CAF\u00c9"), QStringLiteral("cafe\u0301")));
    // Case and composition are ignored, but spaces count: names are not trimmed before they are
    // compared.
    EXPECT_FALSE(labelkeyword::namesMatch(QStringLiteral("Work"), QStringLiteral("Work ")));
}

TEST(LabelKeyword, NamesThatMakeNoLabel)
{
    // A name fails in two ways: it has nothing visible, or it contains a forbidden character, even
    // beside visible ones. So "a\nb" fails because of the line break, while the joiner U+200D
    // passes next to an emoji.
    const struct {
        QString name;
        bool makes;
    } cases[] = {
        {QStringLiteral("Caf\u00e9 / \U0001F4E8"), true},
        {QStringLiteral(" Work "), true}, // untrimmed but visible
        {QStringLiteral("\u05e2\u05d1\u05d5\u05d3\u05d4"), true}, // right-to-left script itself is fine
        {QStringLiteral("x\u200d\U0001F4E8"), true}, // a joiner inside a visible name
        {QString(QChar(0)), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a\u0085"), false},
        {QStringLiteral("\u007f"), false},
        // Blank: white space and invisible characters only.
        {QStringLiteral(" "), false},
        {QStringLiteral("\u00a0\u3000"), false},
        {QStringLiteral("\u200b\ufeff"), false},
        {QStringLiteral("\u3164"), false},
        // Line and paragraph separators.
        {QStringLiteral("a\u2028b"), false},
        {QStringLiteral("a\u2029b"), false},
        // Bidirectional controls.
        {QStringLiteral("invoice\u202egpj.exe"), false},
        {QStringLiteral("a\u2066b\u2069"), false},
        {QStringLiteral("\u200fa"), false},
        {QStringLiteral("a\u061c"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(labelkeyword::makesLabel(c.name), c.makes) << c.name.toStdString();
}

} // namespace
} // namespace qb
