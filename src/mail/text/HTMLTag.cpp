/*
 * Splits HTML into single tags with one forward index over the text, and finds the ends of
 * raw-text elements. A caller first asks startsAt, then calls read at the same position, since
 * read takes the "<" and the letter after it for granted. The result carries positions into the
 * same text, so scanning can go on from its end.
 */
#include "mail/text/HTMLTag.h"

namespace qb {

namespace {

bool isTagLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

} // namespace

bool isHTMLSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\f' || u == '\r';
}

const HTMLTag::Attribute *HTMLTag::attribute(QStringView lowerName) const
{
    for (const auto &a : attributes)
        if (a.name == lowerName)
            return &a;
    return nullptr;
}

bool HTMLTag::startsAt(QStringView s, qsizetype at)
{
    // At least one character must follow the "<", so a lone "<" at the end of the text is no tag,
    // and neither is "< b" or "</>".
    if (at + 1 >= s.size() || s[at] != u'<')
        return false;
    if (isTagLetter(s[at + 1]))
        return true;
    return s[at + 1] == u'/' && at + 2 < s.size() && isTagLetter(s[at + 2]);
}

HTMLTag HTMLTag::read(QStringView s, qsizetype at)
{
    HTMLTag tag;
    tag.start = at;
    qsizetype i = at + 1;
    tag.closing = i < s.size() && s[i] == u'/';
    if (tag.closing)
        ++i;
    const qsizetype nameStart = i;
    while (i < s.size() && !isHTMLSpace(s[i]) && s[i] != u'/' && s[i] != u'>')
        ++i;
    tag.name = s.sliced(nameStart, i - nameStart).toString().toLower();

    // Each pass moves i forward by at least one character, so the loop ends on malformed input
    // too.
    while (i < s.size()) {
        const QChar c = s[i];
        if (isHTMLSpace(c)) {
            ++i;
            continue;
        }
        if (c == u'>') {
            ++i;
            tag.complete = true;
            break;
        }
        if (c == u'/') {
            ++i;
            // Each slash sets this afresh: "<a/b>" leaves it false, "<a/b/>" ends with it true.
            tag.selfClosing = i < s.size() && s[i] == u'>';
            continue;
        }
        Attribute a;
        a.start = i;
        ++i; // a first "=" belongs to the name
        while (i < s.size() && !isHTMLSpace(s[i]) && s[i] != u'/' && s[i] != u'>' && s[i] != u'=')
            ++i;
        a.name = s.sliced(a.start, i - a.start).toString().toLower();
        qsizetype afterName = i;
        while (i < s.size() && isHTMLSpace(s[i]))
            ++i;
        if (i < s.size() && s[i] == u'=') {
            ++i;
            while (i < s.size() && isHTMLSpace(s[i]))
                ++i;
            a.hasValue = true;
            if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
                const qsizetype close = s.indexOf(s[i], i + 1);
                if (close < 0) {
                    // The attribute with the unclosed quote is not added, and the tag stays
                    // incomplete.
                    i = s.size();
                    break;
                }
                a.value = s.sliced(i + 1, close - i - 1).toString();
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                // A slash belongs to an unquoted value: "<a href=x/>" gives the value "x/" and no
                // self-closing tag.
                while (i < s.size() && !isHTMLSpace(s[i]) && s[i] != u'>')
                    ++i;
                a.value = s.sliced(valueStart, i - valueStart).toString();
            }
            // Without a value, the end stays right after the name, leaving out the white space
            // skipped while looking for "=".
            afterName = i;
        }
        a.end = afterName;
        tag.attributes.append(a);
    }
    tag.end = tag.complete ? i : s.size();
    return tag;
}

qsizetype rawTextEnd(QStringView s, qsizetype from, QStringView lowerName)
{
    while (true) {
        const qsizetype at = s.indexOf(u"</", from);
        if (at < 0)
            return s.size();
        const qsizetype after = at + 2 + lowerName.size();
        // The character after the name is checked so that "</styles>" does not close style. A name
        // that ends exactly with the text counts as an end tag.
        if (after <= s.size() && s.sliced(at + 2, lowerName.size()).compare(lowerName, Qt::CaseInsensitive) == 0
            && (after == s.size() || isHTMLSpace(s[after]) || s[after] == u'/' || s[after] == u'>'))
            return at;
        from = at + 2;
    }
}

} // namespace qb
