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
    return host;
}

} // namespace qb
