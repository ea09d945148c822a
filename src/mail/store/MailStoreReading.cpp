// What the read state needs of the store.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
ReadState::Host MailStore::hostFor<ReadState>()
{
    ReadState::Host host;
    host.belongsToMailbox = [this](const Mailbox &mailbox, const MailMessage &message) {
        return belongsToMailbox(mailbox, message);
    };
    host.changeMessages = [this](ChangeHints hints, const ReadState::Change &change) { changeMessages(hints, change); };
    host.whileUnderway = [this](QStringList folderIDs, std::function<QCoro::Task<void>()> operation) {
        return whileUnderway(std::move(folderIDs), std::move(operation));
    };
    return host;
}

} // namespace qb
