// Connecting accounts through the mail service: secrets, early installation
// of IMAP sessions, failed connections and their counting, and folder lists.

#include "WatchFixture.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "mail/model/MailErrors.h"
#include "platform/network/NetworkWatcher.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/model/SignInHelp.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Snoozes.h"
#include "platform/base/Wakeup.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Checks how the store connects accounts: what it needs before it opens a session, when the
// session is installed, how failures are counted and reported, and how a folder list from the
// server replaces the known one. A test saves a password, queues a scripted session for the
// account, runs connect() to its end and then reads the account's status, its folders and what the
// session was asked. Password and session must be in place before connect() is called. The store,
// the opened sign-ins and the collected reports are shared by the steps of a test, so counts run
// on from one connection to the next.
class ConnectingTest : public WatchTest {
protected:
    // The account goes into the preferences before the store is made. The report hook belongs to
    // this one store, so a test that replaces the store no longer collects reports through it.
    void SetUp() override
    {
        WatchTest::SetUp();
        prefs->setMailAccounts({makeAccount("a", "a@example.com")});
        makeWatchedStore();
        store->hooks().onErrorReport = [this](const MailStore::ErrorReport &r) { reports.append(r); };
    }
    // Error reports in the order they came, never emptied during a test, so expected sizes include
    // the earlier ones.
    QList<MailStore::ErrorReport> reports;
};

// A session whose inbox previews wait until the test lets them go.
class HeldPreviewsSession : public WatchedSession {
public:
    // Once true, later requests for inbox previews are answered without waiting.
    bool released = false;
    int inboxPreviewsAsked = 0;
    // One entry for each request that is waiting. They are kept here so that release() can reach
    // them all.
    QList<std::shared_ptr<Wakeup>> held;
    // Only the inbox is held back; other folders get their answer at once, so work on them can go
    // on meanwhile. The answer is an empty map in either case.
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs, QString path) override
    {
        if (path == QLatin1String("INBOX")) {
            ++inboxPreviewsAsked;
            if (!released) {
                held.append(Wakeup::create());
                co_await held.last()->wait();
            }
        }
        co_return {};
    }
    // The flag is set before anyone is woken. A resumed caller that asks for more previews then
    // neither waits again nor adds to the list while the loop goes through it.
    void release()
    {
        released = true;
        for (const auto &w : std::as_const(held))
            w->wake();
    }
};

TEST_F(ConnectingTest, WithoutASavedPasswordTheAccountFailsAtOnceAndNothingIsAsked)
{
    // No session is queued, because none may be opened. A missing password is also no failed
    // sign-in: it is not counted, not reported, and the account does not wait for another try.
    runTask(store->sessions().connect(*store->directory().account("a")));
    EXPECT_EQ(store->folderSyncState().status().value("a"), MailStore::AccountStatus::failed("No password saved for this account."));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(store->sessions().signInFailures().isEmpty());
    EXPECT_TRUE(store->sessions().waitingAccounts().isEmpty());
    EXPECT_TRUE(reports.isEmpty());

    // A paused account keeps whatever it had.
    savePassword("a");
    // The password is there now, so the pause alone keeps connect() from opening a session. The
    // failed status is the one left from the first attempt.
    prefs->setPausedAccounts({"a"});
    runTask(store->sessions().connect(*store->directory().account("a")));
    EXPECT_EQ(statusOf("a"), MailStore::AccountStatus::Kind::failed);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ConnectingTest, AFirstConnectionListsFoldersInstallsTheSessionLoadsTheInboxAndWatchesIt)
{
    savePassword("a", "pw-a");
    auto s = queueSession("a");
    s->imap = false;   // lists its folders before it is installed
    runTask(store->sessions().connect(*store->directory().account("a")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].signIn.password, "pw-a");
    EXPECT_FALSE(opened[0].hasSignedIn);   // no inbox known yet
    EXPECT_EQ(statusOf("a"), MailStore::AccountStatus::Kind::ready);
    ASSERT_TRUE(store->directory().roleFolder(MailFolder::Role::inbox, "a"));
    // A folder ID is the account ID, a bar and the path on the server, here a and INBOX.
    EXPECT_EQ(store->directory().roleFolder(MailFolder::Role::inbox, "a")->id(), "a|INBOX");
    // The inbox is not the only folder loaded on a first connection: Sent and Archive are asked
    // for as well.
    EXPECT_TRUE(s->listingsAsked.contains("INBOX"));
    EXPECT_TRUE(s->listingsAsked.contains("Sent"));
    EXPECT_TRUE(s->listingsAsked.contains("Archive"));
    EXPECT_TRUE(store->inboxWatches().watching().contains("a"));
    // Exactly one watch: installing the session and loading the inbox must not each start their
    // own.
    EXPECT_EQ(s->watchesAsked, 1);
    EXPECT_TRUE(store->sessions().signInFailures().isEmpty());
    EXPECT_TRUE(store->directory().session("a"));
}

