/*
 * Builds the two columns of the notes and to-dos screen: a list of rows and, beside it, an editor
 * for the chosen one. The mode in NotesScreenState and the selected ids in the Organizer's
 * collections are the state both columns share. Choosing a row writes the selected id, and the
 * resulting signals lead both columns to read the stored state again. Edits go the other way, from
 * the editor widgets into the collections, and come back through the same signals. Flags in each
 * column tell a change made while following the stored state from one made by the user, so the
 * order in which they are set matters.
 */
#include "ui/organizer/NotesScreen.h"

#include "organizer/ListDate.h"
#include "organizer/MessageReminders.h"
#include "organizer/Organizer.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/ToolButtons.h"
#include "ui/organizer/NoteListModel.h"
#include "ui/organizer/NoteTextView.h"
#include "ui/organizer/OrganizerColumns.h"
#include "ui/organizer/OrganizerPieces.h"
#include "ui/organizer/TodoListModel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace qb {

namespace {

// A to-do's notes as its editor shows them: the lines at the end that are
// only a link to its own message stay out of sight (Open Message stands for
// them) and are put back under whatever the user writes.
struct TodoNotes {
    QString shown;
    QStringList links;

    // Walks up from the last line and stops at the first that isn't a message link, so a link in
    // the middle of the notes stays visible. For a to-do with a message, "Call back", link, link
    // gives keep = 1: "Call back" is shown and two links are held. Without a message nothing is
    // held back.
    static TodoNotes of(const TodoItem &todo)
    {
        QStringList lines = todo.notes.split(QLatin1Char('\n'));
        qsizetype keep = lines.size();
        // A to-do made only of link lines brings keep to 0, which leaves the shown text empty; the
        // bound keeps at(keep - 1) from going below the first line.
        while (todo.message && keep > 0) {
            const QString line = lines.at(keep - 1).trimmed();
            const QUrl url(line, QUrl::StrictMode);
            // A blank line ends the walk too, so links above a blank line at the end are shown as
            // ordinary text.
            if (line.isEmpty() || !url.isValid() || !MessageReminders::messageLink(url, url.scheme()))
                break;
            --keep;
        }
        return {lines.mid(0, keep).join(QLatin1Char('\n')), lines.mid(keep)};
    }
    // The notes to store for `text` written over the shown part.
    QString with(const QString &text) const
    {
        if (links.isEmpty())
            return text;
        // With no text the links stand alone; joining as below would put an empty line above them,
        // and it would be stored as part of the notes.
        if (text.isEmpty())
            return links.join(QLatin1Char('\n'));
        return text + QLatin1Char('\n') + links.join(QLatin1Char('\n'));
    }
};

} // namespace

