#pragma once

#include "mail/model/MailFolder.h"
#include "mail/store/SearchTypes.h"

#include <QList>

namespace qb {

// Folder lists: Inbox, Drafts, Sent, Archive, Spam, Trash, then the others.
int folderRank(MailFolder::Role role);
// Server searches: Inbox, Sent, Archive, the others, Drafts, Spam, Trash.
int searchRank(MailFolder::Role role);

// The one order of an account's folders: by role, then by title (ordinary
// string order, so capitals come before small letters); stable.
void sortFolders(QList<MailFolder> &folders);
// The order in which a server search visits folders; stable.
void sortServerAsks(QList<store::ServerAsk> &asks);

} // namespace qb
