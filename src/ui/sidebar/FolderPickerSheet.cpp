/*
 * Builds a dialog in which folders are ticked for the sidebar, and keeps no folder state of its
 * own. The picker is the single source: search text, ticks and folding are sent to it, and its
 * changed signal makes refill() rebuild the whole tree from its groups. Because that rebuild fires
 * the same tree signals as a user's click, m_filling is set for its duration and the handlers
 * ignore what arrives meanwhile. Data roles on the items tell the handlers which account or folder
 * a row stands for.
 */
#include "ui/sidebar/FolderPickerSheet.h"

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/Text.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "settings/PreferencesStore.h"
#include "ui/sidebar/FolderPicker.h"
#include "ui/sidebar/NewFolderSheet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

namespace {

// Depth is stored on the row because the folders of an account are all direct children of its
// group item, so the tree itself can't tell how deep one lies.
constexpr int DepthRole = Qt::UserRole + 1;
// Present only on rows that stand for a real folder; itemChanged() uses its absence to ignore
// other items.
constexpr int FolderRole = Qt::UserRole + 2;
// Present only on the account group items; the fold handler uses it to recognise them and to name
// the account to the picker.
constexpr int AccountRole = Qt::UserRole + 3;

// Lines are indented by their depth in the account's tree.
class DepthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option arrives const, so a copy is shifted. A row at depth 2 starts 2 * 16 = 32
        // pixels further right, in the first column only, so the notes in the second stay aligned.
        QStyleOptionViewItem o(option);
        if (index.column() == 0)
            o.rect.adjust(index.data(DepthRole).toInt() * 16, 0, 0, 0);
        QStyledItemDelegate::paint(painter, o, index);
    }
    // Applies the same shift as paint(). The base class works out the tick box's hit area from the
    // option's rectangle, so without it clicks would be tested where the box would stand at depth
    // 0.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        QStyleOptionViewItem o(option);
        if (index.column() == 0)
            o.rect.adjust(index.data(DepthRole).toInt() * 16, 0, 0, 0);
        return QStyledItemDelegate::editorEvent(event, model, o, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least 24 pixels high, and taller if the font asks for more.
        s.setHeight(std::max(s.height(), 24));
        // The first column is sized to its contents, so the shift has to be part of the width;
        // otherwise deep names would be cut off at the right.
        if (index.column() == 0)
            s.rwidth() += index.data(DepthRole).toInt() * 16;
        return s;
    }
};

QIcon iconOf(const QString &name, const QColor &tint)
{
    return QIcon(IconSet::pixmap(name, QSizeF(16, 16), tint, 2));
}

} // namespace

