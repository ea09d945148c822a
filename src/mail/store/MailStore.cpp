// Building the store and the change protocol: how a change of the stored
// messages or folders reaches the revisions, the memos, the debounced save
// and the views.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/MessageActions.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/FolderRelists.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ConnectionTrouble.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/FolderWide.h"
#include "mail/store/FollowUps.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/HistoryBackfill.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ListMemos.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/ListState.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/MoveChoices.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/NewMail.h"
#include "mail/store/AfterConnection.h"
#include "mail/store/Notices.h"
#include "mail/store/OlderMail.h"
#include "mail/store/PreviewCache.h"
#include "mail/store/ReadState.h"
#include "mail/store/ReplyDrafts.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Searches.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Sending.h"
#include "mail/store/SentCopies.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/ServerListing.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/Snoozes.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/TellPacer.h"
#include "mail/store/Unsubscribes.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/Workspaces.h"
#include "platform/keychain/SecretStore.h"

#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QProcessEnvironment>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

// Any variable whose name begins with "XCTest" marks a test run: changes are
// then told at once.
bool testRunFlag()
{
    // The environment is read once, on the first call, and the answer is kept for the life of the
    // process. A variable set later changes nothing.
    static const bool flag = [] {
        for (const QString &key : QProcessEnvironment::systemEnvironment().keys())
            if (key.startsWith(QLatin1String("XCTest")))
                return true;
        return false;
    }();
    return flag;
}

// Settings that change which messages a list holds without being part of
// the ordered list's key.
bool changesMembership(const QString &name)
{
    // An ordered list is looked up by its key, and these names are not in it, so dropping memos
    // alone would let an old list be found again under the same key. settingChanged therefore
    // bumps the list revision for them. No name stands both here and in isListInput.
    static const QSet<QString> names = {QStringLiteral("vipSenders"), QStringLiteral("smartFolders")};
    return names.contains(name);
}

// Settings the visible lists, conversations and counts read.
bool isListInput(const QString &name)
{
    // A change of one of these only makes settingChanged forget the lists. A new setting that the
    // lists read must be added here or in changesMembership: with its name in neither,
    // settingChanged itself leaves the lists as they are.
    static const QSet<QString> names = {
        QStringLiteral("smartInbox"),           QStringLiteral("smartInboxLayout"),
        QStringLiteral("showsSnoozedInInbox"),  QStringLiteral("accountsOutOfAllInboxes"),
        QStringLiteral("pausedAccounts"),       QStringLiteral("usesWorkspaces"),
        QStringLiteral("activeWorkspaceID"),    QStringLiteral("workspaces"),
        QStringLiteral("smartSenderRules"),     QStringLiteral("smartCategoriesOff"),
        QStringLiteral("needsReplyDone"),       QStringLiteral("needsReplyMarked"),
        QStringLiteral("marksNeedsReply"),      QStringLiteral("smartCategoriesUncounted"),
    };
    return names.contains(name);
}

} // namespace

// Bundles the parts that most constructors of the store need. It dereferences m_notices, so the
// notices must be built before the first call, which the initialiser list makes when it builds the
// inbox watches.
StoreGround MailStore::ground()
{
    return StoreGround{m_background, m_directory, m_messages, m_folderSyncState, m_tuning, *m_notices, m_underway};
}

