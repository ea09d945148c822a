// The search text, the local search over the cache's full-text index, and
// searches on the servers (of the shown mailbox, or everywhere).

#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailSearchQuery.h"
#include "mail/store/FolderOrder.h"
#include "mail/store/SearchText.h"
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
        QFuture<QStringList> future = QtConcurrent::run(work);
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

MailMessage MailStore::listedMessage(const RemoteMessage &r, const MailFolder &folder)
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

QCoro::Task<void> MailStore::askServers(QList<ServerAsk> asks, int limit, std::chrono::milliseconds timeLimit,
                                        std::function<void(const ServerAnswer &)> answer)
{
    sortServerAsks(asks);
    QPointer<MailStore> self(this);
    const auto until = MonotonicClock::now() + timeLimit;
    QList<TaskHandle> running;
    for (const ServerAsk &ask : std::as_const(asks)) {
        auto run = [self, ask, limit, until, timeLimit, answer](CancellationToken) -> QCoro::Task<void> {
            auto hits = std::make_shared<QList<RemoteMessage>>();
            ServerAnswer result{ask.folder, {}, nullptr};
            try {
                auto search = [ask, limit, until, hits]() -> QCoro::Task<void> {
                    MailSession::Found found = [hits, limit](QList<RemoteMessage> batch) -> QCoro::Task<void> {
                        for (const RemoteMessage &m : batch)
                            if (hits->size() < limit)
                                hits->append(m);
                        co_return;
                    };
                    co_await ask.session->search(ask.query, ask.folder.path, limit, until, std::move(found));
                };
                co_await withTimeout(QString::fromLatin1(MailOperation::search), timeLimit, std::move(search));
                result.messages = *hits;
            } catch (...) {
                result.error = std::current_exception();
            }
            if (self)
                answer(result);
        };
        running.append(TaskHandle::spawn(std::move(run)));
    }
    for (const TaskHandle &t : std::as_const(running))
        co_await t.join();
}

QStringList MailStore::storeFound(const ServerAnswer &answer, QSet<QString> *added)
{
    QStringList ids;
    QList<MailMessage> fresh;
    for (const RemoteMessage &r : answer.messages) {
        MailMessage m = listedMessage(r, answer.folder);
        ids.append(m.id());
        if (!m_messages.contains(m.id()))
            fresh.append(m);
    }
    if (!fresh.isEmpty()) {
        ChangeHints hints;
        hints.quietly = true;
        changeMessages(hints, [&](StoredMessages &table) {
            for (const MailMessage &m : fresh) {
                table.append(m);
                if (added)
                    added->insert(m.id());
            }
        });
    }
    return ids;
}

void MailStore::takeServerAnswer(const ServerAnswer &answer, int generation)
{
    if (generation != m_searchGeneration)
        return;
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error);
        } catch (const std::exception &e) {
            if (!isCancellation(e))
                qCDebug(lcMail).noquote() << "search:" << priv(answer.folder.title()) << ":" << describeMailError(e);
        }
        return;
    }
    QSet<QString> found = m_serverMatches;
    for (const QString &id : storeFound(answer, &m_addedBySearch))
        found.insert(id);
    setServerMatches(found);
}

QCoro::Task<void> MailStore::searchServer(int limit, std::chrono::milliseconds timeout)
{
    const ParsedSearch parsed = parseSearchText(m_searchQuery);
    if (m_searchQuery.isEmpty() || parsed.serverQuery.isEmpty())
        co_return;
    const int generation = ++m_searchGeneration;
    setIsSearchingServer(true);
    QList<ServerAsk> asks;
    for (const QString &id : serverSearchFolders(m_selectedMailbox)) {
        const MailFolder *f = m_folders.byID(id);
        if (!f)
            continue;
        if (auto session = m_sessions.value(f->accountID()))
            asks.append(ServerAsk{*f, session, parsed.serverQuery});
    }
    QPointer<MailStore> self(this);
    auto take = [self, generation](const ServerAnswer &answer) {
        if (self)
            self->takeServerAnswer(answer, generation);
    };
    co_await askServers(asks, limit, timeout, take);
    if (self && self->m_searchGeneration == generation)
        self->setIsSearchingServer(false);
}

QStringList MailStore::mergeSearchEverywhere(const ServerAnswer &answer, int *failures, QSet<QString> *added)
{
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error);
        } catch (const std::exception &e) {
            if (!isCancellation(e)) {
                ++*failures;
                qCDebug(lcMail).noquote() << "search everywhere:" << priv(answer.folder.title()) << ":"
                                         << describeMailError(e);
            }
        }
        return {};
    }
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
        auto session = m_sessions.value(a.id);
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
        const QStringList ids = self->mergeSearchEverywhere(answer, failures.get(), added.get());
        if (!ids.isEmpty() && part)
            part(ids);
    };
    co_await askServers(asks, 100, std::chrono::seconds(30), merge);
    co_return *failures;
}

} // namespace qb
