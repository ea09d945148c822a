/*
 * Chooses the text shown as a message's preview, falling back from the server's snippet to the
 * body when the snippet is missing or is markup. looksLikeHTML makes that decision twice, first
 * for the snippet and then for the start of the chosen source.
 */
#include "mail/model/MessagePreview.h"

#include "platform/base/HTMLToText.h"
#include "platform/base/TextScan.h"

#include <array>

namespace qb {

using namespace textscan;

bool looksLikeHTML(QStringView s)
{
    static const std::array<QLatin1StringView, 8> opening = {
        QLatin1StringView("div"),   QLatin1StringView("br"),   QLatin1StringView("p"),    QLatin1StringView("span"),
        QLatin1StringView("table"), QLatin1StringView("html"), QLatin1StringView("body"), QLatin1StringView("!--")};
    static const std::array<QLatin1StringView, 6> closing = {
        QLatin1StringView("div"),   QLatin1StringView("p"),    QLatin1StringView("span"),
        QLatin1StringView("table"), QLatin1StringView("html"), QLatin1StringView("body")};
    // Each "<" is tried in turn, so a stray one, as in "a < b", doesn't end the search.
    for (qsizetype lt = s.indexOf(u'<'); lt >= 0; lt = s.indexOf(u'<', lt + 1)) {
        // The boundary test keeps longer names from matching: "<p>" counts, "<pre>" doesn't match
        // "p".
        for (const auto name : opening)
            if (matchesAt(s, lt + 1, name) && isWordBoundary(s, lt + 1 + name.size()))
                return true;
        if (lt + 1 < s.size() && s[lt + 1] == u'/') {
            for (const auto name : closing) {
                // A closing tag must have its ">" right after the name, so a text cut off at
                // "</div" doesn't count.
                const qsizetype end = lt + 2 + name.size();
                if (matchesAt(s, lt + 2, name) && end < s.size() && s[end] == u'>')
                    return true;
            }
        }
    }
    return false;
}

QString messagePreview(const QString &snippet, const QString &body)
{
    // The cheap search for "<" spares most plain snippets the tag scan.
    if (!snippet.isEmpty() && (!snippet.contains(u'<') || !looksLikeHTML(snippet)))
        return snippet;
    const QString &source = body.isEmpty() ? snippet : body;
    // The limits are counted in graphemes, so a cut never splits a character made of several code
    // units.
    const QStringView head = QStringView(source).first(graphemePrefixLength(source, 4096));
    if (!looksLikeHTML(head))
        return snippetFromBody(source);
    return snippetFromBody(flatTextFromHTML(graphemePrefix(source, 65536)));
}

} // namespace qb
