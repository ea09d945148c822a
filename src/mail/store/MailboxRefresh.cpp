/*
 * Brings a mailbox's mail up to date from the servers, either on request with visible progress or
 * when the mailbox is opened. A refresh works out the folders behind the mailbox, lists them side
 * by side and ticks them off a progress record in the shared folder sync state, where a run id
 * tells one run's ticks from another's. Starred mail and labels have no folder of their own, so
 * they are searched for account by account, and the messages the table lacks are stored before
 * their previews are loaded. The work is done in coroutines that can outlast their owner, so they
 * hold a weak token and test it after a wait before touching members again.
 */
#include "mail/store/MailboxRefresh.h"
#include "mail/store/ServerCounts.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/settings/StorePreferences.h"

#include "mail/model/Localized.h"
#include "mail/model/OutgoingTracker.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailLabels.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"

#include <limits>

namespace qb {

namespace {

// Seconds with two decimals, for the log lines: 1500 ms reads "1.50 s".
QString durationText(ContinuousClock::duration d)
{
    return QString::number(std::chrono::duration<double>(d).count(), 'f', 2) + QStringLiteral(" s");
}

bool isSnoozedName(const QString &part)
{
    // The whole name has to match, whatever its case: "snoozed" does, "Snoozed mail" does not.
    return part.compare(QLatin1String("Snoozed"), Qt::CaseInsensitive) == 0
        || part.compare(QLatin1String("Quillbox Snoozed"), Qt::CaseInsensitive) == 0;
}

// The folders of an account to look through for starred or labelled mail:
// Gmail keeps every message in All Mail, so one question there is enough;
// elsewhere every folder but those of the roles left out, `most` at most.
QList<MailFolder> foldersToLookThrough(const MailAccount &account, const QList<MailFolder> &folders,
                                       const QSet<MailFolder::Role> &leftOut, qsizetype most)
{
    // A Gmail account without a folder of the archive role falls through to the general rule
    // below. With one, neither the left-out roles nor the limit matter, since that folder alone is
    // returned.
    if (account.kind == MailAccount::Kind::gmail)
        for (const MailFolder &f : folders)
            if (f.role == MailFolder::Role::archive)
                return {f};
    QList<MailFolder> out;
    // Folders keep the order they were given in, so the limit keeps the first ones that qualify.
    for (const MailFolder &f : folders)
        if (!leftOut.contains(f.role) && out.size() < most)
            out.append(f);
    return out;
}

} // namespace

// The ground is copied in, while the other peers are held by reference and have to outlive this
// object. The token in m_alive is the one lasting strong reference; coroutines take weak ones from
// it, which expire when this object is destroyed.
MailboxRefresh::MailboxRefresh(MessageCommits &changes, const StoreGround &ground, const ListState &list,
                               RefreshListing listing, RefreshPeers peers)
    : m_changes(changes), m_ground(ground), m_list(list), m_trouble(peers.trouble), m_labels(peers.labels), m_counts(peers.counts), m_reloads(listing.reloads),
      m_previews(listing.previews), m_finds(listing.finds), m_folders(peers.folders),
      m_alive(std::make_shared<MailboxRefresh *>(this))
{
}

MailboxRefresh::~MailboxRefresh() = default;

// Ticks one folder off the progress, if that progress still belongs to the given run. With A and B
// waiting, noting A leaves B, and noting B empties the set and removes the progress altogether.
// Noting a folder twice does no harm, which the refresh relies on, as it may report a folder both
// from the listing's callback and after the reload returns.
void MailboxRefresh::noteRefreshed(const QString &folderID, const RefreshProgress &run)
{
    const std::optional<RefreshProgress> &progress = m_ground.state.refreshProgress();
    if (!progress || progress->id != run.id)
        return;
    m_ground.state.modifyRefreshProgress([&](std::optional<RefreshProgress> &changing) {
        changing->waiting.remove(folderID);
        if (changing->waiting.isEmpty())
            changing.reset();
    });
}

void MailboxRefresh::setTracker(OutgoingTracker *tracker)
{
    // Kept in a QPointer, so a tracker deleted elsewhere reads as null here instead of dangling.
    m_tracker = tracker;
}

QCoro::Task<void> MailboxRefresh::refresh(Mailbox mailbox)
{
    // Checking for mail also sends what waited for a server that was away.
    if (m_sendKept)
        m_sendKept();
    // Progress still present means an earlier run has not finished. Within refreshOverlap, the
    // limit included, this call ends here; the kept mail above has been sent by then even so.
    if (const std::optional<RefreshProgress> &running = m_ground.state.refreshProgress()) {
        const auto ran = ContinuousClock::now() - running->started;
        if (ran <= m_ground.tuning.refreshOverlap)
            co_return;
        // The earlier run goes on listing but no longer moves the progress.
        qCInfo(lcMail).noquote() << QStringLiteral("refresh: the one before has run %1; a fresh one").arg(durationText(ran));
        // With the record gone, the older run's id no longer matches anything, so its late ticks
        // and its final clearing leave the new run's progress alone.
        m_ground.state.setRefreshProgress(std::nullopt);
    }
    // Taken before the first wait. After each co_await below the object may be gone, and this
    // token is how the coroutine finds out without reading a member.
    const std::weak_ptr<MailboxRefresh *> alive = m_alive;

    // Listings that hang get their account a fresh connection first; asked
    // again below, they are listed once more after the running one ends.
    QStringList stuckAccounts;
    // One reading of the clock serves the whole loop, so the folders are judged against the same
    // moment. A folder with no recorded listing time is not considered stuck.
    const auto now = ContinuousClock::now();
    for (const QString &id : m_list.sourceFolders(mailbox)) {
        const std::optional<ContinuousClock::time_point> since = m_ground.state.listingSince(id);
        if (!since || now - *since <= m_ground.tuning.listingStuckAfter)
            continue;
        // Two stuck folders of one account add it once, so its connection is reset a single time.
        // A folder the index no longer knows is passed over.
        if (const MailFolder *f = m_ground.directory.folderIndex().byID(id); f && !stuckAccounts.contains(f->accountID()))
            stuckAccounts.append(f->accountID());
    }
    for (const QString &accountID : std::as_const(stuckAccounts)) {
        qCInfo(lcMail).noquote() << "refresh: a listing stuck on" << priv(accountID) << "; over a fresh connection";
        const auto session = m_ground.directory.session(accountID);
        if (!session)
            continue;
        if (const auto usage = session->usage())
            usage->count(QStringLiteral("fresh_refresh"));
        co_await session->reset();
        if (alive.expired())
            co_return;
    }

    // Starred mail has no source folders to tick off, so the progress gets one placeholder entry
    // with a total of 1. No folder id matches it, which is why it is cleared by hand after the
    // search. Unlike opening the mailbox, a refresh searches again even if starred mail was loaded
    // before.
    if (mailbox.kind() == Mailbox::Kind::starred) {
        RefreshProgress run;
        run.started = ContinuousClock::now();
        run.waiting = {QStringLiteral("starred")};
        run.total = 1;
        m_ground.state.setRefreshProgress(run);
        co_await loadStarred();
        if (!alive.expired())
            m_ground.state.setRefreshProgress(std::nullopt);
        co_return;
    }
    // The server search runs as a background task and is not waited for; control goes on to list
    // the smart folder's source folders as for other mailboxes. The id is copied into the task
    // because the mailbox parameter ends with this coroutine.
    if (mailbox.kind() == Mailbox::Kind::smartFolder)
        m_ground.background.keep(TaskHandle::spawn([alive, id = mailbox.id()](CancellationToken) -> QCoro::Task<void> {
            if (MailboxRefresh *self = liveOwner(alive))
                co_await self->m_finds.findSmartFolderOnServer(id);
        }));

    // The source folders are asked for again, since the resets above may have suspended and the
    // list may have changed meanwhile. Paused folders stay out of folderIDs, so they count neither
    // in the progress total nor among those waiting.
    QStringList folderIDs;
    for (const QString &id : m_list.sourceFolders(mailbox)) {
        const auto paused = m_trouble.pausedUntil(id);
        if (!paused) {
            folderIDs.append(id);
            continue;
        }
        const MailFolder *f = m_ground.directory.folderIndex().byID(id);
        qCInfo(lcMail).noquote() << QStringLiteral("refresh: %1 keeps failing the same way; left alone for %2")
                                        .arg(f ? f->title() : QString(), durationText(*paused - ContinuousClock::now()));
        // A refresh that leaves it alone says why.
        m_trouble.remind(id);
    }
    RefreshProgress run;
    run.started = ContinuousClock::now();
    run.waiting = QSet<QString>(folderIDs.cbegin(), folderIDs.cend());
    run.total = int(folderIDs.size());
    m_ground.state.setRefreshProgress(run);
    const auto start = ContinuousClock::now();
    struct Slowest {
        QString name;
        ContinuousClock::duration took{0};
    };
    // Shared with the children, because a child may still write to it after this coroutine has
    // returned.
    auto slowest = std::make_shared<Slowest>();

    // Every folder at once; how many commands reach one server at a time is
    // its session's business.
    QList<TaskHandle> children;
    for (const QString &folderID : folderIDs) {
        auto child = [alive, folderID, run, start, slowest](CancellationToken) -> QCoro::Task<void> {
            if (alive.expired())
                co_return;
            // Handed to the reload so that the folder can be ticked off before the reload itself
            // returns. It checks the token on its own, as it may be called when this object is
            // gone.
            std::function<void()> listed = [alive, folderID, run] {
                if (!alive.expired())
                    (*alive.lock())->noteRefreshed(folderID, run);
            };
            // The listing outlives the refresh.
            FolderReloads &reloads = (*alive.lock())->m_reloads;
            co_await reloads.reload(folderID, false, true, listed);
            if (alive.expired())
                co_return;
            MailboxRefresh *self = *alive.lock();
            // Covers a reload that ended without calling the callback; after one that did, this
            // changes nothing.
            self->noteRefreshed(folderID, run);
            // Measured from the common start, not from the folder's own, so the slowest is simply
            // the folder that finished last.
            const auto took = ContinuousClock::now() - start;
            if (slowest->took < took) {
                const MailFolder *f = self->m_ground.directory.folderIndex().byID(folderID);
                slowest->name = f ? self->m_ground.directory.folderPath(*f) : QString();
                slowest->took = took;
            }
        };
        children.append(TaskHandle::spawn(std::move(child)));
    }
    // The children are already running, so joining them in turn takes about as long as the longest
    // one, not the sum of them.
    for (const TaskHandle &c : std::as_const(children))
        co_await c.join();
    if (alive.expired())
        co_return;
    qCInfo(lcMail).noquote() << QStringLiteral("refresh: %1 folders in %2; slowest").arg(folderIDs.size()).arg(
                                    durationText(ContinuousClock::now() - start))
                             << priv(slowest->name) << durationText(slowest->took);
    // Clears what the ticks did not, above all a run with no folders, where no child exists to
    // empty the set. The id is compared because a newer run may have put its own progress there
    // during the wait.
    if (const std::optional<RefreshProgress> &progress = m_ground.state.refreshProgress();
        progress && progress->id == run.id)
        m_ground.state.setRefreshProgress(std::nullopt);
    // The tracker asks for events at once and keeps polling, apart from this refresh.
    if (m_tracker)
        TaskHandle::spawn([tracker = m_tracker](CancellationToken) -> QCoro::Task<void> {
            // The tracker is tested again after the wait, since it can be deleted while checkNow()
            // is suspended.
            if (tracker)
                co_await tracker->checkNow();
            if (tracker)
                tracker->startPolling();
        });
}

void MailboxRefresh::storeFound(const QList<MailMessage> &found)
{
    // The batch goes in as one change to the table. Nothing here looks for duplicates: callers
    // pass only what unstored() returned, with no wait in between.
    m_changes.changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : found)
            table.append(m);
    });
}