namespace {

// Every text goes through the one translation context "Organizer", whichever class asks for it.
QString ot(const char *text)
{
    return QCoreApplication::translate("Organizer", text);
}

// Calls `clicked` when the label is clicked: the header's tabs.
class ClickFilter : public QObject {
public:
    // The filter is a child of the label it watches, so it goes with the label and the callers
    // needn't keep the pointer.
    ClickFilter(QWidget *target, std::function<void()> clicked) : QObject(target), m_clicked(std::move(clicked))
    {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    // The release of any mouse button counts as a click, and it is consumed, so the label itself
    // never gets it. Other events pass on untouched.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            m_clicked();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_clicked;
};

} // namespace

// ---- the list column ----

NoteListColumn::NoteListColumn(Organizer &organizer, NotesScreenState &state, OrganizerHooks hooks, QWidget *parent)
    : OrganizerListColumn({ot("Notes"), ot("To-dos")}, ot("New Note"), ot("Search Notes"), NoteListModel::idRole, parent),
      m_organizer(organizer), m_state(state), m_hooks(std::move(hooks)), m_notesTab(titles().at(0)),
      m_todosTab(titles().at(1))
{
    // The base column takes a single id role, and the selection handler below reads
    // NoteListModel::idRole whichever model is shown. If the two enums drifted apart, to-do rows
    // would yield the wrong data as their id.
    static_assert(int(NoteListModel::idRole) == int(TodoListModel::idRole), "one role holds both lists' ids");
    m_notesModel = new NoteListModel(organizer, this);
    m_todosModel = new TodoListModel(organizer, this);

    new ClickFilter(m_notesTab, [this] { m_state.setMode(NotesScreenState::Mode::notes); });
    new ClickFilter(m_todosTab, [this] { m_state.setMode(NotesScreenState::Mode::todos); });

    auto *noteRows = new TwoLineRowDelegate(
        [](const QModelIndex &index) {
            TwoLineRowDelegate::Row row;
            row.title = index.data(NoteListModel::titleRole).toString();
            row.subtitle = index.data(NoteListModel::previewRole).toString();
            // Words an assistant or AI app wrote are marked as theirs.
            if (const QString writer = index.data(NoteListModel::writerRole).toString(); !writer.isEmpty())
                row.subtitle = ot("By %1 \u00b7 %2").arg(writer, row.subtitle);
            row.trailing = listDateText(index.data(NoteListModel::updatedRole).value<Date>(), Date::now());
            return row;
        },
        this);
    auto *todoRows = new TwoLineRowDelegate(
        [](const QModelIndex &index) {
            TwoLineRowDelegate::Row row;
            row.title = index.data(Qt::DisplayRole).toString();
            row.subtitle = index.data(TodoListModel::subtitleRole).toString();
            row.trailing = index.data(TodoListModel::dueRole).toString();
            // Gives the row its circle; eventFilter() finds clicks on that circle with the
            // delegate's markRect().
            row.marked = true;
            row.ticked = index.data(TodoListModel::doneRole).toBool();
            row.trailingStands = index.data(TodoListModel::dueStandsRole).toBool();
            return row;
        },
        this);
    noteRows->setObjectName(QStringLiteral("noteRows"));
    todoRows->setObjectName(QStringLiteral("todoRows"));

    connect(m_new, &QAbstractButton::clicked, this, [this] {
        if (m_state.mode() == NotesScreenState::Mode::notes) {
            m_notesModel->newNote();
            if (m_hooks.track)
                m_hooks.track(QStringLiteral("note_created"));
        } else
            m_todosModel->newTodo();
    });
    // The query is kept per mode as well as handed to the model, so that applyMode can put the
    // right words back in the one search field when the mode changes.
    connect(m_search, &ListSearchField::queryChanged, this, [this](const QString &q) {
        if (m_state.mode() == NotesScreenState::Mode::notes) {
            m_notesQuery = q;
            m_notesModel->setQuery(q);
        } else {
            m_todosQuery = q;
            m_todosModel->setQuery(q);
        }
    });
    // Ticking a to-do's circle.
    m_list->viewport()->installEventFilter(this);

    // Switches the one view between the two lists. It runs once at construction and again at each
    // mode change, and everything here that depends on the mode is set anew each time.
    auto applyMode = [this, noteRows, todoRows] {
        const bool notes = m_state.mode() == NotesScreenState::Mode::notes;
        // The model is taken off before the delegate changes, so neither delegate is ever asked to
        // draw the other list's rows, whose roles mean something else.
        m_list->setModel(nullptr);
        m_list->setItemDelegate(notes ? static_cast<QAbstractItemDelegate *>(noteRows) : todoRows);
        m_list->setModel(notes ? static_cast<QAbstractItemModel *>(m_notesModel) : m_todosModel);
        m_search->field()->setPlaceholderText(notes ? ot("Search Notes") : ot("Search To-dos"));
        m_new->setAccessibleName(notes ? ot("New Note") : ot("New To-do"));
        m_search->setQuery(notes ? m_notesQuery : m_todosQuery);
        setInk(m_notesTab, notes ? Palette::text : Palette::tertiaryText);
        setInk(m_todosTab, notes ? Palette::tertiaryText : Palette::text);
        // setModel() gives the view a new selection model, so this connection has to be made again
        // after each switch; one made once in the constructor would stay with the first selection
        // model.
        connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
            // Rows that move under the selection (an edited note going to the
            // top) move the view's current row; only the user chooses a note.
            if (!current.isValid() || m_followingModel)
                return;
            const QString id = current.data(NoteListModel::idRole).toString();
            if (m_state.mode() == NotesScreenState::Mode::notes)
                m_organizer.notes().setSelectedID(id);
            else
                m_organizer.todos().setSelectedID(id);
        });
        selectStored();
        refresh();
    };
    // Told before the view's selection model hears of a change, so that the
    // current row it moves is known not to be the user's choice.
    for (QAbstractItemModel *m : {static_cast<QAbstractItemModel *>(m_notesModel), static_cast<QAbstractItemModel *>(m_todosModel)}) {
        // Both models are followed, though only one is in the view. A change in the hidden one
        // merely makes selectStored() check the visible list again, because that method goes by
        // the mode.
        auto begin = [this] { m_followingModel = true; };
        // The stored row is selected again while the flag is still up, and only then does the flag
        // drop. The other way round, the view's move to a neighbouring row could be taken for a
        // choice and stored.
        auto end = [this] {
            selectStored();
            m_followingModel = false;
        };
        connect(m, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        connect(m, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
        connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
        connect(m, &QAbstractItemModel::modelReset, this, end);
        connect(m, &QAbstractItemModel::rowsInserted, this, end);
        connect(m, &QAbstractItemModel::rowsRemoved, this, end);
    }
    // This must come after the loop above. Qt calls slots in the order they were connected, and
    // setModel() is what connects the view and its selection model, so `begin` gets to raise the
    // flag first.
    applyMode();
    connect(&m_state, &NotesScreenState::modeChanged, this, applyMode);
    connect(m_notesModel, &NoteListModel::countChanged, this, &NoteListColumn::refresh);
    connect(m_todosModel, &TodoListModel::countChanged, this, &NoteListColumn::refresh);
    connect(&organizer.notes(), &LocalCollectionBase::selectedIDChanged, this, &NoteListColumn::selectStored);
    connect(&organizer.todos(), &LocalCollectionBase::selectedIDChanged, this, &NoteListColumn::selectStored);
    connect(&organizer.todos(), &LocalCollectionBase::itemsChanged, this, &NoteListColumn::refresh);
}

// Brings the view's current row in line with the stored id, never the reverse: the flag is raised
// so that currentChanged doesn't write the id back. The former value is put back at the end, so a
// call between `begin` and `end` leaves the flag up for `end` to lower.
void NoteListColumn::selectStored()
{
    const bool following = std::exchange(m_followingModel, true);
    const bool notes = m_state.mode() == NotesScreenState::Mode::notes;
    const auto id = notes ? m_organizer.notes().selectedID() : m_organizer.todos().selectedID();
    // No selected id gives -1, and any negative row clears the selection instead of choosing a
    // row.
    const int row = !id ? -1 : notes ? m_notesModel->rowOf(*id) : m_todosModel->rowOf(*id);
    QItemSelectionModel *selection = m_list->selectionModel();
    if (!selection)
        return;
    if (row < 0) {
        selection->clear();
    } else {
        const QModelIndex index = m_list->model()->index(row, 0);
        // Both conditions are needed, since a row can be current without being selected. When both
        // already hold, nothing is touched and the view has no reason to move.
        if (selection->currentIndex() != index || !selection->isSelected(index))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_followingModel = following;
}

// Redraws what surrounds the rows: the count, the button's tool tip and the panel that covers an
// empty list. It reads everything from the models, so it can be called at any time after both
// exist.
void NoteListColumn::refresh()
{
    const bool notes = m_state.mode() == NotesScreenState::Mode::notes;
    showCount(notes ? m_notesModel->countText() : m_todosModel->countText());
    m_new->setToolTip(notes ? ot("New Note") : ot("New To-do"));
    bool empty;
    if (notes) {
        // The list can be empty for two reasons, told apart by the icon: there are no notes at
        // all, or there are some and none is in the rows.
        empty = m_notesModel->empty() != NoteListModel::Empty::none;
        if (empty)
            m_empty->show(m_notesModel->empty() == NoteListModel::Empty::noNotes ? IconSet::named("note")
                                                                                 : IconSet::named("search-01"),
                          m_notesModel->emptyTitle(), m_notesModel->emptyDescription());
    } else {
        empty = m_todosModel->isEmpty();
        if (empty)
            m_empty->show(m_organizer.todos().items().isEmpty() ? IconSet::named("alarm-clock") : IconSet::named("search-01"),
                          m_todosModel->emptyTitle(), m_todosModel->emptyDescription());
    }
    coverRows(empty);
}

// Catches presses on a to-do's circle before the list sees them. Returning true keeps the press
// from also selecting the row, so ticking a to-do leaves the one open beside it alone.
bool NoteListColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress
        && m_state.mode() == NotesScreenState::Mode::todos) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        // The circle is small, so its target grows by 4 pixels on each side: a mark 18 pixels wide
        // can be hit over 26. The index is checked first, since a press below the last row has no
        // rectangle.
        if (index.isValid() && TwoLineRowDelegate::markRect(m_list->visualRect(index)).adjusted(-4, -4, 4, 4).contains(at)) {
            m_todosModel->setDone(index.data(TodoListModel::idRole).toString(), !index.data(TodoListModel::doneRole).toBool());
            return true;
        }
    }
    return OrganizerListColumn::eventFilter(watched, event);
}

