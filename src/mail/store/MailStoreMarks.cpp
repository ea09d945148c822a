// What stars, pins and local labels need of the store.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
MessageMarks::Host MailStore::hostFor<MessageMarks>()
{
    MessageMarks::Host host;
    host.messageKey = [](const MailMessage &message) { return messageKey(message); };
    host.bumpUrgentTick = [this] { bumpUrgentTick(); };
    host.changeMessages = [this](ChangeHints hints, const MessageMarks::Change &change) { changeMessages(hints, change); };
    host.writeFlags = [this](QList<MailMessage> changing, FlagWrites::Write write) {
        m_flags->keepUnsent(changing, write);
        return m_flags->write(folderBatches(changing), std::move(write));
    };
    return host;
}

} // namespace qb
