#include "mail/text/ReplyRequest.h"

#include <unicode/uchar.h>

namespace qb {

namespace {

// A question mark that stands as a character of its own, not as the base of
// a cluster with marks or joiners after it.
bool standsAlone(QStringView text, qsizetype i)
{
    if (i + 1 >= text.size())
        return true;
    char32_t next = text[i + 1].unicode();
    if (text[i + 1].isHighSurrogate() && i + 2 < text.size() && text[i + 2].isLowSurrogate())
        next = QChar::surrogateToUcs4(text[i + 1], text[i + 2]);
    const int8_t type = u_charType(UChar32(next));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK)
        return false;
    return !u_hasBinaryProperty(UChar32(next), UCHAR_GRAPHEME_EXTEND) && next != 0x200D;
}

} // namespace

const std::array<QStringView, 44> &requestPhrases()
{
    static const std::array<QStringView, 44> phrases = {
        u"can you", u"could you", u"would you", u"will you", u"please", u"let me know", u"lmk", u"your thoughts",
        u"rsvp", u"lütfen", u"rica ederim", u"bilgi verir", u"haber ver", u"dönüş", u"bitte", u"könnten sie",
        u"kannst du", u"s'il vous plaît", u"pourriez-vous", u"pouvez-vous", u"merci de", u"por favor", u"podrías",
        u"puedes", u"pode ", u"poderia", u"per favore", u"potresti", u"puoi", u"prosím", u"proszę",
        u"пожалуйста", u"будь ласка", u"graag", u"kun je", u"kunt u", u"vänligen", u"kan du", u"请", u"麻烦",
        u"お願い", u"ください", u"부탁", u"주세요",
    };
    return phrases;
}

bool asksSomething(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c == u'?' || c == u'\uFF1F' || c == u'\u061F') && standsAlone(text, i))
            return true;
    }
    // Composed, so that a decomposed "ü" meets the phrases' own.
    const QString lower = text.toString().toLower().normalized(QString::NormalizationForm_C);
    for (const QStringView phrase : requestPhrases())
        if (lower.contains(phrase))
            return true;
    return false;
}

} // namespace qb
