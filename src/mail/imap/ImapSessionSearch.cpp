// Server search in UID windows, the one way the session asks for UIDs, and
// the lookups and counts of the background connection.

#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"

namespace qb {

using namespace imapsession;

namespace {

// Tells a tagged BAD to the extended search from every other failure by the opening words of the
// detail text, so a change in that wording makes this answer false and searchUIDs rethrow instead
// of falling back.
bool extendedSearchRefused(const std::exception &e)
{
    const auto *f = dynamic_cast<const imap::ImapCommandFailedError *>(&e);
    return f && f->detail().startsWith(QLatin1String("Extended search failed: BAD"));
}

// Sorts ascending, then keeps the tail: the highest UIDs, which IMAP gives to the messages added
// last. With {9, 3, 7, 5} and a limit of 2 the sorted list is 3, 5, 7, 9 and mid(2) leaves 7, 9.
QList<quint32> lastOf(QList<quint32> uids, int limit)
{
    std::sort(uids.begin(), uids.end());
    if (limit < 1)
        return {};
    if (uids.size() > limit)
        uids = uids.mid(uids.size() - limit);
    return uids;
}

} // namespace

// Expects the folder to be selected on the connection already: it selects only after a refusal. A
// first refusal brings a new SELECT and one more try; a second one moves the whole session over to
// the plain search.
QCoro::Task<QList<quint32>> ImapMailSession::searchUIDs(std::vector<imap::ImapSearchKey> criteria,
                                                        imap::MessageIdentifierSet set, QString folder,
                                                        Conn connection)
{
    auto self = shared_from_this();
    std::vector<imap::ImapSearchKey> keys;
    keys.reserve(criteria.size() + 1);
    // Search keys are joined by AND, so this one confines whatever the criteria match to the given
    // UIDs.
    keys.push_back(imap::ImapSearchKey::uids(set));
    for (auto &k : criteria)
        keys.push_back(k);
    // The flag belongs to the session, not to a folder: once set, searches in other folders skip
    // the extended form too.
    if (m_searchesPlainly)
        co_return co_await connection->search(keys);
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr error;
        try {
            const imap::ImapSearchResult result = co_await connection->extendedSearch(keys);
            co_return result.all.toList();
        } catch (...) {
            // A handler can't contain co_await, so the error is carried out of it and the new
            // SELECT happens below.
            error = std::current_exception();
        }
        // Time-outs, lost connections and other failures go to the caller as they are and don't
        // count as a refusal of the extended form.
        if (!errorMatches(error, extendedSearchRefused))
            std::rethrow_exception(error);
        if (attempt == 0) {
            co_await select(folder, connection);
            continue;
        }
        qCInfo(lcMail).noquote() << QStringLiteral(
            "search: the extended search was turned down twice; plain UID SEARCH from now on");
        // Set before the plain search runs, so the choice stands even if that search throws.
        m_searchesPlainly = true;
        co_return co_await connection->search(keys);
    }
}

// ---------------------------------------------------------------- folder search

