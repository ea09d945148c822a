// What label keywords on the servers need of the store.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"


namespace qb {

template<>
KeywordLabels::Host MailStore::hostFor<KeywordLabels>()
{
    KeywordLabels::Host host;
    host.labels = [this]() -> MailLabels & { return *m_labels; };
    host.messageKey = [](const MailMessage &message) { return messageKey(message); };
    return host;
}

} // namespace qb
