// The store side of listing a folder (FolderListing).

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "mail/database/MailCache.h"
#include "StoreHosts.h"

namespace qb {

template<>
FolderListing::Host MailStore::hostFor<FolderListing>()
{
    FolderListing::Host host;
    host.changeMessages = [this](ChangeHints hints, const std::function<void(StoredMessages &)> &change) {
        changeMessages(hints, change);
    };
    host.holdTells = [this] { return m_tells.holdTells(); };
    host.releaseTells = [this](int hold) { m_tells.releaseHold(hold); };
    host.waitOutOpening = [this] { return waitOutOpening(); };
    return host;
}

} // namespace qb
