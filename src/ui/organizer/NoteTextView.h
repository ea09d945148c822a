#pragma once

#include "organizer/Note.h"
#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QAction;

namespace qb {

class NoteHighlighter;

// The note attributes of the text, kept as properties of its character
// formats; everything visible is drawn from them (and from the boxes at
// line starts) by the highlighter, never stored.
namespace NoteAttribute {
inline constexpr int bold = 0x100000 + 1;      // QTextFormat::UserProperty + 1
inline constexpr int italic = 0x100000 + 2;
inline constexpr int underline = 0x100000 + 3;
inline constexpr int heading = 0x100000 + 4;   // 1 Title, 2 Heading, 3 Subheading
} // namespace NoteAttribute

// The editor of one note's text: lines as Title, Heading, Subheading or
// Body, bold, italic and underlined runs, checklist boxes that toggle when
// clicked, lists that continue on Return and a "/" menu at a line's start.
// After every change of the text or of its attributes it hands the whole
// text and its styles to `onChange`. Its undo history is its own.
// It lays out line by line (a plain text view's layout, which carries the
// character formats all the same): a key in a note of a megabyte relays
// only its own line, where a rich text view's layout walks every line after it.
// A long note's lines get their looks as they come into sight, and a long
// note, or a long paste, goes into the document a piece a turn after its
// first: anything asked of the text or done to it takes the rest in at once
// first. The text and styles before a large deletion are kept, so that its
// Undo takes them back rather than reading a megabyte again.
class NoteTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    NoteTextView(const QString &text, const QList<NoteStyle> &styles, QWidget *parent = nullptr);
    ~NoteTextView() override;

    std::function<void(const QString &text, const QList<NoteStyle> &styles)> onChange;

    // The note's text with line feeds.
    QString noteText() const;
    // The styles of the whole text: runs in order, none empty or overlapping,
    // neighbours with equal attributes joined; a line's kind is that of its
    // first character, over the whole line.
    QList<NoteStyle> collectStyles() const;

    // Takes another writer's version of the note into the document as one
    // step of its undo history: only the changed part of the text is
    // replaced, so the caret, the selection and the history stay.
    void merge(const QString &text, const QList<NoteStyle> &styles);

    // ---- commands ----
    // Bold, italic or underline (a NoteAttribute) over the selection, or
    // for what is typed next.
    void toggle(int attribute);
    // The line kind of every line the selection touches (none: Body).
    void setHeading(std::optional<int> kind);
    // Boxes on the selected lines, or off them when all have one.
    void toggleChecklist();

    // The body size: 14 points times the application's text scale.
    qreal baseSize() const;
    // The position of the "/" whose menu is open.
    std::optional<int> slash() const { return m_slash; }
    // Runs the "/" menu; tests answer it themselves. Returns the chosen item.
    std::function<QAction *(QMenu *menu, const QPoint &at)> runMenu;
    // The rectangle of the character at `position`, in view coordinates.
    QRect characterRect(int position) const;
    // How many lines are drawn in the current look (a long note's are drawn
    // as they come into sight).
    int drawnLines() const;
    // The note is still going into the document, a piece a turn.
    bool isFilling() const { return m_pending.has_value(); }
    // The note or a paste is still to go in on a later turn.
    bool isPending() const { return m_pending || m_paste; }
    // Takes in at once what waits for a later turn, and reports it: before
    // the view goes and before the notes are saved.
    void finishPending();
    // A long note's and a long paste's pieces, cut after a line break.
    static constexpr qsizetype kPiece = 64 * 1024;
    // A deletion of at least this much keeps what was there for its Undo.
    static constexpr int kKeptFrom = 4 * kPiece;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void load(const QString &text, const QList<NoteStyle> &styles);
    // Sets the note attributes of `styles` over the text from `from` to `to`
    // (by default all of it; none are taken off).
    void paintStyles(const QList<NoteStyle> &styles, qint64 from = 0, std::optional<qint64> to = std::nullopt);
    // The next piece of the note into the document; the rest on later turns,
    // or all at once when anything needs the whole text.
    void fillPiece();
    void fillLater();
    void finishFilling();
    // Everything that waits for a later turn, now (see finishPending).
    void fillNow() const;
    // The next piece of a long paste, joined to its first in the undo history.
    void pastePiece();
    void pasteLater();
    // Keeps the text and styles as they stand, before a large deletion.
    void keepBeforeDeletion();
    // Whether the document is again as it was when kept; then they are taken back.
    bool takeBackKept();
    // The document's text with line feeds, as it stands.
    QString documentText() const;
    // Takes every note attribute off the text.
    void clearStyles();
    // Takes a change of the document into the kept text and styles, reading
    // only the lines it touched.
    void takeChange(int position, int added);
    void report();
    bool returnPressed();
    void afterInsert(const QString &inserted);
    void showSlashMenu(int at);
    void chooseLineKind(int tag);
    std::optional<int> boxHit(const QPoint &point) const;
    void resetTypingHeading();
    void applyBlockSpacing(int from, int to);
    // A line's spacing: 3 points between its lines, and above a heading 0.4 of the body size.
    QTextBlockFormat spacingFor(QTextBlockFormat format, bool heading) const;
    void drawLinesInSight();

    NoteHighlighter *m_highlighter = nullptr;
    // The text and styles as last reported, kept up to date change by change.
    QString m_text;
    QList<NoteStyle> m_styles;
    std::optional<int> m_slash;
    bool m_loading = false;
    struct Pending {
        QString text;
        QList<NoteStyle> styles;
        qsizetype next = 0;
        QTextCharFormat format;
    };
    std::optional<Pending> m_pending;
    struct Paste {
        QString text;
        QList<NoteStyle> runs;
        qsizetype next = 0;
        // Where the next piece goes in the document.
        int at = 0;
        QTextCharFormat format;
        // The document's revision after the last piece.
        int revision = 0;
    };
    std::optional<Paste> m_paste;
    // The note before a large deletion. The document is that note again at
    // the same point of its undo history with each line of the same length
    // and revision: a line's revision changes with every change of its
    // characters, and an Undo gives the old one back. Formats leave the
    // revisions as they are, so a change of styles lets the kept note go.
    struct Kept {
        int undoSteps = 0;
        QString text;
        QList<NoteStyle> styles;
        std::vector<std::pair<int, int>> lines; // revision, length
    };
    std::optional<Kept> m_kept;
};

} // namespace qb
