/*
 * A transfer runs here as a chain of phases: the owner confirms, a code is made and its package
 * uploaded, the code is shown, and the relay is polled until the package is taken or the code runs
 * out. A code that runs out leads back to making a new one while the confirmation still holds. Two
 * counters keep overlapping coroutines apart: one retires older polling loops, the other tells a
 * code in the making that it was cancelled. The coroutines that go on using the session after a
 * wait first check that it still exists.
 */
#include "sync/PhoneTransferSession.h"

#include "platform/base/StartTask.h"
#include "platform/applock/OwnerAuthenticator.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <QPointer>

namespace qb {

PhoneTransferSession::PhoneTransferSession(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return Date::now(); };
}

PhoneTransferSession::~PhoneTransferSession() = default;

// Setting an equal phase emits nothing, so listeners hear only of real changes.
void PhoneTransferSession::setPhase(Phase p)
{
    if (p == m_phase)
        return;
    m_phase = std::move(p);
    emit phaseChanged();
}

QCoro::Task<void> PhoneTransferSession::start()
{
    QPointer<PhoneTransferSession> self(this);
    // A polling loop left from an earlier code sees the new number after its next wait and stops,
    // before it can overwrite the phase.
    ++m_watchGeneration;
    setPhase(Phase{Phase::Kind::preparing});
    if (m_confirmedUntil && now() < *m_confirmedUntil) {
        co_await makeCode();
        co_return;
    }
    const bool confirmed = co_await ownerConfirms();
    if (!self)
        co_return;
    if (!confirmed) {
        setPhase(Phase{});
        co_return;
    }
    // The period counts from the end of the check, so time spent at the system's prompt does not
    // shorten it.
    m_confirmedUntil = now().addingSeconds(confirmationSeconds);
    co_await makeCode();
}

QCoro::Task<bool> PhoneTransferSession::ownerConfirms()
{
    auto *owner = m_options.owner;
    // Without a way to check the owner the answer is no, and no code is made. A check that throws
    // counts the same.
    if (!owner || !owner->canCheck())
        co_return false;
    //: Ends the system's sentence "Quillbox is trying to …"
    const QString reason =
        QCoreApplication::translate("PhoneTransfer", "show the code that moves your accounts to your iPhone");
    try {
        const bool ok = co_await owner->check(reason);
        co_return ok;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<void> PhoneTransferSession::makeCode()
{
    QPointer<PhoneTransferSession> self(this);
    // Taken before the first wait, so a cancel() during any wait below shows as a difference: 4
    // here, 5 after the upload.
    const quint64 cancels = m_cancels;
    // A local reference, because the package may have to be withdrawn after the session itself is
    // gone.
    auto relay = m_options.relay;
    QList<PhoneTransfer::Item> items;
    if (m_options.items)
        items = co_await m_options.items();
    if (!self)
        co_return;
    if (items.isEmpty()) {
        setPhase(Phase{Phase::Kind::failed, {}, {}, 0,
                       QCoreApplication::translate("PhoneTransfer", "There's no account on this computer to move.")});
        co_return;
    }
    const auto code = PhoneTransfer::Code::fresh();
    try {
        QByteArray sealed = PhoneTransfer::seal(items, code);
        co_await relay->upload(std::move(sealed), code.id);
    } catch (const PhoneTransfer::Failure &e) {
        if (self)
            setPhase(Phase{Phase::Kind::failed, {}, {}, 0, e.userMessage()});
        co_return;
    } catch (const std::exception &) {
        if (self)
            setPhase(Phase{Phase::Kind::failed, {}, {}, 0,
                           QCoreApplication::translate("PhoneTransfer",
                                                       "Couldn't reach Quillbox's server. Check the connection and try again.")});
        co_return;
    }
    // Closed while the code was being made: it would sit on the relay with
    // the sealed passwords until it ran out, so take it back at once.
    if (!self || m_cancels != cancels) {
        auto withdraw = relay->withdraw(code.id);
        co_await std::move(withdraw);
        co_return;
    }
    // The phase must be set before the loop starts: watch() ends when this code is not the one
    // showing, and reads its expiry from the phase.
    setPhase(Phase{Phase::Kind::showing, code, now().addingSeconds(codeLifeSeconds), 0, {}});
    const quint64 generation = ++m_watchGeneration;
    watch(code, int(items.size()), generation); // runs by itself
}

QCoro::Task<void> PhoneTransferSession::watch(PhoneTransfer::Code code, int count, quint64 generation)
{
    QPointer<PhoneTransferSession> self(this);
    auto relay = m_options.relay;
    const auto pause = m_options.pause;
    for (;;) {
        co_await sleepFor(pause);
        if (!self || m_watchGeneration != generation)
            co_return;
        if (m_phase.kind != Phase::Kind::showing || !(m_phase.code == code))
            co_return;
        std::optional<PhoneTransfer::Relay::State> state;
        try {
            state = co_await relay->state(code.id);
        } catch (const std::exception &) {
            // Not shown: the code's own life decides.
        }
        // The answer may arrive after a cancel() or a new start(), so the checks made before the
        // request no longer count.
        if (!self || m_watchGeneration != generation)
            co_return;
        if (state == PhoneTransfer::Relay::State::taken) {
            setPhase(Phase{Phase::Kind::received, {}, {}, count, {}});
            co_return;
        }
        // A failed request leaves the state empty, which equals neither value, so then only the
        // clock can end the loop. "Taken" was tested first and wins even if the time has just
        // passed.
        if (state == PhoneTransfer::Relay::State::expired || now() > m_phase.expires) {
            co_await codeRanOut();
            co_return;
        }
    }
}

// Replaces the code without asking again while the confirmation lasts. Renewing does not extend
// that period, so an unattended session ends as expired.
QCoro::Task<void> PhoneTransferSession::codeRanOut()
{
    if (m_confirmedUntil && now() < *m_confirmedUntil) {
        co_await makeCode();
        co_return;
    }
    m_confirmedUntil.reset();
    setPhase(Phase{Phase::Kind::expired});
}

void PhoneTransferSession::cancel()
{
    ++m_watchGeneration;
    ++m_cancels;
    // The next start() has to ask the owner again.
    m_confirmedUntil.reset();
    // A code still being uploaded is not in the phase yet; makeCode() withdraws that one when it
    // sees the changed counter.
    if (m_phase.kind == Phase::Kind::showing) {
        auto relay = m_options.relay;
        const QString id = m_phase.code.id;
        // Relay and id are passed as parameters, not captured: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the first
        // suspension.
        startTask([](std::shared_ptr<PhoneTransfer::Relay> relay, QString id) -> QCoro::Task<void> {
            co_await relay->withdraw(id);
        }(relay, id));
    }
    setPhase(Phase{});
}

} // namespace qb
