/*
 * Turns an agent's note request into one put() on the note collection, of either the named note
 * with text added or a new note, and returns the sentence that reports it.
 */
#include "mcp/MCPNotes.h"

#include "platform/base/Error.h"

namespace qb::MCPNotes {

namespace {

// Strips line breaks at both ends but leaves spaces; a text of nothing but breaks becomes empty.
QString trimmedLineBreaks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isNoteLineBreak(text[start]))
        ++start;
    while (end > start && isNoteLineBreak(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString write(LocalCollection<Note> &notes, const MCPNoteWrite &request, Date now, const QString &client)
{
    const QString writer = client.trimmed().isEmpty() ? QStringLiteral("An AI app") : client.trimmed();
    if (request.noteID) {
        auto note = notes.item(*request.noteID);
        if (!note)
            throw Error(QStringLiteral("That note is gone."));
        // Trimmed so that one break parts old from new: "milk" with two breaks after it, plus
        // "eggs", gives two lines with no blank one between.
        const QString kept = trimmedLineBreaks(note->text);
        // Styles made for the old text still fit: the new text only grows at the end.
        const QList<NoteStyle> styles = note->currentStyles();
        note->text = kept.isEmpty() ? request.text : kept + QLatin1Char('\n') + request.text;
        note->setCurrentStyles(styles);
        note->updatedAt = now;
        // A writer already named stays, so a second AI app adding text does not replace the first.
        if (!note->writtenBy) {
            note->writtenBy = writer;
            note->byAIApp = true;
        }
        notes.put(*note);
        return QStringLiteral("Added to the note “") + note->title() + QStringLiteral("”.");
    }
    Note made = Note::make(request.text, now);
    made.writtenBy = writer;
    made.byAIApp = true;
    notes.put(made);
    return QStringLiteral("Made the note “") + made.title() + QStringLiteral("” (note_id: ") + made.id + QStringLiteral(").");
}

} // namespace qb::MCPNotes
