#pragma once

#include "core/PreferencesStore.h"
#include "mail/database/MailCache.h"
#include "mail/model/KeptDraft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailLabels.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MailSession.h"
#include "mail/model/Mailbox.h"
#include "mail/model/RemoteBody.h"
#include "mail/smart/SmartMatching.h"
#include "mail/model/ScheduledSend.h"
#include "mail/model/Snooze.h"
#include "mail/store/BodyFill.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/ListingComparison.h"
#include "mail/store/ListMemos.h"
#include "mail/store/PreviewCache.h"
#include "mail/store/StoreNeighbours.h"
#include "mail/store/StoreTypes.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/TellPacer.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/keychain/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qb {

// The one owner of all mail state, on the GUI thread: accounts, folders and
// stored messages with their indexes, the list state and its memoised lists,
// selection, search and workspaces. Views, the assistant, the MCP hand-over
// and sync read and change mail through it. Changes are announced by
// signals; memoised lists are keyed by the revisions they read.
//
// Member functions are defined in files by concern: MailStore.cpp (building
// and the change protocol), MailStoreLookup.cpp, MailStoreCache.cpp,
// MailStoreListing.cpp, MailStoreCounts.cpp, MailStoreListState.cpp,
// MailStoreWorkspaces.cpp, MailStoreSelection.cpp, MailStoreConversations.cpp,
// MailStoreSearch.cpp, MailStoreReading.cpp, MailStoreErrors.cpp,
// MailStoreFolders.cpp, MailStoreStart.cpp and MailStoreReload.cpp.
class MailStore : public QObject {
    Q_OBJECT
public:
    using Slot = StoredMessages::Slot;
    using AccountStatus = store::AccountStatus;
    using AccountScope = store::AccountScope;
    using SmartFilter = store::SmartFilter;
    using ListFilters = store::ListFilters;
    using ErrorKind = store::ErrorKind;
    using Notice = store::Notice;
    using CountedFolder = store::CountedFolder;
    using RecentFlagWrite = store::RecentFlagWrite;
    using SenderDeletion = store::SenderDeletion;
    using ServerAsk = store::ServerAsk;
    using ServerAnswer = store::ServerAnswer;
    using MoveHint = store::MoveHint;
    using FolderNode = store::FolderNode;
    using RefreshProgress = store::RefreshProgress;
    using LoginCodeArrival = store::LoginCodeArrival;

    // Observed properties besides the three ticks; `changed` names the one
    // that changed.
    enum class Property {
        accounts, folders, status, listedAt, totals, folderCounts, selectedMailbox, selection, searchQuery,
        showsUnreadOnly, showsAttachmentsOnly, groupsConversations, senderFilter, accountScope, smartFilter, pins,
        followUps, scheduledSends, snoozes, keptDrafts, snoozeReturns, serverMatches, searchMatches,
        isSearchingServer, lastError, lastErrorKind, lastErrorHelp, notice, senderDeletion, arrivedElsewhere,
        smartServerFinds, searchFocusRequest, newLabelRequest, snoozeTimeRequest, moveFoldersRequest,
        editAccountRequest, waitingAccounts, loadingFolders, loadingOlder, refreshProgress, isLoadingStarred,
        loginCodeArrivals,
    };
    Q_ENUM(Property)

    // How one change of the stored messages is told (see changeMessages).
    struct ChangeHints {
        bool keepsMessageIndex = false;   // nothing added, removed or moved to another folder
        bool contentOnly = false;         // bodies, previews, attachments: nothing lists look at
        bool flagsOnly = false;           // read, starred: nothing grouping looks at
        bool readOnly = false;            // read states only
        bool quietly = false;             // no selected or open message changed
    };

    // The services are optional; a step that needs an absent one is skipped.
    MailStore(std::shared_ptr<SecretStore> secrets, PreferencesStore *preferences, MailNotifier *notifier,
              MailCache *cache, QObject *parent = nullptr);
    ~MailStore() override;

    // Restores folders, listings and later items from the cache and picks the
    // start mailbox. Decoding runs off the GUI thread; call once after building.
    QCoro::Task<void> restore();
    bool isRestored() const { return m_restored; }

    // ---- services and the other parts of the store ----
    PreferencesStore *preferences() const { return m_preferences; }
    MailCache *cache() const { return m_cache; }
    MailLabels &labels() { return *m_labels; }
    void setNeighbours(StoreNeighbours *neighbours);
    void setSession(const QString &accountID, std::shared_ptr<MailSession> session);
    void removeSession(const QString &accountID);
    std::shared_ptr<MailSession> session(const QString &accountID) const { return m_sessions.value(accountID); }
    // Hooks the application installs; absent ones do nothing.
    std::function<void()> onWorkspaceChange;
    std::function<void(const QString &event, const QVariantMap &properties)> onAnalytics;
    std::function<void(const std::exception &error)> onAnalyticsError;
    struct ErrorReport {
        QString errorText;       // the error as logs read it
        QString description;     // the sentence the user sees
        QString operation;
        std::optional<MailAccount> account;
        bool shown = false;
        QVariantMap extras;
        std::function<QStringList()> privateWords;
        Date date;
    };
    std::function<void(const ErrorReport &report)> onErrorReport;
    std::function<void(const QString &workspaceID)> removeWorkspacePicture;
    // The Smart Inbox's answers until its own part is installed.
    std::function<MailCategory(const MailMessage &)> categorize;
    std::function<bool(const MailMessage &)> needsReplyTest;

