// Newest messages, changes since a known state with their flag sync
// (QRESYNC, CHANGEDSINCE or a full pass) and older pages.

#include "mail/imap/ImapMailSession.h"
#include "platform/base/StartTask.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"

#include <QSet>
#include <algorithm>
#include <iterator>

namespace qb {

using namespace imapsession;

namespace {

// changedFlags refuses its short way once the last full flag pass is this old, which sends
// changesBody over every known message. The size that counts is the number of known messages, not
// what the server holds: 1000 known still go by the ten minutes, 1001 by the hour.
constexpr auto smallFolderPass = std::chrono::seconds(600);
constexpr auto largeFolderPass = std::chrono::seconds(3600);
constexpr qsizetype largeFolder = 1000;

// Both ends are included: 5 and 7 give 5, 6, 7. Needs first <= last, since the unsigned count
// would wrap otherwise, and last below the largest quint32, since the loop could not step past it.
// Callers pass a UIDNEXT or an upper bound minus one, which keeps to that.
QList<quint32> sequenceRange(quint32 first, quint32 last)
{
    QList<quint32> ids;
    ids.reserve(qsizetype(last - first + 1));
    for (quint32 i = first; i <= last; ++i)
        ids.append(i);
    return ids;
}

// The permanent flags as the flag log shows them.
QString permanentFlagWords(const imap::ImapFlags &flags)
{
    // Keywords go in with the server's own text and the system flags under fixed lower-case words,
    // so the log shows which kind each one was.
    QStringList words;
    for (const auto &f : flags) {
        switch (f.kind) {
        case imap::ImapFlag::Kind::Seen: words << QStringLiteral("seen"); break;
        case imap::ImapFlag::Kind::Answered: words << QStringLiteral("answered"); break;
        case imap::ImapFlag::Kind::Flagged: words << QStringLiteral("flagged"); break;
        case imap::ImapFlag::Kind::Deleted: words << QStringLiteral("deleted"); break;
        case imap::ImapFlag::Kind::Draft: words << QStringLiteral("draft"); break;
        case imap::ImapFlag::Kind::Recent: words << QStringLiteral("recent"); break;
        case imap::ImapFlag::Kind::Wildcard: words << QStringLiteral("wildcard"); break;
        case imap::ImapFlag::Kind::Keyword: words << f.text; break;
        }
    }
    return words.join(QLatin1Char(' '));
}

// Leaves highestModSeq alone: recentBody fills it in, the page listed over the main connection
// goes without.
FolderPage pageOf(const imap::ImapSelectInfo &selection)
{
    FolderPage page;
    page.total = selection.exists;
    page.uidValidity = selection.uidValidity;
    page.takesKeywords = takesKeywordsOf(selection);
    return page;
}

// The sequence numbers of the newest `limit` messages.
std::optional<imap::MessageIdentifierSet> newestOf(const imap::ImapSelectInfo &selection, int limit)
{
    if (selection.exists == 0 || limit < 1)
        return std::nullopt;
    // Counted in qint64 because a limit above the message count would wrap an unsigned number.
    // With 120 messages and a limit of 50 the range is 71 to 120; with a limit of 200 the
    // difference is -79 and the range starts at 1.
    const quint32 first = quint32(std::max<qint64>(1, qint64(selection.exists) - limit + 1));
    return imap::MessageIdentifierSet::sequenceRange(first, selection.exists);
}

} // namespace

// ---------------------------------------------------------------- newest page

QCoro::Task<FolderPage> ImapMailSession::recentMessages(QString folder, int limit)
{
    // The body captures a bare `this`, so this reference keeps the session alive until the awaited
    // work is done. The coroutines below hold one for the same reason.
    auto self = shared_from_this();
    if (mayListOverMain())
        co_return co_await recentMessagesOverMain(folder, limit);
    BackgroundBody<FolderPage> body = [this, folder, limit](Conn c) { return recentBody(folder, limit, c); };
    co_return co_await perform<FolderPage>(false, QStringLiteral("recentMessages(in:limit:)"), body);
}

// Runs inside the turn that perform gives it, on the connection it is handed. An empty folder or a
// limit below 1 still gives a page, with the folder's numbers and no messages.
QCoro::Task<FolderPage> ImapMailSession::recentBody(QString folder, int limit, Conn connection)
{
    auto self = shared_from_this();
    const imap::ImapSelectInfo selection = co_await select(folder, connection);
    FolderPage page = pageOf(selection);
    page.highestModSeq = highestModSeqOf(selection);
    if (const auto newest = newestOf(selection, limit))
        page.messages = co_await list(newest->toList(), folder, connection);
    co_return page;
}

QCoro::Task<FolderPage> ImapMailSession::recentMessagesOverMain(QString folder, int limit)
{
    auto self = shared_from_this();
    MainBody<FolderPage> body = [this, folder, limit](Server s) { return recentOverMainBody(folder, limit, s); };
    co_return co_await performOnMain<FolderPage>(QStringLiteral("recentMessagesOverMain(in:limit:)"), true, 0, true,
                                                 body);
}

// Same steps as recentBody, but on the main connection's selection and by sequence range directly,
// without turning the range into a list of numbers first.
QCoro::Task<FolderPage> ImapMailSession::recentOverMainBody(QString folder, int limit, Server server)
{
    auto self = shared_from_this();
    const imap::ImapSelectInfo selection = co_await selectOnMain(folder, server);
    FolderPage page = pageOf(selection);
    if (const auto newest = newestOf(selection, limit))
        page.messages = co_await listMainRecords(*newest, server);
    qCInfo(lcMail).noquote() << QStringLiteral("%1: %2 listed over the main connection while the server limits the "
                                               "account")
                                    .arg(m_host)
                                    .arg(page.messages.size());
    co_return page;
}

// ---------------------------------------------------------------- changes

QCoro::Task<std::optional<FolderChanges>> ImapMailSession::changes(QString folder, UID since, UIDs known,
                                                                   quint32 uidValidity,
                                                                   std::optional<quint64> modSeq, int limit)
{
    // Over the main connection `known` is not passed on, so that answer tells of new messages but
    // not of flags or removals. An empty optional means the given state can't be built on, because
    // UIDVALIDITY changed or UIDNEXT is missing.
    auto self = shared_from_this();
    if (mayListOverMain())
        co_return co_await changesOverMain(folder, since, uidValidity, modSeq, limit);
    BackgroundBody<std::optional<FolderChanges>> body = [this, folder, since, known, uidValidity, modSeq,
                                                         limit](Conn c) {
        return changesBody(folder, since, known, uidValidity, modSeq, limit, c);
    };
    co_return co_await perform<std::optional<FolderChanges>>(
        false, QStringLiteral("changes(in:since:known:uidValidity:modSeq:limit:)"), body);
}

// Tries the cheapest answer first: a QRESYNC select, then CHANGEDSINCE on a plain selection, then
// the flags of every known message. Each step that can't answer returns an empty optional and the
// next one takes over, so a refusal costs time but not the result.
QCoro::Task<std::optional<FolderChanges>> ImapMailSession::changesBody(QString folder, UID since, UIDs known,
                                                                       quint32 uidValidity,
                                                                       std::optional<quint64> modSeq, int limit,
                                                                       Conn connection)
{
    auto self = shared_from_this();
    // A mod-sequence of 0 is no state to resync from, so it goes the plain way like a missing one.
    if (modSeq && *modSeq != 0 && m_resyncsInBackground) {
        auto resynced = co_await resync(folder, uidValidity, *modSeq, since, known, limit, connection);
        if (resynced)
            co_return resynced;
    }
    const imap::ImapSelectInfo selection = co_await select(folder, connection);
    // A UIDNEXT the server left out counts as 0. Without it there is no upper end for the new
    // UIDs, and under another UIDVALIDITY the known UIDs name other messages, so in both cases
    // nothing is compared.
    const quint32 uidNext = selection.uidNext.value_or(0);
    if (selection.uidValidity != uidValidity || uidNext == 0)
        co_return std::nullopt;
    QList<RemoteMessage> fresh = co_await messagesAbove(since, uidNext, limit, folder, connection);
    // changedFlags gets its own copy of `fresh` (cheap, QList shares its data), so the list is
    // still here for the full pass if it declines. It also leaves uidNext unset, which is why that
    // is filled in below.
    auto byModSeq = co_await changedFlags(modSeq, selection, folder, known, fresh, limit, connection);
    if (byModSeq) {
        byModSeq->uidNext = uidNext;
        co_return byModSeq;
    }

    // Every known message's flags.
    FolderChanges out;
    out.newMessages = std::move(fresh);
    qsizetype fetchedCount = 0;
    // Stays true when nothing is known: a pass with nothing to ask about counts as a full one.
    bool complete = true;
    if (!known.isEmpty()) {
        imap::ImapFetchRequest flagsOnly;
        flagsOnly.flags = true;
        flagsOnly.timeout = m_limits.infoFetch;
        std::vector<quint32> sortedKnown(known.cbegin(), known.cend());
        std::sort(sortedKnown.begin(), sortedKnown.end());
        const QList<quint32> ids(sortedKnown.begin(), sortedKnown.end());
        const Fetched fetched = co_await fetchInBatches(Numbers::uids, ids, flagsOnly, folder, connection);
        fetchedCount = qsizetype(fetched.records.size());
        // A record without flags counts as a message with none set, which still marks it as
        // present. A record without a UID can't be matched to a message and is skipped.
        for (const auto &r : fetched.records)
            if (r.uid)
                out.flags[*r.uid] = messageFlagsOf(r.flags.value_or(imap::ImapFlags{}));
        // For the log line alone: how many messages carry at least one keyword with the app's
        // prefix, in whatever case the server returns it.
        const qsizetype withAppKeywords = std::count_if(out.flags.cbegin(), out.flags.cend(), [](const auto &e) {
            return std::any_of(e.second.keywords.cbegin(), e.second.keywords.cend(), [](const QString &k) {
                return k.toLower().startsWith(QLatin1String("$quillbox_"));
            });
        });
        qCInfo(lcMail).noquote()
            << QStringLiteral("flags: %1: %2 of %3 known listed, %4 with the app's keywords; keeps keywords %5; "
                              "permanent flags: %6")
                   .arg(privText(folder))
                   .arg(fetchedCount)
                   .arg(known.size())
                   .arg(withAppKeywords)
                   .arg(takesKeywordsOf(selection) ? 1 : 0)
                   .arg(permanentFlagWords(selection.permanentFlags));
        // A message whose flags didn't come in time is still there as far
        // as anyone knows: neither gone nor changed.
        const QSet<quint32> unanswered(fetched.failed.cbegin(), fetched.failed.cend());
        // Gone is what was asked for and neither answered nor failed. With 4, 7 and 9 known, 7
        // answered and 9 in a batch that failed, 4 is the one reported as vanished.
        for (quint32 uid : known)
            if (out.flags.find(uid) == out.flags.end() && !unanswered.contains(uid))
                out.vanished.append(uid);
        if (!unanswered.isEmpty()) {
            qCInfo(lcMail).noquote()
                << QStringLiteral("flags: %1: %2 known not answered in time; left as they were, the next pass asks again")
                       .arg(privText(folder))
                       .arg(unanswered.size());
            complete = false;
        }
    }
    // Only a pass that heard of every known message vouches for what left.
    if (complete)
        noteFullFlags(folder, selection.exists);
    out.total = selection.exists;
    out.takesKeywords = takesKeywordsOf(selection);
    // This value dates from the SELECT, before the flags were fetched. A change made during the
    // fetch has a higher mod-sequence, so a caller that hands this one back is told of it again
    // rather than missing it.
    out.highestModSeq = highestModSeqOf(selection);
    out.uidNext = uidNext;
    co_return out;
}

// Throws a timeout at once while the folder's pause from noteSilence is running, so nothing is
// sent. A pause that has run out lets the call through but leaves the entry in place: its count of
// give-ups goes on growing if the folder stays silent.
void ImapMailSession::silenceGuard(const QString &folder)
{
    const auto silence = m_silentFolders.constFind(folder);
    if (silence == m_silentFolders.constEnd() || m_limits.now() >= silence->until)
        return;
    // Not run again on a fresh selection: it would fail the same way.
    m_backgroundFolder.reset();
    qCInfo(lcMail).noquote()
        << QStringLiteral("list: %1 gave no answer lately; not asked again for %2 s more")
               .arg(privText(folder))
               .arg(std::chrono::duration_cast<std::chrono::seconds>(silence->until - m_limits.now()).count());
    throw MailServiceError::timedOut();
}

void ImapMailSession::noteSilence(const QString &folder)
{
    // Asking again at once, as a caller's retry would, only waits out the
    // same silence: the pause grows with each give-up in a row.
    Silence &silence = m_silentFolders[folder];
    auto pause = m_limits.silentPause;
    // Doubles once for each earlier give-up in a row and stops at the cap, so a long run can't
    // overflow the duration. If silentPause were 60 s and silentPauseMost 600 s, the pauses would
    // be 60, 120, 240, 480 and then 600, the fifth being cut down from 960.
    for (int i = 0; i < silence.inARow && pause < m_limits.silentPauseMost; ++i)
        pause *= 2;
    pause = std::min(pause, m_limits.silentPauseMost);
    ++silence.inARow;
    silence.until = m_limits.now() + pause;
    qCInfo(lcMail).noquote() << QStringLiteral("list: %1: no answer, %2 times in a row; not asked again for %3 s")
                                    .arg(privText(folder))
                                    .arg(silence.inARow)
                                    .arg(std::chrono::duration_cast<std::chrono::seconds>(pause).count());
}

// Both notes are for changedFlags: the time tells it when the next full pass is due, the count
// whether any message can have left since.
void ImapMailSession::noteFullFlags(const QString &folder, qint64 exists)
{
    m_fullFlagsAt.insert(folder, Clock::now());
    m_countAfterChanges.insert(folder, exists);
}

// Does the whole comparison in one SELECT: the server answers the checkpoint with what vanished
// and what changed since. An empty optional sends changesBody on to the plain select, after a
// refusal as well as after a UIDVALIDITY that no longer fits.
QCoro::Task<std::optional<FolderChanges>> ImapMailSession::resync(QString folder, quint32 uidValidity, quint64 modSeq,
                                                                  UID since, UIDs known, int limit, Conn connection)
{
    auto self = shared_from_this();
    imap::ImapSelectOptions options;
    // The mod-sequence is capped at the largest signed 64-bit value, as RFC 7162 allows no more
    // than 63 bits for it.
    options.qresync = imap::ImapSelectOptions::QResync{uidValidity, std::min<quint64>(modSeq, 0x7fffffffffffffffull),
                                                       std::nullopt};
    // Forgotten before the SELECT, not after: a SELECT that fails leaves no folder selected, and
    // later turns must not go on as if the old one still were.
    m_backgroundFolder.reset();
    imap::ImapSelectInfo selection;
    std::exception_ptr error;
    try {
        selection = co_await connection->select(folder, options);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        qCDebug(lcMail).noquote() << QStringLiteral("resync: %1 refused the checkpoint: %2; listing the plain way")
                                         .arg(privText(folder), logText(error));
        m_backgroundFolder.reset();
        co_return std::nullopt;
    }
    // The background connection can be replaced while the SELECT is awaited. What was selected on
    // the old one says nothing about its successor, so the note is made just for the connection
    // still in use.
    if (m_background && m_background == connection) {
        m_backgroundFolder = folder;
        m_backgroundUIDNext = selection.uidNext.value_or(0);
        m_backgroundValidity = selection.uidValidity;
    }
    m_keywordFolders.insert(folder, takesKeywordsOf(selection));
    const quint32 uidNext = selection.uidNext.value_or(0);
    if (selection.uidValidity != uidValidity || uidNext == 0)
        co_return std::nullopt;
    const QSet<quint32> knownSet(known.cbegin(), known.cend());
    FolderChanges out;
    // The library gives VANISHED (EARLIER) of the SELECT as one set; the
    // removals reported after it reach the listener, not this answer.
    for (quint32 uid : known)
        if (selection.vanished.contains(uid))
            out.vanished.append(uid);
    // Messages that arrived since the checkpoint count as changed too. They are left out here
    // because messagesAbove lists them in full as new ones.
    for (const auto &changed : selection.changed)
        if (changed.uid && changed.flags && knownSet.contains(*changed.uid))
            out.flags[*changed.uid] = messageFlagsOf(*changed.flags);
    out.newMessages = co_await messagesAbove(since, uidNext, limit, folder, connection);
    out.total = selection.exists;
    out.takesKeywords = takesKeywordsOf(selection);
    out.highestModSeq = highestModSeqOf(selection);
    out.uidNext = uidNext;
    co_return out;
}

// Lists what lies from since + 1 up to uidNext - 1, at most `limit` messages, and prefers the
// newest when there are more.
QCoro::Task<QList<RemoteMessage>> ImapMailSession::messagesAbove(UID since, quint32 uidNext, int limit,
                                                                 QString folder, Conn connection)
{
    auto self = shared_from_this();
    // Widened to 64 bits so that the largest possible UID plus one doesn't wrap round to 0 and ask
    // for the whole folder.
    const quint64 first = quint64(since) + 1;
    if (first >= uidNext || limit < 1)
        co_return QList<RemoteMessage>{};
    const quint64 n = uidNext - first;
    QList<quint32> uids;
    // A span much wider than the limit is searched first, so that messages which would be cut off
    // aren't fetched. With since 100, uidNext 400 and limit 50 there are 299 possible UIDs, more
    // than 100: the search names those that exist and the highest 50 are listed. With uidNext 181
    // there are 80, and 101 to 180 are listed without a search.
    if (2 * quint64(limit) < n) {
        std::vector<imap::ImapSearchKey> all{imap::ImapSearchKey::all()};
        uids = co_await searchUIDs(all, imap::MessageIdentifierSet::uidRange(quint32(first), uidNext - 1), folder,
                                   connection);
        std::sort(uids.begin(), uids.end());
        if (uids.size() > limit)
            uids = uids.mid(uids.size() - limit);
        if (uids.isEmpty())
            co_return QList<RemoteMessage>{};
    } else {
        uids = sequenceRange(quint32(first), uidNext - 1);
    }
    QList<RemoteMessage> listed = co_await listUIDs(uids, folder, connection);
    // A range listed without a search can hold up to twice the limit. Cutting from the front keeps
    // the newest, which relies on listUIDs giving ascending UIDs, as the older pages do.
    if (listed.size() > limit)
        listed = listed.mid(listed.size() - limit);
    co_return listed;
}

// The short way to flags and removals. It returns an empty optional whenever its answer would be
// incomplete or a full pass is due, and changesBody then asks for every known message's flags.
QCoro::Task<std::optional<FolderChanges>> ImapMailSession::changedFlags(std::optional<quint64> modSeq,
                                                                        imap::ImapSelectInfo selection,
                                                                        QString folder, UIDs known,
                                                                        QList<RemoteMessage> fresh, int limit,
                                                                        Conn connection)
{
    auto self = shared_from_this();
    const auto highest = highestModSeqOf(selection);
    // When the new messages fill the limit there may be more than were listed, and the count below
    // would prove nothing. The check for an empty `known` also guards the minimum and maximum,
    // which need at least one element.
    if (!modSeq || *modSeq == 0 || !highest || known.isEmpty() || fresh.size() >= limit)
        co_return std::nullopt;
    const auto [minIt, maxIt] = std::minmax_element(known.cbegin(), known.cend());
    const quint32 low = *minIt, high = *maxIt;
    const bool large = known.size() > largeFolder;
    const auto interval = large ? std::chrono::duration_cast<Clock::duration>(largeFolderPass)
                                : std::chrono::duration_cast<Clock::duration>(smallFolderPass);
    const auto last = m_fullFlagsAt.constFind(folder);
    // With 400 known and a full pass 11 minutes ago, 660 s is past the 600 and a full pass is due;
    // with 1500 known the same age is well within the hour. A small folder without a noted pass
    // gets one right away.
    if (last != m_fullFlagsAt.cend()) {
        if (Clock::now() - *last >= interval)
            co_return std::nullopt;
    } else if (!large) {
        co_return std::nullopt;
    } else {
        // A large folder's first full pass waits one interval.
        m_fullFlagsAt.insert(folder, Clock::now());
    }

    FolderChanges out;
    // If the last count plus the new messages equals what the server has now, nothing is taken to
    // have left and the search is spared. From 200 with 3 new, 203 passes; 202 means one is gone,
    // and the search must show which. Without a noted count there is nothing to compare, so the
    // search runs too.
    const auto count = m_countAfterChanges.constFind(folder);
    if (count == m_countAfterChanges.cend() || *count + fresh.size() != qint64(selection.exists)) {
        if (m_searchesPlainly)
            co_return std::nullopt;
        QList<quint32> present;
        std::exception_ptr error;
        try {
            std::vector<imap::ImapSearchKey> all{imap::ImapSearchKey::all()};
            present = co_await searchUIDs(all, imap::MessageIdentifierSet::uidRange(low, high), folder, connection);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            qCInfo(lcMail).noquote() << QStringLiteral("flags: %1: the search for what left failed (%2); every flag")
                                            .arg(privText(folder), logText(error));
            co_return std::nullopt;
        }
        // Read a second time because it can change while the search is awaited. A result obtained
        // that way isn't used to declare messages gone; the full pass settles it instead.
        if (m_searchesPlainly)
            co_return std::nullopt;
        out.vanished = uidsMissingFrom(known, present);
    }
    // Equal values mean that nothing changed since the caller's state, so no fetch is sent and
    // `flags` stays empty.
    if (*highest != *modSeq) {
        imap::ImapFetchRequest changed;
        changed.flags = true;
        changed.changedSince = *modSeq;
        changed.timeout = m_limits.infoFetch;
        const QSet<quint32> knownSet(known.cbegin(), known.cend());
        std::exception_ptr error;
        try {
            // One range from the lowest to the highest known UID keeps the command short however
            // many are known. It can cover UIDs the caller doesn't have, which knownSet filters
            // out.
            const auto records = co_await connection->fetch(imap::MessageIdentifierSet::uidRange(low, high), changed);
            for (const auto &r : records)
                if (r.uid && knownSet.contains(*r.uid))
                    out.flags[*r.uid] = messageFlagsOf(r.flags.value_or(imap::ImapFlags{}));
        } catch (...) {
            error = std::current_exception();
        }
        // Handled after the catch block, not in it: C++ allows no co_await inside a handler, and
        // the reconnect below needs one.
        if (error) {
            dropAfterTimeout(connection, error);
            qCInfo(lcMail).noquote() << QStringLiteral("flags: %1: CHANGEDSINCE refused (%2); every flag")
                                            .arg(privText(folder), logText(error));
            if (!connection->isChannelActive()) {
                if (connection != m_background)
                    throw TurnGivenUp();   // let go of by a reset: not opened again
                // A new connection has nothing selected, so the old note goes first and the folder
                // is selected again. The full pass that changesBody falls back to runs on this
                // connection and needs that selection.
                m_backgroundFolder.reset();
                co_await connection->reconnect();
                co_await select(folder, connection);
            }
            co_return std::nullopt;
        }
    }
    qCInfo(lcMail).noquote() << QStringLiteral("flags: %1: %2 changed, %3 gone of %4 known (CHANGEDSINCE)")
                                    .arg(privText(folder))
                                    .arg(out.flags.size())
                                    .arg(out.vanished.size())
                                    .arg(known.size());
    // The count moves on with each successful short check, but the time of the last full pass does
    // not. The full pass therefore still comes due, however often this way succeeds.
    m_countAfterChanges.insert(folder, selection.exists);
    out.newMessages = std::move(fresh);
    out.total = selection.exists;
    out.takesKeywords = takesKeywordsOf(selection);
    out.highestModSeq = highest;
    co_return out;
}

// Takes no known UIDs, and the body leaves `flags` and `vanished` empty: empty here means not
// looked at, not unchanged.
QCoro::Task<std::optional<FolderChanges>> ImapMailSession::changesOverMain(QString folder, UID since,
                                                                           quint32 uidValidity,
                                                                           std::optional<quint64> modSeq, int limit)
{
    auto self = shared_from_this();
    MainBody<std::optional<FolderChanges>> body = [this, folder, since, uidValidity, modSeq, limit](Server s) {
        return changesOverMainBody(folder, since, uidValidity, modSeq, limit, s);
    };
    co_return co_await performOnMain<std::optional<FolderChanges>>(
        QStringLiteral("changesOverMain(in:since:uidValidity:modSeq:limit:)"), true, 0, true, body);
}

QCoro::Task<std::optional<FolderChanges>> ImapMailSession::changesOverMainBody(QString folder, UID since,
                                                                               quint32 uidValidity,
                                                                               std::optional<quint64> modSeq,
                                                                               int limit, Server server)
{
    auto self = shared_from_this();
    const imap::ImapSelectInfo selection = co_await selectOnMain(folder, server);
    const quint32 uidNext = selection.uidNext.value_or(0);
    if (selection.uidValidity != uidValidity || uidNext == 0)
        co_return std::nullopt;
    FolderChanges out;
    const quint64 first = quint64(since) + 1;
    if (first < uidNext) {
        const quint64 m = quint64(std::max(1, limit));
        // The window is `limit` UIDs wide, counted down from UIDNEXT, with no search for which of
        // them exist. With since 100, uidNext 400 and limit 50 it covers 350 to 399; gaps in there
        // make the list shorter. The comparison with uidNext keeps the unsigned subtraction from
        // wrapping.
        const quint64 lowest = m < uidNext ? std::max<quint64>(first, uidNext - m) : first;
        QList<RemoteMessage> listed =
            co_await listMainRecords(imap::MessageIdentifierSet::uidRange(quint32(lowest), uidNext - 1), server);
        for (auto &m : listed)
            if (m.uid > since)
                out.newMessages.append(std::move(m));
        qCInfo(lcMail).noquote() << QStringLiteral("%1: %2 new over the main connection while the server limits the "
                                                   "account")
                                        .arg(m_host)
                                        .arg(out.newMessages.size());
    }
    sortedNewestFirst(out.newMessages);
    out.total = selection.exists;
    out.takesKeywords = takesKeywordsOf(selection);
    // The caller's own state goes back unchanged, since flags weren't compared here. A newer value
    // would make the next check skip the changes made in between.
    out.highestModSeq = modSeq;
    co_return out;
}

// ---------------------------------------------------------------- older pages

namespace {

// A walk lists further ahead (four times as far each time, up to
// readAheadMost); what it listed is kept only for moments: what changes on
// the server after a page was listed reaches the store by the next check, as
// for a page listed then.
constexpr int readAheadMost = 2000;
constexpr auto readAheadLife = std::chrono::seconds(20);

// For a limit of 50 the runs 0, 1, 2 and 3 give 50, 200, 800 and 2000, the last cut down from
// 3200. A limit above readAheadMost becomes the cap itself, so a stretch is at least one page. The
// shift stops at 16, which keeps any int limit within qint64.
int stretchWanted(int limit, int run)
{
    return int(std::min<qint64>(std::max(limit, readAheadMost), qint64(limit) << std::min(2 * run, 16)));
}

} // namespace

// Differs from the variant below in the fields it asks for. These are part of what a kept stretch
// must match, so a walk of one kind isn't served pages listed for the other.
QCoro::Task<QList<RemoteMessage>> ImapMailSession::olderMessages(QString folder, UID before, int limit)
{
    return olderPage(std::move(folder), before, limit, ListFields::later);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::olderMessagesWithListHeaders(QString folder, UID before, int limit)
{
    return olderPage(std::move(folder), before, limit, ListFields::with);
}

// Hands out a page from what was listed ahead if that fits, otherwise takes a turn for
// olderMessagesBody. Either way it then starts the next stretch without waiting for it. UIDs begin
// at 1, so nothing lies below a `before` of 1.
QCoro::Task<QList<RemoteMessage>> ImapMailSession::olderPage(QString folder, UID before, int limit, ListFields fields)
{
    auto self = shared_from_this();
    if (before < 2)
        co_return QList<RemoteMessage>{};
    const QString name = QStringLiteral("olderMessages(in:before:limit:)");
    QList<RemoteMessage> page;
    // A page that continues a walk from what was listed ahead needs no turn:
    // it doesn't wait behind the turn that lists the stretch below it.
    if (m_readAhead && m_backgroundFolder == folder && m_readAhead->folder == folder && m_readAhead->below == before
        && m_readAhead->fields == fields && Clock::now() - m_readAhead->at <= readAheadLife && limit > 0
        && (m_readAhead->messages.size() >= limit || m_readAhead->reachesStart)) {
        // This path doesn't go through perform, so the call is counted here under the same name.
        if (m_usage)
            m_usage->count(name);
        // m_readAhead is emptied before the call because handOutAhead sets it again if something
        // remains; what it leaves unset ends the walk.
        page = handOutAhead(*std::exchange(m_readAhead, std::nullopt), limit);
    } else {
        BackgroundBody<QList<RemoteMessage>> body = [this, folder, before, limit, fields](Conn c) {
            return olderMessagesBody(folder, before, limit, fields, c);
        };
        page = co_await perform<QList<RemoteMessage>>(false, name, body);
    }
    listNextStretch(folder, limit);
    co_return page;
}

// Takes the page from the end of the list, which is in ascending UID order, so the newest go out
// first. With 11 to 20 kept and a limit of 4, the page is 17 to 20, 11 to 16 stay, and `below`
// becomes 17, the `before` expected with the next call. Needs a limit of at least 1, which both
// callers check.
QList<RemoteMessage> ImapMailSession::handOutAhead(ReadAhead kept, int limit)
{
    const qsizetype n = std::min<qsizetype>(limit, kept.messages.size());
    // Moved out, not copied: the rest is kept, the page goes to the caller.
    QList<RemoteMessage> page;
    page.reserve(n);
    std::move(kept.messages.end() - n, kept.messages.end(), std::back_inserter(page));
    kept.messages.resize(kept.messages.size() - n);
    // An emptied list is still kept while older messages may follow: it carries `run`, by which
    // the next page is known to continue the walk. Once the start of the folder has been handed
    // out, nothing remains to keep.
    if (!page.isEmpty() && (!kept.messages.isEmpty() || !kept.reachesStart)) {
        kept.below = page.first().uid;
        // The lifetime starts anew with each page, so a steady walk can use a long stretch to its
        // end.
        kept.at = Clock::now();
        m_readAhead = std::move(kept);
    }
    return page;
}

void ImapMailSession::listNextStretch(const QString &folder, int limit)
{
    // Only for a walk that went on past its first stretch (a single page
    // asked now and then lists nothing ahead), one stretch at a time.
    if (!m_readAhead || m_readAhead->folder != folder || m_readAhead->reachesStart || m_readAhead->run < 1
        || m_slowListPiece || limit < 1)
        return;
    const quint32 below = m_readAhead->messages.isEmpty() ? m_readAhead->below : m_readAhead->messages.first().uid;
    // Skips a stretch that is being listed or already lies ready. Its upper bound identifies it:
    // handing out pages doesn't move the lowest kept UID, so each page of the same stretch arrives
    // here with the same `below`.
    if (below < 2 || m_nextStretchAsked == below || (m_nextStretch && m_nextStretch->below == below))
        return;
    m_nextStretchAsked = below;
    // One run further than the kept stretch, the size olderMessagesBody would choose itself when
    // the walk gets there: for a limit of 50 and run 1 that is 800.
    const int wanted = stretchWanted(limit, m_readAhead->run + 1);
    const ListFields fields = m_readAhead->fields;
    BackgroundBody<bool> body = [this, folder, below, wanted, fields](Conn c) {
        return nextStretchBody(folder, below, wanted, fields, c);
    };
    // The lambda captures nothing and gets all it needs as arguments. Its object is gone at the
    // end of this statement while the coroutine runs on; arguments are copied into the coroutine's
    // frame, captures would not be. `self` keeps the session alive, and since nobody awaits the
    // result, exceptions stop here.
    startTask([](std::shared_ptr<ImapMailSession> self, quint32 below, BackgroundBody<bool> body) -> QCoro::Task<void> {
        try {
            co_await self->perform<bool>(false, std::nullopt, std::move(body));
        } catch (...) {
            // The walk's next page lists the stretch itself.
            qCInfo(lcMail).noquote() << QStringLiteral("list: the stretch listed ahead of a walk failed: %1")
                                            .arg(logText(std::current_exception()));
        }
        // Another stretch may have been asked for in the meantime; its mark must stay.
        if (self->m_nextStretchAsked == below)
            self->m_nextStretchAsked.reset();
    }(shared_from_this(), below, std::move(body)));
}

QCoro::Task<bool> ImapMailSession::nextStretchBody(QString folder, quint32 below, int wanted, ListFields fields,
                                                   Conn connection)
{
    auto self = shared_from_this();
    // Only in the selection the walk listed its pages in: a turn that
    // selected another folder, or a new connection, ended what it kept.
    const auto walkGoesOn = [&] {
        return m_backgroundFolder == folder && m_readAhead && m_readAhead->folder == folder
            && m_readAhead->fields == fields
            && (m_readAhead->messages.isEmpty() ? m_readAhead->below : m_readAhead->messages.first().uid) == below;
    };
    if (!walkGoesOn())
        co_return false;
    auto [listed, reachesStart] = co_await listStretchBelow(folder, below, wanted, fields, connection);
    // Asked again because olderPage can hand out pages without a turn while the listing is
    // awaited. That alone doesn't end the walk: from a stretch 11 to 20 the lowest stays 11, and
    // once all are out `below` is 11 as well.
    if (!walkGoesOn())
        co_return false;
    // Kept apart from m_readAhead, which may still be serving pages. olderMessagesBody joins the
    // two when the walk reaches this bound.
    m_nextStretch =
        ReadAhead{folder, below, std::move(listed), reachesStart, m_readAhead->run + 1, Clock::now(), fields};
    co_return true;
}

// Gives the messages in ascending order and whether UID 1 was reached. It may list more than
// `wanted`; the surplus isn't cut, as it serves later pages. Needs `before` to be at least 2.
QCoro::Task<std::pair<QList<RemoteMessage>, bool>> ImapMailSession::listStretchBelow(QString folder, quint32 before,
                                                                                     int wanted, ListFields fields,
                                                                                     Conn connection)
{
    auto self = shared_from_this();
    // A UID FETCH of a range leaves out the UIDs that are gone, so no search
    // need name them first (one round trip each time instead of two). UIDs
    // run mostly without gaps: the first window is as wide as the stretch.
    quint32 window = std::max<quint32>(256, quint32(wanted));
    // The comparison comes first because before - window would wrap below zero near the start of
    // the folder. With before 5000 and 800 wanted, the first window is 4200 to 4999.
    quint32 lower = before - 1 <= window ? 1 : before - window;
    const quint32 widest = std::max<quint32>(1024, 2 * quint32(wanted));
    QList<RemoteMessage> listed = co_await listUIDs(sequenceRange(lower, before - 1), folder, connection, fields);
    while (listed.size() < wanted && lower > 1) {
        // Gaps left the stretch short, so the next window doubles, up to `widest`. After 4200 to
        // 4999 that is 1600 UIDs, 2600 to 4199. The older part goes in front, which keeps the list
        // ascending.
        window = std::min<quint32>(2 * window, widest);
        const quint32 newLower = window < lower - 1 ? lower - window : 1;
        listed = co_await listUIDs(sequenceRange(newLower, lower - 1), folder, connection, fields) + listed;
        lower = newLower;
    }
    co_return std::pair{std::move(listed), lower <= 1};
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::olderMessagesBody(QString folder, UID before, int limit,
                                                                     ListFields fields, Conn connection)
{
    auto self = shared_from_this();
    // A folder that is already selected isn't selected again, which spares a round trip for each
    // page of a walk.
    if (!m_backgroundFolder || *m_backgroundFolder != folder)
        co_await select(folder, connection);
    if (limit < 1)
        co_return QList<RemoteMessage>{};
    // History: its pages are listed without the list header fields, which
    // cost the server more than the envelopes, unless the caller asks for
    // them with the page (the Smart Inbox sorts an inbox by them): in one
    // question rather than a second one for each page.
    //
    // A walk back through a folder asks page after page: each round trip
    // leaves the server and the parser waiting on each other, so a page that
    // continues the walk lists further ahead and the next pages come from
    // what it kept.
    std::optional<ReadAhead> ahead = std::exchange(m_readAhead, std::nullopt);
    if (ahead && (ahead->folder != folder || ahead->below != before || ahead->fields != fields
                  || Clock::now() - ahead->at > readAheadLife))
        ahead.reset();
    // A short list is enough if it goes down to the start: there is nothing below it to add.
    if (ahead && (ahead->messages.size() >= limit || ahead->reachesStart))
        co_return handOutAhead(std::move(*ahead), limit);

    // What is kept goes on below the lowest kept message.
    QList<RemoteMessage> kept;
    int run = 0;
    if (ahead) {
        kept = std::move(ahead->messages);
        run = ahead->run + 1;
        // What is kept is too little for a page but still belongs to it. With 30 kept down to UID
        // 970 and a limit of 50, listing goes on below 970 and the 30 are put behind the result.
        if (!kept.isEmpty())
            before = kept.first().uid;
        // A turn before this one listed the stretch below already.
        if (m_nextStretch && m_nextStretch->folder == folder && m_nextStretch->below == before
            && m_nextStretch->fields == fields && Clock::now() - m_nextStretch->at <= readAheadLife) {
            ReadAhead next = *std::exchange(m_nextStretch, std::nullopt);
            // The stretch from m_nextStretch is older than what is kept, so it goes in front. The
            // join gets a fresh time and this walk's run, and the page is cut from its end without
            // asking the server.
            ReadAhead joined{folder, before, std::move(next.messages) + kept, next.reachesStart, run, Clock::now(),
                             fields};
            co_return handOutAhead(std::move(joined), limit);
        }
    }
    // What is kept counts towards the stretch: for a limit of 50 in run 1, 200 less 30 kept leaves
    // 170 to list.
    const int wanted = stretchWanted(limit, run) - int(kept.size());
    if (before < 2 || wanted < 1) {
        ReadAhead rest{folder, before, std::move(kept), before < 2, run, Clock::now(), fields};
        co_return handOutAhead(std::move(rest), limit);
    }
    QList<RemoteMessage> listed;
    bool reachesStart = false;
    if (run > 0 && !m_slowListPiece) {
        // A walk that goes on lists the next stretch of UIDs at once. A slow
        // server lists ten at a time, which only the UIDs found keep short.
        std::tie(listed, reachesStart) = co_await listStretchBelow(folder, before, wanted, fields, connection);
    } else {
        quint32 window = std::max<quint32>(256, quint32(wanted));
        quint32 lower = before - 1 <= window ? 1 : before - window;
        const quint32 widest = std::max<quint32>(1024, 2 * quint32(wanted));
        std::vector<imap::ImapSearchKey> all{imap::ImapSearchKey::all()};
        // A first page or a slow server goes by search: the search names the UIDs that exist,
        // window by window, and just those are listed.
        QList<quint32> collected =
            co_await searchUIDs(all, imap::MessageIdentifierSet::uidRange(lower, before - 1), folder, connection);
        while (collected.size() < wanted && lower > 1) {
            // m_searchesPlainly is read anew for each window, since it can change during the
            // search before. While it is set, the windows stay at 512 UIDs instead of growing.
            window = m_searchesPlainly ? 512 : std::min<quint32>(2 * window, widest);
            const quint32 newLower = window < lower - 1 ? lower - window : 1;
            const QList<quint32> more = co_await searchUIDs(
                all, imap::MessageIdentifierSet::uidRange(newLower, lower - 1), folder, connection);
            collected += more;
            lower = newLower;
        }
        std::sort(collected.begin(), collected.end());
        // Decided before the cut. With 50 wanted and 70 found down to UID 1, the lowest 20 are
        // dropped and still have to come, so the start counts as not reached.
        reachesStart = lower <= 1 && collected.size() <= wanted;
        if (collected.size() > wanted)
            collected = collected.mid(collected.size() - wanted);
        if (!collected.isEmpty())
            listed = co_await listUIDs(collected, folder, connection, fields);
    }
    // The newly listed messages are older than the kept ones and stand before them, the order
    // handOutAhead relies on when it cuts from the end and takes the first UID as the lowest.
    listed += kept;
    // In run 0 the page usually takes the whole list. Unless the start was reached, handOutAhead
    // still keeps the empty rest, which is how the next page comes to be run 1 and lists further
    // ahead.
    ReadAhead fresh{folder, before, std::move(listed), reachesStart, run, Clock::now(), fields};
    co_return handOutAhead(std::move(fresh), limit);
}

} // namespace qb
