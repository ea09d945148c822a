/*
 * Converts between language identifiers and their three parts, leaving parsing and likely subtags
 * to ICU. The minimal and maximal forms start from the joined identifier, which ICU parses again.
 * Where ICU reports a failure, the input is handed back instead of an error.
 */
#include "mail/text/Language.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

namespace qb {

namespace {

// Only these three parts are carried over; variants and extensions of the locale are dropped.
Language fromICU(const icu::Locale &l)
{
    return Language{QString::fromLatin1(l.getLanguage()), QString::fromLatin1(l.getScript()),
                    QString::fromLatin1(l.getCountry())};
}

} // namespace

Language Language::fromIdentifier(const QString &identifier)
{
    QString tag = identifier;
    // Only the copy is changed to hyphens, so "en_US" is parsed as "en-US" while the fallbacks
    // below keep the identifier as it was given.
    tag.replace(u'_', u'-');
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale l = icu::Locale::forLanguageTag(tag.toStdString(), status);
    if (U_FAILURE(status))
        return Language{identifier, {}, {}};
    Language out = fromICU(l);
    // Together with the failure case above, this ensures that a non-empty identifier never gives
    // an empty Language.
    if (out.isEmpty() && !identifier.isEmpty())
        out.languageCode = identifier;
    return out;
}

Language Language::of(const QLocale &locale)
{
    Language l = fromIdentifier(locale.bcp47Name());
    // Qt leaves a likely script out of the name ("zh-TW" for zh_Hant_TW).
    if (l.script.isEmpty() && locale.script() != QLocale::AnyScript)
        l.script = QLocale::scriptToCode(locale.script());
    return l;
}

QString Language::identifier() const
{
    QStringList parts;
    for (const auto &p : {languageCode, script, region})
        if (!p.isEmpty())
            parts << p;
    return parts.join(u'-');
}

namespace {

// The identifier after ICU's likely-subtag step `step` (minimise or fill in).
QString withLikelySubtags(const QString &identifier, void (icu::Locale::*step)(UErrorCode &))
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale l = icu::Locale::forLanguageTag(identifier.toStdString(), status);
    if (U_FAILURE(status))
        return identifier;
    (l.*step)(status);
    if (U_FAILURE(status))
        return identifier;
    return fromICU(l).identifier();
}

} // namespace

QString Language::minimalIdentifier() const { return withLikelySubtags(identifier(), &icu::Locale::minimizeSubtags); }

QString Language::maximalIdentifier() const { return withLikelySubtags(identifier(), &icu::Locale::addLikelySubtags); }

// "zh-TW" and "zh-Hant-TW" both fill in to "zh-Hant-TW", so they are equivalent, though == tells
// them apart.
bool Language::isEquivalent(const Language &other) const { return maximalIdentifier() == other.maximalIdentifier(); }

// Hashes the same three fields that == compares; equivalent languages with different parts are
// separate keys.
size_t qHash(const Language &l, size_t seed) { return qHashMulti(seed, l.languageCode, l.script, l.region); }

} // namespace qb
