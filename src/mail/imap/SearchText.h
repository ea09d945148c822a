#pragma once

// What the user typed into a search field, read outside the full-text
// index: label terms, an optional sender and words or quoted phrases.
// Pure functions, any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

struct SearchTextParts {
    QStringList words;            // words and quoted phrases, trimmed, none empty
    std::optional<QString> sender; // after a leading "from:"; words are then empty
    QStringList labels;           // names of "label:" terms
    QString text;                 // the text without its label terms, white space collapsed

    bool operator==(const SearchTextParts &) const = default;
};

SearchTextParts parseSearchText(const QString &text);

// The label names of "label:" terms (at the start or after white space;
// a quoted name may hold spaces) and the rest of the text.
std::pair<QStringList, QString> extractLabels(const QString &text);

} // namespace qb