// Members are built in the order the class declares them, whatever the order written here, and
// many take references to parts named earlier. A new part must therefore be declared after those
// it uses. Links that run the other way, from an earlier part to a later one, cannot be
// constructor arguments; the body sets them by pointer, callback or listener. Only then are the
// accounts and settings read. The cache, the preferences and the notifier may be null, and the
// code checks before using them.
MailStore::MailStore(std::shared_ptr<SecretStore> secrets, StorePreferences *preferences, MailNotifier *notifier,
                     MailCache *cache, const AppLock *lock, Compose::AppIdentity app, QObject *parent)
    : QObject(parent),
      m_heldTuning(std::make_unique<StoreTuning>()),
      m_secrets(std::move(secrets)),
      m_preferences(preferences),
      m_notifier(notifier),
      m_cache(cache),
      m_labels(std::make_unique<MailLabels>(m_preferences.data())),
      m_heldDirectory(std::make_unique<StoreDirectory>(preferences, m_secrets)),
      m_heldMessages(std::make_unique<StoredMessages>()),
      m_heldHooks(std::make_unique<store::StoreHooks>()),
      m_heldTells(std::make_unique<TellPacer>(this)),
      m_heldRevisions(std::make_unique<ListRevisions>(m_signals, m_hints, m_isRestoring)),
      m_memos(m_revisions.memos()),
      m_heldLists(std::make_unique<OrderedLists>(m_signals, m_revisions, m_messages, m_directory, preferences,
                                                 *m_labels, m_showsFirstPage)),
      m_heldPreviews(std::make_unique<PreviewCache>()),
      m_heldFolderSyncState(std::make_unique<FolderSyncState>(m_signals)),
      m_heldLater(std::make_unique<LaterTimer>()),
      m_heldRequests(std::make_unique<WindowRequests>([this](WindowRequestKind kind) { tellRequest(kind); })),
      m_notices(std::make_unique<Notices>(m_signals, m_directory, m_messages, m_hooks)),
      m_listState(std::make_unique<ListState>(m_lists, m_revisions, m_lists, m_messages, m_directory, m_tuning)),
      m_directoryChanges(std::make_unique<DirectoryChanges>(m_directory, m_signals, m_revisions, *this, m_messages,
                                                            m_folderSyncState, *m_listState, m_cache, m_isRestoring)),
      m_folderManagement(std::make_unique<FolderManagement>(*m_directoryChanges, m_directory, *m_listState)),
      m_inboxWatches(std::make_unique<InboxWatches>(ground(), m_later)),
      m_writes(std::make_unique<ActionWrites>(m_background, *m_notices)),
      m_kept(std::make_unique<KeptWrites>(m_cache, m_tuning, m_directory, m_folderSyncState, *m_notices, m_hooks,
                                          *m_inboxWatches)),
      m_flags(std::make_unique<FlagWrites>(m_directory, m_folderSyncState, m_messages, *m_kept, *m_writes,
                                           m_tuning)),
      m_moves(std::make_unique<MoveWrites>(*this, ground(), *m_kept, *m_writes, m_hooks, *m_folderManagement)),
      m_across(std::make_unique<MovesAcross>(*this, ground(), *m_writes, m_cache, *m_labels, m_hooks)),
      m_bodies(std::make_unique<BodyLoader>(*this, ground(), m_cache, &m_cacheWork, *m_listState, *m_inboxWatches,
                                            *m_writes)),
      m_attachments(std::make_unique<AttachmentLoads>(m_signals, *m_bodies, *m_writes, m_messages,
                                                      m_folderSyncState)),
      m_reads(std::make_unique<ReadState>(*this, m_lists, ground(), *m_listState, *m_writes, m_hooks, *m_flags)),
      m_keywords(std::make_unique<KeywordLabels>(m_background, m_directory, *m_labels, m_messages)),
      m_loadTrouble(std::make_unique<LoadTrouble>(m_network, ground(), *m_inboxWatches, *m_folderManagement)),
      m_listing(std::make_unique<ServerListing>(*this, *m_listState, m_directory, m_folderSyncState, m_messages,
                                              m_tuning)),
      m_counts(std::make_unique<ServerCounts>(
          *this, ground(), *m_listState,
          CountsLocalWork{*m_flags, m_reads->unsyncedReads(), std::as_const(*m_moves).unlanded()}, *m_keywords,
          *m_inboxWatches)),
      m_folderListing(std::make_unique<FolderListing>(
          *this, m_tells, ground(), *m_listState, ListingLocalWork{*m_kept, *m_moves, *m_flags, *m_reads, *m_bodies},
          ListingPeers{*m_listing, *m_counts, *m_loadTrouble, *m_inboxWatches, *m_keywords}, m_cache)),
      m_relists(std::make_unique<FolderRelists>(*m_folderListing, m_folderSyncState, m_background)),
      m_messageMoves(std::make_unique<MessageMoves>(*this, m_signals, ground(), *m_listState, m_hooks,
                                                    MoveServerHalves{*m_moves, *m_across, *m_kept},
                                                    MovePeers{*m_reads, *m_writes, *m_folderListing})),
      m_olderMail(std::make_unique<OlderMail>(*this, ground(), *m_listState, *m_bodies, *m_keywords, *m_counts,
                                              *m_folderListing)),
      m_search(std::make_unique<Searches>(m_signals, m_revisions, *this, *m_folderListing, ground(), *m_listState,
                                          *m_messageMoves, std::as_const(*m_moves).unlanded(), m_cache, &m_cacheWork)),
      m_refreshes(std::make_unique<MailboxRefresh>(
          *this, ground(), *m_listState, RefreshListing{*m_folderListing, *m_folderListing, *m_search},
          RefreshPeers{*m_loadTrouble, *m_labels, *m_counts, *m_folderManagement})),
      m_history(std::make_unique<HistoryBackfill>(BackfillSteps{*m_folderListing, *m_olderMail, *m_bodies}, ground(),
                                                  *m_listState, *m_inboxWatches, m_hooks, m_cache, &m_cacheWork)),
      m_moveChoices(std::make_unique<MoveChoices>(m_directory, m_hooks, m_messages, *m_messageMoves)),
      m_gmailLabels(std::make_unique<GmailLabels>(*this, ground(), *m_listState, *m_writes, m_hooks,
                                                  m_folderListing->afterListing())),
      m_marks(std::make_unique<MessageMarks>(*this, m_tells, ground(), *m_listState, *m_writes, *m_flags, *m_labels,
                                             *m_keywords)),
      m_drafting(std::make_unique<DraftMaking>(ground(), *m_listState, m_hooks, *m_bodies, *m_attachments, *m_writes,
                                                std::move(app))),
      m_followUps(std::make_unique<FollowUps>(m_tells, m_signals, m_revisions, m_directory, *m_notices, m_messages, m_later,
                                              m_cache, m_hooks, m_notifier, m_folderListing->afterListing())),
      m_sentCopies(std::make_unique<SentCopies>(m_directory, *m_notices, m_cache, *m_relists)),
      m_deviceDrafts(std::make_unique<KeptDrafts>(m_signals, m_directory, *m_notices, m_cache,
                                                  *m_relists, m_sentCopies.get())),
      m_replies(std::make_unique<HeldReplies>(m_signals, m_messages, m_directory,
                                              *m_drafting, *m_notices, m_cache)),
      m_savedDrafts(std::make_unique<SavedDrafts>(*this, m_directory, *m_notices, m_messages,
                                                *m_deviceDrafts, *m_replies, *m_folderManagement, *m_relists)),
      m_sending(std::make_unique<Sending>(
          m_directory, *this, ground(), m_hooks,
          SendingPeers{*m_sentCopies, *m_followUps, *m_messageMoves, *m_replies, *m_savedDrafts},
          SendingListing{*m_folderListing, m_folderListing->sendingCopies()})),
      m_scheduled(std::make_unique<ScheduledSends>(m_signals, m_revisions, ground(), *m_listState, *m_followUps, m_hooks,
                                                   m_later, m_cache,
                                                   DueSending{*m_sending, *m_savedDrafts, *m_folderListing})),
      m_sends(std::make_unique<SendQueue>(m_signals, m_directory, *m_notices, m_hooks, m_cache,
                                          *m_deviceDrafts, *m_sending, *m_scheduled)),
      m_snoozing(std::make_unique<Snoozes>(
          *this, m_tells, m_revisions, m_signals, m_notifier, ground(), m_hooks, m_later, m_cache,
          SnoozePeers{*m_folderListing, *m_reads, *m_folderManagement, *m_messageMoves})),
      m_unsubscribes(std::make_unique<Unsubscribes>(m_directory, *m_notices, m_messages, m_hooks)),
      m_smart(std::make_unique<SmartInbox>(*this, ground(), *m_labels, *m_listState, m_lists, m_revisions,
                                           m_memos.smartCounts, SmartFinds{*m_search, *m_counts},
                                           SmartRecords{m_followUps->records(), m_snoozing->returns()})),
      m_replyDrafts(std::make_unique<ReplyDrafts>(*m_smart, m_background, *m_bodies, m_messages,
                                                  m_hooks, m_directory, *m_drafting, *m_savedDrafts)),
      m_workspaces(std::make_unique<Workspaces>(m_revisions, m_signals, m_directory, *m_listState, m_hooks, m_messages,
                                                m_snoozing->records(), m_folderListing->afterListing())),
      m_mailboxCounts(std::make_unique<MailboxCounts>(m_lists, m_messages, m_directory,
                                                      m_folderSyncState, *m_labels, *m_listState, *m_workspaces,
                                                      *m_smart)),
      m_folderWide(std::make_unique<FolderWide>(*this, ground(), m_hooks, *m_listState, *m_writes, *m_mailboxCounts,
                                                *m_reads, *m_counts)),
      m_newMail(std::make_unique<NewMail>(
          *this, m_signals, *m_listState, ground(),
          NewMailListing{*m_folderListing, m_folderListing->afterListing(), *m_inboxWatches, *m_bodies},
          NewMailAnnouncing{m_snoozing->returns(), *m_replyDrafts, *m_smart, *m_workspaces, m_notifier}, m_hooks,
          *m_followUps)),
      m_afterConnection(std::make_unique<AfterConnection>(m_background, m_directory, *m_listState,
                                                          m_folderSyncState, *m_folderListing, *m_counts,
                                                          *m_inboxWatches, *m_newMail)),
      m_sessions(std::make_unique<AccountSessions>(*m_directoryChanges, *m_afterConnection, m_signals, m_background, m_directory,
                                                  m_folderSyncState, *m_notices, *m_kept, *m_inboxWatches,
                                                  *m_deviceDrafts, *m_across, m_tuning)),
      m_accountChanges(std::make_unique<AccountChanges>(
          *m_directoryChanges, *m_afterConnection, m_signals, ground(),
          AccountPeers{*m_sessions, *m_inboxWatches, *m_listState, *m_workspaces, *m_folderListing, *m_counts},
          AccountLocalWork{*m_deviceDrafts, *m_kept, *m_sentCopies}, AccountServices{m_secrets, m_cache, m_notifier})),
      m_actions(std::make_unique<MessageActions>(*this, lock))
{
    // The later items fall due on the store's clock, as its limits are read.
    m_later.clock = [&clock = std::as_const(m_tuning).clock] { return clock.now(); };
    // The lists are built early, and the parts that fill them, such as the search, the snoozes and
    // the workspaces, come later. They are handed over here, before the accounts and settings are
    // read below.
    m_lists.attach(*m_listState, *m_search, *m_scheduled, *m_followUps, *m_snoozing, *m_smart, *m_workspaces);
    if (m_cache) {
        // Told on the cache's queue; the store takes it away before it goes.
        m_cache->setRoomWatch([this](bool full) {
            // The queued call moves the news from the cache's queue to the store's own thread,
            // where the notices may be touched. Qt drops a call still queued when the store is
            // destroyed.
            QMetaObject::invokeMethod(
                this, [this, full] { m_notices->noteDiskFull(Notices::DiskUse::mail, full); }, Qt::QueuedConnection);
        });
    }
    if (testRunFlag())
        m_tells.setQuietWindow(0);
    // The pacer's ticks are passed on signal to signal, so views listen to StoreSignals alone and
    // need not know that the pacer decides when they are told.
    connect(&m_tells, &TellPacer::messagesTickChanged, &m_signals, &StoreSignals::messagesTickChanged);
    connect(&m_tells, &TellPacer::urgentTickChanged, &m_signals, &StoreSignals::urgentTickChanged);
    connect(&m_tells, &TellPacer::readingTickChanged, &m_signals, &StoreSignals::readingTickChanged);

    m_keywords->installMoves();
    // The Gmail labels are built after the moves, so the moves get them by pointer here and not in
    // their constructor.
    m_messageMoves->setGmailLabels(m_gmailLabels.get());
    // The sessions list through the load trouble, which hands their sign-ins what its listings find.
    m_loadTrouble->tellAccounts(m_sessions.get());
    // A server back: writes pausing after its failures go now, not at the end of their pause.
    m_loadTrouble->reached = [this](const QString &) { m_writes->writePacer().tryNow(); };
    // A flood of our own changes in an inbox (messages going, coming back,
    // marked) may leave its server's watch silent (Courier): the watch is
    // renewed once they are done.
    const auto massChanged = [this](const QString &accountID, const QString &folderID) {
        // Only the account's inbox counts. A mass change in an archive folder finds another id and
        // does nothing, and so does one for an account without a known inbox.
        if (const auto inbox = m_directory.inbox(accountID); inbox && inbox->id() == folderID)
            m_inboxWatches->renewWatch(accountID);
    };
    // The same callback goes to the three parts that change many messages at once: moves, flag
    // writes and folder-wide actions. Another part that makes mass changes needs it as well.
    m_moves->massChanged = massChanged;
    m_flags->massChanged = massChanged;
    m_folderWide->massChanged = massChanged;
    // Check for New Mail sends what waited for a server that was away.
    m_refreshes->sendKeptThrough([this] {
        // The inner lambda captures nothing and takes the store as an argument. A coroutine's
        // captures live in the lambda object and not in its frame, so a captured pointer could be
        // gone after the first wait.
        loadInBackground([](MailStore &store) -> QCoro::Task<void> {
            const QPointer<MailStore> self(&store);
            // The store may be destroyed while the retry waits, hence the guarded pointer checked
            // before the next step. The kept drafts go up only once the retry has ended.
            co_await store.m_kept->retry(true);
            if (self)
                co_await self->m_deviceDrafts->upload();
        });
    });
    // Another's change a server reported over a write of ours still trusted
    // shows once the trust ends.
    m_flags->reportsDue = [this](const FlagWrites::Reports &due) {
        // Only flags change here, so the hint spares the conversations a new grouping:
        // messagesDidChange then advances the list revision alone.
        store::ChangeHints hints;
        hints.flagsOnly = true;
        changeMessages(hints, [&](StoredMessages &table) {
            // The report may name a message that has since left the table; it has no slot and is
            // skipped. Each flag is optional, and one without a value stays as it is. A report of
            // (false, none) marks the message read and leaves its flag alone.
            for (auto it = due.cbegin(); it != due.cend(); ++it)
                if (const auto slot = table.slotOf(it.key()))
                    table.update(*slot, [&](MailMessageFields &f) {
                        if (it->first)
                            f.isUnread = *it->first;
                        if (it->second)
                            f.isFlagged = *it->second;
                    });
        });
    };
    // After the kept writes' retry: the bodies load over writes already sent.
    m_inboxWatches->tellAway(m_bodies.get());
    // The bodies are built before the folder listing, so this link is set late. The destructor
    // takes it back, as the listing is destroyed first.
    m_bodies->setReloads(m_folderListing.get());
    // Once every inbox was checked: kept drafts go up, then owed Sent copies are filed.
    m_inboxWatches->tellChecked(m_deviceDrafts.get());
    m_inboxWatches->tellChecked(m_sentCopies.get());
    // Built before the listing and gone after it: the bodies read ahead what a listing brought.
    m_folderListing->afterListing().listen(m_bodies.get());
    addLaterSources();
    // A label change does not pass through beginChange and endChange, so the label revision is
    // advanced and the lists are forgotten right here. Both label signals need the same two steps.
    connect(m_labels.get(), &MailLabels::assignmentsChanged, this, [this] {
        m_revisions.advanceLabels();
        m_revisions.forgetLists();
    });
    connect(m_labels.get(), &MailLabels::labelsChanged, this, [this] {
        m_revisions.advanceLabels();
        m_revisions.forgetLists();
    });
    // Without preferences the store starts with no accounts from here and hears of no setting
    // changes. The connection is made last, so settingChanged cannot run through it before the
    // directory has its accounts and the list state its settings.
    if (m_preferences) {
        m_directory.setAccounts(m_preferences->mailAccounts());
        m_listState->readSettings();
        connect(m_preferences->notifier(), &SettingsNotifier::settingChanged, this, &MailStore::settingChanged);
    }
    m_search->setSmartRules(m_smart.get());
    setUpSmartInbox();
    // Comes after the wiring, so a list remembered while the parts were still being joined is not
    // kept.
    m_revisions.forgetLists();
}

