/*
 * Takes the search field's text apart and matches folded words. Parsing goes in two passes: the
 * first lifts out the label terms and joins what is left into the server query, the second reads
 * that remainder as one sender or as words and phrases. Matching folds both sides alike and
 * accepts a hit only where a word starts.
 */
#include "mail/store/SearchText.h"

#include "platform/base/Text.h"

namespace qb {

namespace {

bool isQuote(QChar c) { return c == u'"' || c == QChar(0x201C) || c == QChar(0x201D); }

void appendFolded(QString &out, QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80) {
        out.append(u >= 'A' && u <= 'Z' ? QChar(u + ('a' - 'A')) : c);
        return;
    }
    // A decomposed part may itself decompose, hence the recursion; the accents it yields end at
    // the mark check below.
    if (c.decompositionTag() == QChar::Canonical) {
        for (QChar d : c.decomposition())
            appendFolded(out, d);
        return;
    }
    if (c.category() == QChar::Mark_NonSpacing)
        return;
    out.append(c.toCaseFolded());
}

} // namespace

QString foldForSearch(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        appendFolded(out, c);
    return out;
}

bool containsFoldedWord(const QString &foldedQuery, QStringView text)
{
    if (foldedQuery.isEmpty())
        return false;
    const QString folded = foldForSearch(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = folded.indexOf(foldedQuery, from);
        if (at < 0)
            return false;
        // Only the character before the hit counts, so "inv" finds "invoice" but "voice" doesn't.
        if (at == 0 || !folded.at(at - 1).isLetterOrNumber())
            return true;
        from = at + 1;
    }
}

bool containsWord(const QString &query, const QString &text) { return containsFoldedWord(foldForSearch(query), text); }

ParsedSearch parseSearchText(const QString &text)
{
    ParsedSearch parsed;
    const QString trimmed = qb::text::trimmedWhitespaceAndNewlines(text);

    // Label terms first: each starts the text or follows a space.
    QStringList rest;
    QString current;
    const auto endPiece = [&] {
        if (!current.isEmpty())
            rest.append(current);
        current.clear();
    };
    const QLatin1StringView labelPrefix("label:");
    qsizetype i = 0;
    while (i < trimmed.size()) {
        // "label:" counts only at the start or after a space, so "mylabel:x" stays ordinary text.
        const bool atStart = i == 0 || trimmed.at(i - 1) == u' ';
        if (atStart && QStringView(trimmed).mid(i).startsWith(labelPrefix, Qt::CaseInsensitive)) {
            endPiece();
            qsizetype j = i + labelPrefix.size();
            QString name;
            if (j < trimmed.size() && isQuote(trimmed.at(j))) {
                ++j;
                // Any of the three quote characters closes the name, whichever opened it; without
                // a closing one the name runs to the end of the text.
                while (j < trimmed.size() && !isQuote(trimmed.at(j)))
                    name.append(trimmed.at(j++));
                if (j < trimmed.size())
                    ++j;
            } else {
                while (j < trimmed.size() && trimmed.at(j) != u' ')
                    name.append(trimmed.at(j++));
            }
            name = name.trimmed();
            if (!name.isEmpty())
                parsed.labelTerms.append(name);
            i = j;
            continue;
        }
        if (trimmed.at(i) == u' ')
            endPiece();
        else
            current.append(trimmed.at(i));
        ++i;
    }
    endPiece();
    // Runs of spaces shrink to one here. "label:Work  from:ann" gives the label "Work" and the
    // server query "from:ann", and then the sender "ann".
    const QString joined = rest.join(QLatin1Char(' '));
    parsed.serverQuery = joined;

    // The size check leaves a bare "from:" to be read as a word. A sender takes the whole
    // remainder, so no words are filled in beside it.
    if (joined.size() > 5 && joined.startsWith(QLatin1StringView("from:"), Qt::CaseInsensitive)) {
        const QString sender = joined.mid(5).trimmed();
        if (!sender.isEmpty())
            parsed.sender = sender;
        return parsed;
    }

    // Words: spaces outside quotation marks split; a quote opens or closes a
    // phrase and ends the word before it.
    bool inPhrase = false;
    QString word;
    const auto endWord = [&] {
        const QString w = word.trimmed();
        if (!w.isEmpty())
            parsed.words.append(w);
        word.clear();
    };
    for (QChar c : joined) {
        if (isQuote(c)) {
            endWord();
            inPhrase = !inPhrase;
        } else if (c == u' ' && !inPhrase) {
            endWord();
        } else {
            word.append(c);
        }
    }
    // Ends the last word, and also a phrase whose closing quote never came.
    endWord();
    return parsed;
}

} // namespace qb
