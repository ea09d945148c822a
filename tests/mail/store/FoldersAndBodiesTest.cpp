// Move To choices, creating folders, address suggestions, the start, body
// filling and body retries, and the list state's own rules.

#include "BodySession.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/WindowRequests.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FollowUps.h"
#include "mail/store/HistoryBackfill.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/MoveChoices.h"
#include "mail/store/Workspaces.h"
#include "mail/store/ListState.h"
#include "mail/store/MoveTypes.h"
#include "mail/store/RefreshProgress.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

// Fixture for the folder tests: the standard accounts, three more custom folders in account a, and
// a fake session for a alone. Account b starts without a session, and several tests rely on that
// to see it refused or left out.
class FoldersTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base set-up and the accounts come first because the folder list is read back from
        // the directory, extended and then handed over whole.
        StoreTest::SetUp();
        standardAccounts();
        QList<MailFolder> folders = store->directory().folders();
        folders << makeFolder("a/r", "a", MailFolder::Role::custom, "Receipts") << makeFolder("a/r24", "a", MailFolder::Role::custom, "Receipts/2024")
                << makeFolder("a/hide", "a", MailFolder::Role::custom, "Hidden");
        store->directoryChanges().setFolders(folders);
        sessionA = std::make_shared<FakeSession>();
        store->sessions().put("a", sessionA);
    }
    // Keeps the order of the folders, so comparing the result checks their ranking as well as
    // which ones were offered.
    QStringList idsOf(const QList<MailFolder> &folders)
    {
        QStringList out;
        for (const MailFolder &f : folders)
            out.append(f.id());
        return out;
    }
    // Shared with the store, so a test can script the server's answers and read what was asked of
    // it after the session has been handed over.
    std::shared_ptr<FakeSession> sessionA;
};

// Two signals rank the folders: the one mail from the same sender was moved to before, and the
// ones moved to lately. The test moves one message from each of two senders, so the two signals
// point at different folders.
TEST_F(FoldersTest, MoveChoicesRankUsualAndRecentFoldersAndMatchTypedWords)
{
    MailStore &s = *store;
    // The second message gets a sender of its own, so a folder learned from moving it does not
    // become the usual one for the first.
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.from = MailAddress("", "x@y.example"); })});
    prefs->setHiddenMoveFolders({"a/hide"});
    const auto [shown, hidden] = s.moveChoices().moveFolders("a");
    EXPECT_EQ(idsOf(hidden), QStringList{"a/hide"});
    EXPECT_FALSE(idsOf(shown).contains("a/hide"));

    // Every selected message already in Inbox: Inbox is not offered.
    EXPECT_FALSE(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "", false)).contains("a/INBOX"));
    // Every typed word has to match: Receipts has "rec" but not "2024", so only Receipts/2024 is
    // left.
    EXPECT_EQ(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "rec 2024", false)), QStringList{"a/r24"});
    // Hiding a folder only keeps it out of the list shown before typing; a typed word still finds
    // it.
    EXPECT_EQ(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "hidd", false)), QStringList{"a/hide"});

    s.moveChoices().moveHints({"a/INBOX|1"}, "a/r");
    s.moveChoices().moveHints({"a/INBOX|2"}, "a/Archive");
    // The newest move comes first, whichever sender it was for.
    EXPECT_EQ(prefs->recentMoveFolders(), (QStringList{"a/Archive", "a/r"}));
    // For the first message a/r leads although a/Archive was used later: the sender's usual folder
    // outranks a more recent one.
    EXPECT_EQ(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "", false)).mid(0, 2), (QStringList{"a/r", "a/Archive"}));
    EXPECT_EQ(s.moveChoices().hintForFolder(*s.directory().folder("a/r"), {"a/INBOX|1"}), MailStore::MoveHint::usual);
    EXPECT_EQ(s.moveChoices().hintForFolder(*s.directory().folder("a/Archive"), {"a/INBOX|1"}), MailStore::MoveHint::recent);
    const auto suggestions = s.moveChoices().moveSuggestions({"a/INBOX|1"}, 3);
    // Three were asked for but only two folders carry a hint, and the list is not padded with
    // others.
    ASSERT_EQ(suggestions.size(), 2);
    EXPECT_EQ(suggestions[0].second, MailStore::MoveHint::usual);
    // Mixed senders have no usual folder.
    EXPECT_EQ(s.moveChoices().hintForFolder(*s.directory().folder("a/r"), {"a/INBOX|1", "a/INBOX|2"}), MailStore::MoveHint::recent);

    // The recent list keeps ten; moving to the first again changes nothing.
    for (int i = 0; i < 11; ++i)
        s.moveChoices().moveHints({}, QStringLiteral("f%1").arg(i));
    // Thirteen folders went in: a/r, a/Archive and f0 to f10. The ten newest are f10 down to f1,
    // so f0 and the two from before the loop have dropped off the end.
    EXPECT_EQ(prefs->recentMoveFolders().size(), 10);
    EXPECT_EQ(prefs->recentMoveFolders().last(), "f1");
}

