/*
 * Turns typed search text into terms, writes those terms as an FTS5 query and applies the same
 * terms to messages in memory. parse() fills the list of terms that the other query methods read,
 * and all terms must hold for a message to match. In-memory comparison, highlighting and snippets
 * share FoldedText, which ignores case and diacritics and maps each hit back to a position in the
 * original text. A word matches at the start of a word in the text, so "cat" finds "category" but
 * not "concat".
 */
#include "mail/model/MailSearchQuery.h"

#include "mail/model/Graphemes.h"
#include "mail/model/MailMessage.h"
#include "platform/base/FoldedText.h"
#include "platform/base/Text.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace qb {

namespace {

// An empty view gives 0, which is neither a word character nor white space. An unpaired surrogate
// is returned as it stands.
char32_t firstCodePoint(QStringView s)
{
    if (s.isEmpty())
        return 0;
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

// The first code point decides for the whole grapheme, so "e" followed by a combining accent
// counts as a letter. Numbers such as "½" count too; punctuation, underscores and symbols separate
// words.
bool isWordCharacter(QStringView grapheme)
{
    const int8_t type = u_charType(UChar32(firstCodePoint(grapheme)));
    switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
    }
}

bool isWhitespace(QStringView grapheme) { return u_isUWhiteSpace(UChar32(firstCodePoint(grapheme))); }

// Case and diacritics folded away, for the comparison alone.
QString foldSlow(QStringView grapheme)
{
    // Decomposition has to come before the marks are removed: a composed "é" holds no separate
    // mark until it is split into "e" and its accent. The result can differ in length from the
    // input, which is why FoldedText keeps position tables.
    const QString out = withoutCombiningMarks(
        text::foldDotlessI(text::caseFolded(grapheme.toString()).normalized(QString::NormalizationForm_D)));
    // A lone mark keeps itself, so no character folds to nothing.
    return out.isEmpty() ? grapheme.toString() : out;
}

QString fold(QStringView grapheme)
{
    if (grapheme.size() == 1 && grapheme[0].unicode() < 0x80) {
        const char16_t c = grapheme[0].unicode();
        return QString(QChar(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c));
    }
    // Bodies repeat the same few characters: remember their folded forms.
    const char32_t cp = firstCodePoint(grapheme);
    // Only a grapheme of a single code point may be cached, since the key is its first code point.
    // "e" with a combining accent would otherwise share the entry of a plain "e".
    const bool single = grapheme.size() == (cp > 0xFFFF ? 2 : 1);
    if (!single)
        return foldSlow(grapheme);
    // One cache per thread, so no lock is needed.
    thread_local QHash<char32_t, QString> cache;
    if (const auto it = cache.constFind(cp); it != cache.constEnd())
        return *it;
    // Bounds the memory: the cache starts afresh once it holds more than 4096 entries, whatever
    // the texts contain.
    if (cache.size() > 4096)
        cache.clear();
    const QString folded = foldSlow(grapheme);
    cache.insert(cp, folded);
    return folded;
}

// A text split into characters with its folded form, built once and searched
// for any number of words.
// Code units below the combining diacritical marks: each is one character.
constexpr char16_t latinLimit = 0x300;

// Folded form and word flag for each code unit below latinLimit, indexed by the unit itself, so a
// lookup needs no hashing.
struct LatinTable {
    std::array<QString, latinLimit> folded;
    std::array<bool, latinLimit> word{};
};

// Filled once, on first use; later calls only read it, from whichever thread.
const LatinTable &latinTable()
{
    static const LatinTable table = [] {
        LatinTable t;
        for (char16_t c = 0; c < latinLimit; ++c) {
            const QChar ch(c);
            t.folded[c] = foldSlow(QStringView(&ch, 1));
            t.word[c] = isWordCharacter(QStringView(&ch, 1));
        }
        return t;
    }();
    return table;
}

bool isAscii(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Must agree with isWordCharacter() for ASCII, or word starts would differ between plain ASCII
// texts and other texts.
bool isAsciiAlnum(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds grapheme by grapheme, just as build() does with the text. Folding the word as a whole
// could give a form that the text's folded copy does not contain.
QString foldWord(const QString &word)
{
    QString needle;
    for (const QStringView g : graphemes(word))
        needle += fold(g);
    return needle;
}

// A text split into characters with its folded form, built once and searched
// for any number of words. Plain ASCII text, the common case, is searched as
// it is: each character is one character and folding is lower-casing.
class FoldedText {
public:
    // Tries the cheap ASCII form first. The first other character ends that attempt, the
    // half-filled copy is thrown away and build() starts from the beginning.
    explicit FoldedText(const QString &text) : m_text(text)
    {
        // ASCII lowered in place: same length, so positions carry over.
        const qsizetype n = text.size();
        m_folded.resize(n);
        const auto *in = reinterpret_cast<const char16_t *>(text.constData());
        char16_t *out = reinterpret_cast<char16_t *>(m_folded.data());
        m_ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = in[i];
            if (c >= 0x80) {
                m_ascii = false;
                break;
            }
            out[i] = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
        }
        if (!m_ascii) {
            m_folded.clear();
            build();
        }
    }

    // Ranges count UTF-16 units of the original text, come in ascending order and do not overlap.
    // With firstOnly the search stops at the first word start.
    QList<TextRange> find(const QString &word, bool firstOnly) const
    {
        const QString needle = foldWord(word);
        if (needle.isEmpty())
            return {};
        return m_ascii ? findAscii(needle, firstOnly) : findFolded(needle, firstOnly);
    }

private:
    // In "Cat concat cat" the word "cat" is found at 0, 7 and 11. The hit at 7 follows an "n" and
    // is passed over, so the ranges start at 0 and 11.
    QList<TextRange> findAscii(const QString &needle, bool firstOnly) const
    {
        QList<TextRange> out;
        // The test is on the folded word: "é" has become "e" by now and can still be found in
        // ASCII text.
        if (!isAscii(needle))
            return out;   // nothing in ASCII text folds to anything else
        qsizetype from = 0;
        while (true) {
            const qsizetype at = m_folded.indexOf(needle, from);
            if (at < 0)
                break;
            if (at == 0 || !isAsciiAlnum(m_text[at - 1].unicode())) {
                out.append(TextRange{at, needle.size()});
                if (firstOnly)
                    break;
                from = at + needle.size();
            } else {
                // A hit inside a word: a word start may still begin within it.
                from = at + 1;
            }
        }
        return out;
    }

    // Searches the folded copy and translates both ends back. If "Élan" is stored with a separate
    // accent, its 5 units fold to the 4 of "elan"; the hit 0 to 4 maps to characters 0 and 4,
    // whose starts are 0 and 5, so the range covers all 5 units.
    QList<TextRange> findFolded(const QString &needle, bool firstOnly) const
    {
        QList<TextRange> out;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = m_folded.indexOf(needle, from);
            if (at < 0)
                break;
            const qsizetype end = at + needle.size();
            const qsizetype first = charAtFolded(at);
            // A hit that reaches the end of the text finds the extra end entry, so it needs no
            // special case.
            const qsizetype last = charAtFolded(end);
            // Whole characters only: the hit starts and ends on their edges.
            if (first < 0 || last < 0) {
                // The hit begins or ends inside the folded form of one character. Moving on by a
                // single unit keeps later hits that overlap this one.
                from = at + 1;
                continue;
            }
            if (first == 0 || !m_isWord[std::size_t(first - 1)]) {
                out.append(TextRange{m_charStart[std::size_t(first)], m_charStart[std::size_t(last)] - m_charStart[std::size_t(first)]});
                if (firstOnly)
                    break;
                from = end;
            } else {
                // A hit inside a word: a word start may still begin within it.
                from = at + 1;
            }
        }
        return out;
    }

    // Fills the position tables and the folded copy together, one entry per character. It runs
    // once, from the constructor, on empty tables, and picks the cheapest way to split the text.
    void build()
    {
        const qsizetype n = m_text.size();
        const auto *in = reinterpret_cast<const char16_t *>(m_text.constData());
        m_charStart.reserve(std::size_t(n) + 1);
        m_foldedStart.reserve(std::size_t(n) + 1);
        m_isWord.reserve(std::size_t(n));
        std::u16string folded;
        folded.reserve(std::size_t(n));
        // The folded start is taken before the text is appended; the other way round, each entry
        // would point past its own character.
        const auto add = [&](qsizetype start, bool word, QStringView f) {
            m_charStart.push_back(start);
            m_foldedStart.push_back(qsizetype(folded.size()));
            m_isWord.push_back(word);
            folded.append(reinterpret_cast<const char16_t *>(f.data()), std::size_t(f.size()));
        };
        if (std::all_of(in, in + n, [](char16_t c) { return c < latinLimit; })) {
            // Below the combining marks every code unit is a character of its
            // own (CR LF aside), so no segmentation is needed.
            const LatinTable &table = latinTable();
            for (qsizetype i = 0; i < n; ++i) {
                // CR LF is one grapheme, so it gets one entry here as it would from the boundary
                // finder below.
                if (in[i] == u'\r' && i + 1 < n && in[i + 1] == u'\n') {
                    add(i, false, u"\r\n");
                    ++i;
                    continue;
                }
                const char16_t c = in[i];
                // ASCII appends one unit directly and spares a copy from the table for the
                // commonest characters.
                if (c < 0x80) {
                    m_charStart.push_back(i);
                    m_foldedStart.push_back(qsizetype(folded.size()));
                    m_isWord.push_back(table.word[c]);
                    folded.push_back((c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c);
                } else {
                    add(i, table.word[c], table.folded[c]);
                }
            }
        } else {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.constData(), n);
            qsizetype start = 0;
            while (start < n) {
                qsizetype next = finder.toNextBoundary();
                // The finder returns -1 when it has no further boundary. Taking the rest of the
                // text as the last character guarantees that the loop moves forward and ends.
                if (next <= start || next > n)
                    next = n;
                const QStringView g = QStringView(m_text).mid(start, next - start);
                // Single Latin units come straight from the table, which avoids the cache lookup
                // in fold().
                if (g.size() == 1 && g[0].unicode() < latinLimit)
                    add(start, latinTable().word[g[0].unicode()], latinTable().folded[g[0].unicode()]);
                else
                    add(start, isWordCharacter(g), fold(g));
                start = next;
            }
        }
        // The end entries give the last character an end and let a hit close at the end of the
        // text.
        m_charStart.push_back(n);
        m_foldedStart.push_back(qsizetype(folded.size()));
        m_folded = QString::fromStdU16String(folded);
    }

    // The character whose folded form begins at `pos`, or -1.
    qsizetype charAtFolded(qsizetype pos) const
    {
        // The starts strictly ascend, so a binary search works. A position in the middle of a
        // folded character finds the next start, which differs from pos, and yields -1.
        const auto it = std::lower_bound(m_foldedStart.cbegin(), m_foldedStart.cend(), pos);
        if (it == m_foldedStart.cend() || *it != pos)
            return -1;
        // No character folds to nothing, so starts never repeat.
        return qsizetype(it - m_foldedStart.cbegin());
    }

    // Own copy of the text, to which the returned ranges refer.
    QString m_text;
    // Chooses the search. When it is true the three tables below stay empty, so findFolded() must
    // not be used.
    bool m_ascii = true;
    QString m_folded;
    std::vector<qsizetype> m_charStart;     // per character, plus the end
    std::vector<qsizetype> m_foldedStart;   // per character, plus the end
    // One entry per character and none for the end, unlike the two tables above.
    std::vector<bool> m_isWord;
};

// Name and address go in as separate texts, so a term of several words has to be met within one of
// them.
QStringList addressTexts(const QList<MailAddress> &list)
{
    QStringList out;
    for (const MailAddress &a : list) {
        out.append(a.name);
        out.append(a.email);
    }
    return out;
}

QStringList textsOf(const MailMessage &m, std::optional<MailSearchQuery::Field> field)
{
    using F = MailSearchQuery::Field;
    if (!field) {
        // The display snippet belongs here too; it is costly, so the caller
        // looks at it last.
        QStringList out{m->subject, m->body, m->from->name, m->from->email};
        out += addressTexts(m->to);
        out += addressTexts(m->cc);
        out += addressTexts(m->bcc);
        return out;
    }
    switch (*field) {
    case F::from: return {m->from->name, m->from->email};
    // "to" covers Cc and Bcc as well, so one field stands for all recipients.
    case F::to: return addressTexts(m->to) + addressTexts(m->cc) + addressTexts(m->bcc);
    case F::subject: return {m->subject};
    }
    return {};
}

// All words of a term must occur in the same text, in any order. A subject with one word and a
// body with the other do not satisfy it together.
bool satisfied(const MailSearchQuery::Term &term, const MailMessage &m)
{
    const QStringList texts = textsOf(m, term.field);
    // A message without recipients cannot satisfy a "to" term.
    if (texts.isEmpty())
        return false;
    const QStringList ws = MailSearchQuery::words(term.text);
    if (ws.isEmpty())
        return true;
    const auto holdsAll = [&](const QString &t) {
        // Folding is the costly part, so each text is folded once and then searched for all the
        // words.
        const FoldedText folded(t);
        return std::all_of(ws.cbegin(), ws.cend(), [&](const QString &w) { return !folded.find(w, true).isEmpty(); });
    };
    if (std::any_of(texts.cbegin(), texts.cend(), holdsAll))
        return true;
    // The preview is worked out only when the stored texts did not answer.
    return !term.field && holdsAll(m->displaySnippet());
}

} // namespace

