/*
 * Sets up the collections of notes, templates and to-dos, on JSON files in one folder or in memory
 * alone, and turns kept text and note edits into changes of them. The constructor creates the
 * collections first, then clears out unused template folders, and last starts the reminder clock
 * on the to-dos. New and edited items take their dates from one replaceable clock, m_now. Changes
 * go in through put, and saveAll asks each collection to save at once.
 */
#include "organizer/Organizer.h"

#include "organizer/CollectionFile.h"
#include "organizer/ReminderClock.h"
#include "mail/text/HTMLSanitizer.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

namespace qb {

Organizer::Organizer(Options options, QObject *parent) : QObject(parent)
{
    m_now = options.now ? options.now : [] { return Date::now(); };
    const QString folder = options.folder.isEmpty() ? AppPaths::applicationSupport() : options.folder;
    if (!options.inMemory)
        QDir().mkpath(folder); // a failure shows as a failed write
    // No path is what makes a collection live in memory only.
    auto fileOf = [&](const char *name) -> std::optional<QString> {
        if (options.inMemory)
            return std::nullopt;
        return QDir(folder).filePath(QString::fromLatin1(name));
    };
    m_notes = std::make_unique<LocalCollection<Note>>(fileOf("notes.json"),
                                                      QCoreApplication::translate("Organizer", "notes"));
    m_templates = std::make_unique<LocalCollection<MailTemplate>>(fileOf("templates.json"),
                                                                  QCoreApplication::translate("Organizer", "templates"));
    m_todos = std::make_unique<LocalCollection<TodoItem>>(fileOf("todos.json"),
                                                          QCoreApplication::translate("Organizer", "to-dos"));
    // Set for in-memory use too, as templateChoices looks for files there; just the clean-up below
    // is skipped.
    m_templateFiles = QDir(folder).filePath(QStringLiteral("Templates"));
    // Folders of templates deleted elsewhere go; with no templates loaded, none
    // do, nor those of templates a damaged file lost while a copy of it set
    // aside still holds them.
    if (!options.inMemory && m_templates->lostRecords() == 0) {
        // Without a result nothing is removed. Otherwise the set grows into the list of folders to
        // keep: with A in a copy set aside and B loaded, both stay.
        if (auto ids = CollectionFile::idsInCopiesAside(*m_templates->file())) {
            for (const MailTemplate &t : m_templates->items())
                ids->insert(t.id);
            MailTemplate::removeUnusedFiles(*ids, m_templateFiles);
        }
    }
    m_reminders = new ReminderClock(*m_todos, m_now, nullptr, this);
}

Organizer::~Organizer()
{
    // As a child object it would go only in the QObject destructor, after the to-dos it works on
    // were already destroyed.
    delete m_reminders;
    m_reminders = nullptr;
}

void Organizer::saveAll()
{
    // Directly connected receivers run before emit returns, so edits they put into the collections
    // now are part of the saves below.
    emit willSaveAll();
    m_notes->saveNow();
    m_todos->saveNow();
    m_templates->saveNow();
}

QStringList Organizer::takeLoadProblems()
{
    QStringList out;
    // The casts give the three different collection types one common pointer type for the loop.
    // Problems come out in this order, at most one from each collection.
    for (LocalCollectionBase *c : {static_cast<LocalCollectionBase *>(m_notes.get()),
                                   static_cast<LocalCollectionBase *>(m_templates.get()),
                                   static_cast<LocalCollectionBase *>(m_todos.get())})
        if (auto p = c->takeLoadProblem())
            out.append(*p);
    return out;
}

std::optional<QString> Organizer::keepAsNote(const QString &text)
{
    const QString kept = text::trimmedWhitespaceAndNewlines(text);
    // Blank text makes no note, and the empty result tells the caller so; otherwise the returned
    // string is the notice for the user.
    if (kept.isEmpty())
        return std::nullopt;
    const Note n = Note::make(kept, m_now());
    m_notes->put(n);
    // Selected after put, so the ID names a note the collection has been given.
    m_notes->setSelectedID(n.id);
    return QCoreApplication::translate("Organizer", "Added to Notes");
}

std::optional<QString> Organizer::keepAsTemplate(const QString &text)
{
    const QString kept = text::trimmedWhitespaceAndNewlines(text);
    if (kept.isEmpty())
        return std::nullopt;
    MailTemplate t = MailTemplate::make(m_now());
    // Only the body is filled in; the other fields stay as make set them.
    t.body = kept;
    m_templates->put(t);
    m_templates->setSelectedID(t.id);
    return QCoreApplication::translate("Organizer", "Saved as Template");
}

QList<Organizer::TemplateChoice> Organizer::templateChoices() const
{
    QList<TemplateChoice> out;
    for (const MailTemplate &t : MailTemplate::filtered(m_templates->items(), QString())) {
        TemplateChoice c;
        c.id = t.id;
        c.title = t.title();
        c.subject = t.subject;
        c.recipients = t.recipients;
        // The choice carries the sanitized markup, never the template's own; without insertion
        // HTML the field keeps its default.
        if (const auto html = t.insertionHTML())
            c.html = sanitizedHTML(*html);
        c.files = MailTemplate::files(t.id, m_templateFiles);
        out.append(c);
    }
    return out;
}

// False means nothing was stored, either because the ID is unknown or because nothing changed.
// Leaving an unchanged note alone keeps its updatedAt, so it doesn't jump to the top of
// Note::search.
bool Organizer::storeNoteEdit(const QString &id, const QString &text, const QList<NoteStyle> &styles)
{
    auto note = m_notes->item(id);
    if (!note)
        return false;
    // The text first: while typing it differs, and the styles' hash over a
    // long text needn't be taken to know that.
    if (note->text == text && note->currentStyles() == styles)
        return false;
    // The text goes before the styles, as setCurrentStyles hashes the text it finds in the note.
    note->text = text;
    note->setCurrentStyles(styles);
    note->updatedAt = m_now();
    m_notes->put(*note);
    return true;
}

} // namespace qb