// Another account's folder is offered only while that account has a session, the session can
// append raw messages, and the account is not paused. Each condition is broken on its own, with
// the others met.
TEST_F(FoldersTest, OtherAccountsAreOfferedOnlyWhenTheyCanTakeCopies)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a")});
    EXPECT_FALSE(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "", true)).contains("b/INBOX"));
    auto sessionB = std::make_shared<FakeSession>();
    s.sessions().put("b", sessionB);
    // The typed words are matched against the account's name too, since the inbox's own name holds
    // no "user".
    EXPECT_TRUE(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "user b", true)).contains("b/INBOX"));
    sessionB->appendsRaw = false;
    EXPECT_FALSE(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "", true)).contains("b/INBOX"));
    // Appending is allowed again first, so that the pause alone explains the missing folder below.
    sessionB->appendsRaw = true;
    prefs->setPausedAccounts({"b"});
    EXPECT_FALSE(idsOf(s.moveChoices().moveFolderChoices({"a/INBOX|1"}, "", true)).contains("b/INBOX"));
}

// Follows creation from the typed name to the server's path, the refreshed folder list and the
// selection. The steps build on each other: the nested folder needs the list that the first
// creation brought in.
TEST_F(FoldersTest, CreatingFoldersChecksNamesEncodesThemAndSelectsTheNewOne)
{
    MailStore &s = *store;
    // The server lists the account's folders with each new one once it is made.
    for (const MailFolder &f : s.directory().accountFolders("a"))
        sessionA->folderList << RemoteFolder{f.path, f.serverName, f.role, f.delimiter};
    // Added before the call because createFolder looks the new folder up in the server's list
    // after making it; the fake does not add created folders to its list by itself.
    sessionA->folderList << RemoteFolder{"Trips", "Trips", MailFolder::Role::custom, QString("/")};
    // The name is trimmed before it is sent. The returned ID joins account and path with a bar,
    // unlike the slash in the IDs the fixture made by hand.
    EXPECT_EQ(runTask(s.folderManagement().createFolder("  Trips ", std::nullopt, "a", false)), QString("a|Trips"));
    EXPECT_EQ(sessionA->createdFolders.last(), "Trips");
    // The last argument was false, so the new folder is made without leaving the mailbox on
    // screen.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    // Three refusals: a name that is blank once trimmed, a name holding the account's delimiter,
    // and an account with no session.
    EXPECT_THROW(runTask(s.folderManagement().createFolder("   ", std::nullopt, "a", false)), MailServiceError);
    EXPECT_THROW(runTask(s.folderManagement().createFolder("a/b", std::nullopt, "a", false)), MailServiceError);
    EXPECT_THROW(runTask(s.folderManagement().createFolder("Trips", std::nullopt, "b", false)), MailServiceError);   // not signed in
    // Mailbox names travel in IMAP's modified UTF-7: é is U+00E9, whose two bytes 00 E9 become
    // "AOk" in base64, written between "&" and "-". The second field is the readable name.
    sessionA->folderList << RemoteFolder{"Receipts/R&AOk-union", "R\u00e9union", MailFolder::Role::custom, QString("/")};
    // The parent is found as "a|Receipts" and no longer as "a/r", because the first creation
    // replaced the account's folders with the ones the server listed.
    runTask(s.folderManagement().createFolder("Réunion", s.directory().folder("a|Receipts"), "a", true));
    EXPECT_EQ(sessionA->createdFolders.last(), "Receipts/R&AOk-union");
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder("a|Receipts/R&AOk-union"));
    sessionA->createFailure = QString("refused");
    EXPECT_THROW(runTask(s.folderManagement().createFolder("More", std::nullopt, "a", false)), MailServiceError);
}

