/*
 * Builds the shared halves of a two-column screen: a list column with header, search field and
 * rows, and a detail column whose stack shows a placeholder, a blank page or an editor host. The
 * widgets belong to their Qt parents and the members only point at them. Subclasses supply the row
 * menus and choose what is shown. A detail column has to call addPages before showPlaceholder, as
 * its pointers are null until then.
 */
#include "ui/organizer/OrganizerColumns.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/ToolButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qb {

OrganizerListColumn::OrganizerListColumn(const QStringList &titles, const QString &newTitle,
                                         const QString &searchPlaceholder, int idRole, QWidget *parent)
    : CardColumn(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new ColumnHeader(this);
    for (const QString &title : titles)
        m_titles.append(header->addTitle(title));
    m_pill = new Pill(QString(), header);
    header->row()->addWidget(m_pill);
    header->row()->addStretch(1);
    auto *group = new ToolGroup(false, header);
    m_new = new ToolButton(newTitle, HugeIcon::plus, group);
    group->addItem(m_new);
    header->row()->addWidget(group);
    column->addWidget(header);
    column->addWidget(new Hairline(this));
    m_search = new ListSearchField(searchPlaceholder, this);
    column->addWidget(m_search);
    m_list = makeRowList(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_list, 1);
    // Left out of the layout because it lies over the list, so coverRows and resizeEvent have to
    // copy the list's geometry to it by hand.
    m_empty = new OrganizerEmptyState(this);
    m_empty->hide();
    connect(m_list, &QWidget::customContextMenuRequested, this, [this, idRole](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid())
            return;
        if (QMenu *menu = menuFor(index.data(idRole).toString(), this)) {
            // popup returns at once, so the menu has to outlive this handler; it deletes itself on
            // closing, or each request would leave one more child on the column.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_list->viewport()->mapToGlobal(at));
        }
    });
}

void OrganizerListColumn::showCount(const std::optional<QString> &count)
{
    m_pill->setVisible(count.has_value());
    m_pill->setText(count.value_or(QString()));
}

void OrganizerListColumn::coverRows(bool empty)
{
    m_empty->setVisible(empty);
    m_empty->setGeometry(m_list->geometry());
    m_empty->raise();
}

void OrganizerListColumn::resizeEvent(QResizeEvent *event)
{
    CardColumn::resizeEvent(event);
    // Qt lets the layout handle a resize before the widget does, so the list already has its new
    // geometry here.
    m_empty->setGeometry(m_list->geometry());
}

void OrganizerDetailColumn::addPages(QVBoxLayout *column)
{
    m_content = new QStackedWidget(this);
    column->addWidget(m_content, 1);
    m_placeholder = new QWidget(m_content);
    auto *place = new QVBoxLayout(m_placeholder);
    place->setSpacing(10);
    place->addStretch(1);
    m_placeholderIcon = new QLabel(m_placeholder);
    m_placeholderIcon->setTextFormat(Qt::PlainText);
    m_count = new QLabel(m_placeholder);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(kitFont(17, QFont::DemiBold));
    setInk(m_count, Palette::text);
    m_hint = new QLabel(m_placeholder);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setFont(kitFont(13));
    setInk(m_hint, Palette::secondaryText);
    for (QLabel *l : {m_placeholderIcon, m_count, m_hint}) {
        l->setAlignment(Qt::AlignHCenter);
        place->addWidget(l);
    }
    place->addStretch(1);
    m_nothing = new QWidget(m_content);
    m_editorHost = new QWidget(m_content);
    // The first page added becomes the current one, so the stack opens on the placeholder.
    m_content->addWidget(m_placeholder);
    m_content->addWidget(m_nothing);
    m_content->addWidget(m_editorHost);
}

void OrganizerDetailColumn::showPlaceholder(HugeIcon icon, const QString &count, const QString &hint)
{
    const qreal side = scaled(44);
    // A pixmap is fixed in colour and pixel density, so each call draws it again for the present
    // palette and screen.
    m_placeholderIcon->setPixmap(
        IconSet::pixmap(icon, QSizeF(side, side), Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    m_count->setText(count);
    m_hint->setText(hint);
    m_content->setCurrentWidget(m_placeholder);
}

} // namespace qb
