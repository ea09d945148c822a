#pragma once

#include "core/SettingsArea.h"
#include "mail/compose/AppIdentity.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailCategory.h"
#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/NetworkState.h"
#include "mail/store/RestoreSteps.h"
#include "mail/store/StoreProperties.h"
#include "mail/store/StoreSignals.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace qb {

// The owners and the parts of the store, held by pointer: a caller that
// uses one includes its header.
class AccountChanges;
class AppLock;
class TextPool;
class Wakeup;
class AccountSessions;
class AfterConnection;
class ActionWrites;
class AttachmentLoads;
class BodyLoader;
class ConnectionTrouble;
class ConversationGroups;
class DirectoryChanges;
class DraftMaking;
class FlagWrites;
class FolderListing;
class FolderManagement;
class FolderRelists;
class FolderSyncState;
class FolderWide;
class FollowUps;
class GmailLabels;
class HeldReplies;
class HistoryBackfill;
class InboxWatches;
class KeptDrafts;
class KeptWrites;
class KeywordLabels;
class LaterServer;
class LaterTimer;
class ListRevisions;
class ListState;
class LoadTrouble;
class MailboxCounts;
class MailboxRefresh;
class MessageActions;
class MessageMarks;
class MessageMoves;
class MoveChoices;
class MoveWrites;
class OrderedLists;
class MovesAcross;
class NewMail;
class Notices;
class OlderMail;
class PreviewCache;
class ReadState;
class ReplyDrafts;
class SavedDrafts;
class ScheduledSends;
class Searches;
class SendQueue;
class Sending;
class SentCopies;
class ServerCounts;
class ServerListing;
class SmartInbox;
class Snoozes;
class StoreDirectory;
class StoredMessages;
class TellPacer;
class Unsubscribes;
class WindowRequests;
class Workspaces;
struct ListMemos;
struct StoreGround;
struct StoreTuning;
struct LoginCodeArrival;
namespace store {
struct AccountScope;
struct Notice;
struct AccountStatus;
struct CountedFolder;
enum class ErrorKind;
struct FolderNode;
enum class MoveHint;
struct RefreshProgress;
struct SmartFilter;
struct ErrorReport;
struct FolderBatch;
struct HeldQuickReply;
struct KeptWrite;
struct QuickReplyAddressing;
struct QuickReplyText;
struct StoreHooks;
class AccountNotSignedIn;
} // namespace store
enum class SoundEvent;
enum class WindowRequestKind;

// Services and records the interface passes by reference or pointer.
class ImapMailService;
class MailMessage;
class LaterServer;
class MailCache;
class MailLabels;
class MailNotifier;
class MailSession;
class MessageChanges;
class PreferencesStore;
class SecretStore;
class StorePreferences;
struct BodyBatch;
struct BodyTarget;
struct Conversation;
struct FolderTally;
struct GroupingScope;
struct GroupingInputs;
struct ListOrderEntry;
struct OrderKey;
struct RemoteFolder;
struct ScheduledSend;
struct Snooze;

