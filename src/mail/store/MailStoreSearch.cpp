// The search text, the local search over the cache's full-text index, and
// searches on the servers (of the shown mailbox, or everywhere).

#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailSearchQuery.h"
#include "mail/store/FolderOrder.h"
#include "mail/model/SearchText.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

void MailStore::setSearchText(const QString &text)
{
    const QString trimmed = qb::text::trimmedWhitespaceAndNewlines(text);
    if (trimmed == m_searchQuery)
        return;
    m_searchQuery = trimmed;
    tell(Property::searchQuery);
    forgetLists();
    setServerMatches({});
    setSearchMatches({});
    startLocalSearch(trimmed);
    if (!m_addedBySearch.isEmpty()) {
        QSet<QString> dropped = m_addedBySearch;
        dropped.subtract(m_selection);
        if (!dropped.isEmpty())
            removeStored(dropped);
        m_addedBySearch.clear();
    }
    ++m_searchGeneration;
    setIsSearchingServer(false);
}

void MailStore::startLocalSearch(const QString &text)
{
    m_searchMatching.cancel();
    m_searchMatching = TaskHandle();
    if (text.isEmpty())
        return;
    const MailSearchQuery query = MailSearchQuery::parse(text);
    QPointer<MailStore> self(this);
    std::function<QStringList()> work;
    if (m_cache && m_cache->indexesForSearch() && !query.terms.isEmpty()) {
        MailCache *cache = m_cache;
        const QString whole = query.ftsText(false).value_or(QString());
        const QString header = query.ftsText(true).value_or(QString());
        work = [cache, whole, header] {
            QStringList ids;
            for (const auto &hit : cache->search(whole, header, 5000))
                ids.append(hit.id);
            return ids;
        };
    } else {
        // A snapshot taken here; matched on a worker thread.
        const QList<MailMessage> snapshot = m_messages.all();
        work = [snapshot, query] {
            QStringList ids;
            for (const MailMessage &m : snapshot)
                if (query.termMatches(m))
                    ids.append(m.id());
            return ids;
        };
    }
    m_searchMatching = TaskHandle::spawn([self, text, work](CancellationToken token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QFuture<QStringList> future = QtConcurrent::run(&self->m_cacheWork, work);
        const QStringList ids = co_await future;
        if (!self || token.isCancelled() || self->m_searchQuery != text)
            co_return;
        self->setSearchMatches(QSet<QString>(ids.begin(), ids.end()));
    });
}

QStringList MailStore::serverSearchFolders(const Mailbox &mailbox) const
{
    QStringList ids = sourceFolders(mailbox);
    if (mailbox.kind() == Mailbox::Kind::folder) {
        const MailFolder *f = m_folders.byID(mailbox.id());
        if (f && f->role == MailFolder::Role::inbox)
            if (const MailFolder *snooze = m_folders.snoozeFolder(f->accountID()))
                ids.append(snooze->id());
    } else if (mailbox.kind() == Mailbox::Kind::allInboxes) {
        QSet<QString> extra = m_folders.insideInboxIDs();
        extra.unite(m_folders.snoozeFolderIDs());
        const QStringList left = m_preferences ? m_preferences->accountsOutOfAllInboxes() : QStringList();
        const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
        for (const MailFolder &f : m_folders.folders())
            if (extra.contains(f.id()) && !ids.contains(f.id()) && !left.contains(f.accountID())
                && !paused.contains(f.accountID()))
                ids.append(f.id());
    }
    return ids;
}

MailMessage listedMessage(const RemoteMessage &r, const MailFolder &folder)
{
    MailMessageFields f(folder.id() + QLatin1Char('|') + QString::number(r.uid), folder.accountID());
    f.folderID = folder.id();
    f.from = r.from;
    f.to = r.to;
    f.cc = r.cc;
    f.bcc = r.bcc;
    f.replyTo = r.replyTo;
    f.subject = r.subject;
    f.date = r.date;
    f.isUnread = r.isUnread;
    f.isFlagged = r.isFlagged;
    f.uid = r.uid;
    f.messageID = r.messageID;
    f.inReplyTo = r.inReplyTo;
    f.unsubscribe = r.unsubscribe;
    f.gmailLabels = r.gmailLabels;
    f.traits = r.traits;
    if (r.traits)
        f.listHeadersRead = true;
    return MailMessage(std::move(f));
}

