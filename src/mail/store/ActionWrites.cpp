/*
 * Sends server writes through one pacer and keeps an undo stack whose steps call back into the
 * owners of read state and moves. Each step holds only a weak pointer to this object, so a step
 * run after it is gone does nothing. Read and alternating steps register their inverse before they
 * act, while a move step hands its list to the move owner and registers nothing itself.
 */
#include "mail/store/ActionWrites.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/Notices.h"
#include "mail/store/WriteLinks.h"

namespace qb {

ActionWrites::ActionWrites(BackgroundTasks &background, Notices &notices)
    : m_background(background), m_notices(notices), m_alive(std::make_shared<ActionWrites *>(this)) {}

QCoro::Task<void> ActionWrites::persisting(bool waitingOutLimits, std::optional<QString> account, WritePacer::Body body)
{
    // Installed at the first write and then kept. The weak pointer lets a failure reported after
    // this object is gone pass without touching m_notices.
    if (!m_pacer.onPassingFailure) {
        const std::weak_ptr<ActionWrites *> alive = m_alive;
        m_pacer.onPassingFailure = [alive](const QString &accountID, const std::exception &error) {
            if (const auto self = alive.lock())
                (*self)->m_notices.noteCrowded(accountID, error);
        };
    }
    co_await m_pacer.persisting(waitingOutLimits, std::move(account), std::move(body));
}

QCoro::Task<store::HeldFailure> ActionWrites::failureOfWrite(WritePacer::Body write)
{
    std::exception_ptr failure;
    try {
        co_await persisting(true, std::nullopt, std::move(write));
    } catch (...) {
        // Catches everything, cancellation included, so the caller learns of a failure only by
        // looking at the result.
        failure = std::current_exception();
    }
    co_return store::HeldFailure{failure};
}

void ActionWrites::registerReadUndo(bool carried, QStringList ids, QString name)
{
    const std::weak_ptr<ActionWrites *> alive = m_alive;
    m_undo.registerUndo(name, [alive, carried, ids, name] {
        const auto self = alive.lock();
        if (!self)
            return;
        // If the action left the messages read (carried false), undo marks them unread and
        // registers a step with true, whose own undo marks them read again.
        const bool value = !carried;
        (*self)->registerReadUndo(value, ids, name);
        (*self)->m_background.keep(TaskHandle::spawn([alive, value, ids](CancellationToken) -> QCoro::Task<void> {
            if (ActionWrites *writes = liveOwner(alive); writes && writes->m_reads)
                co_await writes->m_reads->markUnreadAgain(value, ids);
        }));
    });
    m_undo.setActionName(name);
}

void ActionWrites::registerMoveUndo(const QList<store::MoveStep> &steps, const QString &name)
{
    const std::weak_ptr<ActionWrites *> alive = m_alive;
    m_undo.registerUndo(name, [alive, steps, name] {
        if (const auto self = alive.lock(); self && (*self)->m_moves)
            (*self)->m_moves->undoMoveSteps(steps, name);
    });
    m_undo.setActionName(name);
}

void ActionWrites::registerAlternatingUndo(const QString &name, std::function<void(bool)> apply, bool value)
{
    const std::weak_ptr<ActionWrites *> alive = m_alive;
    m_undo.registerUndo(name, [alive, name, apply, value] {
        const auto self = alive.lock();
        if (!self)
            return;
        (*self)->registerAlternatingUndo(name, apply, !value);
        // Starting from true, successive runs apply true, false, true.
        apply(value);
    });
}

} // namespace qb