// The forbidden character is the account's own delimiter rather than a fixed slash.
TEST_F(FoldersTest, FolderNamesAreCheckedAgainstTheAccountsDelimiter)
{
    MailStore &s = *store;
    // The second folder has no delimiter, so the account's has to come from its inbox: "a.b" is
    // refused, while "a/b" is an ordinary name here.
    s.directoryChanges().setFolders({makeFolder("d/INBOX", "d", MailFolder::Role::inbox, "INBOX", QString(".")), makeFolder("d/x", "d", MailFolder::Role::custom, "x", std::nullopt)});
    EXPECT_THROW(s.folderManagement().checkFolderName("a.b", "d"), MailServiceError);
    EXPECT_EQ(s.folderManagement().checkFolderName(" a/b ", "d"), "a/b");
    // Inside the inbox, a folder's path reads from the inbox's name.
    s.directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX"),
                  makeFolder("a/r24", "a", MailFolder::Role::custom, "INBOX/Receipts/2024")});
    // The path is split at the delimiter and joined with spaced slashes, and the server's INBOX is
    // shown under its display name.
    EXPECT_EQ(s.directory().folderPath(*s.directory().folder("a/r24")), "Inbox / Receipts / 2024");
}

// Suggestions come from the recent recipients in the settings and from the recipients of stored
// sent mail, matched at the start of any word in the name or address.
TEST_F(FoldersTest, RecipientSuggestionsFromStoredMailAndRecentRecipients)
{
    MailStore &s = *store;
    // Builds a change that makes a message one the user sent. The list is captured by value
    // because the returned lambda runs after this call's argument is gone.
    const auto to = [](QList<MailAddress> list) { return [=](MailMessageFields &f) { f.to = list; f.from = MailAddress("", "a@example.com"); }; };
    put({makeMessage("a/Sent", 1, "a", 0, to({MailAddress("", "Carl@X.example"), MailAddress("", "a@example.com")})),
         makeMessage("a/Sent", 2, "a", 0, to({MailAddress("Carl Jones", "carl@x.example")})),
         makeMessage("a/Sent", 3, "a", 0, to({MailAddress("Carla", "carla@x.example")})),
         makeMessage("a/Sent", 4, "a", 0, to({MailAddress("Carla", "carla@x.example")})),
         makeMessage("a/Sent", 5, "a", 0, to({MailAddress("Carla", "carla@x.example")}))});
    prefs->setRecentRecipients({"Dora Car <dora@y.example>"});
    // The recent recipient leads, matched by the second word of the name. Next comes the address
    // written to three times, then the one written to twice: its two spellings differ only in case
    // and count as one, with the name taken from the message that has it.
    EXPECT_EQ(s.recipientSuggestions(" car"),
              (QStringList{"Dora Car <dora@y.example>", "Carla <carla@x.example>", "Carl Jones <Carl@X.example>"}));
    EXPECT_TRUE(s.recipientSuggestions("  ").isEmpty());
    EXPECT_TRUE(s.recipientSuggestions("a@ex").isEmpty());   // the user's own address
    EXPECT_TRUE(s.recipientSuggestions("arl").isEmpty());    // not inside a word
}

class StartTest : public StoreTest {};

