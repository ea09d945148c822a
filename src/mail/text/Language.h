#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

namespace qb {

// A language as a language code, a script and a region, each possibly
// missing ("zh-Hant-TW", "en", "pt-BR"), with the likely-subtag forms ICU
// gives (minimal "zh-TW", maximal "zh-Hant-TW").
struct Language {
    QString languageCode; // "en"; empty when missing
    QString script;       // "Hant"; empty when missing
    QString region;       // "TW"; empty when missing

    // From a BCP 47 or ICU identifier ("en-US", "en_US", "zh-Hant").
    static Language fromIdentifier(const QString &identifier);
    static Language of(const QLocale &locale);

    QString identifier() const; // the parts joined with "-"
    QString minimalIdentifier() const;
    QString maximalIdentifier() const;
    // The same language once likely subtags are filled in.
    bool isEquivalent(const Language &other) const;
    Language withoutRegion() const { return Language{languageCode, script, {}}; }
    bool isEmpty() const { return languageCode.isEmpty() && script.isEmpty() && region.isEmpty(); }

    friend bool operator==(const Language &, const Language &) = default;
};

size_t qHash(const Language &l, size_t seed = 0);

} // namespace qb
