/*
 * Runs the mail searches. The search field's text is matched against the stored messages on a
 * worker thread and, when asked for, sent to the servers, whose hits are added to the store. Smart
 * folders and the deletion of one sender's mail use the same server run, which hands answers to a
 * callback as they arrive. Messages a search brought in are remembered, so that they can be
 * removed when the query or mailbox changes. Tasks that resume after a wait check m_alive before
 * they touch members, and m_generation tells answers to the current search from late ones.
 */
#include "mail/store/Searches.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/ListState.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Notices.h"
#include "mail/store/SmartLinks.h"
#include "mail/model/SmartFolder.h"
#include "mail/model/MailSession.h"
#include "mail/smart/SmartMatching.h"

#include "mail/database/MailCache.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailSearchQuery.h"
#include "mail/model/SearchText.h"
#include "mail/store/FolderOrder.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"
#include "mail/model/SmartRule.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

Searches::Searches(StoreSignals &storeSignals, ListForgets &forgets, MessageCommits &changes, FoundPreviews &previews,
                   const StoreGround &ground, ListState &list, MessageMoves &moves, const QSet<QString> &unlandedMoves,
                   MailCache *cache, QThreadPool *pool)
    : m_signals(storeSignals), m_forgets(forgets), m_changes(changes), m_previews(previews), m_ground(ground), m_list(list),
      m_moves(moves), m_unlandedMoves(unlandedMoves), m_cache(cache), m_pool(pool),
      m_alive(std::make_shared<Searches *>(this))
{
    // The list holds a plain pointer to this object from here on; the destructor takes it back.
    m_list.setSearch(this);
}

Searches::~Searches() { m_list.setSearch(nullptr); }

void Searches::mailboxChosen(const Mailbox &mailbox)
{
    // The old mailbox's query and finds go first, so that the new mailbox starts without them.
    // Only a smart folder then starts a server search of its own, kept among the background tasks.
    setSearchText(QString());
    forgetSmartServerFinds();
    if (mailbox.kind() != Mailbox::Kind::smartFolder)
        return;
    const std::weak_ptr<Searches *> alive = m_alive;
    const QString id = mailbox.id();
    m_ground.background.keep(TaskHandle::spawn([this, alive, id](CancellationToken) -> QCoro::Task<void> {
        if (!alive.expired())
            co_await findSmartFolderOnServer(id);
    }));
}

void Searches::setSearchText(const QString &text)
{
    const QString trimmed = qb::text::trimmedWhitespaceAndNewlines(text);
    // Compared after trimming, so a typed space at either end neither restarts the matching nor
    // drops the server's hits.
    if (trimmed == m_query)
        return;
    m_query = trimmed;
    emit m_signals.changed(Part::searchQuery);
    m_forgets.forgetLists();
    // Both match sets belong to the old query and are emptied before the new local search starts,
    // which for an empty text does nothing more.
    setServerMatches({});
    setSearchMatches({});
    startLocalSearch(trimmed);
    if (!m_addedBySearch.isEmpty()) {
        // Messages that only the old search brought into the store leave it again, except selected
        // ones, which would otherwise vanish while the user has them selected. The set is then
        // cleared, so the ones spared are no longer tracked as search finds.
        QSet<QString> dropped = m_addedBySearch;
        dropped.subtract(m_list.selection());
        if (!dropped.isEmpty())
            m_changes.removeStored(dropped);
        m_addedBySearch.clear();
    }
    // Makes takeServerAnswer ignore what a running server search still delivers. That search won't
    // turn off the searching flag either once the generation has moved on, so it is turned off
    // here.
    ++m_generation;
    setIsSearchingServer(false);
}

