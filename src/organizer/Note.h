#pragma once

#include "platform/base/Date.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace qb {

// One styled range of a note's text, counted in UTF-16 units.
struct NoteStyle {
    qint64 location = 0;
    qint64 length = 0;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    // 1 Title, 2 Heading, 3 Subheading; absent: Body. Other values are kept.
    std::optional<qint64> heading;

    // A false flag means the same as an absent one.
    bool isBold() const { return bold.value_or(false); }
    bool isItalic() const { return italic.value_or(false); }
    bool isUnderlined() const { return underline.value_or(false); }

    QJsonObject toJson() const;
    static NoteStyle fromJson(const QJsonObject &o);
    friend bool operator==(const NoteStyle &, const NoteStyle &) = default;
};

// A piece of the user's own text. Its styles apply only while
// `stylesTextHash` is the hash of the text they were made for. A plain
// value: any thread.
struct Note {
    QString id;
    QString text;
    Date createdAt;
    Date updatedAt;
    std::optional<QList<NoteStyle>> styles;
    std::optional<quint32> stylesTextHash;
    // The assistant or AI app that made the note or wrote in it, shown with
    // it so that the user can tell its words from their own.
    std::optional<QString> writtenBy;
    // An outside AI app wrote it: `writtenBy` is only the name the app gave
    // itself, which may be anything ("You", "QuillAI").
    bool byAIApp = false;

    // Who wrote in it as the notes say: "QuillAI" for the assistant, "an AI
    // app (Name)" for an outside one; none for the user's own note.
    std::optional<QString> writerMark() const;

    // A new note: a fresh lower-case UUID, no text, both dates now.
    static Note make(const QString &text = {}, Date now = Date::now());

    // The non-blank lines, trimmed of horizontal white space, in order.
    QStringList lines() const;
    // The first line without a leading box; "New Note" without lines.
    QString title() const;
    // The lines after the first, joined with single spaces.
    QString preview() const;
    // The same, cut once it holds `length` characters: what a list row
    // shows of a long note without reading all of it.
    QString preview(qsizetype length) const;

    // The styles made for the current text; empty otherwise.
    QList<NoteStyle> currentStyles() const;
    // Stores the styles for the current text (an empty list clears both fields).
    void setCurrentStyles(const QList<NoteStyle> &styles);

    // Newest change first (stable); with a query that is not blank after
    // trimming spaces and tabs, only the notes whose text holds it, ignoring
    // letter case and diacritics.
    static QList<Note> search(const QList<Note> &notes, const QString &query);
    // The query as search matches it: trimmed of spaces and tabs.
    static QString searchQuery(const QString &query);
    // 32-bit FNV-1a over the text's UTF-8 bytes.
    static quint32 textHash(QStringView text);
    // A line whose first character after spaces and tabs is a box.
    static bool isChecklistLine(QStringView line);
    // The two boxes, open and done.
    static constexpr QChar openBox = QChar(0x2610);
    static constexpr QChar doneBox = QChar(0x2611);
    static bool isBox(QChar c) { return c == openBox || c == doneBox; }

    QJsonObject toJson() const;
    static Note fromJson(const QJsonObject &o);
    friend bool operator==(const Note &, const Note &) = default;

    // The text last hashed for its styles, with the hash. A note being typed
    // into is checked and stored on every key, in copies that share the
    // text: the megabyte is hashed once a key, not once a look. Neither
    // kept nor compared.
    struct HashedText {
        QString text;
        quint32 hash = 0;
        friend bool operator==(const HashedText &, const HashedText &) { return true; }
    };
    mutable HashedText hashed;

private:
    quint32 currentTextHash() const;
};

// Line breaks as notes count them: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNoteLineBreak(QChar c);

} // namespace qb
