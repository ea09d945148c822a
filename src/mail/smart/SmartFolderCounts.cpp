/*
 * Keeps, for each smart folder, the ids of the messages that match it and whether each is unread.
 * A full count starts in recount(), which has copyPart() gather the messages; countAll() tests
 * them on a worker and finished() takes the answer in. Single changes go through apply(), which
 * updates the folders in place and also notes them in a running count, to be replayed on its
 * answer. apply() works with the roles and rule context that the last recount() fetched, so a
 * change to the store's folders or labels needs a recount().
 */
#include "mail/smart/SmartFolderCounts.h"

#include "mail/model/MailMessage.h"
#include "mail/smart/SmartStore.h"
#include "platform/base/WorkPools.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

// The state of one full count, from the first copied message to the answer. m_running owns it, and
// being set means that a count is under way.
struct SmartFolderCounts::Run {
    QFutureWatcher<QHash<QString, Members>> watcher;
    // Kept apart from the matchers, which move to the worker, so that finished() still knows which
    // folders were counted.
    QStringList folderIDs;
    // Changes that arrived after the run began to copy the messages: replayed
    // on its answer, so a copy taken over several turns counts as one taken
    // at the end.
    QList<Change> since;
    // The copy, taken a part at a time, then counted on a worker.
    QList<MailMessage> messages;
    qsizetype next = 0;
    // The store's numbering when the copy began. `next` is a position that holds only while this
    // stays the same.
    quint64 numbering = 0;
    QList<std::pair<QString, SmartFolderMatcher>> matchers;
};

namespace {

SmartFolderCounts::Roles rolesOf(const QList<MailFolder> &folders)
{
    SmartFolderCounts::Roles roles;
    roles.reserve(folders.size());
    for (const MailFolder &f : folders)
        roles.insert(f.id(), f.role);
    return roles;
}

// A message whose folder is not in `roles` is judged as having no role.
bool counts(const SmartFolderCounts::Roles &roles, const MailMessage &m)
{
    const auto it = roles.constFind(m->folderID);
    return countsForSmartFolders(it == roles.constEnd() ? std::nullopt : std::optional<MailFolder::Role>(*it));
}

} // namespace

SmartFolderCounts::SmartFolderCounts(SmartStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    // Sets the interval but starts nothing: updateTimer() does that once a folder depends on the
    // time.
    m_timeRefresh.setInterval(std::chrono::minutes(10));
    connect(&m_timeRefresh, &QTimer::timeout, this, &SmartFolderCounts::recount);
}

SmartFolderCounts::~SmartFolderCounts()
{
    // The running count keeps only copies; its answer is simply not awaited.
    if (m_running)
        m_running->watcher.disconnect();
}

void SmartFolderCounts::setTimeRefreshInterval(std::chrono::milliseconds interval)
{
    m_timeRefresh.setInterval(interval);
    updateTimer();
}

// An unchanged folder keeps its matcher and members, so its numbers stay up during the recount. A
// new or edited one starts uncounted. A mere change of order, A and B to B and A, stores the new
// list and counts nothing.
void SmartFolderCounts::setFolders(const QList<SmartFolder> &folders)
{
    if (folders == m_folderList)
        return;
    QHash<QString, SmartFolder> before;
    for (const SmartFolder &f : std::as_const(m_folderList))
        before.insert(f.id, f);
    m_folderList = folders;
    QHash<QString, Folder> next;
    bool changed = false;
    for (const SmartFolder &f : folders) {
        const auto old = before.constFind(f.id);
        const auto kept = m_folders.constFind(f.id);
        if (old != before.constEnd() && *old == f && kept != m_folders.constEnd()) {
            next.insert(f.id, *kept);
            continue;
        }
        next.insert(f.id, Folder{f.id, std::make_shared<SmartFolderMatcher>(f), 0, {}, false});
        changed = true;
    }
    // Catches a folder that was only removed: from A and B to A, the loop above finds nothing
    // changed.
    if (next.size() != m_folders.size())
        changed = true;
    m_folders = std::move(next);
    updateTimer();
    if (changed)
        recount();
}

void SmartFolderCounts::updateTimer()
{
    const bool timed = std::any_of(m_folders.begin(), m_folders.end(), [](const Folder &f) { return f.matcher->dependsOnTime(); });
    // Starting a QTimer that is already running would begin its interval anew, and frequent folder
    // changes could then put the refresh off again and again.
    if (timed && !m_timeRefresh.isActive())
        m_timeRefresh.start();
    else if (!timed)
        m_timeRefresh.stop();
}

void SmartFolderCounts::recount()
{
    if (m_folders.isEmpty())
        return;
    if (m_running) {
        // One count at a time: the one running finishes, then one more runs
        // with what is current by then.
        m_again = true;
        return;
    }
    m_roles = rolesOf(m_store.folders());
    m_context = m_store.smartRuleContext();
    auto run = std::make_shared<Run>();
    QList<std::pair<QString, SmartFolderMatcher>> matchers;
    for (const Folder &f : std::as_const(m_folders)) {
        run->folderIDs.append(f.id);
        // The matcher is copied, not its shared pointer, so setFolders() can replace the folder's
        // own while the worker still uses this one.
        matchers.append({f.id, *f.matcher});
    }
    run->matchers = std::move(matchers);
    run->numbering = m_store.storedNumbering();
    m_running = run;
    copyPart(run);
}

