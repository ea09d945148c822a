/*
 * Turns plain text into Apertium's stream format and back, each in a single pass over the string
 * with no state kept between calls. On the way out, special characters get a backslash, runs of
 * blanks other than one space go into brackets, and a full stop with empty brackets marks a
 * sentence end. The way back undoes these, so both directions have to agree on the escapes, the
 * brackets and the mark.
 */
#include "platform/translation/ApertiumStream.h"

namespace qb::ApertiumStream {

namespace {

bool isSpecial(QChar c)
{
    switch (c.unicode()) {
    case '\\': case '[': case ']': case '$': case '^': case '<': case '>': case '{': case '}': case '/': case '@':
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

// A text's own ".[]" goes out as ".\[\]", so toText can't take it for this mark.
const QString kSentenceMark = QStringLiteral(".[]");

} // namespace

QString fromText(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8 + 8);
    bool marked = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == QChar(0)) {
            // The pipeline's flush mark: never inside a piece.
            ++i;
            continue;
        }
        if (!isBlank(c)) {
            if (isSpecial(c))
                out += u'\\';
            out += c;
            marked = false;
            ++i;
            continue;
        }
        qsizetype end = i;
        int breaks = 0;
        // Nulls inside the run are swallowed with it: space, null, space is one run of two spaces.
        while (end < n && (isBlank(text[end]) || text[end] == QChar(0))) {
            if (text[end] == u'\n')
                ++breaks;
            ++end;
        }
        const QString run = text.mid(i, end - i).remove(QChar(0));
        const bool last = end == n;
        // "a\n\nb" becomes "a.[][\n\n]b.[]". Blanks at the very start get no mark, and `marked`
        // keeps trailing blanks from causing a second one below.
        if ((breaks >= 2 || last) && !out.isEmpty() && !marked) {
            out += kSentenceMark;
            marked = true;
        }
        if (run == QLatin1String(" ")) {
            out += run;
        } else if (!run.isEmpty()) {
            out += u'[';
            for (QChar b : run) {
                if (isSpecial(b))
                    out += u'\\';
                out += b;
            }
            out += u']';
        }
        i = end;
    }
    if (!marked && !out.isEmpty())
        out += kSentenceMark;
    return out;
}

QString toText(const QString &stream)
{
    QString out;
    out.reserve(stream.size());
    const qsizetype n = stream.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = stream[i];
        // Comes before the tests below, so that an escaped bracket is never read as markup.
        if (c == u'\\') {
            if (i + 1 < n)
                out += stream[i + 1];
            i += 2;
            continue;
        }
        if (c == u'.' && stream.mid(i + 1, 2) == QLatin1String("[]")) {
            i += 3;
            continue;
        }
        if (c == u'[') {
            // A word-bound blank ("[[t:b:1]]", "[[/]]") carries format
            // marks alone; a blank keeps the spaces and line breaks it holds.
            if (i + 1 < n && stream[i + 1] == u'[') {
                const qsizetype close = stream.indexOf(QLatin1String("]]"), i + 2);
                i = close < 0 ? n : close + 2;
                continue;
            }
            ++i;
            while (i < n && stream[i] != u']') {
                if (stream[i] == u'\\' && i + 1 < n)
                    ++i;
                out += stream[i];
                ++i;
            }
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace qb::ApertiumStream