// The one owner of all mail state, on the GUI thread: accounts, folders and
// stored messages with their indexes, the list state and its memoised lists,
// selection, search and workspaces. Views, the assistant, the MCP hand-over
// and sync read and change mail through it. Changes are announced by
// signals; memoised lists are keyed by the revisions they read. Its
// mechanisms with rules of their own are classes it owns, each with tests
// of its own: they read accounts, folders and sessions in one directory,
// take the owners they use in their constructors, announce their changes
// through StoreSignals, and reach the rest of the store through the narrow
// link it implements (MessageCommits.h).
//
// Concern -> file (the store's own member functions are in MailStore*.cpp):
//   building, the change protocol, hooks    MailStore.cpp, ChangeHints.h, MessageCommits,
//                                            TellPacer (and the urgent tick the marks move),
//                                            StoreTuning.h, StoreHooks.h
//   the clock of limits and due times        StoreClock.h
//   the parts' tasks that outlive a call     BackgroundTasks.h
//   the properties `changed` names           StoreProperties.h
//   what views follow: `changed`, ticks      StoreSignals.h
//   value types shared by the parts          AccountTypes.h, AccountStatus.h, CountedFolder.h, FolderNode.h,
//                                            ListingOutcome.h, MoveTypes, RecentFlagWrite.h, RefreshProgress.h,
//                                            SearchTypes.h, ThreadIndex.h, SoundEvent.h, StoreFailures.h
//   values the window reads as they are      WindowValues.h
//   stored messages and their indexes        StoredMessages, FolderIndex, FolderOrder, SortKeys, SearchFolding
//   what the owners read (accounts, folders, StoreDirectory, DirectoryLinks.h
//   role folders, sessions, preferences)
//   what most owners are handed together     StoreGround.h
//   lookups and shared small queries         MailStoreLookup.cpp
//   helpers that need no store state         StoreHelpers.h (defined beside their users)
//   freed pages handed back                  PagesGivenBack.h
//   liveness tokens of the parts' coroutines LiveOwner.h
//   restore and saving listings              MailStoreCache.cpp, ListingSignature, RestoreSteps.h
//   the ordered and visible lists (owner)    OrderedLists, ListMemos.h, ListRevisions, OrderEdits, GrowthRoom.h, PreviewCache
//   counts, badges, names, loading (owner)   MailboxCounts, MailStoreCounts.cpp
//   a mailbox's titles, rows a change touches MailStorePositions.cpp (helpers of StoreHelpers.h)
//   list state and selection (owner)         ListState, MailStoreListState.cpp, ListFilters.h
//   what the list state and the Smart Inbox  ListShown.h
//   read of the store's lists
//   conversations                            OrderedListsConversations.cpp, ConversationThreads, ConversationGroups
//   workspaces and the rail's scope (owner)  Workspaces
//   requests to the window (owner)           WindowRequests
//   search (owner)                           Searches
//   a listed message as the store keeps it   MailStoreSearch.cpp (a helper of StoreHelpers.h)
//   the error line and toasts (owner)        Notices
//   failed listings (owner)                  LoadTrouble, ConnectionTrouble, NetworkState
//   start, periodic check                    MailStoreStart.cpp
//   bodies and read-ahead (owner)            BodyLoader, MailStoreBodies.cpp, BodyFill, BodyLoading.h
//   attachments (owner)                      AttachmentLoads, AttachmentFiles
//   listing a folder, and beyond the inbox   FolderListing, FolderListingBeyond.cpp, ListingComparison
//   after a check (owner)
//   listing a folder again in the background FolderRelists
//   what owners ask of the listing and of    ListingAsks.h
//   older mail, and hear after a listing
//   older mail and list headers (owner)      OlderMail, MailStoreOlder.cpp
//   opening a message, open timing           MailStoreOpening.cpp
//   what listing keeps per folder (owner)    FolderSyncState, ListedWindow
//   asking a listing of the server (owner)   ServerListing
//   history backfill (owner)                 HistoryBackfill
//   message IDs found again                  MailStoreMessageIDs.cpp
//   refresh, starred and labels (owner)      MailboxRefresh
//   changes underway (owner)                 ChangesUnderway
//   server counts, unread below, traits      ServerCounts, MailStoreCounts.cpp
//   setting accounts and folders (owner)     DirectoryChanges
//   waiting for a folder still to come       FolderArrival
//   address suggestions                      MailStoreAddressSuggestions.cpp,
//                                            RecipientTallies
//   folder management, role folders (owner)  FolderManagement
//   Move To choices and hints (owner)        MoveChoices
//   marking read, emptying folders (owner)   FolderWide
//   read and unread, marking read (owner)    ReadState
//   stars, pins, local labels (owner)        MessageMarks
//   Gmail labels on messages (owner)         GmailLabels
//   label keywords on the servers (owner)    KeywordLabels
//   moves, archive, delete, undo (owner)     MessageMoves, MessageMovesAcross.cpp, MailStoreMoves.cpp,
//                                            MoveStep.h, UndoStack, ActionGrouping
//   what can be done with messages, and      MessageActions
//   doing it, for every place offering it
//   the server half of moves (owner)         MoveWrites
//   moves across accounts' copies (owner)    MovesAcross
//   writes, their pacing and undo (owner)    ActionWrites, MailStoreWrites.cpp, WritePacer, KeptWrite.h
//   read and star writes (owner)             FlagWrites
//   what the writes call back up to          WriteLinks.h
//   what search and counts ask Smart Inbox   SmartLinks.h
//   kept writes (owner)                      KeptWrites
//   the later timer (owner) and its sources  LaterTimer, MailStoreLater.cpp
//   sending one message (owner)              Sending, MailStoreSendChecks.cpp
//   copies owed to Sent (owner)              SentCopies
//   the undo-send queue (owner)              SendQueue
//   scheduled and waiting sends (owner)      ScheduledSends, MailStoreLater.cpp
//   snoozes (owner)                          Snoozes
//   follow-up reminders (owner)              FollowUps
//   replies, composing                       QuickReplies.h, MailStoreReplyDrafting.cpp
//   drafts saved to Drafts (owner)           SavedDrafts, DraftCopies.h
//   drafts made from stored mail (owner)     DraftMaking
//   replies held and saved to Drafts (owner) HeldReplies
//   drafts kept on this device (owner)       KeptDrafts
//   replies the AI drafts (owner)            ReplyDrafts
//   unsubscribing (owner)                    Unsubscribes, Unsubscribing.h
//   account sessions (owner)                 AccountSessions, MailStoreSessions.cpp
//   what follows a connection (owner)        AfterConnection, ConnectionLinks.h
//   changing accounts (owner)                AccountChanges
//   inbox watches, sleep and wake (owner)    InboxWatches
//   what the watches and their peers call    WatchLinks.h
//   new mail, login codes, Sent (owner)      NewMail, MailNotifier.h
//   what new mail and its peers call         NewMailLinks.h
//   the Smart Inbox (owner)                  SmartInbox, SmartInboxChoices.cpp, MailStoreSmart.cpp,
//                                            SmartInboxTypes.h, SmartMemos.h, StoreSmartReader
// (A name without extension stands for its .h and .cpp.)
class MailStore : public QObject, public MessageCommits {
    Q_OBJECT
public:
    using Slot = qint32;   // StoredMessages::Slot
    using AccountStatus = store::AccountStatus;
    using AccountScope = store::AccountScope;
    using SmartFilter = store::SmartFilter;
    using ErrorKind = store::ErrorKind;
    using Notice = store::Notice;
    using CountedFolder = store::CountedFolder;
    using MoveHint = store::MoveHint;
    using FolderNode = store::FolderNode;
    using RefreshProgress = store::RefreshProgress;
    using LoginCodeArrival = qb::LoginCodeArrival;

