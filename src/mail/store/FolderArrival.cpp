#include "mail/store/FolderArrival.h"

#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreSignals.h"
#include "platform/base/Async.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace qb {

FolderArrival::State FolderArrival::state(const StoreDirectory &directory, const QString &folderID, Needs needs)
{
    if (const MailFolder *folder = directory.folderIndex().byID(folderID))
        return needs == Needs::folder || directory.hasSession(folder->accountID()) ? State::arrived : State::waiting;
    // Without accounts nothing has been said yet; with them, each account's
    // folders once in (from the restore or its sign-in) tell whether it's one of them.
    const QList<MailAccount> &accounts = directory.accounts();
    if (accounts.isEmpty())
        return State::waiting;
    QSet<QString> listed;
    for (const MailFolder &f : directory.folders())
        listed.insert(f.accountID());
    const bool allIn = std::all_of(accounts.cbegin(), accounts.cend(), [&](const MailAccount &a) {
        return directory.isPaused(a.id) || listed.contains(a.id);
    });
    return allIn ? State::gone : State::waiting;
}

QCoro::Task<bool> FolderArrival::wait(StoreSignals &storeSignals, const StoreDirectory &directory, QString folderID,
                                      Needs needs)
{
    // The directory goes with the store, before its signals: while they're
    // here after a wait, so is it.
    QPointer<StoreSignals> alive(&storeSignals);
    for (;;) {
        switch (state(directory, folderID, needs)) {
        case State::arrived: co_return true;
        case State::gone: co_return false;
        case State::waiting: break;
        }
        // Folders come with the restore and the sign-ins' lists; a session
        // comes with its account's status turning ready.
        try {
            co_await waitForSignal(alive.data(), &StoreSignals::changed, std::chrono::milliseconds(-1));
        } catch (const CancelledError &) {
            co_return false;
        }
        if (!alive)
            co_return false;
    }
}

} // namespace qb