// Builds the menu for one row, or returns null for an empty id. The actions use the menu as their
// context, so they are disconnected when it goes.
QMenu *NoteListColumn::menuFor(const QString &id, QWidget *parent)
{
    if (id.isEmpty())
        return nullptr;
    auto *menu = new QMenu(parent);
    if (m_state.mode() == NotesScreenState::Mode::notes) {
        if (const auto note = m_organizer.notes().item(id)) {
            // A copy, because the action runs later: the hook gets the note as it was when the
            // menu opened, even if the stored one has changed or gone since.
            const Note shown = *note;
            menu->addAction(ot("Add to Desktop"), menu, [this, shown] {
                if (m_hooks.pinNote)
                    m_hooks.pinNote(shown);
            });
        }
        QAction *remove = menu->addAction(ot("Delete Note"), menu, [this, id] {
            m_notesModel->deleteNote(id);
            if (m_hooks.unpinNote)
                m_hooks.unpinNote(id);
        });
        remove->setProperty("destructive", true);
        return menu;
    }
    if (const auto todo = m_organizer.todos().item(id)) {
        // The new state is settled when the menu opens, to match the words on the action. "Mark as
        // Done" therefore sets done to true even if the to-do was ticked elsewhere meanwhile,
        // where a toggle would untick it.
        menu->addAction(todo->isDone ? ot("Mark as Not Done") : ot("Mark as Done"), menu,
                        [this, id, done = !todo->isDone] { m_todosModel->setDone(id, done); });
        if (todo->message) {
            const auto link = *todo->message;
            menu->addAction(ot("Open Message"), menu, [this, link] {
                if (m_hooks.openMessage)
                    m_hooks.openMessage(link);
            });
        }
    }
    // Added outside the lookup, so the menu has this entry even when the collection no longer
    // holds the id.
    QAction *remove = menu->addAction(ot("Delete To-do"), menu, [this, id] { m_todosModel->deleteTodo(id); });
    remove->setProperty("destructive", true);
    return menu;
}

