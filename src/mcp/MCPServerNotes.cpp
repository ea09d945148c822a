#include "mcp/MCPServer.h"

#include "calendar/CalendarBook.h"
#include "calendar/CalendarTools.h"
#include "mcp/MCPFolder.h"
#include "mcp/MCPSafety.h"
#include "organizer/CollectionFile.h"
#include "organizer/Note.h"
#include "platform/calendarstore/CalendarStore.h"
#include "platform/calendarstore/EdsCalendarStore.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>

#include <cmath>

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
    return MCPSafety::encloseNotes(blocks.join(QStringLiteral("\n\n")));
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
                + QStringLiteral("\n\n") + MCPSafety::encloseNotes(note.text);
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

QString MCPServer::listEvents(const QJsonObject &args)
{
    log(QStringLiteral("Looked at the calendar"));
    if (!m_calendar) {
        std::shared_ptr<CalendarStore> store;
        if (EdsCalendarStore::isOnSessionBus()) {
            // The calendars are Evolution's and its service doesn't answer (it
            // always has a calendar of its own, so none at all is no answer):
            // the agent hears that, never an empty calendar; asked again next time.
            // Its registry is asked for on the bus first: when nothing there
            // answers to its name, or can be started for it, there is nothing to connect to.
            QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
            const QString registry = QString::fromLatin1(EdsCalendarStore::registryService);
            const bool there = bus && (bus->isServiceRegistered(registry) || bus->startService(registry).isValid());
            if (there)
                store = EdsCalendarStore::connect();
            if (!store || store->calendars().isEmpty())
                throw MCPToolProblem(QStringLiteral(
                    "Quillbox couldn't read the calendar: its calendar service doesn't answer. Which events there are is "
                    "unknown; tell the user, and don't take it as an empty calendar."));
        } else if (EdsCalendarStore::isRuledOut()
                   || UserDefaults::standard().string(QString::fromLatin1(CalendarBook::storeKey)) == QLatin1String("local")) {
            // The application's calendars are our own files: they are read where it keeps them.
            store = CalendarStore::open(MCPFolder::dataRoot() + QStringLiteral("/Calendars"));
        } else {
            // No calendar service here (an agent started without the desktop's
            // session), and the application's calendars are the desktop's, or
            // it hasn't said which they are: our own files would be some other calendar.
            throw MCPToolProblem(QStringLiteral(
                "Quillbox couldn't read the calendar: the desktop's calendar service can't be reached from here. Which events "
                "there are is unknown; tell the user, and don't take it as an empty calendar."));
        }
        m_calendar = std::make_unique<CalendarBook>(std::move(store), UserDefaults::standard());
    }
    const Date from = CalendarTools::parseDate(args.value(QStringLiteral("from")).toString()).value_or(Date::now());
    const auto asked = CalendarTools::parseDate(args.value(QStringLiteral("to")).toString());
    const Date to = asked && *asked > from ? *asked : from.addingSeconds(604800);
    int n = 40;
    if (const double v = args.value(QStringLiteral("limit")).toDouble(std::nan("")); std::isfinite(v) && std::trunc(v) == v)
        n = int(std::clamp(v, 1.0, 100.0));
    const QJsonValue query = args.value(QStringLiteral("query"));
    // Events come from mail and agents too: what they say is enclosed as mail is.
    return CalendarTools::listEvents(*m_calendar, from, to, query.isString() ? std::optional<QString>(query.toString()) : std::nullopt, n,
                                     &MCPSafety::encloseNotes);
}

MCPRequest::Action MCPServer::addEvent(const QJsonObject &args)
{
    CalendarDraft draft;
    try {
        draft = CalendarTools::addEvent(args);
    } catch (const CalendarTools::Problem &problem) {
        throw MCPToolProblem(problem.text());
    }
    MCPRequest::EventWrite e;
    e.title = draft.title;
    e.start = draft.start;
    e.end = draft.end;
    e.allDay = draft.isAllDay;
    e.location = draft.location;
    e.url = draft.url;
    e.notes = draft.notes;
    e.alert = draft.alert;
    return MCPRequest::Event{e};
}

} // namespace qb
