/*
 * Turns the organizer's to-do collection into list rows, narrowed by the search text and split
 * into open and finished. The rows are copies held in m_rows; edits go to the collection, and its
 * itemsChanged signal resets the model and builds the rows again. A row number therefore holds
 * only until the next reset, while an id can be carried across it through rowOf and idAt.
 */
#include "ui/organizer/TodoListModel.h"

#include "organizer/Organizer.h"
#include "platform/base/FoldedText.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QLocale>

namespace qb {

namespace {

// Looks the text up under the "Organizer" context, where the class's own tr() would use the class
// name.
QString todoTr(const char *text)
{
    return QCoreApplication::translate("Organizer", text);
}

} // namespace

TodoListModel::TodoListModel(Organizer &organizer, QObject *parent)
    : QAbstractListModel(parent), m_organizer(organizer), m_todos(organizer.todos())
{
    rebuild();
    // To-dos are few and short: the list is made again on each change.
    connect(&m_todos, &LocalCollectionBase::itemsChanged, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
        emit countChanged();
    });
}

void TodoListModel::rebuild()
{
    m_rows.clear();
    // The trimming serves matching alone and m_query keeps the text as typed, so a query of only
    // spaces still shows the whole list.
    const FoldedNeedle needle(text::trimmedSpacesAndTabs(m_query));
    auto matches = [&](const TodoItem &t) {
        if (needle.isEmpty())
            return true;
        return needle.isFoundIn(t.title) || needle.isFoundIn(t.notes)
            || (t.message && (needle.isFoundIn(t.message->subject) || needle.isFoundIn(t.message->from)));
    };
    // Two passes keep the collection's order inside each group: finished A, open B, open C come
    // out as B, C, A.
    for (bool done : {false, true})
        for (const TodoItem &t : m_todos.items())
            if (t.isDone == done && matches(t))
                m_rows.append(t);
}

void TodoListModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    beginResetModel();
    rebuild();
    endResetModel();
    emit countChanged();
}

int TodoListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString TodoListModel::dueText(Date due, Date now)
{
    // Both moments move to the system's zone before their dates are compared, so the words follow
    // calendar days, not hours: at 23:50 a to-do due at 00:10 reads "Tomorrow".
    const QDateTime when = due.toDateTime().toTimeZone(systemZone());
    const QDate today = now.toDateTime().toTimeZone(systemZone()).date();
    const QLocale locale;
    const QString time = text::shortTime(locale, when.time());
    if (when.date() == today)
        return todoTr("Today %1").arg(time);
    if (when.date() == today.addDays(1))
        return todoTr("Tomorrow %1").arg(time);
    if (when.date() == today.addDays(-1))
        return todoTr("Yesterday %1").arg(time);
    // The year appears only when it differs from the current one, and then takes the weekday's
    // place.
    const QString day = when.date().year() == today.year() ? locale.toString(when.date(), QStringLiteral("ddd d MMM"))
                                                          : locale.toString(when.date(), QStringLiteral("d MMM yyyy"));
    return day + QLatin1Char(' ') + time;
}

QVariant TodoListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TodoItem &t = m_rows[index.row()];
    switch (role) {
    case idRole: return t.id;
    case Qt::DisplayRole:
        return t.title.trimmed().isEmpty() ? todoTr("New To-do") : t.title;
    case subtitleRole: {
        if (t.message) {
            const QString from = t.message->from.isEmpty() ? QString() : todoTr("From %1").arg(t.message->from);
            const QString subject = t.message->subject;
            if (!from.isEmpty() && !subject.isEmpty())
                return from + QStringLiteral(" · ") + subject;
            // At most one of the two is filled here, so joining them gives just that one. A
            // message with neither falls through to the notes.
            if (!from.isEmpty() || !subject.isEmpty())
                return from + subject;
        }
        const QString firstLine = t.notes.section(QLatin1Char('\n'), 0, 0).trimmed();
        return firstLine.isEmpty() ? todoTr("No notes") : firstLine;
    }
    case dueRole: return t.dueAt ? dueText(*t.dueAt, m_organizer.now()) : QString();
    case doneRole: return t.isDone;
    // A to-do counts from the very moment it is due, and stops counting once ticked.
    case dueStandsRole: return !t.isDone && t.dueAt && *t.dueAt <= m_organizer.now();
    default: return {};
    }
}

int TodoListModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

QString TodoListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : QString();
}

std::optional<QString> TodoListModel::countText() const
{
    // Counts the rows shown, so a search lowers the number; with nothing open there is no text
    // rather than "0".
    qsizetype open = 0;
    for (const TodoItem &t : m_rows)
        open += t.isDone ? 0 : 1;
    if (open == 0)
        return std::nullopt;
    return QString::number(open);
}

QString TodoListModel::emptyTitle() const
{
    // Asks the whole collection, not the rows, to tell a list with no to-dos from a search that
    // found none.
    return m_todos.items().isEmpty() ? todoTr("No To-dos") : todoTr("No Results");
}

QString TodoListModel::emptyDescription() const
{
    if (m_todos.items().isEmpty())
        return todoTr("Make a to-do here; each one can remind you at its time. Where the desktop keeps task lists, reminders go there, and so do these to-dos.");
    return todoTr("No to-do mentions “%1”.").arg(m_query);
}

QString TodoListModel::newTodo()
{
    // Stored before it is selected, so the selected id already has an item behind it. A search
    // still in force can leave the new to-do without a row.
    const TodoItem t = TodoItem::make(m_organizer.now());
    m_todos.put(t);
    m_todos.setSelectedID(t.id);
    return t.id;
}

void TodoListModel::setDone(const QString &id, bool done)
{
    auto t = m_todos.item(id);
    // An unchanged state stops here, so ticking a finished to-do again keeps its first doneAt.
    if (!t || t->isDone == done)
        return;
    t->isDone = done;
    t->doneAt = done ? std::optional<Date>(m_organizer.now()) : std::nullopt;
    t->updatedAt = m_organizer.now();
    m_todos.put(*t);
}

void TodoListModel::deleteTodo(const QString &id)
{
    m_todos.remove(id);
}

} // namespace qb
