#pragma once

#include "ui/kit/PaletteShell.h"

#include <QAbstractListModel>
#include <QString>
#include <optional>

class QAbstractItemDelegate;
class QListView;

namespace qb {

class ListPaletteModel;

// A palette whose card holds a list of choices under its field, as the label
// and move palettes do: the rows between hairlines, a line over the list
// when none matches, and the key hints to choose and to act. Its keys and
// clicks work on the palette's model: arrows (and Ctrl+N, Ctrl+P) move the
// highlight, Return acts on it, Escape and a click beside the card close.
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
        // A click on the row: acts on its choice.
        virtual void chooseRow(int row) = 0;
    };

    QListView *list() const { return m_list; }
    bool handleKey(QKeyEvent *event) final;

protected:
    using PaletteShell::PaletteShell;

    // Puts `rows` of `model`, drawn by `delegate`, on the card with `empty`
    // over the list when no row shows, and the footer whose Return hint
    // says `act`; the field's text and the rows follow the model.
    void addList(ListPaletteModel *model, Rows *rows, QAbstractItemDelegate *delegate, const QString &empty,
                 const QString &choose, const QString &act);
    // A click beside the card closes without acting.
    void closePalette() final;
    // The rows made again, the list left where it was scrolled.
    void refill();
    // Only the keyboard scrolls the list, and only as far as the row needs.
    void scrollToChoice(const std::optional<QString> &id);

private:
    ListPaletteModel *m_model = nullptr;
    Rows *m_rows = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
};

} // namespace qb
