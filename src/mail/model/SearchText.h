#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace qb {

// Typed search text read into words and phrases, a sender ("from:") and
// label names ("label:"). Pure values: any thread.
struct SearchTextParts {
    QStringList words;               // words and quoted phrases, none empty
    std::optional<QString> sender;   // what follows a leading "from:"
    QStringList labels;              // names of "label:" tokens
    QString text;                    // the text without its label tokens, white space collapsed

    friend bool operator==(const SearchTextParts &, const SearchTextParts &) = default;
};

SearchTextParts parseSearchText(const QString &text);
// The label names of "label:" tokens (a name may be quoted) and the rest of
// the text with its white space collapsed.
std::pair<QStringList, QString> extractLabels(const QString &text);
// Whether `text` holds `word` at the start of one of its words, ignoring
// letter case and diacritics ("cafe" in "Café menu", "news" in "Newsletter").
bool containsWord(const QString &word, const QString &text);
// Whether a message's texts satisfy the words and the sender: the sender
// in one of the sender texts, every word in one of the texts. False when
// there is neither.
bool matchesSearchParts(const QStringList &texts, const QStringList &senderTexts, const QStringList &words,
                        const std::optional<QString> &sender);

} // namespace qb
