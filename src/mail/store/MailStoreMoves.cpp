// Messages leaving a list: archiving, filing by role, moving, deleting (to
// Trash, or for good after the user said yes), their undo, and the server
// half of moves and permanent deletions with its kept writes.

#include "mail/store/MailStore.h"
#include "mail/store/ActionGrouping.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QJsonArray>

namespace qb {

namespace {

const QString keptMoveKind = QStringLiteral("move");
const QString keptDeletionKind = QStringLiteral("delete");

QString movedWhat(qsizetype count)
{
    return count == 1 ? localized("Couldn't move the message") : localized("Couldn't move the messages");
}

QString deletedWhat(qsizetype count)
{
    return count == 1 ? localized("Couldn't delete the message") : localized("Couldn't delete the messages");
}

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
        setNotice(n);
    } else if (const qint64 count = distinctMessageCount(movedIDs); count > 0) {
        const std::optional<QString> title = titles.size() == 1 ? std::optional<QString>(*titles.begin()) : std::nullopt;
        setNotice(moveNotice(filedNoticeText(count, role, title), true));
    }
    if (moves.isEmpty())
        co_return;
    QList<MoveStep> steps;
    for (const Filing &f : std::as_const(moves))
        steps += localMoveSteps(byFolderInOrder(f.messages), f.folder.id());
    registerMoveUndo(steps, undoName);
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

void MailStore::registerMoveUndo(const QList<MoveStep> &steps, const QString &name)
{
    QPointer<MailStore> self(this);
    m_undo.registerUndo(name, [self, steps, name] {
        if (self)
            self->undoMoveSteps(steps, name);
    });
    m_undo.setActionName(name);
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
        registerMoveUndo(localMoveSteps(byFolderInOrder(moving), to), name);
    }
    const QList<FolderBatch> batches = folderBatches(moving);
    // Without a UID while an earlier move of theirs is still on its way (an
    // archive right after an Undo): their server half waits for that move.
    QStringList inFlight;
    for (const MailMessage &m : std::as_const(moving))
        if (!m->uid && m_keptMoves.contains(m.id())) {
            inFlight.append(m.id());
            m_awaitingLanding.insert(m.id());
        }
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
    advanceAfterMove(movedIDs, [&] {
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
    trustFlagWrites(QStringList(readIDs.begin(), readIDs.end()), false, std::nullopt, m_tuning.flagWriteDoubt);
    {
        QHash<QString, qint64> shifts;
        for (const MailMessage &m : std::as_const(moving))
            --shifts[m->folderID];
        shifts[to] += moving.size();
        shiftTotals(shifts);
    }

    if (announcing) {
        const qsizetype n = moving.size();
        const QString text = n == 1 ? localized("Moved to %@", "Moved to %@", nullptr, {destination->title()})
                                    : localized("%lld messages moved to %@", "%lld messages moved to %@", nullptr,
                                                {QString::number(n), destination->title()});
        setNotice(moveNotice(text, registersUndo));
    }
    m_loadedFolders.remove(to);
    m_keptMoves.unite(movedIDs);
    keepUnsentWrites(*destination, moving);
    const MailFolder target = *destination;
    auto server = [self, batches, moving, readIDs, target, inFlight]() -> QCoro::Task<void> {
        if (self)
            co_await self->moveOnServers(batches, moving, readIDs, target);
        if (self && !inFlight.isEmpty())
            co_await self->followMovesInFlight(inFlight, readIDs, target);
    };
    co_await whileUnderway(involved, std::move(server));
}

QCoro::Task<void> MailStore::followMovesInFlight(QStringList ids, QSet<QString> readIDs, MailFolder to)
{
    QPointer<MailStore> self(this);
    const auto started = ContinuousClock::now();
    const auto stillGoing = [&] {
        return std::any_of(ids.begin(), ids.end(), [&](const QString &id) { return m_keptMoves.contains(id); });
    };
    while (stillGoing() && ContinuousClock::now() - started < m_tuning.undoWait) {
        co_await sleepOn(ClockKind::Monotonic, std::chrono::milliseconds(100));
        if (!self)
            co_return;
    }
    QList<MailMessage> there;
    for (const QString &id : std::as_const(ids)) {
        m_awaitingLanding.remove(id);
        const auto landed = m_landedAt.take(id);
        const MailMessage *m = m_messages.find(id);
        // Still where this move put it, and the server said where it is.
        if (!m || (*m)->folderID != to.id() || (*m)->uid || landed.first.isEmpty())
            continue;
        MailMessageFields fields = m->fields();
        fields.folderID = landed.first;
        fields.uid = landed.second;
        there.append(MailMessage(std::move(fields)));
    }
    if (there.size() < ids.size())
        qCWarning(lcMail).noquote() << QStringLiteral("move: %1 of %2 messages moved again before the server placed them; "
                                                      "the next listing finds them")
                                           .arg(ids.size() - there.size())
                                           .arg(ids.size());
    if (there.isEmpty())
        co_return;
    for (const MailMessage &m : std::as_const(there))
        m_keptMoves.insert(m.id());
    co_await moveOnServers(folderBatches(there), there, readIDs, to);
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

QString MailStore::PermanentDeletion::question() const
{
    return localized("Delete permanently?");
}

QString MailStore::PermanentDeletion::explanation() const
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
    advanceAfterMove(gone, [&] { removeStored(gone); });
    {
        QHash<QString, qint64> shifts;
        for (const MailMessage &m : std::as_const(messages))
            --shifts[m->folderID];
        shiftTotals(shifts);
    }
    setNotice(moveNotice(count == 1 ? localized("Deleted")
                                    : localized("%lld messages deleted", "%lld messages deleted", nullptr,
                                                {QString::number(count)}),
                         false));
    m_keptMoves.unite(gone);
    keepUnsentWrites(std::nullopt, messages);
    QPointer<MailStore> self(this);
    auto server = [self, batches, messages]() -> QCoro::Task<void> {
        if (self)
            co_await self->deleteOnServers(batches, messages);
    };
    co_await whileUnderway(involved, std::move(server));
}

// ---- undo ----

void MailStore::undoMoveSteps(QList<MoveStep> steps, QString name)
{
    QList<MoveStep> reversed;
    for (const MoveStep &s : std::as_const(steps))
        reversed.append({s.to, s.from, s.refs});
    registerMoveUndo(reversed, name);
    QPointer<MailStore> self(this);
    keepBackgroundWrite(TaskHandle::spawn([self, steps](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->performMoveSteps(steps);
    }));
}

void MailStore::keepBackgroundWrite(TaskHandle task)
{
    m_backgroundWrites.removeIf([](const TaskHandle &t) { return t.isFinished(); });
    if (!task.isFinished())
        m_backgroundWrites.append(std::move(task));
}

QList<MailMessage> MailStore::findRefs(const MoveStep &step) const
{
    QList<MailMessage> found;
    QSet<QString> taken;
    for (const MessageRef &ref : step.refs) {
        const MailMessage *m = m_messages.find(ref.id);
        if (!m || (*m)->folderID != step.from) {
            m = nullptr;
            if (ref.messageID)
                for (Slot s : m_messages.withMessageID(*ref.messageID)) {
                    const MailMessage &c = m_messages.at(s);
                    if (c.accountID() == ref.accountID && c->folderID == step.from && !taken.contains(c.id())) {
                        m = &c;
                        break;
                    }
                }
        }
        if (m && !taken.contains(m->id())) {
            taken.insert(m->id());
            found.append(*m);
        }
    }
    return found;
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
        QList<MailMessage> found = findRefs(step);
        const bool complete = found.size() == step.refs.size()
            && std::all_of(found.begin(), found.end(), [](const MailMessage &m) { return m->uid.has_value(); });
        if (!complete) {
            if (const auto from = folder(step.from); from && m_sessions.has(from->accountID())) {
                co_await reload(step.from, true, true);
                if (!self)
                    co_return;
                found = findRefs(step);
            }
        }
        found = takeBackKeptMoves(found, step);
        // A copy without a UID is looked up on the server by its
        // Message-ID; one that can't be found stays where it is, since
        // moving it in the store only would part the store from the server.
        found = co_await lookUpMovedCopies(step, found);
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
            setError(lost == 1 ? localized("Couldn't move one message back: the server didn't show where it is.")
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

// ---- the server half ----

void MailStore::keepUnsentWrites(const std::optional<MailFolder> &to, const QList<MailMessage> &before)
{
    QList<MailMessage> unsent;
    for (const MailMessage &m : before)
        if (m->uid && !m_sessions.has(m.accountID()))
            unsent.append(m);
    for (const auto &[folderID, group] : byFolderInOrder(unsent)) {
        const auto source = folder(folderID);
        if (!source)
            continue;
        KeptWrite w = keptMoveWrite(*source, to, group, to ? std::optional<QString>(source->id()) : std::nullopt);
        qCInfo(lcMail).noquote() << QStringLiteral("kept: %1: the account is not signed in; sent when it is").arg(w.what);
        m_kept.keep(std::move(w));
    }
}

MailStore::KeptWrite MailStore::keptMoveWrite(const MailFolder &source, const std::optional<MailFolder> &to,
                                              const QList<MailMessage> &before, std::optional<QString> unsentFrom)
{
    KeptWrite w;
    w.what = to ? movedWhat(before.size()) : deletedWhat(before.size());
    w.accountID = source.accountID();
    w.matters = true;
    w.unsentFrom = std::move(unsentFrom);
    QJsonArray uids;
    QJsonArray was;
    for (const MailMessage &m : before) {
        w.ids.append(m.id());
        uids.append(qint64(m->uid.value_or(0)));
        was.append(QJsonObject{{QStringLiteral("id"), m.id()},
                               {QStringLiteral("folder"), m->folderID},
                               {QStringLiteral("uid"), qint64(m->uid.value_or(0))}});
    }
    w.kind = to ? keptMoveKind : keptDeletionKind;
    w.record = QJsonObject{{QStringLiteral("account"), source.accountID()},
                           {QStringLiteral("folder"), source.id()},
                           {QStringLiteral("path"), source.path},
                           {QStringLiteral("uids"), uids},
                           {QStringLiteral("before"), was}};
    if (to) {
        w.record.insert(QStringLiteral("to"), to->id());
        w.record.insert(QStringLiteral("toPath"), to->path);
    }
    if (const auto validity = uidValidity(source.id()))
        w.record.insert(QStringLiteral("uidValidity"), qint64(*validity));
    fillKeptMove(w, before);
    return w;
}

bool MailStore::fillKeptMove(KeptWrite &w, const QList<MailMessage> &before)
{
    const QString accountID = w.record.value(QStringLiteral("account")).toString();
    const QString from = w.record.value(QStringLiteral("folder")).toString();
    const QString path = w.record.value(QStringLiteral("path")).toString();
    const QString to = w.record.value(QStringLiteral("to")).toString();
    const QString toPath = w.record.value(QStringLiteral("toPath")).toString();
    MailSession::UIDs uids;
    for (const auto &u : w.record.value(QStringLiteral("uids")).toArray())
        uids.append(quint32(u.toInteger()));
    QHash<QString, QPair<QString, quint32>> was;   // id -> folder, uid
    for (const auto &v : w.record.value(QStringLiteral("before")).toArray()) {
        const QJsonObject o = v.toObject();
        was.insert(o.value(QStringLiteral("id")).toString(),
                   {o.value(QStringLiteral("folder")).toString(), quint32(o.value(QStringLiteral("uid")).toInteger())});
    }
    if (accountID.isEmpty() || path.isEmpty() || uids.isEmpty() || (w.kind == keptMoveKind && toPath.isEmpty()))
        return false;
    const QStringList ids = w.ids;
    QPointer<MailStore> self(this);
    const bool moving = w.kind == keptMoveKind;
    w.folderID = from;
    if (w.record.contains(QStringLiteral("uidValidity")))
        w.uidValidity = quint32(w.record.value(QStringLiteral("uidValidity")).toInteger());
    const auto validity = w.uidValidity;
    auto named = std::make_shared<MailSession::MovedUIDs>();
    w.write = [self, accountID, uids, path, toPath, moving, validity, named]() -> QCoro::Task<void> {
        if (!self)
            throw AccountNotSignedIn(accountID);
        auto body = [uids, path, toPath, moving, validity, named](std::shared_ptr<MailSession> session) -> QCoro::Task<void> {
            co_await checkFolderValidity(session, path, validity);
            if (moving)
                *named = co_await session->moveNamingUIDs(uids, path, toPath);
            else
                co_await session->deletePermanently(uids, path);
        };
        co_await self->withAccountSession(accountID, std::move(body));
    };
    if (moving) {
        w.undo = [self, ids, was] {
            if (self)
                self->putBackMoved(ids, was);
        };
        w.done = [self, ids, uids, to, named] {
            if (!self)
                return;
            for (const QString &id : ids)
                self->m_keptMoves.remove(id);
            self->m_loadedFolders.remove(to);
            self->takeMovedUIDs(ids, uids, to, *named);
        };
        // The server never moved them: the copies shown in the destination
        // go, and the source's next listing shows them under their new UIDs.
        w.stale = [self, ids, from, to] {
            if (self)
                self->dropUnsentMoves(ids, from, to);
        };
    } else {
        w.undo = [self, ids, before, from] {
            if (self)
                self->putBackDeleted(ids, before, from);
        };
        w.done = [self, ids] {
            if (self)
                for (const QString &id : ids)
                    self->m_keptMoves.remove(id);
        };
        w.stale = [self, ids, from] {
            if (self)
                self->dropUnsentMoves(ids, from, std::nullopt);
        };
    }
    return true;
}

void MailStore::putBackMoved(const QStringList &ids, const QHash<QString, QPair<QString, quint32>> &was)
{
    for (const QString &id : ids)
        m_keptMoves.remove(id);
    QList<QPair<Slot, QPair<QString, quint32>>> back;
    for (const QString &id : ids)
        if (auto s = m_messages.slotOf(id); s && was.contains(id))
            back.append({*s, was.value(id)});
    if (back.isEmpty())
        return;
    QHash<QString, qint64> shifts;
    for (const auto &[slot, place] : std::as_const(back)) {
        --shifts[m_messages.at(slot)->folderID];
        ++shifts[place.first];
    }
    shiftTotals(shifts);
    changeMessages({}, [&](StoredMessages &table) {
        for (const auto &[slot, place] : std::as_const(back))
            table.update(slot, [&](MailMessageFields &f) {
                f.folderID = place.first;
                f.uid = place.second;
            });
    });
}

void MailStore::dropUnsentMoves(const QStringList &ids, const QString &from, const std::optional<QString> &to)
{
    QSet<QString> gone;
    for (const QString &id : ids) {
        m_keptMoves.remove(id);
        if (const MailMessage *m = m_messages.find(id); m && to && (*m)->folderID == *to && !(*m)->uid)
            gone.insert(id);
    }
    if (!gone.isEmpty())
        removeStored(gone);
    m_loadedFolders.remove(from);
    if (to)
        m_loadedFolders.remove(*to);
}

void MailStore::putBackDeleted(const QStringList &ids, const QList<MailMessage> &before, const QString &folderID)
{
    for (const QString &id : ids)
        m_keptMoves.remove(id);
    QList<MailMessage> back;
    for (const MailMessage &m : before)
        if (!m_messages.contains(m.id()))
            back.append(m);
    if (back.isEmpty()) {
        // Kept from before a restart: the folder's next listing brings them back.
        m_loadedFolders.remove(folderID);
        return;
    }
    QHash<QString, qint64> shifts;
    for (const MailMessage &m : std::as_const(back))
        ++shifts[m->folderID];
    shiftTotals(shifts);
    changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(back))
            table.append(m);
    });
}

void MailStore::takeMovedUIDs(const QStringList &ids, const QList<quint32> &uids, const QString &to,
                              const MailSession::MovedUIDs &named)
{
    if (named.uids.empty() || ids.size() != uids.size())
        return;
    if (const auto known = uidValidity(to); known && *known != named.uidValidity)
        return;
    QSet<quint32> shown;
    for (const Slot s : m_messages.inFolder(to))
        if (const auto uid = m_messages.at(s)->uid)
            shown.insert(*uid);
    QList<QPair<Slot, quint32>> given;
    QSet<QString> listedAlready;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto named_ = named.uids.find(uids.at(i));
        const auto slot = m_messages.slotOf(ids.at(i));
        if (named_ == named.uids.end() || !slot)
            continue;
        const MailMessage &m = m_messages.at(*slot);
        if (m->folderID != to && !m->uid && m_awaitingLanding.contains(m.id())) {
            // Moved on meanwhile: its next move starts from here.
            m_landedAt.insert(m.id(), {to, named_->second});
            continue;
        }
        if (m->folderID != to || m->uid)
            continue;
        // A listing that ran while the move was under way shows the
        // server's copy already: this one would be its double.
        if (shown.contains(named_->second)) {
            listedAlready.insert(ids.at(i));
            continue;
        }
        shown.insert(named_->second);
        given.append({*slot, named_->second});
    }
    if (given.isEmpty() && listedAlready.isEmpty())
        return;
    ChangeHints hints;
    hints.keepsMessageIndex = listedAlready.isEmpty();
    hints.quietly = true;
    changeMessages(hints, [&](StoredMessages &table) {
        for (const auto &[slot, uid] : std::as_const(given))
            table.update(slot, [&](MailMessageFields &f) { f.uid = uid; });
        table.removeIDs(listedAlready);
    });
}