// The first half starts a store with no accounts, the second a new store with two accounts that
// cannot sign in.
TEST_F(StartTest, StartingTwiceStartsOnceAndWithoutAccountsAsksNothing)
{
    prefs->setMailHistory("1m");
    MailStore &s = makeStore();
    FollowUp reminder;
    reminder.accountID = "a";
    reminder.messageID = "<sent@x>";
    // Due in an hour, so it is still ahead when the store starts; this is what arms the later
    // timer checked below.
    reminder.remindAt = Date::now().addingSeconds(3600);
    s.followUps().setRecords({reminder});
    runTask(s.start());
    runTask(s.start());
    EXPECT_TRUE(s.sessions().hasStarted());
    EXPECT_EQ(notifier.permissionAsks, 0);
    EXPECT_TRUE(s.folderSyncState().status().isEmpty());
    EXPECT_TRUE(s.laterTimer().isArmed());
    EXPECT_TRUE(s.history().isRunning());
    prefs->setMailHistory("");
    // Starting the history again reads the setting afresh, so the changed setting ends the run
    // that was going.
    s.history().start();
    EXPECT_FALSE(s.history().isRunning());

    standardAccounts();
    // The old store goes before the next is built over the same settings; the reference s must not
    // be used after this.
    store.reset();
    MailStore &again = makeStore();
    // The real mail service can be used here because a missing password fails each account before
    // any connection is made.
    again.sessions().setService(std::make_shared<ImapMailService>());
    runTask(again.start());
    // One ask covers both accounts, and the start without accounts added none.
    EXPECT_EQ(notifier.permissionAsks, 1);
    // Every account was connected: neither has a password saved here.
    EXPECT_EQ(again.folderSyncState().status().value("a"), MailStore::AccountStatus::failed("No password saved for this account."));
    EXPECT_EQ(again.folderSyncState().status().value("b"), MailStore::AccountStatus::failed("No password saved for this account."));
}

// The interval is 300 seconds with no account ready, 120 with one ready, and 60 while a folder's
// load has failed. A paused account does not count as ready.
TEST_F(StartTest, CheckIntervals)
{
    standardAccounts();
    MailStore &s = *store;
    EXPECT_EQ(s.checkInterval(), std::chrono::seconds(300));
    s.folderSyncState().setStatus("a", MailStore::AccountStatus::ready());
    EXPECT_EQ(s.checkInterval(), std::chrono::seconds(120));
    prefs->setPausedAccounts({"a"});
    EXPECT_EQ(s.checkInterval(), std::chrono::seconds(300));
    s.loadTrouble().failed() = LoadTrouble::Failed{"a/INBOX", "x"};
    // The failed load decides even though its account is still paused from the step above.
    EXPECT_EQ(s.checkInterval(), std::chrono::seconds(60));
}

