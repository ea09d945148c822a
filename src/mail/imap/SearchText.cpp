/*
 * Splits a typed search into label names, an optional sender and words or phrases. parseSearchText
 * trims the input and lets extractLabels take out the label terms first, so a sender or word is
 * read only from what remains. A sender ends the parse early, otherwise a single pass cuts the
 * text at white space and quotes.
 */
#include "mail/imap/SearchText.h"

#include "platform/base/Text.h"

#include <QRegularExpression>

namespace qb {

namespace {

bool isQuote(QChar c) { return c == u'"' || c == QChar(0x201C) || c == QChar(0x201D); }

} // namespace

std::pair<QStringList, QString> extractLabels(const QString &text)
{
    QStringList labels;
    QString rest;
    static const QString token = QStringLiteral("label:");
    qsizetype i = 0;
    while (i < text.size()) {
        // The character before must be white space, so "xlabel:work" stays ordinary text.
        const bool wordStart = i == 0 || text.at(i - 1).isSpace();
        if (!wordStart || text.mid(i, token.size()).toLower() != token) {
            rest += text.at(i);
            ++i;
            continue;
        }
        i += token.size();
        QString name;
        // With an opening quote the name runs to the next closing quote, or to the end of the text
        // if there is none.
        if (i < text.size() && (text.at(i) == u'"' || text.at(i) == QChar(0x201C))) {
            ++i;
            while (i < text.size() && text.at(i) != u'"' && text.at(i) != QChar(0x201D))
                name += text.at(i++);
            if (i < text.size())
                ++i; // the closing quote
        } else {
            while (i < text.size() && !text.at(i).isSpace())
                name += text.at(i++);
        }
        // A bare "label:" adds no name, yet is still dropped from the remaining text.
        name = name.trimmed();
        if (!name.isEmpty())
            labels.append(name);
    }
    // Taking out a term leaves the spaces on both sides of it: "invoice label:work 2024" becomes
    // "invoice 2024" only through this split and join.
    return {labels, rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '))};
}

SearchTextParts parseSearchText(const QString &input)
{
    SearchTextParts parts;
    auto [labels, text] = extractLabels(text::trimmedWhitespaceAndNewlines(input));
    parts.labels = std::move(labels);
    parts.text = std::move(text);
    // Because labels are already gone, "label:work from:anna" gives the sender "anna". A lone
    // "from:" fails the size test and becomes a word.
    if (parts.text.size() > 5 && parts.text.left(5).toLower() == u"from:") {
        const QString sender = parts.text.mid(5).trimmed();
        if (!sender.isEmpty())
            parts.sender = sender;
        return parts;
    }
    QString current;
    bool inQuote = false;
    const auto endWord = [&] {
        const QString w = current.trimmed();
        if (!w.isEmpty())
            parts.words.append(w);
        current.clear();
    };
    for (const QChar c : parts.text) {
        if (isQuote(c)) {
            // A quote also ends the word before it, so foo"bar baz" gives "foo" and "bar baz".
            endWord();
            inQuote = !inQuote;
        } else if (c.isSpace() && !inQuote) {
            endWord();
        } else {
            current += c;
        }
    }
    endWord();
    return parts;
}

} // namespace qb