    // Observed properties besides the three ticks; `changed` names the one
    // that changed.
    using Property = StoreProperties::Property;

    // How one change of the stored messages is told (see changeMessages).
    using ChangeHints = store::ChangeHints;

    // The services are optional; a step that needs an absent one is skipped.
    // With the app lock, the message actions do nothing while it is on;
    // `app` is what the drafts' "Sent with" signature names.
    MailStore(std::shared_ptr<SecretStore> secrets, StorePreferences *preferences, MailNotifier *notifier,
              MailCache *cache, const AppLock *lock = nullptr, Compose::AppIdentity app = {},
              QObject *parent = nullptr);
    ~MailStore() override;

    // Restores folders, listings and later items from the cache and picks the
    // start mailbox. Decoding runs off the GUI thread; call once after building.
    QCoro::Task<void> restore();
    bool isRestored() const { return m_restored; }
    // The restore's steps, which restore() runs in turn: the first page of
    // the start mailbox with the folder list, where the database can give it
    // in the list's order; the inboxes whole; then every other folder.
    QCoro::Task<void> restoreFirstPage();
    // When the first page has been read and waits for the loop's turn, takes
    // it in now (the launch calls it before the window shows, so that the
    // window's first frame shows the list rather than an empty one).
    void takeInFirstPageIfRead();
    // A read of listings begun ahead of its take-in: given to both steps,
    // the other folders are read while the inboxes are taken in.
    struct ListingsRead;
    static std::shared_ptr<ListingsRead> readAhead();
    QCoro::Task<void> restoreInboxes(std::shared_ptr<ListingsRead> ahead = {});
    QCoro::Task<void> restoreOtherFolders(std::shared_ptr<ListingsRead> ahead = {});
    const QSet<QString> &foldersStillRestoring() const { return m_foldersStillRestoring; }
    // True while the table holds the first page alone: the counts wait for the inboxes.
    bool isShowingFirstPage() const { return m_showsFirstPage; }
    // How many of the newest messages the first page holds.
    void setFirstPageSize(qsizetype count) { m_firstPageSize = count; }
    // What each step of the last restore took.
    const RestoreSteps &restoreSteps() const { return m_restoreSteps; }

    // The durations and limits the store works by; tests set their own.
    const StoreTuning &tuning() const { return m_tuning; }
    void setTuning(StoreTuning tuning);

    // ---- services and the other parts of the store ----
    PreferencesStore *preferences() const;
    MailCache *cache() const { return m_cache; }
    MailLabels &labels() { return *m_labels; }
    // The accounts' sessions, their sign-ins and request budgets (AccountSessions).
    AccountSessions &sessions() { return *m_sessions; }
    const AccountSessions &sessions() const { return *m_sessions; }
    // Hooks the application installs (StoreHooks); absent ones do nothing.
    using ErrorReport = store::ErrorReport;
    using Hooks = store::StoreHooks;
    Hooks &hooks() { return m_hooks; }
    const Hooks &hooks() const { return m_hooks; }

    // ---- the change protocol ----
    // Commits one change of the stored messages: `change` edits the table,
    // then the memos, revisions and the debounced save follow the hints and
    // the views are told (at once, or after the quiet window when quiet).
    template<typename F>
    void changeMessages(ChangeHints hints, F &&change)
    {
        const ShownBefore shown = beginChange(hints);
        change(m_messages);
        endChange(shown);
    }
    // The owners' commits (MessageCommits), through the one above.
    void changeMessages(ChangeHints hints, const Change &change) override
    {
        changeMessages<const Change &>(hints, change);
    }
    const StoredMessages &storedMessages() const { return m_messages; }
    // The two ends of a commit: a quiet change is told at once after all
    // when it changed a message shown before it.
    using ShownBefore = std::shared_ptr<const QHash<QString, MailMessage>>;
    ShownBefore beginChange(ChangeHints hints);
    void endChange(const ShownBefore &shown);
    void messagesDidChange();
    // The revisions the memoised lists are keyed by, and their forgetting (ListRevisions).
    ListRevisions &revisions() { return m_revisions; }
    // The ticks views watch and the quiet window (TellPacer).
    TellPacer &tells() { return m_tells; }
    const TellPacer &tells() const { return m_tells; }
    qint64 timesListsForgotten() const;
    const MessageChanges &messageChanges() const;
    bool isCacheSavePending() const { return !m_cacheSave.isFinished() || m_savesAway > 0; }
    // A scheduled save reading the changed folders, turn by turn.
    bool isReadingForCacheSave() const { return m_readingForCacheSave; }