// Expects lower case; parse() lowers the prefix first, so "From:" works as typed.
std::optional<MailSearchQuery::Field> MailSearchQuery::fieldFromRawValue(QStringView raw)
{
    if (raw == u"from")
        return Field::from;
    if (raw == u"to")
        return Field::to;
    if (raw == u"subject")
        return Field::subject;
    return std::nullopt;
}

QString MailSearchQuery::rawValue(Field field)
{
    switch (field) {
    case Field::from: return QStringLiteral("from");
    case Field::to: return QStringLiteral("to");
    case Field::subject: return QStringLiteral("subject");
    }
    return {};
}

// The text from:anna "blue car" inv gives three terms: "anna" in the sender field as a prefix,
// "blue car" as a closed phrase, and "inv" as a prefix. Each pass consumes at least one character,
// so the loop ends.
MailSearchQuery MailSearchQuery::parse(const QString &text)
{
    MailSearchQuery query;
    const qsizetype n = text.size();
    qsizetype cursor = 0;
    while (cursor < n) {
        while (cursor < n && text[cursor].isSpace())
            ++cursor;
        if (cursor >= n)
            break;

        Term term;
        const qsizetype colon = text.indexOf(QLatin1Char(':'), cursor);
        if (colon > cursor) {
            const QStringView prefix = QStringView(text).mid(cursor, colon - cursor);
            // The colon found may belong to a later word. In "hello from:bob" the first search
            // finds the one at 10, and the space in "hello from" shows that it is not a prefix of
            // "hello".
            const bool hasSpace = std::any_of(prefix.begin(), prefix.end(), [](QChar c) { return c.isSpace(); });
            if (!hasSpace)
                if (const auto field = fieldFromRawValue(prefix.toString().toLower())) {
                    term.field = field;
                    cursor = colon + 1;
                }
        }

        QString body;
        // A quote opens a phrase only at the start of a value; inside an unquoted word it is an
        // ordinary character.
        if (cursor < n && text[cursor] == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), cursor + 1);
            if (close < 0) {
                body = text.mid(cursor + 1);
                // Without a closing quote the phrase runs to the end of the text and its last word
                // may be incomplete, so it matches as a prefix.
                term.isPrefix = true;
                cursor = n;
            } else {
                body = text.mid(cursor + 1, close - cursor - 1);
                term.isPrefix = false;
                cursor = close + 1;
            }
        } else {
            const qsizetype start = cursor;
            while (cursor < n && !text[cursor].isSpace())
                ++cursor;
            body = text.mid(start, cursor - start);
            term.isPrefix = true;
        }
        term.text = text::trimmedSpacesAndTabs(body);
        // Drops terms without a letter or number, such as a lone "-" or "from:", since they hold
        // nothing to search for. A query made only of these ends up with no terms.
        if (!words(term.text).isEmpty())
            query.terms.append(term);
    }
    return query;
}

