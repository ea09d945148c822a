/*
 * Searches mail as the user types and keeps the results as lists of message ids. A change of the
 * query or scope starts a new generation, searches the local mail on a worker thread, and asks the
 * servers once typing has paused or the servers row is opened. Answers come back to the model's
 * thread and count only if their generation is still the current one. They are then filtered by
 * account, freed of duplicate copies and split into trash and the rest, and rows() strings the
 * lists together for display and the keyboard.
 */
#include "mail/smart/SearchEverywhereModel.h"

#include "settings/PreferencesStore.h"
#include "mail/settings/AccountSettings.h"
#include "mail/database/MailCache.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/smart/SmartStore.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

namespace {

// Searches of the stored messages (no index) run one at a time, as the
// index's own do on the cache's search thread, so that quick typing queues
// at most one stale query behind the running one (and a stale one that has
// not started yet is skipped).
QThreadPool &searchPool()
{
    static QThreadPool *pool = [] {
        // Never deleted: a pool's destructor would wait for its running search when the program
        // exits.
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("search-everywhere"));
        return p;
    }();
    return *pool;
}

// Equal dates put neither first, so a stable sort leaves such messages in the order they had.
bool newestFirst(const MailMessage &a, const MailMessage &b) { return a->date > b->date; }

} // namespace

// One local search underway, owned by m_searching. Letting go of it destroys the watcher, so a
// superseded answer is no longer delivered, though the work itself may run on.
struct SearchEverywhereModel::Local {
    QFutureWatcher<LocalResult> watcher;
};

QString SearchEverywhereModel::Row::identity() const
{
    switch (kind) {
    case Kind::place: return QStringLiteral("place|") + value;
    case Kind::message: return value;
    case Kind::servers: return QStringLiteral("servers");
    }
    return {};
}

