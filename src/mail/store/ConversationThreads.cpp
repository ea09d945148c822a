#include "mail/store/ConversationThreads.h"

#include "mail/store/ConversationGroups.h"
#include "mail/store/StoredMessages.h"

#include <numeric>
#include <vector>

namespace qb {

// The set threaded by the list's own grouping, every message shown and no
// companion: one rule for both.
QList<QStringList> conversationThreads(const QList<MailMessage> &messages, const QSet<QString> &ownAddresses)
{
    const StoredMessages table = StoredMessages::loaded(std::vector<MailMessage>(messages.cbegin(), messages.cend()));
    std::vector<StoredMessages::Slot> all(std::size_t(table.endSlot()));
    std::iota(all.begin(), all.end(), StoredMessages::Slot(0));
    GroupingScope scope;
    scope.own = ownAddresses;
    ConversationGroups groups;
    groups.refresh(Mailbox::allInboxes(), table, scope, all);
    QList<QStringList> out = groups.groups();
    // A second copy of a Message-ID is not pooled: it stands alone rather than go missing.
    QSet<QString> grouped;
    for (const QStringList &ids : std::as_const(out))
        for (const QString &id : ids)
            grouped.insert(id);
    for (const MailMessage &m : messages)
        if (!grouped.contains(m.id())) {
            grouped.insert(m.id());
            out.append(QStringList{m.id()});
        }
    return out;
}

} // namespace qb
