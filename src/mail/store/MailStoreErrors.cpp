// What the error line and toasts (Notices) and failed listings (LoadTrouble)
// tell the store.

#include "mail/store/MailStore.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/Notices.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"
#include "mail/model/MailUsage.h"
#include "platform/network/NetworkWatcher.h"

namespace qb {

bool MailStore::isOnline() const { return NetworkWatcher::isOnline(); }

void MailStore::signInRefused(const QString &accountID, std::exception_ptr failure)
{
    if (m_sessions)
        m_sessions->fail(accountID, failure);
}

// Only a ready account, or one showing the line told before, takes the
// folder's trouble: a failed sign-in says more.
void MailStore::folderTrouble(const QString &accountID, const QString &was, std::optional<QString> now)
{
    const auto s = m_folderSyncState.status().constFind(accountID);
    if (s == m_folderSyncState.status().constEnd())
        return;
    const bool told = s->kind == AccountStatus::Kind::failed && !was.isEmpty() && s->message == was;
    if (s->kind != AccountStatus::Kind::ready && !told)
        return;
    m_folderSyncState.setStatus(accountID, now ? AccountStatus::failed(*now) : AccountStatus::ready());
}

void MailStore::listedAgain(const QString &accountID)
{
    if (m_sessions)
        m_sessions->listedAgain(accountID);
}

} // namespace qb
