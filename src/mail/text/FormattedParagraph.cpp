/*
 * Turns an alignment into its word and back; the way back tries the values through rawValue, so
 * both directions share one spelling.
 */
#include "mail/text/FormattedParagraph.h"

namespace qb {

QString FormattedParagraph::rawValue(Alignment a)
{
    switch (a) {
    case Alignment::left:
        return QStringLiteral("left");
    case Alignment::center:
        return QStringLiteral("center");
    case Alignment::right:
        return QStringLiteral("right");
    }
    return {};
}

std::optional<FormattedParagraph::Alignment> FormattedParagraph::alignmentFromRawValue(QStringView raw)
{
    // The comparison is exact: "Left" or an empty text gives none.
    for (const auto a : {Alignment::left, Alignment::center, Alignment::right})
        if (raw == rawValue(a))
            return a;
    return std::nullopt;
}

} // namespace qb
