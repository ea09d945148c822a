#include "mail/text/PrintQuotes.h"

#include "mail/text/QuotedText.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"
#include "platform/base/TextScan.h"

#include <QStringList>

namespace qb::PrintQuotes {

namespace {

using textscan::isWordBoundary;
using textscan::matchesAt;

// A line break, or an opening or closing div or p tag.
struct Separator {
    qsizetype start = 0;
    qsizetype end = 0;
    bool opensBlock = false;
};

// An opening blockquote tag and the end of its element (past the closing
// tag that brings the count of blockquote tags back to naught, or the end
// of the text).
struct Quote {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype elementEnd = 0;
};

struct FoundTag {
    qsizetype start;
    qsizetype end; // past the ">"
    bool closing;
};

// The tags whose name `nameEnd` recognises at a "<" (it gives where the name
// ends, or -1), up to the next ">", as a regular expression finds them from
// the start: leftmost, never overlapping, and none once no ">" is left.
template<typename NameEnd>
std::vector<FoundTag> tagsIn(QStringView s, NameEnd nameEnd)
{
    std::vector<FoundTag> out;
    auto gt = textscan::makeFinder(s.size(), [s](qsizetype i) { return s[i] == u'>'; });
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            break;
        const bool closing = lt + 1 < s.size() && s[lt + 1] == u'/';
        const qsizetype name = nameEnd(lt, closing);
        if (name < 0 || !isWordBoundary(s, name)) {
            i = lt + 1;
            continue;
        }
        const qsizetype end = gt.find(name);
        if (end < 0)
            break;
        out.push_back({lt, end + 1, closing});
        i = end + 1;
    }
    return out;
}

std::vector<Separator> separatorsIn(QStringView s)
{
    std::vector<Separator> out;
    for (const FoundTag &t : tagsIn(s, [s](qsizetype lt, bool closing) -> qsizetype {
             if (!closing && matchesAt(s, lt + 1, QLatin1StringView("br")) && isWordBoundary(s, lt + 3))
                 return lt + 3;
             const qsizetype name = lt + 1 + (closing ? 1 : 0);
             if (matchesAt(s, name, QLatin1StringView("div")))
                 return name + 3;
             if (matchesAt(s, name, QLatin1StringView("p")))
                 return name + 1;
             return -1;
         })) {
        const bool lineBreak = s[t.start + 1] != u'/' && matchesAt(s, t.start + 1, QLatin1StringView("br"))
            && isWordBoundary(s, t.start + 3);
        out.push_back({t.start, t.end, !t.closing && !lineBreak});
    }
    return out;
}

std::vector<Quote> quotesIn(QStringView s)
{
    std::vector<Quote> out;
    std::vector<std::size_t> open;
    for (const FoundTag &t : tagsIn(s, [s](qsizetype lt, bool closing) -> qsizetype {
             const qsizetype name = lt + 1 + (closing ? 1 : 0);
             return matchesAt(s, name, QLatin1StringView("blockquote")) ? name + 10 : -1;
         })) {
        if (!t.closing) {
            open.push_back(out.size());
            out.push_back({t.start, t.end, s.size()});
        } else if (!open.empty()) {
            out[open.back()].elementEnd = t.end;
            open.pop_back();
        }
    }
    return out;
}

bool attributionIn(const QStringList &texts)
{
    const QString joined = texts.join(u' ');
    return joined.endsWith(u':') && QuotedText::isAttribution(joined);
}

// What a glance at a stretch of HTML tells about the text
// plainTextFromHTML makes of it, without making it: tags turn into blanks
// and line breaks, so the text is empty when no character outside a tag is
// visible, and ends with the last visible one. Entities, comments, list
// bullets, blocks whose content goes (style, script, head, title) or keeps
// its lines (pre) and control characters leave the glance unsure.
struct Glance {
    bool inTag = false;
    bool visible = false;
    bool unsure = false;
    QChar last;

    bool empty() const { return !unsure && !visible; }
    // Whether the text surely does not end with ":".
    bool endsOtherwise() const { return !unsure && visible && last != u':'; }

    void feed(QStringView s, qsizetype from, qsizetype to)
    {
        for (qsizetype k = from; k < to; ++k) {
            const QChar c = s[k];
            if (c == u'<') {
                unsure = unsure || unsureTagAt(s, k);
                inTag = true;
            } else if (inTag) {
                inTag = c != u'>';
            } else if (c == u'&' || (c.unicode() < 0x20 && !textscan::isSpace(c.unicode()))) {
                unsure = true;
            } else if (!textscan::isSpace(c.unicode())) {
                visible = true;
                last = c;
            }
        }
    }

