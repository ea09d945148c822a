#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// Finds how much a text looks like each of a few languages.
class LanguageIdentifier {
public:
    virtual ~LanguageIdentifier();
    // Language key -> probability, for at most `maxCount` of the
    // `constraints` (language keys); a language not listed has 0.
    virtual QHash<QString, double> hypotheses(const QString &text, const QStringList &constraints, int maxCount) const = 0;

    // Over libcld2 when the build has it; else it identifies nothing.
    static const LanguageIdentifier &shipped();
};

// Which candidate language's words are what the user said, and the
// language key that names a dictation language everywhere.
namespace VoicePick {

struct Heard {
    QString language;                  // the language key, e.g. en, de, zh-Hans
    QString text;                      // the recogniser's latest text
    std::optional<double> confidence;  // average word confidence 0 ... 1
    friend bool operator==(const Heard &, const Heard &) = default;
};

// The bare language code of a locale identifier ("en-GB" -> en), with
// Chinese split by script into "zh-Hans" and "zh-Hant". Pure.
QString languageKey(const QString &locale);

// The index of the chosen entry: 0.7 x confidence + 0.3 x language
// probability (the probability alone without a confidence); ties go to the
// earlier entry. None when no entry has words.
std::optional<int> best(const QList<Heard> &heard, const LanguageIdentifier &identifier = LanguageIdentifier::shipped());

} // namespace VoicePick

} // namespace qb
