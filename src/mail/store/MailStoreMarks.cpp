// What stars, pins and local labels need of the store.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
MessageMarks::Host MailStore::hostFor<MessageMarks>()
{
    MessageMarks::Host host;
    host.bumpUrgentTick = [this] { bumpUrgentTick(); };
    host.changeMessages = [this](ChangeHints hints, const MessageMarks::Change &change) { changeMessages(hints, change); };
    return host;
}

} // namespace qb
