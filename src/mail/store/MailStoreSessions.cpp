// The store's side of the accounts' sessions (AccountSessions): opening
// every account.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderSyncState.h"

#include "platform/base/Wakeup.h"

#include <algorithm>

namespace qb {

QCoro::Task<void> MailStore::openEveryAccount(std::function<void()> opened)
{
    QPointer<MailStore> self(this);
    QList<QPair<QString, TaskHandle>> opening;
    for (const MailAccount &a : std::as_const(m_directory.accounts())) {
        auto open = [self, a](CancellationToken) -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->sessions().connect(a);
        };
        opening.append({a.id, TaskHandle::spawn(std::move(open))});
    }
    if (opened) {
        // An account is open once its session is in and no longer connecting,
        // or once its connection ended (failed, paused, no password): what
        // follows, listings and their previews, is no one's to wait for here.
        const auto done = Wakeup::create();
        const auto check = [self, opening, waiting = std::weak_ptr<Wakeup>(done)] {
            const std::shared_ptr<Wakeup> done = waiting.lock();
            if (!self || !done || done->isWoken())
                return;
            const auto isOpen = [&](const QPair<QString, TaskHandle> &o) {
                if (o.second.isFinished())
                    return true;
                const auto status = self->m_folderSyncState.status().constFind(o.first);
                return self->m_directory.hasSession(o.first) && status != self->m_folderSyncState.status().constEnd()
                       && status->kind != AccountStatus::Kind::connecting;
            };
            if (std::all_of(opening.cbegin(), opening.cend(), isOpen))
                done->wake();
        };
        QObject::connect(&m_signals, &StoreSignals::changed, done->context(), [check](Property p) {
            if (p == Property::status)
                check();
        });
        for (const auto &o : std::as_const(opening))
            TaskHandle::spawn([task = o.second, check](CancellationToken) -> QCoro::Task<void> {
                co_await task.join();
                check();
            });
        check();
        co_await done->wait();
        if (!self)
            co_return;
        opened();
    }
    for (const auto &o : std::as_const(opening))
        co_await o.second.join();
}

} // namespace qb
