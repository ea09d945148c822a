#pragma once

#include "ui/kit/PaletteShell.h"

#include <QAbstractListModel>
#include <QString>
#include <optional>

class QAbstractItemDelegate;
class QListView;

namespace qb {

// A palette whose card holds a list of choices under its field, as the label
// and move palettes do: the rows between hairlines, a line over the list
// when none matches, and the key hints to choose and to act.
class ListPalette : public PaletteShell {
    Q_OBJECT
public:
    // The rows, made again from the palette's model.
    class Rows : public QAbstractListModel {
    public:
        using QAbstractListModel::QAbstractListModel;
        virtual void refill() = 0;
        // The row of the choice of this id; -1 when none shows it.
        virtual int rowOf(const QString &id) const = 0;
    };

    QListView *list() const { return m_list; }

protected:
    using PaletteShell::PaletteShell;

    // Puts `rows`, drawn by `delegate`, on the card with `empty` over the
    // list when no row shows, and the footer whose Return hint says `act`.
    void addList(Rows *rows, QAbstractItemDelegate *delegate, const QString &empty, const QString &choose,
                 const QString &act);
    // The rows made again, the list left where it was scrolled.
    void refill();
    // Only the keyboard scrolls the list, and only as far as the row needs.
    void scrollToChoice(const std::optional<QString> &id);

private:
    Rows *m_rows = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
};

} // namespace qb
