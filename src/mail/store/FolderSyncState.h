#pragma once

#include "mail/store/AccountStatus.h"
#include "mail/store/CountedFolder.h"
#include "mail/store/ListedWindow.h"
#include "mail/store/RefreshProgress.h"
#include "mail/store/StoreProperties.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

class MailMessage;
class StoredMessages;
class StoreSignals;

// What listing keeps per account and per folder beside the messages: the
// connection status, when each folder was listed, its server total and
// counts, its UIDVALIDITY and MODSEQ, which folders are listed or loading,
// the refresh under way and the login codes that arrived. Each setter
// announces a real change only, as the store's property of the same name;
// the cache's marks say which listings changed since they were saved.
class FolderSyncState {
public:
    using AccountStatus = store::AccountStatus;
    using CountedFolder = store::CountedFolder;
    using RefreshProgress = store::RefreshProgress;
    using LoginCodeArrival = store::LoginCodeArrival;
    using ListedWindow = store::ListedWindow;

    // The observed values of what listing keeps: the store's properties of the same names.
    using Change = StoreProperties::Property;
    // What the last save of each folder's listing wrote; a touched folder
    // is written again at the next save even when its members did not move.
    struct Saved {
        QHash<QString, qint64> listings;    // folder id -> signature last restored or saved
        QHash<QString, quint64> revisions;  // folder id -> membership revision of that signature
        QSet<QString> touched;
    };

    explicit FolderSyncState(StoreSignals &storeSignals);

    const QHash<QString, AccountStatus> &status() const { return m_status; }
    void setStatus(const QString &accountID, std::optional<AccountStatus> status);
    // A folder of the account keeps failing the same way (`now`, the line
    // shown for it), or listed again after it had (no `now`); `was` is the
    // line told before, if any: the account says it can't load the folder,
    // and is ready again after.
    void takeFolderTrouble(const QString &accountID, const QString &was, std::optional<QString> now);
    const QHash<QString, Date> &listedAt() const { return m_listedAt; }
    void setListedAt(const QString &folderID, Date at);
    const QHash<QString, qint64> &totals() const { return m_totals; }
    void setTotal(const QString &folderID, std::optional<qint64> total);
    // Several at once, told once (each tell counts the sidebar again).
    void setTotals(const QList<QPair<QString, qint64>> &totals);

    const QHash<QString, CountedFolder> &folderCounts() const { return m_folderCounts; }
    void setFolderCounts(QHash<QString, CountedFolder> counts);
    // Takes one folder's counts untold; its stored messages are walked again
    // at the next adjustment.
    void putCounts(const QString &folderID, CountedFolder counts);
    // The same, told.
    void setCount(const QString &folderID, CountedFolder counts);
    // Messages the store is about to move into (or out of) a counted folder,
    // counted ahead of them: an Undo waits for a listing before it moves
    // them back. Kept through a count of the folder: the server's count
    // can't hold a move not sent yet.
    qint64 countedAhead(const QString &folderID) const { return m_countedAhead.value(folderID); }
    void shiftCountedAhead(const QHash<QString, qint64> &shifts);
    // Takes back up to what is still ahead.
    void takeBackCountedAhead(const QHash<QString, qint64> &shifts);
    // The same for the listed totals: a listing meanwhile counts the
    // messages of a move not sent yet on top of the server's total.
    qint64 totalAhead(const QString &folderID) const { return m_totalsAhead.value(folderID); }
    void shiftTotalsAhead(const QHash<QString, qint64> &shifts);
    void takeBackTotalsAhead(const QHash<QString, qint64> &shifts);
    // Notes the stored messages each folder's counts already include,
    // walking only folders whose members changed since the last pass.
    void adjustCounts(const StoredMessages &messages);
    // A listing replaced stored messages of the folder by the server's
    // copies under other ids (a message moved back, found again under the
    // UID the server gave it): the replaced ids leave the folder's covered
    // set, so that no message is covered twice once its new id is.
    void forgetReplacedCovered(const QString &folderID, const QList<MailMessage> &replaced,
                               const QList<MailMessage> &arrived);

    const QSet<QString> &loadedFolders() const { return m_loadedFolders; }
    void setLoadedFolders(QSet<QString> folders) { m_loadedFolders = std::move(folders); }
    void markLoaded(const QString &folderID) { m_loadedFolders.insert(folderID); }
    // The folder's listing is out of date: the next look lists it again.
    void forgetLoaded(const QString &folderID) { m_loadedFolders.remove(folderID); }