// ---- the detail column ----

NoteDetailColumn::NoteDetailColumn(Organizer &organizer, NotesScreenState &state, OrganizerHooks hooks, QWidget *parent)
    : OrganizerDetailColumn(parent), m_organizer(organizer), m_state(state), m_hooks(std::move(hooks))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new ColumnHeader(this);
    m_format = new ToolGroup(false, header);
    // Each button is made and wired the same way, with this column as the connection's context, so
    // an action can't run after the column has gone.
    auto button = [this](ToolGroup *group, const QString &title, HugeIcon icon, std::function<void()> action) {
        auto *b = new ToolButton(title, icon, group);
        group->addItem(b);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
        return b;
    };
    button(m_format, ot("Bold (Ctrl+B)"), HugeIcon::textBold, [this] { bold(); });
    button(m_format, ot("Italic (Ctrl+I)"), HugeIcon::textItalic, [this] { italic(); });
    button(m_format, ot("Underline (Ctrl+U)"), HugeIcon::textUnderline, [this] { underline(); });
    auto *style = new ToolMenu(ot("Text Style"), HugeIcon::textFont, 16, m_format);
    style->menu()->addAction(ot("Title"), this, [this] { lineKind(1); });
    style->menu()->addAction(ot("Heading"), this, [this] { lineKind(2); });
    style->menu()->addAction(ot("Subheading"), this, [this] { lineKind(3); });
    style->menu()->addSeparator();
    // Body is the absence of a line kind, hence nullopt and not a fourth number.
    style->menu()->addAction(ot("Body"), this, [this] { lineKind(std::nullopt); });
    m_format->addItem(style);
    button(m_format, ot("Checklist"), HugeIcon::checkmark, [this] { checklist(); });
    header->row()->addWidget(m_format);
    header->row()->addStretch(1);
    m_actions = new ToolGroup(false, header);
    // The note is looked up at the click, so the hook gets the text as stored by then and not as
    // it was when the button was made. With no such note, or no hook, the click does nothing.
    m_pin = button(m_actions, ot("Add to Desktop"), HugeIcon::desktopNote, [this] {
        if (const auto note = m_organizer.notes().item(m_shownID); note && m_hooks.pinNote)
            m_hooks.pinNote(*note);
    });
    // Two buttons share one handler. refresh() shows the one whose name fits the mode, and
    // deleteShown() picks the collection by that same mode.
    m_deleteNote = button(m_actions, ot("Delete Note"), HugeIcon::trash, [this] { deleteShown(); });
    m_deleteTodo = button(m_actions, ot("Delete To-do"), HugeIcon::trash, [this] { deleteShown(); });
    header->row()->addWidget(m_actions);
    column->addWidget(header);
    column->addWidget(new Hairline(this));

    addPages(column);
    auto *editorLayout = new QVBoxLayout(m_editorHost);
    editorLayout->setContentsMargins(4, 0, 4, 0);
    // Over the note: who wrote in it when it wasn't the user. Their name is plain text.
    m_writer = new QLabel(m_editorHost);
    m_writer->setObjectName(QStringLiteral("noteWriter"));
    m_writer->setTextFormat(Qt::PlainText);
    m_writer->setWordWrap(true);
    m_writer->setContentsMargins(24, 10, 24, 0);
    m_writer->setFont(kitFont(11));
    setInk(m_writer, Palette::secondaryText);
    m_writer->hide();
    editorLayout->addWidget(m_writer);

    // A to-do: its title, notes, reminder and message.
    m_todo = new QWidget(m_content);
    auto *form = new QVBoxLayout(m_todo);
    form->setContentsMargins(28, 18, 28, 18);
    form->setSpacing(10);
    m_todoTitle = new QLineEdit(m_todo);
    m_todoTitle->setPlaceholderText(ot("To-do"));
    m_todoTitle->setFrame(false);
    m_todoTitle->setFont(kitFont(20, QFont::DemiBold));
    m_todoTitle->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    setInk(m_todoTitle, Palette::text);
    auto *remindRow = new QHBoxLayout;
    m_remind = new QCheckBox(ot("Remind Me"), m_todo);
    m_remind->setFont(kitFont(13));
    m_when = new ReminderTimeField(QDateTime::currentDateTime(), m_todo);
    m_when->setFont(kitFont(13));
    remindRow->addWidget(m_remind);
    remindRow->addWidget(m_when);
    remindRow->addStretch(1);
    // The sender's name and the subject come from the mail: text only.
    m_todoFrom = new QLabel(m_todo);
    m_todoFrom->setObjectName(QStringLiteral("todoFrom"));
    m_todoFrom->setTextFormat(Qt::PlainText);
    m_todoFrom->setFont(kitFont(12));
    m_todoFrom->setWordWrap(true);
    setInk(m_todoFrom, Palette::secondaryText);
    m_openMessage = new PillButton(ot("Open Message"), m_todo);
    m_todoNotes = new QPlainTextEdit(m_todo);
    m_todoNotes->setPlaceholderText(ot("Notes"));
    m_todoNotes->setFrameShape(QFrame::NoFrame);
    m_todoNotes->setFont(kitFont(13));
    m_todoNotes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    setInk(m_todoNotes, Palette::text);
    form->addWidget(m_todoTitle);
    form->addLayout(remindRow);
    auto *fromRow = new QHBoxLayout;
    fromRow->addWidget(m_todoFrom, 1);
    fromRow->addWidget(m_openMessage);
    form->addLayout(fromRow);
    form->addWidget(new Hairline(m_todo));
    form->addWidget(m_todoNotes, 1);
    m_content->addWidget(m_todo);

    // Stores the form into the shown to-do. It starts from the stored item and overwrites only
    // what the form edits, so the message link and the done state are carried over unchanged.
    auto storeTodo = [this] {
        if (m_filling)
            return;
        auto t = m_organizer.todos().item(m_shownID);
        if (!t)
            return;
        TodoItem changed = *t;
        changed.title = m_todoTitle->text();
        // The hidden links are taken from the stored notes at each edit. If "Call" and a link are
        // stored and the user types "Call back", the result is "Call back" with the same link on
        // the line below.
        changed.notes = TodoNotes::of(*t).with(m_todoNotes->toPlainText());
        // The time field keeps its value while the box is off, so the box alone decides whether
        // there is a due time.
        const std::optional<Date> due = m_remind->isChecked() ? std::optional<Date>(Date::fromDateTime(m_when->dateTime()))
                                                              : std::nullopt;
        if (due != changed.dueAt) {
            changed.dueAt = due;
            changed.remindedAt.reset(); // a new time reminds again
        }
        // Compared before updatedAt is set, since a fresh time would make every item differ. It
        // also ends the round trip: a signal that brings no real change stores nothing.
        if (changed == *t)
            return;
        changed.updatedAt = m_organizer.now();
        m_organizer.todos().put(changed);
    };
    // textEdited comes only from the user's typing, not from setText(). The three signals
    // connected after it also fire when code sets the fields, which is why storeTodo checks
    // m_filling.
    connect(m_todoTitle, &QLineEdit::textEdited, this, storeTodo);
    connect(m_todoNotes, &QPlainTextEdit::textChanged, this, storeTodo);
    connect(m_remind, &QCheckBox::toggled, this, [this, storeTodo](bool on) {
        m_when->setEnabled(on);
        storeTodo();
    });
    connect(m_when, &QDateTimeEdit::dateTimeChanged, this, storeTodo);
    connect(m_openMessage, &QPushButton::clicked, this, [this] {
        if (const auto t = m_organizer.todos().item(m_shownID); t && t->message && m_hooks.openMessage)
            m_hooks.openMessage(*t->message);
    });

    // Changes from both collections lead to the same refresh(), which looks at the mode itself, so
    // a change in the collection that isn't shown does no harm.
    connect(&organizer.notes(), &LocalCollectionBase::selectedIDChanged, this, &NoteDetailColumn::refresh);
    connect(&organizer.notes(), &LocalCollectionBase::itemsChanged, this, &NoteDetailColumn::refresh);
    connect(&organizer.todos(), &LocalCollectionBase::selectedIDChanged, this, &NoteDetailColumn::refresh);
    connect(&organizer.todos(), &LocalCollectionBase::itemsChanged, this, &NoteDetailColumn::refresh);
    // A long paste still going in is stored whole before the notes are written.
    connect(&organizer, &Organizer::willSaveAll, this, [this] {
        if (m_editor)
            m_editor->finishPending();
    });
    connect(&state, &NotesScreenState::modeChanged, this, &NoteDetailColumn::refresh);
    refresh();
}

