/*
 * Lists a folder's page from the server, merges it into the stored messages and then does the work
 * that hangs on it. reload and relist both run listThenFollow, which lets one listing of a folder
 * run at a time, gives the page to compareListing and ends with followListing for previews,
 * keywords, labels and counts. compareListing merges without suspending, while the coroutines
 * around it may outlive this object: they hold m_alive weakly and check it before they touch a
 * member after an await. Listings are numbered as they begin, which lets the merge tell whether a
 * page may be older than a deletion made here.
 */
#include "mail/store/FolderListing.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/LoadTrouble.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/settings/StorePreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"

#include "mail/store/ListState.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/ListingComparison.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"

#include <QScopeGuard>
#include <algorithm>

namespace qb {

using Slot = StoredMessages::Slot;
using ChangeHints = store::ChangeHints;

FolderListing::FolderListing(MessageCommits &changes, TellPacer &tells, const StoreGround &ground, ListState &list,
                             ListingLocalWork local, ListingPeers peers, MailCache *cache)
    : m_changes(changes), m_tells(tells), m_ground(ground), m_list(list),
      m_kept(local.kept), m_moves(local.moves), m_flags(local.flags),
      m_reads(local.reads), m_bodies(local.bodies), m_watches(peers.watches), m_keywords(peers.keywords),
      m_server(peers.server), m_trouble(peers.trouble), m_counts(peers.counts), m_cache(cache), m_alive(std::make_shared<FolderListing *>(this))
{
    // These four peers get a plain pointer back to this object, so the destructor has to withdraw
    // it from them.
    m_watches.listThrough(this);
    m_server.keepLocalWorkOf(this);
    m_counts.followThrough(this);
    m_ground.underway.tellLandings(this);
}

std::optional<MailMessage> FolderListing::stored(const QString &id) const
{
    // Given as a copy, so that callers can keep it across an await or a change of the store.
    if (const MailMessage *m = m_ground.messages.find(id))
        return *m;
    return std::nullopt;
}

FolderListing::~FolderListing()
{
    // A peer is cleared only while it still points here; another FolderListing registered since
    // then keeps its place.
    if (m_watches.listedThrough() == this)
        m_watches.listThrough(nullptr);
    if (m_server.localWork() == this)
        m_server.keepLocalWorkOf(nullptr);
    if (m_counts.following() == this)
        m_counts.followThrough(nullptr);
    if (m_ground.underway.landingsTold() == this)
        m_ground.underway.tellLandings(nullptr);
}

void FolderListing::answerHeldRing(const QString &folderID)
{
    const std::weak_ptr<FolderListing *> alive = m_alive;
    m_ground.background.keep(TaskHandle::spawn([alive, folderID](CancellationToken) -> QCoro::Task<void> {
        if (FolderListing *const self = liveOwner(alive))
            co_await self->reload(folderID, true, true);
    }));
}

void FolderListing::countTouchedAgain(const QSet<QString> &folderIDs)
{
    // The servers' counts of every touched folder are asked again, per account.
    QHash<QString, QStringList> byAccount;
    // Ids the directory doesn't know are left out. Two folders of one account and one of another
    // make two tasks, as askFolderCounts takes a single account.
    for (const QString &id : folderIDs)
        if (const MailFolder *f = m_ground.directory.folderIndex().byID(id))
            byAccount[f->accountID()].append(id);
    const std::weak_ptr<FolderListing *> alive = m_alive;
    for (auto it = byAccount.cbegin(); it != byAccount.cend(); ++it) {
        const QString accountID = it.key();
        const QStringList ids = it.value();
        m_ground.background.keep(TaskHandle::spawn([alive, accountID, ids](CancellationToken) -> QCoro::Task<void> {
            if (FolderListing *const self = liveOwner(alive))
                co_await self->m_counts.askFolderCounts(accountID, ids, {});
        }));
    }
}

QCoro::Task<bool> FolderListing::listAgain(QString folderID, bool quietly, bool retries)
{
    // A folder failing the same way again and again is left alone by rings
    // and checks for a pause that grows, as refreshes leave it.
    if (m_trouble.pausedUntil(folderID)) {
        qCDebug(lcMail).noquote() << "list: paused after failing the same way:" << priv(folderID);
        co_return false;
    }
    co_return co_await reload(std::move(folderID), quietly, retries);
}

QCoro::Task<bool> FolderListing::listOnceBack(QString folderID)
{
    // Not paused, the ring lists it. A server that lets the watch in and
    // answers no listing is no more answering for that.
    if (!m_trouble.pausedUntil(folderID))
        co_return true;
    if (m_trouble.leftSilent(folderID))
        co_return false;
    co_return co_await reload(std::move(folderID), false, true);
}

QCoro::Task<void> FolderListing::loadFoundPreviews(QList<MailMessage> found, MailFolder folder)
{
    // The limit applies to each group of messages, not to the whole list: three groups that each
    // take 25 seconds all come in, though together they need 75.
    co_await loadPreviews(std::move(found), std::move(folder), std::chrono::milliseconds(30000), false);
}

QCoro::Task<void> FolderListing::followFound(QList<MailMessage> found, MailFolder folder)
{
    const std::weak_ptr<FolderListing *> alive = m_alive;
    // The zero is not used as a limit, since the last argument asks without one.
    co_await loadPreviews(found, folder, std::chrono::milliseconds(0), true);
    if (alive.expired())
        co_return;
    QStringList ids;
    for (const MailMessage &m : std::as_const(found))
        ids.append(m.id());
    co_await loadLabels(ids, false);
}

QCoro::Task<void> FolderListing::loadLabels(QStringList ids, bool all)
{
    const std::weak_ptr<FolderListing *> alive = m_alive;
    // While one listener is awaited, this object may go or another listener may leave. Both are
    // checked before the next listener is called.
    for (AfterListing *listener : m_after.listeners()) {
        if (alive.expired())
            co_return;
        if (m_after.isListening(listener))
            co_await listener->loadLabels(ids, all);
    }
}

void FolderListing::readAhead(const MailFolder &folder)
{
    m_after.each([&](AfterListing &listener) { listener.readAhead(folder); });
}

std::optional<NewMailMark> FolderListing::inboxMark(const QString &folderID)
{
    const auto &marks = newMailMarks();
    const auto mark = marks.find(folderID);
    if (mark == marks.end())
        return std::nullopt;
    return mark->second;
}

// Replaces what the page covers, keeps what the store knew of each message
// and local work in flight. A new UIDVALIDITY first drops the folder's
// messages and its cached bodies.
FolderListing::Outcome FolderListing::compareListing(const MailFolder &folder, const FolderPage &page,
                                                     ContinuousClock::time_point listingStart,
                                                     std::optional<qint64> landedBefore)
{
    // Nothing from here to the return suspends, so no other coroutine gets in between reading the
    // stored messages and writing the merged ones.
    const QString &folderID = folder.id();
    Outcome outcome;

    // A new UIDVALIDITY means the folder's UIDs name other messages now, and
    // ids ("folder|UID") come back for other messages: nothing known under
    // the old ones may stay, neither the messages, their cached bodies nor
    // local reads waiting to be written.
    if (const auto known = m_ground.state.uidValidity(folderID); known && *known != page.uidValidity) {
        // The ids are gathered before the removal, because the slots they are read from go with it
        // and the reads and flags below still need them.
        QSet<QString> gone;
        for (const Slot s : m_ground.messages.inFolder(folderID))
            gone.insert(m_ground.messages.at(s).id());
        qCInfo(lcMail) << "list: UIDVALIDITY changed; dropping" << gone.size() << "stored messages of"
                       << priv(folderID);
        if (!gone.isEmpty()) {
            ChangeHints hints;
            // The removal is told aloud only if it takes away a selected message.
            hints.quietly = !m_list.changeTouchesSelection(gone);
            m_changes.changeMessages(hints, [&](StoredMessages &messages) { messages.removeIDs(gone); });
        }
        for (const QString &id : std::as_const(gone)) {
            m_reads.forgetUnsynced({id});
            m_flags.dropRecent(id);
        }
        if (m_cache)
            m_cache->removeFolder(folder.id(), folder.accountID());
    }
    m_ground.state.setUIDValidity(folderID, page.uidValidity);
    m_kept.letGoStaleOf(folderID);
    m_ground.state.setModSeq(folderID, page.highestModSeq);
    // This also moves the inbox's mark forward and saves it, so it must run once per page: a
    // second call with the same page would find nothing new.
    outcome.newMailIDs = newMailSince(page.messages, page.uidValidity, folder);

    // The folder's own messages, from its index: the first of a repeated id wins.
    QHash<QString, MailMessage> storedByID;
    // A message moved in keeps the id it had: its listed copy, under the
    // listing's id, takes its place and what the store knew of it.
    QHash<quint32, qsizetype> placeOfUID;
    // These are copies, because the store is changed further down while the merge still reads what
    // was there before.
    QList<MailMessage> folderMessages;
    const std::vector<Slot> &members = m_ground.messages.inFolder(folderID);
    folderMessages.reserve(qsizetype(members.size()));
    for (const Slot s : members) {
        const MailMessage &m = m_ground.messages.at(s);
        if (m->uid && !placeOfUID.contains(*m->uid))
            placeOfUID.insert(*m->uid, folderMessages.size());
        folderMessages.append(m);
        if (!storedByID.contains(m.id()))
            storedByID.insert(m.id(), m);
    }
    // Ids of stored messages matched by UID instead of id. They count as replaced below whatever
    // replacesStored says; otherwise the message would stand in the folder twice.
    QSet<QString> takenOver;

    const QSet<QString> &keptMoves = m_moves.unlanded();
    listing::Context context;
    context.folderID = folderID;
    context.oldestListed = listing::oldestListed(page);
    context.gap = listing::separatedByGap(folderMessages, m_fetchedAhead, context.oldestListed);
    context.bound = listing::bound(page, context.oldestListed);
    for (const RemoteMessage &r : page.messages) {
        // Built like the ids of listed messages: UID 42 in folder "f1" gives "f1|42". The set is
        // used again at the end to let go of messages fetched ahead.
        context.listedIDs.insert(folderID + QLatin1Char('|') + QString::number(r.uid));
        if (r.messageID)
            context.listedMessageIDs.insert(*r.messageID);
    }
    context.fetchedAhead = m_fetchedAhead;
    context.fetchedAheadAt = m_fetchedAheadAt;
    context.listingStart = listingStart;
    context.keptMoves = keptMoves;
    context.sendingCopies = m_sendingCopies;
    const QStringList pins = m_list.pins();
    context.pins = QSet<QString>(pins.cbegin(), pins.cend());
    context.selection = m_list.selection();
    context.now = m_ground.tuning.clock.now();

    // Local sent copies whose body can serve the server's copy when it is
    // listed, so that it need not be fetched again.
    QHash<QString, MailMessage> donors;
    if (!m_sendingCopies.isEmpty())
        for (const MailMessage &m : std::as_const(folderMessages))
            if (m->messageID && listing::isCompleteSentCopy(m, folderID, m_sendingCopies) && !donors.contains(*m->messageID))
                donors.insert(*m->messageID, m);

    // Copies being deleted here stay out of a page that may be older than
    // their deletion.
    const quint64 listingNumber = m_listingBegun.value(folderID);
    const QHash<QString, std::optional<quint64>> heldOut = m_heldOut.value(folderID);
    const auto isHeldOut = [&](const RemoteMessage &r) {
        if (heldOut.isEmpty() || !r.messageID)
            return false;
        const auto held = heldOut.constFind(*r.messageID);
        // An empty value means the deletion is still running, so the copy stays out of any page. A
        // number is the newest listing begun when the deletion ended: with 7, page 7 may still
        // show the old copy and leaves it out, while page 8 is believed.
        return held != heldOut.constEnd() && (!*held || listingNumber <= **held);
    };

    // The page's messages as stored, less those moved away locally, those
    // being deleted and those the store already shows in another folder
    // under the same id.
    QList<MailMessage> &merged = outcome.merged;
    // Their bodies are written to the cache only after the merged messages are in the store.
    QList<MailMessage> filledFromDonors;
    merged.reserve(page.messages.size());
    for (const RemoteMessage &r : page.messages) {
        MailMessage listed = listedMessage(r, folder);
        if (keptMoves.contains(listed.id()) || isHeldOut(r))
            continue;
        if (const MailMessage *there = m_ground.messages.find(listed.id()); there && (*there)->folderID != folderID)
            continue;
        const auto stored = storedByID.constFind(listed.id());
        const MailMessage *was = stored == storedByID.constEnd() ? nullptr : &*stored;
        bool readLocally = m_reads.unsyncedReads().contains(listed.id());
        if (!was)
            if (const auto at = placeOfUID.constFind(r.uid); at != placeOfUID.constEnd()) {
                // A message moved here as "f2|9" may have UID 42 in this folder. The page names it
                // "f1|42", which no stored id matches, so it is found by its UID. The listed copy
                // then inherits what was known, including a local read still waiting under the old
                // id.
                was = &folderMessages.at(*at);
                takenOver.insert(was->id());
                readLocally = readLocally || m_reads.unsyncedReads().contains(was->id());
            }
        MailMessage made = listing::mergeListed(std::move(listed), was, readLocally, page.keywordsKnown);
        if (!made->isBodyLoaded && made->messageID)
            if (const auto donor = donors.constFind(*made->messageID); donor != donors.constEnd()) {
                listing::fillFromDonor(made, *donor);
                filledFromDonors.append(made);
            }
        merged.append(m_flags.applyRecent(std::move(made), listingStart));
    }
    // The context is complete only after this loop. It has to come before replacesStored is asked,
    // which gets the context as its ground for deciding.
    for (const MailMessage &m : std::as_const(merged)) {
        if (m->messageID)
            context.mergedMessageIDs.insert(*m->messageID);
        else
            context.mergedLacksMessageID = true;
    }

    const auto compareStart = ContinuousClock::now();
    QList<MailMessage> replaced;
    QSet<QString> replacedIDs;
    bool lettingSentCopyGo = false;
    for (const MailMessage &m : std::as_const(folderMessages))
        if (listing::replacesStored(m, context) || (!takenOver.isEmpty() && m.id().isIn(takenOver))) {
            replaced.append(m);
            replacedIDs.insert(m.id());
            // A sent copy without a UID that gives way counts as a change by itself. Otherwise a
            // page that looks the same would leave the copy in the store and in m_sendingCopies.
            if (!m->uid && m_sendingCopies.contains(m.id()))
                lettingSentCopyGo = true;
        }
    outcome.changed = lettingSentCopyGo || listing::changesFolder(replaced, merged);
    logListTime(QStringLiteral("listing comparison"), compareStart, m_ground.messages.size());

    // With nothing changed the stored messages are left alone, yet the totals, the listed window
    // and the time of listing further down are still brought up to date.
    if (outcome.changed) {
        for (const MailMessage &m : std::as_const(merged))
            if (!storedByID.contains(m.id()) && m->snippet.isEmpty() && !m->isBodyLoaded)
                outcome.previewCandidates.append(m.id());
        // The views' tell is held back from before the change, so that new rows can appear with
        // their previews. followListing releases the hold, which travels to it inside the outcome.
        if (!outcome.previewCandidates.isEmpty())
            outcome.tellHold = m_tells.holdTells();
        ChangeHints hints;
        // Quiet unless a shown message changed: changeMessages checks.
        hints.quietly = true;
        m_changes.changeMessages(hints, [&](StoredMessages &messages) {
            // Only the folder's members can be replaced; walk them, not the store.
            std::vector<Slot> replacedSlots;
            // The slots are collected first and removed in one call, because removing them alters
            // the folder's membership that this loop walks.
            for (const Slot s : messages.inFolder(folderID))
                if (replacedIDs.contains(messages.at(s).id()))
                    replacedSlots.push_back(s);
            messages.removeSlots(replacedSlots);
            for (const MailMessage &m : std::as_const(merged))
                messages.append(m);
        });
        // Arrived and gone are told apart by id, so a message replaced by its own newer copy is
        // neither. With 1, 2 and 3 replaced by 2, 3 and 4, message 4 arrived and message 1 is
        // gone.
        QList<MailMessage> arrived;
        QSet<QString> mergedIDs;
        for (const MailMessage &m : std::as_const(merged)) {
            mergedIDs.insert(m.id());
            if (!storedByID.contains(m.id()))
                arrived.append(m);
        }
        QList<MailMessage> gone;
        for (const MailMessage &m : std::as_const(replaced))
            if (!mergedIDs.contains(m.id()))
                gone.append(m);
        m_ground.state.forgetReplacedCovered(folderID, gone, arrived);
        // Only copies still in the store without a UID remain noted as being sent. The walk covers
        // the whole set, not just this folder's copies.
        if (lettingSentCopyGo)
            for (auto it = m_sendingCopies.begin(); it != m_sendingCopies.end();) {
                const MailMessage *m = m_ground.messages.find(it.key());
                if (m && !(*m)->uid)
                    ++it;
                else
                    it = m_sendingCopies.erase(it);
            }
        for (const MailMessage &m : std::as_const(filledFromDonors))
            m_bodies.cacheBody(RemoteBody{m->body, m->html, {}}, m);
    }

    // A copy whose deletion ended before this listing was asked is the
    // page's to tell from now on.
    if (const auto held = m_heldOut.find(folderID); held != m_heldOut.end()) {
        // Deletions still running have no number and stay. The strict comparison completes the one
        // above: a deletion ended at listing 7 is kept through page 7 and dropped by page 8.
        held->removeIf([&](QHash<QString, std::optional<quint64>>::iterator h) { return *h && **h < listingNumber; });
        if (held->isEmpty())
            m_heldOut.erase(held);
    }

    // Label keywords: of the page messages whose keywords the page read.
    QList<RemoteMessage> keywordHeaders;
    // Without a set of known UIDs the keywords of the whole page are taken; with one, only
    // messages named in it, so that unread keywords are not mistaken for removed ones.
    if (!page.keywordsKnown)
        keywordHeaders = page.messages;
    else
        for (const RemoteMessage &r : page.messages)
            if (page.keywordsKnown->count(r.uid))
                keywordHeaders.append(r);
    outcome.keywordChanges = m_keywords.takeListing(keywordHeaders, merged, folder, page.takesKeywords);

    // While a change of ours runs on the server (or landed while the page was
    // asked), its count of that moment may hold part of it: the total as the
    // change shifted it stands. A move not sent yet counts on top of it (an
    // undo's ahead of its messages, a kept one's).
    const bool underway = m_ground.underway.isUnderway(folderID);
    const MoveWrites::KeptShift unlanded = underway ? MoveWrites::KeptShift{} : m_moves.keptShift(folderID);
    // landedBefore was counted before the page was asked. A different count now means a change
    // finished in between, and the page's total may or may not include it.
    const bool changing = underway || unlanded.sending
        || (landedBefore && m_ground.underway.landed(folderID) != *landedBefore);
    // A folder without any total takes the page's even during a change, since there is no shifted
    // total to keep.
    if (!changing || !m_ground.state.totals().contains(folderID)) {
        // With 120 on the page, nothing ahead, 2 waiting to leave and 1 waiting to come in, the
        // total becomes 119. It is kept from going below zero.
        const qint64 total =
            std::max<qint64>(0, page.total + m_ground.state.totalAhead(folderID) - unlanded.away + unlanded.into);
        if (!m_ground.state.totals().contains(folderID) || m_ground.state.totals().value(folderID) != total)
            m_ground.state.setTotal(folderID, total);
    }
    m_ground.state.setListedWindow(folderID,
                            store::ListedWindow::afterListing(page, m_ground.state.listedWindow(folderID), context.gap));
    m_ground.state.markLoaded(folderID);
    m_listedThisLaunch.insert(folderID);
    // followListing reads this count to recognise the folder's first listing, so it has to be
    // raised before that runs.
    ++m_folderListings[folderID];

    // This must come before the selection is pruned below. A selected message fetched ahead has
    // just been replaced under another id, and the pruning would deselect it; its Message-ID leads
    // to the listed copy.
    if (!m_fetchedAhead.isEmpty()) {
        // The selection follows a message fetched ahead to its listed copy.
        QHash<QString, QString> listedByMessageID;
        for (const MailMessage &m : std::as_const(merged))
            if (m->messageID)
                listedByMessageID.insert(*m->messageID, m.id());
        QHash<QString, QString> follows;
        for (const QString &id : std::as_const(m_list.selection())) {
            if (!m_fetchedAhead.contains(id) || m_ground.messages.contains(id))
                continue;
            const auto old = storedByID.constFind(id);
            if (old != storedByID.constEnd() && (*old)->messageID && listedByMessageID.contains(*(*old)->messageID))
                follows.insert(id, listedByMessageID.value(*(*old)->messageID));
        }
        if (!follows.isEmpty()) {
            QSet<QString> selection;
            for (const QString &id : std::as_const(m_list.selection()))
                selection.insert(follows.value(id, id));
            m_list.setSelection(std::move(selection));
        }
        // A message stops counting as fetched ahead once the page lists its id or the store no
        // longer has it. The times kept beside the set are trimmed to match.
        for (auto it = m_fetchedAhead.begin(); it != m_fetchedAhead.end();) {
            if (context.listedIDs.contains(*it) || !m_ground.messages.contains(*it))
                it = m_fetchedAhead.erase(it);
            else
                ++it;
        }
        for (auto it = m_fetchedAheadAt.begin(); it != m_fetchedAheadAt.end();) {
            if (m_fetchedAhead.contains(it.key()))
                ++it;
            else
                it = m_fetchedAheadAt.erase(it);
        }
    }

    // Selected messages that left the store leave the selection.
    const QSet<QString> &selection = m_list.selection();
    QSet<QString> kept;
    for (const QString &id : selection)
        if (m_ground.messages.contains(id))
            kept.insert(id);
    // kept is a subset of the selection, so equal sizes mean equal sets and the selection need not
    // be set again.
    if (kept.size() != selection.size())
        m_list.setSelection(std::move(kept));

    m_ground.state.setListedAt(folderID, m_ground.tuning.clock.now());
    m_trouble.listed(folder);
    return outcome;
}

void FolderListing::holdOut(const QString &folderID, const QString &messageID)
{
    // Inserting replaces an earlier entry, so a second deletion of the same message puts an ended
    // hold back to running. Without a Message-ID there is nothing to recognise the copy by on a
    // page.
    if (!messageID.isEmpty())
        m_heldOut[folderID].insert(messageID, std::nullopt);
}

void FolderListing::endHoldOut(const QString &folderID, const QString &messageID)
{
    const auto held = m_heldOut.find(folderID);
    if (held == m_heldOut.end())
        return;
    // The number comes from the counter shared by all folders, so any listing begun after this
    // moment has a higher one.
    if (const auto entry = held->find(messageID); entry != held->end())
        *entry = m_listingsBegun;
}

QCoro::Task<bool> FolderListing::reload(QString folderID, bool quietly, bool retries, std::function<void()> listed)
{
    // The callback runs once the attempt has ended, whether or not a page came. It is not called
    // when no attempt starts: for an unknown folder, without a session, or with a listing already
    // under way.
    std::function<void(bool)> ended;
    if (listed)
        ended = [listed](bool) { listed(); };
    const bool came = co_await listThenFollow(std::move(folderID), quietly, retries, std::move(ended));
    co_return came;
}

QCoro::Task<bool> FolderListing::relist(QString folderID, bool quietly)
{
    // Lets relist return as soon as the page is merged, while previews and labels go on in a
    // background task. The task and the waiting caller share this object, so either may finish
    // first.
    struct Ended {
        std::optional<bool> listed;
        std::shared_ptr<Wakeup> wakeup = Wakeup::create();
        void tell(bool came)
        {
            // The first answer stands. The callback, the task's result and the scope guard may
            // each report, and the later ones change nothing.
            if (listed)
                return;
            listed = came;
            wakeup->wake();
        }
    };
    const auto ended = std::make_shared<Ended>();
    const std::weak_ptr<FolderListing *> alive = m_alive;
    m_ground.background.keep(TaskHandle::spawn([alive, folderID, quietly, ended](CancellationToken) -> QCoro::Task<void> {
        // Also when it ends without listing (a listing of it under way
        // already) or is dropped with the store.
        const auto told = qScopeGuard([ended] { ended->tell(false); });
        FolderListing *const self = liveOwner(alive);
        if (!self)
            co_return;
        std::function<void(bool)> tell = [ended](bool came) { ended->tell(came); };
        const bool came = co_await self->listThenFollow(folderID, quietly, false, std::move(tell));
        // Adds something only if the callback was not called, as when another listing is under
        // way: listThenFollow then returns true at once, and that is the answer.
        ended->tell(came);
    }));
    // From here on only the shared object is used, so this object may go during the wait without a
    // check.
    co_await ended->wakeup->wait();
    co_return *ended->listed;
}

QCoro::Task<bool> FolderListing::listThenFollow(QString folderID, bool quietly, bool retries,
                                                std::function<void(bool)> listed)
{
    // The result is true if a page came or the request was left to a listing under way, and false
    // if the folder or session is missing, the listing failed or this object went.
    const auto found = m_ground.directory.folder(folderID);
    if (!found)
        co_return false;
    const MailFolder theFolder = *found;   // a later change of the folder list does not reach this run
    const std::shared_ptr<MailSession> session = m_ground.directory.session(theFolder.accountID());
    if (!session)
        co_return false;
    if (m_ground.state.loadingFolders().contains(folderID)) {
        // Requests made during a listing are gathered in a set, so five of them lead to one
        // further listing. The true returned here means it will be listed again, not that it has
        // been.
        m_pendingReloads.insert(folderID);
        co_return true;
    }
    // There is no await between the check above and this mark, so two calls for the same folder
    // can't both get past it.
    QSet<QString> loading = m_ground.state.loadingFolders();
    loading.insert(folderID);
    m_ground.state.setLoadingFolders(std::move(loading));
    // Numbered before the server is asked, so that a deletion ending while the page is on its way
    // is given a number no lower than this one.
    m_listingBegun.insert(folderID, ++m_listingsBegun);
    const auto since = ContinuousClock::now();
    m_ground.state.noteListingStarted(folderID, since);
    const std::weak_ptr<FolderListing *> alive = m_alive;
    // A listing that hangs gets its account fresh connections; the watchdog
    // acts only on this very listing.
    m_ground.background.keep(TaskHandle::spawn([alive, folderID, since](CancellationToken token) -> QCoro::Task<void> {
        if (FolderListing *const self = liveOwner(alive))
            co_await self->m_server.guardListing(folderID, since, token);
    }));
    const auto listingStart = ContinuousClock::now();
    const qint64 landedBefore = m_ground.underway.landed(folderID);
    std::optional<FolderPage> page;
    std::exception_ptr failure;
    const auto timedOut = std::make_shared<int>(0);
    try {
        page = co_await m_server.listFolderPage(theFolder, session, retries, timedOut);
    } catch (...) {
        // Kept for later because C++ allows no co_await inside a catch block, and taking the
        // failure needs one.
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return false;

    Outcome outcome;
    if (page) {
        // The merge waits here, so the page may be older than the store by now. listingStart, the
        // landed count and the listing number let compareListing allow for that.
        co_await m_list.waitOutOpening();
        if (alive.expired())
            co_return false;
        outcome = compareListing(theFolder, *page, listingStart, landedBefore);
    } else {
        // The failure counts as at least one timeout here, even if listFolderPage noted none.
        co_await m_trouble.take(failure, theFolder, quietly, listingStart, std::max(1, *timedOut));
        if (alive.expired())
            co_return false;
    }

    // The attempt has ended, whatever came of it.
    QSet<QString> stillLoading = m_ground.state.loadingFolders();
    // The set is read afresh rather than kept from the start, because other folders may have begun
    // or ended their listings during the awaits.
    stillLoading.remove(folderID);
    m_ground.state.setLoadingFolders(std::move(stillLoading));
    m_ground.state.noteListingEnded(folderID);
    if (listed)
        listed(bool(page));
    // This has to follow the clearing of the loading mark, or the new listing would only be put
    // down as pending again. It runs as its own task, beside the follow-up work of this one.
    if (m_pendingReloads.remove(folderID)) {
        m_ground.background.keep(TaskHandle::spawn([alive, folderID](CancellationToken) -> QCoro::Task<void> {
            if (alive.expired())
                co_return;
            FolderListing *const self = *alive.lock();   // no strong hold across the await
            co_await self->reload(folderID, false, true);
        }));
    }

    // After a failure the outcome is empty, so there are no previews to load, and followListing
    // stops at its check of listed once the inbox's traits have been seen to.
    co_await followListing(theFolder, outcome, bool(page));
    co_return bool(page);
}

QCoro::Task<void> FolderListing::followListing(MailFolder folder, Outcome outcome, bool listed)
{
    const std::weak_ptr<FolderListing *> alive = m_alive;
    const QSet<QString> newMail(outcome.newMailIDs.cbegin(), outcome.newMailIDs.cend());

    // New mail: previews first, so that the announcement can show them.
    if (!outcome.newMailIDs.isEmpty()) {
        // Measured before the previews are loaded, so that their loading time does not count as
        // time since the ring. It stays empty if the folder's watch has not rung.
        const auto rang = m_watches.rangAt().constFind(folder.id());
        const std::optional<double> sinceRing = rang == m_watches.rangAt().constEnd()
                                                    ? std::nullopt
                                                    : std::optional<double>(Date::now().secondsSince(*rang));
        m_after.each([&](AfterListing &listener) { listener.mailArrived(outcome.newMailIDs, folder.accountID()); });
        QList<MailMessage> arrived;
        // A new message the merge left out, such as one moved away locally, is not found in the
        // store and is passed over for previews.
        for (const QString &id : std::as_const(outcome.newMailIDs))
            if (const auto m = stored(id))
                arrived.append(*m);
        co_await loadPreviews(arrived, folder, m_ground.tuning.shownPreviewTimeout, false);
        if (alive.expired())
            co_return;
        const QStringList &ids = outcome.newMailIDs;
        // Separate rounds, so that all listeners have had the announcement before the first one
        // looks for login codes.
        m_after.each([&](AfterListing &listener) { listener.announceNewMail(ids, folder, sinceRing); });
        m_after.each([&](AfterListing &listener) { listener.lookForLoginCodes(ids); });
        m_after.each([&](AfterListing &listener) { listener.reloadConversationFolders(ids, folder.accountID()); });
        m_after.each([](AfterListing &listener) { listener.newMailSettled(); });
    }

    // Previews of the messages shown first, under a short limit, while the
    // views' tell waits for them.
    QList<MailMessage> shownFirst;
    for (const QString &id : std::as_const(outcome.previewCandidates))
        if (!newMail.contains(id))
            if (const auto m = stored(id))
                shownFirst.append(*m);
    // Newest first, then cut to one group: with a group size of 20 and 60 candidates, the 20
    // newest are loaded here and the other 40 are left to the later round.
    std::stable_sort(shownFirst.begin(), shownFirst.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    if (shownFirst.size() > m_ground.tuning.previewGroupSize)
        shownFirst.erase(shownFirst.begin() + m_ground.tuning.previewGroupSize, shownFirst.end());
    QSet<QString> justPreviewed;
    if (!shownFirst.isEmpty()) {
        const bool ok = co_await loadPreviews(shownFirst, folder, m_ground.tuning.shownPreviewTimeout, false);
        if (alive.expired())
            co_return;
        // Only a successful load takes these out of the later round. After a timeout they are
        // tried again there without a limit.
        if (ok)
            for (const MailMessage &m : std::as_const(shownFirst))
                justPreviewed.insert(m.id());
    }
    // Released whether or not the previews came, and also if there were none to load here; a
    // failed load must not keep the views waiting.
    if (outcome.tellHold)
        m_tells.releaseHold(*outcome.tellHold);

    co_await m_keywords.write(outcome.keywordChanges, folder);
    if (alive.expired())
        co_return;

    if (const StorePreferences *preferences = m_ground.directory.preferences();
        folder.role == MailFolder::Role::inbox && preferences && preferences->smartInbox())
        m_ground.background.keep(TaskHandle::spawn([alive, folder](CancellationToken) -> QCoro::Task<void> {
            if (FolderListing *const self = liveOwner(alive))
                co_await self->m_counts.askTraits(folder);
        }));
    if (!listed)
        co_return;

    QSet<QString> mergedIDs;
    // The set serves the lookup by writePending, while the list keeps the page's order for
    // previews and labels.
    QStringList mergedList;
    for (const MailMessage &m : std::as_const(outcome.merged)) {
        mergedIDs.insert(m.id());
        mergedList.append(m.id());
    }
    // The label writes still pending, in a folder that keeps keywords.
    if (m_keywords.folders().contains(folder.id()))
        co_await m_keywords.writePending(folder.id(), mergedIDs);
    if (alive.expired())
        co_return;
    QList<MailMessage> rest;
    // Looked up again after the awaits, so that messages gone meanwhile are dropped and those
    // filled meanwhile are seen with their snippets.
    for (const QString &id : std::as_const(mergedList))
        if (!justPreviewed.contains(id))
            if (const auto m = stored(id))
                rest.append(*m);
    co_await loadPreviews(rest, folder, m_ground.tuning.shownPreviewTimeout, true);
    if (alive.expired())
        co_return;
    // On the folder's first listing the count is 1, and the listeners are told to load all labels.
    co_await loadLabels(mergedList, m_folderListings.value(folder.id()) == 1);
    if (alive.expired())
        co_return;
    readAhead(folder);
    m_ground.background.keep(TaskHandle::spawn(
        [alive, accountID = folder.accountID(), ids = QStringList{folder.id()}](CancellationToken) -> QCoro::Task<void> {
            if (FolderListing *const self = liveOwner(alive))
                co_await self->m_counts.refreshCounts(accountID, ids);
        }));
}

QCoro::Task<void> FolderListing::loadPreviewsUntimed(QList<MailMessage> messages, MailFolder folder)
{
    co_await loadPreviews(std::move(messages), std::move(folder), std::chrono::milliseconds(0), true);
}

FolderListing::AskedPreviews &FolderListing::askedPreviews(const QString &folderID)
{
    const quint32 validity = m_ground.state.uidValidities().value(folderID);
    AskedPreviews &asked = m_askedPreviews[folderID];
    // UIDs lose their meaning with a new UIDVALIDITY, so both the kept answers and the notes of
    // running asks are dropped. A folder without a known one counts as 0.
    if (asked.uidValidity != validity) {
        asked = AskedPreviews();
        asked.uidValidity = validity;
    }
    return asked;
}

void FolderListing::takePreviews(const MailFolder &folder, const std::map<MailSession::UID, RemotePreview> &answer)
{
    // Messages are found again by id: the store may have changed meanwhile.
    QList<QPair<Slot, RemotePreview>> found;
    QSet<QString> ids;
    for (const auto &[uid, preview] : answer) {
        const QString id = folder.id() + QLatin1Char('|') + QString::number(uid);
        // The slots found here are used a few lines on without a suspension, so they still point
        // to the same messages.
        if (const auto slot = m_ground.messages.slotOf(id)) {
            found.append({*slot, preview});
            ids.insert(id);
        }
    }
    if (found.isEmpty())
        return;
    // Only the snippet and the attachment mark are written and no message comes or goes, which is
    // what the first two hints say.
    ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.contentOnly = true;
    hints.quietly = !m_list.changeTouchesSelection(ids);
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        for (const auto &[slot, preview] : std::as_const(found))
            table.update(slot, [&](MailMessageFields &f) {
                f.snippet = preview.text;
                f.hasAttachments = preview.hasAttachments;
            });
    });
}

QCoro::Task<bool> FolderListing::loadPreviews(QList<MailMessage> messages, MailFolder folder,
                                              std::chrono::milliseconds timeout, bool untimed)
{
    // False means no session, a failed ask or this object gone. True means nothing is left to ask
    // here, though another call may still be waiting for some of the answers.
    const std::shared_ptr<MailSession> session = m_ground.directory.session(folder.accountID());
    if (!session)
        co_return false;
    const QString folderID = folder.id();
    // Asked before: the kept answer, not the server. Being asked now: that
    // ask fills them in.
    MailSession::UIDs uids;
    std::map<MailSession::UID, RemotePreview> known;
    {
        // The block ends the use of this reference before the store is changed and the first await
        // is reached.
        const AskedPreviews &asked = askedPreviews(folderID);
        for (const MailMessage &m : std::as_const(messages)) {
            if (!m->snippet.isEmpty() || m->isBodyLoaded || !m->uid)
                continue;
            if (const auto kept = asked.answered.constFind(*m->uid); kept != asked.answered.constEnd()) {
                // An empty kept answer has nothing to fill in, but it still keeps the message from
                // being asked for again.
                if (!kept->text.isEmpty() || kept->hasAttachments)
                    known.emplace(*m->uid, *kept);
            } else if (!asked.asking.contains(*m->uid))
                uids.append(*m->uid);
        }
    }
    takePreviews(folder, known);
    if (uids.isEmpty())
        co_return true;

    const std::weak_ptr<FolderListing *> alive = m_alive;
    // At least 1, because a step of zero would keep the loop below from ever moving on.
    const qsizetype groupSize = std::max(1, m_ground.tuning.previewGroupSize);
    // So many kept answers a folder holds before they are let go.
    constexpr qsizetype keptAnswers = 5000;
    for (qsizetype start = 0; start < uids.size(); start += groupSize) {
        // What another ask answered or took up meanwhile is left to it.
        MailSession::UIDs group;
        for (const MailSession::UID uid : uids.mid(start, groupSize)) {
            const AskedPreviews &asked = askedPreviews(folderID);
            if (!asked.answered.contains(uid) && !asked.asking.contains(uid))
                group.append(uid);
        }
        if (group.isEmpty())
            continue;
        // Remembered so that an answer asked under this UIDVALIDITY is not kept under a later one.
        const quint32 validity = askedPreviews(folderID).uidValidity;
        // Marked before the await, so that a call running meanwhile leaves these messages to this
        // one.
        for (const MailSession::UID uid : group)
            askedPreviews(folderID).asking.insert(uid);
        std::map<MailSession::UID, RemotePreview> answer;
        bool failed = false;
        try {
            if (untimed) {
                answer = co_await session->previews(group, folder.path);
            } else {
                auto ask = [session, group, path = folder.path]() { return session->previews(group, path); };
                answer = co_await withTimeout(QStringLiteral("previews"), timeout, std::move(ask));
            }
        } catch (...) {
            failed = true;
        }
        if (alive.expired())
            co_return false;
        // Looked up again: the folder may have another UIDVALIDITY now.
        AskedPreviews &asked = askedPreviews(folderID);
        // The marks come off before the failure is acted on; left in place, they would make later
        // calls skip these messages for good. If the entry was reset meanwhile, there is nothing
        // to remove.
        for (const MailSession::UID uid : group)
            asked.asking.remove(uid);
        // Asked again by the next call that includes these messages.
        if (failed)
            co_return false;
        if (asked.uidValidity == validity) {
            // The kept answers are dropped together, not one by one: with 4990 kept and a group of
            // 20 the limit is passed, and only the new 20 remain.
            if (asked.answered.size() + group.size() > keptAnswers)
                asked.answered.clear();
            // A message the server gave no preview for is not asked again either.
            for (const MailSession::UID uid : group) {
                const auto given = answer.find(uid);
                asked.answered.insert(uid, given == answer.end() ? RemotePreview() : given->second);
            }
        }
        takePreviews(folder, answer);
    }
    co_return true;
}

const std::map<QString, NewMailMark> &FolderListing::newMailMarks()
{
    // Read from the preferences once; from then on the member is what counts, and newMailSince
    // writes its changes back. Without preferences it starts empty.
    if (!m_marks)
        m_marks = m_ground.directory.preferences() ? m_ground.directory.preferences()->newMailMarks()
                                            : std::map<QString, NewMailMark>();
    return *m_marks;
}

QStringList FolderListing::newMailSince(const QList<RemoteMessage> &listed, quint32 uidValidity,
                                        const MailFolder &folder)
{
    if (folder.role != MailFolder::Role::inbox)
        return {};
    // Called for its effect: it makes sure m_marks is filled before it is dereferenced.
    newMailMarks();
    const auto mark = m_marks->find(folder.id());
    const bool known = mark != m_marks->end() && mark->second.uidValidity == uidValidity;
    const quint32 knownHighest = known ? mark->second.highestUID : 0;
    // Starting from the known mark keeps it from falling under the same UIDVALIDITY. With the mark
    // at 100 and UIDs 98, 101 and 103 listed, 101 being read already, it moves to 103 and only 103
    // is returned; a page ending at 98 leaves it at 100.
    quint32 highest = knownHighest;
    for (const RemoteMessage &r : listed)
        highest = std::max(highest, r.uid);
    // Saved only when something differs, so an inbox without new messages writes no preferences.
    // The old highest UID was copied above because the mark is overwritten here.
    if (mark == m_marks->end() || !known || mark->second.highestUID != highest) {
        (*m_marks)[folder.id()] = NewMailMark{uidValidity, highest};
        if (StorePreferences *preferences = m_ground.directory.preferences())
            preferences->setNewMailMarks(*m_marks);
    }
    // A first listing, or one under a new UIDVALIDITY, announces nothing.
    if (!known)
        return {};
    QList<const RemoteMessage *> arrived;
    for (const RemoteMessage &r : listed)
        if (r.uid > knownHighest && r.isUnread)
            arrived.append(&r);
    // Oldest first, and messages of the same date keep the page's order.
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const RemoteMessage *a, const RemoteMessage *b) { return a->date < b->date; });
    QStringList ids;
    for (const RemoteMessage *r : std::as_const(arrived))
        ids.append(folder.id() + QLatin1Char('|') + QString::number(r->uid));
    return ids;
}

void FolderListing::logListTime(const QString &step, ContinuousClock::time_point start, qint64 count)
{
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ContinuousClock::now() - start);
    // Steps of up to 8 ms stay out of the log; 9 ms is the first to be written.
    if (took.count() <= 8)
        return;
    qCInfo(lcMail).noquote()
        << QStringLiteral("list: %1 took %2 ms over %3 messages").arg(step).arg(took.count()).arg(count);
}

} // namespace qb