    std::optional<quint32> uidValidity(const QString &folderID) const;
    const QHash<QString, quint32> &uidValidities() const { return m_uidValidities; }
    // A new value for a known folder drops the attachment files kept under the old one.
    void setUIDValidity(const QString &folderID, std::optional<quint32> value);
    const QHash<QString, quint64> &modSeqs() const { return m_modSeqs; }
    void setModSeq(const QString &folderID, std::optional<quint64> value);

    // Listing progress, written by the listing and read by the views.
    const QSet<QString> &loadingFolders() const { return m_loadingFolders; }
    void setLoadingFolders(QSet<QString> ids);
    // When each running listing began: the listing notes it, and a listing
    // that runs too long gets its account a fresh connection.
    const QHash<QString, ContinuousClock::time_point> &listingsSince() const { return m_listingsSince; }
    std::optional<ContinuousClock::time_point> listingSince(const QString &folderID) const;
    void noteListingStarted(const QString &folderID, ContinuousClock::time_point since)
    {
        m_listingsSince.insert(folderID, since);
    }
    void noteListingEnded(const QString &folderID) { m_listingsSince.remove(folderID); }
    const QSet<QString> &loadingOlder() const { return m_loadingOlder; }
    void setLoadingOlder(QSet<QString> ids);
    bool isLoadingStarred() const { return m_isLoadingStarred; }
    void setIsLoadingStarred(bool on);
    const std::optional<RefreshProgress> &refreshProgress() const { return m_refreshProgress; }
    void setRefreshProgress(std::optional<RefreshProgress> progress);
    // Changes the progress in place; told when it differs.
    void modifyRefreshProgress(const std::function<void(std::optional<RefreshProgress> &)> &change);
    const QList<LoginCodeArrival> &loginCodeArrivals() const { return m_loginCodeArrivals; }
    void setLoginCodeArrivals(QList<LoginCodeArrival> arrivals);

    // The folder's listed window (ListedWindow) under its UIDVALIDITY now;
    // none when it has none or one of an earlier UIDVALIDITY.
    std::optional<ListedWindow> listedWindow(const QString &folderID) const;
    const QHash<QString, ListedWindow> &listedWindows() const { return m_listedWindows; }
    // The cache keeps the floor and the top; a change is saved with the
    // listing. A bottom found or lost is told as the totals are (the end of
    // the list offers older mail by them).
    void setListedWindow(const QString &folderID, std::optional<ListedWindow> window);

    // Without a window, where older pages started from the stored messages
    // reached: folder id -> (UIDVALIDITY or 0, lowest UID answered), and the
    // starts below which the server answered nothing.
    const QHash<QString, QPair<quint32, quint32>> &olderReached() const { return m_olderReached; }
    void noteOlderReached(const QString &folderID, quint32 uidValidity, quint32 lowest)
    {
        m_olderReached.insert(folderID, {uidValidity, lowest});
    }
    const QHash<QString, QPair<quint32, quint32>> &olderEnds() const { return m_olderEnds; }
    void noteOlderEnd(const QString &folderID, quint32 uidValidity, quint32 start);
    // Whether older pages found the folder's oldest message: its list ends
    // there whatever its total says. Told as the totals are.
    bool olderBottomReached(const QString &folderID) const;

    Saved &saved() { return m_saved; }
    const Saved &saved() const { return m_saved; }

private:
    void tell(Change change) const;

    StoreSignals &m_signals;
    QHash<QString, AccountStatus> m_status;
    QHash<QString, Date> m_listedAt;
    QHash<QString, qint64> m_totals;
    QHash<QString, CountedFolder> m_folderCounts;
    QHash<QString, quint64> m_countsAdjustedAt;   // folder id -> membership revision last adjusted
    std::optional<quint64> m_adjustedStamp;        // the messages' stamp at the last adjustment
    QHash<QString, qint64> m_countedAhead;   // folder id -> messages counted ahead
    QHash<QString, qint64> m_totalsAhead;    // folder id -> messages the total holds ahead
    QSet<QString> m_loadedFolders;
    QHash<QString, quint32> m_uidValidities;
    QHash<QString, quint64> m_modSeqs;
    QSet<QString> m_loadingFolders;
    QHash<QString, ContinuousClock::time_point> m_listingsSince;
    QSet<QString> m_loadingOlder;
    bool m_isLoadingStarred = false;
    std::optional<RefreshProgress> m_refreshProgress;
    QList<LoginCodeArrival> m_loginCodeArrivals;
    QHash<QString, QPair<quint32, quint32>> m_olderReached;
    QHash<QString, QPair<quint32, quint32>> m_olderEnds;
    QHash<QString, ListedWindow> m_listedWindows;
    Saved m_saved;
};

} // namespace qb
