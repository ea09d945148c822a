// The start of the store, the periodic check, and the background work it keeps.

#include "mail/store/MailStore.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/MailNotifier.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/HistoryBackfill.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SentCopies.h"
#include "mail/settings/StorePreferences.h"

#include "platform/base/Text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

std::chrono::seconds MailStore::checkInterval() const
{
    using namespace std::chrono_literals;
    if (m_loadTrouble->failed() || !m_sessions->waitingAccounts().isEmpty())
        return 60s;
    const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
    for (const MailAccount &a : m_directory.accounts()) {
        const auto s = m_folderSyncState.status().constFind(a.id);
        if (s != m_folderSyncState.status().constEnd() && s->kind == AccountStatus::Kind::ready && !m_inboxWatches->watching().contains(a.id)
            && !paused.contains(a.id))
            return 120s;
    }
    return 300s;
}

QCoro::Task<void> MailStore::start()
{
    if (m_sessions->hasStarted())
        co_return;
    m_sessions->markStarted();
    QPointer<MailStore> self(this);
    m_periodicCheck = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
        while (!token.isCancelled()) {
            const auto interval = self ? self->checkInterval() : std::chrono::seconds(300);
            // Time asleep does not count: the check runs on a clock that stops.
            co_await napOn(ClockKind::Monotonic, interval, token);
            if (token.isCancelled())
                break;
            if (self)
                co_await self->inboxWatches().checkEveryInbox();
        }
    });
    if (!m_directory.accounts().isEmpty() && m_notifier)
        co_await m_notifier->requestPermission();
    if (!self)
        co_return;
    // An account that can't sign in now is tried again within seconds, not
    // at the next periodic check.
    m_sessions->retrySignIns();
    // What falls due later and the work the last run owed wait for the
    // accounts' sessions, never for their listings and previews.
    // Named, not made among the awaited call's arguments: g++ 12 let such a
    // temporary's captures go twice.
    std::function<void()> startOwedWork = [self] {
        if (!self)
            return;
        self->m_later.arm();
        self->m_history->start();
        // The copies in Sent that the last run still owed.
        self->m_background.keep(TaskHandle::spawn([self](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->sentCopies().finish();
        }));
        self->m_background.keep(TaskHandle::spawn([self](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->scheduler().handOverLocal();
        }));
    };
    co_await openEveryAccount(std::move(startOwedWork));
}

void MailStore::loadInBackground(std::function<QCoro::Task<void>(MailStore &)> operation)
{
    QPointer<MailStore> self(this);
    m_background.keep(TaskHandle::spawn([self, operation](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await operation(*self);
    }));
}

} // namespace qb
