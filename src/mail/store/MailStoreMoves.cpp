// Messages leaving a list: archiving, filing by role, moving, deleting (to
// Trash, or for good after the user said yes) and their undo. The server
// half of moves and permanent deletions is MoveWrites'.

#include "mail/store/MailStore.h"
#include "mail/store/ActionGrouping.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"


namespace qb {

namespace {

store::Notice moveNotice(const QString &text, bool undoable)
{
    store::Notice n;
    n.text = text;
    n.kind = store::Notice::Kind::done;
    if (undoable) {
        n.actionTitle = localized("Undo");
        n.duration = 4;
        n.undoes = true;
    }
    return n;
}

} // namespace

qint64 MailStore::distinctMessageCount(const QStringList &ids) const
{
    QSet<QString> seen;
    for (const QString &id : ids) {
        const MailMessage *m = m_messages.find(id);
        seen.insert(m && (*m)->messageID ? QStringLiteral("m:") + *(*m)->messageID : QStringLiteral("i:") + id);
    }
    return seen.size();
}

QList<MailMessage> MailStore::storedOf(const QStringList &ids) const
{
    QList<MailMessage> out;
    QSet<QString> taken;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id); m && !taken.contains(id)) {
            taken.insert(id);
            out.append(*m);
        }
    return out;
}

// ---- the actions ----

QCoro::Task<void> MailStore::archive(QStringList ids)
{
    if (!ids.isEmpty()) {
        if (m_hooks.onFeel)
            m_hooks.onFeel();
        if (m_hooks.onSound)
            m_hooks.onSound(SoundEvent::archive);
    }
    const QStringList widened = expandToConversations(ids);
    co_await fileMessages(widened, MailFolder::Role::archive,
                          localized("Archive", "Archive", "The action: archives the message."));
}

QCoro::Task<void> MailStore::moveToSpam(QStringList ids)
{
    if (!ids.isEmpty() && m_hooks.onFeelMark)
        m_hooks.onFeelMark();
    const QStringList widened = expandToConversations(ids);
    co_await fileMessages(widened, MailFolder::Role::spam,
                          localized("Move to Spam", "Move to Spam", "The action: moves the message to the Spam folder."));
}

QCoro::Task<void> MailStore::fileMessages(QStringList ids, MailFolder::Role role, QString undoName)
{
    const QList<MailMessage> messages = storedOf(ids);
    QStringList lacking;
    struct Filing {
        MailFolder folder;
        QList<MailMessage> messages;
    };
    QList<Filing> moves;
    for (const auto &[accountID, own] : messagesByAccount(messages)) {
        const auto target = roleFolder(role, accountID);
        if (!target) {
            lacking.append(accountID);
            continue;
        }
        QList<MailMessage> leaving;
        for (const MailMessage &m : own)
            if (m->folderID != target->id())
                leaving.append(m);
        if (!leaving.isEmpty())
            moves.append({*target, leaving});
    }
    QSet<QString> titles;
    QStringList movedIDs;
    for (const Filing &f : std::as_const(moves)) {
        titles.insert(f.folder.title());
        for (const MailMessage &m : f.messages)
            movedIDs.append(m.id());
    }
    if (!lacking.isEmpty()) {
        if (m_hooks.onSound)
            m_hooks.onSound(SoundEvent::error);
        Notice n;
        n.text = missingRoleFolderText(role, lacking);
        n.kind = Notice::Kind::failed;
        m_notices.setNotice(n);
    } else if (const qint64 count = distinctMessageCount(movedIDs); count > 0) {
        const std::optional<QString> title = titles.size() == 1 ? std::optional<QString>(*titles.begin()) : std::nullopt;
        m_notices.setNotice(moveNotice(filedNoticeText(count, role, title), true));
    }
    if (moves.isEmpty())
        co_return;
    QList<MoveStep> steps;
    for (const Filing &f : std::as_const(moves))
        steps += localMoveSteps(byFolderInOrder(f.messages), f.folder.id());
    m_writes.registerMoveUndo(steps, undoName);
    bool marksRead = false;
    if (role == MailFolder::Role::archive || role == MailFolder::Role::trash)
        marksRead = m_preferences ? m_preferences->marksReadWhenFiled() : true;
    // The moves run side by side; each returns when its server writes end.
    QList<TaskHandle> running;
    QPointer<MailStore> self(this);
    for (const Filing &f : std::as_const(moves)) {
        QStringList fileIDs;
        for (const MailMessage &m : f.messages)
            fileIDs.append(m.id());
        const QString to = f.folder.id();
        running.append(TaskHandle::spawn([self, fileIDs, to, undoName, marksRead](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->move(fileIDs, to, false, undoName, false, marksRead);
        }));
    }
    for (const TaskHandle &t : std::as_const(running))
        co_await t.join();
}

