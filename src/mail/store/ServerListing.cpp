// How a folder's listing is asked: the incremental road through the
// session's changes, the newest page otherwise, each try under the load
// time-out, tries again by the kind of failure, and the watchdog of a
// listing that hangs.

#include "mail/store/ServerListing.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/FolderSyncState.h"
#include "mail/model/SignInHelp.h"

#include "mail/model/MailErrors.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Async.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"

#include <map>
#include <set>

namespace qb {

namespace {

// What one changes question sends, taken on the GUI thread before it is asked.
struct ChangesAsk {
    QString path;
    QList<MailMessage> known;   // the folder's stored messages with a UID, not fetched ahead, store order
    MailSession::UIDs uids;
    quint32 since = 0;
    quint32 uidValidity = 0;
    std::optional<quint64> modSeq;
    MailSession::UIDs bare;     // entries that hold a UID and nothing else, to list again
    int limit = 500;
};

// What the server answered. Asked by the session alone: a try abandoned by
// its time limit keeps this state and never reaches the store.
struct ChangesAnswer {
    std::optional<FolderChanges> changes;
    std::map<quint32, RemoteMessage> relisted;
    qsizetype bareAsked = 0;
};

// An entry that holds a UID and nothing else (a header the server could not give).
bool isBare(const MailMessage &m)
{
    return m->uid && m->subject.isEmpty() && m->from->email.isEmpty() && m->from->name.isEmpty() && !m->messageID &&
           m->date.secondsSince1970() < 0;
}

RemoteMessage fromStored(const MailMessage &m)
{
    RemoteMessage r;
    r.uid = m->uid.value_or(0);
    r.from = m->from;
    r.to = m->to;
    r.subject = m->subject;
    r.date = m->date;
    r.isUnread = m->isUnread;
    r.isFlagged = m->isFlagged;
    r.cc = m->cc;
    r.bcc = m->bcc;
    r.replyTo = m->replyTo;
    r.messageID = m->messageID;
    r.inReplyTo = m->inReplyTo;
    r.traits = m->traits;
    r.unsubscribe = m->unsubscribe;
    return r;
}

QCoro::Task<ChangesAnswer> askChanges(std::shared_ptr<MailSession> session, ChangesAsk ask)
{
    ChangesAnswer answer;
    answer.changes = co_await session->changes(ask.path, ask.since, ask.uids, ask.uidValidity, ask.modSeq, ask.limit);
    if (!answer.changes || answer.changes->newMessages.size() >= ask.limit || ask.bare.isEmpty())
        co_return answer;
    const QSet<quint32> vanished(answer.changes->vanished.cbegin(), answer.changes->vanished.cend());
    MailSession::UIDs again;
    for (const quint32 uid : std::as_const(ask.bare))
        if (!vanished.contains(uid))
            again.append(uid);
    if (again.size() > 200)
        again = again.mid(again.size() - 200);
    answer.bareAsked = ask.bare.size();
    if (again.isEmpty())
        co_return answer;
    try {
        const QList<RemoteMessage> listed = co_await session->messages(again, ask.path);
        for (const RemoteMessage &r : listed)
            answer.relisted.emplace(r.uid, r);   // the first of a repeated UID wins
    } catch (const std::exception &error) {
        if (isCancellation(error))
            throw;
    }
    co_return answer;
}

bool isTimedOut(const std::exception &error)
{
    if (dynamic_cast<const TimeoutError *>(&error))
        return true;
    const auto *service = dynamic_cast<const MailServiceError *>(&error);
    return service && service->errorCase() == MailServiceError::Case::timedOut;
}

int unansweredTries(const std::exception &error)
{
    const auto *service = dynamic_cast<const MailServiceError *>(&error);
    return service && service->errorCase() == MailServiceError::Case::timedOut ? service->unansweredTries() : 1;
}

bool gaveUpUnanswered(const std::exception &error) { return unansweredTries(error) > 1; }

QString listingDurationText(std::chrono::milliseconds d)
{
    const double seconds = double(d.count()) / 1000.0;
    return QString::number(seconds) + QStringLiteral(" seconds");
}

// An interrupted pause still leads to the next try (or, when its owner went,
// to the check that ends the tries).
QCoro::Task<void> pauseFor(std::chrono::milliseconds d, CancellationToken token)
{
    try {
        co_await sleepOn(ClockKind::Continuous, d, token);
    } catch (const CancelledError &) {
    }
}

} // namespace

ServerListing::ServerListing(MessageCommits &changes, const ListState &list, const StoreDirectory &directory,
                             const FolderSyncState &listing, const StoredMessages &messages, const StoreTuning &tuning)
    : m_changes(changes), m_list(list), m_directory(directory), m_listing(listing), m_messages(messages), m_tuning(tuning),
      m_alive(std::make_shared<ServerListing *>(this))
{
}

bool ServerListing::loadsOlderMail(const QString &accountID) const
{
    for (const QString &id : m_listing.loadingOlder())
        if (const auto f = m_directory.folder(id); f && f->accountID() == accountID)
            return true;
    return false;
}

ServerListing::~ServerListing() = default;

std::optional<quint64> ServerListing::changesModSeq(const QString &folderID, qsizetype known,
                                                ContinuousClock::time_point now)
{
    const auto kept = m_listing.modSeqs().constFind(folderID);
    const std::optional<quint64> stored =
        kept == m_listing.modSeqs().constEnd() ? std::nullopt : std::optional<quint64>(*kept);
    if (!stored)
        return std::nullopt;
    if (const auto due = m_everyFlagDue.find(folderID); due != m_everyFlagDue.end()) {
        if (*due <= now) {
            *due = now + m_tuning.everyFlagAgain;
            return std::nullopt;
        }
        return *stored;
    }
    if (m_local && m_local->wasListedThisLaunch(folderID))
        return *stored;
    if (known <= m_tuning.bigFolder)
        return std::nullopt;
    m_everyFlagDue.insert(folderID, now + m_tuning.everyFlagAfter);
    return *stored;
}

QCoro::Task<std::optional<FolderPage>> ServerListing::applyChanges(MailFolder folder, std::shared_ptr<MailSession> session,
                                                               std::optional<std::chrono::milliseconds> limit)
{
    const QString folderID = folder.id();
    const auto validity = m_listing.uidValidity(folderID);
    if (!validity)
        co_return std::nullopt;

    ChangesAsk ask;
    ask.path = folder.path;
    ask.uidValidity = *validity;
    ask.limit = m_tuning.changesLimit;
    for (const StoredMessages::Slot s : m_messages.inFolder(folderID)) {
        const MailMessage &m = m_messages.at(s);
        if (!m->uid) {
            // Moved in and not yet placed: its server copy comes as new
            // above the known, and is no reason to list the folder afresh.
            ++ask.limit;
            continue;
        }
        if (m_local && m_local->isFetchedAhead(m.id()))
            continue;
        ask.known.append(m);
        ask.uids.append(*m->uid);
        ask.since = std::max(ask.since, *m->uid);
    }
    if (ask.known.isEmpty())
        co_return std::nullopt;
    // What is new lies above the listed window: messages taken in from above
    // it (the unread catch-up, a search) say nothing of those between.
    std::optional<QSet<quint32>> knownUIDs;
    if (const auto window = m_listing.listedWindow(folderID); window && window->top < ask.since) {
        ask.since = window->top;
        knownUIDs = QSet<quint32>(ask.uids.cbegin(), ask.uids.cend());
    }
    // Messages above the highest known UID that were gone again when asked
    // (expunged elsewhere) are not asked for again at every listing.
    if (const auto empty = m_emptyAbove.constFind(folderID);
        empty != m_emptyAbove.constEnd() && empty->first == *validity)
        ask.since = std::max(ask.since, empty->second);
    ask.modSeq = changesModSeq(folderID, ask.known.size(), ContinuousClock::now());
    QStringList bareIDs;
    for (const MailMessage &m : std::as_const(ask.known))
        if (isBare(m) && !m_relistAsked.contains(m.id())) {
            // Asked for at most once while the store lives.
            bareIDs.append(m.id());
            ask.bare.append(*m->uid);
        }

    const std::weak_ptr<ServerListing *> alive = m_alive;
    const bool sentModSeq = ask.modSeq.has_value();
    ChangesAnswer answer;
    if (limit) {
        auto asking = [session, ask]() { return askChanges(session, ask); };
        answer = co_await withTimeout(QStringLiteral("listing"), *limit, std::move(asking));
    } else {
        answer = co_await askChanges(session, ask);
    }
    if (alive.expired())
        throw CancelledError();
    if (!answer.changes)
        co_return std::nullopt;
    if (!sentModSeq)
        m_everyFlagDue.remove(folderID);
    const FolderChanges &changes = *answer.changes;
    if (changes.newMessages.isEmpty() && changes.uidNext && *changes.uidNext > ask.since + 1)
        m_emptyAbove.insert(folderID, {*validity, *changes.uidNext - 1});
    if (changes.newMessages.size() >= ask.limit) {
        qCInfo(lcMail).noquote() << QStringLiteral("changes: %1: %2 new above %3 known, %4 pages or more: listed afresh")
                                        .arg(folder.title())
                                        .arg(changes.newMessages.size())
                                        .arg(ask.known.size())
                                        .arg(10);
        co_return std::nullopt;
    }
    if (!ask.bare.isEmpty()) {
        for (const QString &id : std::as_const(bareIDs))
            m_relistAsked.insert(id);
        qCInfo(lcMail).noquote() << QStringLiteral("changes: %1: %2 kept bare, %3 listed again")
                                        .arg(folder.title())
                                        .arg(ask.bare.size())
                                        .arg(answer.relisted.size());
    }

    const QSet<quint32> vanished(changes.vanished.cbegin(), changes.vanished.cend());
    if (!vanished.isEmpty()) {
        // The store as it stands now, not as it was asked.
        QSet<QString> gone;
        for (const StoredMessages::Slot s : m_messages.inFolder(folderID)) {
            const MailMessage &m = m_messages.at(s);
            if (m->uid && vanished.contains(*m->uid))
                gone.insert(m.id());
        }
        // A change even when none matched: the server's folder moved on.
        commitVanished(m_changes, m_list, gone);
    }

    FolderPage page;
    page.uidValidity = *validity;
    page.total = changes.total;
    page.takesKeywords = changes.takesKeywords;
    page.highestModSeq = changes.highestModSeq;
    page.listedAbove = ask.since;
    std::set<quint32> keywordsKnown;
    page.messages.reserve(ask.known.size() + changes.newMessages.size());
    for (const MailMessage &m : std::as_const(ask.known)) {
        const quint32 uid = *m->uid;
        if (vanished.contains(uid))
            continue;
        const auto relisted = answer.relisted.find(uid);
        RemoteMessage entry = relisted != answer.relisted.end() ? relisted->second : fromStored(m);
        if (const auto flags = changes.flags.find(uid); flags != changes.flags.end()) {
            entry.isUnread = flags->second.isUnread;
            entry.isFlagged = flags->second.isFlagged;
            entry.keywords = flags->second.keywords;
        }
        page.messages.append(std::move(entry));
    }
    for (const RemoteMessage &r : changes.newMessages) {
        // Known already (above the window): its entry above has its flags.
        if (knownUIDs && knownUIDs->contains(r.uid))
            continue;
        page.messages.append(r);
        keywordsKnown.insert(r.uid);
    }
    for (const auto &entry : changes.flags)
        keywordsKnown.insert(entry.first);
    for (const auto &entry : answer.relisted)
        keywordsKnown.insert(entry.first);
    page.keywordsKnown = std::move(keywordsKnown);
    co_return page;
}

QCoro::Task<FolderPage> ServerListing::changesOrNewest(MailFolder folder, std::shared_ptr<MailSession> session)
{
    const std::weak_ptr<ServerListing *> alive = m_alive;
    std::optional<FolderPage> changed = co_await applyChanges(folder, session);
    if (alive.expired())
        throw CancelledError();
    if (changed)
        co_return std::move(*changed);
    co_return co_await session->recentMessages(folder.path, m_tuning.recentPageSize);
}

QCoro::Task<FolderPage> ServerListing::listFolderPage(MailFolder folder, std::shared_ptr<MailSession> session, bool retries,
                                                     std::shared_ptr<int> timedOut)
{
    const std::weak_ptr<ServerListing *> alive = m_alive;
    const QList<std::chrono::milliseconds> delays = retries ? m_tuning.loadRetryDelays : QList<std::chrono::milliseconds>{};
    qsizetype attempt = 0;
    bool waitedForNoAnswer = false;
    bool freshTried = false;
    for (;;) {
        std::exception_ptr failure;
        try {
            // The time limit covers the server's work only: a try abandoned
            // by it keeps its own state and never writes into the store.
            std::optional<FolderPage> page;
            // Without a listed window the newest page comes first: the
            // changes say nothing of where the window ends below.
            if (m_listing.uidValidity(folder.id()) && m_listing.listedWindow(folder.id())) {
                const auto started = ContinuousClock::now();
                std::optional<FolderPage> changed = co_await applyChanges(folder, session, m_tuning.loadTimeout);
                if (alive.expired())
                    throw CancelledError();
                if (changed)
                    co_return std::move(*changed);
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_tuning.loadTimeout - (ContinuousClock::now() - started));
                auto newest = [session, path = folder.path, size = m_tuning.recentPageSize]() {
                    return session->recentMessages(path, size);
                };
                co_return co_await withTimeout(QStringLiteral("listing"), std::max(left, std::chrono::milliseconds(1)),
                                               std::move(newest));
            }
            auto newest = [session, path = folder.path, size = m_tuning.recentPageSize]() {
                return session->recentMessages(path, size);
            };
            co_return co_await withTimeout(QStringLiteral("listing"), m_tuning.loadTimeout, std::move(newest));
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired())
            std::rethrow_exception(failure);

        // Decide from the failure; wait and reconnect afterwards (no waiting
        // inside a handler).
        bool resetFirst = false;
        bool freshRemedy = false;
        std::optional<std::chrono::milliseconds> wait;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            if (isCancellation(error))
                throw;
            const QString accountID = folder.accountID();
            if (isTimedOut(error)) {
                // Each FETCH the session asked in vain counts, not the listing once.
                if (timedOut)
                    *timedOut += unansweredTries(error);
                // A fresh connection for the next try, unless older mail of the
                // account is loading over the same connection.
                resetFirst = !loadsOlderMail(accountID);
            }
            const QString text = errorText(error) + QLatin1Char(' ') + describeMailError(error);
            if (retries && !freshTried && attempt < delays.size() &&
                text.contains(QLatin1String("authenticated but not connected"), Qt::CaseInsensitive)) {
                freshRemedy = true;
                freshTried = true;
                wait = delays.at(attempt);
            } else if (const auto reason = unreachableReason(error)) {
                using U = MailServiceError::Unreachable;
                // Not after the session gave up on FETCHes the server left
                // unanswered: it tried them over fresh connections already.
                if (*reason == U::noAnswer && attempt < delays.size() && !waitedForNoAnswer && !gaveUpUnanswered(error)) {
                    wait = delays.at(attempt);
                    waitedForNoAnswer = true;
                } else if ((*reason == U::unknownHost || *reason == U::offline) && attempt < delays.size()) {
                    wait = delays.at(attempt++);
                }
            }
        }
        const std::shared_ptr<MailUsage> usage = session->usage();
        if (resetFirst) {
            if (usage)
                usage->count(QStringLiteral("fresh_timeout"));
            co_await session->reset();
        }
        if (freshRemedy) {
            if (usage)
                usage->count(QStringLiteral("fresh_refused"));
            co_await session->reset();
        }
        if (!wait)
            std::rethrow_exception(failure);
        co_await pauseFor(*wait, m_lifetime.token());
        if (alive.expired())
            std::rethrow_exception(failure);
    }
}

QCoro::Task<void> ServerListing::guardListing(QString folderID, ContinuousClock::time_point since,
                                          CancellationToken token)
{
    const std::weak_ptr<ServerListing *> alive = m_alive;
    const auto wait = m_tuning.stuckListingWait;
    try {
        co_await sleepOn(ClockKind::Continuous, wait, token);
    } catch (const CancelledError &) {
        co_return;   // the store is going away
    }
    if (alive.expired())
        co_return;
    if (m_listing.listingSince(folderID) != since)
        co_return;
    const auto found = m_directory.folder(folderID);
    if (!found)
        co_return;
    qCInfo(lcMail).noquote() << QStringLiteral("load: a listing stuck %1 on").arg(listingDurationText(wait))
                             << priv(found->accountID()) << "; over a fresh connection";
    const std::shared_ptr<MailSession> session = m_directory.session(found->accountID());
    if (!session)
        co_return;
    if (const auto usage = session->usage())
        usage->count(QStringLiteral("fresh_stuck"));
    co_await session->reset();
}

} // namespace qb