TEST_F(ConnectingTest, AnImapAccountWithAKnownInboxWorksBeforeItsFolderListComes)
{
    store->directoryChanges().setFolders({makeFolder("a|INBOX", "a", MailFolder::Role::inbox, "INBOX"),
                       makeFolder("a|Old", "a", MailFolder::Role::custom, "Old")});
    savePassword("a");
    auto s = queueSession("a");
    // The folder list fails, yet the account has to become ready, because its inbox is already
    // known and can be loaded without the list.
    s->foldersFailure = std::make_exception_ptr(MailServiceError::sendFailed("LIST refused"));
    LogCapture log;
    runTask(store->sessions().connect(*store->directory().account("a")));
    // The known inbox is what marks the account as one that has signed in before.
    EXPECT_TRUE(opened[0].hasSignedIn);
    EXPECT_EQ(statusOf("a"), MailStore::AccountStatus::Kind::ready);
    EXPECT_EQ(log.count("the kept ones stand"), 1);
    EXPECT_TRUE(store->directory().folder("a|Old"));   // the folders it had stay
    EXPECT_TRUE(s->listingsAsked.contains("INBOX"));
    EXPECT_TRUE(store->inboxWatches().watching().contains("a"));

    // A connection after a failed one signs in as for the first time.
    store->folderSyncState().setStatus("a", MailStore::AccountStatus::failed("x"));
    queueSession("a");
    runTask(store->sessions().connect(*store->directory().account("a")));
    // The inbox is still known, so it is the failed status that makes this count as a first
    // sign-in.
    EXPECT_FALSE(opened.last().hasSignedIn);
    // The replaced session is closed.
    EXPECT_TRUE(waitUntil([&] { return s->closed; }));
}

TEST_F(ConnectingTest, ASessionWhoseFirstListingFailsIsClosedAndNotInstalled)
{
    savePassword("a");
    auto s = queueSession("a");
    // Such a session has to list its folders before it is installed, so the failure below leaves
    // nothing to install.
    s->imap = false;
    s->foldersFailure = std::make_exception_ptr(MailServiceError::sendFailed("LIST refused"));
    runTask(store->sessions().connect(*store->directory().account("a")));
    EXPECT_EQ(statusOf("a"), MailStore::AccountStatus::Kind::failed);
    EXPECT_FALSE(store->directory().session("a"));
    // Waited for rather than checked directly, so the closing may come after connect() has
    // returned.
    EXPECT_TRUE(waitUntil([&] { return s->closed; }));

    // A listing that passes the time limit fails the same way.
    StoreTuning tuning = store->tuning();
    // The limit of 30 ms passes well before the 500 ms the listing takes. Only this value changes;
    // the rest of the tuning is written back as it was read.
    tuning.loadTimeout = std::chrono::milliseconds(30);
    store->setTuning(tuning);
    auto slow = queueSession("a");
    slow->imap = false;
    slow->foldersDelay = std::chrono::milliseconds(500);
    runTask(store->sessions().connect(*store->directory().account("a")));
    // The message is that of a timeout, which tells this failure from the refused listing above.
    EXPECT_EQ(store->folderSyncState().status().value("a"), MailStore::AccountStatus::failed(describeMailError(MailServiceError::timedOut())));
    EXPECT_TRUE(waitUntil([&] { return slow->closed; }));
}

TEST_F(ConnectingTest, NetworkTroubleIsReportedFromTheThirdFailureInARowAndARefusalAtOnce)
{
    // The flags belong to the class, not to an object, so what an earlier test left would
    // otherwise carry over.
    NetworkWatcher::resetFlags();
    savePassword("a");
    // Every attempt fails and is counted, and the account is kept waiting each time. Reports stay
    // at 0 after the first and second failure and go to 1 after the third.
    for (int i = 1; i <= 3; ++i) {
        queueSession("a")->openFailure = std::make_exception_ptr(
            MailServiceError::unreachable("imap.example.com", 993, MailServiceError::Unreachable::noAnswer));
        runTask(store->sessions().connect(*store->directory().account("a")));
        EXPECT_EQ(statusOf("a"), MailStore::AccountStatus::Kind::failed);
        EXPECT_TRUE(store->sessions().waitingAccounts().contains("a"));
        EXPECT_EQ(store->sessions().signInFailures().value("a"), i);
        EXPECT_EQ(reports.size(), i < 3 ? 0 : 1) << i;
    }
    // The report carries the length of the run, 3, so it can be told from a single failure.
    EXPECT_EQ(reports.last().extras.value("sign_ins_in_a_row").toInt(), 3);
    EXPECT_EQ(reports.last().operation, "connect(_:)");

    // A refusal does not depend on the run of network failures: it adds the second report by
    // itself and takes the account off the waiting ones.
    queueSession("a")->openFailure = std::make_exception_ptr(MailServiceError::signInRefused("wrong password"));
    runTask(store->sessions().connect(*store->directory().account("a")));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_FALSE(store->sessions().waitingAccounts().contains("a"));

    // A connection that reaches its end forgets the failures.
    queueSession("a");
    // Reaching the end clears the count, so a later network failure would start from one again.
    runTask(store->sessions().connect(*store->directory().account("a")));
    EXPECT_TRUE(store->sessions().signInFailures().isEmpty());
    EXPECT_FALSE(store->sessions().waitingAccounts().contains("a"));
}

