/*
 * Works out what an Empty command covers and how many messages that is. mailboxToEmpty() picks the
 * mailbox, emptiableFolders() turns a mailbox into folder ids, and emptiableCount() sums over
 * those same ids, so the count and the folders follow one rule.
 */
#include "ui/window/Emptying.h"

#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/StoreDirectory.h"

#include <algorithm>

namespace qb {

QStringList emptiableFolders(const MailStore &store, const Mailbox &mailbox)
{
    const auto emptiable = [](MailFolder::Role r) { return r == MailFolder::Role::trash || r == MailFolder::Role::spam; };
    QStringList out;
    if (mailbox.kind() == Mailbox::Kind::folder) {
        if (const auto folder = store.directory().folder(mailbox.id()); folder && emptiable(folder->role))
            out.append(folder->id());
    } else if (mailbox.kind() == Mailbox::Kind::all && emptiable(mailbox.role())) {
        // Accounts that are not active are left out, and one with no folder of the role adds
        // nothing.
        for (const MailAccount &a : store.directory().activeAccounts())
            if (const auto folder = store.directory().roleFolder(mailbox.role(), a.id))
                out.append(folder->id());
    }
    return out;
}

qint64 emptiableCount(const MailStore &store, const Mailbox &mailbox)
{
    qint64 sum = 0;
    // The larger is taken per folder, before summing: server 10 and stored 4, then server 0 and
    // stored 3, give 10 + 3 = 13.
    for (const QString &id : emptiableFolders(store, mailbox))
        sum += std::max(store.folderSyncState().totals().value(id), store.mailboxCounts().loadedInFolder(id).total);
    return sum;
}

Mailbox mailboxToEmpty(const MailStore &store, MailFolder::Role role)
{
    const Mailbox &selected = store.listState().selectedMailbox();
    if (selected.kind() == Mailbox::Kind::folder)
        if (const auto folder = store.directory().folder(selected.id()); folder && folder->role == role)
            return selected;
    return Mailbox::all(role);
}

} // namespace qb