// The links set in the constructor are taken back first, so that no part calls another that is
// already gone while the members are destroyed. Then the waiting tasks are cancelled, and the
// cache work is waited for while the parts that started it still exist. Only after that are the
// messages and the memos moved out, since running work might still need them. A new callback or
// listener set in the constructor needs its counterpart here if it can be reached during the
// teardown.
MailStore::~MailStore()
{
    // The watch captures the bare store pointer and is called on the cache's queue, so it must go
    // before anything else here is taken apart.
    if (m_cache)
        m_cache->setRoomWatch({});
    // The sessions are built after the load trouble and so are destroyed before it. Without this
    // it would be left holding a dangling pointer to them.
    m_loadTrouble->tellAccounts(nullptr);
    m_loadTrouble->reached = nullptr;
    m_inboxWatches->stopTellingAway(m_bodies.get());
    m_bodies->setReloads(nullptr);
    m_inboxWatches->stopTellingChecked(m_deviceDrafts.get());
    m_inboxWatches->stopTellingChecked(m_sentCopies.get());
    // This reaches only a save still waiting out its second. One that has begun has already
    // cleared the handle and is not cancelled here.
    m_cacheSave.cancel();
    m_notificationCleanup.cancel();
    m_search->cancelMatching();
    m_search->setSmartRules(nullptr);
    m_reads->cancelDelayedRead();
    m_periodicCheck.cancel();
    m_background.cancelAll();
    // Blocks until the pool's jobs are done. The body loader, the searches and the history
    // backfill were given this pool, and they are still whole at this point.
    m_cacheWork.waitForDone();
    // Freeing 100,000 messages holds a thread for most of a second (at quit,
    // after the window is gone): a worker frees the lists made of them, then
    // the messages themselves.
    struct Gone {
        ListMemos memos;
        StoredMessages messages;
    };
    // The exchange leaves empty tables behind, since parts destroyed after this body still hold
    // references to them. The shared pointer keeps the closure below copyable, which a
    // std::function needs.
    auto gone = std::make_shared<Gone>(Gone{std::exchange(m_memos, ListMemos()), std::exchange(m_messages, StoredMessages())});
    lettingGo().start([gone = std::move(gone)]() mutable {
        if (leftToTheSystem(gone))
            return;
        // Members are destroyed in reverse order, so dropping the struct alone would free the
        // messages before the memos. Clearing the memos by hand keeps the order the other way
        // round: first the lists, then the messages they were made of.
        gone->memos = ListMemos();
        gone.reset();
    });
}