TEST_F(ConnectingTest, ASignInTheServerHungUpOnSaysSoAndOnlyTheMachinesNetworkSaysOffline)
{
    NetworkWatcher::resetFlags();   // the machine's network is up
    savePassword("a");
    // The failures are plain runtime errors, so only their text can tell them apart. The first two
    // speak of a lost network connection but must be put down to the server; only the unreachable
    // network may be called offline.
    const struct Case {
        const char *failure;
        const char *says;
    } cases[] = {
        {"The network connection was lost", "closed the connection on port"},
        {"The network connection was lost: the server said BYE: going away", "closed the connection on port"},
        {"The server closed the connection: remote host closed", "closed the connection on port"},
        {"Network is unreachable: no route", "seems to be offline"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        queueSession("a")->openFailure = std::make_exception_ptr(std::runtime_error(c.failure));
        runTask(store->sessions().connect(*store->directory().account("a")));
        const MailStore::AccountStatus status = store->folderSyncState().status().value("a");
        EXPECT_EQ(status.kind, MailStore::AccountStatus::Kind::failed);
        // Only a part of the message is compared, which leaves the wording around it free.
        EXPECT_TRUE(status.message.contains(QLatin1String(c.says))) << status.message.toStdString();
    }
}

TEST_F(ConnectingTest, ListedFoldersReplaceTheAccountsOwnKeepWhatAnEmptyListingWouldWipeAndTakeChosenRoles)
{
    // The other account's folder is placed first, so that its position can be checked after the
    // listing is taken.
    store->directoryChanges().setFolders({makeFolder("b|INBOX", "b", MailFolder::Role::inbox, "INBOX"),
                       makeFolder("a|INBOX", "a", MailFolder::Role::inbox, "INBOX")});
    LogCapture log;
    // An empty listing is logged and otherwise ignored. Taking it literally would remove the
    // account's inbox.
    store->directoryChanges().takeListedFolders({}, "a");
    EXPECT_EQ(log.count("the server listed none"), 1);
    EXPECT_TRUE(store->directory().folder("a|INBOX"));

    // The key is the account ID, a bar and the role; the value is the path of the folder chosen
    // for it.
    prefs->setChosenRoleFolders({{"a|archive", "Done"}});
    store->directoryChanges().takeListedFolders({{"INBOX", "INBOX", MailFolder::Role::inbox, "/"},
                               {"Archive", "Archive", MailFolder::Role::archive, "/"},
                               {"Done", "Done", MailFolder::Role::custom, "/"}},
                              "a");
    // The user's choice wins over the role the server gives. Archive falls back to a custom
    // folder, so the account does not end up with two folders in one role.
    EXPECT_EQ(store->directory().roleFolder(MailFolder::Role::archive, "a")->id(), "a|Done");
    EXPECT_EQ(store->directory().folder("a|Archive")->role, MailFolder::Role::custom);
    EXPECT_EQ(store->directory().folders().first().id(), "b|INBOX");   // other accounts keep their place

    int told = 0;
    // The comparison adds 1 for a change of the folders and 0 for any other property.
    QObject::connect(&store->storeSignals(), &StoreSignals::changed, [&](MailStore::Property p) { told += p == MailStore::Property::folders; });
    // The same listing a second time changes nothing, so nobody may be told. This includes the
    // chosen role, which must be applied before old and new folders are compared.
    store->directoryChanges().takeListedFolders({{"INBOX", "INBOX", MailFolder::Role::inbox, "/"},
                               {"Archive", "Archive", MailFolder::Role::archive, "/"},
                               {"Done", "Done", MailFolder::Role::custom, "/"}},
                              "a");
    EXPECT_EQ(told, 0);
}

TEST_F(ConnectingTest, AFolderGoneFromTheServerLeavesWithItsMailWhenTheAccountConnects)
{
    // The folder that will vanish is given everything that could outlive it: mail, a loaded mark
    // and the selection.
    store->directoryChanges().setFolders({makeFolder("a|INBOX", "a", MailFolder::Role::inbox, "INBOX"),
                       makeFolder("a|Old", "a", MailFolder::Role::custom, "Old")});
    put({makeMessage("a|Old", 1, "a"), makeMessage("a|INBOX", 2, "a")});
    store->folderSyncState().setLoadedFolders({"a|Old", "a|INBOX"});
    store->listState().selectMailbox(Mailbox::folder("a|Old"));
    savePassword("a");
    queueSession("a");   // lists the standard folders, without Old
    runTask(store->sessions().connect(*store->directory().account("a")));
    // All traces of Old go together, while the inbox keeps its mail. The selection falls back to
    // All Inboxes, since it would otherwise point to a folder that no longer exists.
    EXPECT_FALSE(store->directory().folder("a|Old"));
    EXPECT_FALSE(store->message("a|Old|1"));
    EXPECT_TRUE(store->message("a|INBOX|2"));
    EXPECT_FALSE(store->folderSyncState().loadedFolders().contains("a|Old"));
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
}

TEST_F(ConnectingTest, StartingOpensEveryAccountAndNoServiceConnectsNothing)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")});
    // The store from SetUp() was made when there was one account, so it is replaced by one that
    // starts with both.
    store.reset();
    MailStore &s = makeWatchedStore();
    savePassword("a");
    queueSession("a");
    runTask(s.start());
    EXPECT_EQ(statusOf("a"), MailStore::AccountStatus::Kind::ready);
    // Account b has no password and fails for that reason alone; it does not keep a from becoming
    // ready.
    EXPECT_EQ(s.folderSyncState().status().value("b"), MailStore::AccountStatus::failed("No password saved for this account."));

    store.reset();
    MailStore &bare = makeStore();
    // Without a mail service connect() leaves no status at all, not even a failed one.
    runTask(bare.sessions().connect(*bare.directory().account("a")));
    EXPECT_TRUE(bare.folderSyncState().status().isEmpty());
}

