// Opening a message: the one shown in the detail pane (its body, read mark
// and list headers) and how long opening took.

#include "mail/store/MailStore.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ListState.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ReadState.h"

#include "platform/base/Logging.h"

namespace qb {

QCoro::Task<void> MailStore::loadShownMessage(QString id)
{
    QPointer<MailStore> self(this);
    const QStringList one{id};
    co_await m_bodies->loadBodies(one, true);
    if (!self)
        co_return;
    m_listState->logOpenTime(QStringLiteral("bodies ready"));
    co_await m_reads->markRead(one);
    if (!self)
        co_return;
    co_await m_olderMail->loadListHeaders(one);
}

QCoro::Task<void> MailStore::markBatchSeen(BodyBatch batch)
{
    co_await batch.session->setSeen(true, batch.uids, batch.path);
}

} // namespace qb