    // ---- accounts and folders (lookup) ----
    // What the parts read about accounts, folders, sessions and preferences (StoreDirectory).
    const StoreDirectory &directory() const { return m_directory; }
    // Setting the accounts and folders, and what those gone leave behind (DirectoryChanges).
    DirectoryChanges &directoryChanges() { return *m_directoryChanges; }
    std::optional<Date> mailboxListedAt(const Mailbox &mailbox) const;
    std::optional<MailMessage> message(const QString &id) const;
    std::optional<MailMessage> selectedMessage();
    std::optional<MailMessage> readingMessage(const QString &id);
    void relist();

    // ---- per-folder and per-account state kept by listing (FolderSyncState) ----
    FolderSyncState &folderSyncState() { return m_folderSyncState; }
    const FolderSyncState &folderSyncState() const { return m_folderSyncState; }

    // ---- listing a folder (FolderListing) ----
    FolderListing &folderListing() { return *m_folderListing; }
    const FolderListing &folderListing() const { return *m_folderListing; }

    // ---- restore and save ----
    void saveToCache();
    void restoreLater();

    // ---- list state ----
    // The selected mailbox, the selection, the list's filters and pins, choosing,
    // opening and the selection after messages leave the list (ListState).
    // Callers include "mail/store/ListState.h".
    ListState &listState() { return *m_listState; }
    const ListState &listState() const { return *m_listState; }
    // Requests to the window (WindowRequests).
    WindowRequests &requests() { return m_requests; }
    const WindowRequests &requests() const { return m_requests; }

    // ---- ordered and visible lists, conversations, what a mailbox holds ----
    // The ordered and visible lists, their counts and conversations (OrderedLists).
    // Callers include "mail/store/OrderedLists.h".
    OrderedLists &lists() { return m_lists; }
    const OrderedLists &lists() const { return m_lists; }

    // ---- unread counts and what a mailbox holds ----
    // Unread counts, totals and badges, mailbox names and loading (MailboxCounts).
    MailboxCounts &mailboxCounts() { return *m_mailboxCounts; }
    const MailboxCounts &mailboxCounts() const { return *m_mailboxCounts; }
    void cleanUpNotifications();

    // ---- workspaces, scope and sidebar lists ----
    // Workspaces, the rail's scope, All Inboxes membership and the sidebar's lists (Workspaces).
    Workspaces &workspaces() { return *m_workspaces; }
    const Workspaces &workspaces() const { return *m_workspaces; }

    // ---- selecting and opening ----
    bool isMessageUnread(const QString &id) const;
    void removeStored(const QSet<QString> &ids) override;

    // ---- search ----
    // The search and its matches, smart-folder server finds, Delete All of a sender (Searches).
    Searches &search() { return *m_search; }
    const Searches &search() const { return *m_search; }
    // The server half of moves, and the messages whose move or deletion has
    // not reached the server yet (MoveWrites).
    MoveWrites &moveWrites() { return *m_moves; }

    // ---- errors, notices, crowded servers ----
    // The error line, the toast, failure reports and crowded servers (Notices).
    Notices &notices() { return *m_notices; }
    const Notices &notices() const { return *m_notices; }
    // Failed listings, shown and counted by their kind, and the quiet line of
    // passing connection trouble over the list (LoadTrouble).
    LoadTrouble &loadTrouble() { return *m_loadTrouble; }

    // ---- folders, moves and suggestions ----
    // The Move To choices, their hints and the move to a picked folder (MoveChoices).
    MoveChoices &moveChoices() { return *m_moveChoices; }
    const MoveChoices &moveChoices() const { return *m_moveChoices; }
    QStringList recipientSuggestions(const QString &text) const;
    // The list rows' one-line previews (PreviewCache).
    PreviewCache &previews() { return m_previews; }

    // ---- start, periodic check and bodies ----
    QCoro::Task<void> start();
    std::chrono::seconds checkInterval() const;

    // ---- listing road: retries, load trouble, time-limited calls, reload follow-ups ----
    // How a folder's listing is asked of its server, tried again and watched (ServerListing).
    ServerListing &serverListing() { return *m_listing; }
    // Label keywords read from listings and written to the servers (KeywordLabels).
    KeywordLabels &keywords() { return *m_keywords; }
    const KeywordLabels &keywords() const { return *m_keywords; }

    // ---- server counts, refresh, starred and labels across accounts, older mail, server search runs ----
    // Changes on the servers under way, and holding folders while they run (ChangesUnderway).
    ChangesUnderway &underway() { return m_underway; }
    const ChangesUnderway &underway() const { return m_underway; }

