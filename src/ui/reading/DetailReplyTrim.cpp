/*
 * Cleans the edges of a list of formatted paragraphs in two passes. The first drops blank ordinary
 * paragraphs from both ends, the second cuts white space from the first run of the first paragraph
 * left and from the last run of the last one.
 */
#include "ui/reading/DetailReplyTrim.h"

namespace qb {

namespace {

// Spaces and tabs only: a run holding a line break is not blank.
bool isBlankSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool isBlank(const FormattedRun &run)
{
    for (QChar c : run.text)
        if (!isBlankSpace(c))
            return false;
    return true;
}

// A paragraph without runs counts as blank too, since all_of is true for an empty list.
bool isBlank(const FormattedParagraph &p)
{
    return std::all_of(p.runs.begin(), p.runs.end(), [](const FormattedRun &r) { return isBlank(r); });
}

// Unicode White_Space, line breaks included.
bool isWhite(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

QString trimStart(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                             ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                             : text.at(i).unicode();
        if (!isWhite(c))
            break;
        i += c > 0xFFFF ? 2 : 1;
    }
    // A combining mark after the last space belongs to its character: the
    // character's first code point decides, so the mark goes with it.
    while (i < text.size() && i > 0 && text.at(i).isMark())
        ++i;
    return text.mid(i);
}

QString trimEnd(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0) {
        // Steps back one character at a time, its marks and surrogate pair included. In "a",
        // space, U+0301 the mark leads back to the space, which is white, so both go and "a" is
        // left.
        qsizetype start = end - 1;
        // Marks belong to the character before them.
        while (start > 0 && text.at(start).isMark())
            --start;
        if (text.at(start).isLowSurrogate() && start > 0)
            --start;
        const char32_t c = text.at(start).isHighSurrogate() && start + 1 < text.size()
                             ? QChar::surrogateToUcs4(text.at(start), text.at(start + 1))
                             : text.at(start).unicode();
        if (!isWhite(c))
            break;
        end = start;
    }
    return text.left(end);
}

void dropEmptyRuns(FormattedParagraph &p)
{
    // An empty run goes wherever it stands in the paragraph, not only at the trimmed edge.
    p.runs.removeIf([](const FormattedRun &r) { return r.text.isEmpty(); });
}

} // namespace

QList<FormattedParagraph> trimmedParagraphs(QList<FormattedParagraph> paragraphs)
{
    while (!paragraphs.isEmpty() && !paragraphs.first().list && isBlank(paragraphs.first()))
        paragraphs.removeFirst();
    while (!paragraphs.isEmpty() && !paragraphs.last().list && isBlank(paragraphs.last()))
        paragraphs.removeLast();
    if (paragraphs.isEmpty())
        return {};
    // With a single paragraph, first and last are the same object. Trimming the start can then
    // remove its only run, so the runs are checked for emptiness again before last() is called on
    // them.
    FormattedParagraph &first = paragraphs.first();
    if (!first.runs.isEmpty()) {
        first.runs.first().text = trimStart(first.runs.first().text);
        dropEmptyRuns(first);
    }
    FormattedParagraph &last = paragraphs.last();
    if (!last.runs.isEmpty()) {
        last.runs.last().text = trimEnd(last.runs.last().text);
        dropEmptyRuns(last);
    }
    return paragraphs;
}

} // namespace qb
