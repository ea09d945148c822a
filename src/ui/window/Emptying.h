#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"

#include <QStringList>

namespace qb {

class MailStore;

// The folders that emptying the mailbox empties: the mailbox's own when it
// is a Trash or Spam folder, every account's for all Trash or all Spam;
// none for any other mailbox.
QStringList emptiableFolders(const MailStore &store, const Mailbox &mailbox);
// The messages in them: the server's count or what is stored, the larger.
qint64 emptiableCount(const MailStore &store, const Mailbox &mailbox);
// What an Empty command of the role acts on: the selected mailbox when it
// is a folder of that role, else every folder of that role.
Mailbox mailboxToEmpty(const MailStore &store, MailFolder::Role role);

} // namespace qb