void SmartFolderCounts::copyPart(const std::shared_ptr<Run> &run)
{
    // About a tenth of a million messages a turn: a few milliseconds.
    constexpr qsizetype partSize = 1 << 16;
    if (m_store.storedNumbering() != run->numbering) {
        // Renumbered between parts: what was copied may repeat or miss some.
        run->messages.clear();
        run->next = 0;
        run->numbering = m_store.storedNumbering();
    }
    // The callbacks hold the run weakly. The watcher is part of the run, so a strong pointer in
    // its own connection would keep the run alive for good. The comparison with m_running turns
    // away a callback of a run that is no longer the current one.
    const std::weak_ptr<Run> weak = run;
    // A position that comes back is where the next part begins; none means that the copy is
    // complete.
    if (const auto next = m_store.storedMessagesPart(run->next, partSize, run->messages)) {
        run->next = *next;
        // Goes back to the event loop between parts, so that the GUI thread can handle other
        // events.
        QTimer::singleShot(0, this, [this, weak] {
            if (auto r = weak.lock(); r && r == m_running)
                copyPart(r);
        });
        return;
    }
    // Connected before setFuture(), so that a count that ends at once is not missed.
    connect(&run->watcher, &QFutureWatcherBase::finished, this, [this, weak] {
        if (auto r = weak.lock(); r && r == m_running)
            finished(r);
    });
    run->watcher.setFuture(QtConcurrent::run(&longJobs(), [messages = std::exchange(run->messages, {}), roles = m_roles,
                                              context = m_context, matchers = std::exchange(run->matchers, {})] {
        return countAll(messages, roles, context, matchers);
    }));
}

QHash<QString, SmartFolderCounts::Members> SmartFolderCounts::countAll(
    const QList<MailMessage> &messages, const Roles &roles, const SmartRule::Context &context,
    const QList<std::pair<QString, SmartFolderMatcher>> &matchers)
{
    QHash<QString, Members> out;
    // Every folder gets an entry first, so one without a match is there with no members.
    for (const auto &[id, matcher] : matchers)
        out.insert(id, {});
    for (const MailMessage &m : messages) {
        // The role is tested once for each message, before the rules of all folders are tried.
        if (!counts(roles, m))
            continue;
        for (const auto &[id, matcher] : matchers)
            if (matcher.matches(m, context))
                out[id].insert(m.id(), m->isUnread);
    }
    return out;
}

void SmartFolderCounts::finished(const std::shared_ptr<Run> &run)
{
    const auto result = run->watcher.result();
    // Cleared before the signal and the recount() below, which would otherwise take this run as
    // still going. The caller's pointer keeps the run and its watcher alive until the signal is
    // handled.
    m_running.reset();
    for (const QString &id : run->folderIDs) {
        const auto it = m_folders.find(id);
        if (it == m_folders.end())
            continue; // removed meanwhile
        it->members = result.value(id);
        it->unread = std::count(it->members.cbegin(), it->members.cend(), true);
        it->counted = true;
        // Replayed in the order of arrival, so the latest state of a message wins. A change that
        // the copy already holds does no harm, since applyTo() replaces and does not add up.
        for (const Change &c : std::as_const(run->since))
            applyTo(*it, c.upserted, c.removed);
    }
    emit countsChanged();
    if (std::exchange(m_again, false))
        recount();
}

void SmartFolderCounts::apply(const QList<MailMessage> &upserted, const QStringList &removedIDs)
{
    if (m_folders.isEmpty() || (upserted.isEmpty() && removedIDs.isEmpty()))
        return;
    // The running count's answer will replace the members, so the change is kept for it as well as
    // applied below.
    if (m_running)
        m_running->since.append(Change{upserted, removedIDs});
    // Only the time is renewed, so that rules about dates test against the present.
    m_context.now = Date::now();
    bool changed = false;
    for (Folder &f : m_folders) {
        const Count before{f.members.size(), f.unread};
        applyTo(f, upserted, removedIDs);
        changed = changed || Count{f.members.size(), f.unread} != before;
    }
    if (changed)
        emit countsChanged();
}

// Takes every changed message out first and adds it again if it still matches, so none counts
// twice. With 5 members, 3 of them unread, an unread one that comes back read leaves 5 and 2. An
// id that is both removed and upserted ends up as upserted.
void SmartFolderCounts::applyTo(Folder &folder, const QList<MailMessage> &upserted, const QStringList &removedIDs) const
{
    const auto drop = [&](const QString &id) {
        const auto it = folder.members.find(id);
        if (it == folder.members.end())
            return;
        folder.unread -= *it ? 1 : 0;
        folder.members.erase(it);
    };
    for (const QString &id : removedIDs)
        drop(id);
    for (const MailMessage &m : upserted) {
        drop(m.id());
        if (counts(m_roles, m) && folder.matcher->matches(m, m_context)) {
            folder.members.insert(m.id(), m->isUnread);
            folder.unread += m->isUnread ? 1 : 0;
        }
    }
}

std::optional<SmartFolderCounts::Count> SmartFolderCounts::count(const QString &smartFolderID) const
{
    const auto it = m_folders.constFind(smartFolderID);
    if (it == m_folders.constEnd() || !it->counted)
        return std::nullopt;
    return Count{it->members.size(), it->unread};
}

// Null for an unknown folder as well as for an uncounted one. The pointer leads into the folder's
// own entry, so it must not be kept across setFolders(), and apply() changes what it shows.
const SmartFolderCounts::Members *SmartFolderCounts::members(const QString &smartFolderID) const
{
    const auto it = m_folders.constFind(smartFolderID);
    return it == m_folders.constEnd() || !it->counted ? nullptr : &it->members;
}

// Out of SmartStore.h, so that its readers need not read the message's
// header; here, in its one caller, so the library gains no other reader.
std::optional<qsizetype> SmartStore::storedMessagesPart(qsizetype from, qsizetype most, QList<MailMessage> &out) const
{
    Q_UNUSED(most);
    if (from == 0)
        out.append(storedMessages());
    return std::nullopt;
}

} // namespace qb