// Covers three stages of a message's body: what is kept in the cache, how a fetched body fills a
// stored message, and when a failed fetch is tried again.
TEST_F(StartTest, BodiesAreKeptFilledAndRetriedWhileShown)
{
    standardAccounts();
    MailStore &s = makeStore(true);
    // The store is never started here, so accounts and folders are set by hand.
    s.directoryChanges().setAccounts(prefs->mailAccounts());
    s.directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox)});
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a")});

    // A body with nothing but white space in both its parts is not kept, while the HTML part alone
    // is enough for the second message.
    s.bodies().cacheBody(RemoteBody{QString("  "), QString("\n"), {}}, *s.message("a/INBOX|1"));
    s.bodies().cacheBody(RemoteBody{std::nullopt, QString("<p>hi</p>"), {}}, *s.message("a/INBOX|2"));
    // Cache writes are queued, so reading before the queue is done could miss a body that is on
    // its way.
    cache->waitForQueue();
    EXPECT_FALSE(cache->body(*s.message("a/INBOX|1")));
    EXPECT_TRUE(cache->body(*s.message("a/INBOX|2")));

    // The ID "gone" has no stored message and is passed over without stopping the fill. The
    // snippet comes from the HTML with its tags removed.
    runTask(s.bodies().fillBodies({{"a/INBOX|2", RemoteBody{std::nullopt, QString("<p>Hello there</p>"), {}}}, {"gone", RemoteBody{}}}));
    const MailMessage filled = *s.message("a/INBOX|2");
    EXPECT_TRUE(filled->isBodyLoaded);
    EXPECT_EQ(filled->snippet, "Hello there");
    const auto revision = s.lists().listRevision();
    runTask(s.bodies().fillBodies({{"a/INBOX|2", RemoteBody{QString("other"), std::nullopt, {}}}}));   // already loaded: untouched
    // Still empty because the first fill brought only HTML; had the second been applied, its text
    // would be here. The list revision stays too, so the lists are not rebuilt for nothing.
    EXPECT_EQ(s.message("a/INBOX|2")->fields().body, "");
    EXPECT_EQ(s.lists().listRevision(), revision);

    // Retries: only messages still on screen, at most five tries.
    auto sa = std::make_shared<BodySession>();
    // Each of the five scripted failures answers one try, so the tries end by running out of
    // delays and not by a body arriving.
    s.sessions().put("a", sa);
    s.writes().writePacer().persistDelays = {};
    for (int i = 0; i < 5; ++i)
        sa->bodiesFailures.append(BodySession::dropped());
    StoreTuning tuning = s.tuning();
    // One delay per try: five entries allow five tries, kept to ten milliseconds each so the test
    // runs quickly.
    tuning.bodyRetryDelays = {0.01, 0.01, 0.01, 0.01, 0.01};
    s.setTuning(tuning);
    // Only message 3 is on screen, so message 1 falls out of the retry below and the server is
    // asked for UID 3 alone.
    s.listState().setSelection({"a/INBOX|3"});
    s.bodies().scheduleRetry({"a/INBOX|3", "a/INBOX|1"});
    s.bodies().scheduleRetry({"a/INBOX|3"});   // already waiting: ignored
    EXPECT_TRUE(waitUntil([&] { return s.bodies().retries().isEmpty(); }));
    // Exactly five: had the second call started a run of its own, there would be more.
    EXPECT_EQ(sa->bodiesAsked.size(), 5);
    EXPECT_EQ(sa->bodiesAsked.first(), QList<quint32>{3});

    // The scripted failures are used up by now, so the next try finds the stored body and ends the
    // retries after one ask.
    sa->bodiesAsked.clear();
    sa->stored["INBOX"].insert(3, RemoteBody{QString("t"), std::nullopt, {}});
    s.bodies().scheduleRetry({"a/INBOX|3"});
    EXPECT_TRUE(waitUntil([&] { return s.bodies().retries().isEmpty(); }));
    EXPECT_EQ(sa->bodiesAsked.size(), 1);   // the body came: nothing more is due

    s.inboxWatches().setAway(true);
    s.bodies().scheduleRetry({"a/INBOX|1"});
    // Message 1 is selected before its delay can run out, so being away is the only thing that
    // keeps the server from being asked.
    s.listState().setSelection({"a/INBOX|1"});
    EXPECT_TRUE(waitUntil([&] { return s.bodies().retries().isEmpty(); }));
    EXPECT_EQ(sa->bodiesAsked.size(), 1);
}

class ListStateTest : public StoreTest {};

