// Message listing by UID or sequence number, with batches that shrink for
// slow servers, splitting of failed batches, the switch to header fields
// when envelopes can't be decoded, and placeholders for what still fails.

#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/imap/SequenceFetch.h"

namespace qb {

using namespace imapsession;

namespace {

// Single messages in a row whose FETCH times out before the listing gives up.
constexpr int silentSinglesLimit = 3;

} // namespace

imap::ImapFetchRequest ImapMailSession::listingItems(bool fromHeaders, ListFields fields) const
{
    // No RFC822.SIZE: a listed message keeps no size, and the server would
    // work it out for every message of a walk. No INTERNALDATE either: it
    // stands in only for a date the message lacks (addArrivalDates asks it
    // of those alone), and working it out for every message of a walk cost
    // Dovecot half as much again as the envelopes.
    imap::ImapFetchRequest q;
    q.flags = true;
    const bool withList = fields == ListFields::with;
    if (fromHeaders) {
        q.headerFields = withList ? standardHeaderNames() + listHeaderNames() : standardHeaderNames();
    } else {
        q.envelope = true;
        if (withList)
            q.headerFields = listHeaderNames();
    }
    q.timeout = m_limits.infoFetch;
    return q;
}

// `listFields`: whether the records were asked for the list header fields;
// without them a message's traits and unsubscribe links stay unknown.
static QList<RemoteMessage> messagesOf(std::vector<imap::ImapMessageInfo> &records, bool listFields = true)
{
    QList<RemoteMessage> out;
    out.reserve(qsizetype(records.size()));
    for (auto &r : records) {
        readEnvelopeFromHeaders(r);
        if (isListedMessage(r)) {
            if (auto m = remoteMessageOf(std::move(r), listFields))
                out.append(std::move(*m));
        }
        // What is left of the record goes now, while it is at hand: the
        // next one's texts take its room, and no pass over thousands of
        // them follows the listing.
        r = imap::ImapMessageInfo();
    }
    return out;
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::listUIDs(QList<quint32> uids, QString folder, Conn connection,
                                                            ListFields fields)
{
    return listing(Numbers::uids, std::move(uids), std::move(folder), std::move(connection), fields);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::list(QList<quint32> sequence, QString folder, Conn connection)
{
    return listing(Numbers::sequence, std::move(sequence), std::move(folder), std::move(connection),
                   ListFields::with);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::listing(Numbers kind, QList<quint32> ids, QString folder,
                                                           Conn connection, ListFields fields)
{
    auto self = shared_from_this();
    if (ids.isEmpty())
        co_return QList<RemoteMessage>{};
    const bool fromHeaders = m_listsFromHeaders;
    const bool listFields = fields == ListFields::with;
    Fetched fetched;
    std::exception_ptr error;
    try {
        fetched = co_await fetchInBatches(kind, ids, listingItems(fromHeaders, fields), folder, connection);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (fromHeaders || !errorMatches(error, [](const std::exception &e) { return isIMAPDecoderError(e); }))
            std::rethrow_exception(error);
        qCCritical(lcMail).noquote()
            << QStringLiteral("list: %1: an envelope the library could not read (%2); listing from headers from now on")
                   .arg(privText(folder), logText(error));
        m_listsFromHeaders = true;
        co_await restartBackground(folder, connection);
        fetched = co_await fetchInBatches(kind, ids, listingItems(true, fields), folder, connection);
    }
    co_await addArrivalDates(fetched.records, connection);
    QList<RemoteMessage> messages = messagesOf(fetched.records, listFields);
    if (!fetched.failed.isEmpty()) {
        imap::ImapFetchRequest shortItems;
        shortItems.internalDate = shortItems.flags = true;
        shortItems.headerFields = shortHeaderNames();
        shortItems.timeout = m_limits.infoFetch;
        Fetched second = co_await fetchInBatches(kind, fetched.failed, shortItems, folder, connection);
        messages += messagesOf(second.records, listFields);
        if (!second.failed.isEmpty()) {
            imap::ImapFetchRequest lastResort;
            lastResort.internalDate = lastResort.flags = true;
            lastResort.timeout = m_limits.infoFetch;
            const auto set = kind == Numbers::uids ? imap::MessageIdentifierSet::uids(second.failed)
                                                   : imap::MessageIdentifierSet::sequence(second.failed);
            std::vector<imap::ImapMessageInfo> records;
            if (kind == Numbers::uids)
                records = co_await connection->fetch(set, lastResort);
            else
                records = co_await fetchBySequence(connection, set, lastResort);
            messages += placeholderMessagesOf(records);
        }
    }
    sortedOldestFirst(messages);
    co_return messages;
}

QCoro::Task<ImapMailSession::Fetched> ImapMailSession::fetchInBatches(Numbers kind, QList<quint32> ids,
                                                                      imap::ImapFetchRequest items, QString folder,
                                                                      Conn connection)
{
    auto self = shared_from_this();
    // Whoever asks: a folder the server left silent waits out its pause.
    silenceGuard(folder);
    Fetched total;
    const auto batches = batchesOf(ids, m_slowListPiece);
    auto run = std::make_shared<SplitRun>();
    for (const auto &batch : batches) {
        run->slow = false;
        Fetched part = co_await fetchSplitting(kind, batch, items, folder, connection, run);
        // Mostly one batch: its records are taken whole, not moved one by one.
        if (total.records.empty())
            total.records = std::move(part.records);
        else
            std::move(part.records.begin(), part.records.end(), std::back_inserter(total.records));
        total.failed += part.failed;
        if (run->slow && !m_slowListPiece) {
            qCInfo(lcMail).noquote()
                << QStringLiteral("list: %1 took longer than the library waits for the list of %2 messages; %3 at a "
                                  "time from now on")
                       .arg(m_host)
                       .arg(batch.size())
                       .arg(10);
            m_slowListPiece = 10;
        }
    }
    co_return total;
}

QCoro::Task<ImapMailSession::Fetched> ImapMailSession::fetchSplitting(Numbers kind, QList<quint32> ids,
                                                                      imap::ImapFetchRequest items, QString folder,
                                                                      Conn connection, std::shared_ptr<SplitRun> run)
{
    auto self = shared_from_this();
    Fetched out;
    if (ids.isEmpty())
        co_return out;
    const auto set =
        kind == Numbers::uids ? imap::MessageIdentifierSet::uids(ids) : imap::MessageIdentifierSet::sequence(ids);
    std::exception_ptr error;
    try {
        if (kind == Numbers::uids)
            out.records = co_await connection->fetch(set, items);
        else
            out.records = co_await fetchBySequence(connection, set, items);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        run->silentSingles = 0;
        run->heard = true;
        m_silentFolders.remove(folder);
        co_return out;
    }
    const bool split = errorMatches(error, [&](const std::exception &e) { return shouldSplitFetch(e, run->slow); });
    if (!split)
        std::rethrow_exception(error);
    // Counted until the server answers something; a larger piece that
    // times out in between is no answer.
    const bool silent = libraryTimeout(error);
    if (!silent) {
        run->silentSingles = 0;
        run->heard = true;
        m_silentFolders.remove(folder);
    } else {
        ++run->unanswered;
        if (ids.size() == 1)
            ++run->silentSingles;
    }
    // The answer may still be arriving: a fresh connection, the folder selected again.
    co_await restartBackground(folder, connection);
    if (run->silentSingles >= silentSinglesLimit) {
        // A server that answers SELECT but no FETCH would otherwise cost a
        // time-out for every message, twice, while every background
        // operation waits behind this one.
        qCWarning(lcMail).noquote()
            << QStringLiteral("list: %1: %2 messages in a row got no answer in time, each on its own; giving up")
                   .arg(privText(folder))
                   .arg(run->silentSingles);
        // Running the turn again would only meet the same silence, and so
        // would the next caller's: the folder is left alone for a while.
        m_backgroundFolder.reset();
        noteSilence(folder);
        throw MailServiceError::timedOut(run->unanswered);
    }
    if (ids.size() == 1) {
        out.failed = ids;
        co_return out;
    }
    if (!silent || run->heard)
        co_return co_await fetchHalves(kind, ids, items, folder, connection, run);
    // Nothing of the run has been answered: single messages from the front
    // tell a slow answer from a server that answers no FETCH at all, which
    // halving would meet with a time-out at every level down to the singles.
    qsizetype next = 0;
    while (next < ids.size() && !run->heard) {
        Fetched one = co_await fetchSplitting(kind, ids.mid(next, 1), items, folder, connection, run);
        std::move(one.records.begin(), one.records.end(), std::back_inserter(out.records));
        out.failed += one.failed;
        ++next;
    }
    if (next < ids.size()) {
        // It answers: the rest goes on by the usual rule.
        Fetched rest = co_await fetchSplitting(kind, ids.mid(next), items, folder, connection, run);
        std::move(rest.records.begin(), rest.records.end(), std::back_inserter(out.records));
        out.failed += rest.failed;
    }
    co_return out;
}

QCoro::Task<ImapMailSession::Fetched> ImapMailSession::fetchHalves(Numbers kind, QList<quint32> ids,
                                                                   imap::ImapFetchRequest items, QString folder,
                                                                   Conn connection, std::shared_ptr<SplitRun> run)
{
    auto self = shared_from_this();
    if (ids.size() <= 1)
        co_return co_await fetchSplitting(kind, ids, items, folder, connection, run);
    const qsizetype half = ids.size() / 2;
    Fetched first = co_await fetchSplitting(kind, ids.mid(0, half), items, folder, connection, run);
    Fetched second = co_await fetchSplitting(kind, ids.mid(half), items, folder, connection, run);
    Fetched out;
    out.records = std::move(first.records);
    std::move(second.records.begin(), second.records.end(), std::back_inserter(out.records));
    out.failed = first.failed + second.failed;
    co_return out;
}

QCoro::Task<void> ImapMailSession::restartBackground(QString folder, Conn connection)
{
    auto self = shared_from_this();
    // A connection the session let go of (a reset) is not opened again for
    // work whose caller was let go with it.
    if (connection != m_background)
        throw TurnGivenUp();
    if (connection->isChannelActive())
        connection->disconnectFromServer();
    makeRoom();
    co_await connection->reconnect();
    noteUsed(connection);
    m_backgroundFolder.reset();
    co_await enableResync(connection);
    co_await select(folder, connection);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::listMainRecords(imap::MessageIdentifierSet set, Server server)
{
    auto self = shared_from_this();
    std::vector<imap::ImapMessageInfo> records;
    // A few messages while the server limits the account: their arrival
    // dates come with them, not in a question of their own.
    imap::ImapFetchRequest items = listingItems(m_listsFromHeaders);
    items.internalDate = true;
    if (set.isUid())
        records = co_await server->main()->fetch(set, items);
    else
        records = co_await fetchBySequence(server->main(), set, items);
    co_return messagesOf(records);
}

QCoro::Task<void> ImapMailSession::addArrivalDates(std::vector<imap::ImapMessageInfo> &records, Conn connection) const
{
    // A message whose own date is missing or doesn't read is dated by its
    // arrival; nearly every one has its date, so only those few are asked.
    QList<quint32> undated;
    for (imap::ImapMessageInfo &r : records) {
        readEnvelopeFromHeaders(r);
        if (r.uid && !r.internalDate && !(r.envelope && r.envelope->parsedDate))
            undated.append(*r.uid);
    }
    if (undated.isEmpty())
        co_return;
    imap::ImapFetchRequest q;
    q.internalDate = true;
    q.timeout = m_limits.infoFetch;
    const std::vector<imap::ImapMessageInfo> dates =
        co_await connection->fetch(imap::MessageIdentifierSet::uids(undated), q);
    QHash<quint32, QDateTime> byUID;
    byUID.reserve(qsizetype(dates.size()));
    for (const imap::ImapMessageInfo &d : dates)
        if (d.uid && d.internalDate)
            byUID.insert(*d.uid, *d.internalDate);
    for (imap::ImapMessageInfo &r : records)
        if (r.uid && !r.internalDate)
            if (const auto found = byUID.constFind(*r.uid); found != byUID.constEnd())
                r.internalDate = *found;
}

} // namespace qb