NoteDetailColumn::~NoteDetailColumn()
{
    // Done here, while the members and the child editor still exist: the editor's onChange calls
    // back into this object, and the base class destroys the child widgets only after the members
    // are gone.
    takeEditorsPending();
}

void NoteDetailColumn::takeEditorsPending()
{
    if (!m_editor || !m_editor->isPending())
        return;
    // The note's change is stored; what follows from it waits for the caller.
    const bool was = std::exchange(m_takingPending, true);
    // Storing may signal itemsChanged, and the raised flag makes refresh() return at once.
    // Otherwise, on going from note A to B, the nested refresh() would find B selected and A still
    // open, and would delete A's editor in the middle of its own call. The old flag value is
    // restored for nested calls.
    m_editor->finishPending();
    m_takingPending = was;
}

NoteTextView *NoteDetailColumn::editor() const { return m_editor.data(); }
QWidget *NoteDetailColumn::formatGroup() const { return m_format; }
QWidget *NoteDetailColumn::actionGroup() const { return m_actions; }

void NoteDetailColumn::refresh()
{
    if (m_takingPending)
        return;
    const bool notes = m_state.mode() == NotesScreenState::Mode::notes;
    if (notes) {
        const auto note = m_organizer.notes().item(m_organizer.notes().selectedID());
        m_format->setVisible(bool(note));
        m_actions->setVisible(bool(note));
        m_pin->setVisible(true);
        m_deleteNote->setVisible(true);
        m_deleteTodo->setVisible(false);
        if (note) {
            showNote(*note);
            return;
        }
        // The waiting text is handed over first, because the editor that holds it is destroyed two
        // lines below.
        takeEditorsPending();
        m_editor.clear();
        qDeleteAll(m_editorHost->findChildren<NoteTextView *>(QString(), Qt::FindDirectChildrenOnly));
        m_shownID.clear();
        const qsizetype n = m_organizer.notes().items().size();
        if (n == 0) {
            m_content->setCurrentWidget(m_nothing);
            return;
        }
        showPlaceholder(HugeIcon::notes, n == 1 ? ot("1 Note") : ot("%1 Notes").arg(n),
                        ot("Choose a note, or write a new one."));
        return;
    }
    // The note's editor isn't destroyed in this mode. Work it still has waiting reaches the right
    // note all the same, since its onChange holds that note's id and doesn't use m_shownID.
    m_format->setVisible(false);
    const auto todo = m_organizer.todos().item(m_organizer.todos().selectedID());
    m_actions->setVisible(bool(todo));
    m_pin->setVisible(false);
    m_deleteNote->setVisible(false);
    m_deleteTodo->setVisible(true);
    if (todo) {
        showTodo(*todo);
        return;
    }
    // m_shownID serves both modes, so it is cleared when nothing is open; deleteShown() and
    // storeTodo would otherwise act on the last item shown.
    m_shownID.clear();
    const qsizetype n = m_organizer.todos().items().size();
    if (n == 0) {
        m_content->setCurrentWidget(m_nothing);
        return;
    }
    showPlaceholder(HugeIcon::snooze, n == 1 ? ot("1 To-do") : ot("%1 To-dos").arg(n),
                    ot("Choose a to-do, or make a new one."));
}