// The asks in search order: one task per account that searches folder by
// folder and one per other ask.
QCoro::Task<void> MailStore::runServerSearch(QList<ServerAsk> asks, int limit, std::chrono::milliseconds timeout,
                                             std::function<void(const ServerAnswer &)> onAnswer)
{
    sortServerAsks(asks);
    // An account whose session searches folder by folder is asked one folder
    // at a time; every other ask runs on its own.
    QList<QList<ServerAsk>> groups;
    QHash<QString, qsizetype> groupOfAccount;
    for (const ServerAsk &ask : std::as_const(asks)) {
        if (ask.session && ask.session->searchesPerFolder()) {
            const auto it = groupOfAccount.constFind(ask.folder.accountID());
            if (it != groupOfAccount.constEnd()) {
                groups[*it].append(ask);
                continue;
            }
            groupOfAccount.insert(ask.folder.accountID(), groups.size());
        }
        groups.append(QList<ServerAsk>{ask});
    }
    // Answers go to the handler as they come, while the run is read.
    struct Run {
        std::function<void(const ServerAnswer &)> onAnswer;
        bool open = true;
    };
    auto run = std::make_shared<Run>(Run{std::move(onAnswer), true});
    QPointer<MailStore> self(this);
    const auto send = [run, self](const ServerAnswer &answer) {
        if (run->open && self && run->onAnswer)
            run->onAnswer(answer);
    };
    const auto groupCap = std::max(timeout, m_tuning.searchGroupFloor);
    QList<TaskHandle> running;
    for (const QList<ServerAsk> &group : std::as_const(groups)) {
        auto searchGroup = [group, limit, timeout, groupCap, send, run](CancellationToken token) -> QCoro::Task<void> {
            const auto deadline = MonotonicClock::now() + groupCap;
            for (const ServerAsk &ask : group) {
                if (token.isCancelled() || !run->open)
                    co_return;
                const auto now = MonotonicClock::now();
                if (now >= deadline) {
                    send(ServerAnswer{ask.folder, {}, std::make_exception_ptr(MailServiceError::timedOut())});
                    continue;
                }
                const auto until = std::min(deadline, now + std::chrono::duration_cast<MonotonicClock::duration>(timeout));
                const auto limitTime =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::seconds(30);
                try {
                    auto search = [ask, limit, until, send]() -> QCoro::Task<void> {
                        MailSession::Found found = [ask, send](QList<RemoteMessage> hits) -> QCoro::Task<void> {
                            send(ServerAnswer{ask.folder, std::move(hits), nullptr});
                            co_return;
                        };
                        co_await ask.session->search(ask.query, ask.folder.path, limit, until, std::move(found));
                    };
                    co_await withTimeout(QString::fromLatin1(MailOperation::search), limitTime, std::move(search));
                } catch (...) {
                    send(ServerAnswer{ask.folder, {}, std::current_exception()});
                }
            }
        };
        running.append(TaskHandle::spawn(std::move(searchGroup)));
    }
    for (const TaskHandle &t : std::as_const(running))
        co_await t.join();
    run->open = false;
}

QStringList MailStore::storeFound(const ServerAnswer &answer, QSet<QString> *added)
{
    QStringList ids;
    QList<MailMessage> fresh;
    QSet<QString> freshIDs;
    for (const RemoteMessage &r : answer.messages) {
        MailMessage m = listedMessage(r, answer.folder);
        ids.append(m.id());
        if (!m_messages.contains(m.id()) && !freshIDs.contains(m.id())) {
            freshIDs.insert(m.id());
            fresh.append(m);
        }
    }
    if (fresh.isEmpty())
        return ids;
    ChangeHints hints;
    hints.quietly = true;
    changeMessages(hints, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(fresh))
            table.append(m);
    });
    if (added)
        added->unite(freshIDs);
    // The hits show at once; their preview lines follow.
    QPointer<MailStore> self(this);
    const MailFolder folder = answer.folder;
    keepBackground(TaskHandle::spawn([self, fresh, folder](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->loadSearchPreviews(fresh, folder);
    }));
    return ids;
}

QCoro::Task<void> MailStore::loadSearchPreviews(QList<MailMessage> messages, MailFolder folder)
{
    co_await m_folderListing.loadPreviews(std::move(messages), std::move(folder), std::chrono::milliseconds(30000),
                                          false);
}

