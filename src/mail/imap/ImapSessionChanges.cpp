// Flags, moves and deletions, label keywords, Gmail labels, raw messages
// and appends.

#include "mail/imap/GmailLabelList.h"
#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/service/ImapMailService.h"

#include <QMultiHash>

namespace qb {

using namespace imapsession;
using imap::ImapFlag;
using imap::ImapFlags;
using imap::MessageIdentifierSet;

namespace {

// Changes mail on an IMAP server (flags, keywords, moves, removals, labels, appends) and reads
// Gmail labels and raw sources. The public methods wrap a body coroutine in a lambda and hand it
// to performOnMain, or to perform for Gmail labels, which supplies the connection. A body may run
// again after a lost connection, so a move keeps its progress in shared pointers made outside it.
// Flag and keyword changes go through sendWithRecovery, which asks the server what is left after a
// time-out. Moves look for earlier copies by Message-ID before sending again, and what stays in
// doubt after a failure waits in m_movesInDoubt for the next call.
constexpr int tryLimit = 3;

void logSlow(int attempt)
{
    qCInfo(lcMail).noquote()
        << QStringLiteral("slow command: no answer in time (try %1); asking the server what is left").arg(attempt);
}

// Callers catch this error apart from the rest: the copy or move itself counts as done and just
// the new UIDs stay unknown, so nothing is sent again.
void logCopyUidNotTaken(const char *name, const imap::ImapCopyUidUnreadableError &e)
{
    qCInfo(lcMail).noquote() << QStringLiteral("%1: done; the server's COPYUID was not taken (%2)")
                                    .arg(QLatin1String(name), e.reason());
}

ImapFlags flagList(std::initializer_list<ImapFlag> flags) { return ImapFlags(flags); }

// Adds a COPYUID answer to what a move names; answers under another
// UIDVALIDITY than the first one's are left out.
void noteCopyUid(MailSession::MovedUIDs &named, const std::optional<imap::ImapCopyUid> &copy)
{
    // A zero in named means that no answer has been noted yet; a zero in the answer makes it
    // unusable. With named at 7, an answer under 7 is merged and one under 8 is dropped, because
    // UIDs of different validities can't stand side by side.
    if (!copy || copy->uidValidity == 0 || (named.uidValidity != 0 && named.uidValidity != copy->uidValidity))
        return;
    named.uidValidity = copy->uidValidity;
    // A later answer for the same source UID replaces the earlier one, so the map holds one new
    // UID for each original.
    for (const auto &[from, to] : copy->pairs())
        named.uids[from] = to;
}

// The set iterates in ascending order, which gives the list, and the flags made from it, a fixed
// order without duplicates.
QStringList sortedKeywords(const std::set<QString> &keywords) { return QStringList(keywords.cbegin(), keywords.cend()); }

ImapFlags keywordFlags(const QStringList &keywords)
{
    ImapFlags flags;
    for (const QString &k : keywords)
        flags.append(ImapFlag::keyword(k));
    return flags;
}

// The Message-ID of each fetched message, trimmed of its brackets.
QHash<quint32, QString> messageIDsOf(const std::vector<imap::ImapMessageInfo> &infos)
{
    // Keyed by UID, so two messages may share an id. A message without a UID or a readable
    // Message-ID gets no entry: callers have to take a missing key as "can't be matched".
    QHash<quint32, QString> out;
    for (const auto &info : infos) {
        if (!info.uid)
            continue;
        const auto raw = headerValue(QStringLiteral("Message-ID"), fetchedHeaderFields(info));
        if (!raw)
            continue;
        // trimmedMessageID is also what setGmailLabelBody applies to the ids it is given, so both
        // sides compare in the same form.
        if (const auto id = bracketedMessageID(*raw))
            out.insert(*info.uid, MailSession::trimmedMessageID(*id));
    }
    return out;
}

// Asks for the one header field that messageIDsOf reads; the two belong together.
imap::ImapFetchRequest messageIDRequest(std::chrono::milliseconds timeout)
{
    imap::ImapFetchRequest q;
    q.headerFields = QStringList{QStringLiteral("Message-ID")};
    q.timeout = timeout;
    return q;
}

} // namespace

// ---------------------------------------------------------------- whole folders

QCoro::Task<void> ImapMailSession::markAllSeen(QString folder)
{
    // Here and in the other coroutines this local lives in the coroutine frame and keeps the
    // session alive across every suspension. The lambda captures a bare this and relies on it.
    auto self = shared_from_this();
    MainBody<Unit> body = [this, folder](Server s) { return wholeFolderBody(folder, ImapFlag::seen(), s); };
    // The true allows the turn to be run again: a second run just sets the same flag once more,
    // where a second deleteAll would remove more mail.
    co_await performOnMain<Unit>(QStringLiteral("markAllSeen(in:)"), true, 0, false, body);
}

QCoro::Task<void> ImapMailSession::deleteAll(QString folder)
{
    auto self = shared_from_this();
    MainBody<Unit> body = [this, folder](Server s) { return wholeFolderBody(folder, ImapFlag::deleted(), s); };
    // Never run twice: a second run would also remove mail that arrived
    // after the first. It finishes on its own connection instead.
    co_await performOnMain<Unit>(QStringLiteral("deleteAll(in:)"), false, 0, false, body);
}

// Every message of the folder gets the flag; \Deleted ones go with a plain EXPUNGE.
QCoro::Task<ImapMailSession::Unit> ImapMailSession::wholeFolderBody(QString folder, ImapFlag flag, Server server)
{
    auto self = shared_from_this();
    // STORE and EXPUNGE act on whichever folder the connection has selected, so the select has to
    // come first.
    co_await selectOnMain(folder, server);
    const ImapFlags flags = flagList({flag});
    // The range 1:* reaches the whole folder without a listing of its UIDs first.
    co_await server->main()->store(MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star),
                                   imap::ImapStoreMode::Add, flags);
    if (flag.kind == ImapFlag::Kind::Deleted)
        co_await server->main()->expunge();
    co_return Unit{};
}