    // ---- the change protocol ----
    // Commits one change of the stored messages: `change` edits the table,
    // then the memos, revisions and the debounced save follow the hints and
    // the views are told (at once, or after the quiet window when quiet).
    template<typename F>
    void changeMessages(ChangeHints hints, F &&change)
    {
        m_hints = hints;
        change(m_messages);
        messagesDidChange();
        tellMessagesChanged();
        m_hints = {};
    }
    const StoredMessages &storedMessages() const { return m_messages; }
    void messagesDidChange();
    void tellMessagesChanged();
    void forgetLists();
    std::optional<int> holdTells() { return m_tells.holdTells(); }
    void releaseTellHold(int token) { m_tells.releaseHold(token); }
    double quietWindow() const { return m_tells.quietWindow(); }
    void setQuietWindow(double seconds) { m_tells.setQuietWindow(seconds); }
    TellPacer &tells() { return m_tells; }
    qint64 messagesTick() const { return m_tells.messagesTick(); }
    qint64 urgentTick() const { return m_tells.urgentTick(); }
    qint64 readingTick() const { return m_tells.readingTick(); }
    quint64 listRevision() const { return m_listRevision; }
    quint64 groupingRevision() const { return m_groupingRevision; }
    quint64 readRevision() const { return m_readRevision; }
    qint64 timesListsForgotten() const { return m_memos.timesForgotten; }
    bool isCacheSavePending() const { return !m_cacheSave.isFinished(); }
    void adjustCounts();

    // ---- accounts and folders (lookup) ----
    const QList<MailAccount> &accounts() const { return m_accounts; }
    void setAccounts(QList<MailAccount> accounts);
    const QList<MailFolder> &folders() const { return m_folders.folders(); }
    // Always runs the folder change work; tells observers only of a real change.
    void setFolders(QList<MailFolder> folders);
    std::optional<MailAccount> account(const QString &id) const;
    std::optional<MailFolder> folder(const QString &id) const;
    std::optional<MailFolder> untrackedFolder(const QString &id) const { return folder(id); }
    std::optional<MailFolder> roleFolder(MailFolder::Role role, const QString &accountID) const;
    // The account's folders in the one folder order.
    QList<MailFolder> accountFolders(const QString &accountID) const;
    QSet<QString> ownAddresses() const;
    std::optional<Date> mailboxListedAt(const Mailbox &mailbox) const;
    std::optional<Slot> messageIndex(const QString &id) const { return m_messages.slotOf(id); }
    std::optional<MailMessage> message(const QString &id) const;
    std::optional<MailMessage> selectedMessage();
    std::optional<MailMessage> readingMessage(const QString &id);
    const QSet<QString> &readingIDs() const { return m_readingIDs; }
    void relist();
    QCoro::Task<void> waitOutOpening();
    QStringList privateWords(const std::optional<MailAccount> &account) const;
    QCoro::Task<std::optional<QString>> aliasPassword(QString address, QString accountID);
    QCoro::Task<void> saveAliasOutgoing(std::optional<MailAccount::Server> server, std::optional<QString> password,
                                        QString address, QString accountID);
    // Custom folders inside an inbox; snooze folders; snoozed-from-inbox.
    const QSet<QString> &insideInboxIDs() const { return m_folders.insideInboxIDs(); }
    const QSet<QString> &snoozeFolderIDs() const { return m_folders.snoozeFolderIDs(); }
    std::optional<MailFolder> snoozeFolder(const QString &accountID) const;
    bool isSnoozedFromInbox(const MailMessage &message) const;
    QString folderPath(const MailFolder &folder) const;

    // ---- per-folder and per-account state kept by listing ----
    const QHash<QString, AccountStatus> &status() const { return m_status; }
    void setStatus(const QString &accountID, std::optional<AccountStatus> status);
    const QHash<QString, Date> &listedAt() const { return m_listedAt; }
    void setListedAt(const QString &folderID, Date at);
    const QHash<QString, qint64> &totals() const { return m_totals; }
    void setTotal(const QString &folderID, std::optional<qint64> total);
    const QHash<QString, CountedFolder> &folderCounts() const { return m_folderCounts; }
    void setFolderCounts(QHash<QString, CountedFolder> counts);
    const QSet<QString> &loadedFolders() const { return m_loadedFolders; }
    void setLoadedFolders(QSet<QString> folders) { m_loadedFolders = std::move(folders); }
    void setUIDValidity(const QString &folderID, std::optional<quint32> value);
    // Listing progress, written by the listing and read by the views.
    const QSet<QString> &loadingFolders() const { return m_loadingFolders; }
    void setLoadingFolders(QSet<QString> ids);
    const QSet<QString> &loadingOlder() const { return m_loadingOlder; }
    void setLoadingOlder(QSet<QString> ids);
    bool isLoadingStarred() const { return m_isLoadingStarred; }
    void setIsLoadingStarred(bool on);
    const std::optional<RefreshProgress> &refreshProgress() const { return m_refreshProgress; }
    void setRefreshProgress(std::optional<RefreshProgress> progress);
    // Changes the progress in place; observers are told when it differs.
    void modifyRefreshProgress(const std::function<void(std::optional<RefreshProgress> &)> &change);
    const QList<LoginCodeArrival> &loginCodeArrivals() const { return m_loginCodeArrivals; }
    void setLoginCodeArrivals(QList<LoginCodeArrival> arrivals);
    void setModSeq(const QString &folderID, std::optional<quint64> value);

