// The store side of the folder-wide actions (FolderWide).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
FolderWide::Host MailStore::hostFor<FolderWide>()
{
    FolderWide::Host host;
    host.sourceFolders = [this](const Mailbox &mailbox) { return sourceFolders(mailbox); };
    host.writing = serverWriting();
    host.changeMessages = [this](ChangeHints hints, const FolderWide::Change &change) { changeMessages(hints, change); };
    host.readsWritten = [this](const QSet<QString> &ids) { m_reads->forgetUnsynced(ids); };
    host.askCountsAgain = [this](const QString &accountID, const QStringList &folderIDs) {
        QPointer<MailStore> self(this);
        m_background.keep(TaskHandle::spawn([self, accountID, folderIDs](CancellationToken) -> QCoro::Task<void> {
            QSet<QString> including;
            if (self)
                co_await self->m_counts->askFolderCounts(accountID, folderIDs, including);
        }));
    };
    return host;
}

} // namespace qb
