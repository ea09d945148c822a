#pragma once

#include "ui/organizer/OrganizerHooks.h"
#include "ui/kit/HugeIcon.h"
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
class NoteListColumn : public CardColumn {
    Q_OBJECT
public:
    NoteListColumn(Organizer &organizer, NotesScreenState &state, OrganizerHooks hooks, QWidget *parent = nullptr);

    NoteListModel *notesModel() const { return m_notesModel; }
    TodoListModel *todosModel() const { return m_todosModel; }
    QListView *list() const { return m_list; }
    ListSearchField *search() const { return m_search; }
    Pill *countPill() const { return m_pill; }
    OrganizerEmptyState *emptyState() const { return m_empty; }
    ToolButton *newButton() const { return m_new; }
    // The context menu for one row (none for anything else).
    QMenu *menuFor(const QString &id, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;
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
    Pill *m_pill;
    ToolButton *m_new;
    ListSearchField *m_search;
    QListView *m_list;
    OrganizerEmptyState *m_empty;
    QString m_notesQuery;
    QString m_todosQuery;
    bool m_followingModel = false;
};

// The detail column of the Notes screen: the formatting toolbar and the
// selected note's editor, or the count of the notes; in the to-dos, the
// selected to-do with its reminder.
class NoteDetailColumn : public CardColumn {
    Q_OBJECT
public:
    NoteDetailColumn(Organizer &organizer, NotesScreenState &state, OrganizerHooks hooks, QWidget *parent = nullptr);

    // The editor of the shown note (none while none is shown).
    NoteTextView *editor() const;
    QWidget *formatGroup() const;
    QWidget *actionGroup() const;
    QLabel *placeholderCount() const { return m_count; }
    QWidget *placeholder() const { return m_placeholder; }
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
    void showNote(const Note &note);
    void showTodo(const TodoItem &todo);
    void showPlaceholderIcon(HugeIcon icon);

    Organizer &m_organizer;
    NotesScreenState &m_state;
    OrganizerHooks m_hooks;
    QLabel *m_placeholderIcon = nullptr;
    ToolGroup *m_format;
    ToolGroup *m_actions;
    ToolButton *m_pin;
    ToolButton *m_deleteNote;
    ToolButton *m_deleteTodo;
    QStackedWidget *m_content;
    QWidget *m_placeholder;
    QLabel *m_count;
    QWidget *m_nothing;
    QWidget *m_editorHost;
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
};

} // namespace qb
