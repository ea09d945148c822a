// What a follow-up reminder needs of the Sent folder before it fires: the
// folder listed once in this run, so that the sent message is stored.
// Replaced by the Sent-history fill (`fillSent`) when the watching branch lands.

#include "mail/store/MailStore.h"

namespace qb {

QCoro::Task<void> MailStore::listSentBeforeReminding(QString accountID)
{
    const auto sent = roleFolder(MailFolder::Role::sent, accountID);
    if (!sent || m_loadedFolders.contains(sent->id()) || !m_sessions.contains(accountID))
        co_return;
    co_await reload(sent->id(), true);
}

} // namespace qb