// Null when the store was built without preferences, so callers must check.
PreferencesStore *MailStore::preferences() const { return m_preferences ? m_preferences->whole() : nullptr; }

// The Smart Inbox hears of every setting, and before any list is dropped, so lists built
// afterwards find it up to date. Then "vipSenders" bumps the list revision, "smartInbox" only
// forgets the lists, and a name in neither set does nothing more.
void MailStore::settingChanged(const QString &name)
{
    m_smart->settingChanged(name);
    if (changesMembership(name))
        m_revisions.bumpList();
    else if (isListInput(name))
        m_revisions.forgetLists();
}

// Brings everything derived from the messages up to date after a change: the journal goes to the
// memos and the Smart Inbox, the folder counts are adjusted, the revisions advance as the hints
// allow, the lists are forgotten, and the save and the notification cleanup are scheduled. It
// reads m_hints, so it must run before endChange resets them; with the default hints it takes the
// change to be a full one. It does not tell the views, which endChange does afterwards.
void MailStore::messagesDidChange()
{
    // The change journal feeds the list changes and the Smart Inbox's kept indexes.
    if (!m_messages.journal().isEmpty()) {
        // Taken once and kept in a local, because both followers must see the same changes.
        const StoredMessages::Journal journal = m_messages.takeJournal();
        m_memos.changes.record(journal.ids, journal.whole);
        m_smart->follow(journal, m_hints.addressingKept);
    }
    // A change that says it keeps the message index skips this pass over the messages. A wrong
    // hint would leave the folder counts stale.
    if (!m_hints.keepsMessageIndex)
        m_folderSyncState.adjustCounts(m_messages);
    // The narrowest hint wins. A read-only change advances the reads revision alone, a
    // content-only one advances none of these, a flags-only one advances the list but not the
    // grouping, and a change without hints advances both list and grouping.
    if (m_hints.readOnly) {
        m_revisions.advanceReads();
    } else if (!m_hints.contentOnly) {
        m_revisions.advanceList();
        if (!m_hints.flagsOnly)
            m_revisions.advanceGrouping();
    }
    // The member is emptied before the call, so the callback runs once even if it leads to another
    // change. It runs after the revisions have advanced and before the lists are forgotten.
    if (m_afterFollowing)
        std::exchange(m_afterFollowing, nullptr)();
    m_smart->rekeyCounts();
    m_revisions.forgetLists();
    scheduleCacheSave();
    scheduleNotificationCleanup();
}

