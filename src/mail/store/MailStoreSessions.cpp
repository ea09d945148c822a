// The store's side of the accounts' sessions (AccountSessions): opening
// every account.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/AccountSessions.h"

namespace qb {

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

} // namespace qb
