// The mailbox's history: a folder's changes since a known history id, and
// the watch that rings when a folder may have changed (IMAP IDLE through the
// doorbell for the inbox where it works, else polling the history).

#include "mail/gmail/GmailSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QSet>

namespace qb {

namespace {

// Replays Gmail's history into a folder's changes and keeps a watch ringing when more may have
// come. changes() folds the history records into sets of message ids, then asks Gmail for the
// current labels of the messages concerned, and those labels have the last word. watch() picks
// between the doorbell and pollWatch(); in both cases background loops send into one shared ring
// channel and hold the session weakly, so a watch does not keep it alive. A ring carries no
// details: it only says that the folder is worth asking about. Stopping cancels the loops before
// the ring is finished.
bool isStatus(const GmailError &e, int code)
{
    return e.errorCase() == GmailError::Case::status && e.statusCode() == code;
}

const QString trashID = QStringLiteral("TRASH");
const QString spamID = QStringLiteral("SPAM");

bool thrownAway(const QStringList &labels) { return labels.contains(trashID) || labels.contains(spamID); }

} // namespace

// An empty result means that no difference can be told and the folder has to be listed in full.
// That happens when the validity differs, there is no starting point, the folder has no label, or
// Gmail has forgotten the start id. modSeq carries a Gmail history id here, and the highestModSeq
// handed back is the one to pass next time.
QCoro::Task<std::optional<FolderChanges>> GmailSession::changes(QString folder, UID, UIDs known, quint32 validity,
                                                                std::optional<quint64> modSeq, int limit)
{
    // Holds the session for the whole coroutine, which may resume after its caller has let go of
    // it.
    auto self = shared_from_this();
    if (validity != uidValidity || !modSeq)
        co_return std::nullopt;
    const std::optional<QString> id = self->labelID(folder);
    if (!id)
        co_return std::nullopt;
    const QString labelID = *id;
    const QString key = labelID;
    // A message in Trash or Spam keeps its other labels, but Gmail lists it
    // only there: for any other folder, being thrown away is leaving it and
    // being taken back (with the folder's label still on) is arriving.
    const bool outsideTrash = labelID != trashID && labelID != spamID;
    // With the labels INBOX and TRASH, a message is not listed in INBOX but is listed in TRASH,
    // because outsideTrash is false for Trash and Spam themselves.
    const auto listedHere = [&](const QStringList &labels) {
        return labels.contains(labelID) && !(outsideTrash && thrownAway(labels));
    };

    // added and deleted never share a message, since addTo takes it out of one set as it enters
    // the other. changed is independent and may overlap with both.
    QSet<QString> added;
    QSet<QString> deleted;
    QSet<QString> changed;
    quint64 latest = *modSeq;
    std::optional<QString> pageToken;
    // The last event replayed wins: a message that leaves the folder and then comes back ends up
    // in added alone.
    const auto addTo = [&](QSet<QString> &into, QSet<QString> &outOf, const QString &message) {
        into.insert(message);
        outOf.remove(message);
    };
    do {
        // The query is a list of pairs, not a map, because historyTypes has to appear once for
        // each kind. The start id stays the same on every page and only pageToken moves on.
        GmailQuery query{{QStringLiteral("startHistoryId"), QString::number(*modSeq)},
                         {QStringLiteral("labelId"), labelID},
                         {QStringLiteral("maxResults"), QStringLiteral("500")},
                         {QStringLiteral("historyTypes"), QStringLiteral("messageAdded")},
                         {QStringLiteral("historyTypes"), QStringLiteral("messageDeleted")},
                         {QStringLiteral("historyTypes"), QStringLiteral("labelAdded")},
                         {QStringLiteral("historyTypes"), QStringLiteral("labelRemoved")}};
        if (pageToken)
            query.append({QStringLiteral("pageToken"), *pageToken});
        GmailHistoryList page;
        bool forgotten = false;
        try {
            page = co_await self->m_client.get<GmailHistoryList>(QStringLiteral("history"), query);
        } catch (const GmailError &e) {
            // Google no longer knows the start id: the folder must be listed anew.
            if (!isStatus(e, 404))
                throw;
            forgotten = true;
        }
        if (forgotten)
            co_return std::nullopt;
        for (const GmailHistory &record : page.history.value_or(QList<GmailHistory>())) {
            for (const auto &change : record.messagesAdded.value_or(QList<GmailHistory::Change>()))
                if (listedHere(change.message.labelIds.value_or(QStringList())))
                    addTo(added, deleted, change.message.id);
            // No label test is needed: a deleted message is gone from every folder, and ids this
            // folder never knew drop out below, where only known UIDs can vanish.
            for (const auto &change : record.messagesDeleted.value_or(QList<GmailHistory::Change>()))
                addTo(deleted, added, change.message.id);
            // labels holds what this event added, now what the message record carries. For INBOX,
            // adding TRASH is leaving, adding INBOX is arriving, and adding STARRED is only a
            // change. Adding INBOX to a message that is in Trash also counts as a change, as it is
            // still not listed here.
            for (const auto &change : record.labelsAdded.value_or(QList<GmailHistory::Change>())) {
                const QStringList labels = change.labelIds.value_or(QStringList());
                const QStringList now = change.message.labelIds.value_or(QStringList());
                if (outsideTrash && thrownAway(labels))
                    addTo(deleted, added, change.message.id);
                else if (labels.contains(labelID) && !(outsideTrash && thrownAway(now)))
                    addTo(added, deleted, change.message.id);
                else
                    changed.insert(change.message.id);
            }
            // The mirror of the case above. For INBOX, removing INBOX is leaving; removing TRASH
            // is arriving if INBOX is still on the message and SPAM is not; removing UNREAD is
            // only a change.
            for (const auto &change : record.labelsRemoved.value_or(QList<GmailHistory::Change>())) {
                const QStringList labels = change.labelIds.value_or(QStringList());
                const QStringList now = change.message.labelIds.value_or(QStringList());
                if (labels.contains(labelID))
                    addTo(deleted, added, change.message.id);
                else if (outsideTrash && thrownAway(labels) && listedHere(now))
                    addTo(added, deleted, change.message.id);
                else
                    changed.insert(change.message.id);
            }
        }
        // Each page may move the point forward. If no page has a readable id, latest remains the
        // start id, so the next call repeats the same stretch and loses nothing.
        if (const auto newest = gmail::historyID(page.historyId))
            latest = *newest;
        pageToken = page.nextPageToken;
    } while (pageToken);

    // The history speaks of Gmail ids, the caller of UIDs. knownIDs leads from UID to id and uidOf
    // back again; a UID without a remote id is passed over in both directions.
    const QHash<UID, QString> knownIDs = self->remoteIDs(known, key);
    QHash<QString, UID> uidOf;
    for (auto it = knownIDs.constBegin(); it != knownIDs.constEnd(); ++it)
        uidOf.insert(it.value(), it.key());

    FolderChanges out;
    for (UID uid : known)
        if (const auto it = knownIDs.constFind(uid); it != knownIDs.constEnd() && deleted.contains(*it))
            out.vanished.append(uid);

    // Added messages are included because one that left and came back may already have a UID: it
    // is not new to the caller, but its flags may be. The union of the two sets names each message
    // once.
    QStringList flagged;
    for (const QString &message : changed + added)
        if (uidOf.contains(message) && !deleted.contains(message))
            flagged.append(message);
    // The minimal format is enough, as only the id and the labels are read below.
    const QList<GmailMessage> current = co_await self->fetchMessages(flagged, QStringLiteral("minimal"));
    for (const GmailMessage &message : current) {
        const auto uid = uidOf.constFind(message.id);
        if (uid == uidOf.constEnd())
            continue;
        const QStringList labels = message.labelIds.value_or(QStringList());
        // What Gmail holds now decides: a message thrown away meanwhile is gone from here.
        if (!listedHere(labels)) {
            if (!out.vanished.contains(*uid))
                out.vanished.append(*uid);
            continue;
        }
        out.flags[*uid] = MessageFlags{labels.contains(QLatin1String("UNREAD")), labels.contains(QLatin1String("STARRED")),
                                       gmail::keywords(labels, self->m_labels)};
    }

    // Arrivals without a UID are the truly new ones and need their headers fetched.
    QStringList fresh;
    for (const QString &message : added)
        if (!uidOf.contains(message))
            fresh.append(message);
    bool leftOut = false;
    if (!fresh.isEmpty()) {
        QList<GmailMessage> messages = co_await self->fetchMessages(fresh, QStringLiteral("metadata"));
        // Messages that have left again since the history was written are dropped before counting,
        // so that they neither use up the limit nor set leftOut.
        messages.removeIf([&](const GmailMessage &m) { return !listedHere(m.labelIds.value_or(QStringList())); });
        // With a limit of 50 and 60 messages remaining, leftOut is true and the start id is
        // returned unchanged. The next call replays the same history, and the 50 that are known by
        // then go through the flags path while the other 10 are fresh. A negative limit counts as
        // zero.
        leftOut = messages.size() > std::max(limit, 0);
        out.newMessages = self->remoteMessages(messages, key, limit);
    }

    // History pages carry no message count, so the total takes a request of its own; a missing
    // count becomes 0.
    const GmailLabel label = co_await self->m_client.get<GmailLabel>(QStringLiteral("labels/") + labelID);
    out.total = label.messagesTotal.value_or(0);
    out.takesKeywords = true;
    // New messages beyond the limit were left out: the history point stays
    // where they are still to come, so that the next changes tell them.
    out.highestModSeq = leftOut ? *modSeq : latest;
    co_return out;
}

// One record is enough to answer whether something changed, hence maxResults of 1. No historyTypes
// are given, so every kind of change counts. The id handed back is the mailbox's newest, not that
// record's, so the next check skips all that this one has already reported.
QCoro::Task<GmailSession::HistoryCheck> GmailSession::historyChanged(quint64 since, QString labelID)
{
    auto self = shared_from_this();
    const GmailQuery query{{QStringLiteral("startHistoryId"), QString::number(since)},
                           {QStringLiteral("labelId"), labelID},
                           {QStringLiteral("maxResults"), QStringLiteral("1")}};
    // The flag carries the 404 out of the handler, because C++ does not allow co_await inside a
    // catch block.
    bool forgotten = false;
    try {
        const GmailHistoryList page = co_await self->m_client.get<GmailHistoryList>(QStringLiteral("history"), query);
        const bool changed = page.history && !page.history->isEmpty();
        co_return HistoryCheck{changed, gmail::historyID(page.historyId).value_or(since)};
    } catch (const GmailError &e) {
        if (!isStatus(e, 404))
            throw;
        forgotten = true;
    }
    Q_ASSERT(forgotten);
    // Google forgot the start id: count it as a change and start again from now.
    const std::optional<quint64> current = co_await self->currentHistoryID();
    // If no current id can be had, the old one is kept and the next check starts from it again.
    co_return HistoryCheck{true, current.value_or(since)};
}

// Sleeps, asks, and rings if something changed, until it is cancelled or the session is gone. The
// session is locked anew on each pass and released before the next sleep, so it can be destroyed
// between polls.
QCoro::Task<void> GmailSession::pollHistory(std::weak_ptr<GmailSession> session, QString labelID,
                                            std::chrono::milliseconds interval, AsyncChannel<FolderWatch::Signal> ring,
                                            GmailSleep sleep, CancellationToken token)
{
    // Zero stands for having no start id yet. It remains zero if the first request fails, and the
    // loop then tries again after each interval.
    quint64 since = 0;
    if (auto self = session.lock()) {
        try {
            since = (co_await self->currentHistoryID()).value_or(0);
        } catch (const std::exception &e) {
            qCDebug(lcMail).noquote() << "gmail: the history id could not be read:" << errorText(e);
        }
    }
    for (;;) {
        try {
            co_await sleep(interval, token);
        } catch (const CancelledError &) {
            co_return;
        }
        // Covers a sleep that returns normally although the token was cancelled meanwhile.
        if (token.isCancelled())
            co_return;
        auto self = session.lock();
        if (!self)
            co_return;
        try {
            if (since != 0) {
                const HistoryCheck check = co_await self->historyChanged(since, labelID);
                // The token is checked again because the watch may have been stopped while the
                // request was under way. since advances only when the check succeeds; after an
                // exception the next pass covers the same stretch again.
                if (check.changed && !token.isCancelled())
                    ring.send(FolderWatch::Signal{});
                since = check.newest;
            } else {
                const quint64 current = (co_await self->currentHistoryID()).value_or(0);
                // The first id obtained late: what happened since the watch began cannot be told,
                // so it rings once to be sure and compares from this id onwards.
                if (current != 0) {
                    if (!token.isCancelled())
                        ring.send(FolderWatch::Signal{});
                    since = current;
                }
            }
        } catch (const std::exception &e) {
            // The next pass asks again.
            qCDebug(lcMail).noquote() << "gmail: the history could not be polled:" << errorText(e);
        }
        if (token.isCancelled())
            co_return;
    }
}

// Passes each signal of the doorbell on twice, the second time after secondRing. When the
// doorbell's channel ends without a cancellation, this same task turns into a history poll at the
// pollEvery pace, so the listener keeps its ring and notices no break.
QCoro::Task<void> GmailSession::followDoorbell(std::weak_ptr<GmailSession> session, QString labelID,
                                               AsyncChannel<FolderWatch::Signal> inner,
                                               AsyncChannel<FolderWatch::Signal> ring, GmailSleep sleep,
                                               CancellationToken token)
{
    try {
        for (;;) {
            const std::optional<FolderWatch::Signal> signal = co_await inner.next(token);
            if (!signal)
                break;
            ring.send(FolderWatch::Signal{});
            // IDLE may ring before Gmail's own listing shows the change: ask again shortly.
            co_await sleep(secondRing, token);
            if (token.isCancelled())
                co_return;
            ring.send(FolderWatch::Signal{});
        }
    } catch (const CancelledError &) {
        co_return;
    }
    // Tells the two endings apart: a cancelled watch is simply over, while a lost IDLE connection
    // needs the poll below.
    if (token.isCancelled())
        co_return;
    qCInfo(lcMail).noquote() << "gmail: IMAP IDLE for the inbox ended; the history is polled instead";
    co_await pollHistory(std::move(session), std::move(labelID), pollEvery, std::move(ring), std::move(sleep),
                         std::move(token));
}

namespace {

// For a watch with a single loop: when the poll returns, for instance because the session is gone,
// nothing can ring any more and the listener is told so.
QCoro::Task<void> pollThenFinish(QCoro::Task<void> poll, AsyncChannel<FolderWatch::Signal> ring)
{
    co_await std::move(poll);
    ring.finish();
}

// Ends a watch: its loops first, so that nothing rings after the end.
QCoro::Task<void> stopWatch(QList<TaskHandle> loops, std::function<QCoro::Task<void>()> stopBell,
                            AsyncChannel<FolderWatch::Signal> ring)
{
    // Cancelling comes before the bell is stopped, so that followDoorbell finds its token
    // cancelled when the inner channel ends and does not start polling instead. stopBell is empty
    // for a watch that only polls.
    for (const TaskHandle &loop : loops)
        loop.cancel();
    if (stopBell)
        co_await stopBell();
    ring.finish();
}

} // namespace

FolderWatch GmailSession::pollWatch(const QString &labelID)
{
    FolderWatch watch;
    const auto ring = watch.changes;
    const std::weak_ptr<GmailSession> session = weak_from_this();
    const GmailSleep sleep = m_sleep;
    // The lambda is not a coroutine itself. It passes copies to coroutines that take their
    // parameters by value, so nothing refers to its captures after it has returned.
    const TaskHandle poll = TaskHandle::spawn([session, labelID, ring, sleep](CancellationToken token) {
        return pollThenFinish(pollHistory(session, labelID, pollEvery, ring, sleep, std::move(token)), ring);
    });
    watch.stop = [poll, ring]() {
        const QList<TaskHandle> loops{poll};
        return stopWatch(loops, nullptr, ring);
    };
    return watch;
}

// A folder without a label is watched as INBOX. The doorbell serves the inbox alone; other
// folders, and an inbox whose doorbell fails, get pollWatch().
QCoro::Task<FolderWatch> GmailSession::watch(QString folder)
{
    auto self = shared_from_this();
    const QString labelID = self->labelID(folder).value_or(QStringLiteral("INBOX"));
    if (!self->m_doorbell || folder != QLatin1String("INBOX"))
        co_return self->pollWatch(labelID);

    // Stays empty if the doorbell throws; the error is logged and does not reach the caller, who
    // receives a polling watch instead.
    std::optional<FolderWatch> bell;
    try {
        bell = co_await self->m_doorbell->watch(QStringLiteral("INBOX"));
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << QStringLiteral("gmail: no IMAP IDLE for the inbox (%1); the history is polled instead")
                                        .arg(redactSecrets(errorText(e)));
    }
    if (!bell)
        co_return self->pollWatch(labelID);
    qCInfo(lcMail).noquote() << "gmail: the inbox is watched over IMAP IDLE";

    FolderWatch watch;
    const auto ring = watch.changes;
    const auto inner = bell->changes;
    const std::weak_ptr<GmailSession> session = self;
    const GmailSleep sleep = self->m_sleep;
    const TaskHandle follow = TaskHandle::spawn([session, labelID, inner, ring, sleep](CancellationToken token) {
        return followDoorbell(session, labelID, inner, ring, sleep, std::move(token));
    });
    // Beside IDLE, a slow poll catches what IDLE misses.
    const TaskHandle poll = TaskHandle::spawn([session, labelID, ring, sleep](CancellationToken token) {
        return pollHistory(session, labelID, pollBesideIdle, ring, sleep, std::move(token));
    });
    const auto stopBell = bell->stop;
    watch.stop = [follow, poll, ring, stopBell]() {
        const QList<TaskHandle> loops{follow, poll};
        return stopWatch(loops, stopBell, ring);
    };
    co_return watch;
}

} // namespace qb