    // ---- folder listings (MailStoreReload.cpp) ----
    // What one listing brought, for the work that follows it.
    struct ListingOutcome {
        QList<MailMessage> merged;          // the page's messages as stored, in page order
        QStringList newMailIDs;
        QStringList previewCandidates;      // new to the list, without a preview or body
        std::optional<int> tellHold;        // to release once the previews are in
        bool changed = false;               // whether the stored messages changed
    };
    // Merges a folder's listing into the stored messages: replaces what the
    // page covers, keeps what the store knew of each message and local work
    // in flight, and records the folder's listing state. A new UIDVALIDITY
    // first drops the folder's messages and its cached bodies.
    ListingOutcome compareListing(const MailFolder &folder, const FolderPage &page,
                                  ContinuousClock::time_point listingStart);
    std::optional<quint32> uidValidity(const QString &folderID) const;
    // Lists one server folder and merges the page; one listing per folder
    // runs at a time (a second ask is served once more when it ends).
    // `listed` runs when the attempt ended, before the follow-up work. False
    // when the folder or its session is unknown or the listing failed.
    QCoro::Task<bool> reload(QString folderID, bool quietly = false, std::function<void()> listed = {});
    const QSet<QString> &pendingReloads() const { return m_pendingReloads; }
    std::chrono::milliseconds loadTimeout{60000};
    int recentPageSize = 50;
    const QHash<QString, qint64> &folderListings() const { return m_folderListings; }
    const QSet<QString> &listedThisLaunch() const { return m_listedThisLaunch; }
    // Local work a listing must not undo: messages fetched ahead of their
    // folder's listing (with when) and local sent copies waiting for the
    // server's copy (until when).
    QSet<QString> fetchedAhead;
    QHash<QString, ContinuousClock::time_point> fetchedAheadAt;
    QHash<QString, Date> sendingCopies;

    // ---- restore and save ----
    void saveToCache();
    void restoreLater();

    // ---- list state ----
    const Mailbox &selectedMailbox() const { return m_selectedMailbox; }
    void setSelectedMailbox(Mailbox mailbox);
    const QSet<QString> &selection() const { return m_selection; }
    void setSelection(QSet<QString> selection);
    const QString &searchQuery() const { return m_searchQuery; }
    bool showsUnreadOnly() const { return m_showsUnreadOnly; }
    void setShowsUnreadOnly(bool on);
    bool showsAttachmentsOnly() const { return m_showsAttachmentsOnly; }
    void setShowsAttachmentsOnly(bool on);
    bool groupsConversations() const { return m_groupsConversations; }
    void setGroupsConversations(bool on);
    const std::optional<SenderFilter> &senderFilter() const { return m_senderFilter; }
    void setSenderFilter(std::optional<SenderFilter> filter);
    const std::optional<AccountScope> &accountScope() const { return m_accountScope; }
    void setAccountScope(std::optional<AccountScope> scope);
    const std::optional<SmartFilter> &smartFilter() const { return m_smartFilter; }
    void setSmartFilter(std::optional<SmartFilter> filter);
    const QStringList &pins() const { return m_pins; }
    void setPins(QStringList pins);
    const QList<FollowUp> &followUps() const { return m_followUps; }
    void setFollowUps(QList<FollowUp> followUps);
    const QList<ScheduledSend> &scheduledSends() const { return m_scheduledSends; }
    void setScheduledSends(QList<ScheduledSend> sends);
    const QList<Snooze> &snoozes() const { return m_snoozes; }
    void setSnoozes(QList<Snooze> snoozes);
    const QList<KeptDraft> &keptDrafts() const { return m_keptDrafts; }
    void setKeptDrafts(QList<KeptDraft> drafts);
    const QList<SnoozeReturn> &snoozeReturns() const { return m_snoozeReturns; }
    void setSnoozeReturns(QList<SnoozeReturn> returns);
    const QSet<QString> &serverMatches() const { return m_serverMatches; }
    void setServerMatches(QSet<QString> ids);
    const QSet<QString> &searchMatches() const { return m_searchMatches; }
    void setSearchMatches(QSet<QString> ids);
    bool isSearchingServer() const { return m_isSearchingServer; }
    void setIsSearchingServer(bool on);
    ListFilters listFilters() const;
    QList<MailAccount> activeAccounts() const;
    void startHistory();
    bool isHistoryRunning() const { return !m_historyTask.isFinished(); }
    const QStringList &readOnLeaving() const { return m_readOnLeaving; }
    const QSet<QString> &keptWhileUnreadOnly() const { return m_keptWhileUnreadOnly; }
    // Requests to the window.
    qint64 searchFocusRequest() const { return m_searchFocusRequest; }
    void requestSearchFocus();
    qint64 newLabelRequest() const { return m_newLabelRequest; }
    const QStringList &newLabelFor() const { return m_newLabelFor; }
    void requestNewLabel(QStringList ids);
    struct SnoozeTimeRequest {
        QStringList ids;
        qint64 count = 0;
    };
    struct AccountRequest {
        QString accountID;
        qint64 count = 0;
    };
    const std::optional<SnoozeTimeRequest> &snoozeTimeRequest() const { return m_snoozeTimeRequest; }
    void requestSnoozeTime(QStringList ids);
    const std::optional<AccountRequest> &moveFoldersRequest() const { return m_moveFoldersRequest; }
    void requestMoveFolders(QString accountID);
    const std::optional<AccountRequest> &editAccountRequest() const { return m_editAccountRequest; }
    void requestEditAccount(QString accountID);

