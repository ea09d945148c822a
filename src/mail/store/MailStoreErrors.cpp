// What the error line and toasts (Notices) and failed listings (LoadTrouble)
// need of the store.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"
#include "mail/model/MailUsage.h"
#include "platform/network/NetworkWatcher.h"

namespace qb {

template<>
Notices::Host MailStore::hostFor<Notices>()
{
    Notices::Host host;
    host.tell = [this](Notices::Part part) {
        switch (part) {
        case Notices::Part::lastError: tell(Property::lastError); break;
        case Notices::Part::lastErrorKind: tell(Property::lastErrorKind); break;
        case Notices::Part::lastErrorHelp: tell(Property::lastErrorHelp); break;
        case Notices::Part::notice: tell(Property::notice); break;
        }
    };
    return host;
}

template<>
LoadTrouble::Host MailStore::hostFor<LoadTrouble>()
{
    LoadTrouble::Host host;
    host.isOnline = [] { return NetworkWatcher::isOnline(); };
    host.signInRefused = [this](const QString &accountID, std::exception_ptr failure) {
        if (m_sessions)
            m_sessions->fail(accountID, failure);
    };
    // Only a ready account, or one showing the line told before, takes the
    // folder's trouble: a failed sign-in says more.
    host.folderTrouble = [this](const QString &accountID, const QString &was, std::optional<QString> now) {
        const auto s = m_folderSyncState.status().constFind(accountID);
        if (s == m_folderSyncState.status().constEnd())
            return;
        const bool told = s->kind == AccountStatus::Kind::failed && !was.isEmpty() && s->message == was;
        if (s->kind != AccountStatus::Kind::ready && !told)
            return;
        m_folderSyncState.setStatus(accountID, now ? AccountStatus::failed(*now) : AccountStatus::ready());
    };
    return host;
}

} // namespace qb
