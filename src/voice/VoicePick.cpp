/*
 * Chooses which of several recognitions of the same speech to believe, by mixing the recogniser's
 * confidence with how well the text fits its language. best() hands the candidates' languages to
 * an identifier as constraints and scores each entry with the probability it returns. Both sides
 * must use the keys of languageKey(), because they are compared as plain strings.
 */
#include "voice/VoicePick.h"

#include "platform/base/Text.h"

#ifdef QB_HAVE_CLD2
#include <cld2/public/compact_lang_det.h>
#endif

#include <QRegularExpression>
#include <algorithm>

namespace qb {

LanguageIdentifier::~LanguageIdentifier() = default;

namespace {

class Cld2Identifier : public LanguageIdentifier {
public:
    QHash<QString, double> hypotheses(const QString &text, const QStringList &constraints, int maxCount) const override
    {
        QHash<QString, double> out;
#ifdef QB_HAVE_CLD2
        const QByteArray utf8 = text.toUtf8();
        CLD2::Language languages[3];
        int percents[3];
        int bytes = 0;
        bool reliable = false;
        // The length is in UTF-8 bytes, and `true` marks the input as plain text rather than HTML.
        // Up to three languages come back with their percentages.
        CLD2::ExtDetectLanguageSummary(utf8.constData(), int(utf8.size()), true, languages, percents, &bytes, &reliable);
        double total = 0;
        for (int i = 0; i < 3; ++i) {
            if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0)
                continue;
            const QString key = VoicePick::languageKey(QString::fromLatin1(CLD2::LanguageCode(languages[i])));
            if (!constraints.contains(key))
                continue;
            // Adds rather than assigns, since two detected codes may reduce to one key. English 60
            // and German 30, both allowed, become 2/3 and 1/3 below.
            out[key] += percents[i];
            total += percents[i];
        }
        // The constrained languages share the whole probability, as they
        // would for an identifier told to choose among them alone.
        if (total > 0)
            for (auto it = out.begin(); it != out.end(); ++it)
                it.value() /= total;
        // Trimming follows the scaling, so what remains may sum to less than 1.
        while (out.size() > maxCount) {
            auto lowest = std::min_element(out.begin(), out.end());
            out.erase(lowest);
        }
#else
        Q_UNUSED(text)
        Q_UNUSED(constraints)
        Q_UNUSED(maxCount)
#endif
        return out;
    }
};

} // namespace

const LanguageIdentifier &LanguageIdentifier::shipped()
{
    static const Cld2Identifier identifier;
    return identifier;
}

namespace VoicePick {

QString languageKey(const QString &locale)
{
    const QStringList parts = locale.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return locale;
    const QString code = parts.first().toLower();
    if (code != QLatin1String("zh"))
        return code;
    // The first four-character part is taken as the script: "zh-Hant-TW" gives zh-Hant, and a
    // plain "zh" falls through to zh-Hans.
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].size() == 4) {
            return parts[i].compare(QLatin1String("Hant"), Qt::CaseInsensitive) == 0 ? QStringLiteral("zh-Hant")
                                                                                      : QStringLiteral("zh-Hans");
        }
    return QStringLiteral("zh-Hans");
}

std::optional<int> best(const QList<Heard> &heard, const LanguageIdentifier &identifier)
{
    QStringList constraints;
    // Entries without words still count as constraints, though they can't be chosen.
    for (const Heard &h : heard)
        constraints << h.language;
    std::optional<int> choice;
    double chosenScore = 0;
    for (int i = 0; i < heard.size(); ++i) {
        const Heard &h = heard[i];
        if (text::trimmedWhitespaceAndNewlines(h.text).isEmpty())
            continue;
        const QHash<QString, double> hypotheses = identifier.hypotheses(h.text, constraints, int(heard.size()));
        const double p = hypotheses.value(h.language, 0.0);
        // Confidence 0.9 with probability 0.2 scores 0.69 and beats 0.6 with 0.8, which scores
        // 0.66. Where the identifier knows nothing, p is 0 and confidence alone decides.
        const double score = h.confidence ? 0.7 * *h.confidence + 0.3 * p : p;
        // The small margin keeps rounding noise from letting a later entry win a tie.
        if (!choice || score > chosenScore + 0.0001) {
            choice = i;
            chosenScore = score;
        }
    }
    return choice;
}

} // namespace VoicePick

} // namespace qb