QList<MailMessage> MailStore::takeBackKeptMoves(const QList<MailMessage> &found, const MoveStep &step)
{
    // A kept move from the step's target into its source has not reached
    // the server: giving it up puts the messages back with their UIDs.
    QSet<QString> uidless;
    for (const MailMessage &m : found)
        if (!m->uid)
            uidless.insert(m.id());
    if (uidless.isEmpty())
        return found;
    for (const auto &w : QList(m_kept.writes())) {
        if (w->kind != keptMoveKind || w->record.value(QStringLiteral("folder")).toString() != step.to
            || w->record.value(QStringLiteral("to")).toString() != step.from)
            continue;
        if (std::any_of(w->ids.cbegin(), w->ids.cend(), [&](const QString &id) { return uidless.contains(id); }))
            m_kept.drop(w, true);
    }
    QList<MailMessage> out;
    for (const MailMessage &m : found)
        if (!uidless.contains(m.id()))
            out.append(m);
    return out;
}

QCoro::Task<QList<MailMessage>> MailStore::lookUpMovedCopies(MoveStep step, QList<MailMessage> found)
{
    const auto from = folder(step.from);
    const auto session = from ? m_sessions.session(from->accountID()) : nullptr;
    QSet<QString> placedIDs;
    QSet<QString> placedMessageIDs;
    for (const MailMessage &m : std::as_const(found))
        if (m->uid) {
            placedIDs.insert(m.id());
            if (m->messageID)
                placedMessageIDs.insert(*m->messageID);
        }
    QList<MessageRef> missing;
    for (const MessageRef &ref : step.refs) {
        if (const MailMessage *m = m_messages.find(ref.id); m && (*m)->folderID == step.to)
            continue;   // back already
        const bool placed = placedIDs.contains(ref.id) || (ref.messageID && placedMessageIDs.contains(*ref.messageID));
        if (!placed && ref.messageID && !ref.messageID->isEmpty())
            missing.append(ref);
    }
    QList<MailMessage> out;
    for (const MailMessage &m : std::as_const(found))
        if (m->uid)
            out.append(m);
    if (!session || missing.isEmpty())
        co_return out;
    QPointer<MailStore> self(this);
    QSet<QString> taken;
    for (const MailMessage &m : std::as_const(out))
        taken.insert(m.id());
    QSet<QString> stale;   // UID-less copies a server copy stands in for
    QList<MailMessage> added;
    for (const MessageRef &ref : std::as_const(missing)) {
        QList<RemoteMessage> hits;
        try {
            auto ask = [session, ref, path = from->path]() { return session->foundByMessageID(*ref.messageID, path); };
            hits = co_await withTimeout(QString::fromLatin1(MailOperation::foundByMessageID), m_tuning.lookupTimeout, std::move(ask));
        } catch (...) {
            if (!self)
                co_return {};
            continue;
        }
        if (!self)
            co_return {};
        for (const RemoteMessage &r : std::as_const(hits)) {
            MailMessage hit = listedMessage(r, *from);
            if (taken.contains(hit.id()))
                continue;
            taken.insert(hit.id());
            if (const MailMessage *stored = m_messages.find(hit.id())) {
                if ((*stored)->folderID != from->id())
                    continue;
                out.append(*stored);
            } else {
                added.append(hit);
                out.append(hit);
            }
            if (const MailMessage *old = m_messages.find(ref.id); old && (*old)->folderID == from->id() && !(*old)->uid)
                stale.insert(ref.id);
            break;
        }
    }
    if (!added.isEmpty() || !stale.isEmpty())
        changeMessages({}, [&](StoredMessages &table) {
            table.removeIDs(stale);
            for (const MailMessage &m : std::as_const(added))
                table.append(m);
        });
    co_return out;
}