// The first change starts a wait of one second, and changes during the wait find the task
// unfinished and add nothing. Changes at 0, 0.4 and 0.9 seconds give one save at about 1 second.
// The wait is not extended, so a steady stream of changes cannot put the save off for good.
void MailStore::scheduleCacheSave()
{
    if (!m_cache || !m_cacheSave.isFinished())
        return;
    QPointer<MailStore> self(this);
    m_cacheSave = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepOn(ClockKind::Continuous, std::chrono::seconds(1), token);
        if (!self || token.isCancelled())
            co_return;
        // Cleared before the save and not after it: a change made while the save is running then
        // schedules another one. With the old handle still in place it would be taken as covered
        // and might miss the cache.
        self->m_cacheSave = TaskHandle();
        co_await self->saveToCacheAway();
    });
}

// Paced like the cache save: one cleanup about a second after the first change, however many
// follow in between. Without a notifier there is nothing to withdraw.
void MailStore::scheduleNotificationCleanup()
{
    if (!m_notifier || !m_notificationCleanup.isFinished())
        return;
    QPointer<MailStore> self(this);
    m_notificationCleanup = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepOn(ClockKind::Continuous, std::chrono::seconds(1), token);
        if (!self || token.isCancelled())
            co_return;
        // Cleared first, so that a change made during the cleanup can schedule the next one.
        self->m_notificationCleanup = TaskHandle();
        self->cleanUpNotifications();
    });
}