// Marks the messages deleted and expunges them: UID EXPUNGE removes only
// these; a plain EXPUNGE, where there is no UIDPLUS, also removes what
// others marked deleted.
static QCoro::Task<void> removeForGood(std::shared_ptr<imap::ImapConnection> connection, QList<quint32> uids)
{
    const auto set = MessageIdentifierSet::uids(uids);
    const ImapFlags deleted = flagList({ImapFlag::deleted()});
    // The flag has to be set before the expunge, since both forms remove only messages that carry
    // \Deleted. The folder the UIDs belong to must be selected already; nothing here checks that.
    co_await connection->store(set, imap::ImapStoreMode::Add, deleted);
    if (connection->hasCapability("UIDPLUS"))
        co_await connection->uidExpunge(set);
    else
        co_await connection->expunge();
}

// ---------------------------------------------------------------- deletions and flags

QCoro::Task<void> ImapMailSession::deletePermanently(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    // An empty list returns before a turn is taken, so no command with an empty UID set is built.
    // The other methods that take UIDs do the same.
    if (uids.isEmpty())
        co_return;
    MainBody<Unit> body = [this, uids, folder](Server s) { return deletePermanentlyBody(uids, folder, s); };
    co_await performOnMain<Unit>(QStringLiteral("deletePermanently(uids:in:)"), true, 0, false, body);
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::deletePermanentlyBody(UIDs uids, QString folder, Server server)
{
    auto self = shared_from_this();
    co_await selectIfNeededOnMain(folder, uids, server);
    co_await removeForGood(server->main(), uids);
    co_return Unit{};
}

// Not a coroutine itself: it passes setFlag's task on. The arguments are moved into by-value
// parameters, which live in that task's frame.
QCoro::Task<void> ImapMailSession::setSeen(bool seen, UIDs uids, QString folder)
{
    return setFlag(ImapFlag::seen(), seen, std::move(uids), std::move(folder));
}

QCoro::Task<void> ImapMailSession::setFlagged(bool flagged, UIDs uids, QString folder)
{
    return setFlag(ImapFlag::flagged(), flagged, std::move(uids), std::move(folder));
}

QCoro::Task<void> ImapMailSession::setFlag(ImapFlag flag, bool on, UIDs uids, QString folder)
{
    auto self = shared_from_this();
    if (uids.isEmpty())
        co_return;
    MainBody<Unit> body = [this, flag, on, uids, folder](Server s) { return setFlagBody(flag, on, uids, folder, s); };
    // Setting or clearing a flag twice ends in the same state, so the turn may be run again.
    co_await performOnMain<Unit>(QStringLiteral("setFlag(_:_:uids:in:)"), true, 0, false, body);
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::setFlagBody(ImapFlag flag, bool on, UIDs uids, QString folder,
                                                                Server server)
{
    auto self = shared_from_this();
    co_await selectIfNeededOnMain(folder, uids, server);
    SlowCommand store;
    store.flags = flagList({flag});
    store.on = on;
    // Called by sendWithRecovery after a time-out. It sees just the flags fetched from the server,
    // so it can name only messages that the server still reports.
    store.left = [flag, on](const std::map<quint32, ImapFlags> &current) {
        return uidsLackingFlagChange(current, flag, on);
    };
    co_await sendWithRecovery(store, folder, uids, server);
    co_return Unit{};
}

// Sends the flag change for the pending UIDs. When the server gives no
// answer in time, the connection is renewed, the folder selected again and
// the server asked which messages still lack the change; only those are
// tried again, three tries in all.
QCoro::Task<void> ImapMailSession::sendWithRecovery(SlowCommand command, QString folder, UIDs uids, Server server)
{
    auto self = shared_from_this();
    // Shrinks from try to try. If 4, 7 and 9 were sent, the answer timed out and the server then
    // shows the flag missing on 9 alone, the next try stores 9 alone.
    QList<quint32> pending = uids;
    for (int attempt = 1;; ++attempt) {
        // The error is kept and dealt with after the handler, because co_await isn't allowed
        // inside a catch block.
        std::exception_ptr error;
        try {
            const auto set = MessageIdentifierSet::uids(pending);
            co_await server->main()->store(set, command.on ? imap::ImapStoreMode::Add : imap::ImapStoreMode::Remove,
                                           command.flags);
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        // Any other error goes up at once: a refusal would not change by asking again, and a lost
        // connection is left to the turn that runs this body.
        if (!libraryTimeout(error))
            std::rethrow_exception(error);
        logSlow(attempt);
        // The drop comes before the recovery, which renews the connection when it finds the
        // channel inactive.
        dropAfterTimeout(server->main(), error);
        co_await slowCommandRecovery(folder, server);
        const auto current = co_await flagsByUID(pending, server);
        pending = command.left(current);
        if (pending.isEmpty())
            co_return;
        // Tested after the look at the server, so a third try that timed out but took effect still
        // ends normally. Tries 1 and 2 loop again; after the third, the time-out is thrown if
        // messages are left.
        if (attempt >= tryLimit)
            std::rethrow_exception(error);
    }
}

QCoro::Task<void> ImapMailSession::slowCommandRecovery(QString folder, Server server)
{
    auto self = shared_from_this();
    // The connection is kept only while the session is signed in, this server is still the live
    // one and its channel is active. Otherwise the live server is reopened through the session,
    // and one that has been replaced meanwhile reconnects by itself.
    if (!(m_isSignedIn && server == m_liveServer && server->main()->isChannelActive())) {
        if (server == m_liveServer)
            co_await reopenMain();
        else
            co_await server->main()->reconnect();
    }
    // A new connection has no folder selected, and the flag fetch or move that follows needs one.
    co_await selectOnMain(folder, server);
}

// The folder holding the UIDs must be selected. A UID that the server doesn't return is missing
// from the map, which is how the move code learns which messages are still there.
QCoro::Task<std::map<quint32, ImapFlags>> ImapMailSession::flagsByUID(UIDs uids, Server server)
{
    auto self = shared_from_this();
    imap::ImapFetchRequest q;
    q.flags = true;
    q.timeout = m_limits.infoFetch;
    const auto infos = co_await server->main()->fetch(MessageIdentifierSet::uids(uids), q);
    std::map<quint32, ImapFlags> out;
    // A message reported without flags still gets an entry, with an empty list, so that it counts
    // as present.
    for (const auto &info : infos)
        if (info.uid)
            out[*info.uid] = info.flags.value_or(ImapFlags{});
    co_return out;
}

// ---------------------------------------------------------------- moves

namespace {

// The server answered the command with NO or BAD: it did nothing.
bool refused(const std::exception_ptr &error)
{
    // Callers test for a null error first. The difference matters for moves: a refusal settles
    // what happened, while an answer that never came does not.
    return errorMatches(error, [](const std::exception &e) {
        return dynamic_cast<const imap::ImapCommandFailedError *>(&e) != nullptr;
    });
}

// The line break keeps pairs apart that would run together otherwise: "a" to "bc" and "ab" to "c"
// give two different keys.
QString moveKey(const QString &from, const QString &to) { return from + QLatin1Char('\n') + to; }

// The map is ordered, so the UIDs come out ascending; leftInDoubt relies on this when it compares
// two looks with ==.
QList<quint32> uidsIn(const std::map<quint32, ImapFlags> &present)
{
    QList<quint32> out;
    for (const auto &[uid, flags] : present)
        out.append(uid);
    return out;
}

} // namespace

// What a move's earlier runs left behind. A COPY or MOVE whose tagged answer
// never came (a time-out, a lost connection) may have reached the target, in
// part or whole: the next run looks there before sending it again. A COPY
// that was answered leaves only the originals to remove.
struct ImapMailSession::MoveState {
    // Set by noteTargetNext before each COPY or MOVE goes; cleared by an answer, or by leftInDoubt
    // once it has found out what happened.
    bool inDoubt = false;
    // The target's UIDNEXT from before the send: copies made since have this UID or a higher one.
    // 0 means unknown, and the whole target is searched.
    quint32 targetNextBefore = 0;
    // Set between an answered COPY and the end of removing the originals; a run that finds it set
    // sends no second COPY.
    bool removing = false;
    // Told each step before the next command goes, for a caller that keeps it.
    MoveNote note;
};

QCoro::Task<void> ImapMailSession::move(UIDs uids, QString from, QString to)
{
    auto self = shared_from_this();
    co_await moveNamingUIDs(std::move(uids), std::move(from), std::move(to));
}

QCoro::Task<MailSession::MovedUIDs> ImapMailSession::moveNamingUIDs(UIDs uids, QString from, QString to)
{
    // Without steps from an earlier run, only m_movesInDoubt can still tell that these messages
    // are in doubt.
    return moveNotingSteps(std::move(uids), std::move(from), std::move(to), {}, {});
}

QCoro::Task<MailSession::MovedUIDs> ImapMailSession::moveNotingSteps(UIDs uids, QString from, QString to,
                                                                     MoveSteps steps, MoveNote note)
{
    auto self = shared_from_this();
    // Shared with the body, so UIDs named by a run that then fails are still there for the next
    // one. It starts with those of the earlier steps.
    auto named = std::make_shared<MovedUIDs>(steps.named);
    if (uids.isEmpty())
        co_return MovedUIDs{};
    auto state = std::make_shared<MoveState>();
    state->note = std::move(note);
    // An earlier run (before a crash, say) left it half way: a COPY that was
    // answered leaves only the originals to remove; one that may have gone
    // is looked for in the target first.
    if (steps.copied) {
        state->removing = true;
    } else if (steps.sent) {
        state->inDoubt = true;
        state->targetNextBefore = steps.targetNext;
    }
    // A move of these messages that failed in doubt before (its write kept
    // and sent again) is looked for first too.
    const QString key = moveKey(from, to);
    // One UID in common with the record is enough. With removing set there is nothing to look for:
    // the COPY was answered.
    if (const auto doubt = m_movesInDoubt.constFind(key); doubt != m_movesInDoubt.constEnd())
        if (!state->removing
            && std::any_of(uids.cbegin(), uids.cend(), [&](quint32 u) { return doubt->uids.contains(u); })) {
            // The lower starting point covers both sends: 120 and 95 give 95. An unknown 0 wins
            // too and widens the search to the whole target.
            state->targetNextBefore = state->inDoubt ? std::min(state->targetNextBefore, doubt->targetNextBefore)
                                                     : doubt->targetNextBefore;
            state->inDoubt = true;
        }
    MainBody<Unit> body = [this, uids, from, to, state, named](Server s) {
        return moveBody(uids, from, to, state, named, s);
    };
    // The failure is held back until the record below is up to date; otherwise the next call for
    // these messages would not know of the doubt.
    std::exception_ptr failure;
    try {
        co_await performOnMain<Unit>(QStringLiteral("move(uids:from:to:)"), true, 0, false, body);
    } catch (...) {
        failure = std::current_exception();
    }
    // An unfinished removal is recorded as well: a later call then finds the copies in the target
    // and just removes the originals. A finished move, or a refused COPY or MOVE, leaves both
    // flags off and takes the other branch.
    if (state->inDoubt || state->removing) {
        MovesInDoubt &doubt = m_movesInDoubt[key];
        // A record that was just created holds 0, which would win the minimum, so an entry without
        // UIDs takes the new value as it is.
        doubt.targetNextBefore = doubt.uids.isEmpty() ? state->targetNextBefore
                                                      : std::min(doubt.targetNextBefore, state->targetNextBefore);
        for (quint32 u : uids)
            doubt.uids.insert(u);
    } else if (const auto doubt = m_movesInDoubt.find(key); doubt != m_movesInDoubt.end()) {
        for (quint32 u : uids)
            doubt->uids.remove(u);
        // The record goes with its last UID. While others remain it keeps its starting point,
        // which may be lower than they need.
        if (doubt->uids.isEmpty())
            m_movesInDoubt.erase(doubt);
    }
    if (failure)
        std::rethrow_exception(failure);
    MovedUIDs out = *named;
    co_return out;
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::moveBody(UIDs uids, QString from, QString to,
                                                             std::shared_ptr<MoveState> state,
                                                             std::shared_ptr<MovedUIDs> named, Server server)
{
    auto self = shared_from_this();
    co_await selectIfNeededOnMain(from, uids, server);
    // UID MOVE whenever the server has it; UIDPLUS is not needed for it.
    if (state->removing || !server->main()->hasCapability("MOVE")) {
        co_await copyWithoutDoubles(uids, from, to, state, named, server);
        co_return Unit{};
    }
    QList<quint32> toMove = uids;
    // The true makes leftInDoubt wait for a MOVE that may still be running on the server.
    if (state->inDoubt)
        toMove = co_await leftInDoubt(uids, from, to, state, true, server);
    // An empty list means that earlier runs moved everything, so the loop is skipped and the turn
    // succeeds.
    for (int attempt = 1; !toMove.isEmpty(); ++attempt) {
        // Taken anew before each send, after any earlier doubt is settled, so that a later look
        // covers just what this send may have added.
        co_await noteTargetNext(to, state, server);
        std::exception_ptr error;
        try {
            const auto copied = co_await server->main()->move(MessageIdentifierSet::uids(toMove), to);
            noteCopyUid(*named, copied);
        } catch (const imap::ImapCopyUidUnreadableError &e) {
            // The error stays null here, so the move counts as done and the loop ends.
            logCopyUidNotTaken("move", e);
        } catch (...) {
            error = std::current_exception();
        }
        // Success and refusal both settle what happened. After a time-out or a lost connection the
        // flag stays up for the next look or the next run.
        if (!error || refused(error))
            state->inDoubt = false;
        if (!error)
            break;
        // A lost connection: the turn runs again on a new one and looks first.
        if (!libraryTimeout(error) || attempt >= tryLimit)
            std::rethrow_exception(error);
        logSlow(attempt);
        dropAfterTimeout(server->main(), error);
        co_await slowCommandRecovery(from, server);
        // Only messages with no copy in the target stay in the list; an empty result ends the loop
        // without a further MOVE.
        toMove = co_await leftInDoubt(toMove, from, to, state, true, server);
    }
    co_return Unit{};
}

// Has to run right before the COPY or MOVE: it records where new arrivals in the target will start
// and raises inDoubt while nothing has been sent yet.
QCoro::Task<void> ImapMailSession::noteTargetNext(QString to, std::shared_ptr<MoveState> state, Server server)
{
    auto self = shared_from_this();
    // A server that won't tell leaves the whole target to look through.
    std::optional<quint32> next;
    std::exception_ptr error;
    try {
        const imap::ImapStatus target = co_await server->main()->status(to);
        next = target.uidNext;
    } catch (...) {
        error = std::current_exception();
    }
    // A refused STATUS is tolerated and leaves the value at 0; any other error ends the run before
    // the move command goes.
    if (error && !refused(error))
        std::rethrow_exception(error);
    state->targetNextBefore = next.value_or(0);
    state->inDoubt = true;
    // Awaited, so the caller has finished keeping the step when the command goes. If it throws,
    // the command isn't sent and inDoubt stays up.
    if (state->note)
        co_await state->note(MoveSteps{true, state->targetNextBefore, false, {}});
}

// Returns the messages that still have to be sent. Say 10 is gone from the source, 11 is still
// there with its copy in the target, and 12 has no copy: 10 counts as moved, 11 is removed from
// the source, and 12 is returned. The source is selected again on return, as the next COPY or MOVE
// needs. No new UIDs are noted for messages settled here.
QCoro::Task<QList<quint32>> ImapMailSession::leftInDoubt(UIDs uids, QString from, QString to,
                                                         std::shared_ptr<MoveState> state, bool settles,
                                                         Server server)
{
    auto self = shared_from_this();
    const auto connection = server->main();
    // What the source still holds, selected afresh. A MOVE whose answer was
    // lost may still be running there: looked at again until it stops changing.
    co_await selectOnMain(from, server);
    const auto first = co_await flagsByUID(uids, server);
    QList<quint32> present = uidsIn(first);
    // A COPY takes nothing out of the source, so copyWithoutDoubles passes settles as false and
    // skips the waiting. For a MOVE it ends when two looks agree, nothing is left, or
    // moveSettleLooks is reached.
    for (int look = 0; settles && look < m_limits.moveSettleLooks && !present.isEmpty(); ++look) {
        co_await napOn(ClockKind::Continuous, m_limits.moveSettle);
        // The NOOP gives the server an occasion to report removals made by another connection
        // before the flags are fetched again.
        co_await connection->noop();
        const auto looked = co_await flagsByUID(present, server);
        const QList<quint32> again = uidsIn(looked);
        if (again == present)
            break;
        present = again;
    }
    // Nothing left in the source is taken as all done, without a look at the target.
    if (present.isEmpty()) {
        state->inDoubt = false;
        co_return QList<quint32>{};
    }
    // Which of them reached the target since the command was sent, by Message-ID.
    co_await selectOnMain(to, server);
    // UIDs start at 1, so an unknown start of 0 is raised to 1.
    const auto arrivals = co_await connection->fetch(
        MessageIdentifierSet::uidRange(std::max<quint32>(state->targetNextBefore, 1), MessageIdentifierSet::Star),
        messageIDRequest(m_limits.infoFetch));
    // Several messages may share a Message-ID, so the hash keeps an entry for each arrival and not
    // one for each id.
    QMultiHash<QString, quint32> arrived;
    const auto arrivedIDs = messageIDsOf(arrivals);
    // A range n:* also returns the highest message when its UID is below n. If 41 was noted and
    // the newest message is 40, 41:* brings back 40, which was there before the send and must not
    // count as an arrival.
    for (auto it = arrivedIDs.cbegin(); it != arrivedIDs.cend(); ++it)
        if (it.key() >= state->targetNextBefore)
            arrived.insert(it.value(), it.key());
    // The connection has one folder selected at a time; the fetch and the removal below are meant
    // for the source's UIDs.
    co_await selectOnMain(from, server);
    const auto sources =
        co_await connection->fetch(MessageIdentifierSet::uids(present), messageIDRequest(m_limits.infoFetch));
    const auto sourceIDs = messageIDsOf(sources);
    QList<quint32> there;
    QList<quint32> left;
    for (quint32 uid : std::as_const(present)) {
        const auto id = sourceIDs.constFind(uid);
        // A source message without an entry in sourceIDs matches nothing and ends up in left.
        const auto copy = id != sourceIDs.cend() ? arrived.find(*id) : arrived.end();
        if (copy != arrived.end()) {
            // An arrival is used up by its match. With two originals under one id and a single
            // arrival, the first goes to there and the second to left.
            arrived.erase(copy);
            there.append(uid);
        } else {
            left.append(uid);
        }
    }
    // Those whose copy is there already only leave the source.
    if (!there.isEmpty()) {
        qCInfo(lcMail).noquote()
            << QStringLiteral("move: %1 of %2 in doubt reached the target already; not sent again")
                   .arg(there.size())
                   .arg(present.size());
        co_await removeForGood(connection, there);
    }
    // Cleared after the removal: if that fails, the doubt stays and the next run looks again.
    state->inDoubt = false;
    co_return left;
}

// A move in two stages: COPY, then removal of the originals, with removing marking the point
// between them. It has no retry loop of its own; an error is thrown, and the shared state tells
// the next run where to go on.
QCoro::Task<void> ImapMailSession::copyWithoutDoubles(UIDs uids, QString from, QString to,
                                                      std::shared_ptr<MoveState> state,
                                                      std::shared_ptr<MovedUIDs> named, Server server)
{
    auto self = shared_from_this();
    const auto connection = server->main();
    if (state->removing) {
        // The COPY was answered: only the originals still there go.
        co_await selectOnMain(from, server);
        const auto still = co_await flagsByUID(uids, server);
        const QList<quint32> present = uidsIn(still);
        if (!present.isEmpty())
            co_await removeForGood(connection, present);
        state->removing = false;
        co_return;
    }
    QList<quint32> toCopy = uids;
    // Messages whose copy is found have their originals removed in there already, so an empty
    // result means that the move is complete.
    if (state->inDoubt)
        toCopy = co_await leftInDoubt(uids, from, to, state, false, server);
    if (toCopy.isEmpty())
        co_return;
    co_await noteTargetNext(to, state, server);
    std::exception_ptr error;
    try {
        const auto copied = co_await connection->copy(MessageIdentifierSet::uids(toCopy), to);
        noteCopyUid(*named, copied);
    } catch (const imap::ImapCopyUidUnreadableError &e) {
        logCopyUidNotTaken("copy", e);
    } catch (...) {
        error = std::current_exception();
    }
    // A refusal copied nothing; an answer that never came leaves it in doubt.
    if (!error || refused(error))
        state->inDoubt = false;
    if (error)
        std::rethrow_exception(error);
    // Raised before the note and the removal, so if either fails, the next run goes straight to
    // the originals.
    state->removing = true;
    // The new UIDs go along, because a caller that resumes from these steps sends no second COPY
    // that could name them again.
    if (state->note)
        co_await state->note(MoveSteps{true, state->targetNextBefore, true, *named});
    // Takes toCopy and not uids: the others were settled by leftInDoubt.
    co_await removeForGood(connection, toCopy);
    state->removing = false;
}

// ---------------------------------------------------------------- label keywords

QCoro::Task<void> ImapMailSession::setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder)
{
    auto self = shared_from_this();
    if (keywords.empty() || uids.isEmpty())
        co_return;
    const QStringList list = sortedKeywords(keywords);
    MainBody<Unit> body = [this, list, add, uids, folder](Server s) {
        return setKeywordsBody(list, add, uids, folder, s);
    };
    co_await performOnMain<Unit>(QStringLiteral("setKeywords(_:_:uids:in:)"), true, 0, false, body);
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::setKeywordsBody(QStringList keywords, bool on, UIDs uids,
                                                                    QString folder, Server server)
{
    auto self = shared_from_this();
    co_await selectIfNeededOnMain(folder, uids, server);
    // A folder without an entry counts as one that keeps no keywords. The turn then ends normally
    // with nothing sent to the server.
    if (!m_keywordFolders.value(folder, false)) {
        qCInfo(lcMail).noquote() << QStringLiteral("keywords: %1 keeps none; %2 left on this computer")
                                        .arg(privText(folder))
                                        .arg(keywords.size());
        co_return Unit{};
    }
    SlowCommand store;
    store.flags = keywordFlags(keywords);
    store.on = on;
    // Like the check in setFlagBody, but over the whole list of keywords; it picks the messages
    // for another try after a time-out.
    store.left = [keywords, on](const std::map<quint32, ImapFlags> &current) {
        return uidsLackingKeywordChange(current, keywords, on);
    };
    co_await sendWithRecovery(store, folder, uids, server);
    // Read back for the log line alone: a server that shows the change on fewer messages doesn't
    // make the turn fail. The total is the number of messages returned, which can be below the
    // number asked for.
    const auto shown = co_await flagsByUID(uids, server);
    const qsizetype showing = std::count_if(shown.cbegin(), shown.cend(), [&](const auto &entry) {
        return !lacksKeywordChange(entry.second, keywords, on);
    });
    qCInfo(lcMail).noquote() << QStringLiteral("keywords: %1 %2 on %3 in %4; the server shows it on %5 of %6")
                                    .arg(on ? QStringLiteral("added") : QStringLiteral("removed"),
                                         keywords.join(QLatin1Char(' ')))
                                    .arg(uids.size())
                                    .arg(privText(folder))
                                    .arg(showing)
                                    .arg(shown.size());
    co_return Unit{};
}

// ---------------------------------------------------------------- Gmail labels

QCoro::Task<std::map<MailSession::UID, QStringList>> ImapMailSession::gmailLabels(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    if (uids.isEmpty())
        co_return std::map<UID, QStringList>{};
    BackgroundBody<std::map<UID, QStringList>> body = [this, uids, folder](Conn c) {
        return gmailLabelsBody(uids, folder, c);
    };
    co_return co_await perform<std::map<UID, QStringList>>(false, QStringLiteral("gmailLabels(uids:in:)"), body);
}

QCoro::Task<std::map<MailSession::UID, QStringList>> ImapMailSession::gmailLabelsBody(UIDs uids, QString folder,
                                                                                       Conn connection)
{
    auto self = shared_from_this();
    std::map<UID, QStringList> out;
    // Without Gmail's extension the answer is an empty map and not an error.
    if (!connection->hasCapability("X-GM-EXT-1"))
        co_return out;
    // Found by its attribute, since the folder's name depends on the account's language. The flag
    // is cleared even when the listing fails, so later calls don't list again; m_importantPath is
    // then empty.
    if (m_looksForImportant) {
        std::optional<QString> important;
        try {
            const auto all = co_await connection->list(QString(), QStringLiteral("*"));
            for (const auto &m : all)
                if (imap::hasAttribute(m.attributes, imap::MailboxAttribute::Important)) {
                    important = QString::fromUtf8(m.name);
                    break;
                }
        } catch (...) {
        }
        m_importantPath = important;
        m_looksForImportant = false;
    }
    co_await selectIfNeeded(folder, uids, connection);
    imap::ImapFetchRequest q;
    q.gmail = true;
    q.timeout = m_limits.infoFetch;
    const auto infos = co_await connection->fetch(MessageIdentifierSet::uids(uids), q);
    // A message reported without labels is still entered, from an empty list; one that the server
    // doesn't return is missing from the map.
    for (const auto &info : infos)
        if (info.uid)
            out[*info.uid] = gmailLabelsForList(info.gmailLabels.value_or(QStringList{}), m_importantPath);
    co_return out;
}

QCoro::Task<void> ImapMailSession::setGmailLabel(QString label, bool add, UIDs uids, QStringList messageIDs,
                                                 QString folder)
{
    auto self = shared_from_this();
    if (uids.isEmpty())
        co_return;
    BackgroundBody<Unit> body = [this, label, add, uids, messageIDs, folder](Conn c) {
        return setGmailLabelBody(label, add, uids, messageIDs, folder, c);
    };
    co_await perform<Unit>(false, QStringLiteral("setGmailLabel(_:_:uids:messageIDs:in:)"), body);
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::setGmailLabelBody(QString label, bool add, UIDs uids,
                                                                      QStringList messageIDs, QString folder,
                                                                      Conn connection)
{
    auto self = shared_from_this();
    // On Gmail a label is a folder: a copy into it adds the label, and removing the message from
    // that folder takes the label off.
    if (add) {
        co_await selectIfNeeded(folder, uids, connection);
        try {
            co_await connection->copy(MessageIdentifierSet::uids(uids), label);
        } catch (const imap::ImapCopyUidUnreadableError &e) {
            logCopyUidNotTaken("copy", e);
        }
        co_return Unit{};
    }
    QList<quint32> targets;
    // UIDs belong to one folder. The ones passed in can be used directly only when the label is
    // the folder they came from; otherwise the messages are looked up in the label's folder by
    // Message-ID.
    if (label == folder) {
        co_await selectIfNeeded(folder, uids, connection);
        targets = uids;
    } else {
        co_await select(label, connection);
        // The header search also matches ids that merely contain the one
        // asked for: only exact Message-IDs lose the label.
        QSet<QString> wanted;
        QList<quint32> found;
        for (const QString &raw : messageIDs) {
            const QString id = trimmedMessageID(raw);
            if (id.isEmpty())
                continue;
            wanted.insert(id);
            std::vector<imap::ImapSearchKey> criteria{
                imap::ImapSearchKey::header(QStringLiteral("Message-ID"), QLatin1Char('<') + id + QLatin1Char('>'))};
            found += co_await searchUIDs(criteria,
                                         MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star), label,
                                         connection);
        }
        if (found.isEmpty())
            co_return Unit{};
        const auto infos =
            co_await connection->fetch(MessageIdentifierSet::uids(found), messageIDRequest(m_limits.infoFetch));
        const auto ids = messageIDsOf(infos);
        // Compares the fetched ids with the wanted ones in trimmed form. Messages whose id can't
        // be read have no entry and so keep the label.
        for (auto it = ids.cbegin(); it != ids.cend(); ++it)
            if (wanted.contains(it.value()) && !targets.contains(it.key()))
                targets.append(it.key());
        // A QHash iterates in no fixed order; sorting gives an ascending UID list.
        std::sort(targets.begin(), targets.end());
    }
    if (targets.isEmpty())
        co_return Unit{};
    // Both paths above have selected the folder that targets belongs to, as removeForGood
    // requires.
    co_await removeForGood(connection, targets);
    co_return Unit{};
}

// ---------------------------------------------------------------- raw messages and appends

QCoro::Task<QByteArray> ImapMailSession::rawMessage(UID uid, QString folder)
{
    auto self = shared_from_this();
    MainBody<QByteArray> body = [this, uid, folder](Server s) { return rawMessageBody(uid, folder, s); };
    co_return co_await performOnMain<QByteArray>(QStringLiteral("rawMessage(uid:in:)"), true, 0, false, body);
}

QCoro::Task<QByteArray> ImapMailSession::rawMessageBody(UID uid, QString folder, Server server)
{
    auto self = shared_from_this();
    // UIDNEXT is the first UID not yet given out when the folder was selected. At 50, message 49
    // is fetched straight away, while 50 must have arrived since and needs a fresh select.
    if (!(m_selectedFolder && *m_selectedFolder == folder && uid < m_selectedUIDNext))
        co_await selectOnMain(folder, server);
    const std::optional<QByteArray> source = co_await server->main()->fetchRaw(uid);
    // A missing message is an error of its own and is not confused with a source that is present
    // but empty.
    if (!source)
        throw MailServiceError::messageNotFound();
    co_return *source;
}

QCoro::Task<std::optional<MailSession::UID>> ImapMailSession::appendRaw(QByteArray source, QString folder, bool seen,
                                                                         bool flagged, std::optional<Date> date)
{
    auto self = shared_from_this();
    // The bytes go as they are, as one literal: mail in a legacy 8-bit
    // charset moves between accounts unchanged.
    ImapFlags flags;
    if (seen)
        flags.append(ImapFlag::seen());
    if (flagged)
        flags.append(ImapFlag::flagged());
    // Left empty without a date, in which case an IMAP server files the message under the time it
    // arrives.
    std::optional<QDateTime> when;
    if (date)
        when = date->toDateTime();
    MainBody<std::optional<UID>> body = [this, source, folder, flags, when](Server s) {
        return appendBody(source, folder, flags, when, s);
    };
    // The false keeps the turn from being run again: a second APPEND would store a second copy.
    co_return co_await performOnMain<std::optional<UID>>(QStringLiteral("appendRaw(_:to:seen:flagged:date:)"), false,
                                                         0, false, body);
}

QCoro::Task<std::optional<MailSession::UID>> ImapMailSession::append(OutgoingMessage message, QString folder,
                                                                      bool asDraft)
{
    auto self = shared_from_this();
    const QByteArray source = ImapMailService::rawMessage(message);
    // Drafts and sent copies both get \Seen, so the user's own mail doesn't show up as unread.
    const ImapFlags flags = asDraft ? flagList({ImapFlag::draft(), ImapFlag::seen()}) : flagList({ImapFlag::seen()});
    MainBody<std::optional<UID>> body = [this, source, folder, flags](Server s) {
        return appendBody(source, folder, flags, std::nullopt, s);
    };
    co_return co_await performOnMain<std::optional<UID>>(QStringLiteral("append(_:to:asDraft:)"), false, 0, false,
                                                         body);
}

QCoro::Task<std::optional<MailSession::UID>> ImapMailSession::appendBody(QByteArray message, QString folder,
                                                                          ImapFlags flags,
                                                                          std::optional<QDateTime> date,
                                                                          Server server)
{
    auto self = shared_from_this();
    const auto answer = co_await server->main()->append(folder, message, flags, date);
    // An empty result means that the message was stored but the server named no UID; a failed
    // append throws instead.
    if (!answer || answer->uids.isEmpty())
        co_return std::nullopt;
    // One message was appended, so the first UID of the first range is the one.
    co_return std::optional<UID>(answer->uids.ranges().front().first);
}

} // namespace qb
