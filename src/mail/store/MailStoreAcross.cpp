// Moving messages into another account: each message's raw source is read
// from its own server and appended to the destination, and only after the
// copy is in is the original moved to its Trash (or deleted). What could not
// be copied comes back to the list and is told in one report.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

const QString acrossOperation = QStringLiteral("move(_:acrossAccountsTo:announcing:undoName:registersUndo:)");

} // namespace

QCoro::Task<void> MailStore::moveAcrossAccounts(QList<MailMessage> messages, MailFolder to, bool announcing,
                                                std::optional<QString> undoName, bool registersUndo)
{
    const auto destination = m_sessions.value(to.accountID());
    if (!destination)
        co_return;
    QList<MailMessage> movable;
    for (const MailMessage &m : messages)
        if (m->uid)
            movable.append(m);
    if (movable.isEmpty())
        co_return;
    if (!destination->canAppendRaw()) {
        reportUndoneWrite(localized("Couldn't move the message"), MailServiceError::cannotMoveBetweenAccounts(),
                          std::nullopt, acrossOperation);
        co_return;
    }
    if (registersUndo)
        registerMoveUndo(moveSteps(byFolderInOrder(movable), to),
                         undoName.value_or(localized("Move to %@", "Move to %@", nullptr, {to.title()})));
    QSet<QString> leaving;
    QStringList involved{to.id()};
    for (const MailMessage &m : std::as_const(movable)) {
        leaving.insert(m.id());
        if (!involved.contains(m->folderID))
            involved.append(m->folderID);
    }
    advanceAfterMove(leaving, [&] { removeStored(leaving); });
    if (announcing) {
        store::Notice n;
        n.text = movable.size() == 1 ? localized("Moving to %@…", "Moving to %@…", nullptr, {to.title()})
                                     : localized("Moving %lld messages to %@…", "Moving %lld messages to %@…", nullptr,
                                                 {QString::number(movable.size()), to.title()});
        setNotice(n);
    }
    struct Tally {
        int moved = 0;
        int failed = 0;
        std::exception_ptr lastFailure;
    };
    auto tally = std::make_shared<Tally>();
    QPointer<MailStore> self(this);
    auto copying = [self, movable, to, destination, tally]() -> QCoro::Task<void> {
        for (const MailMessage &m : movable) {
            if (!self)
                co_return;
            co_await self->copyAcross(m, to, destination, tally->moved, tally->failed, tally->lastFailure);
        }
    };
    co_await whileUnderway(involved, std::move(copying));
    if (!self)
        co_return;
    m_loadedFolders.remove(to.id());
    if (announcing && tally->moved > 0) {
        store::Notice n;
        n.text = tally->moved == 1 ? localized("Moved to %@", "Moved to %@", nullptr, {to.title()})
                                   : localized("%lld messages moved to %@", "%lld messages moved to %@", nullptr,
                                               {QString::number(tally->moved), to.title()});
        if (registersUndo) {
            n.actionTitle = localized("Undo");
            n.duration = 4;
            n.undoes = true;
        }
        setNotice(n);
    }
    if (tally->failed > 0 && tally->lastFailure) {
        try {
            std::rethrow_exception(tally->lastFailure);
        } catch (const std::exception &e) {
            reportNotMoved(tally->failed, int(movable.size()), to, e);
        }
    }
}

QCoro::Task<void> MailStore::copyAcross(MailMessage m, MailFolder to, std::shared_ptr<MailSession> destination,
                                        int &moved, int &failed, std::exception_ptr &lastFailure)
{
    const auto source = folder(m->folderID);
    auto session = m_sessions.value(m.accountID());
    if (!source || !session)
        co_return;
    QPointer<MailStore> self(this);
    const auto putBack = [&] {
        if (self && !self->m_messages.contains(m.id()))
            self->changeMessages({}, [&](StoredMessages &table) { table.append(m); });
    };
    const quint32 uid = *m->uid;
    const QString path = source->path;
    auto raw = std::make_shared<QByteArray>();
    std::exception_ptr failure;
    try {
        auto reading = [session, uid, path, raw]() -> QCoro::Task<void> {
            *raw = co_await session->rawMessage(uid, path);
            // An empty answer is no message: nothing may be appended for it,
            // and the original must stay.
            if (raw->trimmed().isEmpty())
                throw MailServiceError::messageNotFound();
        };
        co_await persisting(false, std::nullopt, std::move(reading));
        const QString toPath = to.path;
        const bool seen = !m->isUnread;
        const bool flagged = m->isFlagged;
        const Date date = m->date;
        auto appending = [destination, raw, toPath, seen, flagged, date]() -> QCoro::Task<void> {
            co_await destination->appendRaw(*raw, toPath, seen, flagged, date);
        };
        co_await persisting(true, std::nullopt, std::move(appending));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        putBack();
        ++failed;
        lastFailure = failure;
        co_return;
    }
    raw.reset();
    if (m->messageID)
        m_labels->carryLabels(m, to.accountID());
    ++moved;

    const auto trash = roleFolder(MailFolder::Role::trash, m.accountID());
    const bool toTrash = trash && trash->id() != source->id();
    const QString trashPath = toTrash ? trash->path : QString();
    auto removing = [session, uid, path, toTrash, trashPath]() -> QCoro::Task<void> {
        const MailSession::UIDs one{uid};
        if (toTrash)
            co_await session->move(one, path, trashPath);
        else
            co_await session->deletePermanently(one, path);
    };
    failure = co_await failureOfWrite(std::move(removing));
    if (!self || !failure)
        co_return;
    // The copy is in and the original still on its server: it shows in both.
    putBack();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        reportUndoneWrite(localized("Copied to %@, but couldn't remove it from %@", "Copied to %@, but couldn't remove it from %@",
                                    nullptr, {to.title(), source->title()}),
                          e, std::nullopt, acrossOperation);
    }
}

void MailStore::reportNotMoved(int failed, int total, const MailFolder &to, const std::exception &error)
{
    const bool shown = isPermanentFailure(error);
    const auto acc = account(to.accountID());
    reportError(error, QStringLiteral("reportNotMoved(_:of:to:_:)"), acc, shown, true,
                {{QStringLiteral("not_moved"), failed}, {QStringLiteral("of"), total}});
    const QString folderName = to.title() + accountNameSuffix(to.accountID());
    const QString accountName = acc ? acc->displayName() : to.title();
    if (!shown) {
        qCInfo(lcMail).noquote() << QStringLiteral("move: %1 of %2 not taken by").arg(failed).arg(total)
                                 << priv(accountName) << QStringLiteral(": %1 (not shown)").arg(describeMailError(error));
        return;
    }
    const auto *service = dynamic_cast<const MailServiceError *>(&error);
    const bool throttled = service && service->errorCase() == MailServiceError::Case::throttled;
    if (isNetworkError(error) || throttled || isRateLimited(error)) {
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
        setError(text, ErrorKind::notice);
        return;
    }
    const QString text = failed == 1
        ? localized("The message wasn't moved to %@", "The message wasn't moved to %@",
                    "The placeholder is a folder, such as “Inbox (Work)”.", {folderName})
        : localized("%lld of %lld messages weren't moved to %@", "%lld of %lld messages weren't moved to %@",
                    "The last placeholder is a folder, such as “Inbox (Work)”.",
                    {QString::number(failed), QString::number(total), folderName});
    setError(text + QStringLiteral(": ") + describeMailError(error), ErrorKind::problem);
}

} // namespace qb
