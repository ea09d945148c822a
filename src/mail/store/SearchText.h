#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// The search field's text taken apart: label terms ("label:Work",
// "label:“Big Ideas”"), a sender ("from:ann") or words and quoted phrases,
// and the text the servers are asked for.
struct ParsedSearch {
    QStringList words;
    std::optional<QString> sender;
    QStringList labelTerms;
    QString serverQuery;   // the text without its label terms

    bool operator==(const ParsedSearch &) const = default;
};

ParsedSearch parseSearchText(const QString &text);

// Text folded for searching: lower case, without diacritics.
QString foldForSearch(QStringView text);
// Whether `query` occurs in `text`, letter case and diacritics ignored, at
// the start of the text or after a character that is no letter or digit.
bool containsWord(const QString &query, const QString &text);
// The same with a query already folded by foldForSearch.
bool containsFoldedWord(const QString &foldedQuery, QStringView text);

} // namespace qb