    // The servers' folder counts, unread mail below the pages and traits (ServerCounts).
    ServerCounts &serverCounts() { return *m_counts; }
    const ServerCounts &serverCounts() const { return *m_counts; }


    // Refreshing a mailbox, starred mail and labels across accounts, and
    // loading what a mailbox needs on demand (MailboxRefresh).
    MailboxRefresh &refreshes() { return *m_refreshes; }
    const MailboxRefresh &refreshes() const { return *m_refreshes; }

    // Older mail below a folder's window, what a mailbox has loaded, list headers (OlderMail).
    OlderMail &olderMail() { return *m_olderMail; }
    const OlderMail &olderMail() const { return *m_olderMail; }
    QCoro::Task<std::optional<QString>> rawMessage(QString id);

    // ---- bodies, attachments and read-ahead ----
    // Bodies and read-ahead (BodyLoader; its store side in MailStoreBodies.cpp).
    BodyLoader &bodies() { return *m_bodies; }
    const BodyLoader &bodies() const { return *m_bodies; }
    // Fetches a loaded body again from the server.
    QCoro::Task<void> reloadBody(QString id);
    // The message shown in the detail pane, open timing.
    QCoro::Task<void> loadShownMessage(QString id);
    QCoro::Task<void> markBatchSeen(BodyBatch batch);
    // Runs `operation` with the store while it exists, keeping the task.
    void loadInBackground(std::function<QCoro::Task<void>(MailStore &)> operation);
    // Attachments, downloaded and as files (AttachmentLoads).
    AttachmentLoads &attachments() { return *m_attachments; }
    const AttachmentLoads &attachments() const { return *m_attachments; }

    // ---- folder changes, label keywords, history backfill, lookups by Message-ID, composing accounts ----
    // History backfill (HistoryBackfill).
    HistoryBackfill &history() { return *m_history; }
    const HistoryBackfill &history() const { return *m_history; }

    // Finding messages by Message-ID (MailStoreMessageIDs.cpp), compared
    // with angle brackets and white space trimmed from both ends. The stored
    // message: of the preferred account when it holds one, else of any; a
    // copy in an inbox before the others, else the first stored.
    std::optional<MailMessage> storedByMessageID(const QString &messageID,
                                                 const std::optional<QString> &accountID) const;
    // The stored one, else the first found on the servers (the preferred
    // account's first), stored from then on. Right after launch it waits
    // for a first session, a while at most. Never throws.
    QCoro::Task<std::optional<MailMessage>> findByMessageID(QString messageID, std::optional<QString> accountID);

    // Accounts and drafts for composing, replies and forwards (DraftMaking).
    DraftMaking &drafting() { return *m_drafting; }
    const DraftMaking &drafting() const { return *m_drafting; }

    // ---- write pacing, kept writes and undo; filing, moving, deleting, read state ----
    using FolderBatch = store::FolderBatch;
    using KeptWrite = store::KeptWrite;
    using AccountNotSignedIn = store::AccountNotSignedIn;
    // The pacing of server writes and the undo steps of actions (ActionWrites).
    ActionWrites &writes() { return *m_writes; }

    // Kept writes (KeptWrites): what the pacing could not get through,
    // retried in the background on a widening schedule.
    KeptWrites &keptWriteQueue() { return *m_kept; }
    const KeptWrites &keptWriteQueue() const { return *m_kept; }
    // Runs `body` with the account's session as it is now; throws
    // AccountNotSignedIn when it has none.
    QCoro::Task<void> withAccountSession(QString accountID,
                                         std::function<QCoro::Task<void>(std::shared_ptr<MailSession>)> body);
    void reportUndoneWrite(const QString &what, const std::exception &error, const std::optional<QString> &accountID,
                           const QString &function);
    void restoreKeptWrites();

    // The read and star writes of actions and the recent ones trusted over listings (FlagWrites).
    FlagWrites &flagWrites() { return *m_flags; }

    // Filing, moving, deleting and the undo of moves (MessageMoves).
    // Callers include "mail/store/MessageMoves.h".
    // What every surface files, marks and snoozes messages through.
    const MessageActions &actions() const { return *m_actions; }
    MessageMoves &moves() { return *m_messageMoves; }
    const MessageMoves &moves() const { return *m_messageMoves; }
    // Read and unread, and marking opened messages read (ReadState).
    ReadState &reads() { return *m_reads; }
    const ReadState &reads() const { return *m_reads; }
    // The stored messages of `ids`, in order, each once.
    QList<MailMessage> storedOf(const QStringList &ids) const;