TEST_F(ConnectingTest, ASnoozeDueAtTheStartWakesWhileTheInboxPreviewsAreStillComing)
{
    store->directoryChanges().setFolders({makeFolder("a|INBOX", "a", MailFolder::Role::inbox, "INBOX"),
                                          makeFolder("a|Snoozed", "a", MailFolder::Role::custom, "Snoozed")});
    // The message lies in the Snoozed folder under the same Message-ID as the snooze record, which
    // names the message by that ID and not by its UID.
    put({makeMessage("a|Snoozed", 7, "a", 1, [](MailMessageFields &f) {
        f.subject = "Lunch";
        f.messageID = QStringLiteral("<lunch@example.org>");
        f.snippet = "Lunch at noon";
    })});
    // As the last run left it: due, and the timer not armed yet.
    store->snoozing().setRecords({Snooze{"a", "<lunch@example.org>", Date::now().addingSeconds(-1), "INBOX", "Lunch"}});
    savePassword("a");
    auto s = std::make_shared<HeldPreviewsSession>();
    s->folderList = standardFolders();
    // The server must list Snoozed too, or the folder and its mail would be dropped as gone once
    // the list is taken.
    s->folderList.append({"Snoozed", "Snoozed", MailFolder::Role::custom, "/"});
    FolderPage inbox;
    // Forty messages give the inbox previews to ask for, which is where this session holds the
    // loading up.
    for (quint32 uid = 1; uid <= 40; ++uid)
        inbox.messages.append(makeRemote(uid, QStringLiteral("Mail %1").arg(uid)));
    inbox.total = 40;
    inbox.uidValidity = 7;
    s->pages["INBOX"] = {inbox};
    FolderPage snoozed;
    snoozed.messages = {makeRemote(7, "Lunch")};
    // The server's copy needs the same Message-ID as well, so that it still matches the record
    // after the folder is loaded.
    snoozed.messages[0].messageID = QStringLiteral("<lunch@example.org>");
    snoozed.total = 1;
    snoozed.uidValidity = 9;
    s->pages["Snoozed"] = {snoozed};
    sessions["a"].push_back(s);

    // Runs beside the test, since runTask() would return only at the end of start(), and release()
    // could not be called before that.
    TaskHandle starting = TaskHandle::spawn([this](CancellationToken) -> QCoro::Task<void> { co_await store->start(); });
    // The record disappears when the snooze has woken. That it does so with the previews still
    // held is the point of the test.
    ASSERT_TRUE(waitUntil([&] { return store->snoozing().records().isEmpty(); }));
    EXPECT_FALSE(s->released);
    // Shows that the previews had really been asked for and were waiting. Without this the test
    // would also pass if the snooze had simply come first.
    EXPECT_GT(s->inboxPreviewsAsked, 0);
    // Lets the held requests go, so that start() can finish before the test ends and the store it
    // uses goes away.
    s->release();
    EXPECT_TRUE(waitUntil([&] { return starting.isFinished(); }));
}

} // namespace
