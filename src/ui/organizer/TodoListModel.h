#pragma once

#include "organizer/LocalCollection.h"
#include "organizer/TodoItem.h"

#include <QAbstractListModel>
#include <QString>

namespace qb {

class Organizer;

// The rows of the to-do list: open to-dos in the order they were made,
// then the finished ones; narrowed by the search text. Here the to-dos are
// the user's reminders, so they can be made, ticked and changed. GUI thread.
class TodoListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, subtitleRole, dueRole, doneRole, dueStandsRole };

    explicit TodoListModel(Organizer &organizer, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setQuery(const QString &query);
    QString query() const { return m_query; }
    int rowOf(const QString &id) const;
    QString idAt(int row) const;
    std::optional<QString> countText() const;
    bool isEmpty() const { return m_rows.isEmpty(); }
    QString emptyTitle() const;
    QString emptyDescription() const;

    QString newTodo();
    void setDone(const QString &id, bool done);
    void deleteTodo(const QString &id);
    // When a to-do is due, as a row shows it: "Today 9:00", "Tue 14 Mar 9:00"…
    static QString dueText(Date due, Date now);

signals:
    void countChanged();

private:
    void rebuild();

    Organizer &m_organizer;
    LocalCollection<TodoItem> &m_todos;
    QString m_query;
    QList<TodoItem> m_rows;
};

} // namespace qb