void MailStore::takeServerAnswer(const ServerAnswer &answer, int generation, const QString &query)
{
    if (generation != m_searchGeneration || query != m_searchQuery)
        return;
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error);
        } catch (const std::exception &e) {
            if (isCancellation(e))
                return;
            qCInfo(lcMail).noquote() << QStringLiteral("search: %1: %2 (not shown)")
                                            .arg(answer.folder.title(), describeMailError(e));
            reportError(e, QStringLiteral("searchServer(limit:timeout:)"), account(answer.folder.accountID()), false,
                        false);
        } catch (...) {
        }
        return;
    }
    if (answer.messages.isEmpty())
        return;
    QSet<QString> found = m_serverMatches;
    for (const QString &id : storeFound(answer, &m_addedBySearch))
        found.insert(id);
    if (found != m_serverMatches) {
        setServerMatches(found);
        forgetLists();
    }
}

QCoro::Task<void> MailStore::searchServer(int limit, std::chrono::milliseconds timeout)
{
    const SearchTextParts parsed = parseSearchText(m_searchQuery);
    if (m_searchQuery.isEmpty() || parsed.text.isEmpty())
        co_return;
    const int generation = ++m_searchGeneration;
    const QString query = m_searchQuery;
    setIsSearchingServer(true);
    QList<ServerAsk> asks;
    for (const QString &id : serverSearchFolders(m_selectedMailbox)) {
        const MailFolder *f = m_folders.byID(id);
        if (!f)
            continue;
        if (auto session = m_sessions.session(f->accountID()))
            asks.append(ServerAsk{*f, session, parsed.text});
    }
    QPointer<MailStore> self(this);
    auto take = [self, generation, query](const ServerAnswer &answer) {
        if (self)
            self->takeServerAnswer(answer, generation, query);
    };
    co_await runServerSearch(asks, limit, timeout, std::move(take));
    if (self && self->m_searchGeneration == generation)
        self->setIsSearchingServer(false);
}

QStringList MailStore::takeEverywhereAnswer(const ServerAnswer &answer, int *failures, QSet<QString> *added)
{
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error);
        } catch (const std::exception &e) {
            if (!isCancellation(e) && failures)
                ++*failures;
            qCInfo(lcMail).noquote() << "search everywhere:" << priv(answer.folder.title()) << ":"
                                     << describeMailError(e);
        } catch (...) {
        }
        return {};
    }
    if (answer.messages.isEmpty())
        return {};
    return storeFound(answer, added);
}

QCoro::Task<int> MailStore::searchEverywhere(QString text, std::optional<QString> gmailQuery,
                                             std::optional<QStringList> accountIDs,
                                             std::function<void(const QStringList &ids)> part)
{
    const int failures = co_await searchEverywhereAdding(std::move(text), std::move(gmailQuery), std::move(accountIDs),
                                                         std::move(part), nullptr);
    co_return failures;
}

QCoro::Task<int> MailStore::searchEverywhereAdding(QString text, std::optional<QString> gmailQuery,
                                                   std::optional<QStringList> accountIDs,
                                                   std::function<void(const QStringList &ids)> part,
                                                   std::shared_ptr<QSet<QString>> added)
{
    const QString words = qb::text::trimmedSpacesAndTabs(text);
    const QString gmail = qb::text::trimmedSpacesAndTabs(gmailQuery.value_or(QString()));
    if (words.isEmpty() && gmail.isEmpty())
        co_return 0;
    QList<ServerAsk> asks;
    for (const MailAccount &a : m_accounts) {
        if (accountIDs && !accountIDs->contains(a.id))
            continue;
        auto session = m_sessions.session(a.id);
        if (!session)
            continue;
        const bool gmailInterface = !session->isIMAP() && a.kind == MailAccount::Kind::gmail;
        const QString query = gmailInterface && !gmail.isEmpty() ? gmail : words;
        if (query.isEmpty())
            continue;
        const QList<MailFolder> folders = accountFolders(a.id);
        const bool allMail = a.kind == MailAccount::Kind::gmail
            && std::any_of(folders.begin(), folders.end(), [](const MailFolder &f) { return f.role == MailFolder::Role::archive; });
        for (const MailFolder &f : folders) {
            const bool asked = allMail ? (f.role == MailFolder::Role::archive || f.role == MailFolder::Role::trash)
                                       : f.role != MailFolder::Role::spam;
            if (asked)
                asks.append(ServerAsk{f, session, query});
        }
    }
    auto failures = std::make_shared<int>(0);
    QPointer<MailStore> self(this);
    auto merge = [self, failures, part, added](const ServerAnswer &answer) {
        if (!self)
            return;
        const QStringList ids = self->takeEverywhereAnswer(answer, failures.get(), added.get());
        if (!ids.isEmpty() && part)
            part(ids);
    };
    co_await runServerSearch(asks, 100, std::chrono::seconds(30), std::move(merge));
    co_return *failures;
}

} // namespace qb