// Opens a change: the caller alters the messages afterwards and hands the returned value to
// endChange. m_hints holds the hints of one change only, so a second begin before the end replaces
// those of the first.
MailStore::ShownBefore MailStore::beginChange(ChangeHints hints)
{
    m_hints = hints;
    // The journal then holds this change's messages alone: an earlier one
    // not yet followed may have changed what the hint says this one keeps.
    m_hints.addressingKept = hints.addressingKept && m_messages.journal().isEmpty();
    // A quiet change needs the shown messages as they were, to find out at its end whether it
    // touched them. The copy is made only then; other changes get a null pointer, which endChange
    // accepts.
    return m_hints.quietly ? std::make_shared<const QHash<QString, MailMessage>>(shownMessages()) : ShownBefore();
}

// Closes the change begun with beginChange. The hints stay in place until the views have been
// told, because the steps before that read them, and are then reset so that they do not colour the
// next change.
void MailStore::endChange(const ShownBefore &shown)
{
    // Quiet is only a wish: if a message on show differs from the copy taken at the start, the
    // change is told like any other. Without this the user would go on looking at the old state.
    if (m_hints.quietly && shown && touchesShownMessages(*shown))
        m_hints.quietly = false;
    // Comes before the telling, so views that read again when told find the new revisions and no
    // old lists.
    messagesDidChange();
    m_tells.tell(m_hints.quietly, !m_hints.keepsMessageIndex);
    m_hints = {};
}

} // namespace qb
