// Changes on the servers while they run: the folders they touch stay marked
// until the last overlapping change lands, so listings, counts and rings
// taken meanwhile can be told apart from the state after the change. Rings
// held meanwhile are replayed once the last lands.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/FolderListing.h"
#include "mail/store/ServerCounts.h"

namespace qb {

QCoro::Task<void> MailStore::whileUnderway(QStringList folderIDs, std::function<QCoro::Task<void>()> operation)
{
    const QSet<QString> touched(folderIDs.cbegin(), folderIDs.cend());
    m_underway.begin(touched);

    QPointer<MailStore> self(this);
    // A failed change lands all the same: a mark left behind would hold the
    // folder's rings for good.
    std::exception_ptr failure;
    if (operation) {
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }

    for (const QString &id : touched) {
        if (m_underway.land(id)) {
            // The ring that came while the change ran is answered now, once.
            m_background.keep(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
                if (self)
                    co_await self->m_folderListing->reload(id, true, true);
            }));
        }
    }

    // The servers' counts of every touched folder are asked again, per account.
    QHash<QString, QStringList> byAccount;
    for (const QString &id : touched)
        if (const MailFolder *f = m_directory.folderIndex().byID(id))
            byAccount[f->accountID()].append(id);
    for (auto it = byAccount.cbegin(); it != byAccount.cend(); ++it) {
        const QString accountID = it.key();
        const QStringList ids = it.value();
        m_background.keep(TaskHandle::spawn([self, accountID, ids](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_counts->askFolderCounts(accountID, ids, {});
        }));
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace qb