    static bool unsureTagAt(QStringView s, qsizetype lt)
    {
        qsizetype k = lt + 1;
        if (k < s.size() && (s[k] == u'!' || s[k] == u'?'))
            return true;
        if (k < s.size() && s[k] == u'/')
            ++k;
        for (const char *name : {"li", "style", "script", "head", "title", "pre"})
            if (matchesAt(s, k, QLatin1StringView(name)))
                return true;
        return false;
    }
};

// Text conversions an attribution search may make, in characters of HTML:
// a few times the message, so that no message makes the search quadratic.
qsizetype conversionBudget(qsizetype size) { return 4 * size + 100'000; }

// Removes introduced blockquotes in one pass over the HTML. The text kept
// so far is `out`; the separators in it are kept with a glance at the
// stretch before each and, once needed, its text, so that an attribution
// search looks at each stretch of the kept text a bounded number of times.
class QuoteRemover {
public:
    explicit QuoteRemover(const QString &html)
        : m_in(html), m_separators(separatorsIn(html)), m_budget(conversionBudget(html.size()))
    {
        m_out.reserve(html.size());
    }

    QString run()
    {
        bool removed = false;
        for (const Quote &quote : quotesIn(m_in)) {
            if (quote.start < m_cursor)
                continue; // inside a blockquote removed already
            copy(quote.start);
            const auto start = attributionBefore();
            if (!start) {
                copy(quote.end);
                continue;
            }
            truncate(*start);
            skip(quote.elementEnd);
            removed = true;
        }
        if (!removed)
            return m_in;
        copy(m_in.size());
        return m_out;
    }

    // Where the attribution that ends at `position` begins.
    std::optional<qsizetype> attributionAt(qsizetype position)
    {
        copy(position);
        return attributionBefore();
    }

private:
    struct Kept {
        Separator separator;             // in the kept text
        Glance before;                   // the stretch from the previous separator
        std::optional<QString> text;     // its text, once made
        qsizetype down = 0;              // union-find over stretches known to be empty
    };

    // The input up to `to` goes on to the kept text with its separators.
    void copy(qsizetype to)
    {
        while (m_next < m_separators.size() && m_separators[m_next].start < to) {
            const Separator &s = m_separators[m_next++];
            if (s.start < m_cursor)
                continue;
            append(s.start);
            const qsizetype start = m_out.size();
            Kept k;
            k.separator = {start, start + (s.end - s.start), s.opensBlock};
            k.before = m_glance;
            k.down = k.before.empty() ? qsizetype(m_kept.size()) - 1 : qsizetype(m_kept.size());
            m_kept.push_back(k);
            m_glance = Glance{};
            append(std::min(s.end, to));
        }
        append(to);
    }

    void append(qsizetype to)
    {
        if (to <= m_cursor)
            return;
        const qsizetype from = m_out.size();
        m_out += QStringView(m_in).sliced(m_cursor, to - m_cursor);
        m_cursor = to;
        const qsizetype stretch = m_kept.empty() ? 0 : m_kept.back().separator.end;
        if (m_out.size() > stretch)
            m_glance.feed(m_out, std::max(from, stretch), m_out.size());
    }

    void skip(qsizetype to)
    {
        m_cursor = std::max(m_cursor, to);
        while (m_next < m_separators.size() && m_separators[m_next].start < m_cursor)
            ++m_next;
    }

    void truncate(qsizetype start)
    {
        m_out.truncate(start);
        std::optional<Kept> lowest;
        while (!m_kept.empty() && m_kept.back().separator.start >= start) {
            lowest = m_kept.back();
            m_kept.pop_back();
        }
        m_glance = lowest && lowest->separator.start == start ? lowest->before : Glance{};
    }

    // The text of stretch j: before separator j, or after the last one.
    std::optional<QString> textOf(qsizetype j)
    {
        const qsizetype n = m_kept.size();
        if (j < n && m_kept[j].text)
            return m_kept[j].text;
        const qsizetype from = j == 0 ? 0 : std::min(m_kept[j - 1].separator.end, m_out.size());
        const qsizetype to = j < n ? m_kept[j].separator.start : m_out.size();
        m_budget -= to - from;
        if (m_budget < 0)
            return std::nullopt;
        QString text = text::trimmedWhitespaceAndNewlines(plainTextFromHTML(m_out.sliced(from, to - from)));
        if (j < n) {
            m_kept[j].text = text;
            if (text.isEmpty())
                m_kept[j].down = j - 1;
        }
        return text;
    }

    // The highest stretch at or below j (j < the number of separators) not
    // known to be empty; 0 when all above the first are.
    qsizetype nonEmptyAtOrBelow(qsizetype j)
    {
        qsizetype root = j;
        while (root >= 1 && m_kept[root].down != root)
            root = m_kept[root].down;
        while (j >= 1 && m_kept[j].down != j) {
            const qsizetype next = m_kept[j].down;
            m_kept[j].down = root;
            j = next;
        }
        return root;
    }

    // The walk back from the end of the kept text over the stretches between
    // separators: empty ones are passed over; an attribution is one to three
    // stretches whose joined text ends with ":" and reads as one. The joined
    // text ends with the nearest stretch, so one that ends otherwise ends
    // the search.
    std::optional<qsizetype> attributionBefore()
    {
        const qsizetype n = m_kept.size();
        QStringList recorded;
        for (qsizetype j = n; j >= 1; --j) {
            if (j < n) {
                j = nonEmptyAtOrBelow(j);
                if (j == 0)
                    break;
            }
            const Glance &glance = j < n ? m_kept[j].before : m_glance;
            if (glance.empty())
                continue;
            if (recorded.isEmpty() && glance.endsOtherwise())
                return std::nullopt;
            const auto text = textOf(j);
            if (!text)
                return std::nullopt;
            if (text->isEmpty())
                continue;
            if (recorded.isEmpty() && !text->endsWith(u':'))
                return std::nullopt;
            recorded.prepend(*text);
            const Separator &m = m_kept[j - 1].separator;
            if (attributionIn(recorded))
                return m.opensBlock ? m.start : m.end;
            if (recorded.size() >= 3)
                return std::nullopt;
        }
        const Glance &first = n > 0 ? m_kept[0].before : m_glance;
        if (first.empty() || (recorded.isEmpty() && first.endsOtherwise()))
            return std::nullopt;
        const auto text = textOf(0);
        if (!text || text->isEmpty())
            return std::nullopt;
        recorded.prepend(*text);
        if (attributionIn(recorded))
            return 0;
        return std::nullopt;
    }

    const QString &m_in;
    const std::vector<Separator> m_separators;
    std::size_t m_next = 0;  // the first separator not yet copied or skipped
    qsizetype m_cursor = 0;  // the input up to here is copied or skipped
    QString m_out;
    std::vector<Kept> m_kept;
    Glance m_glance;         // the stretch after the last separator
    qsizetype m_budget;
};

} // namespace

std::optional<qsizetype> attributionStart(const QString &html, qsizetype position)
{
    return QuoteRemover(html).attributionAt(position);
}

QString removingAttributedQuotes(const QString &html)
{
    if (textscan::indexOfIgnoringCase(html, QLatin1StringView("<blockquote")) < 0)
        return html;
    return QuoteRemover(html).run();
}

QString removingPlainQuotes(const QString &text)
{
    QStringList lines = QuotedText::normalisedLineBreaks(text).split(u'\n');
    if (const auto header = QuotedText::quoteHeaderLine(lines))
        lines = lines.first(*header);
    lines.removeIf([](const QString &l) { return text::trimmedSpacesAndTabs(l).startsWith(u'>'); });
    const QString result = QuotedText::tidyText(lines.join(u'\n'));
    return result.isEmpty() ? text : result;
}

QString removingQuotedHistory(const QString &html)
{
    QString s = html;
    if (const auto m = QuotedText::outlookReplyContainer().firstMatch(s))
        s.truncate(m->start);
    s = QuotedText::removingHTMLElements(
        s, QStringLiteral("blockquote"),
        QStringLiteral("(?=[^>]*\\b(type\\s*=\\s*[\"']?cite|class\\s*=\\s*[\"']?[^\"'>]*quote))"));
    s = QuotedText::removingHTMLElements(
        s, QStringLiteral("div"),
        QStringLiteral("(?=[^>]*\\bclass\\s*=\\s*[\"']?[^\"'>]*(gmail_quote|gmail_extra|moz-cite-prefix|"
                       "yahoo_quoted|protonmail_quote))"));
    s = removingAttributedQuotes(s);
    return text::trimmedWhitespaceAndNewlines(plainTextFromHTML(s)).isEmpty() ? html : s;
}

} // namespace qb::PrintQuotes