// The picker is created as a child of the sheet and so goes with it. All connections are made
// before the closing refill(), which therefore relies on m_filling to keep its own changes from
// reaching the handlers.
FolderPickerSheet::FolderPickerSheet(MailStore *store, PreferencesStore *preferences, QWidget *parent)
    : QDialog(parent), m_store(store), m_preferences(preferences), m_picker(new FolderPicker(store, preferences, this))
{
    setWindowTitle(tr("Folders"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto *title = new QLabel(tr("Folders"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(13, QFont::DemiBold));
    column->addWidget(title);
    auto *text = new QLabel(tr("Choose the folders to show under FOLDERS in the sidebar. A folder brings the folders "
                               "inside it."),
                            this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kitFont(12));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    text->setPalette(pal);
    column->addWidget(text);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search"));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(true);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setItemDelegate(new DepthDelegate(m_list));
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    column->addWidget(m_list, 1);
    auto *foot = new QHBoxLayout;
    m_newFolder = new PillButton(tr("New Folder…"), this);
    auto *done = new PillButton(tr("Done"), this, true);
    done->setDefault(true);
    foot->addWidget(m_newFolder);
    foot->addStretch(1);
    foot->addWidget(done);
    column->addLayout(foot);

    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_newFolder, &QAbstractButton::clicked, this, &FolderPickerSheet::createFolder);
    // Typing doesn't touch the tree directly: the picker takes the query, and the list follows
    // when it emits changed.
    connect(m_search, &QLineEdit::textChanged, m_picker, &FolderPicker::setQuery);
    connect(m_picker, &FolderPicker::changed, this, &FolderPickerSheet::refill);
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { itemChanged(item); });
    // Stores a fold made by the user under the account's id. Expanding groups during refill()
    // emits the same signals, and those must not be written back.
    const auto fold = [this](QTreeWidgetItem *item, bool open) {
        if (!m_filling && item->data(0, AccountRole).isValid())
            m_picker->setExpanded(item->data(0, AccountRole).toString(), open);
    };
    connect(m_list, &QTreeWidget::itemExpanded, this, [fold](QTreeWidgetItem *item) { fold(item, true); });
    connect(m_list, &QTreeWidget::itemCollapsed, this, [fold](QTreeWidgetItem *item) { fold(item, false); });
    refill();
}

// Throws the tree away and builds it anew, so item pointers held from before the call are dangling
// afterwards.
void FolderPickerSheet::refill()
{
    m_filling = true;
    // Read before clear(), since emptying the list loses the position; it is put back at the end
    // so that a tick doesn't make the list jump to the top.
    const int scrolled = m_list->verticalScrollBar()->value();
    m_list->clear();
    const QSet<QString> chosen = m_picker->chosen();
    const QColor secondary = Palette::secondaryText.resolve(this);
    const QColor ink = Palette::text.resolve(this);
    QFont bold = m_list->font();
    bold.setWeight(QFont::DemiBold);
    for (const FolderPicker::Group &g : m_picker->groups()) {
        auto *group = new QTreeWidgetItem(m_list);
        group->setText(0, g.account.displayName());
        group->setFont(0, bold);
        group->setData(0, AccountRole, g.account.id);
        // Without a check state the account line shows no tick box; being enabled is enough for it
        // to fold.
        group->setFlags(Qt::ItemIsEnabled);
        group->setFirstColumnSpanned(true);
        for (const FolderPickerLine &l : g.lines) {
            auto *row = new QTreeWidgetItem(group);
            row->setText(0, text::shownInLine(l.line.name, text::BidiControls::marked));
            row->setData(0, DepthRole, l.line.depth);
            // A level of the tree with no folder behind it is drawn in grey for context. It gets
            // neither a check state nor FolderRole, so it can't be ticked.
            if (!l.line.folder) {
                row->setIcon(0, iconOf(QStringLiteral("folder-01"), secondary));
                row->setForeground(0, secondary);
                row->setFlags(Qt::ItemIsEnabled);
                continue;
            }
            row->setData(0, FolderRole, l.line.folder->id());
            row->setIcon(0, iconOf(m_picker->icon(*l.line.folder), ink));
            // A folder brought in by another one is left disabled, so its box can be seen but not
            // changed; the second column names the folder it comes with.
            Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
            if (!l.broughtBy)
                flags |= Qt::ItemIsEnabled;
            row->setFlags(flags);
            row->setCheckState(0, FolderPicker::isChecked(l, chosen) ? Qt::Checked : Qt::Unchecked);
            if (l.broughtBy) {
                row->setText(1, tr("with %1").arg(l.broughtBy->title()));
                row->setForeground(1, secondary);
            }
        }
        // This emits itemExpanded for an open group, which the fold handler drops because
        // m_filling is still set.
        group->setExpanded(m_picker->isExpanded(g.account.id));
    }
    m_newFolder->setEnabled(m_picker->canCreate());
    m_list->verticalScrollBar()->setValue(scrolled);
    m_filling = false;
}

void FolderPickerSheet::itemChanged(QTreeWidgetItem *item)
{
    if (m_filling || !item->data(0, FolderRole).isValid())
        return;
    // The tick asks for a toggle; the list shows what the settings then hold.
    const QString id = item->data(0, FolderRole).toString();
    // Run from the event loop rather than here: if the toggle makes the picker emit changed,
    // refill() deletes every item, including the one whose signal is still being handled. The id
    // is captured instead of the item for the same reason.
    QMetaObject::invokeMethod(
        this, [picker = QPointer<FolderPicker>(m_picker), id] {
            if (picker)
                picker->toggle(id);
        },
        Qt::QueuedConnection);
}

// Returns null when the picker says that no folder can be created. Otherwise the returned sheet
// deletes itself on closing, so callers must not keep the pointer beyond that.
NewFolderSheet *FolderPickerSheet::createFolder()
{
    if (!m_picker->canCreate())
        return nullptr;
    // Guarded pointers, because the callback can run after any of these objects is gone. With the
    // picker alive it does the pinning; without it the static route needs both store and
    // preferences, and does nothing if either is missing.
    QPointer<MailStore> store(m_store);
    QPointer<FolderPicker> picker(m_picker);
    QPointer<PreferencesStore> preferences(m_preferences);
    // The new folder is pinned, also when this sheet was closed before the server answered.
    auto made = [store, picker, preferences](const QString &folderID, const QString &accountID) {
        if (picker)
            picker->pinMadeFolder(folderID, accountID);
        else if (store && preferences)
            FolderPicker::pinMade(*store, *preferences, folderID, accountID);
    };
    auto *sheet = new NewFolderSheet(m_store, m_store->directory().accounts().first().id, made, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace qb