QString MailSearchQuery::Term::ftsText(bool headerColumnsOnly) const
{
    QString phrase = text::foldDotlessI(text);
    // FTS5 escapes a quote inside a string by doubling it. This must happen before the outer
    // quotes are added, or those would be doubled too.
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    // FTS5 reads a string only up to a NUL, which would leave the phrase
    // unterminated; to the tokenizer it is a separator like a space.
    phrase.replace(QChar(0), QLatin1Char(' '));
    phrase = QLatin1Char('"') + phrase + QLatin1Char('"');
    // The star belongs outside the quotes; inside, FTS5 would read it as text and not as the
    // prefix operator.
    if (isPrefix)
        phrase += QLatin1Char('*');
    // The term's own field takes precedence over headerColumnsOnly. "anna" typed as a sender
    // becomes: sender : "anna"*. The column names must match those of the search table.
    if (field) {
        switch (*field) {
        case Field::from: return QStringLiteral("sender : ") + phrase;
        case Field::to: return QStringLiteral("recipients : ") + phrase;
        case Field::subject: return QStringLiteral("subject : ") + phrase;
        }
    }
    if (headerColumnsOnly)
        return QStringLiteral("{subject sender recipients} : ") + phrase;
    return phrase;
}

std::optional<QString> MailSearchQuery::ftsText(bool headerColumnsOnly) const
{
    // An empty string is not a valid FTS5 expression, so a query without terms gives nothing and
    // the caller must not run a search with it.
    if (terms.isEmpty())
        return std::nullopt;
    QStringList parts;
    parts.reserve(terms.size());
    for (const Term &t : terms)
        parts.append(t.ftsText(headerColumnsOnly));
    // FTS5 reads phrases side by side as AND, and each column filter applies only to the phrase
    // right after it.
    return parts.join(QLatin1Char(' '));
}

