#pragma once

#include <QString>
#include <QStringView>

namespace qb {

// Text compared without regard to letter case or diacritics, in no locale:
// canonical decomposition, combining marks dropped, Unicode case folding
// ("Müller" and "muller" fold alike).
QString foldedForMatching(QStringView text);
// A decomposed text with its non-spacing marks left out.
QString withoutCombiningMarks(QStringView decomposed);

// A word folded once and looked for as a substring of many texts.
class FoldedNeedle {
public:
    explicit FoldedNeedle(QStringView word);

    bool isEmpty() const { return m_folded.isEmpty(); }
    const QString &folded() const { return m_folded; }
    // Whether `text` holds the word anywhere, also inside a longer word.
    bool isFoundIn(QStringView text) const;

private:
    QString m_folded;
    bool m_ascii = true;
};

} // namespace qb
