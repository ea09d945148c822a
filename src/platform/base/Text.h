#pragma once

#include <QString>

// Text comparison and trimming as the records and settings use them.
namespace qb::text {

// Canonical composition (NFC).
QString nfc(const QString &s);
// Equal when canonically equivalent ("é" precomposed or combined); no case folding.
bool equal(const QString &a, const QString &b);

// Trims Unicode white space and line breaks (including U+2028/U+2029, NEL).
QString trimmedWhitespaceAndNewlines(const QString &s);
// Trims spaces and tabs only (Unicode space separators and U+0009); line breaks stay.
QString trimmedSpacesAndTabs(const QString &s);

// Full Unicode case folding ("Straße" folds to "strasse").
QString caseFolded(const QString &s);
// Compares by case folding of the canonical forms: <0, 0, >0.
int compareIgnoringCase(const QString &a, const QString &b);
bool equalIgnoringCase(const QString &a, const QString &b);
bool containsIgnoringCase(const QString &haystack, const QString &needle);

// The value of a hexadecimal digit (either case), or -1.
constexpr int hexDigitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'a' && c <= U'f')
        return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return int(c - U'A') + 10;
    return -1;
}

} // namespace qb::text