// Field names and quotes are left out, so parsing the result again can give a different query.
QString MailSearchQuery::plainText() const
{
    QStringList parts;
    for (const Term &t : terms)
        parts.append(t.text);
    return parts.join(QLatin1Char(' '));
}

// Checks each term in full. An empty query matches nothing here, whereas matches() accepts every
// message for it.
bool MailSearchQuery::termMatches(const MailMessage &message) const
{
    if (terms.isEmpty())
        return false;
    return std::all_of(terms.cbegin(), terms.cend(), [&](const Term &t) { return satisfied(t, message); });
}

// Checks only the terms that name a field and lets the rest pass: for "from:anna lunch" the sender
// is tested and "lunch" is not.
bool MailSearchQuery::matches(const MailMessage &message) const
{
    return std::all_of(terms.cbegin(), terms.cend(), [&](const Term &t) { return !t.field || satisfied(t, message); });
}

// "foo-bar_2" gives "foo", "bar" and "2". Case, accents and repeats are kept; folding is left to
// FoldedText::find().
QStringList MailSearchQuery::words(const QString &text)
{
    const QString s = text::foldDotlessI(text);
    QStringList out;
    QString current;
    for (const QStringView g : graphemes(s)) {
        if (isWordCharacter(g)) {
            current += g;
        } else if (!current.isEmpty()) {
            out.append(current);
            current.clear();
        }
    }
    // A word that runs to the end of the text has no separator after it to close it.
    if (!current.isEmpty())
        out.append(current);
    return out;
}