void Searches::startLocalSearch(const QString &text)
{
    cancelMatching();
    if (text.isEmpty())
        return;
    const MailSearchQuery query = MailSearchQuery::parse(text);
    std::function<QStringList()> work;
    // The cache's index is used when there is one and the query has terms; otherwise the stored
    // messages are matched one by one.
    if (m_cache && m_cache->indexesForSearch() && !query.terms.isEmpty()) {
        MailCache *cache = m_cache;
        const QString whole = query.ftsText(false).value_or(QString());
        const QString header = query.ftsText(true).value_or(QString());
        work = [cache, whole, header] {
            QStringList ids;
            // At most 5000 hits are asked of the index.
            for (const auto &hit : cache->search(whole, header, 5000))
                ids.append(hit.id);
            return ids;
        };
    } else {
        // A snapshot taken here; matched on a worker thread.
        const QList<MailMessage> snapshot = m_ground.messages.all();
        work = [snapshot, query] {
            QStringList ids;
            for (const MailMessage &m : snapshot)
                if (query.termMatches(m))
                    ids.append(m.id());
            return ids;
        };
    }
    const std::weak_ptr<Searches *> alive = m_alive;
    QThreadPool *pool = m_pool;
    m_matching = TaskHandle::spawn([alive, pool, text, work](CancellationToken token) -> QCoro::Task<void> {
        if (alive.expired())
            co_return;
        QFuture<QStringList> future = QtConcurrent::run(pool, work);
        const QStringList ids = co_await future;
        const auto self = alive.lock();
        // The text is compared as well as the token, because the worker isn't interrupted by a
        // cancellation and may finish after the query has changed.
        if (!self || token.isCancelled() || (*self)->m_query != text)
            co_return;
        (*self)->setSearchMatches(QSet<QString>(ids.begin(), ids.end()));
    });
}

void Searches::cancelMatching()
{
    m_matching.cancel();
    m_matching = TaskHandle();
}

// Every change of the search asks the lists again, even an equal one.
void Searches::setServerMatches(QSet<QString> ids)
{
    if (ids != m_serverMatches) {
        m_serverMatches = std::move(ids);
        emit m_signals.changed(Part::serverMatches);
    }
    m_forgets.forgetLists();
}

void Searches::setSearchMatches(QSet<QString> ids)
{
    if (ids != m_searchMatches) {
        m_searchMatches = std::move(ids);
        emit m_signals.changed(Part::searchMatches);
    }
    m_forgets.forgetLists();
}

void Searches::setIsSearchingServer(bool on)
{
    // Announces real changes only, so callers may set the flag without looking at it first.
    if (on == m_isSearchingServer)
        return;
    m_isSearchingServer = on;
    emit m_signals.changed(Part::isSearchingServer);
}

// The asks in search order: one task per account that searches folder by
// folder and one per other ask.
QCoro::Task<void> Searches::runServerSearch(QList<ServerAsk> asks, int limit, std::chrono::milliseconds timeout,
                                            std::function<void(const ServerAnswer &)> onAnswer)
{
    sortServerAsks(asks);
    // An account whose session searches folder by folder is asked one folder
    // at a time; every other ask runs on its own.
    QList<QList<ServerAsk>> groups;
    // Maps an account to the position of its group in `groups`, so that later folders of the same
    // account join the group its first folder opened.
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
        // Turned off when the run ends. A search that outlived its time limit may still hold the
        // callback, and what it sends afterwards is dropped.
        bool open = true;
    };
    auto run = std::make_shared<Run>(Run{std::move(onAnswer), true});
    const std::weak_ptr<Searches *> alive = m_alive;
    const auto send = [run, alive](const ServerAnswer &answer) {
        if (run->open && !alive.expired() && run->onAnswer)
            run->onAnswer(answer);
    };
    // A group shares one time budget, which is never shorter than the timeout of a single ask.
    const auto groupCap = std::max(timeout, m_ground.tuning.searchGroupFloor);
    QList<TaskHandle> running;
    for (const QList<ServerAsk> &group : std::as_const(groups)) {
        auto searchGroup = [group, limit, timeout, groupCap, send, run](CancellationToken token) -> QCoro::Task<void> {
            const auto deadline = MonotonicClock::now() + groupCap;
            for (const ServerAsk &ask : group) {
                if (token.isCancelled() || !run->open)
                    co_return;
                const auto now = MonotonicClock::now();
                // Folders whose turn comes after the group's time is used up aren't asked, but
                // each still gets a timed-out answer, so the handler learns that they weren't
                // searched.
                if (now >= deadline) {
                    send(ServerAnswer{ask.folder, {}, std::make_exception_ptr(MailServiceError::timedOut())});
                    continue;
                }
                // An ask gets its own timeout or what is left of the group's time, whichever is
                // shorter. With a timeout of 90 seconds and 40 left for the group, it must end in
                // 40.
                const auto until = std::min(deadline, now + std::chrono::duration_cast<MonotonicClock::duration>(timeout));
                // The session is told `until` and should stop by itself; the outer limit comes 30
                // seconds later and catches a session that doesn't. In the example above that is
                // after 70 seconds.
                const auto limitTime =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::seconds(30);
                try {
                    auto search = [ask, limit, until, send]() -> QCoro::Task<void> {
                        // May hand on hits in several parts, so one folder can give several
                        // answers, and a failure can still follow parts that were already
                        // delivered.
                        MailSession::Found found = [ask, send](QList<RemoteMessage> hits) -> QCoro::Task<void> {
                            send(ServerAnswer{ask.folder, std::move(hits), nullptr});
                            co_return;
                        };
                        co_await ask.session->search(ask.query, ask.folder.path, limit, until, std::move(found));
                    };
                    co_await withTimeout(QString::fromLatin1(MailOperation::search), limitTime, std::move(search));
                } catch (...) {
                    // A failure becomes this folder's answer and the loop goes on with the group's
                    // next folder.
                    send(ServerAnswer{ask.folder, {}, std::current_exception()});
                }
            }
        };
        running.append(TaskHandle::spawn(std::move(searchGroup)));
    }
    // The groups run side by side; the run is over when the slowest one is.
    for (const TaskHandle &t : std::as_const(running))
        co_await t.join();
    run->open = false;
}

