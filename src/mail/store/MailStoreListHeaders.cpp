// List and bulk-mail headers asked per folder, the message shown in the
// detail pane, and how long opening a message took.

#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Logging.h"

namespace qb {

// Asks the servers for the list headers of these messages, one request per batch, and writes each
// answer to the table before the next batch is asked. A batch that fails is logged and reported,
// and the others still run. The store can be destroyed during a wait, so it is checked after each
// one.
QCoro::Task<void> MailStore::loadListHeaders(QStringList ids)
{
    QPointer<MailStore> self(this);
    QList<MailMessage> asking;
    for (const QString &id : ids) {
        const MailMessage *m = m_messages.find(id);
        // Batches are asked by UID, so a message without one can't be looked up on the server.
        if (!m || !(*m)->uid)
            continue;
        // A message is skipped only when the flag is set and traits are stored; with either
        // missing it is asked again.
        if ((*m)->listHeadersRead != true || !(*m)->traits)
            asking.append(*m);
    }
    for (const MailMessage &m : std::as_const(asking))
        m_counts.noteTraitsAsked(m.id());
    const QList<BodyBatch> batches = m_bodies.bodyBatches(asking);
    for (const BodyBatch &batch : batches) {
        std::map<MailSession::UID, ListHeaders> answer;
        std::exception_ptr failure;
        try {
            answer = co_await batch.session->listHeaders(batch.uids, batch.path);
        } catch (...) {
            // Kept for later instead of handled here, so that the check on the store comes before
            // anything touches its members.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            store::withFailure(failure, [&](const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("list headers: %1").arg(describeMailError(e));
                std::optional<MailAccount> acc;
                // The account comes from the first message of the batch still stored. If none is
                // left, the error is reported without an account.
                for (const QString &id : batch.ids)
                    if (const MailMessage *m = m_messages.find(id)) {
                        acc = account(m->accountID());
                        break;
                    }
                m_notices.reportError(e, QStringLiteral("loadListHeaders(of:)"), acc, false, false);
                return 0;
            });
            continue;
        }
        // Slots and UIDs are looked up after the wait, because the table may have changed
        // meanwhile. Messages now gone or without a UID drop out.
        QList<QPair<Slot, quint32>> found;
        for (const QString &id : batch.ids)
            if (const auto slot = m_messages.slotOf(id); slot && m_messages.at(*slot)->uid)
                found.append({*slot, *m_messages.at(*slot)->uid});
        if (found.isEmpty())
            continue;
        ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.contentOnly = true;
        hints.quietly = !m_listState.changeTouchesSelection(batch.ids);
        changeMessages(hints, [&](StoredMessages &table) {
            for (const auto &[slot, uid] : std::as_const(found)) {
                const auto headers = answer.find(uid);
                table.update(slot, [&](MailMessageFields &f) {
                    // A message the server said nothing about counts as read with empty traits.
                    f.unsubscribe = headers != answer.end() ? headers->second.unsubscribe : std::nullopt;
                    f.traits = headers != answer.end() ? headers->second.traits : MailTraits();
                    f.listHeadersRead = true;
                });
            }
        });
    }
}

// The steps run strictly in turn: the body first, as the user waits for it, then the read mark,
// then the list headers.
QCoro::Task<void> MailStore::loadShownMessage(QString id)
{
    QPointer<MailStore> self(this);
    const QStringList one{id};
    co_await m_bodies.loadBodies(one, true);
    if (!self)
        co_return;
    logOpenTime(QStringLiteral("bodies ready"));
    co_await markRead(one);
    if (!self)
        co_return;
    co_await loadListHeaders(one);
}

// Gives the milliseconds since the opening began, or nothing when no opening is being timed or ten
// seconds have passed: 9,999 ms is logged, 10,000 ms is not. The start time is left in place, so
// later stages measure from the same moment.
std::optional<qint64> MailStore::logOpenTime(const QString &stage)
{
    if (!m_openStarted)
        return std::nullopt;
    const auto elapsed = ContinuousClock::now() - *m_openStarted;
    if (elapsed >= std::chrono::seconds(10))
        return std::nullopt;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    qCInfo(lcMail).noquote() << QStringLiteral("open: %1 after %2 ms").arg(stage).arg(ms);
    return ms;
}

// The batch is taken by value, so its UIDs and path stay alive in the coroutine while the server
// is asked.
QCoro::Task<void> MailStore::markBatchSeen(BodyBatch batch)
{
    co_await batch.session->setSeen(true, batch.uids, batch.path);
}

} // namespace qb