    // ---- ordered and visible lists ----
    QList<MailMessage> orderedMessages(const Mailbox &mailbox);
    std::optional<QSet<QString>> scopedAccountIDs() const;
    QList<MailAccount> scopedAccounts() const;
    std::optional<QSet<QString>> workspaceAccountIDs() const;
    bool isInMailbox(const Mailbox &mailbox, const MailMessage &message) const;
    std::optional<QSet<QString>> inboxCopyKeys(const Mailbox &mailbox, const QList<MailMessage> &messages) const;
    QList<MailMessage> visibleMessages(const Mailbox &mailbox);
    QList<MailMessage> filterMessages(const Mailbox &mailbox);
    bool usesSmartInbox(const Mailbox &mailbox) const;
    std::optional<SmartFilter> smartCategory(const Mailbox &mailbox) const;
    QList<MailMessage> applySmartFilter(const QList<MailMessage> &messages, const Mailbox &mailbox,
                                        const std::optional<SmartFilter> &filter);
    static QString messageKey(const MailMessage &message);
    bool messageMatches(const MailMessage &message, const QStringList &foldedWords,
                        const std::optional<QString> &sender) const;
    static bool messageInvolves(const MailMessage &message, const QString &address);

    // ---- Smart Inbox answers this part needs ----
    struct SmartContext {
        std::map<QString, MailCategory> rules;   // sender text -> category
        QSet<MailCategory> shown;
        qint64 signature = 0;
    };
    SmartContext smartContext() const;
    MailCategory category(const MailMessage &message) const;
    bool needsReply(const MailMessage &message) const;
    std::map<MailCategory::Value, qint64> smartCounts(const Mailbox &mailbox);
    QList<MailMessage> dueFollowUpMessages(const Mailbox &mailbox);
    QList<MailMessage> followUpMessages(const QList<FollowUp> &followUps, const Mailbox &mailbox);
    // Reads labels and server finds when asked: for the GUI thread only.
    SmartRule::Context smartRuleContext() const;
    std::optional<SmartFolder> smartFolder(const QString &id) const;

    // ---- unread counts and what a mailbox holds ----
    qint64 unreadCount(const Mailbox &mailbox);
    std::optional<qint64> smartUnreadCount(const Mailbox &mailbox);
    qint64 serverCount(const QString &folderID) const;
    QStringList sourceFolders(const Mailbox &mailbox) const;
    bool belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const;
    void cleanUpNotifications();
    // Stored (unread, total) per folder.
    FolderTally loadedInFolder(const QString &folderID) const { return m_messages.tally(folderID); }

    // ---- conversations ----
    QList<Conversation> conversations(const Mailbox &mailbox);
    QList<Conversation> groupConversations(const Mailbox &mailbox, const QList<MailMessage> &visible);
    std::optional<Conversation> cachedConversation(const QString &id);
    QString focusMessageID(const QList<MailMessage> &messages) const;

    // ---- workspaces, scope and sidebar lists ----
    void switchWorkspace(std::optional<QString> id, bool byFocus);
    void saveWorkspace(const Workspace &workspace);
    void moveWorkspace(const QString &id, const QString &targetID);
    void removeWorkspace(const QString &id);
    void placeNewAccounts(const QList<MailAccount> &added, const std::optional<QString> &workspaceID);
    bool isAccountOutOfScope(const QString &accountID) const;
    bool isInActiveScope(const QString &messageID) const;
    bool announcesAccount(const QString &accountID) const;
    const QHash<QString, QString> &arrivedElsewhere() const { return m_arrivedElsewhere; }
    void noteArrivedElsewhere(const QStringList &ids, const QString &accountID);
    bool hasNewMailElsewhere(const std::optional<Workspace> &workspace) const;
    bool isInAllInboxes(const QString &accountID) const;
    void setInAllInboxes(const QString &accountID, bool include);
    void chooseAccountScope(std::optional<AccountScope> scope);
    std::optional<QString> accountScopeTitle() const;
    QList<Snooze> scopedSnoozes() const;
    QList<MailAccount> sidebarAccounts() const;
    QPair<QList<MailFolder>, QList<FolderNode>> visibleSidebarFolders(const QString &accountID) const;
    bool isFolderHiddenInSidebar(const QString &folderID) const;
    QList<FolderNode> pinnedFolderNodes(const QStringList &pinned, const QSet<QString> &accountIDs) const;
    static QList<FolderNode> folderTree(const QList<MailFolder> &folders);

    // ---- selecting and opening ----
    void selectMailbox(const Mailbox &mailbox);
    void openMessage(const std::optional<QString> &id);
    void openConversations(const QList<Conversation> &conversations);
    void moveSelection(int offset);
    void openFirstInAllInboxes();
    void readAfterOpen(const QStringList &ids, bool inWindow);
    void toggleUnreadOnly();
    void keepWhileUnreadOnly(const QStringList &ids);
    void narrowKeptWhileUnreadOnly(const QStringList &ids);
    bool isMessageUnread(const QString &id) const;
    std::optional<Conversation> selectedConversation();
    std::optional<QString> selectedMessageID();
    QStringList conversationMessages(const QString &id);
    QSet<QString> conversationMemberIDs(const QSet<QString> &rows);
    std::optional<ContinuousClock::time_point> openStarted() const { return m_openStarted; }
    // Runs `change` (which makes `leaving` leave the list) and opens the
    // neighbouring message when the selected ones left.
    void advanceAfterMove(const QSet<QString> &leaving, const std::function<void()> &change);
    void removeStored(const QSet<QString> &ids);
    std::optional<ContinuousClock::time_point> lastRelocated() const { return m_lastRelocated; }

