// A folder the user picked for some messages (the move palette, a drop on a
// sidebar row): remembered for the Move To hints, counted, then moved.

#include "mail/store/MailStore.h"

namespace qb {

QCoro::Task<void> MailStore::moveToPickedFolder(QStringList ids, QString folderID)
{
    moveHints(ids, folderID);
    const auto target = folder(folderID);
    bool acrossAccounts = false;
    for (const QString &id : std::as_const(ids))
        if (const MailMessage *m = m_messages.find(id); m && (!target || m->accountID() != target->accountID())) {
            acrossAccounts = true;
            break;
        }
    if (m_hooks.onAnalytics)
        m_hooks.onAnalytics(QStringLiteral("moved"), {{QStringLiteral("acrossAccounts"), acrossAccounts}});
    co_await move(ids, folderID, true, std::nullopt, true, false);
}

} // namespace qb