void MailStore::shiftTotals(const QHash<QString, qint64> &shifts)
{
    // A folder whose total is not known yet gets it from its first listing.
    for (auto it = shifts.constBegin(); it != shifts.constEnd(); ++it)
        if (const auto total = m_totals.constFind(it.key()); total != m_totals.constEnd() && it.value() != 0)
            setTotal(it.key(), std::max<qint64>(0, *total + it.value()));
}

void MailStore::addKeptMoveKinds()
{
    const auto rebuild = [this](KeptWrite &w) {
        if (!fillKeptMove(w, {}))
            return false;
        m_keptMoves.unite(QSet<QString>(w.ids.begin(), w.ids.end()));
        return true;
    };
    if (!m_kept.hasKind(keptMoveKind))
        m_kept.addKind(keptMoveKind, rebuild);
    if (!m_kept.hasKind(keptDeletionKind))
        m_kept.addKind(keptDeletionKind, rebuild);
}

QCoro::Task<void> MailStore::moveOnServers(QList<FolderBatch> batches, QList<MailMessage> before, QSet<QString> readIDs,
                                           MailFolder to)
{
    QPointer<MailStore> self(this);
    for (const FolderBatch &batch : batches) {
        MailSession::UIDs reads;
        for (qsizetype i = 0; i < batch.ids.size(); ++i)
            if (readIDs.contains(batch.ids[i]))
                reads.append(batch.uids[i]);
        if (!reads.isEmpty()) {
            auto session = batch.session;
            const QString path = batch.path;
            auto seen = [session, reads, path]() -> QCoro::Task<void> { co_await session->setSeen(true, reads, path); };
            try {
                co_await persisting(false, std::nullopt, std::move(seen));
            } catch (...) {
                // The move goes on whatever became of the read mark.
            }
            if (!self)
                co_return;
        }
        auto session = batch.session;
        const auto uids = batch.uids;
        const QString path = batch.path;
        const QString toPath = to.path;
        auto named = std::make_shared<MailSession::MovedUIDs>();
        auto moving = [session, uids, path, toPath, named]() -> QCoro::Task<void> {
            *named = co_await session->moveNamingUIDs(uids, path, toPath);
        };
        const bool storeRemains = co_await writeFolderBatch(batch, before, to, std::move(moving));
        if (!storeRemains)
            co_return;
        takeMovedUIDs(batch.ids, batch.uids, to.id(), *named);
    }
}