    // ---- marking read ----
    QStringList expandToConversations(const QStringList &ids) const;
    void markReadLocally(const QStringList &ids);
    void markReadHere(const QStringList &ids) { markReadLocally(ids); }
    QCoro::Task<void> markRead(QStringList ids);
    const QSet<QString> &unsyncedReads() const { return m_unsyncedReads; }
    const QHash<QString, RecentFlagWrite> &recentFlagWrites() const { return m_recentFlagWrites; }
    bool hasDelayedRead() const { return !m_delayedRead.isFinished(); }

    // ---- search ----
    void setSearchText(const QString &text);
    QCoro::Task<void> searchServer(int limit, std::chrono::milliseconds timeout);
    void startLocalSearch(const QString &text);
    QStringList serverSearchFolders(const Mailbox &mailbox) const;
    QCoro::Task<int> searchEverywhere(QString text, std::optional<QString> gmailQuery,
                                      std::optional<QStringList> accountIDs,
                                      std::function<void(const QStringList &ids)> part);
    // Runs the asks against their sessions at once, each within `timeLimit`,
    // and hands each folder's answer to `answer` on the GUI thread.
    QCoro::Task<void> askServers(QList<ServerAsk> asks, int limit, std::chrono::milliseconds timeLimit,
                                 std::function<void(const ServerAnswer &)> answer);
    static MailMessage listedMessage(const RemoteMessage &remote, const MailFolder &folder);
    const QSet<QString> &addedBySearch() const { return m_addedBySearch; }
    int searchGeneration() const { return m_searchGeneration; }
    // Smart-folder server finds.
    QCoro::Task<void> findSmartFolderOnServer(QString id);
    void forgetSmartServerFinds();
    void saveSmartFolder(const SmartFolder &folder);
    void removeSmartFolder(const QString &id);
    const QHash<QString, QSet<QString>> &smartServerFinds() const { return m_smartServerFinds; }
    const QSet<QString> &addedBySmartFolder() const { return m_addedBySmartFolder; }
    static QList<QPair<QString, QString>> smartFolderQueries(bool matchesAll, const QList<SmartRule> &rules);
    // Deleting all mail of one sender.
    QCoro::Task<void> prepareDeleteAll(QString sender);
    QCoro::Task<void> confirmDeleteAll();
    const std::optional<SenderDeletion> &senderDeletion() const { return m_senderDeletion; }
    void setSenderDeletion(std::optional<SenderDeletion> deletion);
    QStringList senderMessageIDs(const QString &sender, const Mailbox &mailbox, const QSet<QString> &excluded);
    QSet<QString> &keptMoves() { return m_keptMoves; }