// Leaves out a message whose id is in the table, one that came earlier in the same list, and one
// whose UID is already held for this folder. For ids a, b, a with b stored, the result is a single
// a. The table itself is not changed, hence the separate set of taken ids.
QList<MailMessage> MailboxRefresh::unstored(const QList<RemoteMessage> &listed, const MailFolder &folder) const
{
    QList<MailMessage> taken;
    QSet<QString> takenIDs;
    HeldUIDs held(m_ground.messages, folder.id());
    for (const RemoteMessage &r : listed) {
        MailMessage m = listedMessage(r, folder);
        if (!m_ground.messages.contains(m.id()) && !takenIDs.contains(m.id()) && !held.holds(m->uid)) {
            takenIDs.insert(m.id());
            taken.append(std::move(m));
        }
    }
    return taken;
}

// ---- starred mail and labels across accounts ----

QCoro::Task<void> MailboxRefresh::loadStarred()
{
    // A second look while one is running returns at once, without waiting for the first to finish.
    if (m_ground.state.isLoadingStarred())
        co_return;
    m_ground.state.setIsLoadingStarred(true);
    const std::weak_ptr<MailboxRefresh *> alive = m_alive;
    // A copy, so the loop is undisturbed if the accounts change during one of the waits.
    const QList<MailAccount> accounts = m_ground.directory.accounts();
    for (const MailAccount &a : accounts) {
        const std::shared_ptr<MailSession> session = m_ground.directory.session(a.id);
        if (!session)
            continue;
        // Spam and trash are left out, and the largest possible size stands for no limit.
        const QList<MailFolder> asked = foldersToLookThrough(a, m_ground.directory.accountFolders(a.id),
                                                             {MailFolder::Role::spam, MailFolder::Role::trash},
                                                             std::numeric_limits<qsizetype>::max());
        // The list is a local copy, which matters below: reading the account's folders again must
        // not invalidate f or the loop.
        for (const MailFolder &f : std::as_const(asked)) {
            QList<RemoteMessage> flagged;
            bool failed = false;
            bool gone = false;
            try {
                flagged = co_await session->flaggedMessages(f.path, 100);
            } catch (const std::exception &e) {
                // C++ allows no co_await inside a catch handler, so the failure is only noted here
                // and the folders are read again after the block. A missing folder is merely
                // logged; other errors are shown to the user.
                failed = true;
                gone = isMissingMailbox(e);
                if (!alive.expired() && gone)
                    qCInfo(lcMail).noquote() << QStringLiteral("starred: %1 is gone on the server; passed over").arg(f.title());
                else if (!alive.expired())
                    m_ground.notices.showError(localized("Couldn't look for starred mail in %@", {f.title()})
                                            + m_ground.directory.accountNameSuffix(f.accountID()),
                                        e, f.accountID(), QStringLiteral("loadStarred()"));
            }
            if (alive.expired())
                co_return;
            if (gone) {
                try {
                    co_await m_folders.reloadFolders(f.accountID());
                } catch (...) {
                    // Passed over: the next look finds the folders as they are.
                }
                if (alive.expired())
                    co_return;
            }
            // One folder's failure does not end the look; the next folder is asked.
            if (failed)
                continue;
            const QList<MailMessage> taken = unstored(flagged, f);
            if (!taken.isEmpty()) {
                // Stored before the wait for previews, so that another look started meanwhile
                // finds these messages in the table and does not add them twice.
                storeFound(taken);
                co_await m_previews.loadPreviewsUntimed(taken, f);
                if (alive.expired())
                    co_return;
            }
        }
    }
    // Makes loadMailbox() skip the search from now on. It is set once the accounts have been gone
    // through, even if single folders failed.
    m_starredLoaded = true;
    m_ground.state.setIsLoadingStarred(false);
}