QCoro::Task<void> MailStore::deleteOnServers(QList<FolderBatch> batches, QList<MailMessage> before)
{
    for (const FolderBatch &batch : batches) {
        auto session = batch.session;
        const auto uids = batch.uids;
        const QString path = batch.path;
        auto removing = [session, uids, path]() -> QCoro::Task<void> { co_await session->deletePermanently(uids, path); };
        const bool storeRemains = co_await writeFolderBatch(batch, before, std::nullopt, std::move(removing));
        if (!storeRemains)
            co_return;
    }
}

QCoro::Task<bool> MailStore::writeFolderBatch(FolderBatch batch, QList<MailMessage> before, std::optional<MailFolder> to,
                                              WritePacer::Body write)
{
    QPointer<MailStore> self(this);
    const std::exception_ptr failure = co_await failureOfWrite(std::move(write));
    if (!self)
        co_return false;
    if (failure)
        batchFailed(batch, before, to, failure);
    else
        for (const QString &id : batch.ids)
            m_keptMoves.remove(id);
    co_return true;
}

void MailStore::batchFailed(const FolderBatch &batch, const QList<MailMessage> &before, const std::optional<MailFolder> &to,
                            std::exception_ptr failure)
{
    QList<MailMessage> mine;
    const QSet<QString> batchIDs = batch.idSet();
    for (const MailMessage &m : before)
        if (batchIDs.contains(m.id()))
            mine.append(m);
    const QString operation = to ? QStringLiteral("move(_:to:announcing:undoName:registersUndo:marksRead:)")
                                 : QStringLiteral("delete(_:)");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        if (to && isTryCreate(e)) {
            for (const QString &id : batch.ids)
                m_keptMoves.remove(id);
            QHash<QString, QPair<QString, quint32>> was;
            for (const MailMessage &m : std::as_const(mine))
                was.insert(m.id(), {m->folderID, m->uid.value_or(0)});
            putBackMoved(batch.ids, was);
            m_loadedFolders.remove(to->id());
            reportError(e, operation, account(to->accountID()), true, false);
            setError(localized("Couldn't move to %@: the server says it doesn't exist. It may have been renamed or "
                               "deleted in another app.",
                               "Couldn't move to %@: the server says it doesn't exist. It may have been renamed or "
                               "deleted in another app.",
                               nullptr, {to->title()}),
                     ErrorKind::problem);
            QPointer<MailStore> self(this);
            const QString accountID = to->accountID();
            keepBackgroundWrite(TaskHandle::spawn([self, accountID](CancellationToken) -> QCoro::Task<void> {
                if (!self)
                    co_return;
                try {
                    co_await self->reloadFolders(accountID);
                } catch (...) {
                }
            }));
            return;
        }
        m_keptMoves.unite(batchIDs);
        const std::optional<QString> accountID =
            mine.isEmpty() ? std::nullopt : std::optional<QString>(mine.first().accountID());
        const auto source = folder(batch.folderID);
        const bool signIn = isSignInRefusal(e);
        std::optional<QString> unsentFrom;
        if (to && signIn && !mine.isEmpty())
            unsentFrom = mine.first()->folderID;
        KeptWrite w = source ? keptMoveWrite(*source, to, mine, unsentFrom) : KeptWrite();
        if (!source)
            return;
        if (isCancellation(e)) {
            w.undo();
            return;
        }
        if (isPermanentFailure(e) && !signIn) {
            w.undo();
            reportUndoneWrite(w.what, e, accountID, operation);
            return;
        }
        if (!signIn)
            reportError(e, operation, accountID ? account(*accountID) : std::nullopt, false, true);
        qCInfo(lcMail).noquote()
            << QStringLiteral("kept: %1: %2; tried again in the background").arg(w.what, describeMailError(e));
        m_kept.keep(std::move(w));
    }
}

} // namespace qb
