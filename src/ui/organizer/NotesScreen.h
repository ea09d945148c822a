#pragma once

#include "ui/organizer/OrganizerHooks.h"
#include "ui/kit/HugeIcon.h"
#include "ui/organizer/OrganizerColumns.h"
#include "ui/organizer/OrganizerPieces.h"

#include <QPointer>

class QLabel;
class QListView;
class QStackedWidget;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QCheckBox;
class QDateTimeEdit;
class QPushButton;

namespace qb {

class NoteListModel;
class NoteTextView;
class Organizer;
class Pill;
class ToolButton;
class ToolGroup;
class ToolMenu;
class TodoListModel;

// The list column of the Notes screen: "Notes" and "To-dos" over a count,
// the New button, the search field and the rows of the chosen list, with
// their context menus and empty states. The selection is the collection's.
class NoteListColumn : public OrganizerListColumn {
    Q_OBJECT
public:
    NoteListColumn(Organizer &organizer, NotesScreenState &state, OrganizerHooks hooks, QWidget *parent = nullptr);

    NoteListModel *notesModel() const { return m_notesModel; }
    TodoListModel *todosModel() const { return m_todosModel; }
    QMenu *menuFor(const QString &id, QWidget *parent) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void selectStored();

    Organizer &m_organizer;
    NotesScreenState &m_state;
    OrganizerHooks m_hooks;
    NoteListModel *m_notesModel;
    TodoListModel *m_todosModel;
    QLabel *m_notesTab;
    QLabel *m_todosTab;
    QString m_notesQuery;
    QString m_todosQuery;
    bool m_followingModel = false;
};

// The detail column of the Notes screen: the formatting toolbar and the
// selected note's editor, or the count of the notes; in the to-dos, the
// selected to-do with its reminder.
class NoteDetailColumn : public OrganizerDetailColumn {
    Q_OBJECT
public:
    NoteDetailColumn(Organizer &organizer, NotesScreenState &state, OrganizerHooks hooks, QWidget *parent = nullptr);
    ~NoteDetailColumn() override;

    // The editor of the shown note (none while none is shown).
    NoteTextView *editor() const;
    QWidget *formatGroup() const;
    QWidget *actionGroup() const;
    QWidget *todoEditor() const { return m_todo; }

    // The toolbar's commands; nothing without an editor.
    void bold();
    void italic();
    void underline();
    void lineKind(std::optional<int> kind);
    void checklist();
    void deleteShown();

private:
    void refresh();
    // What the editor still holds for a later turn (a long paste), stored now.
    void takeEditorsPending();
    void showNote(const Note &note);
    void showTodo(const TodoItem &todo);

    Organizer &m_organizer;
    NotesScreenState &m_state;
    OrganizerHooks m_hooks;
    ToolGroup *m_format;
    ToolGroup *m_actions;
    ToolButton *m_pin;
    ToolButton *m_deleteNote;
    ToolButton *m_deleteTodo;
    QPointer<NoteTextView> m_editor;
    QString m_shownID;
    QWidget *m_todo;
    QLineEdit *m_todoTitle;
    QPlainTextEdit *m_todoNotes;
    QCheckBox *m_remind;
    QDateTimeEdit *m_when;
    QPushButton *m_openMessage;
    QLabel *m_todoFrom;
    QLabel *m_writer = nullptr;
    bool m_filling = false;
    bool m_takingPending = false;
};

} // namespace qb