QCoro::Task<void> MailboxRefresh::loadLabel(QString labelID)
{
    // A label is looked for once per run of the program; later calls return here.
    if (m_labelsLoaded.contains(labelID))
        co_return;
    MailLabels &labels = m_labels;
    // An unknown label or one without a keyword returns before it is marked as loaded, so it can
    // be asked for again later.
    const auto keyword = labels.keyword(labelID);
    if (!labels.label(labelID) || !keyword)
        co_return;
    // Marked before the first wait, so a second call arriving during the search does not start
    // another.
    m_labelsLoaded.insert(labelID);
    const std::weak_ptr<MailboxRefresh *> alive = m_alive;
    const QList<MailAccount> accounts = m_ground.directory.accounts();
    for (const MailAccount &a : accounts) {
        const std::shared_ptr<MailSession> session = m_ground.directory.session(a.id);
        if (!session)
            continue;
        // Drafts are left out here as well, and at most 20 folders are asked. An account with 25
        // folders, three of them drafts, spam and trash, has 22 that qualify, and the first 20 are
        // searched.
        const QList<MailFolder> asked
            = foldersToLookThrough(a, m_ground.directory.accountFolders(a.id),
                                   {MailFolder::Role::drafts, MailFolder::Role::spam, MailFolder::Role::trash}, 20);
        for (const MailFolder &f : std::as_const(asked)) {
            QList<RemoteMessage> found;
            try {
                found = co_await session->foundByKeyword(*keyword, f.path, 100);
            } catch (...) {
                // A failed search counts as nothing found, and no notice is shown, unlike for
                // starred mail.
                found.clear();
            }
            if (alive.expired())
                co_return;
            if (found.isEmpty())
                continue;
            const QList<MailMessage> taken = unstored(found, f);
            if (!taken.isEmpty())
                storeFound(taken);
            // The messages' keywords become local label assignments.
            MailLabels &kept = m_labels;
            bool labelsChanged = false;
            // Goes over everything found, not just the newly stored, so messages already in the
            // table get their labels too. The call stands left of the ||, because the other way
            // round it would be skipped once one message had changed something.
            for (const RemoteMessage &r : std::as_const(found))
                labelsChanged = kept.syncKeywords(r.keywords, listedMessage(r, f)).changed || labelsChanged;
            // Saved once per folder, and before the previews are waited for.
            if (labelsChanged)
                kept.save();
            if (!taken.isEmpty()) {
                co_await m_previews.loadPreviewsUntimed(taken, f);
                if (alive.expired())
                    co_return;
            }
        }
    }
}

