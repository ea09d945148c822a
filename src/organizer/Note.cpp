/*
 * Cuts a note's plain text into title, lines and preview, ties styles to the exact text they were
 * made for, and searches and stores notes as JSON. The line readers share one scan: cut at
 * isNoteLineBreak, trim horizontal space, skip blank pieces. Styles travel with a hash of their
 * text: setCurrentStyles writes both, and currentStyles gives the styles back only while the hash
 * still matches. So a changed text has to be assigned before setCurrentStyles is called.
 */
#include "organizer/Note.h"

#include "platform/base/FoldedText.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QUuid>
#include <algorithm>

namespace qb {

namespace {

// Takes in the no-break space U+00A0 and the ideographic space U+3000 as well. No character of
// isNoteLineBreak passes, so trimming can't eat a line break.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The result points into the caller's characters and lives no longer than they do. For a piece of
// spaces alone, start reaches end and the view is empty.
QStringView trimmedHorizontal(QStringView s)
{
    qsizetype start = 0, end = s.size();
    while (start < end && isHorizontalSpace(s[start]))
        ++start;
    while (end > start && isHorizontalSpace(s[end - 1]))
        --end;
    return s.mid(start, end - start);
}

} // namespace

// Judges one character at a time, so CR LF is two breaks with an empty piece between them, which
// the line readers skip.
bool isNoteLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// ---- styles ----

QJsonObject NoteStyle::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("location"), location);
    json::put(o, QStringLiteral("length"), length);
    // An absent flag is left out while a false one is written: the two mean the same on screen but
    // differ under operator==, so a round trip has to keep them apart.
    if (bold)
        json::put(o, QStringLiteral("bold"), *bold);
    if (italic)
        json::put(o, QStringLiteral("italic"), *italic);
    if (underline)
        json::put(o, QStringLiteral("underline"), *underline);
    if (heading)
        json::put(o, QStringLiteral("heading"), *heading);
    return o;
}

NoteStyle NoteStyle::fromJson(const QJsonObject &o)
{
    NoteStyle s;
    s.location = json::required<qint64>(o, QStringLiteral("location"));
    s.length = json::required<qint64>(o, QStringLiteral("length"));
    s.bold = json::optional<bool>(o, QStringLiteral("bold"));
    s.italic = json::optional<bool>(o, QStringLiteral("italic"));
    s.underline = json::optional<bool>(o, QStringLiteral("underline"));
    s.heading = json::optional<qint64>(o, QStringLiteral("heading"));
    return s;
}

// ---- notes ----

Note Note::make(const QString &text, Date now)
{
    Note n;
    n.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    n.text = text;
    n.createdAt = now;
    n.updatedAt = now;
    return n;
}

QStringList Note::lines() const
{
    QStringList out;
    const QStringView all(text);
    qsizetype start = 0;
    // The index runs one past the last character, so the end of the text closes the final line
    // like a break. "a\n b" is cut at 1 and at 4, giving "a" and "b".
    for (qsizetype i = 0; i <= all.size(); ++i) {
        if (i < all.size() && !isNoteLineBreak(all[i]))
            continue;
        const QStringView line = trimmedHorizontal(all.mid(start, i - start));
        if (!line.isEmpty())
            out.append(line.toString());
        start = i + 1;
    }
    return out;
}

QString Note::title() const
{
    // Only the first line is needed: stop at it rather than splitting a long note.
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= all.size(); ++i) {
        if (i < all.size() && !isNoteLineBreak(all[i]))
            continue;
        const QStringView line = trimmedHorizontal(all.mid(start, i - start));
        start = i + 1;
        if (line.isEmpty())
            continue;
        // "☐ Milk" is titled "Milk". A line holding just a box isn't blank, so it gives an empty
        // title rather than the fallback below.
        if (isBox(line.front()))
            return trimmedHorizontal(line.mid(1)).toString();
        return line.toString();
    }
    return QCoreApplication::translate("Organizer", "New Note");
}

QString Note::preview() const
{
    QStringList rest = lines();
    // Covers the empty list too, on which removeFirst must not be called.
    if (rest.size() <= 1)
        return {};
    rest.removeFirst();
    return rest.join(QLatin1Char(' '));
}

QString Note::preview(qsizetype length) const
{
    QString out;
    bool pastTitle = false;
    const QStringView all(text);
    qsizetype start = 0;
    // Stops scanning once enough characters are gathered; a length of 0 reads nothing.
    for (qsizetype i = 0; i <= all.size() && out.size() < length; ++i) {
        if (i < all.size() && !isNoteLineBreak(all[i]))
            continue;
        const QStringView line = trimmedHorizontal(all.mid(start, i - start));
        start = i + 1;
        if (line.isEmpty())
            continue;
        // The first non-blank line is the title, so it is passed over, even when blank lines stand
        // before it.
        if (!pastTitle) {
            pastTitle = true;
            continue;
        }
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        // May take one character too many, which the final cut drops. With length 4 and the line
        // "abcdef", "abcde" is appended and "abcd" returned. After the joining space the count is
        // still at least 1.
        out += line.left(length - out.size() + 1);
    }
    return out.left(length);
}

// An equal text held in another block is hashed again; that costs time but gives the same number.
quint32 Note::currentTextHash() const
{
    // Holding the text keeps its characters from being written in place: the
    // same block, start and length are the same characters.
    if (!hashed.text.isSharedWith(text) || hashed.text.constData() != text.constData()
        || hashed.text.size() != text.size())
        hashed = HashedText{text, textHash(text)};
    return hashed.hash;
}

