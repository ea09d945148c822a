/*
 * Reads typed search text into labels, a sender and words, and tests message texts against the
 * result. parseSearchText runs extractLabels first and works only on the rest it returns, so label
 * tokens never reach the sender or word steps. The sender and words then go to matchesSearchParts,
 * which asks containsWord about each text. Labels are not tested here: the caller has to apply
 * them.
 */
#include "mail/model/SearchText.h"

#include "mail/model/MailSearchQuery.h"
#include "platform/base/Text.h"

#include <algorithm>

namespace qb {

namespace {

bool isWhite(QChar c) { return c.isSpace(); }

bool isSearchQuote(QChar c) { return c == u'"' || c == u'\u201C' || c == u'\u201D'; }

QStringList splitWhite(const QString &text)
{
    QStringList out;
    QString piece;
    for (const QChar c : text) {
        if (isWhite(c)) {
            if (!piece.isEmpty())
                out.append(std::exchange(piece, QString()));
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        out.append(piece);
    return out;
}

} // namespace

// A token counts only at the start of a word, so "mylabel:x" stays in the rest. The prefix matches
// in any letter case. "plan label:work notes" gives the label "work" and the rest "plan notes".
std::pair<QStringList, QString> extractLabels(const QString &text)
{
    QStringList labels;
    QString rest;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const bool wordStart = i == 0 || isWhite(text[i - 1]);
        if (!wordStart || QStringView(text).mid(i, 6).compare(QLatin1StringView("label:"), Qt::CaseInsensitive) != 0) {
            rest.append(text[i]);
            ++i;
            continue;
        }
        i += 6;
        QString name;
        if (i < n && (text[i] == u'"' || text[i] == u'\u201C')) {
            ++i;
            // A straight or a curly quote ends the name, whichever opened it. Without a closing
            // quote the name runs to the end of the text.
            while (i < n && text[i] != u'"' && text[i] != u'\u201D')
                name.append(text[i++]);
            if (i < n)
                ++i; // the closing quote
        } else {
            while (i < n && !isWhite(text[i]))
                name.append(text[i++]);
        }
        // An empty name, as in a lone "label:", adds no label, yet its token is still dropped from
        // the rest.
        name = name.trimmed();
        if (!name.isEmpty())
            labels.append(name);
    }
    return {labels, splitWhite(rest).join(QLatin1Char(' '))};
}

SearchTextParts parseSearchText(const QString &text)
{
    SearchTextParts parts;
    std::tie(parts.labels, parts.text) = extractLabels(text::trimmedWhitespaceAndNewlines(text));
    const QString &t = parts.text;
    // The prefix is looked for after the labels are gone, so "label:work from:ann" still yields
    // the sender "ann". All the remaining text becomes the sender and words stays empty. A bare
    // "from:" is too short and is read as a word.
    if (t.size() > 5 && t.left(5).toLower() == u"from:") {
        const QString sender = t.mid(5).trimmed();
        if (!sender.isEmpty())
            parts.sender = sender;
        return parts;
    }
    QString word;
    bool inQuote = false;
    // Stores the collected piece, if any, and starts a new one.
    const auto end = [&] {
        const QString w = word.trimmed();
        if (!w.isEmpty())
            parts.words.append(w);
        word.clear();
    };
    for (const QChar c : t) {
        // A quote ends the current piece even inside a word: ab"c d" gives "ab" and "c d". An
        // unclosed quote makes the rest one phrase.
        if (isSearchQuote(c)) {
            end();
            inQuote = !inQuote;
        } else if (isWhite(c) && !inQuote) {
            end();
        } else {
            word.append(c);
        }
    }
    end();
    return parts;
}

bool containsWord(const QString &word, const QString &text)
{
    return !MailSearchQuery::wordStartRanges(word, text, true).isEmpty();
}

bool matchesSearchParts(const QStringList &texts, const QStringList &senderTexts, const QStringList &words,
                        const std::optional<QString> &sender)
{
    if (words.isEmpty() && !sender)
        return false;
    if (sender) {
        const bool found = std::any_of(senderTexts.begin(), senderTexts.end(),
                                       [&](const QString &t) { return containsWord(*sender, t); });
        if (!found)
            return false;
    }
    // Different words may be found in different texts. With no words this is true, so the sender
    // alone decides.
    return std::all_of(words.begin(), words.end(), [&](const QString &w) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return containsWord(w, t); });
    });
}

} // namespace qb
