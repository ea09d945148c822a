// The store side of the folder-wide actions (FolderWide).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
FolderWide::Host MailStore::hostFor<FolderWide>()
{
    FolderWide::Host host;
    host.writing = serverWriting();
    host.changeMessages = [this](ChangeHints hints, const FolderWide::Change &change) { changeMessages(hints, change); };
    return host;
}

} // namespace qb