QCoro::Task<void> ImapMailSession::search(QString query, QString folder, int limit,
                                          MonotonicClock::time_point until, Found found)
{
    // The bodies below capture a bare this; the pointer held in the coroutine frame keeps the
    // session alive across each suspension.
    auto self = shared_from_this();
    const std::vector<imap::ImapSearchKey> criteria = searchCriteria(query);
    // A query that yields no criteria ends here, without a turn on the connection and without a
    // call to found.
    if (criteria.empty())
        co_return;
    const QString key = QStringLiteral("search(_:in:limit:until:found:)");
    BackgroundBody<SearchedFolder> first = [this, folder](Conn c) { return searchedFolder(folder, c); };
    // A first turn reads only the message count and the next UID, from which the windows are
    // worked out; each window then gets a turn of its own.
    const SearchedFolder searched = co_await perform<SearchedFolder>(false, key, first);
    const QList<UIDRange> windows = searchWindows(searched.count, searched.next, 4000, 16000);
    int foundSoFar = 0;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const UIDRange w = windows[i];
        // With a limit of 50 and 30 messages delivered, the next window may list 20 at most. For a
        // limit of 1 or more this stays at least 1, since the loop breaks once the limit is
        // reached.
        const int remaining = limit - foundSoFar;
        // The captured values are copies, so the body can run again from the start if the turn has
        // to be repeated on a reopened connection.
        BackgroundBody<QList<RemoteMessage>> body = [this, criteria, w, remaining, folder](Conn c) {
            return searchWindow(criteria, w.first, w.last, remaining, folder, c);
        };
        QList<RemoteMessage> batch = co_await perform<QList<RemoteMessage>>(false, key, body);
        foundSoFar += int(batch.size());
        // Awaited before the next window starts, and called for a window without hits too, with an
        // empty list.
        if (found)
            co_await found(std::move(batch));
        // Tested only after a window is done: the first window is searched even when the deadline
        // has passed, and a window under way isn't cut short by it.
        if (foundSoFar >= limit || MonotonicClock::now() >= until)
            break;
    }
}

