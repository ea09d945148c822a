// Moving messages into another account, the moves' side: the messages
// leave the list at once, undo and the notices, and what could not be
// copied is told in one report. The copies, the removal of the originals
// and the rows that survive a crash are MovesAcross'.

#include "mail/store/ChangesUnderway.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/ActionGrouping.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreFailures.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"


namespace qb {

// Up to the co_await the method runs in one go: undo is registered, the messages leave the list
// and the first notice is shown before any copy starts. The parameters are taken by value because
// the coroutine still uses them after its caller has gone on.
QCoro::Task<void> MessageMoves::moveAcrossAccounts(QList<MailMessage> messages, MailFolder to, bool announcing,
                                                   std::optional<QString> undoName, bool registersUndo)
{
    const auto destination = m_ground.directory.session(to.accountID());
    // Without a session for the destination's account the move ends here, with nothing changed and
    // nothing told.
    if (!destination)
        co_return;
    QList<MailMessage> movable;
    // Messages without a uid are left out: they stay in the list, and the totals in the notices
    // and in the report count only `movable`.
    for (const MailMessage &m : messages)
        if (m->uid)
            movable.append(m);
    if (movable.isEmpty())
        co_return;
    // Asked before undo is registered and before the list changes, so a refusal leaves nothing to
    // put back.
    if (!destination->canAppendRaw()) {
        store::reportUndoneWrite(m_ground.notices, m_ground.directory, m_hooks, localized("Couldn't move the message"),
                                 MailServiceError::cannotMoveBetweenAccounts(), std::nullopt, MovesAcross::operation());
        co_return;
    }
    if (registersUndo)
        m_actionWrites.registerMoveUndo(
            moveSteps(byFolderInOrder(movable), to),
            undoName.value_or(localized("Move to %@", "Move to %@", nullptr, {to.title()})));
    // `involved` names the destination first, then each source folder once: messages from A, A and
    // B into C give C, A, B. The destination has to be among them because an undo takes the
    // messages from there, and it waits for the changes underway in that folder.
    QSet<QString> leaving;
    QStringList involved{to.id()};
    for (const MailMessage &m : std::as_const(movable)) {
        leaving.insert(m.id());
        if (!involved.contains(m->folderID))
            involved.append(m->folderID);
    }
    // The removal is passed in as a callback, so the list still holds the leaving messages when
    // advanceAfterMove starts.
    m_list.advanceAfterMove(leaving, [&] { m_changes.removeStored(leaving); });
    if (announcing) {
        store::Notice n;
        n.text = movable.size() == 1 ? localized("Moving to %@…", "Moving to %@…", nullptr, {to.title()})
                                     : localized("Moving %lld messages to %@…", "Moving %lld messages to %@…", nullptr,
                                                 {QString::number(movable.size()), to.title()});
        m_ground.notices.setNotice(n);
    }
    // Shared by all the copies; the code after the await reads from it how many moved, how many
    // failed and the last error.
    auto tally = std::make_shared<MovesAcross::Tally>();
    const std::weak_ptr<MessageMoves *> alive = m_alive;
    // The captures live in the lambda object and not in the frame of the coroutine it starts, so
    // whoever takes it over must keep it until that task ends.
    auto copying = [this, alive, movable, to, destination, tally]() -> QCoro::Task<void> {
        for (const MailMessage &m : movable) {
            // Copies run one after another, and `this` may have gone while the last one was
            // awaited, so `alive` is checked before m_across is touched.
            if (alive.expired())
                co_return;
            co_await m_across.copy(m, to, destination, tally);
        }
    };
    co_await m_ground.underway.whileUnderway(involved, std::move(copying));
    if (alive.expired())
        co_return;
    m_ground.state.forgetLoaded(to.id());
    // A partial success shows both outcomes: with 5 messages, 3 copied and 2 failed, this notice
    // says 3 moved and the report below says 2 of 5 weren't. The report comes even when
    // `announcing` is false.
    if (announcing && tally->moved > 0) {
        store::Notice n;
        n.text = tally->moved == 1 ? localized("Moved to %@", "Moved to %@", nullptr, {to.title()})
                                   : localized("%lld messages moved to %@", "%lld messages moved to %@", nullptr,
                                               {QString::number(tally->moved), to.title()});
        // The undo button appears only if this move registered an undo above; otherwise it would
        // have nothing of this move to take back.
        if (registersUndo) {
            n.actionTitle = localized("Undo");
            n.duration = 4;
            n.undoes = true;
        }
        m_ground.notices.setNotice(n);
    }
    // The error is kept as an exception pointer, so it is thrown again to be read. The last
    // failure alone decides the wording for all the failed messages.
    if (tally->failed > 0 && tally->lastFailure) {
        try {
            std::rethrow_exception(tally->lastFailure);
        } catch (const std::exception &e) {
            reportNotMoved(tally->failed, int(movable.size()), to, e);
        }
    }
}

// Ends in one of three ways: a failure that isn't permanent is only logged, one from the network
// or a rate limit becomes a notice to try again, and any other is shown as a problem with its
// description. The error goes to reportError with the counts in all three.
void MessageMoves::reportNotMoved(int failed, int total, const MailFolder &to, const std::exception &error)
{
    const bool shown = isPermanentFailure(error);
    const auto acc = m_ground.directory.account(to.accountID());
    m_ground.notices.reportError(error, QStringLiteral("reportNotMoved(_:of:to:_:)"), acc, shown, true,
                       QVariantMap{{QStringLiteral("not_moved"), failed}, {QStringLiteral("of"), total}});
    const QString folderName = to.title() + m_ground.directory.accountNameSuffix(to.accountID());
    const QString accountName = acc ? acc->displayName() : to.title();
    if (!shown) {
        qCInfo(lcMail).noquote() << QStringLiteral("move: %1 of %2 not taken by").arg(failed).arg(total)
                                 << priv(accountName) << QStringLiteral(": %1 (not shown)").arg(describeMailError(error));
        return;
    }
    // The cast gives null for other kinds of error, which then don't count as throttled.
    const auto *service = dynamic_cast<const MailServiceError *>(&error);
    const bool throttled = service && service->errorCase() == MailServiceError::Case::throttled;
    if (isNetworkError(error) || throttled || isRateLimited(error)) {
        // The wording follows `failed` alone: 1 of 4 gives the singular text, which leaves out the
        // total.
        const QString text = failed == 1
            ? localized("The message wasn't moved to %@: %@ didn't take it just now. It's still where it was; try again "
                        "in a while.",
                        "The message wasn't moved to %@: %@ didn't take it just now. It's still where it was; try again "
                        "in a while.",
                        "The first placeholder is a folder, such as “Inbox (Work)”; the second is an account's name.",
                        {folderName, accountName})
            : localized("%lld of %lld messages weren't moved to %@: %@ didn't take them just now. They're still where "
                        "they were; try again in a while.",
                        "%lld of %lld messages weren't moved to %@: %@ didn't take them just now. They're still where "
                        "they were; try again in a while.",
                        "The third placeholder is a folder, such as “Inbox (Work)”; the fourth is an account's name.",
                        {QString::number(failed), QString::number(total), folderName, accountName});
        m_ground.notices.setError(text, store::ErrorKind::notice);
        return;
    }
    const QString text = failed == 1
        ? localized("The message wasn't moved to %@", "The message wasn't moved to %@",
                    "The placeholder is a folder, such as “Inbox (Work)”.", {folderName})
        : localized("%lld of %lld messages weren't moved to %@", "%lld of %lld messages weren't moved to %@",
                    "The last placeholder is a folder, such as “Inbox (Work)”.",
                    {QString::number(failed), QString::number(total), folderName});
    m_ground.notices.setError(text + QStringLiteral(": ") + describeMailError(error), store::ErrorKind::problem);
}

} // namespace qb