// Returns the ids of all messages in the answer, known or new, since both count as hits. Only
// those the store didn't have are added to it, and only their ids go into `added` (may be null),
// which callers use to remove them later.
QStringList Searches::storeFound(const ServerAnswer &answer, QSet<QString> *added)
{
    QStringList ids;
    QList<MailMessage> fresh;
    QSet<QString> freshIDs;
    for (const RemoteMessage &r : answer.messages) {
        MailMessage m = listedMessage(r, answer.folder);
        ids.append(m.id());
        // freshIDs catches a message listed twice in one answer, which the store doesn't contain
        // yet at this point.
        if (!m_ground.messages.contains(m.id()) && !freshIDs.contains(m.id())) {
            freshIDs.insert(m.id());
            fresh.append(m);
        }
    }
    if (fresh.isEmpty())
        return ids;
    store::ChangeHints hints;
    hints.quietly = true;
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(fresh))
            table.append(m);
    });
    // The hits show at once; their preview lines follow.
    const std::weak_ptr<Searches *> alive = m_alive;
    m_ground.background.keep(TaskHandle::spawn([this, alive, fresh, folder = answer.folder](CancellationToken) -> QCoro::Task<void> {
        if (!alive.expired())
            co_await m_previews.loadFoundPreviews(fresh, folder);
    }));
    if (added)
        added->unite(freshIDs);
    return ids;
}

void Searches::takeServerAnswer(const ServerAnswer &answer, int generation, const QString &query)
{
    // An answer counts only for the search that asked for it: a newer searchServer call or another
    // query makes it stale, and its messages aren't even stored.
    if (generation != m_generation || query != m_query)
        return;
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error);
        } catch (const std::exception &e) {
            // A cancelled search is no failure worth reporting.
            if (isCancellation(e))
                return;
            qCInfo(lcMail).noquote() << QStringLiteral("search: %1: %2 (not shown)")
                                            .arg(answer.folder.title(), describeMailError(e));
            m_ground.notices.reportError(e, QStringLiteral("searchServer(limit:timeout:)"),
                                  m_ground.directory.account(answer.folder.accountID()), false, false);
        } catch (...) {
        }
        return;
    }
    if (answer.messages.isEmpty())
        return;
    // Grows a copy of the matches, so that the parts of all folders add up and a part with nothing
    // new changes nothing.
    QSet<QString> found = m_serverMatches;
    for (const QString &id : storeFound(answer, &m_addedBySearch))
        found.insert(id);
    if (found != m_serverMatches) {
        setServerMatches(found);
        m_forgets.forgetLists();
    }
}

