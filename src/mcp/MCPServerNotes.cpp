#include "mcp/MCPServer.h"

#include "mcp/MCPFolder.h"
#include "organizer/CollectionFile.h"
#include "organizer/Note.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace qb {

namespace {

// The notes file as the application last wrote it; missing counts as none,
// and a record that doesn't read costs only itself.
QList<Note> readNotes()
{
    const auto bytes = MCPFolder::readFile(MCPFolder::dataRoot() + QStringLiteral("/notes.json"));
    if (!bytes)
        return {};
    return CollectionFile::decode<Note>(*bytes).items;
}

std::optional<Date> calendarDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression zoned(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:?\\d{2})$"));
    if (zoned.match(text).hasMatch())
        if (auto d = Date::fromISO8601(text))
            return d;
    for (const char *pattern : {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        auto dt = QDateTime::fromString(text, QString::fromLatin1(pattern));
        if (dt.isValid()) {
            dt.setTimeZone(QTimeZone::systemTimeZone());
            return Date::fromDateTime(dt);
        }
    }
    return std::nullopt;
}

} // namespace

QString MCPServer::listNotes(const QJsonObject &args)
{
    log(QStringLiteral("Listed the notes"));
    const auto query = args.value(QStringLiteral("query"));
    auto notes = Note::search(readNotes(), query.isString() ? query.toString() : QString());
    const auto n = limit(args);
    if (notes.size() > n)
        notes = notes.mid(0, n);
    if (notes.isEmpty())
        return QStringLiteral("No notes.");
    QStringList blocks;
    for (const auto &note : notes)
        blocks.append(QStringLiteral("note_id: ") + note.id + QStringLiteral("\ntitle: ") + note.title()
                      + QStringLiteral("\nchanged: ") + isoDate(note.updatedAt) + QStringLiteral("\nstarts: ")
                      + note.preview().left(160));
    return blocks.join(QStringLiteral("\n\n"));
}

QString MCPServer::readNote(const QJsonObject &args)
{
    const QString missing = QStringLiteral("No note with that note_id; list_notes gives them.");
    const auto id = args.value(QStringLiteral("note_id"));
    if (!id.isString())
        throw MCPToolProblem(missing);
    for (const auto &note : readNotes())
        if (note.id == id.toString()) {
            log(QStringLiteral("Read the note “") + note.title() + QStringLiteral("”"));
            return QStringLiteral("note_id: ") + note.id + QStringLiteral("\nchanged: ") + isoDate(note.updatedAt)
                + QStringLiteral("\n\n") + note.text;
        }
    throw MCPToolProblem(missing);
}

MCPRequest::Action MCPServer::writeNote(const QJsonObject &args)
{
    const QString text = args.value(QStringLiteral("text")).toString().trimmed();
    QStringList todos;
    if (const auto v = args.value(QStringLiteral("todos")); v.isArray()) {
        const auto array = v.toArray();
        const bool allStrings = std::all_of(array.begin(), array.end(), [](const QJsonValue &e) { return e.isString(); });
        if (allStrings)
            for (const auto &e : array)
                if (const auto t = e.toString().trimmed(); !t.isEmpty())
                    todos.append(t);
    }
    QStringList lines;
    if (!text.isEmpty())
        lines.append(text);
    for (const auto &t : todos)
        lines.append(QStringLiteral("☐ ") + t);
    const QString composed = lines.join(QLatin1Char('\n'));
    if (composed.isEmpty())
        throw MCPToolProblem(QStringLiteral("Say what to write: text, todos or both."));
    MCPRequest::NoteWrite write;
    if (const auto id = args.value(QStringLiteral("note_id")); id.isString()) {
        const auto notes = readNotes();
        if (!std::any_of(notes.begin(), notes.end(), [&](const Note &n) { return n.id == id.toString(); }))
            throw MCPToolProblem(QStringLiteral("No note with that note_id; list_notes gives them."));
        write.noteID = id.toString();
    }
    write.text = composed.left(20000);
    return MCPRequest::Note{write};
}

QString MCPServer::listEvents(const QJsonObject &)
{
    log(QStringLiteral("Looked at the calendar"));
    // This version keeps no calendar of its own to read.
    return QStringLiteral(
        "Quillbox can't read the calendar: the user turns on Calendar access by opening Calendar in Quillbox.");
}

MCPRequest::Action MCPServer::addEvent(const QJsonObject &args)
{
    MCPRequest::EventWrite e;
    e.title = args.value(QStringLiteral("title")).toString().trimmed().left(300);
    if (e.title.isEmpty())
        throw MCPToolProblem(QStringLiteral("Give the event a title."));
    const auto start = calendarDate(args.value(QStringLiteral("start")).toString());
    if (!start)
        throw MCPToolProblem(QStringLiteral("Give start as 2026-11-27T15:00 (the user's time) or with an offset."));
    e.allDay = args.value(QStringLiteral("all_day")).toBool();
    e.start = *start;
    const auto end = calendarDate(args.value(QStringLiteral("end")).toString());
    if (end && *end > *start) {
        e.end = *end;
    } else {
        const auto minutes = args.value(QStringLiteral("minutes"));
        const double length = minutes.isDouble() ? std::max(5.0, minutes.toDouble()) : 60.0;
        e.end = start->addingSeconds(e.allDay && !minutes.isDouble() ? 86400 : length * 60);
    }
    e.location = args.value(QStringLiteral("location")).toString().left(500);
    e.url = args.value(QStringLiteral("url")).toString().left(1000);
    e.notes = args.value(QStringLiteral("notes")).toString().left(10000);
    if (const auto alert = args.value(QStringLiteral("alert_minutes")); alert.isDouble() && alert.toDouble() >= 0)
        e.alert = alert.toDouble() * 60;
    return MCPRequest::Event{e};
}

} // namespace qb
