// The store's side of refreshing mailboxes (MailboxRefresh).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"

namespace qb {

template<>
MailboxRefresh::Host MailStore::hostFor<MailboxRefresh>()
{
    MailboxRefresh::Host host;
    host.sourceFolders = [this](const Mailbox &mailbox) { return sourceFolders(mailbox); };
    host.reload = [this](QString folderID, bool quietly, bool retries, std::function<void()> listed) {
        return m_folderListing->reload(std::move(folderID), quietly, retries, std::move(listed));
    };
    host.reloadFolders = [this](QString accountID) { return reloadFolders(std::move(accountID)); };
    host.findSmartFolderOnServer = [this](QString id) { return m_search->findSmartFolderOnServer(std::move(id)); };
    host.storeFound = [this](const QList<MailMessage> &found) {
        changeMessages({}, [&](StoredMessages &table) {
            for (const MailMessage &m : found)
                table.append(m);
        });
    };
    host.loadPreviews = [this](QList<MailMessage> messages, MailFolder folder) -> QCoro::Task<void> {
        co_await m_folderListing->loadPreviews(messages, folder, std::chrono::milliseconds(0), true);
    };
    return host;
}

} // namespace qb