QCoro::Task<void> MailStore::move(QStringList ids, QString to, bool announcing, std::optional<QString> undoName,
                                  bool registersUndo, bool marksRead)
{
    const auto destination = folder(to);
    if (!destination)
        co_return;
    // Moving messages back where a kept, unsent move took them ends that move.
    const QSet<QString> given(ids.begin(), ids.end());
    for (const auto &w : QList(m_kept.writes()))
        if (w->unsentFrom == to && !w->ids.isEmpty()
            && std::all_of(w->ids.begin(), w->ids.end(), [&](const QString &id) { return given.contains(id); }))
            m_kept.drop(w, true);

    QList<MailMessage> elsewhere;
    for (const MailMessage &m : storedOf(ids))
        if (m.accountID() != destination->accountID())
            elsewhere.append(m);
    QPointer<MailStore> self(this);
    if (!elsewhere.isEmpty()) {
        co_await moveAcrossAccounts(elsewhere, *destination, announcing, undoName, registersUndo);
        if (!self)
            co_return;
    }
    QList<MailMessage> moving;
    for (const MailMessage &m : storedOf(ids))
        if (m.accountID() == destination->accountID() && m->folderID != to)
            moving.append(m);
    if (moving.isEmpty())
        co_return;
    if (registersUndo) {
        const QString name = undoName.value_or(
            localized("Move to %@", "Move to %@", nullptr, {destination->title()}));
        m_writes.registerMoveUndo(localMoveSteps(byFolderInOrder(moving), to), name);
    }
    const QList<FolderBatch> batches = folderBatches(moving);
    // Without a UID while an earlier move of theirs is still on its way (an
    // archive right after an Undo): their server half waits for that move.
    const QStringList inFlight = m_moves.awaitLanding(moving);
    QSet<QString> movedIDs;
    QSet<QString> readIDs;
    QStringList involved;
    for (const MailMessage &m : std::as_const(moving)) {
        movedIDs.insert(m.id());
        if (marksRead && m->isUnread)
            readIDs.insert(m.id());
        if (!involved.contains(m->folderID))
            involved.append(m->folderID);
    }
    involved.append(to);

    // One commit for the whole move, however many messages it takes.
    m_listState.advanceAfterMove(movedIDs, [&] {
        ChangeHints hints;
        hints.flagsOnly = false;
        changeMessages(hints, [&](StoredMessages &table) {
            for (const MailMessage &m : std::as_const(moving))
                if (auto s = table.slotOf(m.id())) {
                    const bool read = readIDs.contains(m.id());
                    table.update(*s, [&](MailMessageFields &f) {
                        f.folderID = to;
                        f.uid.reset();
                        if (read)
                            f.isUnread = false;
                    });
                }
        });
    });
    for (const QString &id : std::as_const(readIDs))
        m_unsyncedReads.remove(id);
    m_flags.trust(QStringList(readIDs.begin(), readIDs.end()), false, std::nullopt, m_tuning.flagWriteDoubt);
    {
        QHash<QString, qint64> shifts;
        for (const MailMessage &m : std::as_const(moving))
            --shifts[m->folderID];
        shifts[to] += moving.size();
        m_moves.shiftTotals(shifts);
    }

    if (announcing) {
        const qsizetype n = moving.size();
        const QString text = n == 1 ? localized("Moved to %@", "Moved to %@", nullptr, {destination->title()})
                                    : localized("%lld messages moved to %@", "%lld messages moved to %@", nullptr,
                                                {QString::number(n), destination->title()});
        m_notices.setNotice(moveNotice(text, registersUndo));
    }
    m_listingState.forgetLoaded(to);
    m_moves.began(moving, *destination);
    const MailFolder target = *destination;
    auto server = [self, batches, moving, readIDs, target, inFlight]() -> QCoro::Task<void> {
        if (self)
            co_await self->m_moves.moveOnServers(batches, moving, readIDs, target, inFlight);
    };
    co_await whileUnderway(involved, std::move(server));
}

