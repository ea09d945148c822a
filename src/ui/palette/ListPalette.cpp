#include "ui/palette/ListPalette.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/PaletteLook.h"
#include "ui/kit/SmallLooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qb {

void ListPalette::addList(Rows *rows, QAbstractItemDelegate *delegate, const QString &empty, const QString &choose,
                          const QString &act)
{
    column()->addWidget(new Hairline(card()));
    m_rows = rows;
    m_list = new QListView(card());
    m_list->setModel(rows);
    delegate->setParent(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setFixedHeight(PaletteLook::listHeight);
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
}

void ListPalette::refill()
{
    const int top = m_list->verticalScrollBar()->value();
    m_rows->refill();
    m_list->verticalScrollBar()->setValue(top);
    m_empty->setVisible(m_rows->rowCount() == 0);
}

void ListPalette::scrollToChoice(const std::optional<QString> &id)
{
    if (!id)
        return;
    const int row = m_rows->rowOf(*id);
    if (row >= 0)
        m_list->scrollTo(m_rows->index(row), QAbstractItemView::EnsureVisible);
}

} // namespace qb