    // ---- stars, snoozing, labels, role folders, folder management, pins, folder-wide actions ----
    // Creating, renaming and deleting folders, role folders the user chose (FolderManagement).
    FolderManagement &folderManagement() { return *m_folderManagement; }
    const FolderManagement &folderManagement() const { return *m_folderManagement; }
    // Stars, pins and local labels on messages (MessageMarks; the pins list is the list state's).
    MessageMarks &marks() { return *m_marks; }
    // Shared queries (MailStoreLookup.cpp).
    static MailMessage scheduledListing(const ScheduledSend &send);
    bool messageMatches(const MailMessage &message, const QString &text) const;
    // Gmail labels on messages and their tints (GmailLabels).
    GmailLabels &gmailLabels() { return *m_gmailLabels; }
    const GmailLabels &gmailLabels() const { return *m_gmailLabels; }
    // Marking a mailbox read and emptying Trash or Spam (FolderWide).
    FolderWide &folderWide() { return *m_folderWide; }
    const FolderWide &folderWide() const { return *m_folderWide; }

    // ---- sending, drafts, scheduled sends, snoozes, follow-ups, unsubscribing ----
    // Sending one message, which every send goes through, and the undo delay (Sending).
    Sending &sending() { return *m_sending; }
    const Sending &sending() const { return *m_sending; }
    // The undo-send queue (SendQueue).
    SendQueue &sendQueue() { return *m_sends; }
    const SendQueue &sendQueue() const { return *m_sends; }
    // The copies owed to Sent of messages the server took (SentCopies).
    SentCopies &sentCopies() { return *m_sentCopies; }
    const SentCopies &sentCopies() const { return *m_sentCopies; }
    // Scheduled and waiting sends (ScheduledSends; its store side in MailStoreLater.cpp).
    ScheduledSends &scheduler() { return *m_scheduled; }
    const ScheduledSends &scheduler() const { return *m_scheduled; }
    std::optional<ScheduledSend> scheduledSendOfSelection() const;
    // The later timer (LaterTimer, its sources in MailStoreLater.cpp).
    LaterTimer &laterTimer() { return m_later; }
    const LaterTimer &laterTimer() const { return m_later; }
    // Follow-up reminders of sent messages (FollowUps).
    FollowUps &followUps() { return *m_followUps; }
    const FollowUps &followUps() const { return *m_followUps; }
    // Leaving mailing lists (Unsubscribes).
    Unsubscribes &unsubscribes() { return *m_unsubscribes; }
    const Unsubscribes &unsubscribes() const { return *m_unsubscribes; }
    // Saving drafts to Drafts, discarding saved copies, keeping drafts on this device (SavedDrafts).
    SavedDrafts &savedDrafts() { return *m_savedDrafts; }
    // Drafts kept on this device until their Drafts folder takes them (KeptDrafts).
    KeptDrafts &deviceDrafts() { return *m_deviceDrafts; }
    const KeptDrafts &deviceDrafts() const { return *m_deviceDrafts; }

    // ---- replies ----
    using QuickReplyAddressing = store::QuickReplyAddressing;
    using QuickReplyText = store::QuickReplyText;
    using HeldQuickReply = store::HeldQuickReply;
    // The replies held until sent or emptied, saved to Drafts (HeldReplies).
    HeldReplies &heldReplies() { return *m_replies; }
    const HeldReplies &heldReplies() const { return *m_replies; }
    // Replies the AI drafts for new mail, by the writer the application installs (ReplyDrafts).
    ReplyDrafts &replyDrafts() { return *m_replyDrafts; }

    // ---- snooze ----
    // Snoozing, unsnoozing, waking and snoozes from other devices (Snoozes).
    Snoozes &snoozing() { return *m_snoozing; }
    const Snoozes &snoozing() const { return *m_snoozing; }

    // ---- smart ----
    // Categories, needs-reply, counts, the user's sorting choices and smart folders (SmartInbox).
    // Callers include "mail/store/SmartInbox.h".
    SmartInbox &smartInbox() { return *m_smart; }
    const SmartInbox &smartInbox() const { return *m_smart; }
    // The shown messages (selected or open for reading) as they are now, and
    // whether the stored messages changed any of them since `before`.
    QHash<QString, MailMessage> shownMessages() const;
    bool touchesShownMessages(const QHash<QString, MailMessage> &before) const;

    // ---- sessions, watches, sleep and wake, accounts, new-mail announcement ----
    // Opening sessions: AccountSessions, its store side in MailStoreSessions.cpp.
    // Ends when every account's connection has; `opened` runs once every
    // account has its session in, or its connection ended, before any listing
    // or preview they go on to wait for.
    QCoro::Task<void> openEveryAccount(std::function<void()> opened = {});
    // Inbox watches and rings (InboxWatches; the check beyond the inbox in FolderListingBeyond.cpp).
    // Sleep and wake, checks and resumption go through the watches.
    InboxWatches &inboxWatches() { return *m_inboxWatches; }
    const InboxWatches &inboxWatches() const { return *m_inboxWatches; }
    // Adding, signing in again, editing, ordering, pausing and removing accounts (AccountChanges).
    AccountChanges &accountChanges() { return *m_accountChanges; }
    const AccountChanges &accountChanges() const { return *m_accountChanges; }
    // New mail: the announcement, login codes, and the Sent history (NewMail).
    NewMail &newMail() { return *m_newMail; }
    const NewMail &newMail() const { return *m_newMail; }

