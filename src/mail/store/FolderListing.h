#pragma once

#include "mail/model/FolderPage.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/model/NewMailMark.h"
#include "mail/model/RemoteBody.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/ServerListing.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WatchLinks.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/ListingOutcome.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class BackgroundTasks;
class BodyLoader;
class InboxWatches;
class KeywordLabels;
class LoadTrouble;
class StoreDirectory;
class FlagWrites;
class FolderSyncState;
class KeptWrites;
class ListState;
class MessageCommits;
class TellPacer;
class MailCache;
class MoveWrites;
class ReadState;
class StoredMessages;
struct StoreTuning;

// The local work a listing must not undo: it leaves out messages whose
// move `moves` has not landed, keeps the reads of `reads` and the young
// writes of `flags`, lets go of the kept writes of `kept` it outdates, and
// keeps through `bodies` the bodies filled from another copy.
struct ListingLocalWork {
    KeptWrites &kept;
    MoveWrites &moves;
    FlagWrites &flags;
    ReadState &reads;
    BodyLoader &bodies;
};

// The owners a listing works beside: it asks `server` for the page and
// `counts` for the counts, and `trouble` pauses a folder failing the same
// way; new mail is timed from the ring `watches` heard; label keywords are
// reconciled and written through `keywords`. The watches, the server listing
// and the counts reach the listing while it lives.
struct ListingPeers {
    ServerListing &server;
    ServerCounts &counts;
    LoadTrouble &trouble;
    InboxWatches &watches;
    KeywordLabels &keywords;
};

