/*
 * Checks the modified UTF-7 in which IMAP writes mailbox names, in both directions. A table pins
 * exact pairs of name and wire form, a list of malformed wire forms must pass through the decoder
 * untouched, and a few awkward strings must survive encoding followed by decoding.
 */
#include "mail/model/ModifiedUtf7.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(ModifiedUtf7, EncodesAndDecodesTable)
{
    // Worked example: U+00E9 is 0000000011101001. In groups of six that is 000000, 001110 and
    // 1001, padded with two zero bits to 100100, which gives A, O and k. The emoji goes in as its
    // two UTF-16 units, 32 bits, so it needs six letters.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("INBOX"), QStringLiteral("INBOX")},
        {QStringLiteral("Sent Items"), QStringLiteral("Sent Items")},
        {QStringLiteral("R&D"), QStringLiteral("R&-D")},
        {QStringLiteral("&&"), QStringLiteral("&-&-")},
        {QStringLiteral("\u00e9"), QStringLiteral("&AOk-")},
        {QStringLiteral("Entw\u00fcrfe"), QStringLiteral("Entw&APw-rfe")},
        {QStringLiteral("\u65e5\u672c\u8a9e"), QStringLiteral("&ZeVnLIqe-")},
        {QStringLiteral("a\tb"), QStringLiteral("a&AAk-b")},
        {QStringLiteral("\U0001F600 fun"), QStringLiteral("&2D3eAA- fun")},
        {QStringLiteral("~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e"), QStringLiteral("~peter/mail/&U,BTFw-/&ZeVnLIqe-")},
    };
    for (const auto &[name, wire] : cases) {
        EXPECT_EQ(encodeModifiedUTF7(name), wire) << qPrintable(name);
        EXPECT_EQ(decodeModifiedUTF7(wire), name) << qPrintable(wire);
    }
}

TEST(ModifiedUtf7, InvalidInputComesBackUnchanged)
{
    const QString unchanged[] = {
        QStringLiteral("Broken&"),        // lone "&" at the end
        QStringLiteral("Broken&AOk"),     // no "-" after the run
        QStringLiteral("&AGE-"),          // decodes to "a", which must stand for itself
        QStringLiteral("&AO/-"),          // "/" is not in the alphabet
        QStringLiteral("&AOk=-"),         // "=" neither
        QStringLiteral("&AOl-"),          // bits left over that are not zero
        QStringLiteral("&2D0-"),          // a lone high surrogate
        QStringLiteral("caf\u00e9 &AOk-"), // already Unicode
        QStringLiteral("plain"),
    };
    for (const auto &s : unchanged)
        EXPECT_EQ(decodeModifiedUTF7(s), s) << qPrintable(s);
}

// Compares just the end result, so the encoded form in between is not pinned for these samples.
TEST(ModifiedUtf7, RoundTripsAnyText)
{
    const QString samples[] = {QStringLiteral("&\u00e9&"), QStringLiteral("\u0001\u007f x"),
                               QStringLiteral("Ab\u00e9\u00e9\u00e9cd-&-e")};
    for (const auto &s : samples)
        EXPECT_EQ(decodeModifiedUTF7(encodeModifiedUTF7(s)), s);
}

} // namespace
