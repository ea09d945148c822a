#pragma once

#include <QString>
#include <QStringView>

namespace qb {

// Text folded for searching: lower case, without diacritics.
QString foldForSearch(QStringView text);
// Whether `foldedQuery` (folded by foldForSearch) occurs in `text`, letter
// case and diacritics ignored, at the start of the text or after a character
// that is no letter or digit.
bool containsFoldedWord(const QString &foldedQuery, QStringView text);

} // namespace qb
