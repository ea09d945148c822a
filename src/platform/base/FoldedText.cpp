/*
 * Folds needle and text alike, then looks for one in the other; ASCII text skips decomposition,
 * since it holds no marks.
 */
#include "platform/base/FoldedText.h"

#include "platform/base/Text.h"

#include <unicode/uchar.h>

namespace qb {

namespace {

bool isAscii(QStringView s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

QString withoutCombiningMarks(QStringView decomposed)
{
    QString out;
    out.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t cp = decomposed[i].unicode();
        qsizetype n = 1;
        if (decomposed[i].isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            n = 2;
        }
        // A surrogate pair is classified as one code point; an unpaired surrogate is no mark and
        // stays.
        if (u_charType(UChar32(cp)) != U_NON_SPACING_MARK)
            out.append(decomposed.mid(i, n));
        i += n - 1;
    }
    return out;
}

QString foldedForMatching(QStringView text)
{
    if (isAscii(text))
        return text.toString().toLower();
    // Decomposition must come before the removal: ü becomes u plus U+0308, and only a separate
    // mark can be dropped.
    return withoutCombiningMarks(text::caseFolded(text.toString()).normalized(QString::NormalizationForm_D));
}

// m_ascii reads m_folded, so m_folded must stay declared first. The folded form is tested: é gives
// e and counts as ASCII.
FoldedNeedle::FoldedNeedle(QStringView word) : m_folded(foldedForMatching(word)), m_ascii(isAscii(m_folded)) {}

bool FoldedNeedle::isFoundIn(QStringView text) const
{
    if (m_folded.isEmpty())
        return true;
    if (isAscii(text)) {
        // Plain ASCII text, the common case: no folding needed, and nothing
        // in it folds to a letter outside ASCII.
        return m_ascii && text.contains(m_folded, Qt::CaseInsensitive);
    }
    return foldedForMatching(text).contains(m_folded);
}

} // namespace qb
