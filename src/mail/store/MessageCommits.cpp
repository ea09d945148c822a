/*
 * Stores arrived messages and takes vanished ones out, each as one commit whose hints are worked
 * out from the list's selection before the table is edited.
 */
#include "mail/store/MessageCommits.h"

#include "mail/store/ListState.h"
#include "mail/store/StoredMessages.h"

namespace qb {

void commitArrived(MessageCommits &changes, const ListState &list, const QList<MailMessage> &messages)
{
    QSet<QString> ids;
    for (const MailMessage &m : messages)
        ids.insert(m.id());
    store::ChangeHints hints;
    // Needs the whole id set first: one selected message among them makes the entire commit a loud
    // one.
    hints.quietly = !list.changeTouchesSelection(ids);
    changes.changeMessages(hints, [&](StoredMessages &table) {
        for (const MailMessage &m : messages)
            table.append(m);
    });
}

void commitVanished(MessageCommits &changes, const ListState &list, const QSet<QString> &ids)
{
    store::ChangeHints hints;
    hints.quietly = !list.changeTouchesSelection(ids);
    changes.changeMessages(hints, [&](StoredMessages &table) { table.removeIDs(ids); });
}

} // namespace qb
