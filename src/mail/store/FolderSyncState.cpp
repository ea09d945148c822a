/*
 * Holds per-account and per-folder listing state in hash tables and announces changes to it
 * through one signal. Setters compare the new value with the stored one, store it, and only then
 * tell, so a receiver that reads back at once finds the new state. Values that are saved with a
 * folder's listing also mark the folder as touched, whether or not anything is told. Server counts
 * take more work: a new count is stored first, then adjustCounts records which stored messages it
 * already includes, using membership revisions to skip folders that did not change.
 */
#include "mail/store/FolderSyncState.h"

#include "mail/store/AttachmentFiles.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreHelpers.h"

#include <algorithm>

namespace qb {

FolderSyncState::FolderSyncState(StoreSignals &storeSignals) : m_signals(storeSignals) {}

// The signal carries the property alone, not the folder or account, so receivers have to read the
// state again to see what moved.
void FolderSyncState::tell(Change change) const { emit m_signals.changed(change); }

// Only a ready account, or one showing the line told before, takes the
// folder's trouble: a failed sign-in says more.
void FolderSyncState::takeFolderTrouble(const QString &accountID, const QString &was, std::optional<QString> now)
{
    const auto s = m_status.constFind(accountID);
    if (s == m_status.constEnd())
        return;
    // The earlier line must match the failure shown now, so a failure with another message stays,
    // even when the folder lists again.
    const bool told = s->kind == AccountStatus::Kind::failed && !was.isEmpty() && s->message == was;
    if (s->kind != AccountStatus::Kind::ready && !told)
        return;
    setStatus(accountID, now ? AccountStatus::failed(*now) : AccountStatus::ready());
}

void FolderSyncState::setStatus(const QString &accountID, std::optional<AccountStatus> status)
{
    const auto old = m_status.value(accountID);
    // A missing account reads as a default status, so presence is compared as well: a first status
    // equal to the default is still told.
    const bool had = m_status.contains(accountID);
    if (status)
        m_status.insert(accountID, *status);
    else
        m_status.remove(accountID);
    if (had != bool(status) || (status && old != *status))
        tell(Change::status);
}

void FolderSyncState::setListedAt(const QString &folderID, Date at)
{
    // A folder never listed reads as a default date; the second test lets a first listing with
    // that very date through.
    if (m_listedAt.value(folderID) == at && m_listedAt.contains(folderID))
        return;
    m_listedAt.insert(folderID, at);
    tell(Change::listedAt);
}

void FolderSyncState::setTotal(const QString &folderID, std::optional<qint64> total)
{
    const auto old = m_totals.constFind(folderID);
    // Worked out before the table changes, because inserting or removing invalidates the iterator.
    // Having no total before and none now counts as the same.
    const bool same = total ? (old != m_totals.constEnd() && *old == *total) : old == m_totals.constEnd();
    if (total)
        m_totals.insert(folderID, *total);
    else
        m_totals.remove(folderID);
    // Marked even when the total is unchanged, so the next save writes this folder's listing
    // again.
    m_saved.touched.insert(folderID);
    if (!same)
        tell(Change::totals);
}

void FolderSyncState::setTotals(const QList<QPair<QString, qint64>> &totals)
{
    bool same = true;
    for (const auto &[folderID, total] : totals) {
        const auto old = m_totals.constFind(folderID);
        same = same && old != m_totals.constEnd() && *old == total;
        m_totals.insert(folderID, total);
        m_saved.touched.insert(folderID);
    }
    if (!same)
        tell(Change::totals);
}

void FolderSyncState::setFolderCounts(QHash<QString, CountedFolder> counts)
{
    if (counts == m_folderCounts)
        return;
    m_folderCounts = std::move(counts);
    // Without their revision marks all folders are walked in full at the next adjustment, as the
    // new counts need. The shifts counted ahead go too, whereas putCounts leaves them in place.
    m_countsAdjustedAt.clear();
    m_countedAhead.clear();
    tell(Change::folderCounts);
}

void FolderSyncState::putCounts(const QString &folderID, CountedFolder counts)
{
    m_folderCounts.insert(folderID, std::move(counts));
    // The mark belongs to the old counts; left in place, adjustCounts would skip the folder, or
    // look only at recently changed slots, and miss messages the new count includes.
    m_countsAdjustedAt.remove(folderID);
}

void FolderSyncState::shiftCountedAhead(const QHash<QString, qint64> &shifts)
{
    bool changed = false;
    for (auto it = shifts.constBegin(); it != shifts.constEnd(); ++it) {
        // A folder without server counts has nothing to shift, so its entry is passed over and not
        // remembered for later.
        if (it.value() == 0 || !m_folderCounts.contains(it.key()))
            continue;
        qint64 &ahead = m_countedAhead[it.key()];
        ahead += it.value();
        // Entries at zero are dropped, so a shift of 3 followed by -3 leaves no trace.
        // takeBackFrom relies on this when it reads the sign of what is stored.
        if (ahead == 0)
            m_countedAhead.remove(it.key());
        changed = true;
    }
    if (changed)
        tell(Change::folderCounts);
}

namespace {

// Takes back up to what is still ahead: only a shift the other way, and no
// further than zero. True when something was taken back.
bool takeBackFrom(QHash<QString, qint64> &aheads, const QHash<QString, qint64> &shifts)
{
    bool changed = false;
    for (auto it = shifts.constBegin(); it != shifts.constEnd(); ++it) {
        const auto ahead = aheads.find(it.key());
        if (ahead == aheads.end() || it.value() == 0 || (*ahead > 0) == (it.value() > 0))
            continue;
        // With 5 ahead, a shift of -3 leaves 2; with 2 ahead, the same shift stops at 0 and the
        // entry goes. With -2 ahead, a shift of 1 leaves -1.
        const qint64 left = *ahead > 0 ? std::max<qint64>(0, *ahead + it.value()) : std::min<qint64>(0, *ahead + it.value());
        if (left == 0)
            aheads.erase(ahead);
        else
            *ahead = left;
        changed = true;
    }
    return changed;
}

} // namespace

void FolderSyncState::takeBackCountedAhead(const QHash<QString, qint64> &shifts)
{
    if (takeBackFrom(m_countedAhead, shifts))
        tell(Change::folderCounts);
}

void FolderSyncState::shiftTotalsAhead(const QHash<QString, qint64> &shifts)
{
    // Unlike the counted shifts, these are kept for folders without counts too, and nothing is
    // told.
    for (auto it = shifts.constBegin(); it != shifts.constEnd(); ++it) {
        if (it.value() == 0)
            continue;
        qint64 &ahead = m_totalsAhead[it.key()];
        ahead += it.value();
        if (ahead == 0)
            m_totalsAhead.remove(it.key());
    }
}

void FolderSyncState::takeBackTotalsAhead(const QHash<QString, qint64> &shifts)
{
    // The result is dropped on purpose of the same rule: shifts of the totals are not announced
    // here.
    takeBackFrom(m_totalsAhead, shifts);
}

void FolderSyncState::setCount(const QString &folderID, CountedFolder counts)
{
    putCounts(folderID, std::move(counts));
    tell(Change::folderCounts);
}

void FolderSyncState::adjustCounts(const StoredMessages &messages)
{
    // The stamp stays as it was on this way out, so a later pass still asks for the slots changed
    // since the last real one.
    if (m_folderCounts.isEmpty())
        return;
    // The slots changed since the last pass, where the table can tell: a
    // folder walked then needs only those looked at again (a history walk
    // adds a page at a time to a folder of thousands).
    std::vector<StoredMessages::Slot> changedSlots;
    const bool sinceKnown = m_adjustedStamp && messages.changedSince(*m_adjustedStamp, changedSlots);
    // Taken once for the whole pass, after the changed slots were fetched; the other way round,
    // the fetch would find nothing new.
    m_adjustedStamp = messages.stamp();
    bool changed = false;
    for (auto it = m_folderCounts.begin(); it != m_folderCounts.end(); ++it) {
        CountedFolder &entry = it.value();
        // Only folders whose members changed since the last pass are walked,
        // and only their own messages.
        const quint64 revision = messages.folderRevision(it.key());
        const auto seen = m_countsAdjustedAt.constFind(it.key());
        if (seen != m_countsAdjustedAt.constEnd() && *seen == revision)
            continue;
        // Read before the insert below, which may invalidate the iterator.
        const bool walkedBefore = seen != m_countsAdjustedAt.constEnd();
        m_countsAdjustedAt.insert(it.key(), revision);
        std::vector<StoredMessages::Slot> own;
        if (walkedBefore && sinceKnown)
            for (const StoredMessages::Slot s : changedSlots)
                if (messages.isLive(s) && messages.at(s)->folderID == it.key())
                    own.push_back(s);
        // The short list is enough only if this folder was walked under its present counts and the
        // table could name the changes; otherwise all its members are looked at.
        const std::vector<StoredMessages::Slot> &members =
            walkedBefore && sinceKnown ? own : messages.inFolder(it.key());
        for (StoredMessages::Slot s : members) {
            const MailMessage &m = messages.at(s);
            // A message without a UID that turns up after the answer was put
            // there by this store (a move or a copy on its way): the server's
            // count can't have held it, whatever its date.
            if (!m->uid)
                continue;
            // With a next UID of 101, the message with UID 100 is covered and the one with 101 is
            // not. Without a next UID, the message's date against the time of asking decides.
            const bool covered = !entry.server.nextUID ? m->date <= entry.askedAt : *m->uid < *entry.server.nextUID;
            if (!covered)
                continue;
            // The id made into text once, for the one look-up that also inserts.
            const qsizetype before = entry.covered.size();
            entry.covered.insert(m.id());
            // An unchanged size means the message was covered before; going on would count it as
            // unread twice.
            if (entry.covered.size() == before)
                continue;
            if (m->isUnread)
                ++entry.coveredUnread;
            changed = true;
        }
    }
    if (changed)
        tell(Change::folderCounts);
}

void FolderSyncState::forgetReplacedCovered(const QString &folderID, const QList<MailMessage> &replaced,
                                         const QList<MailMessage> &arrived)
{
    const auto entry = m_folderCounts.find(folderID);
    if (entry == m_folderCounts.end() || replaced.isEmpty() || arrived.isEmpty())
        return;
    // Two sets are needed: the ids tell which messages merely stayed, the message IDs which ones
    // came back under another id.
    QSet<QString> arrivedIDs;
    QSet<QString> arrivedMessageIDs;
    for (const MailMessage &m : arrived) {
        arrivedIDs.insert(m.id());
        if (m->messageID)
            arrivedMessageIDs.insert(*m->messageID);
    }
    bool changed = false;
    for (const MailMessage &r : replaced) {
        // The removal comes last, so it happens only for a message whose id is gone and whose
        // message ID arrived again. It also reports whether the message was covered at all.
        if (arrivedIDs.contains(r.id()) || !r->messageID || !r->messageID->isIn(arrivedMessageIDs)
            || !entry->covered.remove(r.id()))
            continue;
        // The message may have been read when it was covered and marked unread since, so the
        // counter is kept from going below zero.
        if (r->isUnread && entry->coveredUnread > 0)
            --entry->coveredUnread;
        changed = true;
    }
    if (changed)
        tell(Change::folderCounts);
}

std::optional<quint32> FolderSyncState::uidValidity(const QString &folderID) const
{
    const auto it = m_uidValidities.constFind(folderID);
    if (it == m_uidValidities.constEnd())
        return std::nullopt;
    return *it;
}

void FolderSyncState::setUIDValidity(const QString &folderID, std::optional<quint32> value)
{
    // Files of attachments kept under the old listing name other messages now.
    if (const auto known = uidValidity(folderID); known && value && *known != *value)
        AttachmentFiles::removeFolder(folderID);
    // Files are removed only when one known value gives way to a different one; a first value, or
    // clearing it, leaves them alone.
    if (value)
        m_uidValidities.insert(folderID, *value);
    else
        m_uidValidities.remove(folderID);
    m_saved.touched.insert(folderID);
}

std::optional<FolderSyncState::ListedWindow> FolderSyncState::listedWindow(const QString &folderID) const
{
    const auto window = m_listedWindows.constFind(folderID);
    // A window from another UIDVALIDITY stays stored but reads as none, since its UIDs may name
    // other messages now.
    if (window == m_listedWindows.constEnd() || uidValidity(folderID) != window->uidValidity)
        return std::nullopt;
    return *window;
}

void FolderSyncState::setListedWindow(const QString &folderID, std::optional<ListedWindow> window)
{
    const auto old = m_listedWindows.constFind(folderID);
    const bool had = old != m_listedWindows.constEnd();
    if (!window) {
        if (!had)
            return;
        // Asked before the window goes: an end noted by noteOlderEnd may answer in its place
        // afterwards, and then there is nothing to tell.
        const bool bottomBefore = olderBottomReached(folderID);
        m_listedWindows.erase(old);
        m_saved.touched.insert(folderID);
        if (olderBottomReached(folderID) != bottomBefore)
            tell(Change::totals);
        return;
    }
    if (had && *old == *window)
        return;
    // What the cache keeps of it: a change of `bottom` alone is not saved.
    const bool kept = had && old->uidValidity == window->uidValidity && old->floor == window->floor
        && old->top == window->top;
    const bool bottomBefore = olderBottomReached(folderID);
    // This may invalidate the old iterator, so the comparison with the former window is finished
    // above.
    m_listedWindows.insert(folderID, *window);
    if (!kept)
        m_saved.touched.insert(folderID);
    if (olderBottomReached(folderID) != bottomBefore)
        tell(Change::totals);
}

void FolderSyncState::noteOlderEnd(const QString &folderID, quint32 uidValidity, quint32 start)
{
    const bool bottomBefore = olderBottomReached(folderID);
    m_olderEnds.insert(folderID, {uidValidity, start});
    if (olderBottomReached(folderID) != bottomBefore)
        tell(Change::totals);
}

bool FolderSyncState::olderBottomReached(const QString &folderID) const
{
    // A current window has the last word: if its bottom is not reached, an end noted earlier is
    // ignored.
    if (const auto window = listedWindow(folderID))
        return window->bottom;
    const auto end = m_olderEnds.constFind(folderID);
    // An unknown UIDVALIDITY is compared as 0, the value such ends are noted under; once the real
    // one is known, they no longer match.
    return end != m_olderEnds.constEnd() && uidValidity(folderID).value_or(0) == end->first;
}

void FolderSyncState::setModSeq(const QString &folderID, std::optional<quint64> value)
{
    if (value)
        m_modSeqs.insert(folderID, *value);
    else
        m_modSeqs.remove(folderID);
    // The value is saved with the listing but not announced.
    m_saved.touched.insert(folderID);
}

void FolderSyncState::setLoadingFolders(QSet<QString> ids)
{
    if (assignIfDifferent(m_loadingFolders, std::move(ids)))
        tell(Change::loadingFolders);
}

std::optional<ContinuousClock::time_point> FolderSyncState::listingSince(const QString &folderID) const
{
    const auto running = m_listingsSince.constFind(folderID);
    if (running == m_listingsSince.constEnd())
        return std::nullopt;
    return *running;
}

void FolderSyncState::setLoadingOlder(QSet<QString> ids)
{
    if (assignIfDifferent(m_loadingOlder, std::move(ids)))
        tell(Change::loadingOlder);
}

void FolderSyncState::setIsLoadingStarred(bool on)
{
    if (assignIfDifferent(m_isLoadingStarred, on))
        tell(Change::isLoadingStarred);
}

void FolderSyncState::setRefreshProgress(std::optional<RefreshProgress> progress)
{
    if (assignIfDifferent(m_refreshProgress, std::move(progress)))
        tell(Change::refreshProgress);
}

void FolderSyncState::modifyRefreshProgress(const std::function<void(std::optional<RefreshProgress> &)> &change)
{
    // The change is made on a copy, so setRefreshProgress still has the old value to compare with.
    std::optional<RefreshProgress> progress = m_refreshProgress;
    change(progress);
    setRefreshProgress(std::move(progress));
}

void FolderSyncState::setLoginCodeArrivals(QList<LoginCodeArrival> arrivals)
{
    if (assignIfDifferent(m_loginCodeArrivals, std::move(arrivals)))
        tell(Change::loginCodeArrivals);
}

} // namespace qb
