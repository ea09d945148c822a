// The start of the store, the periodic check, keeping bodies, filling
// bodies into stored messages, and retrying bodies that did not load.

#include "mail/store/MailStore.h"

#include "platform/base/Text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {


} // namespace

void MailStore::keepBackground(TaskHandle task)
{
    m_backgroundLoading.removeIf([](const TaskHandle &t) { return t.isFinished(); });
    m_backgroundLoading.append(std::move(task));
}

std::chrono::seconds MailStore::checkInterval() const
{
    using namespace std::chrono_literals;
    if (failedLoad || !m_sessions.waitingAccounts().isEmpty())
        return 60s;
    const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
    for (const MailAccount &a : m_accounts) {
        const auto s = m_status.constFind(a.id);
        if (s != m_status.constEnd() && s->kind == AccountStatus::Kind::ready && !watching().contains(a.id)
            && !paused.contains(a.id))
            return 120s;
    }
    return 300s;
}

QCoro::Task<void> MailStore::start()
{
    if (m_hasStarted)
        co_return;
    m_hasStarted = true;
    QPointer<MailStore> self(this);
    m_periodicCheck = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
        while (!token.isCancelled()) {
            const auto interval = self ? self->checkInterval() : std::chrono::seconds(300);
            // Time asleep does not count: the check runs on a clock that stops.
            co_await napOn(ClockKind::Monotonic, interval, token);
            if (token.isCancelled())
                break;
            if (self)
                co_await self->checkEveryInbox();
        }
    });
    if (!m_accounts.isEmpty() && m_notifier)
        co_await m_notifier->requestPermission();
    if (!self)
        co_return;
    co_await openEveryAccount();
    if (!self)
        co_return;
    armLaterTimer();
    startHistory();
    keepBackground(TaskHandle::spawn([self](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->handOverLocalSends();
    }));
}

QCoro::Task<void> MailStore::waitOutHold(QString accountID)
{
    QPointer<MailStore> self(this);
    while (self && self->heldFor && self->heldFor->accountID != accountID
           && self->heldFor->until > ContinuousClock::now())
        co_await napOn(ClockKind::Continuous, std::chrono::milliseconds(100));
}

void MailStore::cacheBody(const RemoteBody &body, const MailMessage &message)
{
    if (isBlankBody(body.text, body.html) || !m_cache)
        return;
    m_cache->saveBody(body, message, Date::now());
}

void MailStore::applyBodies(const QList<QPair<QString, RemoteBody>> &bodies)
{
    QList<QPair<Slot, FilledBody>> found;
    QSet<QString> ids;
    for (const auto &[id, body] : bodies)
        if (auto s = m_messages.slotOf(id)) {
            found.append({*s, filledBody(body)});
            ids.insert(id);
        }
    commitBodies(found, ids);
}

void MailStore::commitBodies(const QList<QPair<Slot, FilledBody>> &bodies, const QSet<QString> &ids)
{
    if (bodies.isEmpty())
        return;
    ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.contentOnly = true;
    hints.quietly = !changeTouchesSelection(ids);
    changeMessages(hints, [&](StoredMessages &table) {
        for (const auto &[slot, filled] : bodies)
            table.update(slot, [&](MailMessageFields &f) { applyFilledBody(f, filled); });
    });
}

QCoro::Task<void> MailStore::fillBodies(QList<QPair<QString, RemoteBody>> bodies)
{
    const auto unloaded = [this](const QString &id) {
        const MailMessage *m = m_messages.find(id);
        return m && !(*m)->isBodyLoaded;
    };
    QList<QPair<QString, RemoteBody>> kept;
    for (const auto &pair : std::as_const(bodies))
        if (unloaded(pair.first))
            kept.append(pair);
    if (kept.isEmpty())
        co_return;
    // Turning HTML into text runs off the GUI thread.
    auto make = [kept] {
        QList<QPair<QString, FilledBody>> out;
        for (const auto &[id, body] : kept)
            out.append({id, filledBody(body)});
        return out;
    };
    QPointer<MailStore> self(this);
    QFuture<QList<QPair<QString, FilledBody>>> future = QtConcurrent::run(&m_cacheWork, make);
    const QList<QPair<QString, FilledBody>> filled = co_await future;
    if (!self)
        co_return;
    co_await waitOutOpening();
    if (!self)
        co_return;
    QList<QPair<Slot, FilledBody>> ready;
    QSet<QString> ids;
    for (const auto &[id, body] : filled)
        if (unloaded(id)) {
            ready.append({*m_messages.slotOf(id), body});
            ids.insert(id);
        }
    commitBodies(ready, ids);
}

void MailStore::scheduleBodyRetry(const QStringList &ids)
{
    QStringList fresh;
    for (const QString &id : ids)
        if (!m_bodyRetries.contains(id) && !fresh.contains(id))
            fresh.append(id);
    if (fresh.isEmpty())
        return;
    for (const QString &id : fresh)
        m_bodyRetries.insert(id);
    QPointer<MailStore> self(this);
    keepBackground(TaskHandle::spawn([self, fresh](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->retryBodies(fresh);
    }));
}

QCoro::Task<void> MailStore::retryBodies(QStringList ids)
{
    QPointer<MailStore> self(this);
    const QList<double> delays = m_tuning.bodyRetryDelays;
    const auto release = [&] {
        for (const QString &id : ids)
            self->m_bodyRetries.remove(id);
    };
    qsizetype attempt = 0;
    co_await napOn(ClockKind::Continuous, secondsOf(delays.value(0, 5)));
    while (true) {
        if (!self)
            co_return;
        QSet<QString> shown = m_selection;
        if (const auto c = selectedConversation())
            for (const MailMessage &m : c->messages)
                shown.insert(m.id());
        QStringList due;
        for (const QString &id : ids)
            if (const MailMessage *m = m_messages.find(id); m && shown.contains(id) && !(*m)->isBodyLoaded)
                due.append(id);
        if (due.isEmpty() || isAway()) {
            release();
            co_return;
        }
        co_await loadBodies(due, false);
        if (attempt >= delays.size() - 1) {
            if (self)
                release();
            co_return;
        }
        ++attempt;
        co_await napOn(ClockKind::Continuous, secondsOf(delays[attempt]));
    }
}

} // namespace qb
