// The store's side of the accounts' sessions (AccountSessions): what
// connecting is handed of the accounts, folders and listings, opening every
// account, taking in a listed folder list and the inbox counts after a
// connection.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/NewMail.h"
#include "mail/store/ServerCounts.h"

#include "mail/store/AccountSteps.h"

#include "platform/base/Logging.h"

#include <algorithm>

namespace qb {

namespace {

// A connected account's folders in view, then its inbox.
QCoro::Task<void> loadConnected(QPointer<MailStore> store, QString id)
{
    if (!store)
        co_return;
    const QStringList inView = store->listState().shownFolders();
    for (const QString &folderID : inView) {
        const auto f = store->folder(folderID);
        if (!f || f->accountID() != id)
            continue;
        co_await store->folderListing().reload(folderID, false, true);
        if (!store)
            co_return;
    }
    if (const auto inbox = store->roleFolder(MailFolder::Role::inbox, id);
        inbox && !store->folderSyncState().loadedFolders().contains(inbox->id()))
        co_await store->folderListing().reload(inbox->id(), false, true);
}

} // namespace

QCoro::Task<void> MailStore::loadConnectedFirst(QString accountID)
{
    return loadConnected(QPointer<MailStore>(this), std::move(accountID));
}

QCoro::Task<void> MailStore::afterConnected(QString accountID)
{
    QPointer<MailStore> self(this);
    m_background.keep(TaskHandle::spawn([self, accountID](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_counts->refreshInboxCounts(accountID);
    }));
    co_await watchAndFillIn(self, accountID);
}

QCoro::Task<void> MailStore::openEveryAccount()
{
    QPointer<MailStore> self(this);
    QList<TaskHandle> opening;
    for (const MailAccount &a : std::as_const(m_directory.accounts())) {
        auto open = [self, a](CancellationToken) -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->sessions().connect(a);
        };
        opening.append(TaskHandle::spawn(std::move(open)));
    }
    for (const TaskHandle &t : std::as_const(opening))
        co_await t.join();
}

QCoro::Task<void> watchAndFillIn(QPointer<MailStore> store, QString accountID)
{
    if (!store)
        co_return;
    co_await store->inboxWatches().watchInbox(accountID);
    if (!store)
        co_return;
    co_await store->newMail().fillSent(accountID);
    if (!store)
        co_return;
    if (const auto archive = store->roleFolder(MailFolder::Role::archive, accountID);
        archive && !store->folderSyncState().loadedFolders().contains(archive->id()))
        co_await store->folderListing().reload(archive->id(), false, true);
}

} // namespace qb