// Shows a note, either by merging into the open editor or by building a new one. An editor belongs
// to one note for its whole life; m_shownID tells which.
void NoteDetailColumn::showNote(const Note &note)
{
    m_content->setCurrentWidget(m_editorHost);
    QString mark = note.writerMark().value_or(QString());
    // The check comes before the access to mark[0], which an empty string doesn't have. A mark
    // "helper" reads "Helper wrote in this note."
    if (!mark.isEmpty())
        mark[0] = mark[0].toUpper();
    m_writer->setText(mark.isEmpty() ? QString() : ot("%1 wrote in this note.").arg(mark));
    m_writer->setVisible(!mark.isEmpty());
    // The editor's own change, stored: nothing to show anew. Another
    // writer's change to the shown note (sync, the assistant, an agent) is
    // merged into the open editor, which keeps the focus, the caret and the
    // undo history.
    if (m_editor && m_shownID == note.id) {
        m_editor->merge(note.text, note.currentStyles());
        return;
    }
    // The old editor's waiting text must be stored before the delete, or the rest of a long paste
    // would be lost.
    takeEditorsPending();
    delete m_editor;
    m_shownID = note.id;
    auto *editor = new NoteTextView(note.text, note.currentStyles(), m_editorHost);
    editor->setObjectName(QStringLiteral("noteEditor"));
    m_editorHost->layout()->addWidget(editor);
    // Captured by value, so a late report from this editor goes to its own note even after
    // m_shownID has moved on. onChange is set after construction, so nothing the constructor loads
    // is stored as an edit.
    const QString id = note.id;
    editor->onChange = [this, id](const QString &text, const QList<NoteStyle> &styles) {
        m_organizer.storeNoteEdit(id, text, styles);
    };
    m_editor = editor;
    // A note without text is most likely to be written in next, so it gets the focus, a turn later
    // when the new editor is in its layout. With the editor as the timer's context, the call is
    // dropped if the editor goes first.
    if (note.text.isEmpty()) {
        QPointer<NoteTextView> focus(editor);
        QTimer::singleShot(0, editor, [focus] {
            if (focus && focus->window())
                focus->setFocus(Qt::OtherFocusReason);
        });
    }
}

