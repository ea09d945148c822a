// The store's side of sending one message (Sending): what it needs of the
// accounts, the service and the notices.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "mail/store/Sending.h"

#include "mail/model/Localized.h"
#include "mail/service/ImapMailService.h"

namespace qb {

SendTransmit MailStore::transmitter()
{
    const std::shared_ptr<ImapMailService> service = this->service();
    if (!service)
        return {};
    return [service](OutgoingMessage message, MailAccount account, QString secret) {
        return service->send(std::move(message), std::move(account), std::move(secret));
    };
}

void MailStore::playSound(SoundEvent event)
{
    if (m_hooks.onSound)
        m_hooks.onSound(event);
}

} // namespace qb
