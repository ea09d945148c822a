#include "mail/text/PrintQuotes.h"

#include "mail/text/HTMLToText.h"
#include "mail/text/QuotedText.h"
#include "mail/text/TextPattern.h"
#include "mail/text/TextScan.h"
#include "platform/base/Text.h"

#include <QStringList>

namespace qb::PrintQuotes {

namespace {

const TextPattern &blockquoteOpening()
{
    static const TextPattern p(u"<blockquote\\b[^>]*>", TextPattern::CaseInsensitive);
    return p;
}

const TextPattern &anyBlockquote()
{
    static const TextPattern p(u"<(/?)blockquote\\b[^>]*>", TextPattern::CaseInsensitive);
    return p;
}

const TextPattern &lineSeparators()
{
    static const TextPattern p(u"<br\\b[^>]*>|<(/?)(div|p)\\b[^>]*>", TextPattern::CaseInsensitive);
    return p;
}

QString segmentText(QStringView html)
{
    return text::trimmedWhitespaceAndNewlines(plainTextFromHTML(html.toString()));
}

bool attributionIn(const QStringList &texts)
{
    const QString joined = texts.join(u' ');
    return joined.endsWith(u':') && QuotedText::isAttribution(joined);
}

} // namespace

std::optional<qsizetype> attributionStart(const QString &html, qsizetype position)
{
    std::vector<TextPattern::Match> separators;
    lineSeparators().forEachMatch(html, 0, [&](const TextPattern::Match &m) {
        if (m.start >= position)
            return false;
        separators.push_back(m);
        return true;
    });

    QStringList recorded; // in document order
    qsizetype end = position;
    for (auto it = separators.rbegin(); it != separators.rend(); ++it) {
        const auto &m = *it;
        const qsizetype from = std::min(m.end, end);
        const QString text = segmentText(QStringView(html).sliced(from, end - from));
        end = m.start;
        if (text.isEmpty())
            continue;
        const bool opensBlock = m.took(2) && m.captured(html, 1).isEmpty();
        const qsizetype segmentStart = opensBlock ? m.start : m.end;
        recorded.prepend(text);
        if (attributionIn(recorded))
            return segmentStart;
        if (recorded.size() >= 3)
            return std::nullopt;
    }
    const QString text = segmentText(QStringView(html).first(end));
    if (text.isEmpty())
        return std::nullopt;
    recorded.prepend(text);
    if (attributionIn(recorded))
        return 0;
    return std::nullopt;
}

QString removingAttributedQuotes(const QString &html)
{
    if (textscan::indexOfIgnoringCase(html, QLatin1StringView("<blockquote")) < 0)
        return html;
    QString s = html;
    qsizetype pos = 0;
    while (true) {
        const auto open = blockquoteOpening().firstMatch(s, pos);
        if (!open)
            return s;
        const auto start = attributionStart(s, open->start);
        if (!start) {
            pos = open->end;
            continue;
        }
        qsizetype end = s.size();
        int depth = 1;
        anyBlockquote().forEachMatch(s, open->end, [&](const TextPattern::Match &m) {
            depth += m.captured(s, 1).isEmpty() ? 1 : -1;
            if (depth == 0) {
                end = m.end;
                return false;
            }
            return true;
        });
        s.remove(*start, end - *start);
        pos = *start;
    }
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

} // namespace qb::PrintQuotes