QCoro::Task<ImapMailSession::SearchedFolder> ImapMailSession::searchedFolder(QString folder, Conn connection)
{
    auto self = shared_from_this();
    const imap::ImapSelectInfo selection = co_await select(folder, connection);
    // A server that reports no next UID is passed on as 0.
    co_return SearchedFolder{qint64(selection.exists), selection.uidNext.value_or(0)};
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::searchWindow(std::vector<imap::ImapSearchKey> criteria, quint32 low,
                                                                quint32 high, int remaining, QString folder,
                                                                Conn connection)
{
    auto self = shared_from_this();
    // Other work may have selected another folder since the last window, and UIDs mean something
    // only within the selected one.
    if (!m_backgroundFolder || *m_backgroundFolder != folder)
        co_await select(folder, connection);
    const QList<quint32> matches =
        co_await searchUIDs(criteria, imap::MessageIdentifierSet::uidRange(low, high), folder, connection);
    // Cut before listing, so only messages that still fit the limit are fetched.
    const QList<quint32> uids = lastOf(matches, remaining);
    if (uids.isEmpty())
        co_return QList<RemoteMessage>{};
    co_return co_await listUIDs(uids, folder, connection);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::plainSearch(QString query, QString folder, int limit)
{
    auto self = shared_from_this();
    auto hits = std::make_shared<QList<RemoteMessage>>();
    Found collect = [hits](QList<RemoteMessage> batch) -> QCoro::Task<void> {
        *hits += batch;
        co_return;
    };
    // search needs a deadline; with one this far off, it is normally the limit or the last window
    // that ends the walk.
    co_await search(query, folder, limit, MonotonicClock::now() + std::chrono::hours(1), collect);
    co_return QList<RemoteMessage>(*hits);
}

// ---------------------------------------------------------------- lookups

QCoro::Task<QList<RemoteMessage>> ImapMailSession::found(std::vector<imap::ImapSearchKey> criteria, QString folder,
                                                         int limit)
{
    auto self = shared_from_this();
    BackgroundBody<QList<RemoteMessage>> body = [this, criteria, folder, limit](Conn c) {
        // No exact Message-ID: foundBody then lists the newest hits without comparing them.
        return foundBody(criteria, folder, limit, std::nullopt, c);
    };
    co_return co_await perform<QList<RemoteMessage>>(false, QStringLiteral("found(by:in:limit:)"), body);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::foundBody(std::vector<imap::ImapSearchKey> criteria,
                                                             QString folder, int limit,
                                                             std::optional<QString> exactMessageID,
                                                             Conn connection)
{
    auto self = shared_from_this();
    co_await select(folder, connection);
    const QList<quint32> all =
        co_await searchUIDs(criteria, imap::MessageIdentifierSet::uidRange(1, imap::MessageIdentifierSet::Star),
                            folder, connection);
    if (!exactMessageID) {
        const QList<quint32> uids = lastOf(all, limit);
        if (uids.isEmpty())
            co_return QList<RemoteMessage>{};
        co_return co_await listUIDs(uids, folder, connection);
    }
    // The header search matches parts of the header too: list the hits and
    // keep the messages whose Message-ID is exactly the one asked for.
    const QList<quint32> uids = lastOf(all, 50);
    if (uids.isEmpty())
        co_return QList<RemoteMessage>{};
    QList<RemoteMessage> listed = co_await listUIDs(uids, folder, connection);
    QList<RemoteMessage> exact;
    // The wanted ID must come in already trimmed, as foundByMessageID passes it, because only the
    // listed one is trimmed here. Messages without a Message-ID drop out.
    for (auto &m : listed)
        if (m.messageID && MailSession::trimmedMessageID(*m.messageID) == *exactMessageID)
            exact.append(std::move(m));
    // The limit applies after the comparison, so partial hits don't use it up. The listing is
    // sorted oldest first: of 6 exact matches with a limit of 5, mid(1) drops the oldest.
    if (exact.size() > limit)
        exact = exact.mid(exact.size() - limit);
    co_return exact;
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::foundByMessageID(QString messageID, QString folder)
{
    auto self = shared_from_this();
    const QString id = trimmedMessageID(messageID);
    // Without this, an empty ID would send a search for a bare pair of angle brackets.
    if (id.isEmpty())
        co_return QList<RemoteMessage>{};
    std::vector<imap::ImapSearchKey> criteria{
        imap::ImapSearchKey::header(QStringLiteral("Message-ID"), QLatin1Char('<') + id + QLatin1Char('>'))};
    BackgroundBody<QList<RemoteMessage>> body = [this, criteria, folder, id](Conn c) {
        return foundBody(criteria, folder, 5, id, c);
    };
    co_return co_await perform<QList<RemoteMessage>>(false, QStringLiteral("found(by:in:limit:)"), body);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::foundByKeyword(QString keyword, QString folder, int limit)
{
    std::vector<imap::ImapSearchKey> criteria{imap::ImapSearchKey::keyword(keyword)};
    return found(std::move(criteria), std::move(folder), limit);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::flaggedMessages(QString folder, int limit)
{
    std::vector<imap::ImapSearchKey> criteria{imap::ImapSearchKey::flag(imap::ImapSearchKey::Kind::Flagged)};
    return found(std::move(criteria), std::move(folder), limit);
}

QCoro::Task<std::optional<QList<RemoteMessage>>> ImapMailSession::unreadMessages(QString folder, UIDs notIn,
                                                                                  int limit)
{
    auto self = shared_from_this();
    BackgroundBody<std::optional<QList<RemoteMessage>>> body = [this, folder, notIn, limit](Conn c) {
        return unreadBody(folder, notIn, limit, c);
    };
    co_return co_await perform<std::optional<QList<RemoteMessage>>>(
        false, QStringLiteral("unreadMessages(in:notIn:limit:)"), body);
}

QCoro::Task<std::optional<MailSession::UIDs>> ImapMailSession::unreadUIDs(QString folder)
{
    auto self = shared_from_this();
    BackgroundBody<std::optional<UIDs>> body = [this, folder](Conn c) { return unreadUIDsBody(folder, c); };
    co_return co_await perform<std::optional<UIDs>>(false, QStringLiteral("unreadUIDs(in:)"), body);
}

QCoro::Task<QList<quint32>> ImapMailSession::unseenUIDs(QString folder, Conn connection)
{
    auto self = shared_from_this();
    // A server answers a search from the state the connection last took in:
    // what another client changed since is taken in first (NOOP), or with
    // the folder selected anew.
    if (!m_backgroundFolder || *m_backgroundFolder != folder)
        co_await select(folder, connection);
    else
        co_await connection->noop();
    std::vector<imap::ImapSearchKey> unseen{imap::ImapSearchKey::flag(imap::ImapSearchKey::Kind::Unseen)};
    co_return co_await searchUIDs(unseen, imap::MessageIdentifierSet::uidRange(1, imap::MessageIdentifierSet::Star),
                                  folder, connection);
}

QCoro::Task<std::optional<MailSession::UIDs>> ImapMailSession::unreadUIDsBody(QString folder, Conn connection)
{
    auto self = shared_from_this();
    const QList<quint32> matches = co_await unseenUIDs(folder, connection);
    // No unread messages gives an empty collection, not nullopt.
    co_return UIDs(matches.cbegin(), matches.cend());
}

QCoro::Task<std::optional<QList<RemoteMessage>>> ImapMailSession::unreadBody(QString folder, UIDs notIn, int limit,
                                                                             Conn connection)
{
    auto self = shared_from_this();
    const QList<quint32> matches = co_await unseenUIDs(folder, connection);
    // The limit is applied before the known UIDs are taken out. With 10, 20, 30, 40 unseen, a
    // limit of 3 and 30 known, 20, 30, 40 remain and then 20 and 40 are listed; 10 isn't reached.
    QList<quint32> uids = lastOf(matches, limit);
    const QSet<quint32> known(notIn.cbegin(), notIn.cend());
    uids.removeIf([&](quint32 u) { return known.contains(u); });
    if (uids.isEmpty())
        co_return QList<RemoteMessage>{};
    co_return co_await listUIDs(uids, folder, connection);
}

QCoro::Task<std::map<QString, FolderCounts>> ImapMailSession::counts(QStringList folders)
{
    auto self = shared_from_this();
    // Counted outside the body, so a repeated turn doesn't add the same folders twice.
    if (m_usage)
        m_usage->count(QStringLiteral("statuses"), folders.size());
    BackgroundBody<std::map<QString, FolderCounts>> body = [this, folders](Conn c) {
        return countsBody(folders, c);
    };
    co_return co_await perform<std::map<QString, FolderCounts>>(false, QStringLiteral("counts(of:)"), body);
}

QCoro::Task<std::map<QString, FolderCounts>> ImapMailSession::countsBody(QStringList folders, Conn connection)
{
    auto self = shared_from_this();
    // Local to the body: a repeated turn starts from an empty map.
    std::map<QString, FolderCounts> out;
    for (const QString &folder : folders) {
        std::exception_ptr error;
        try {
            // Of the mailbox a connection has selected, a server (Dovecot,
            // Courier) counts what that connection last took in: a change
            // another connection made is taken in first.
            if (connection->selectedMailbox() == folder)
                co_await connection->noop();
            const imap::ImapStatus status = co_await connection->status(folder);
            FolderCounts c;
            // A number the server leaves out of its reply becomes 0, while a missing next UID
            // stays unset.
            c.total = status.messages.value_or(0);
            c.unread = status.unseen.value_or(0);
            c.nextUID = status.uidNext;
            out[folder] = c;
        } catch (...) {
            // That folder is left out; the next one is asked.
            error = std::current_exception();
        }
        // A lost connection is no answer about this folder: the turn opens
        // it again and asks for every count once more.
        if (errorMatches(error, [](const std::exception &e) {
                return dynamic_cast<const imap::ImapConnectionError *>(&e) != nullptr;
            }))
            std::rethrow_exception(error);
        // Reached after a successful count too, with error still null, so this helper and the test
        // above must both take a null pointer as no match.
        if (libraryTimeout(error)) {
            // Its answer may still be arriving: the next one goes over a fresh stream.
            dropAfterTimeout(connection, error);
            if (connection != m_background)
                throw TurnGivenUp();   // let go of by a reset: not opened again
            // A new connection has no mailbox selected. If the old name stayed, searchWindow and
            // unseenUIDs would skip their SELECT; it is cleared first so that this holds even when
            // reconnect throws. STATUS needs no selected folder, so none is selected here.
            m_backgroundFolder.reset();
            co_await connection->reconnect();
        }
    }
    co_return out;
}

} // namespace qb
