#include "mail/text/ConversationSubject.h"

#include <QStringView>
#include <cstring>
#include <optional>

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
    static const char *const words[] = {"re", "fw", "fwd", "aw", "wg", "sv", "vs", "ynt", "ilt"};
    for (const char *w : words) {
        const qsizetype n = qsizetype(std::strlen(w));
        if (from + n > s.size())
            continue;
        bool same = true;
        for (qsizetype k = 0; k < n && same; ++k) {
            QChar c = s[from + k];
            // "İlt" is the Turkish form of the same prefix.
            if (k == 0 && w[0] == 'i' && c == QChar(0x0130))
                c = u'i';
            same = lowerASCII(c) == QLatin1Char(w[k]);
        }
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

// normalizedASCII's pass written at `to` (room for s.size() - start code
// units); the length written, or none for a subject that is not ASCII.
std::optional<qsizetype> writeNormalizedASCII(QStringView subject, qsizetype start, char16_t *to)
{
    qsizetype n = 0;
    bool space = false;
    for (const QChar c : subject.mid(start)) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return std::nullopt;
        if (isASCIISpace(u)) {
            space = n > 0;
            continue;
        }
        if (space)
            to[n++] = u' ';
        space = false;
        to[n++] = u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
    }
    return n;
}

// `owner`, when given, holds `s` and is handed back for a subject that is its own key.
QString normalized(QStringView s, const QString *owner)
{
    const qsizetype start = textStart(s);
    if (std::optional<QString> ascii = normalizedASCII(s, owner, start))
        return *std::move(ascii);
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

} // namespace

QString normalizedSubject(const QString &subject) { return normalized(QStringView(subject), &subject); }

QString normalizedSubject(QStringView subject) { return normalized(subject, nullptr); }

void appendNormalizedSubject(QStringView subject, std::vector<char16_t> &out)
{
    const qsizetype start = textStart(subject);
    const std::size_t at = out.size();
    out.resize(at + std::size_t(subject.size() - start));
    if (const std::optional<qsizetype> n = writeNormalizedASCII(subject, start, out.data() + at)) {
        out.resize(at + std::size_t(*n));
        return;
    }
    out.resize(at);
    const QString text = normalized(subject, nullptr);
    out.insert(out.end(), text.utf16(), text.utf16() + text.size());
}

} // namespace qb