// Folds the whole text for this one word. For several words in the same text, keep one FoldedText
// as highlightRanges() does.
QList<TextRange> MailSearchQuery::wordStartRanges(const QString &word, const QString &text, bool firstOnly)
{
    return FoldedText(text).find(word, firstOnly);
}

QList<TextRange> MailSearchQuery::highlightRanges(const QString &text, std::optional<Field> field) const
{
    QList<TextRange> hits;
    const FoldedText folded(text);
    for (const Term &t : terms) {
        // The field argument says which part of the message the text is. A term with another field
        // is skipped, and without an argument only terms without a field are marked.
        if (t.field && t.field != field)
            continue;
        for (const QString &w : words(t.text))
            hits += folded.find(w, false);
    }
    // Hits arrive grouped by word, but the merge below compares each range only with the last one,
    // so they must be in order of position.
    std::stable_sort(hits.begin(), hits.end(), [](const TextRange &a, const TextRange &b) { return a.start < b.start; });
    QList<TextRange> merged;
    for (const TextRange &r : hits) {
        // Joins ranges that overlap or touch. For "inv" and "invoice" in "invoice", the ranges 0
        // to 3 and 0 to 7 become one of length 7, so nothing is marked twice.
        if (!merged.isEmpty() && r.start <= merged.last().end()) {
            TextRange &last = merged.last();
            last.length = std::max(last.end(), r.end()) - last.start;
        } else {
            merged.append(r);
        }
    }
    return merged;
}

