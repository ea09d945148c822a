#pragma once

#include "ui/kit/HugeIcon.h"
#include "ui/organizer/OrganizerPieces.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QVBoxLayout;

namespace qb {

class Pill;
class ToolButton;

// The frame the list columns of the Notes and Templates screens share: the
// header with the titles, the count and New, a hairline, the search field
// and the rows, with the empty state over them and each row's context menu.
class OrganizerListColumn : public CardColumn {
    Q_OBJECT
public:
    QListView *list() const { return m_list; }
    ListSearchField *search() const { return m_search; }
    Pill *countPill() const { return m_pill; }
    OrganizerEmptyState *emptyState() const { return m_empty; }
    ToolButton *newButton() const { return m_new; }
    // The context menu for one row (none for anything else).
    virtual QMenu *menuFor(const QString &id, QWidget *parent) = 0;

protected:
    // `idRole`: the rows' role that holds an item's id.
    OrganizerListColumn(const QStringList &titles, const QString &newTitle, const QString &searchPlaceholder, int idRole,
                        QWidget *parent);

    // The header's titles, in the order given.
    const QList<QLabel *> &titles() const { return m_titles; }
    // The count in the pill; none hides it.
    void showCount(const std::optional<QString> &count);
    // The empty state over the rows (its words set beforehand), or none.
    void coverRows(bool empty);
    void resizeEvent(QResizeEvent *event) override;

    QList<QLabel *> m_titles;
    Pill *m_pill;
    ToolButton *m_new;
    ListSearchField *m_search;
    QListView *m_list;
    OrganizerEmptyState *m_empty;
};

// The pages the detail columns of the Notes and Templates screens share
// under their header: the count of the items with an icon and a hint while
// none is chosen, a blank page while there are none, and the host of the
// chosen item's editor.
class OrganizerDetailColumn : public CardColumn {
    Q_OBJECT
public:
    QLabel *placeholderCount() const { return m_count; }
    QWidget *placeholder() const { return m_placeholder; }

protected:
    explicit OrganizerDetailColumn(QWidget *parent) : CardColumn(parent) {}

    // Puts the pages under what `column` holds; the editor host has no layout yet.
    void addPages(QVBoxLayout *column);
    // The placeholder page with its icon, count and hint.
    void showPlaceholder(HugeIcon icon, const QString &count, const QString &hint);

    QStackedWidget *m_content = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_placeholderIcon = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_nothing = nullptr;
    QWidget *m_editorHost = nullptr;
};

} // namespace qb
