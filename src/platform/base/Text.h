#pragma once

#include <QLocale>
#include <QString>
#include <QTime>
#include <QStringList>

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
// Trims the ASCII space and tab only: U+00A0 and the other space separators stay.
QString trimmedAsciiSpacesAndTabs(const QString &s);

// Full Unicode case folding ("Straße" folds to "strasse").
QString caseFolded(const QString &s);
// Compares by case folding of the canonical forms: <0, 0, >0.
int compareIgnoringCase(const QString &a, const QString &b);
bool equalIgnoringCase(const QString &a, const QString &b);
bool containsIgnoringCase(const QString &haystack, const QString &needle);

// Dotless "ı" read as "i": case folding keeps the two apart, but people type
// Turkish words without it. The text itself when it holds none.
QString foldDotlessI(const QString &s);
bool hasDotlessI(QStringView s);

// The bidirectional controls: the embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069) and the marks (U+200E, U+200F, U+061C). In
// outside text drawn on one line with other text they turn the text around
// them: a name reads as an address, or runs on into the next recipients.
bool isBidiControl(char32_t c);
// Outside text (a name, a file name, a subject) as it is drawn on one line
// with other text: bidirectional controls dropped (or, `marked`, shown as
// U+FFFD where even their absence must show, as in a folder's name), line
// breaks and other control characters as spaces, and an invisible character
// that could make it read as other text ("Inbox" and a zero-width space)
// shown as U+FFFD. Joiners and variation selectors that emoji and joining
// scripts need stay.
enum class BidiControls { dropped, marked };
QString shownInLine(QStringView text, BidiControls controls = BidiControls::dropped);

// Puts values into a text's placeholders in one pass, so that a value which
// itself holds a placeholder (a subject with "%@") is shown as it is.
// "%@", "%d", "%ld" and "%lld" take the next value in order; "%N$@" (and
// "%N$d", "%N$ld", "%N$lld") and "%N" take value N, counted from 1 (up to
// 99). A placeholder without a value, and any other "%", stay as written.
QString fillPlaceholders(QStringView format, const QStringList &values);

// A clock time in the locale's short form, without seconds even where that
// form has them (the C locale's "HH:mm:ss").
QString shortTime(const QLocale &locale, QTime time);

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
