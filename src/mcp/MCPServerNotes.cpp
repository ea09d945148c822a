#include "mcp/MCPServer.h"

#include "mcp/MCPFolder.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace qb {

namespace {

struct StoredNote {
    QString id;
    QString text;
    Date updatedAt;
};

std::optional<Date> noteDate(const QJsonValue &v)
{
    if (v.isDouble())
        return Date(v.toDouble());
    if (v.isString())
        return Date::fromISO8601(v.toString());
    return std::nullopt;
}

// The notes file, newest change first; missing or unreadable counts as none.
QList<StoredNote> readNotes()
{
    QList<StoredNote> out;
    const auto bytes = MCPFolder::readFile(MCPFolder::dataRoot() + QStringLiteral("/notes.json"));
    if (!bytes)
        return out;
    const auto doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isArray())
        return out;
    for (const auto &v : doc.array()) {
        const auto o = v.toObject();
        const auto id = o.value(QStringLiteral("id"));
        const auto text = o.value(QStringLiteral("text"));
        const auto updated = noteDate(o.value(QStringLiteral("updatedAt")));
        if (!id.isString() || !text.isString() || !updated)
            return {};
        out.append(StoredNote{id.toString(), text.toString(), *updated});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const StoredNote &a, const StoredNote &b) { return a.updatedAt > b.updatedAt; });
    return out;
}

QString noteTitle(const QString &text)
{
    for (const auto &line : text.split(QLatin1Char('\n'))) {
        const auto t = line.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QStringLiteral("New Note");
}

QString notePreview(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    bool skippedTitle = false;
    QStringList rest;
    for (const auto &line : lines) {
        const auto t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (!skippedTitle) {
            skippedTitle = true;
            continue;
        }
        rest.append(t);
    }
    return rest.join(QLatin1Char(' '));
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
    auto notes = readNotes();
    const QString query = args.value(QStringLiteral("query")).toString().trimmed();
    if (!query.isEmpty())
        notes.removeIf([&](const StoredNote &n) { return !n.text.contains(query, Qt::CaseInsensitive); });
    const auto n = limit(args);
    if (notes.size() > n)
        notes = notes.mid(0, n);
    if (notes.isEmpty())
        return QStringLiteral("No notes.");
    QStringList blocks;
    for (const auto &note : notes)
        blocks.append(QStringLiteral("note_id: ") + note.id + QStringLiteral("\ntitle: ") + noteTitle(note.text)
                      + QStringLiteral("\nchanged: ") + isoDate(note.updatedAt) + QStringLiteral("\nstarts: ")
                      + notePreview(note.text).left(160));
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
            log(QStringLiteral("Read the note “") + noteTitle(note.text) + QStringLiteral("”"));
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
        if (!std::any_of(notes.begin(), notes.end(), [&](const StoredNote &n) { return n.id == id.toString(); }))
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