QCoro::Task<void> MailStore::deleteMessages(QStringList ids)
{
    if (!ids.isEmpty()) {
        if (m_hooks.onFeel)
            m_hooks.onFeel();
        if (m_hooks.onSound)
            m_hooks.onSound(SoundEvent::delete_);
    }
    const QStringList widened = expandToConversations(ids);
    QList<MailMessage> inTrash;
    QList<MailMessage> withoutTrash;
    QSet<QString> notToTrash;
    for (const MailMessage &m : storedOf(widened)) {
        const auto f = folder(m->folderID);
        if (f && f->role == MailFolder::Role::trash) {
            inTrash.append(m);
            notToTrash.insert(m.id());
        } else if (!roleFolder(MailFolder::Role::trash, m.accountID())) {
            withoutTrash.append(m);
            notToTrash.insert(m.id());
        }
    }
    QStringList toTrash;
    for (const QString &id : widened)
        if (!notToTrash.contains(id))
            toTrash.append(id);
    QPointer<MailStore> self(this);
    if (!toTrash.isEmpty()) {
        co_await fileMessages(toTrash, MailFolder::Role::trash,
                              localized("Delete", "Delete", "The action: moves the message to Trash."));
        if (!self)
            co_return;
    }
    if (!withoutTrash.isEmpty()) {
        // Mail of an account without a Trash folder would be gone for good:
        // the user says yes first, as for every other permanent deletion.
        PermanentDeletion ask;
        for (const MailMessage &m : std::as_const(withoutTrash))
            ask.ids.append(m.id());
        ask.count = distinctMessageCount(ask.ids);
        setPermanentDeletion(ask);
    }
    if (!inTrash.isEmpty())
        co_await deletePermanently(inTrash);
}

void MailStore::setPermanentDeletion(std::optional<PermanentDeletion> deletion)
{
    const bool same = (!deletion && !m_permanentDeletion)
        || (deletion && m_permanentDeletion && deletion->ids == m_permanentDeletion->ids);
    m_permanentDeletion = std::move(deletion);
    if (!same)
        tell(Property::permanentDeletion);
}

QString store::PermanentDeletion::question() const
{
    return localized("Delete permanently?");
}

QString store::PermanentDeletion::explanation() const
{
    return count == 1 ? localized("Its account has no Trash folder, so the message can't be restored.")
                      : localized("%lld messages can't be restored: their account has no Trash folder.",
                                  "%lld messages can't be restored: their account has no Trash folder.", nullptr,
                                  {QString::number(count)});
}

QCoro::Task<void> MailStore::confirmPermanentDeletion()
{
    if (!m_permanentDeletion)
        co_return;
    const QStringList ids = m_permanentDeletion->ids;
    setPermanentDeletion(std::nullopt);
    co_await deletePermanently(storedOf(ids));
}

void MailStore::cancelPermanentDeletion() { setPermanentDeletion(std::nullopt); }

QCoro::Task<void> MailStore::deletePermanently(QList<MailMessage> messages)
{
    if (messages.isEmpty())
        co_return;
    const QList<FolderBatch> batches = folderBatches(messages);
    QSet<QString> gone;
    QStringList ids;
    QStringList involved;
    for (const MailMessage &m : std::as_const(messages)) {
        gone.insert(m.id());
        ids.append(m.id());
        if (!involved.contains(m->folderID))
            involved.append(m->folderID);
    }
    const qint64 count = distinctMessageCount(ids);
    m_listState.advanceAfterMove(gone, [&] { removeStored(gone); });
    {
        QHash<QString, qint64> shifts;
        for (const MailMessage &m : std::as_const(messages))
            --shifts[m->folderID];
        m_moves.shiftTotals(shifts);
    }
    m_notices.setNotice(moveNotice(count == 1 ? localized("Deleted")
                                    : localized("%lld messages deleted", "%lld messages deleted", nullptr,
                                                {QString::number(count)}),
                         false));
    m_moves.began(messages, std::nullopt);
    QPointer<MailStore> self(this);
    auto server = [self, batches, messages]() -> QCoro::Task<void> {
        if (self)
            co_await self->m_moves.deleteOnServers(batches, messages);
    };
    co_await whileUnderway(involved, std::move(server));
}

// ---- undo ----

void MailStore::undoMoveSteps(QList<MoveStep> steps, QString name)
{
    QList<MoveStep> reversed;
    for (const MoveStep &s : std::as_const(steps))
        reversed.append({s.to, s.from, s.refs});
    m_writes.registerMoveUndo(reversed, name);
    QPointer<MailStore> self(this);
    m_moves.keepBackground(TaskHandle::spawn([self, steps](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->performMoveSteps(steps);
    }));
}