// Listing one folder: one listing per folder runs at a time (a second ask is
// served once more when it ends); the page is merged into the stored
// messages, keeping local work a listing must not undo (messages fetched
// ahead, sent copies waiting for the server's, moves not landed); then new
// mail is announced, previews are fetched and the work after a reload runs.
class FolderListing final : public FolderReloads, public ListingSteps, public WatchedListing, public ListedLocally, public FoundFollowing,
                            public FoundPreviews, public UnderwayLandings {
public:
    using Outcome = store::ListingOutcome;

    // A listing's page goes into the stored messages in one change of
    // `changes`, the quiet tells held by `tells` while it merges so that no
    // rebuild lands in its middle; previews wait while `list` opens a message.
    // What `ground` holds outlives the listing; once our changes underway
    // land, the rings held meanwhile are listed and the counts asked again
    // (the changes reach the listing while it lives). The selection of `list`
    // follows what a listing changes. A new UIDVALIDITY drops what was known
    // under the old one, here and in `cache` (none: nothing is cached). The
    // inboxes' new-mail marks are kept in the directory's preferences.
    FolderListing(MessageCommits &changes, TellPacer &tells, const StoreGround &ground, ListState &list,
                  ListingLocalWork local, ListingPeers peers, MailCache *cache);
    ~FolderListing();
    FolderListing(const FolderListing &) = delete;
    FolderListing &operator=(const FolderListing &) = delete;

    // Lists one server folder and merges the page; one listing per folder
    // runs at a time (a second ask is served once more when it ends).
    // `listed` runs when the attempt ended, before the work after the reload. False
    // when the folder or its session is unknown or the listing failed.
    // `retries` tries a failed listing again by its kind of failure.
    QCoro::Task<bool> reload(QString folderID, bool quietly = false, bool retries = false,
                             std::function<void()> listed = {}) override;
    QCoro::Task<bool> relist(QString folderID, bool quietly = false) override;
    // Merges a folder's listing into the stored messages and records the folder's listing state.
    // `landedBefore`: how many of our changes of the folder had landed when
    // the listing was asked; one landed since leaves the folder's total as
    // the change shifted it, as one still under way does.
    Outcome compareListing(const MailFolder &folder, const FolderPage &page, ContinuousClock::time_point listingStart,
                           std::optional<qint64> landedBefore = std::nullopt);
    const QSet<QString> &pendingReloads() const { return m_pendingReloads; }
    const QHash<QString, qint64> &folderListings() const { return m_folderListings; }   // folder id -> listings taken
    const QSet<QString> &listedThisLaunch() const { return m_listedThisLaunch; }
    bool wasListedThisLaunch(const QString &folderID) const override { return m_listedThisLaunch.contains(folderID); }
    // Local work a listing must not undo: messages fetched ahead of their
    // folder's listing and local sent copies waiting for the server's copy
    // (until when).
    QSet<QString> &fetchedAhead() { return m_fetchedAhead; }
    bool isFetchedAhead(const QString &id) const override { return m_fetchedAhead.contains(id); }
    QHash<QString, Date> &sendingCopies() { return m_sendingCopies; }
    void holdOut(const QString &folderID, const QString &messageID) override;
    void endHoldOut(const QString &folderID, const QString &messageID) override;

    // Previews of listed messages, in groups, each under `timeout` unless untimed.
    QCoro::Task<bool> loadPreviews(QList<MailMessage> messages, MailFolder folder, std::chrono::milliseconds timeout,
                                   bool untimed);
    QCoro::Task<void> loadPreviewsUntimed(QList<MailMessage> messages, MailFolder folder) override;
    QCoro::Task<void> loadFoundPreviews(QList<MailMessage> found, MailFolder folder) override;
    // Each inbox's new-mail mark; the ids of listed unread mail above it, oldest first.
    QStringList newMailSince(const QList<RemoteMessage> &listed, quint32 uidValidity, const MailFolder &folder);
    const std::map<QString, NewMailMark> &newMailMarks();
    // What the watches answer a ring with, and the mark it is read by.
    QCoro::Task<bool> listAgain(QString folderID, bool quietly, bool retries) override;
    QCoro::Task<bool> listOnceBack(QString folderID) override;
    std::optional<NewMailMark> inboxMark(const QString &folderID) override;
    // After an account's inbox was checked: its other folders in view and
    // Sent are counted, and those whose counts moved listed again
    // (FolderListingBeyond.cpp).
    QCoro::Task<void> checkBeyondInbox(QString accountID) override;
    // The account's folders other than the inbox that the list shows and
    // that were listed.
    QStringList foldersToRefresh(const QString &accountID) const;
    // What follows our changes' landing.
    void answerHeldRing(const QString &folderID) override;
    void countTouchedAgain(const QSet<QString> &folderIDs) override;
    // The previews and labels of messages the counts took in.
    QCoro::Task<void> followFound(QList<MailMessage> found, MailFolder folder) override;
    static void logListTime(const QString &step, ContinuousClock::time_point start, qint64 count);
    // The owners that hear what a listing brought, and take its steps after it.
    AfterListings &afterListing() { return m_after; }
    QCoro::Task<void> loadLabels(QStringList ids, bool all) override;
    void readAhead(const MailFolder &folder) override;

private:
    std::optional<MailMessage> stored(const QString &id) const;
    // The previews asked of the server in a folder under one UIDVALIDITY:
    // those asked now, and the answers of those asked before, kept so that
    // a row that comes back without its preview (another copy took its
    // place, or it had no UID when the answer came) is given the answer
    // again rather than the server asked again.
    struct AskedPreviews {
        quint32 uidValidity = 0;
        QSet<MailSession::UID> asking;
        QHash<MailSession::UID, RemotePreview> answered;
    };
    AskedPreviews &askedPreviews(const QString &folderID);
    // Puts the answered previews on the folder's rows that still have those UIDs.
    void takePreviews(const MailFolder &folder, const std::map<MailSession::UID, RemotePreview> &answer);
    // The work after one listing attempt, with what it brought.
    QCoro::Task<void> followListing(MailFolder folder, Outcome outcome, bool listed);
    // reload, telling `ended` whether the page came as soon as the attempt ended.
    QCoro::Task<bool> listThenFollow(QString folderID, bool quietly, bool retries, std::function<void(bool)> ended);

    MessageCommits &m_changes;
    TellPacer &m_tells;
    StoreGround m_ground;
    ListState &m_list;
    KeptWrites &m_kept;
    MoveWrites &m_moves;
    FlagWrites &m_flags;
    ReadState &m_reads;
    BodyLoader &m_bodies;
    InboxWatches &m_watches;
    KeywordLabels &m_keywords;
    ServerListing &m_server;
    LoadTrouble &m_trouble;
    ServerCounts &m_counts;
    MailCache *m_cache;
    QHash<QString, qint64> m_folderListings;
    QSet<QString> m_pendingReloads;
    QSet<QString> m_listedThisLaunch;
    QSet<QString> m_fetchedAhead;
    QHash<QString, ContinuousClock::time_point> m_fetchedAheadAt;
    QHash<QString, Date> m_sendingCopies;
    // Listings begun, counted, and each folder's latest: one runs per folder
    // at a time, so a number tells whether it was asked after a moment.
    quint64 m_listingsBegun = 0;
    QHash<QString, quint64> m_listingBegun;   // folder id -> its latest listing's number
    // folder id -> Message-ID -> the listings begun when its deletion ended
    // (none: still under way).
    QHash<QString, QHash<QString, std::optional<quint64>>> m_heldOut;
    AfterListings m_after;
    std::optional<std::map<QString, NewMailMark>> m_marks;
    QHash<QString, AskedPreviews> m_askedPreviews;   // by folder id
    // Gone with the listing: a run that resumes after an await checks this first.
    std::shared_ptr<FolderListing *> m_alive;
};

} // namespace qb
