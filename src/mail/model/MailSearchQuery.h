#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

class MailMessage;

// A stretch of a text in UTF-16 code units, always on character boundaries.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const TextRange &) const = default;
};

// What the user typed into a search field: terms, each maybe limited to one
// field and maybe matching the start of a longer word. Serves as FTS5 MATCH
// text for the local database, as an in-memory test on messages, and for
// highlights and excerpts of result rows. Pure values: any thread.
struct MailSearchQuery {
    enum class Field { from, to, subject };

    struct Term {
        QString text;                 // as typed, spaces and tabs trimmed
        std::optional<Field> field;
        bool isPrefix = false;

        // One FTS5 phrase, quoted so that nothing typed becomes syntax.
        QString ftsText(bool headerColumnsOnly) const;
        // Canonically equivalent texts are equal (composed or not).
        bool operator==(const Term &other) const;
    };

    QList<Term> terms;

    static std::optional<Field> fieldFromRawValue(QStringView raw);
    static QString rawValue(Field field);

    static MailSearchQuery parse(const QString &text);

    // None when there are no terms (callers skip the full-text search).
    std::optional<QString> ftsText(bool headerColumnsOnly) const;
    QString plainText() const;

    // Every term satisfied; false for a query without terms.
    bool termMatches(const MailMessage &message) const;
    // Every fielded term satisfied; unfielded terms are not looked at.
    bool matches(const MailMessage &message) const;

    QList<TextRange> highlightRanges(const QString &text, std::optional<Field> field) const;
    std::optional<QString> snippet(const QString &text, int length) const;

    // The letters-and-numbers words of a text ("ı" read as "i").
    static QStringList words(const QString &text);
    // Case- and diacritic-insensitive occurrences of `word` that begin a word.
    static QList<TextRange> wordStartRanges(const QString &word, const QString &text, bool firstOnly);

    bool operator==(const MailSearchQuery &) const = default;
};

size_t qHash(const MailSearchQuery::Term &term, size_t seed = 0);
size_t qHash(const MailSearchQuery &query, size_t seed = 0);

} // namespace qb