QCoro::Task<void> MailboxRefresh::loadMailbox(Mailbox mailbox)
{
    // Labels and starred mail are found by searching, so they return before the folder handling
    // below.
    if (mailbox.kind() == Mailbox::Kind::label) {
        co_await loadLabel(mailbox.id());
        co_return;
    }
    if (mailbox.kind() == Mailbox::Kind::starred) {
        if (!m_starredLoaded)
            co_await loadStarred();
        co_return;
    }
    QStringList ids = m_list.sourceFolders(mailbox);
    // Three mailboxes count as an inbox: All Inboxes, the combined mailbox of the inbox role, and
    // a single folder with that role, which is checked next.
    bool inboxMailbox = mailbox.kind() == Mailbox::Kind::allInboxes
        || (mailbox.kind() == Mailbox::Kind::all && mailbox.role() == MailFolder::Role::inbox);
    if (mailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_ground.directory.folderIndex().byID(mailbox.id()))
            inboxMailbox = f->role == MailFolder::Role::inbox;
    // Snoozed mail shows in the inbox when the user wants it there.
    const StorePreferences *preferences = m_ground.directory.preferences();
    if (inboxMailbox && preferences && preferences->showsSnoozedInInbox()) {
        // Limits the snoozed folders to the accounts behind this mailbox, so one account's inbox
        // does not bring in another's snoozed mail.
        QSet<QString> owners;
        for (const QString &id : std::as_const(ids))
            if (const MailFolder *f = m_ground.directory.folderIndex().byID(id))
                owners.insert(f->accountID());
        for (const MailFolder &f : m_ground.directory.folderIndex().folders()) {
            if (f.role != MailFolder::Role::custom || !owners.contains(f.accountID()))
                continue;
            const QStringList parts = f.pathComponents();
            // Only a top-level folder qualifies: "Snoozed" is added, while a "Snoozed" inside
            // "Work" has two path parts and is not.
            if (parts.size() == 1 && isSnoozedName(parts.first()))
                ids.append(f.id());
        }
    }
    const std::weak_ptr<MailboxRefresh *> alive = m_alive;
    // Opening a mailbox shows no refresh progress, so the reloads get an empty callback.
    const std::function<void()> none;
    // Mail changed elsewhere (read, flagged, moved by another client) shows
    // when a folder is opened: a folder other than a watched inbox that was
    // listed a while ago is looked at again, and one whose server tells its
    // changes since a mod-sequence every time (that look costs one command).
    const auto lookedAtLongAgo = [&](const QString &id) {
        // An inbox is never listed again for its age, though a disagreeing count can still cause
        // it.
        const MailFolder *f = m_ground.directory.folderIndex().byID(id);
        if (!f || f->role == MailFolder::Role::inbox)
            return false;
        if (m_ground.state.modSeqs().contains(id))
            return true;
        // A folder with no recorded listing time counts as looked at long ago, and so does one
        // exactly at the limit.
        const auto at = m_ground.state.listedAt().constFind(id);
        return at == m_ground.state.listedAt().constEnd()
            || m_ground.tuning.clock.now().secondsSince(*at) >= double(m_ground.tuning.relistOnOpeningAfter.count());
    };
    // Folders are handled one after another, each reload finishing before the next begins. The
    // check at the top covers the wait of the round before.
    for (const QString &id : std::as_const(ids)) {
        if (alive.expired())
            co_return;
        if (!m_ground.state.loadedFolders().contains(id))
            co_await m_reloads.reload(id, false, true, none);
        else if (m_counts.countsDisagree(id) || lookedAtLongAgo(id))
            co_await m_reloads.reload(id, true, true, none);
    }
    if (alive.expired())
        co_return;
    // The counts shown are the servers', not those of the pages listed.
    QHash<QString, QStringList> byAccount;
    // A QHash iterates in no set order, so the accounts are also kept in order of first
    // appearance. Folders a1, b1, a2 give the order a, b, with a1 and a2 asked together in one
    // call for account a.
    QStringList accountOrder;
    for (const QString &id : std::as_const(ids))
        if (const MailFolder *f = m_ground.directory.folderIndex().byID(id)) {
            if (!byAccount.contains(f->accountID()))
                accountOrder.append(f->accountID());
            byAccount[f->accountID()].append(id);
        }
    for (const QString &accountID : std::as_const(accountOrder)) {
        if (alive.expired())
            co_return;
        // Unless asked lately, whatever their role.
        const QStringList folderIDs = byAccount.value(accountID);
        co_await m_counts.refreshCounts(accountID, folderIDs, QSet<QString>(folderIDs.cbegin(), folderIDs.cend()));
    }
}

} // namespace qb