SearchEverywhereModel::SearchEverywhereModel(SmartStore &store, MailCache *cache, std::function<void()> onClose,
                                             std::function<void(const QStringList &)> onOpenInWindow, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_cache(cache),
      m_onClose(std::move(onClose)),
      m_onOpenInWindow(std::move(onOpenInWindow)),
      m_latest(std::make_shared<std::atomic<quint64>>(0))
{
    m_asking.setSingleShot(true);
    m_asking.setInterval(std::chrono::milliseconds(1200));
    // By itself the model asks for texts of three characters or more, and not again if the user
    // has already asked for this query.
    connect(&m_asking, &QTimer::timeout, this, [this] {
        if (m_parsed.plainText().size() > 2 && m_serverSearch.state == ServerSearch::State::notAsked)
            askServers();
    });
    const auto compose = m_store.composeAccount();
    // With one account there is nothing to narrow; the query is empty, so
    // the scope is taken without a search.
    if (m_store.activeAccounts().size() >= 2 && compose)
        m_scope = compose->id;
    if (compose)
        m_pickedAccount = compose->id;
    else if (const auto active = m_store.activeAccounts(); !active.isEmpty())
        m_pickedAccount = active.first().id;
}

SearchEverywhereModel::~SearchEverywhereModel()
{
    // No search gets this number, so index work still queued finds itself superseded and returns
    // without searching. The counter is shared with the workers and outlives the model.
    m_latest->store(~quint64(0));
    m_serverTask.cancel();
}

// ---- observed fields ----

void SearchEverywhereModel::setQuery(const QString &query)
{
    // Setting the same text again must not throw away the results and ask once more.
    if (query == m_query)
        return;
    m_query = query;
    emit changed();
    restartSearch();
}

void SearchEverywhereModel::setScope(const std::optional<QString> &accountID)
{
    if (accountID == m_scope)
        return;
    m_scope = accountID;
    emit changed();
    restartSearch();
}

void SearchEverywhereModel::setPickedAccount(const std::optional<QString> &accountID) { write(m_pickedAccount, accountID); }

// Without a picked account, switching this on leaves the search unscoped.
void SearchEverywhereModel::setLimitsToPickedAccount(bool on) { setScope(on ? m_pickedAccount : std::nullopt); }

QString SearchEverywhereModel::pickedAccountName() const
{
    if (m_pickedAccount)
        if (const auto account = m_store.account(*m_pickedAccount))
            return account->displayName();
    return localized("Account");
}

void SearchEverywhereModel::setSelected(const std::optional<Row> &row) { write(m_selected, row); }

// ---- running a search ----

void SearchEverywhereModel::restartSearch()
{
    // The number moves on before anything else, so whatever is still running is out of date by the
    // time the fields below change.
    ++m_generation;
    m_latest->store(m_generation);
    m_searching.reset();
    scheduleServerAsk();

    // A query starting with ">" is parsed as if it were empty, so its text is not searched for in
    // mail.
    write(m_parsed, MailSearchQuery::parse(m_query.startsWith(QLatin1Char('>')) ? QString() : m_query));
    write(m_places, !m_parsed.terms.isEmpty() && findPlaces ? findPlaces(m_query) : QStringList());
    // Only a selected place that is no longer offered is replaced here; a selected message waits
    // for the local answer, which selects anew.
    if (m_selected && m_selected->kind == Row::Kind::place && !m_places.contains(m_selected->value)) {
        const auto all = rows();
        write(m_selected, all.isEmpty() ? std::nullopt : std::optional<Row>(all.first()));
    }
    // Server finds go at once, while the local ones stay until the new local answer replaces them,
    // so the list is not blank in between.
    write(m_foundOnServers, QStringList());
    m_trashOnServers.clear();
    write(m_serverSearch, ServerSearch{});

    // startLocalSearch() dereferences both forms of the query on the index path, so a query
    // lacking either stops here with empty results.
    if (!m_parsed.ftsText(false) || !m_parsed.ftsText(true)) {
        applyLocalResults({}, {});
        return;
    }
    startLocalSearch();
}

void SearchEverywhereModel::scheduleServerAsk()
{
    // Every restart pushes the question back by the full interval and cancels the one underway, so
    // steady typing sends nothing to the servers.
    m_asking.stop();
    m_serverTask.cancel();
    m_asking.start();
}

void SearchEverywhereModel::startLocalSearch()
{
    auto local = std::make_shared<Local>();
    m_searching = local;
    const quint64 generation = m_generation;
    // The connection holds the search weakly; a strong pointer would let the watcher keep itself
    // alive through its own slot.
    std::weak_ptr<Local> weak = local;
    // Connected before the future is set, so that even a search that ends at once is heard.
    connect(&local->watcher, &QFutureWatcherBase::finished, this, [this, weak, generation] {
        const auto done = weak.lock();
        if (!done || done != m_searching)
            return;
        const LocalResult result = done->watcher.result();
        m_searching.reset();
        if (generation == m_generation)
            applyLocalResults(result.ids, result.excerpts);
    });

    if (m_cache && m_cache->indexesForSearch()) {
        // The account filter runs only after the hits are back, so a search narrowed to a scope or
        // workspace fetches four times as many, 320 instead of 80, to have enough left.
        const int limit = m_scope || m_store.workspaceAccountIDs() ? 320 : 80;
        // The worker gets copies of the query and touches no member of the model. The cache goes
        // along as a plain pointer and has to outlive the work queued on it.
        local->watcher.setFuture(QtConcurrent::run(
            m_cache->searchWork(),
            [cache = m_cache, all = *m_parsed.ftsText(false), headers = *m_parsed.ftsText(true), limit,
             parsed = m_parsed, latest = m_latest, generation] {
                LocalResult result;
                if (latest->load() != generation)
                    return result; // superseded before it started
                const auto hits = cache->search(all, headers, limit);
                for (const auto &hit : hits)
                    result.ids.append(hit.id);
                // Asked again before the bodies are read, since typing may have gone on during the
                // search.
                if (latest->load() != generation)
                    return result;
                // Only the first bodyLimit hits get an excerpt; later ones are listed without.
                const auto bodies = cache->searchBodies(result.ids.mid(0, bodyLimit));
                for (auto it = bodies.begin(); it != bodies.end(); ++it)
                    if (auto excerpt = parsed.snippet(it.value(), excerptLength))
                        result.excerpts.insert(it.key(), *excerpt);
                return result;
            }));
        return;
    }

    // Without the index the stored messages are searched; the account
    // filter reads the store and so runs here, the matching does not.
    QList<MailMessage> candidates;
    const auto passes = accountFilter();
    for (const MailMessage &m : m_store.storedMessages())
        if (passes(m))
            candidates.append(m);
    // This path makes no excerpts, so its answer also clears those of the query before.
    local->watcher.setFuture(QtConcurrent::run(&searchPool(), [candidates = std::move(candidates), parsed = m_parsed] {
        QList<MailMessage> matching;
        for (const MailMessage &m : candidates)
            if (parsed.termMatches(m))
                matching.append(m);
        std::stable_sort(matching.begin(), matching.end(), newestFirst);
        LocalResult result;
        for (const MailMessage &m : matching)
            result.ids.append(m.id());
        return result;
    }));
}

void SearchEverywhereModel::applyLocalResults(const QStringList &ids, const QHash<QString, QString> &excerpts)
{
    QList<MailMessage> messages;
    // The filter and the store are read when the answer arrives, so a message removed or an
    // account paused during the search no longer shows.
    const auto passes = accountFilter();
    for (const MailMessage &m : storedOnly(ids))
        if (passes(m))
            messages.append(m);
    const auto [main, trash] = splitTrash(collapseCopies(messages));
    write(m_found, main.mid(0, shownLimit));
    // Kept uncut, unlike m_found: refreshTrash() merges it with the servers' trash and applies the
    // limit afterwards.
    m_trashHere = trash;
    refreshTrash();
    write(m_excerpts, excerpts);
    // Each local answer moves the selection to the top row, which is a place if any were found.
    const auto all = rows();
    write(m_selected, all.isEmpty() ? std::nullopt : std::optional<Row>(all.first()));
}

std::pair<QStringList, QStringList> SearchEverywhereModel::splitTrash(const QStringList &ids) const
{
    // A message whose folder the store does not know is not in trash.
    QStringList main, trash;
    for (const QString &id : ids) {
        const auto m = m_store.message(id);
        (m && isInTrash(*m) ? trash : main).append(id);
    }
    return {main, trash};
}

void SearchEverywhereModel::askServers()
{
    const QString text = m_parsed.plainText();
    // A question already out is not sent twice; after it is done, the same query may be asked
    // again.
    if (text.isEmpty() || m_serverSearch.state == ServerSearch::State::searching)
        return;
    write(m_serverSearch, ServerSearch{ServerSearch::State::searching, 0});
    const quint64 generation = m_generation;
    // Stays unset when neither a scope nor a workspace narrows the search. A scope takes
    // precedence over the workspace.
    std::optional<QStringList> accounts;
    if (m_scope) {
        accounts = QStringList{*m_scope};
    } else if (const auto workspace = m_store.workspaceAccountIDs()) {
        accounts = QStringList();
        for (const MailAccount &a : m_store.activeAccounts())
            if (workspace->contains(a.id))
                accounts->append(a.id);
    }
    m_serverTask.cancel();
    // The task may outlive the model, so everything it hands back first checks that the model is
    // there and still on the same generation.
    QPointer<SearchEverywhereModel> self(this);
    SmartStore *store = &m_store;
    const QString query = m_query;
    m_serverTask = TaskHandle::spawn([self, store, text, query, accounts, generation](CancellationToken) -> QCoro::Task<void> {
        std::function<void(const QStringList &)> found = [self, generation](const QStringList &ids) {
            if (self && self->m_generation == generation)
                self->applyServerResults(ids);
        };
        int failed = 0;
        try {
            failed = co_await store->searchEverywhere(text, query, accounts, found);
        } catch (const std::exception &e) {
            qCWarning(lcMail).noquote() << "search: the server search ended early:" << e.what();
            // A thrown error counts as one failed place, so the search ends as done but incomplete
            // instead of staying in the searching state.
            failed = 1; // not every place could be searched
        }
        if (self && self->m_generation == generation)
            self->write(self->m_serverSearch, ServerSearch{ServerSearch::State::done, failed});
    });
}

void SearchEverywhereModel::applyServerResults(const QStringList &ids)
{
    // A message already found here is not listed again as a server find, even under another local
    // id, because copies are compared by key.
    QSet<QString> localKeys;
    for (const MailMessage &m : storedOnly(m_found + m_trashHere))
        localKeys.insert(copyKey(m));
    QList<MailMessage> candidates;
    const auto passes = accountFilter();
    // Earlier server finds go through again together with the new ids, so the lists are rebuilt in
    // date order each time. Hits that the query's own matching rejects are left out.
    for (const MailMessage &m : storedOnly(m_foundOnServers + m_trashOnServers + ids))
        if (!localKeys.contains(copyKey(m)) && m_parsed.matches(m) && passes(m))
            candidates.append(m);
    std::stable_sort(candidates.begin(), candidates.end(), newestFirst);
    const auto [main, trash] = splitTrash(collapseCopies(candidates));
    write(m_foundOnServers, main.mid(0, shownLimit));
    m_trashOnServers = trash;
    refreshTrash();
    // The selection jumps to the first server find only from nowhere or from the servers row; a
    // row the user has picked elsewhere stays selected.
    if ((!m_selected || m_selected->kind == Row::Kind::servers) && !m_foundOnServers.isEmpty())
        write(m_selected, std::optional<Row>(Row::message(m_foundOnServers.first())));
}

void SearchEverywhereModel::refreshTrash()
{
    QList<MailMessage> messages = storedOnly(m_trashHere + m_trashOnServers);
    // Two lists joined end to end are not in date order, and the same message may be in both, so
    // they are sorted and collapsed together before the cut.
    std::stable_sort(messages.begin(), messages.end(), newestFirst);
    write(m_foundInTrash, collapseCopies(messages).mid(0, shownLimit));
}

// Keeps one message per copy key, at the place of the first. Given an archived A, then B, then A
// in the inbox, the result is the inbox A followed by B; with the inbox copy first, the archived
// one is simply dropped.
QStringList SearchEverywhereModel::collapseCopies(const QList<MailMessage> &messages) const
{
    QList<MailMessage> kept;
    QHash<QString, qsizetype> at;
    // A folder the store does not know has no role and so counts as not archived.
    const auto role = [&](const MailMessage &m) -> std::optional<MailFolder::Role> {
        if (const auto f = m_store.folder(m->folderID))
            return f->role;
        return std::nullopt;
    };
    for (const MailMessage &m : messages) {
        const QString key = copyKey(m);
        const auto it = at.constFind(key);
        if (it == at.constEnd()) {
            // The size before appending is the index the message is about to get.
            at.insert(key, kept.size());
            kept.append(m);
            continue;
        }
        // An archived copy gives way to one anywhere else (the inbox copy,
        // say), at the archived one's place.
        if (role(kept[*it]) == MailFolder::Role::archive && role(m) != MailFolder::Role::archive)
            kept[*it] = m;
    }
    QStringList out;
    out.reserve(kept.size());
    for (const MailMessage &m : kept)
        out.append(m.id());
    return out;
}

// Keeps the order of the ids and passes over those the store no longer has.
QList<MailMessage> SearchEverywhereModel::storedOnly(const QStringList &ids) const
{
    QList<MailMessage> out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        if (auto m = m_store.message(id))
            out.append(*m);
    return out;
}

std::function<bool(const MailMessage &)> SearchEverywhereModel::accountFilter() const
{
    // Read once per pass: a pass may go over every stored message.
    const PreferencesStore *prefs = m_store.preferences();
    const QStringList pausedList = prefs ? prefs->area<AccountSettings>()->pausedAccounts() : QStringList();
    const QSet<QString> paused(pausedList.begin(), pausedList.end());
    // The filter holds its own copies, so later changes of scope or settings do not reach it. A
    // paused account is left out even when it is the scope.
    return [scope = m_scope, paused, workspace = m_store.workspaceAccountIDs()](const MailMessage &message) {
        const QString &account = message.accountID();
        return (!scope || *scope == account) && !paused.contains(account) && (!workspace || workspace->contains(account));
    };
}

bool SearchEverywhereModel::isInTrash(const MailMessage &message) const
{
    const auto folder = m_store.folder(message->folderID);
    return folder && folder->role == MailFolder::Role::trash;
}

QString SearchEverywhereModel::copyKey(const MailMessage &message) const
{
    // The account is part of the key, so the same mail received in two accounts stays two rows.
    // Without a Message-ID the local id stands in, and the message is no other's copy.
    if (message->messageID)
        return message.accountID() + QLatin1Char('|') + *message->messageID;
    return message.id();
}

// ---- rows and the keyboard ----

QList<SearchEverywhereModel::Row> SearchEverywhereModel::rows() const
{
    // The order here is the order on screen and the one the arrow keys follow. The servers row
    // comes last and needs a search term.
    QList<Row> out;
    for (const QString &p : m_places)
        out.append(Row::place(p));
    for (const auto *list : {&m_found, &m_foundOnServers, &m_foundInTrash})
        for (const QString &id : *list)
            out.append(Row::message(id));
    if (!m_parsed.terms.isEmpty())
        out.append(Row::servers());
    return out;
}

void SearchEverywhereModel::moveSelection(int step)
{
    const auto all = rows();
    if (all.isEmpty())
        return;
    // A selected row that has since left the list gives -1, the same as no selection.
    const qsizetype current = m_selected ? all.indexOf(*m_selected) : -1;
    qsizetype next;
    // With five rows and nothing selected, a step of 1 goes to row 0 and a step of -1 to row 4.
    // From row 4 a step of 1 stays there: the ends do not wrap.
    if (current < 0)
        next = step <= 0 ? all.size() - 1 : 0;
    else
        next = std::clamp<qsizetype>(current + step, 0, all.size() - 1);
    write(m_selected, std::optional<Row>(all[next]));
    // Counts the key press even when the selection was already at the end and did not move.
    ++m_keyboardMoves;
    emit changed();
}

void SearchEverywhereModel::openSelected(bool inNewWindow)
{
    const auto all = rows();
    // A copy, so the row stays as chosen whatever the close callback does to the model.
    std::optional<Row> row = m_selected;
    if (!row) {
        if (all.isEmpty())
            return;
        row = all.first();
    }
    switch (row->kind) {
    // The only kind that does not close the search, as its answers appear in this same list.
    case Row::Kind::servers: askServers(); return;
    case Row::Kind::message:
        if (m_onClose)
            m_onClose();
        if (inNewWindow) {
            // A message that has left the store is still handed to the window callback, whereas
            // opening it in place is skipped.
            if (m_onOpenInWindow)
                m_onOpenInWindow({row->value});
        } else if (m_store.message(row->value)) {
            m_store.openMessage(row->value);
        }
        return;
    case Row::Kind::place:
        if (m_onClose)
            m_onClose();
        if (onPlace)
            onPlace(row->value);
        return;
    }
}

void SearchEverywhereModel::showInList()
{
    // Taken before closing, so the callback gets the text as it was even if closing changes the
    // query.
    const QString text = text::trimmedSpacesAndTabs(m_query);
    if (m_onClose)
        m_onClose();
    if (onShowInList)
        onShowInList(text);
}

void SearchEverywhereModel::insertToken(const QString &token)
{
    const QString text = text::trimmedSpacesAndTabs(m_query);
    // "report" and "from:ann" become "report from:ann". Going through setQuery() starts the new
    // search.
    setQuery(text.isEmpty() ? token : text + QLatin1Char(' ') + token);
}

std::optional<QString> SearchEverywhereModel::placeText(const MailMessage &message) const
{
    const auto account = m_store.account(message.accountID());
    if (const auto folder = m_store.folder(message->folderID)) {
        const QString path = m_store.folderPath(*folder);
        // The account is named only when several are active; with one, the path alone tells the
        // place. An unknown folder falls back to the account's name below.
        if (m_store.activeAccounts().size() > 1 && account)
            return account->displayName() + QStringLiteral(" · ") + path;
        return path;
    }
    if (account)
        return account->displayName();
    return std::nullopt;
}

} // namespace qb