QList<NoteStyle> Note::currentStyles() const
{
    // Styles stored without a hash, or with one of another text, stay in the field and are still
    // written by toJson; they just aren't applied.
    if (styles && stylesTextHash && *stylesTextHash == currentTextHash())
        return *styles;
    return {};
}

void Note::setCurrentStyles(const QList<NoteStyle> &list)
{
    // Both fields go together, so toJson writes neither key.
    if (list.isEmpty()) {
        styles.reset();
        stylesTextHash.reset();
        return;
    }
    styles = list;
    // Taken from the text as it is now. Were the new text assigned afterwards, the hash would
    // belong to the old one and currentStyles would return nothing.
    stylesTextHash = currentTextHash();
}

QString Note::searchQuery(const QString &query)
{
    return text::trimmedSpacesAndTabs(query);
}

QList<Note> Note::search(const QList<Note> &notes, const QString &query)
{
    QList<Note> sorted = notes;
    // Works on a copy, so the caller's order stays; notes changed at the same moment keep their
    // given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Note &a, const Note &b) { return a.updatedAt > b.updatedAt; });
    const QString q = searchQuery(query);
    if (q.isEmpty())
        return sorted;
    const FoldedNeedle needle(q);
    sorted.removeIf([&](const Note &n) { return !needle.isFoundIn(n.text); });
    return sorted;
}

quint32 Note::textHash(QStringView text)
{
    // FNV-1a over the UTF-8 form, encoded on the fly: a long note is hashed
    // on every keystroke, so no copy is made.
    quint32 h = 2166136261u;
    // Exclusive-or before multiplying is what makes this FNV-1a, and the product is meant to wrap
    // at 32 bits. The result is stored with notes, so a change to it would detach the styles
    // already saved.
    auto byte = [&h](quint32 b) {
        h ^= b;
        h *= 16777619u;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // A valid pair becomes one code point and both units are consumed; hashing them apart
        // would give other bytes than UTF-8 has.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD; // as the UTF-8 encoder writes a lone surrogate
        }
        // The usual UTF-8 lengths, one to four bytes. U+00E9 gives C3 A9, U+2610 gives E2 98 90.
        if (c < 0x80) {
            byte(c);
        } else if (c < 0x800) {
            byte(0xC0 | (c >> 6));
            byte(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            byte(0xE0 | (c >> 12));
            byte(0x80 | ((c >> 6) & 0x3F));
            byte(0x80 | (c & 0x3F));
        } else {
            byte(0xF0 | (c >> 18));
            byte(0x80 | ((c >> 12) & 0x3F));
            byte(0x80 | ((c >> 6) & 0x3F));
            byte(0x80 | (c & 0x3F));
        }
    }
    return h;
}

// Skips fewer kinds of space than title does: a box after a no-break space is stripped from the
// title, but doesn't make a checklist line.
bool Note::isChecklistLine(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    return i < line.size() && isBox(line[i]);
}

QJsonObject Note::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("createdAt"), createdAt);
    json::put(o, QStringLiteral("updatedAt"), updatedAt);
    if (styles)
        json::put(o, QStringLiteral("styles"), *styles);
    if (stylesTextHash)
        json::put(o, QStringLiteral("stylesTextHash"), *stylesTextHash);
    if (writtenBy)
        json::put(o, QStringLiteral("writtenBy"), *writtenBy);
    // Written only when true; fromJson reads a missing key as false.
    if (byAIApp)
        json::put(o, QStringLiteral("writtenByAIApp"), true);
    return o;
}

std::optional<QString> Note::writerMark() const
{
    if (!writtenBy)
        return std::nullopt;
    // The assistant's own mark; any other name is an app's, whatever it says.
    if (!byAIApp && *writtenBy == QLatin1String("QuillAI"))
        return *writtenBy;
    // Line breaks and runs of white space become single spaces first; then invisible characters
    // go, such as U+202E, which would reverse the words shown after it. An outside app named
    // "QuillAI" ends up as "an AI app (QuillAI)".
    QString name = writtenBy->simplified();
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Format || c.category() == QChar::Other_Control; });
    // A 45-character name becomes 39 characters and an ellipsis, 40 in all; one of exactly 40
    // stays whole.
    if (name.size() > 40)
        name = name.left(39) + QChar(0x2026);
    // Tested after the cleaning, which may leave nothing. A name that merely repeats the phrase
    // would otherwise read "an AI app (an AI app)".
    if (name.isEmpty() || name.compare(QLatin1String("An AI app"), Qt::CaseInsensitive) == 0)
        return QCoreApplication::translate("Notes", "an AI app");
    return QCoreApplication::translate("Notes", "an AI app (%1)").arg(name);
}

Note Note::fromJson(const QJsonObject &o)
{
    Note n;
    n.id = json::required<QString>(o, QStringLiteral("id"));
    n.text = json::required<QString>(o, QStringLiteral("text"));
    n.createdAt = json::required<Date>(o, QStringLiteral("createdAt"));
    n.updatedAt = json::required<Date>(o, QStringLiteral("updatedAt"));
    n.styles = json::optional<QList<NoteStyle>>(o, QStringLiteral("styles"));
    n.stylesTextHash = json::optional<quint32>(o, QStringLiteral("stylesTextHash"));
    n.writtenBy = json::optional<QString>(o, QStringLiteral("writtenBy"));
    n.byAIApp = json::optional<bool>(o, QStringLiteral("writtenByAIApp")).value_or(false);
    return n;
}

} // namespace qb
