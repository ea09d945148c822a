#include "app/StoreLink.h"

#include "platform/base/StartTask.h"
#include "contacts/ContactBook.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/MailStore.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FolderListing.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/SendQueue.h"
#include "mail/store/StoreHelpers.h"
#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <malloc.h>

namespace qb {

StoreLink::StoreLink(MailStore *store, ContactBook *contacts, QObject *parent)
    : QObject(parent), m_store(store), m_contacts(contacts)
{
    Q_ASSERT(store);
}

QCoro::Task<void> StoreLink::restore()
{
    QPointer<StoreLink> self(this);
    QPointer<MailStore> store = m_store;
    if (!store || store->isRestored() || m_restoring)
        co_return;
    m_restoring = true;
    try {
        co_await store->restore();
    } catch (const std::exception &e) {
        // The cache is only a copy of the servers' mail: start empty rather than not at all.
        qCWarning(lcApp) << "app: the mail database could not be restored:" << e.what();
    }
    if (!self)
        co_return;
    m_restoring = false;
    emit restored();
    startTask(giveBackAfterStart(store, m_contacts));
}

QCoro::Task<void> StoreLink::giveBackAfterStart(QPointer<MailStore> store, QPointer<ContactBook> contacts)
{
    // The start's work (the restore, the correspondence and the first
    // contact book built after it) frees much on worker threads; at a
    // million messages the pages left free amount to hundreds of
    // megabytes, kept resident until handed back. Looked at every few
    // seconds, for a few minutes at most.
    for (int look = 0; look < 60; ++look) {
        co_await napOn(ClockKind::Continuous, std::chrono::seconds(3));
        if (!store)
            co_return;
        const ContactBook *book = contacts.data();
        const bool done = store->smartInbox().isCorrespondenceReady()
                          && (!book || (book->passesStarted() > 0 && book->passApplied() == book->passesStarted()));
        if (!done)
            continue;
#ifdef __GLIBC__
        // Off the GUI thread: the trim walks every arena's free memory.
        lettingGo().start([] { malloc_trim(0); });
#endif
        co_return;
    }
}

MailStore *StoreLink::store() const
{
    return m_store;
}

bool StoreLink::isRestored() const
{
    return m_store && m_store->isRestored();
}

QCoro::Task<void> StoreLink::untilRestored()
{
    if (isRestored())
        co_return;
    if (!m_restoring)
        co_await restore();
    else
        co_await waitForSignal(this, &StoreLink::restored, std::chrono::milliseconds(-1));
}

QCoro::Task<void> StoreLink::start()
{
    QPointer<StoreLink> self(this);
    co_await untilRestored();
    if (!self || !m_store)
        co_return;
    co_await m_store->start();
}

QCoro::Task<void> StoreLink::resetSessionsForSleep()
{
    if (QPointer<MailStore> store = m_store)
        co_await store->sessions().resetAll();
}

QCoro::Task<void> StoreLink::resume()
{
    if (QPointer<MailStore> store = m_store)
        co_await store->inboxWatches().resume();
}

QCoro::Task<void> StoreLink::checkIfStale(std::chrono::seconds within)
{
    if (QPointer<MailStore> store = m_store)
        co_await store->inboxWatches().checkIfStale(std::chrono::duration_cast<std::chrono::milliseconds>(within));
}

bool StoreLink::hasPendingOrGoingSends() const
{
    return m_store && (!m_store->sendQueue().pending().isEmpty() || !m_store->sendQueue().going().isEmpty());
}

QCoro::Task<void> StoreLink::flushPendingSends()
{
    if (QPointer<MailStore> store = m_store)
        co_await store->sendQueue().flush();
}

void StoreLink::keepUnflushedSends()
{
    if (m_store)
        m_store->sendQueue().keepLeftByFlush();
}

void StoreLink::saveToCache()
{
    if (m_store)
        m_store->saveToCache();
}

} // namespace qb