QCoro::Task<void> Searches::searchServer(int limit, std::chrono::milliseconds timeout)
{
    const SearchTextParts parsed = parseSearchText(m_query);
    // The servers are asked for the text part alone; when that is empty there is nothing to ask.
    if (m_query.isEmpty() || parsed.text.isEmpty())
        co_return;
    // A second search for the same text also takes a new generation, so the earlier run's answers
    // are ignored and only the latest run turns the searching flag off.
    const int generation = ++m_generation;
    const QString query = m_query;
    setIsSearchingServer(true);
    QList<ServerAsk> asks;
    // Only folders the list names for the selected mailbox are asked, and those without a session
    // are skipped.
    for (const QString &id : m_list.serverSearchFolders(m_list.selectedMailbox())) {
        const std::optional<MailFolder> f = m_ground.directory.folder(id);
        if (!f)
            continue;
        if (auto session = m_ground.directory.session(f->accountID()))
            asks.append(ServerAsk{*f, session, parsed.text});
    }
    const std::weak_ptr<Searches *> alive = m_alive;
    auto take = [alive, generation, query](const ServerAnswer &answer) {
        if (const auto self = alive.lock())
            (*self)->takeServerAnswer(answer, generation, query);
    };
    co_await runServerSearch(asks, limit, timeout, std::move(take));
    if (!alive.expired() && m_generation == generation)
        setIsSearchingServer(false);
}

// Stores the hits and returns their ids, or counts a failure in `failures`. A cancellation isn't
// counted, and a failed or empty answer gives an empty list.
QStringList Searches::takeEverywhereAnswer(const ServerAnswer &answer, int *failures, QSet<QString> *added)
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

QCoro::Task<int> Searches::searchEverywhere(QString text, std::optional<QString> gmailQuery,
                                            std::optional<QStringList> accountIDs,
                                            std::function<void(const QStringList &ids)> part)
{
    const int failures = co_await searchEverywhereAdding(std::move(text), std::move(gmailQuery), std::move(accountIDs),
                                                         std::move(part), nullptr);
    co_return failures;
}