    // ---- errors, notices, crowded servers ----
    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> text);
    ErrorKind lastErrorKind() const { return m_lastErrorKind; }
    void setLastErrorKind(ErrorKind kind);
    const std::optional<SignInFailure::Help> &lastErrorHelp() const { return m_lastErrorHelp; }
    void setLastErrorHelp(std::optional<SignInFailure::Help> help);
    const std::optional<Notice> &notice() const { return m_notice; }
    void setNotice(std::optional<Notice> notice);
    void setError(std::optional<QString> text, ErrorKind kind);
    void noticeCopied(const QString &what);
    void logQuietFailure(const QString &text, const std::exception &error, const std::optional<QString> &accountID,
                         const QString &operation);
    void reportError(const std::exception &error, const QString &operation, const std::optional<MailAccount> &account,
                     bool shown, bool force, QVariantMap extras = {});
    void noteCrowded(const QString &accountID, const std::exception &error);
    bool isCrowded(const QString &accountID) const;
    bool offersUndoInNotices = false;
    // Load trouble, kept for the listing.
    struct FailedLoad {
        QString folderID;
        QString message;
    };
    struct PassingTrouble {
        int count = 0;
        ContinuousClock::time_point since;
    };
    std::optional<FailedLoad> failedLoad;
    QHash<QString, PassingTrouble> passingLoadTrouble;   // folder id ->
    struct LastingTrouble {
        int count = 10;
        std::chrono::seconds time{600};
    } lastingTrouble;
    std::optional<ContinuousClock::time_point> cameBack;
    bool isAway = false;
    // The running inbox watches (kept by watching).
    QHash<QString, TaskHandle> watches;
    QSet<QString> watching;
    QSet<QString> waitingAccounts;

    // ---- folders, moves and suggestions ----
    QCoro::Task<std::optional<QString>> createFolder(QString name, std::optional<MailFolder> parent, QString accountID,
                                                     bool select);
    QString checkFolderName(const QString &name, const QString &accountID) const;
    QPair<QList<MailFolder>, QList<MailFolder>> moveFolders(const QString &accountID) const;
    QList<MailFolder> moveFolderChoices(const QStringList &ids, const QString &text, bool acrossAccounts) const;
    QList<QPair<MailFolder, MoveHint>> moveSuggestions(const QStringList &ids, int limit) const;
    std::optional<MoveHint> hintForFolder(const MailFolder &folder, const QStringList &ids) const;
    void moveHints(const QStringList &ids, const QString &folderID);
    QStringList recipientSuggestions(const QString &text) const;
    QString preview(const MailMessage &message) { return m_previews.preview(message); }

    // ---- start, periodic check and bodies ----
    QCoro::Task<void> start();
    bool hasStarted() const { return m_hasStarted; }
    std::chrono::seconds checkInterval() const;
    void cacheBody(const RemoteBody &body, const MailMessage &message);
    QCoro::Task<void> waitOutHold(QString accountID);
    struct Hold {
        QString accountID;
        ContinuousClock::time_point until;
    };
    std::optional<Hold> heldFor;
    QCoro::Task<void> fillBodies(QList<QPair<QString, RemoteBody>> bodies);
    void applyBodies(const QList<QPair<QString, RemoteBody>> &bodies);
    void scheduleBodyRetry(const QStringList &ids);
    const QSet<QString> &bodyRetries() const { return m_bodyRetries; }
    // Seconds between body retries; tests shorten them.
    QList<double> bodyRetryDelays = {5, 15, 30, 60, 120};

    // Tuning values.
    double flagWriteDoubt = 30;   // seconds
    double readDelay = markReadDelaySeconds;   // seconds of the delayed read
    bool advancesAfterMove = true;

    // ---- listing road: retries, load trouble, time-limited calls, reload follow-ups ----

    // ---- server counts, refresh, starred and labels across accounts, older mail, server search runs ----

    // ---- bodies, attachments and read-ahead ----

    // ---- folder changes, label keywords, history backfill, lookups by Message-ID, composing accounts ----
    // Folder changes (MailStoreChanges.cpp). A folder the store holds is
    // asked for its changes since the known state; the answer becomes a page
    // the listing merges like a fresh one. Without a usable state, or with
    // too many new messages, the newest page is listed instead.
    QCoro::Task<FolderPage> changesOrNewest(MailFolder folder, std::shared_ptr<MailSession> session);
    // The page built from the folder's changes; none when it must be listed afresh.
    QCoro::Task<std::optional<FolderPage>> applyChanges(MailFolder folder, std::shared_ptr<MailSession> session);
    // The MODSEQ to send with a changes ask; none asks for every known flag.
    std::optional<quint64> changesModSeq(const MailFolder &folder, qsizetype knownCount,
                                         ContinuousClock::time_point now);
    static RemoteMessage remoteFromStored(const MailMessageFields &fields, quint32 uid);
    const QSet<QString> &relistAsked() const { return m_relistAsked; }
    const QHash<QString, ContinuousClock::time_point> &everyFlagDue() const { return m_everyFlagDue; }
    std::chrono::seconds everyFlagAfter{600};
    qsizetype bigFolder = 1000;
    static constexpr int changesLimit = 500;

    // Label keywords of listed messages (MailStoreKeywords.cpp).
    QHash<quint32, KeywordChanges> applyKeywordLabels(const QList<RemoteMessage> &headers,
                                                      const QList<MailMessage> &messages, const MailFolder &folder,
                                                      bool takesKeywords);
    // Writes the changes, one request per keyword and direction, removals
    // first; answers the UIDs whose requests all went through.
    QCoro::Task<QSet<quint32>> writeKeywords(QHash<quint32, KeywordChanges> changes, MailFolder folder);
    // Folders whose last listing said the server keeps custom keywords.
    const QSet<QString> &keywordFolders() const { return m_keywordFolders; }
    // Whether the message's copy can carry label keywords: stored, with a
    // UID, in a folder that keeps keywords.
    bool holdsKeywordCopy(const QString &id) const;
    // Records an account whose server keeps no keywords (never a Microsoft one).
    void markKeywordless(const QString &accountID);
    // Queues once every label of a Microsoft Graph account for the server.
    void holdOutlookLabels(const QString &accountID);
    // Keywords to move after a label was renamed or deleted, written in the background.
    void writeMovedKeywords(const QSet<QString> &keys, const KeywordChanges &changes);
    QSet<QString> keywordlessHere;

    // Gmail labels of stored messages (MailStoreKeywords.cpp).
    QCoro::Task<void> loadGmailLabels(QStringList ids, bool all);

    // History backfill and its text batches (MailStoreHistory.cpp).
    QCoro::Task<bool> backfillStep();
    QCoro::Task<void> pruneHistory(Date now);
    QList<MailFolder> historyFolders(const QString &accountID) const;
    bool needsOlderHistory(const QString &folderID, Date cutoff) const;
    std::optional<quint32> oldestLoadedUID(const QString &folderID) const;
    QList<MailMessage> historyTextCandidates(const MailFolder &folder, Date cutoff) const;
    QCoro::Task<bool> fetchHistoryText(QList<MailMessage> candidates, MailFolder folder);
    // The next text batch size after one that took `took`: halved when slow, doubled when quick.
    static int historyBatchAfter(int size, std::chrono::nanoseconds took);
    // The oldest date the chosen history keeps; none for mail as listed.
    std::optional<Date> historyCutoff(Date now) const;
    const QHash<QString, ContinuousClock::time_point> &historyRests() const { return m_historyRests; }
    const QSet<QString> &historyTextSettled() const { return m_historyTextSettled; }
    const QHash<QString, int> &historyTextBatches() const { return m_historyTextBatches; }
    std::chrono::milliseconds backfillPause{30000};
    std::chrono::milliseconds backfillRest{300000};
    std::chrono::seconds historyRetry{900};
    // Set by the application from the network watcher: steps wait while true.
    std::function<bool()> isNetworkCostly;
    // Loads one page older than the folder's window for the backfill and
    // stores what is new: none when the load failed, else whether the
    // server gave any message. The next page starts below the lowest UID
    // the server gave, so a page of messages already stored (unread or
    // starred ones kept out of the window) does not stop the walk; only an
    // empty answer pins the folder's total.
    QCoro::Task<std::optional<bool>> loadOlderForHistory(QString folderID, int limit);

    // Finding messages by Message-ID (MailStoreMessageIDs.cpp).
    struct Relocation {
        std::shared_ptr<MailSession> session;
        quint32 uid = 0;
        QString path;
    };
    QCoro::Task<std::optional<Relocation>> relocateByMessageID(QString id);
    QCoro::Task<std::optional<MailMessage>> findByMessageID(QString messageID, std::optional<QString> accountID);
    std::optional<MailMessage> savedReplyDraft(const QList<MailMessage> &messages);
    std::chrono::milliseconds lookupTimeout{30000};

    // Accounts and drafts for composing (MailStoreComposing.cpp).
    std::optional<MailAccount> composeAccount() const;
    std::optional<MailAccount> defaultSendingAccount() const;
    bool isOwnMessage(const QString &id) const;
    bool isReceivedMessage(const QString &id) const;
    QCoro::Task<std::optional<Draft>> draftFromMessage(QString id);
    QCoro::Task<std::optional<Draft>> sendAgainDraft(QString id);
    QCoro::Task<std::optional<Draft>> forwardAsOriginalDraft(QString id);
    // The attachments a draft of the message carries; installed by sending.
    std::function<QCoro::Task<QList<OutgoingAttachment>>(QString id)> draftAttachments;

    // Where the selection stands and mailbox queries (MailStoreQueries.cpp).
    std::optional<int> selectedRowIndex();
    std::optional<MailMessage> messageAfterSelection(int offset);
    QList<QStringList> rowIDGroups(const Mailbox &mailbox);
    static bool rowTouches(const QStringList &row, const QSet<QString> &ids);
    QString chosenMessageID(const QList<MailMessage> &messages) const { return focusMessageID(messages); }
    static QString allFoldersTitle(MailFolder::Role role);
    static std::optional<QString> unreadOfTotalText(qint64 unread, qint64 total);
    static QList<QPair<MailProvider, QList<MailAccount>>> accountsByProvider(const QList<MailAccount> &accounts);
    static QStringList loginNameAlternatives(const QString &address);


    // ---- write pacing, kept writes and undo; filing, moving, deleting, read state ----

    // ---- stars, snoozing, labels, role folders, folder management, pins, folder-wide actions ----

    // ---- sending, drafts, scheduled sends, snoozes, follow-ups, unsubscribing ----

    // ---- sessions, watches, sleep and wake, accounts, new-mail announcement ----

