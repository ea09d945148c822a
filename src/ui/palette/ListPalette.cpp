/*
 * Builds a list palette's card and joins it to its model. Typed text and keys go to the model, a
 * click goes to the rows, and the model's changed signal comes back as a refill of the list. The
 * highlight is not kept here but asked of the model. addList has to run before a key, a close or a
 * refill, since those use the pointers it sets.
 */
#include "ui/palette/ListPalette.h"

#include "ui/palette/ListPaletteModel.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PaletteLook.h"
#include "ui/kit/SmallLooks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qb {

void ListPalette::addList(ListPaletteModel *model, Rows *rows, QAbstractItemDelegate *delegate, const QString &empty,
                          const QString &choose, const QString &act)
{
    column()->addWidget(new Hairline(card()));
    m_model = model;
    m_rows = rows;
    m_list = new QListView(card());
    m_list->setModel(rows);
    // A view does not take ownership of its delegate, so the list becomes its parent and deletes
    // it.
    delegate->setParent(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setFixedHeight(PaletteLook::listHeight);
    // The view then measures one row for all of them, so the delegate must give every row the same
    // size.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setRows(m_list);
    auto *line = new QLabel(empty, m_list);
    line->setTextFormat(Qt::PlainText);
    line->setFont(kitFont(12));
    line->setContentsMargins(20, 18, 20, 10);
    line->setProperty("tint", QStringLiteral("secondary"));
    line->adjustSize();
    m_empty = line;
    column()->addWidget(m_list);
    column()->addWidget(new Hairline(card()));

    QHBoxLayout *footer = addFooter();
    footer->addWidget(PaletteLook::keyHint(QStringLiteral("↑↓"), choose, footer->parentWidget()));
    footer->addWidget(PaletteLook::keyHint(QStringLiteral("↩"), act, footer->parentWidget()));
    footer->addStretch(1);

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            m_rows->chooseRow(index.row());
    });
    // textEdited comes from the user's editing and not from setText, so text changed by code has
    // to be handed to setQuery directly, as the clearBefore key does.
    connect(field(), &QLineEdit::textEdited, m_model, &ListPaletteModel::setQuery);
    connect(m_model, &ListPaletteModel::changed, this, &ListPalette::refill);
    connect(m_model, &ListPaletteModel::keyboardMoved, this, [this] { scrollToChoice(m_model->selected()); });
}

bool ListPalette::handleKey(QKeyEvent *event)
{
    switch (keyOf(event)) {
    case Key::previous: m_model->moveSelection(-1); return true;
    case Key::next: m_model->moveSelection(1); return true;
    case Key::choose: m_model->chooseSelected(); return true;
    case Key::close: m_model->close(); return true;
    case Key::clearBefore: m_model->setQuery(clearBeforeCursor()); return true;
    case Key::other: return false;
    }
    return false;
}

void ListPalette::closePalette()
{
    m_model->close();
}

void ListPalette::refill()
{
    // The rows are made again as a whole, which can lose the scroll position, so it is read first
    // and put back.
    const int top = m_list->verticalScrollBar()->value();
    m_rows->refill();
    m_list->verticalScrollBar()->setValue(top);
    m_empty->setVisible(m_rows->rowCount() == 0);
}

void ListPalette::scrollToChoice(const std::optional<QString> &id)
{
    if (!id)
        return;
    // A highlighted id that no row shows gives -1, and the list then stays where it is.
    const int row = m_rows->rowOf(*id);
    if (row >= 0)
        m_list->scrollTo(m_rows->index(row), QAbstractItemView::EnsureVisible);
}

} // namespace qb
