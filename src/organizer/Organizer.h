#pragma once

#include "organizer/LocalCollection.h"
#include "organizer/MailTemplate.h"
#include "organizer/Note.h"
#include "organizer/TodoItem.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qb {

class DesktopNotifications;
class ReminderClock;

// The organiser's three collections (notes, templates, to-dos: made and
// loaded in that order), the folder of template files, and the clock that
// announces the to-dos' reminders. The application owns one for its life;
// every view, tool and request changes the items only through it. GUI thread.
class Organizer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The folder of the three files and of "Templates"; empty: the
        // application's support folder.
        QString folder;
        // In memory only (no files): tests of what lies around it.
        bool inMemory = false;
        std::function<Date()> now;
    };

    explicit Organizer(Options options, QObject *parent = nullptr);
    ~Organizer() override;

    LocalCollection<Note> &notes() { return *m_notes; }
    LocalCollection<MailTemplate> &templates() { return *m_templates; }
    LocalCollection<TodoItem> &todos() { return *m_todos; }
    QString templateFiles() const { return m_templateFiles; }
    ReminderClock &reminders() { return *m_reminders; }
    Date now() const { return m_now(); }

    // At quit: notes, to-dos and templates, in that order, at once (after
    // telling willSaveAll, for editors to hand over what they hold).
    void saveAll();
    // The collections' load problems, for the user, once.
    QStringList takeLoadProblems();

    // ---- keeping a message's text ----
    // A note of the trimmed text, selected; the notice to show ("Added to
    // Notes"), or none for blank text.
    std::optional<QString> keepAsNote(const QString &text);
    // A template whose body is the trimmed text, selected; "Saved as Template".
    std::optional<QString> keepAsTemplate(const QString &text);

    // ---- templates in messages being written ----
    // A template as the composer's and the quick reply's menus offer it.
    struct TemplateChoice {
        QString id;
        QString title;
        QString subject;
        std::optional<QStringList> recipients;
        // What goes at the start of the message, made inert the way quoted
        // mail is before it enters an editor.
        std::optional<QString> html;
        QStringList files;
    };
    // Every template, by title.
    QList<TemplateChoice> templateChoices() const;

    // ---- notes ----
    // Stores an editor's change of a note (nothing for a note that is gone,
    // or when text and styles are as stored); true when it stored.
    bool storeNoteEdit(const QString &id, const QString &text, const QList<NoteStyle> &styles);

signals:
    void willSaveAll();

private:
    std::function<Date()> m_now;
    std::unique_ptr<LocalCollection<Note>> m_notes;
    std::unique_ptr<LocalCollection<MailTemplate>> m_templates;
    std::unique_ptr<LocalCollection<TodoItem>> m_todos;
    QString m_templateFiles;
    ReminderClock *m_reminders = nullptr;
};

} // namespace qb
