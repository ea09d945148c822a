/*
 * Builds the menu that moves a set of message ids to a folder, in a plain and a full form that
 * share the same helpers. The folder lists come from the store, are turned into nodes, and become
 * items and nested submenus by recursion; the Form passed down decides icons and disabling. The
 * store is used directly while the menu is being built, so it must be alive then. Items run later
 * and therefore hold a QPointer to it plus copies of the ids, and do nothing to the store if it is
 * gone by the time they are chosen.
 */
#include "ui/menus/MoveToMenu.h"

#include "platform/base/StartTask.h"
#include "platform/base/Text.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MoveChoices.h"
#include "mail/store/Notices.h"
#include "ui/kit/FolderRoleIcon.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/MenuHeading.h"
#include "ui/menus/ClosureMenuItem.h"
#include "mail/store/MoveTypes.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>

namespace qb::MoveTo {

namespace {

using Role = MailFolder::Role;

// A node whose child list is present but empty counts as a leaf too, so it becomes an item and
// never a submenu with nothing in it.
bool isLeaf(const FolderNode &node)
{
    return !node.children || node.children->isEmpty();
}

QIcon iconOf(HugeIcon icon, const QWidget *on, qreal size)
{
    // The pixmap is drawn for this widget's screen scale and text colour at the moment of the
    // call. With no widget it falls back to scale 1 and black.
    const qreal ratio = on ? on->devicePixelRatioF() : 1.0;
    // The menu's own ink, as its titles have it.
    const QColor tint = on ? on->palette().color(QPalette::WindowText) : QColor(Qt::black);
    return QIcon(IconSet::pixmap(icon, QSizeF(size, size), tint, ratio));
}

// The item that moves the ids to a folder; the store remembers the choice.
ClosureMenuItem *moveItem(const QString &title, const QPointer<MailStore> &store, const QStringList &ids,
                          const MailFolder &folder, QMenu *menu)
{
    // The id is copied out because the folder often belongs to a node list that is gone once the
    // menu is built, long before the item is chosen.
    const QString folderID = folder.id();
    return new ClosureMenuItem(title, [store, ids, folderID] {
        if (store)
            startTask(store->moveChoices().moveToPickedFolder(ids, folderID));
    }, menu);
}

void addPaletteItem(QMenu *menu, const QPointer<MailStore> &store, const QStringList &ids, const OpenPalette &open)
{
    const QString title = localized("Search Folders…");
    menu->addAction(new ClosureMenuItem(title, [store, ids, open, title] {
        if (open) {
            open(ids);
        } else if (store) {
            // With no palette to open, the click ends in an info notice instead; it quotes the
            // item's title without its ellipsis.
            MailStore::Notice notice;
            notice.text = localized("“%@” isn’t available yet.", {QString(title).remove(QStringLiteral("…"))});
            notice.kind = MailStore::Notice::Kind::info;
            store->notices().setNotice(notice);
        }
    }, menu));
}

void addChooseItem(QMenu *menu, const QPointer<MailStore> &store, const QString &accountID)
{
    menu->addAction(new ClosureMenuItem(localized("Choose Folders…"), [store, accountID] {
        if (store)
            store->requests().requestMoveFolders(accountID);
    }, menu));
}

// How the two forms differ.
struct Form {
    bool full = false;   // role icons and disabled folders that hold every message
};

// Whether every stored message among the ids lies in the folder (also when
// none is stored).
bool holdsAll(const MailStore &store, const QStringList &ids, const QString &folderID)
{
    // One stored message in another folder settles it. With a and b in the folder and c not
    // stored, c is skipped and the answer is true.
    for (const QString &id : ids)
        if (const auto m = store.message(id); m && (*m)->folderID != folderID)
            return false;
    return true;
}

// Needs a node that has a folder and a store that isn't null; addNodes checks the first, the
// menu's entry points the second.
void addLeaf(QMenu *menu, const FolderNode &node, MailStore *store, const QStringList &ids, Form form)
{
    // A level's name is the server's or an agent's: drawn as it is, with what it hides marked.
    QAction *item = moveItem(text::shownInLine(node.name, text::BidiControls::marked), store, ids, *node.folder, menu);
    const bool label = store->gmailLabels().isLabelFolder(*node.folder);
    // The full form gives each folder an icon of 16, the plain one marks just labels, at 14.
    // Disabling also belongs to the full form, so the plain one offers a folder the messages are
    // already in.
    if (form.full)
        item->setIcon(iconOf(folderIcon(*node.folder, store->gmailLabels()), menu, 16));
    else if (label)
        item->setIcon(iconOf(HugeIcon::label, menu, 14));
    if (form.full)
        item->setEnabled(!holdsAll(*store, ids, node.folder->id()));
    menu->addAction(item);
}

void addNodes(QMenu *menu, const QList<FolderNode> &nodes, MailStore *store, const QStringList &ids, Form form)
{
    for (const FolderNode &node : nodes) {
        if (isLeaf(node)) {
            // A leaf with no folder behind it has nothing to move to and is left out.
            if (node.folder)
                addLeaf(menu, node, store, ids, form);
            continue;
        }
        QMenu *sub = menu->addMenu(text::shownInLine(node.name, text::BidiControls::marked));
        if (node.folder && store->gmailLabels().isLabelFolder(*node.folder))
            sub->menuAction()->setIcon(iconOf(HugeIcon::label, menu, form.full ? 16 : 14));
        // Choosing a submenu's title only opens it, so a folder with children is repeated as the
        // first item inside. "Work" holding "Clients" gives a submenu "Work" with Work, a
        // separator, then Clients. A level that is just part of a path has no such item.
        if (node.folder) {
            addLeaf(sub, node, store, ids, form);
            sub->addSeparator();
        }
        addNodes(sub, *node.children, store, ids, form);
    }
}

void addAccountItems(QMenu *menu, const MailAccount &account, MailStore *store, const QStringList &ids, Form form)
{
    const auto [shown, hidden] = store->moveChoices().moveFolders(account.id);
    addNodes(menu, nodes(shown), store, ids, form);
    if (!hidden.isEmpty())
        addNodes(menu->addMenu(localized("More Folders")), nodes(hidden), store, ids, form);
}

void addOtherAccounts(QMenu *menu, const MailAccount &account, MailStore *store, const QStringList &ids, Form form)
{
    // Fetched before anything is added, so an account with no others to offer gets neither the
    // separator nor an empty submenu.
    const QList<MailAccount> others = otherAccounts(account, *store);
    if (others.isEmpty())
        return;
    menu->addSeparator();
    QMenu *other = menu->addMenu(localized("Other Accounts"));
    for (const MailAccount &a : others)
        addAccountItems(other->addMenu(a.displayName()), a, store, ids, form);
}

} // namespace

QList<FolderNode> nodes(const QList<MailFolder> &folders)
{
    QList<FolderNode> out;
    // Role folders get no children, which makes addNodes treat them as plain items ahead of the
    // tree.
    for (const MailFolder &f : folders)
        if (f.role != Role::custom)
            out.append(FolderNode{f.id(), f.title(), f, std::nullopt});
    out.append(FolderNode::tree(folders));
    return out;
}

QList<MailAccount> otherAccounts(const MailAccount &account, const MailStore &store)
{
    QList<MailAccount> out;
    for (const MailAccount &a : store.directory().activeAccounts()) {
        if (a.id == account.id)
            continue;
        // An account without a session is left out as well as one whose session can't append.
        const auto session = store.directory().session(a.id);
        if (session && session->canAppendRaw())
            out.append(a);
    }
    return out;
}

HugeIcon folderIcon(const MailFolder &folder, const GmailLabels &gmailLabels)
{
    // The label test comes first, so a label folder shows the label icon whatever role it carries.
    if (gmailLabels.isLabelFolder(folder))
        return HugeIcon::label;
    return folderRoleIcon(folder.role);
}

QMenu *makeMenu(MailStore *store, const MailAccount &account, const QStringList &ids, const OpenPalette &openPalette,
                QWidget *parent)
{
    // Made before the store is checked: the caller gets a titled, empty menu for a null store,
    // never a null pointer.
    auto *menu = new QMenu(localized("Move To"), parent);
    if (!store)
        return menu;
    const QPointer<MailStore> kept(store);
    addPaletteItem(menu, kept, ids, openPalette);
    menu->addSeparator();
    addAccountItems(menu, account, store, ids, Form{false});
    addOtherAccounts(menu, account, store, ids, Form{false});
    menu->addSeparator();
    addChooseItem(menu, kept, account.id);
    return menu;
}

void addFullItems(QMenu *menu, MailStore *store, const MailAccount &account, const QStringList &ids,
                  const OpenPalette &openPalette)
{
    if (!store)
        return;
    const QPointer<MailStore> kept(store);
    const QList<QPair<MailFolder, MailStore::MoveHint>> recents = store->moveChoices().moveSuggestions(ids, 3);
    // The heading and its separator appear only when there are suggestions, so the menu doesn't
    // start with an empty section.
    if (!recents.isEmpty()) {
        addMenuHeading(menu, localized("Recent"));
        // A folder of another account is told apart by its account's name: "Plans" in the account
        // "Home" reads "Home · Plans". If that account can't be found, the bare path stays.
        const bool manyAccounts = store->directory().accounts().size() > 1;
        for (const auto &[folder, hint] : recents) {
            QString title = folder.displayPath();
            if (manyAccounts && folder.accountID() != account.id)
                if (const auto other = store->directory().account(folder.accountID()))
                    title = other->displayName() + QStringLiteral(" · ") + title;
            QAction *item = moveItem(title, kept, ids, folder, menu);
            item->setIcon(iconOf(folderIcon(folder, store->gmailLabels()), menu, 16));
            menu->addAction(item);
        }
        menu->addSeparator();
    }
    addPaletteItem(menu, kept, ids, openPalette);
    menu->addSeparator();
    addAccountItems(menu, account, store, ids, Form{true});
    addOtherAccounts(menu, account, store, ids, Form{true});
    menu->addSeparator();
    addChooseItem(menu, kept, account.id);
}

} // namespace qb::MoveTo