signals:
    void changed(MailStore::Property property);
    void messagesTickChanged();
    void urgentTickChanged();
    void readingTickChanged();
    void listsForgotten();

private:
    friend class MailStoreTest;

    // MailStore.cpp
    void foldersDidChange(bool differs);
    void saveFolders();
    void scheduleCacheSave();
    void scheduleNotificationCleanup();
    void settingChanged(const QString &name);
    void bumpListRevision();
    void tell(Property property) { emit changed(property); }
    bool changeTouchesSelection(const QSet<QString> &ids) const;
    // MailStoreCache.cpp
    QCoro::Task<void> restoreFromCache();
    // MailStoreListState.cpp
    void selectedMailboxDidChange(const Mailbox &old);
    void selectionDidChange(const QSet<QString> &old);
    void readLeftMessages();
    // MailStoreListing.cpp
    std::vector<Slot> candidateSlots(const Mailbox &mailbox, bool searching) const;
    QList<MailMessage> scheduledList() const;
    bool takesUnreadOnly(const Mailbox &mailbox) const;
    // MailStoreSelection.cpp
    QList<QStringList> mailboxRows();
    // MailStoreReading.cpp
    void startDelayedRead(QStringList opened, QStringList widened);
    // MailStoreSearch.cpp
    void takeServerAnswer(const ServerAnswer &answer, int generation);
    // Stores the found messages not held yet (noting them in `added`); the ids of all.
    QStringList storeFound(const ServerAnswer &answer, QSet<QString> *added);
    QStringList mergeSearchEverywhere(const ServerAnswer &answer, int *failures, QSet<QString> *added);
    // Search everywhere, noting in `added` the messages it brought into the store.
    QCoro::Task<int> searchEverywhereAdding(QString text, std::optional<QString> gmailQuery,
                                            std::optional<QStringList> accountIDs,
                                            std::function<void(const QStringList &ids)> part,
                                            std::shared_ptr<QSet<QString>> added);
    // MailStoreSmart.cpp
    std::shared_ptr<const SmartFolderMatcher> smartMatcher(const QString &id) const;
    // MailStoreStart.cpp
    QCoro::Task<void> retryBodies(QStringList ids);
    void keepBackground(TaskHandle task);
    void commitBodies(const QList<QPair<Slot, FilledBody>> &bodies, const QSet<QString> &ids);

    // Listing road.

    // Counts, refresh and older mail.

    // Bodies and attachments.

    // Folder changes and history.
    static QCoro::Task<void> historyLoop(QPointer<MailStore> self, CancellationToken token);
    QCoro::Task<std::optional<Draft>> draftOf(QString id, bool keepsSavedAs, bool asOriginal);
    QHash<QString, quint32> m_olderCursor;        // folder id -> lowest UID an older page gave
    QSet<QString> m_historyBottomed;              // folders whose older pages came back empty
    QHash<QString, ContinuousClock::time_point> m_everyFlagDue;
    QSet<QString> m_relistAsked;
    QSet<QString> m_keywordFolders;
    QHash<QString, ContinuousClock::time_point> m_historyRests;
    QSet<QString> m_historyTextSettled;
    QHash<QString, int> m_historyTextBatches;

    // Write pacing, kept writes and undo.

    // Stars, snoozes, labels, folders and pins.

    // Sending and scheduling.

    // Sessions, watches and accounts.

    // Services.
    std::shared_ptr<SecretStore> m_secrets;
    QPointer<PreferencesStore> m_preferences;
    MailNotifier *m_notifier = nullptr;
    MailCache *m_cache = nullptr;
    StoreNeighbours m_noNeighbours;
    StoreNeighbours *m_neighbours = &m_noNeighbours;
    QHash<QString, std::shared_ptr<MailSession>> m_sessions;
    std::unique_ptr<MailLabels> m_labels;
    bool m_restored = false;

    // Accounts, folders and stored messages.
    QList<MailAccount> m_accounts;
    FolderIndex m_folders;
    StoredMessages m_messages;
    QHash<QString, AccountStatus> m_status;
    QHash<QString, Date> m_listedAt;
    QHash<QString, qint64> m_totals;
    QHash<QString, CountedFolder> m_folderCounts;
    QHash<QString, quint64> m_countsAdjustedAt;   // folder id -> membership revision last adjusted
    QSet<QString> m_loadedFolders;
    QHash<QString, quint32> m_uidValidities;
    QHash<QString, quint64> m_modSeqs;
    QHash<QString, qint64> m_savedListings;       // folder id -> signature last restored or saved
    QHash<QString, quint64> m_savedRevisions;     // folder id -> membership revision of that signature
    QSet<QString> m_loadingFolders;
    QSet<QString> m_loadingOlder;
    bool m_isLoadingStarred = false;
    std::optional<RefreshProgress> m_refreshProgress;
    QList<LoginCodeArrival> m_loginCodeArrivals;
    QHash<QString, qint64> m_folderListings;      // folder id -> listings taken
    QHash<QString, ContinuousClock::time_point> m_loadingSince;
    QSet<QString> m_pendingReloads;
    QSet<QString> m_listedThisLaunch;
    QSet<QString> m_listingsTouched;              // folders whose listing state changed since the save
    bool m_isRestoring = false;

    // Change signalling, memos and revisions.
    TellPacer m_tells;
    ChangeHints m_hints;
    quint64 m_listRevision = 0;
    quint64 m_groupingRevision = 0;
    quint64 m_readRevision = 0;
    quint64 m_labelsRevision = 0;
    ListMemos m_memos;
    PreviewCache m_previews;
    QSet<QString> m_readingIDs;
    TaskHandle m_cacheSave;
    TaskHandle m_notificationCleanup;

    // Selection, filters and search.
    Mailbox m_selectedMailbox = Mailbox::allInboxes();
    QSet<QString> m_selection;
    QString m_searchQuery;
    bool m_showsUnreadOnly = false;
    bool m_showsAttachmentsOnly = false;
    bool m_groupsConversations = true;
    std::optional<SenderFilter> m_senderFilter;
    std::optional<AccountScope> m_accountScope;
    std::optional<SmartFilter> m_smartFilter;
    QStringList m_pins;
    QSet<QString> m_keptWhileUnreadOnly;
    QSet<QString> m_serverMatches;
    QSet<QString> m_searchMatches;
    TaskHandle m_searchMatching;
    bool m_isSearchingServer = false;
    int m_searchGeneration = 0;
    QSet<QString> m_addedBySearch;
    QSet<QString> m_addedBySmartFolder;
    QHash<QString, QSet<QString>> m_smartServerFinds;
    std::optional<SenderDeletion> m_senderDeletion;
    QSet<QString> m_keptMoves;
    std::optional<ContinuousClock::time_point> m_lastRelocated;
    qint64 m_searchFocusRequest = 0;
    qint64 m_newLabelRequest = 0;
    QStringList m_newLabelFor;
    std::optional<SnoozeTimeRequest> m_snoozeTimeRequest;
    std::optional<AccountRequest> m_moveFoldersRequest;
    std::optional<AccountRequest> m_editAccountRequest;

    // Reading and read state.
    std::optional<ContinuousClock::time_point> m_openStarted;
    TaskHandle m_delayedRead;
    QStringList m_readOnLeaving;
    QSet<QString> m_unsyncedReads;
    QHash<QString, RecentFlagWrite> m_recentFlagWrites;
    QSet<QString> m_bodyRetries;

    // Later items.
    QList<FollowUp> m_followUps;
    QList<ScheduledSend> m_scheduledSends;
    QList<Snooze> m_snoozes;
    QList<KeptDraft> m_keptDrafts;
    QList<SnoozeReturn> m_snoozeReturns;

    // Workspaces.
    QHash<QString, QString> m_arrivedElsewhere;

    // Smart Inbox and smart folders, worked out once per change of their settings.
    mutable std::optional<SmartContext> m_smartContextMemo;
    mutable QHash<QString, std::shared_ptr<const SmartFolderMatcher>> m_smartMatchers;

    // Errors and notices.
    std::optional<QString> m_lastError;
    ErrorKind m_lastErrorKind = ErrorKind::problem;
    std::optional<SignInFailure::Help> m_lastErrorHelp;
    std::optional<Notice> m_notice;
    QHash<QString, ContinuousClock::time_point> m_crowdedUntil;

    // Start and background work.
    bool m_hasStarted = false;
    TaskHandle m_periodicCheck;
    TaskHandle m_historyTask;
    QList<TaskHandle> m_backgroundLoading;
};

} // namespace qb