// Asks the accounts in `accountIDs` (absent: all of them) whatever mailbox is selected, and leaves
// the search field's matches alone. `part` hears the ids of each answer that has hits; `added`,
// when given, collects what was new to the store. The result is the number of failed answers, and
// 0 also when there was nothing to ask.
QCoro::Task<int> Searches::searchEverywhereAdding(QString text, std::optional<QString> gmailQuery,
                                                  std::optional<QStringList> accountIDs,
                                                  std::function<void(const QStringList &ids)> part,
                                                  std::shared_ptr<QSet<QString>> added)
{
    const QString words = qb::text::trimmedSpacesAndTabs(text);
    const QString gmail = qb::text::trimmedSpacesAndTabs(gmailQuery.value_or(QString()));
    if (words.isEmpty() && gmail.isEmpty())
        co_return 0;
    QList<ServerAsk> asks;
    for (const MailAccount &a : m_ground.directory.accounts()) {
        if (accountIDs && !accountIDs->contains(a.id))
            continue;
        auto session = m_ground.directory.session(a.id);
        if (!session)
            continue;
        // Gmail's own query is meant for its own interface; a Gmail account reached over IMAP gets
        // the plain words like any other. With no plain words, such accounts are skipped.
        const bool gmailInterface = !session->isIMAP() && a.kind == MailAccount::Kind::gmail;
        const QString query = gmailInterface && !gmail.isEmpty() ? gmail : words;
        if (query.isEmpty())
            continue;
        const QList<MailFolder> folders = m_ground.directory.accountFolders(a.id);
        // Gmail's All Mail holds everything but spam and trash, so there the archive and the trash
        // are enough, and asking the other folders would only find the same messages again.
        // Without an archive folder, every folder but spam is asked.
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
    const std::weak_ptr<Searches *> alive = m_alive;
    auto merge = [alive, failures, part, added](const ServerAnswer &answer) {
        const auto self = alive.lock();
        if (!self)
            return;
        const QStringList ids = (*self)->takeEverywhereAnswer(answer, failures.get(), added.get());
        if (!ids.isEmpty() && part)
            part(ids);
    };
    co_await runServerSearch(asks, 100, std::chrono::seconds(30), std::move(merge));
    co_return *failures;
}

QCoro::Task<void> Searches::findSmartFolderOnServer(QString id)
{
    const auto folder = m_ground.directory.smartFolder(id);
    if (!folder)
        co_return;
    const auto queries = smartFolderQueries(folder->matchesAll, folder->rules);
    if (queries.isEmpty())
        co_return;
    std::optional<QStringList> accounts;
    // An account rule narrows the search only when all rules must match; otherwise messages of
    // other accounts may still match by another rule. A negated or blank rule names no account to
    // search.
    if (folder->matchesAll)
        for (const SmartRule &r : folder->rules)
            if (r.field == SmartRule::Field::account && !r.isNegated
                && !qb::text::trimmedWhitespaceAndNewlines(r.value).isEmpty()) {
                accounts = QStringList{r.value};
                break;
            }
    const std::weak_ptr<Searches *> alive = m_alive;
    // For each message found, the ids of the rules whose query found it.
    auto finds = std::make_shared<QHash<QString, QSet<QString>>>();
    // What the searches bring into the store, rather than a list of every
    // message stored before.
    auto brought = std::make_shared<QSet<QString>>();
    for (const auto &[ruleID, text] : queries) {
        const QString rule = ruleID;
        auto part = [finds, rule](const QStringList &ids) {
            for (const QString &found : ids)
                (*finds)[found].insert(rule);
        };
        // The queries run one after another, and `brought` gathers over all of them what the store
        // didn't have before.
        co_await searchEverywhereAdding(text, std::nullopt, accounts, part, brought);
        if (alive.expired())
            co_return;
    }
    QSet<QString> added;
    for (auto it = finds->cbegin(); it != finds->cend(); ++it)
        if (brought->contains(it.key()))
            added.insert(it.key());

    // The user may have gone to another mailbox during the searches. Then the finds aren't
    // published, and what was brought in for them is removed again below.
    if (m_list.selectedMailbox() == Mailbox::smartFolder(id)) {
        if (*finds != m_smartServerFinds) {
            m_smartServerFinds = *finds;
            emit m_signals.changed(Part::smartServerFinds);
            m_forgets.forgetLists();
        }
        const SmartFolderMatcher matcher(*folder);
        const SmartRule::Context context = m_smartRules ? m_smartRules->smartRuleContext() : SmartRule::Context();
        QSet<QString> unwanted;
        for (const QString &found : added) {
            // A server query stands for a single rule and the server may match more loosely, so
            // each message brought in is tested against the whole folder. Those that don't match
            // leave the store; messages that were stored before aren't touched.
            const MailMessage *m = m_ground.messages.find(found);
            if (!m || !matcher.matches(*m, context))
                unwanted.insert(found);
        }
        if (!unwanted.isEmpty())
            m_changes.removeStored(unwanted);
        added.subtract(unwanted);
        // Remembered for forgetSmartServerFinds, which removes them when another mailbox is
        // chosen.
        m_addedBySmartFolder.unite(added);
    } else if (!added.isEmpty()) {
        m_changes.removeStored(added);
    }
}

void Searches::forgetSmartServerFinds()
{
    if (!m_smartServerFinds.isEmpty()) {
        m_smartServerFinds.clear();
        emit m_signals.changed(Part::smartServerFinds);
        m_forgets.forgetLists();
    }
    if (!m_addedBySmartFolder.isEmpty()) {
        QSet<QString> dropped = m_addedBySmartFolder;
        // Selected messages stay in the store, as they do when the query changes.
        dropped.subtract(m_list.selection());
        m_addedBySmartFolder.clear();
        m_changes.removeStored(dropped);
    }
}

void Searches::setSenderDeletion(std::optional<SenderDeletion> deletion)
{
    // When the first comparison finds both present or both absent, a present `deletion` means
    // m_senderDeletion is present too, so the second part may read it.
    const bool differs = bool(deletion) != bool(m_senderDeletion)
        || (deletion && (deletion->sender != m_senderDeletion->sender || !(deletion->mailbox == m_senderDeletion->mailbox)
                         || deletion->ids != m_senderDeletion->ids));
    m_senderDeletion = std::move(deletion);
    if (differs)
        emit m_signals.changed(Part::senderDeletion);
}

// `sender` must be lower case already, as only the message's address is lowered here. It reads the
// list as shown, so an active search narrows it, and it leaves out `excluded` and messages with a
// move still under way.
QStringList Searches::senderMessageIDs(const QString &sender, const Mailbox &mailbox, const QSet<QString> &excluded)
{
    QStringList ids;
    for (const auto list = m_list.shown().visibleMessages(mailbox); const MailMessage &m : list)
        if (m->from->email.toLower() == sender && !excluded.contains(m.id()) && !m_unlandedMoves.contains(m.id()))
            ids.append(m.id());
    return ids;
}

QCoro::Task<void> Searches::prepareDeleteAll(QString senderAddress)
{
    const QString sender = senderAddress.toLower();
    const Mailbox mailbox = m_list.selectedMailbox();
    const QString query = QStringLiteral("from:") + sender;
    // The search narrows the list to this sender and brings in messages that weren't stored yet.
    // Nothing is deleted here: the ids found are only put up for confirmation.
    setSearchText(query);
    const std::weak_ptr<Searches *> alive = m_alive;
    co_await searchServer(500, std::chrono::seconds(90));
    // The search may take long; if the user has meanwhile changed the mailbox or the query, the
    // list no longer shows what was asked for and nothing is put up.
    if (alive.expired() || !(m_list.selectedMailbox() == mailbox) || m_query != query)
        co_return;
    const QStringList ids = senderMessageIDs(sender, mailbox, {});
    setSenderDeletion(ids.isEmpty() ? std::nullopt : std::make_optional(SenderDeletion{sender, mailbox, ids}));
}

QCoro::Task<void> Searches::confirmDeleteAll()
{
    if (!m_senderDeletion)
        co_return;
    const SenderDeletion deletion = *m_senderDeletion;
    // Cleared before the first wait, so that a second confirmation finds nothing to delete.
    setSenderDeletion(std::nullopt);
    const QString query = QStringLiteral("from:") + deletion.sender;
    // Collects all ids already given to deleteMessages, so that a message still listed in a later
    // round isn't deleted again and the rounds can come to an end.
    QSet<QString> handled(deletion.ids.begin(), deletion.ids.end());
    const std::weak_ptr<Searches *> alive = m_alive;
    co_await m_moves.deleteMessages(deletion.ids);
    if (alive.expired())
        co_return;
    const auto stillShown = [&] { return m_list.selectedMailbox() == deletion.mailbox && m_query == query; };
    // One search returns a limited number of hits, so the search is repeated after each deletion
    // until it shows nothing new, for at most 20 rounds. It also ends once the user looks at
    // something else.
    for (int round = 0; round < 20; ++round) {
        if (!stillShown())
            break;
        co_await searchServer(500, std::chrono::seconds(90));
        if (alive.expired())
            co_return;
        const QStringList more = senderMessageIDs(deletion.sender, deletion.mailbox, handled);
        if (more.isEmpty())
            break;
        qCDebug(lcMail) << "delete all from:" << more.size() << "more after a round";
        handled.unite(QSet<QString>(more.begin(), more.end()));
        co_await m_moves.deleteMessages(more);
        if (alive.expired())
            co_return;
    }
    // The search is cleared only if it is still this one; a query the user typed meanwhile stays.
    if (stillShown())
        setSearchText(QString());
}

// The queries a smart folder's server finds ask.
QList<QPair<QString, QString>> smartFolderQueries(bool matchesAll, const QList<SmartRule> &rules)
{
    using F = SmartRule::Field;
    QList<QPair<QString, QString>> pairs;
    for (const SmartRule &r : rules) {
        // Only these fields can be put to a server as text. A negated rule can't, as it says what
        // should not be found.
        if (r.isNegated || !(r.field == F::from || r.field == F::to || r.field == F::subject || r.field == F::words))
            continue;
        const QString value = qb::text::trimmedWhitespaceAndNewlines(r.value);
        if (value.isEmpty())
            continue;
        pairs.append({r.id, r.field == F::from ? QStringLiteral("from:") + value : value});
    }
    // When any rule may match, each needs its own query, since a message may be found by one of
    // them alone.
    if (!matchesAll || pairs.isEmpty())
        return pairs;
    // When all rules must match, every wanted message is among the hits of any one query, so one
    // is enough. A sender query is preferred: "invoice" as subject and "ann" as sender ask only
    // "from:ann", and the other rules are checked on the messages found.
    for (const auto &p : pairs)
        if (p.second.startsWith(QLatin1String("from:")))
            return {p};
    return {pairs.first()};
}

} // namespace qb
