// The store side of the Gmail labels on messages (GmailLabels).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
GmailLabels::Host MailStore::hostFor<GmailLabels>()
{
    GmailLabels::Host host;
    host.changeMessages = [this](ChangeHints hints, const GmailLabels::Change &change) { changeMessages(hints, change); };
    host.writing = serverWriting();
    return host;
}

} // namespace qb