// Builds a one-line extract around the earliest hit of the terms without a field. Without a hit it
// returns nothing.
std::optional<QString> MailSearchQuery::snippet(const QString &text, int length) const
{
    const FoldedText folded(text);
    std::optional<qsizetype> hit;
    for (const Term &t : terms) {
        if (t.field)
            continue;
        for (const QString &w : words(t.text)) {
            const auto found = folded.find(w, true);
            if (!found.isEmpty() && (!hit || found.first().start < *hit))
                hit = found.first().start;
        }
    }
    if (!hit)
        return std::nullopt;

    const auto chars = graphemes(text);
    // Hits count UTF-16 units, while the extract is measured in graphemes so that no character is
    // cut in half. The views point into the text, so their addresses give the offsets.
    const auto charIndexAt = [&](qsizetype offset) {
        const auto it = std::lower_bound(chars.cbegin(), chars.cend(), offset,
                                         [&](QStringView g, qsizetype o) { return g.data() - text.constData() < o; });
        return qsizetype(it - chars.cbegin());
    };
    const qsizetype hitChar = charIndexAt(*hit);
    // Starts up to 40 characters before the hit, then moves past the first white space to avoid
    // opening in mid-word. A hit at 100 starts at 60, or at 65 if there is a space at 64. With no
    // space in between, it stays at 60.
    qsizetype startChar = std::max<qsizetype>(0, hitChar - 40);
    if (startChar > 0)
        for (qsizetype i = startChar; i < hitChar; ++i)
            if (isWhitespace(chars[std::size_t(i)])) {
                startChar = i + 1;
                break;
            }
    const qsizetype total = qsizetype(chars.size());
    // The length includes the characters before the hit, so only a length above 40 is sure to
    // reach it. A negative length counts as zero.
    const qsizetype endChar = std::min(total, startChar + std::max(0, length));
    QString taken;
    for (qsizetype i = startChar; i < endChar; ++i)
        taken += chars[std::size_t(i)];
    QStringList pieces;
    QString piece;
    for (const QStringView g : graphemes(taken)) {
        if (isWhitespace(g)) {
            // Hands over the finished piece and empties it in one step. Joining the pieces later
            // turns each run of white space, line breaks included, into one space.
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece += g;
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    QString out = pieces.join(QLatin1Char(' '));
    // An ellipsis marks each side where text was left out. These come on top of the requested
    // length.
    if (startChar > 0)
        out.prepend(QChar(0x2026));
    if (endChar < total)
        out.append(QChar(0x2026));
    return out;
}

bool MailSearchQuery::Term::operator==(const Term &other) const
{
    return field == other.field && isPrefix == other.isPrefix && text::equal(text, other.text);
}

size_t qHash(const MailSearchQuery::Term &term, size_t seed)
{
    // Hashes the NFC form, so composed and decomposed spellings of the same text get the same
    // value. Any change to how operator== compares terms must be matched here.
    return qHashMulti(seed, text::nfc(term.text), term.field ? int(*term.field) : -1, term.isPrefix);
}

size_t qHash(const MailSearchQuery &query, size_t seed)
{
    // Each hash seeds the next, so the order of terms counts; an empty query returns the seed
    // itself.
    for (const auto &t : query.terms)
        seed = qHash(t, seed);
    return seed;
}

} // namespace qb