QCoro::Task<void> MailStore::performMoveSteps(QList<MoveStep> steps)
{
    QPointer<MailStore> self(this);
    for (const MoveStep &step : steps) {
        const auto started = ContinuousClock::now();
        while (isUnderway(step.from) && ContinuousClock::now() - started < m_tuning.undoWait) {
            co_await sleepOn(ClockKind::Monotonic, std::chrono::milliseconds(100));
            if (!self)
                co_return;
        }
        QList<MailMessage> found = m_moves.findRefs(step);
        const bool complete = found.size() == step.refs.size()
            && std::all_of(found.begin(), found.end(), [](const MailMessage &m) { return m->uid.has_value(); });
        if (!complete) {
            if (const auto from = folder(step.from); from && m_sessions.has(from->accountID())) {
                co_await m_folderListing.reload(step.from, true, true);
                if (!self)
                    co_return;
                found = m_moves.findRefs(step);
            }
        }
        found = m_moves.takeBackKeptMoves(found, step);
        // A copy without a UID is looked up on the server by its
        // Message-ID; one that can't be found stays where it is, since
        // moving it in the store only would part the store from the server.
        found = co_await m_moves.lookUpMovedCopies(step, found);
        if (!self)
            co_return;
        QStringList ids;
        for (const MailMessage &m : std::as_const(found))
            ids.append(m.id());
        qsizetype back = 0;
        for (const MessageRef &ref : step.refs)
            if (const MailMessage *m = m_messages.find(ref.id); m && (*m)->folderID == step.to)
                ++back;
        if (const qsizetype lost = step.refs.size() - ids.size() - back; lost > 0) {
            qCWarning(lcMail).noquote() << QStringLiteral("undo: %1 of %2 moved messages not found on the server; left where they are")
                                               .arg(lost)
                                               .arg(step.refs.size());
            m_notices.setError(lost == 1 ? localized("Couldn't move one message back: the server didn't show where it is.")
                               : localized("Couldn't move %lld messages back: the server didn't show where they are.",
                                           {QString::number(lost)}),
                     ErrorKind::problem);
        }
        if (!ids.isEmpty())
            co_await move(ids, step.to, true, std::nullopt, false, false);
        if (!self)
            co_return;
    }
}

// ---- the server half's store side ----

MoveWrites::Host MailStore::moveWritesHost()
{
    MoveWrites::Host host;
    host.changeMessages = [this](ChangeHints hints, const MoveWrites::Change &change) {
        changeMessages(hints, change);
    };
    host.removeStored = [this](const QSet<QString> &ids) { removeStored(ids); };
    host.folder = [this](const QString &folderID) { return folder(folderID); };
    host.uidValidity = [this](const QString &folderID) { return m_listingState.uidValidity(folderID); };
    host.hasSession = [this](const QString &accountID) { return m_sessions.has(accountID); };
    host.session = [this](const QString &accountID) { return m_sessions.session(accountID); };
    host.forgetListed = [this](const QString &folderID) { m_listingState.forgetLoaded(folderID); };
    host.totals = [this]() -> const QHash<QString, qint64> & { return m_listingState.totals(); };
    host.setTotal = [this](const QString &folderID, qint64 total) { m_listingState.setTotal(folderID, total); };
    host.folderBatches = [this](const QList<MailMessage> &messages) { return folderBatches(messages); };
    host.failureOfWrite = [this](WritePacer::Body write) { return m_writes.failureOfWrite(std::move(write)); };
    host.persisting = [this](WritePacer::Body write) { return m_writes.persisting(false, std::nullopt, std::move(write)); };
    host.withAccountSession = [this](QString accountID,
                                     std::function<QCoro::Task<void>(std::shared_ptr<MailSession>)> body) {
        return withAccountSession(std::move(accountID), std::move(body));
    };
    host.reportError = [this](const std::exception &error, const QString &operation,
                              const std::optional<QString> &accountID, bool shown, bool force) {
        m_notices.reportError(error, operation, accountID ? account(*accountID) : std::nullopt, shown, force);
    };
    host.reportUndone = [this](const QString &what, const std::exception &error,
                               const std::optional<QString> &accountID, const QString &operation) {
        reportUndoneWrite(what, error, accountID, operation);
    };
    host.showProblem = [this](const QString &text) { m_notices.setError(text, ErrorKind::problem); };
    host.reloadFolders = [this](QString accountID) { return reloadFolders(std::move(accountID)); };
    return host;
}

} // namespace qb
