#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/smart/FolderLines.h"
#include "ui/kit/HugeIcon.h"

#include <QList>
#include <QStringList>
#include <functional>

class QIcon;
class QMenu;
class QWidget;

namespace qb {

class GmailLabels;
class MailStore;

// The Move To menu for messages of one account, in two forms: the full one
// (recent folders first, role icons, a folder holding every message
// disabled) for the message actions menu, and the plain one (no recents, no
// disabled items, icons only on Gmail labels) for the row menu and the move
// swipe. Both list the account's shown folders, "More Folders" for the ones
// hidden in the move-folders sheet, the other accounts that take appended
// mail, "Search Folders…" and "Choose Folders…".
namespace MoveTo {

// Role folders first, in the given order, then the custom folders as a tree
// by their paths.
QList<FolderNode> nodes(const QList<MailFolder> &folders);
// The other accounts offered: active ones with an open session that can
// append raw messages, in the store's order.
QList<MailAccount> otherAccounts(const MailAccount &account, const MailStore &store);
// The icon of a folder: the label icon for a Gmail label, else its role's.
HugeIcon folderIcon(const MailFolder &folder, const GmailLabels &gmailLabels);

// Opens the move palette for the ids; without one the item says it isn't
// available yet.
using OpenPalette = std::function<void(const QStringList &ids)>;

// The plain form. The caller owns the menu.
QMenu *makeMenu(MailStore *store, const MailAccount &account, const QStringList &ids, const OpenPalette &openPalette,
                QWidget *parent);
// The full form, added to `menu`.
void addFullItems(QMenu *menu, MailStore *store, const MailAccount &account, const QStringList &ids,
                  const OpenPalette &openPalette);

} // namespace MoveTo

} // namespace qb