    // The messages of a table taken in whole from the database, in its slot
    // order (the parts one after the other), shared with the worker that
    // read them, at the change serial and table generation it came in at:
    // an index kept outside builds from them off the GUI thread.
    struct TakenTable {
        std::vector<std::shared_ptr<const std::vector<MailMessage>>> parts;
        quint64 serial = 0;
        quint64 generation = 0;
    };

    // What views follow: `changed` and the ticks (StoreSignals.h).
    StoreSignals &storeSignals() { return m_signals; }

signals:
    // Told once the restore took in a table whole; the store keeps no copy.
    void tableTakenIn(std::shared_ptr<const qb::MailStore::TakenTable> table);

private:
    friend class MailStoreTest;

    // MailStore.cpp
    // What the owners built here share (StoreGround.h).
    StoreGround ground();
    void scheduleCacheSave();
    // The scheduled save: what saveToCache writes, with the listings'
    // signatures and messages made on a worker.
    QCoro::Task<void> saveToCacheAway();
    void scheduleNotificationCleanup();
    void settingChanged(const QString &name);
    void tell(Property property) { emit m_signals.changed(property); }
    // MailStoreLater.cpp
    // MailStoreListState.cpp
    void tellRequest(WindowRequestKind kind);
    // MailStoreCache.cpp
    // Reads the listings of `pairs` (folder and account ids) and takes them
    // in, with the folder list when given. With `ahead`, a read of these
    // pairs begun there is taken instead, and once this read is done the
    // read of `stillRestoring` begins there, beside this take-in.
    QCoro::Task<void> takeInListings(QList<QPair<QString, QString>> pairs, QList<MailFolder> restoredFolders,
                                     QSet<QString> stillRestoring, std::shared_ptr<ListingsRead> ahead = {});
    // What folder-wide and label writes need of the store (MailStoreWrites.cpp).
    void playSound(SoundEvent event);
    // Registers the scheduled sends, snoozes and follow-ups with the later timer.
    void addLaterSources();
    // The Smart Inbox (MailStoreSmart.cpp).
    void setUpSmartInbox();

    // The members, in the order they are built: each is handed only what is
    // declared above it. The store's own parts are held by pointer, so that
    // this header needn't include theirs; each is read through a reference
    // bound to it.

    // First, so that it is told to until the last part goes.
    StoreSignals m_signals{this};

    // The durations and limits, the services and the state every part reads.
    std::unique_ptr<StoreTuning> m_heldTuning;
    StoreTuning &m_tuning = *m_heldTuning;
    std::shared_ptr<SecretStore> m_secrets;
    SettingsPointer<StorePreferences> m_preferences;
    MailNotifier *m_notifier = nullptr;
    MailCache *m_cache = nullptr;
    WatchedNetwork m_network;
    // Reads of the cache off the GUI thread; the store waits for them when it
    // goes, so none outlives the cache it reads.
    QThreadPool m_cacheWork;
    std::unique_ptr<MailLabels> m_labels;
    std::unique_ptr<StoreDirectory> m_heldDirectory;
    StoreDirectory &m_directory = *m_heldDirectory;
    std::unique_ptr<StoredMessages> m_heldMessages;
    StoredMessages &m_messages = *m_heldMessages;
    std::unique_ptr<store::StoreHooks> m_heldHooks;
    store::StoreHooks &m_hooks = *m_heldHooks;

    // Start, restore and background work.
    bool m_restored = false;
    bool m_isRestoring = false;
    QSet<QString> m_foldersStillRestoring;
    // What recurs across the restore's reads (the Message-IDs replies name), while it runs.
    std::shared_ptr<TextPool> m_restoreTexts;
    // The first page: shown while the inboxes are read, and its ids, so that
    // one removed meanwhile is not brought back by the whole listing.
    bool m_showsFirstPage = false;
    bool m_pagedStart = false;   // the folder list and start mailbox came with the page
    qsizetype m_firstPageSize = 1000;
    RestoreSteps m_restoreSteps;
    QSet<QString> m_firstPageIDs;
    // While the first page is read: what its take-in resumes by.
    std::shared_ptr<Wakeup> m_firstPageRead;
    TaskHandle m_periodicCheck;
    // The store's own tasks and the parts' that run past their callers.
    BackgroundTasks m_background;

    // Change signalling, memos and revisions.
    std::unique_ptr<TellPacer> m_heldTells;
    TellPacer &m_tells = *m_heldTells;
    ChangeHints m_hints;
    // Runs once inside the next change, after the memos and revisions
    // followed it and before any list is made again (the restore's own work).
    std::function<void()> m_afterFollowing;
    std::unique_ptr<ListRevisions> m_heldRevisions;
    ListRevisions &m_revisions = *m_heldRevisions;
    ListMemos &m_memos;
    // The ordered lists and conversations: the list state and the owners below read them.
    std::unique_ptr<OrderedLists> m_heldLists;
    OrderedLists &m_lists = *m_heldLists;
    std::unique_ptr<PreviewCache> m_heldPreviews;
    PreviewCache &m_previews = *m_heldPreviews;
    TaskHandle m_cacheSave;
    // Counts the saves begun: a scheduled save whose listings come back
    // after a later one began leaves them to that one.
    quint64 m_cacheSaves = 0;
    // Scheduled saves reading the folders or whose listings are on a worker.
    int m_savesAway = 0;
    bool m_readingForCacheSave = false;
    TaskHandle m_notificationCleanup;

