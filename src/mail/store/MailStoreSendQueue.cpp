// The store's side of the undo-send queue (SendQueue): what a queued send
// needs of the list, the notices and the waiting sends.

#include "mail/store/MailStore.h"
#include "mail/store/StoreHelpers.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"

namespace qb {

template<>
SendQueue::Host MailStore::hostFor<SendQueue>()
{
    SendQueue::Host host;
    host.keepWaiting = [this](const Draft &draft, const QUuid &id, const std::optional<QString> &messageID) {
        m_scheduled->keepForRetry(draft, id, messageID);
    };
    host.keepUnsendable = [this](const PendingSend &send, const QString &why) {
        // It stays, marked, in Scheduled.
        ScheduledSend kept(send.id, send.draft, send.began);
        kept.serverMessageID = send.messageID;
        m_scheduled->keepFailed(std::move(kept), why);
    };
    host.goingChanged = [this] { tell(Property::goingSends); };
    return host;
}

} // namespace qb