TEST_F(ListStateTest, StartValuesComeFromTheSettingsAndFiltersWithoutSettings)
{
    // Set before the store is made, because the list state takes its starting values from the
    // settings then.
    prefs->setShowsUnreadOnly(true);
    prefs->setGroupsConversations(false);
    prefs->setPinnedMessages({"a|<x>"});
    MailStore &s = makeStore();
    EXPECT_TRUE(s.listState().showsUnreadOnly());
    EXPECT_FALSE(s.listState().groupsConversations());
    EXPECT_EQ(s.listState().pins(), QStringList{"a|<x>"});
    EXPECT_TRUE(s.listState().listFilters().smartOn);

    // A store built without settings or its other helpers must still answer: smart filtering is
    // off, any account belongs to All Inboxes, and switching to a workspace sets no account scope.
    MailStore bare(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(bare.listState().listFilters().smartOn);
    EXPECT_EQ(bare.listState().listFilters().layout, SmartInboxLayout::tabs);
    EXPECT_TRUE(bare.workspaces().isInAllInboxes("any"));
    EXPECT_TRUE(bare.workspaces().announcesAccount("any"));
    bare.workspaces().switchWorkspace(QString("w"), false);
    EXPECT_EQ(bare.listState().scopedAccountIDs(), std::nullopt);
}

// Setting a progress property to the value it already has tells nothing, and none of these changes
// may make the store forget its computed lists, which would be costly during a refresh.
TEST_F(ListStateTest, ProgressPropertiesTellOnlyRealChangesAndLeaveTheListsAlone)
{
    MailStore &s = makeStore();
    QList<MailStore::Property> told;
    QObject::connect(&s.storeSignals(), &StoreSignals::changed, &s, [&](MailStore::Property p) { told.append(p); });
    const auto forgotten = s.timesListsForgotten();

    s.folderSyncState().setLoadingFolders({"a/INBOX"});
    s.folderSyncState().setLoadingFolders({"a/INBOX"});
    s.folderSyncState().setLoadingOlder({"a/Sent"});
    s.folderSyncState().setIsLoadingStarred(true);
    s.folderSyncState().setIsLoadingStarred(true);
    MailStore::RefreshProgress run;
    run.waiting = {"a/INBOX", "a/Sent"};
    run.total = 2;
    s.folderSyncState().setRefreshProgress(run);
    s.folderSyncState().setRefreshProgress(run);
    // Only the waiting set shrinks while the total stays 2, so the share that is done can still be
    // worked out. The empty change after it leaves an equal value and tells nothing.
    s.folderSyncState().modifyRefreshProgress([](auto &p) { p->waiting.remove("a/INBOX"); });
    s.folderSyncState().modifyRefreshProgress([](auto &) {});
    MailStore::LoginCodeArrival arrival;
    arrival.id = "a/INBOX|1";
    arrival.code.code = QString("123456");
    arrival.sender = "Shop";
    s.folderSyncState().setLoginCodeArrivals({arrival});

    using P = MailStore::Property;
    // Two refreshProgress entries from four calls: the first set and the removal count, the
    // repeated set and the empty change do not.
    EXPECT_EQ(told, (QList<P>{P::loadingFolders, P::loadingOlder, P::isLoadingStarred, P::refreshProgress,
                             P::refreshProgress, P::loginCodeArrivals}));
    EXPECT_EQ(s.folderSyncState().refreshProgress()->waiting, QSet<QString>{"a/Sent"});
    EXPECT_EQ(s.folderSyncState().refreshProgress()->total, 2);
    EXPECT_EQ(s.timesListsForgotten(), forgotten);
}

TEST_F(ListStateTest, AnEqualSelectionChangesNothingAndRequestsCount)
{
    standardAccounts();
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a")});
    s.listState().setSelection({"a/INBOX|1"});
    s.readingMessage("a/INBOX|1");
    s.listState().setSelection({"a/INBOX|1"});
    // Selecting the same message again must not disturb what is being read.
    EXPECT_EQ(s.listState().readingIDs().size(), 1);
    s.requests().requestNewLabel({"a/INBOX|1"});
    s.requests().requestNewLabel({"a/INBOX|1"});
    // The count grows even when the messages are the same, so a repeated request can be told from
    // the one before it.
    EXPECT_EQ(s.requests().newLabelRequest(), 2);
    EXPECT_EQ(s.requests().newLabelFor(), QStringList{"a/INBOX|1"});
    s.requests().requestEditAccount("a");
    s.requests().requestEditAccount("a");
    EXPECT_EQ(s.requests().editAccountRequest()->count, 2);
    s.requests().requestSnoozeTime({"a/INBOX|1"});
    EXPECT_EQ(s.requests().snoozeTimeRequest()->ids, QStringList{"a/INBOX|1"});
    const auto forgotten = s.timesListsForgotten();
    s.listState().setShowsUnreadOnly(true);
    s.listState().setSelection({});
    // Both calls are real changes, as message 1 was selected until now. At least two, because one
    // change may make the lists be forgotten more than once.
    EXPECT_GE(s.timesListsForgotten(), forgotten + 2);
}
