/*
 * Shows one account's folders as a checklist and saves the unchecked ones as a set of hidden
 * folder ids in the preferences. A tick or a bulk button goes through setShown, which writes that
 * set; a change to the setting, or to the store's folders, leads back to refresh, which rebuilds
 * the rows from both sources. The m_filling flag keeps that rebuilding from being taken for the
 * user's own ticks.
 */
#include "ui/list/MoveFoldersSheet.h"

#include "settings/PreferencesStore.h"
#include "mail/model/Localized.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/FolderRoleIcon.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

MoveFoldersSheet::MoveFoldersSheet(MailStore *store, PreferencesStore *preferences, const MailAccount &account,
                                   QWidget *parent)
    : QDialog(parent), m_store(store), m_preferences(preferences), m_account(account)
{
    setWindowTitle(localized("Folders in Move To"));
    setFixedWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *head = new QVBoxLayout;
    head->setSpacing(4);
    auto *title = new QLabel(localized("Folders in Move To"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(13, QFont::Bold));
    head->addWidget(title);
    auto *about = new QLabel(localized("%@: the folders you move mail to. The others stay under More Folders.",
                                       {account.displayName()}),
                             this);
    about->setTextFormat(Qt::PlainText);
    about->setFont(kitFont(12));
    about->setWordWrap(true);
    QPalette aboutPalette = about->palette();
    aboutPalette.setColor(QPalette::WindowText, Palette::secondaryText.resolve(parent));
    about->setPalette(aboutPalette);
    head->addWidget(about);
    column->addLayout(head);

    m_list = new QListWidget(this);
    m_list->setMinimumHeight(240);
    m_list->setMaximumHeight(420);
    column->addWidget(m_list);

    auto *buttons = new QHBoxLayout;
    auto *showAll = new QPushButton(localized("Show All"), this);
    auto *hideAll = new QPushButton(localized("Hide All"), this);
    auto *done = new QPushButton(localized("Done"), this);
    // In a dialog a push button with auto-default on takes over Return when it has focus; with it
    // off here, Return stays with Done.
    showAll->setAutoDefault(false);
    hideAll->setAutoDefault(false);
    done->setDefault(true);
    buttons->addWidget(showAll);
    buttons->addWidget(hideAll);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);

    // Ids are read from the rows at the moment of the click, so the bulk buttons cover folders
    // that a later refresh brought in.
    const auto everyID = [this] {
        QStringList ids;
        for (int i = 0; i < m_list->count(); ++i)
            ids << m_list->item(i)->data(Qt::UserRole).toString();
        return ids;
    };
    connect(showAll, &QPushButton::clicked, this, [this, everyID] { setShown(everyID(), true); });
    connect(hideAll, &QPushButton::clicked, this, [this, everyID] { setShown(everyID(), false); });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    // itemChanged also fires when code sets an item's data, flags or check state, hence the test
    // of m_filling.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!m_filling)
            setShown({item->data(Qt::UserRole).toString()}, item->checkState() == Qt::Checked);
    });
    if (preferences)
        connect(preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("hiddenMoveFolders"))
                refresh();
        });
    if (store)
        connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
            if (p == MailStore::Property::folders)
                refresh();
        });
    refresh();
}

// Matches the text as displayed, so the title must be passed already localized; null when no
// button has it.
QPushButton *MoveFoldersSheet::button(const QString &title) const
{
    for (QPushButton *b : findChildren<QPushButton *>())
        if (b->text() == title)
            return b;
    return nullptr;
}

void MoveFoldersSheet::refresh()
{
    m_filling = true;
    // Without preferences nothing counts as hidden and each row starts checked; without a store
    // the list is empty.
    const PreferencesStore::StringSet hidden =
        m_preferences ? m_preferences->hiddenMoveFolders() : PreferencesStore::StringSet();
    const QList<MailFolder> folders = m_store ? m_store->directory().accountFolders(m_account.id) : QList<MailFolder>();
    const QColor tint = palette().color(QPalette::WindowText);
    m_list->clear();
    for (const MailFolder &f : folders) {
        // Passing m_list appends the item and gives the list ownership, so clear() deletes it at
        // the next refresh.
        auto *item = new QListWidgetItem(
            QIcon(IconSet::pixmap(folderRoleIcon(f.role), QSizeF(16, 16), tint, devicePixelRatioF())), f.displayPath(),
            m_list);
        item->setData(Qt::UserRole, f.id());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The setting names hidden folders, not shown ones, so a folder it has never heard of
        // appears checked.
        item->setCheckState(hidden.count(f.id()) ? Qt::Unchecked : Qt::Checked);
    }
    m_filling = false;
}

// Edits the current set rather than replacing it, so ids not passed in, such as another account's,
// keep their state: with A and B hidden, hiding B and C gives A, B and C.
void MoveFoldersSheet::setShown(const QStringList &ids, bool shown)
{
    if (!m_preferences)
        return;
    PreferencesStore::StringSet hidden = m_preferences->hiddenMoveFolders();
    for (const QString &id : ids) {
        if (shown)
            hidden.erase(id);
        else
            hidden.insert(id);
    }
    // Written once after the loop, so a bulk change is a single update of the setting.
    m_preferences->setHiddenMoveFolders(hidden);
}

} // namespace qb