    // State the owners below share.
    std::unique_ptr<FolderSyncState> m_heldFolderSyncState;
    FolderSyncState &m_folderSyncState = *m_heldFolderSyncState;
    std::unique_ptr<LaterTimer> m_heldLater;
    LaterTimer &m_later = *m_heldLater;
    ChangesUnderway m_underway;
    std::unique_ptr<WindowRequests> m_heldRequests;
    WindowRequests &m_requests = *m_heldRequests;
    // The error line and toasts, and the list state: the owners below read and set them.
    std::unique_ptr<Notices> m_notices;
    std::unique_ptr<ListState> m_listState;
    // The accounts and folders as they change: the owners below set them through it.
    std::unique_ptr<DirectoryChanges> m_directoryChanges;
    // Folder management: the owners below read an account's folders again through it.
    std::unique_ptr<FolderManagement> m_folderManagement;
    // The inbox watches, and whether the machine is away: the owners below
    // wait while it is.
    std::unique_ptr<InboxWatches> m_inboxWatches;

    // Writes to the servers, their pacing and what the moves are made of.
    std::unique_ptr<ActionWrites> m_writes;
    std::unique_ptr<KeptWrites> m_kept;
    std::unique_ptr<FlagWrites> m_flags;
    std::unique_ptr<MoveWrites> m_moves;
    std::unique_ptr<MovesAcross> m_across;
    // Bodies and read-ahead: what the drafts, attachments and listings load through.
    std::unique_ptr<BodyLoader> m_bodies;
    std::unique_ptr<AttachmentLoads> m_attachments;
    std::unique_ptr<ReadState> m_reads;
    // Label keywords: what listings and older pages reconcile and write.
    std::unique_ptr<KeywordLabels> m_keywords;
    // A listing's failures, the server's part of a listing, and the servers' counts.
    std::unique_ptr<LoadTrouble> m_loadTrouble;
    std::unique_ptr<ServerListing> m_listing;
    std::unique_ptr<ServerCounts> m_counts;
    // Listing a folder: what the moves, refreshes, watches and new mail list through.
    std::unique_ptr<FolderListing> m_folderListing;
    // Listing a folder again whole in the background, for the drafts and the copies owed to Sent.
    std::unique_ptr<FolderRelists> m_relists;
    // Held apart so that a change to it rebuilds only its users.
    std::unique_ptr<MessageMoves> m_messageMoves;

    // Listing, the search and the servers' counts.
    std::unique_ptr<OlderMail> m_olderMail;
    std::unique_ptr<Searches> m_search;
    std::unique_ptr<MailboxRefresh> m_refreshes;
    std::unique_ptr<HistoryBackfill> m_history;

    // Stars, labels and folders.
    std::unique_ptr<MoveChoices> m_moveChoices;
    std::unique_ptr<GmailLabels> m_gmailLabels;
    std::unique_ptr<MessageMarks> m_marks;

    // Drafts, sending and what waits for later.
    std::unique_ptr<DraftMaking> m_drafting;
    std::unique_ptr<FollowUps> m_followUps;
    std::unique_ptr<SentCopies> m_sentCopies;
    std::unique_ptr<KeptDrafts> m_deviceDrafts;
    std::unique_ptr<HeldReplies> m_replies;
    std::unique_ptr<SavedDrafts> m_savedDrafts;
    std::unique_ptr<Sending> m_sending;
    std::unique_ptr<ScheduledSends> m_scheduled;
    std::unique_ptr<SendQueue> m_sends;
    std::unique_ptr<Snoozes> m_snoozing;
    std::unique_ptr<Unsubscribes> m_unsubscribes;

    // The Smart Inbox and workspaces, the counts over them and the
    // folder-wide actions, which read the counts.
    std::unique_ptr<SmartInbox> m_smart;
    // Replies the AI drafts, for the mail the Smart Inbox says asks for one.
    std::unique_ptr<ReplyDrafts> m_replyDrafts;
    std::unique_ptr<Workspaces> m_workspaces;
    std::unique_ptr<MailboxCounts> m_mailboxCounts;
    std::unique_ptr<FolderWide> m_folderWide;

    // New mail, what follows a connection, sessions and accounts.
    std::unique_ptr<NewMail> m_newMail;
    std::unique_ptr<AfterConnection> m_afterConnection;
    std::unique_ptr<AccountSessions> m_sessions;
    std::unique_ptr<AccountChanges> m_accountChanges;
    std::unique_ptr<MessageActions> m_actions;
};

} // namespace qb