// Fills the form from a to-do. It also runs after the user's own edits are stored, so for the same
// to-do it must leave alone whatever already matches.
void NoteDetailColumn::showTodo(const TodoItem &todo)
{
    m_content->setCurrentWidget(m_todo);
    const bool another = m_shownID != todo.id;
    m_shownID = todo.id;
    // Setting the fields fires the signals that storeTodo listens to. Without the flag, a
    // half-filled form would be stored: the new to-do's id and title with the previous one's
    // notes.
    m_filling = true;
    if (another || m_todoTitle->text() != todo.title)
        m_todoTitle->setText(todo.title);
    const QString notes = TodoNotes::of(todo).shown;
    // setPlainText() puts the caret at the start and drops the undo history, so it is skipped when
    // the text is the same; otherwise each key typed would throw the caret back.
    if (another || m_todoNotes->toPlainText() != notes)
        m_todoNotes->setPlainText(notes);
    m_remind->setChecked(todo.dueAt.has_value());
    m_when->setEnabled(todo.dueAt.has_value());
    // A to-do without a reminder offers tomorrow at 9:00 in local time; nothing is stored until
    // the box is ticked.
    const QDateTime when = todo.dueAt ? todo.dueAt->toDateTime().toLocalTime()
                                      : QDateTime(QDate::currentDate().addDays(1), QTime(9, 0));
    // For the same to-do with no due time the field is left as it is. If 15:00 was set and the box
    // is unticked, the field stays at 15:00, and ticking it again stores 15:00 and not the 9:00
    // offered above.
    if (another || todo.dueAt)
        m_when->setDateTime(when);
    if (todo.message) {
        QStringList parts;
        if (!todo.message->from.isEmpty())
            parts << ot("From %1").arg(todo.message->from);
        if (!todo.message->subject.isEmpty())
            parts << todo.message->subject;
        // An empty sender or subject is left out together with its separator: both give "From Shop
        // · Invoice", the subject alone just "Invoice".
        m_todoFrom->setText(parts.join(QStringLiteral(" · ")));
    }
    m_todoFrom->setVisible(todo.message.has_value());
    m_openMessage->setVisible(todo.message.has_value());
    m_filling = false;
    // `another` limits this to the moment a blank to-do is opened. Clearing the title and notes of
    // the open one doesn't pull the focus away from the notes field.
    if (another && todo.title.isEmpty() && todo.notes.isEmpty()) {
        QPointer<QLineEdit> focus(m_todoTitle);
        QTimer::singleShot(0, this, [focus] {
            if (focus && focus->window())
                focus->setFocus(Qt::OtherFocusReason);
        });
    }
}

