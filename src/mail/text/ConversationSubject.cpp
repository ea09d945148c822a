#include "mail/text/ConversationSubject.h"

#include <QStringView>
#include <cstring>
#include <optional>
#include <string_view>

namespace qb {

namespace {

QChar lowerASCII(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 'A' && u <= 'Z' ? QChar(u + ('a' - 'A')) : c;
}

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// Length of one leading reply or forward prefix at `from`, or 0. Written out
// by hand: the store normalises every subject at restore, and a regular
// expression there costs more than the rest of the restore's indexing.
qsizetype prefixLength(QStringView s, qsizetype from)
{
    static constexpr std::string_view words[] = {"re", "fw", "fwd", "aw", "wg", "sv", "vs", "ynt", "ilt"};
    if (from >= s.size())
        return 0;
    // Most subjects start with none of the words' first letters: told at once.
    // "İlt" is the Turkish form of "ilt".
    const char16_t first = s[from] == QChar(0x0130) ? u'i' : lowerASCII(s[from]).unicode();
    switch (first) {
    case u'r': case u'f': case u'a': case u'w': case u's': case u'v': case u'y': case u'i': break;
    default: return 0;
    }
    for (const std::string_view w : words) {
        const qsizetype n = qsizetype(w.size());
        if (char16_t(w[0]) != first || from + n > s.size())
            continue;
        bool same = true;
        for (qsizetype k = 1; k < n && same; ++k)
            same = lowerASCII(s[from + k]) == QLatin1Char(w[std::size_t(k)]);
        if (!same)
            continue;
        qsizetype i = from + n;
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i < s.size() && s[i] == u'[') {
            qsizetype j = i + 1;
            while (j < s.size() && s[j].isDigit())
                ++j;
            if (j > i + 1 && j < s.size() && s[j] == u']')
                i = j + 1;
        }
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i < s.size() && s[i] == u':') {
            ++i;
            while (i < s.size() && s[i].isSpace())
                ++i;
            return i - from;
        }
    }
    return 0;
}

} // namespace

namespace {

bool isASCIISpace(char16_t u) { return u == u' ' || (u >= 0x09 && u <= 0x0d); }

// The same for a subject that is ASCII from `start` on (most are), in one
// pass with no case tables; none for one that is not. An unchanged subject
// is handed back itself.
std::optional<QString> normalizedASCII(QStringView subject, const QString *owner, qsizetype start)
{
    const QStringView s = subject.mid(start);
    QString out(s.size(), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    qsizetype n = 0;
    bool space = false, changed = start > 0;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return std::nullopt;
        if (isASCIISpace(u)) {
            changed = changed || u != u' ' || space || n == 0;
            space = n > 0;
            continue;
        }
        if (space)
            to[n++] = u' ';
        space = false;
        const char16_t lower = u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
        changed = changed || lower != u;
        to[n++] = lower;
    }
    changed = changed || space;
    if (!changed && owner)
        return *owner;
    out.truncate(n);
    return out;
}

// Where the subject's text begins after leading blanks and prefixes.
qsizetype textStart(QStringView s)
{
    qsizetype start = 0;
    while (start < s.size() && isSpaceOrTab(s[start]))
        ++start;
    while (qsizetype n = prefixLength(s, start))
        start += n;
    return start;
}

// The subject's text from `start` on, blanks collapsed and lower-cased,
// written at `to` (room for s.size() - start code units); the length
// written. Each code point mapped on its own, as QString::toLower maps
// them, without a text made: none where that mapping is longer than the
// character (U+0130 to "i\u0307") or a surrogate is unpaired, which
// `normalizedWhole` then takes.
std::optional<qsizetype> writeNormalized(QStringView subject, qsizetype start, char16_t *to)
{
    const char16_t *in = subject.utf16();
    const qsizetype size = subject.size();
    qsizetype n = 0;
    bool space = false;
    for (qsizetype i = start; i < size; ++i) {
        const char16_t u = in[i];
        if (u < 0x80 ? isASCIISpace(u) : QChar::isSpace(char32_t(u))) {
            space = n > 0;
            continue;
        }
        if (space)
            to[n++] = u' ';
        space = false;
        if (u < 0x80) {
            to[n++] = u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
        } else if (QChar::isSurrogate(u)) {
            if (!QChar::isHighSurrogate(u) || i + 1 >= size || !QChar::isLowSurrogate(in[i + 1]))
                return std::nullopt;
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(u, in[i + 1]));
            if (!QChar::requiresSurrogates(lower))
                return std::nullopt;
            to[n++] = QChar::highSurrogate(lower);
            to[n++] = QChar::lowSurrogate(lower);
            ++i;
        } else if (u == 0x0130) {
            return std::nullopt;
        } else {
            to[n++] = char16_t(QChar::toLower(char32_t(u)));
        }
    }
    return n;
}

// The text from `start` on with its blanks collapsed, then lower-cased whole.
QString normalizedWhole(QStringView s, qsizetype start)
{
    QString out;
    out.reserve(s.size() - start);
    bool space = false;
    for (qsizetype i = start; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out.append(u' ');
        space = false;
        out.append(c);
    }
    return out.toLower();
}

// `owner`, when given, holds `s` and is handed back for a subject that is its own key.
QString normalized(QStringView s, const QString *owner)
{
    const qsizetype start = textStart(s);
    if (std::optional<QString> ascii = normalizedASCII(s, owner, start))
        return *std::move(ascii);
    QString out(s.size() - start, Qt::Uninitialized);
    if (const std::optional<qsizetype> n = writeNormalized(s, start, reinterpret_cast<char16_t *>(out.data()))) {
        out.truncate(*n);
        return out;
    }
    return normalizedWhole(s, start);
}

} // namespace

QString normalizedSubject(const QString &subject) { return normalized(QStringView(subject), &subject); }

QString normalizedSubject(QStringView subject) { return normalized(subject, nullptr); }

QString normalizedSubjectWhole(QStringView subject) { return normalizedWhole(subject, textStart(subject)); }

void appendNormalizedSubject(QStringView subject, std::vector<char16_t> &out)
{
    const qsizetype start = textStart(subject);
    const std::size_t at = out.size();
    out.resize(at + std::size_t(subject.size() - start));
    if (const std::optional<qsizetype> n = writeNormalized(subject, start, out.data() + at)) {
        out.resize(at + std::size_t(*n));
        return;
    }
    out.resize(at);
    const QString text = normalizedWhole(subject, start);
    out.insert(out.end(), text.utf16(), text.utf16() + text.size());
}

} // namespace qb