// This and the four commands after it pass the toolbar's wish on to the open editor and do nothing
// without one. m_editor is a guarded pointer and reads as null once the editor is destroyed.
void NoteDetailColumn::bold()
{
    if (m_editor)
        m_editor->toggle(NoteAttribute::bold);
}

void NoteDetailColumn::italic()
{
    if (m_editor)
        m_editor->toggle(NoteAttribute::italic);
}

void NoteDetailColumn::underline()
{
    if (m_editor)
        m_editor->toggle(NoteAttribute::underline);
}

void NoteDetailColumn::lineKind(std::optional<int> kind)
{
    if (m_editor)
        m_editor->setHeading(kind);
}

void NoteDetailColumn::checklist()
{
    if (m_editor)
        m_editor->toggleChecklist();
}

void NoteDetailColumn::deleteShown()
{
    // Copied, because remove() can signal a change that makes refresh() clear or replace m_shownID
    // before the unpin hook gets the id.
    const QString id = m_shownID;
    if (id.isEmpty())
        return;
    if (m_state.mode() == NotesScreenState::Mode::notes) {
        m_organizer.notes().remove(id);
        if (m_hooks.unpinNote)
            m_hooks.unpinNote(id);
    } else {
        m_organizer.todos().remove(id);
    }
}

} // namespace qb
