// The accounts' sessions on their own, over a real directory (secrets,
// pauses, folders), folder sync state, notices, kept writes, kept drafts and
// unfinished moves across accounts, with the rest of the store side scripted
// (taking in folders, the listing and watching after a connection) and
// scripted sessions opened through the real mail service:
// the order of a connection's steps,
// early installation of IMAP sessions, counting failed sign-ins, replacing a
// session, and a connection that outlives its owner.

#include "SmallOwners.h"
#include "WatchFixture.h"
#include "mail/model/MailErrors.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderSyncState.h"
#include "QuietKeptWrites.h"
#include "QuietDrafts.h"
#include "mail/database/MailCache.h"
#include "mail/model/MailLabels.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/network/NetworkWatcher.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using Status = store::AccountStatus;

// The keychain answers later.
class LateSecrets : public InMemorySecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        co_await sleepFor(1ms);
        co_return co_await InMemorySecretStore::read(std::move(name));
    }
};

// A session that notes, as a step, a draft going up and a message looked for
// by its Message-ID.
class StepSession : public WatchedSession {
public:
    explicit StepSession(QStringList &steps) : steps(steps) {}
    QStringList &steps;

    QCoro::Task<std::optional<UID>> append(OutgoingMessage, QString folder, bool) override
    {
        steps.append(QStringLiteral("draft up to ") + folder);
        co_return UID(1);
    }
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString, QString folder, int) override
    {
        steps.append(QStringLiteral("looked in ") + folder);
        co_return {};
    }
};

class AccountSessionsTest : public ::testing::Test,
                            public FolderLists,
                            public ConnectionSteps {
public:
    StoreTuning tuning;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    std::shared_ptr<LateSecrets> secrets = std::make_shared<LateSecrets>();
    StoreDirectory directory{&prefs, secrets};
    std::shared_ptr<ImapMailService> service = std::make_shared<ImapMailService>();
    std::deque<std::shared_ptr<WatchedSession>> queued;
    QList<ImapSessionParts> opened;
    MailAccount account = makeAccount("a", "me@example.com");
    QStringList steps;                       // the statuses set and what the store side was asked, in order
    QList<QPair<QString, bool>> reports;     // operation, force
    QVariantMap reportExtras;                // the last report's
    int waitingTold = 0;
    // What the sessions announce; each change of the accounts waiting to sign in again is counted.
    StoreSignals storeSignals;
    QMetaObject::Connection waitingHeard =
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](StoreSignals::Property property) {
            if (property == StoreSignals::Property::waitingAccounts)
                ++waitingTold;
        });
    BackgroundTasks background;
    void syncStateChanged(FolderSyncState::Change change)
    {
        if (change == FolderSyncState::Change::status)
            steps.append(syncState.status().contains("a") ? QStringLiteral("status %1").arg(int(status("a").kind))
                                                           : QStringLiteral("status none"));
    }
    QMetaObject::Connection syncHeard = QObject::connect(
        &storeSignals, &StoreSignals::changed, [this](FolderSyncState::Change change) { syncStateChanged(change); });
    FolderSyncState syncState{storeSignals};
    ShownNotices notices{directory};
    QuietKeptWrites kept{directory, tuning};
    // Whether the machine is away.
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, stored, syncState, tuning, notices.owner, underway}, later};
    // The work that waits for a connection: drafts kept on this device, and
    // moves across accounts a quit left unfinished (in the later table).
    QuietDrafts draftCopies;
    Relisted relisted;   // the Drafts folder listed again once a draft went up
    HeardTells tells;
    KeptDrafts drafts{tells.storeSignals, directory, notices.owner, nullptr, relisted.owner};
    MailCache cache{dir.filePath("Mail"), false};
    StoredMessages stored;
    MailLabels labels;
    MoveUndo undo;
    TableCommits commits{stored};
    MovesAcross across{commits, StoreGround{background, directory, stored, syncState, tuning, notices.owner, underway},
                       undo.owner, &cache, labels, notices.hooks};
    std::unique_ptr<AccountSessions> sessions = make();

    AccountSessionsTest()
    {
        runTask(secrets->write("pw", SecretStore::accountPasswordName("a")));
        notices.hooks.onErrorReport = [this](const store::ErrorReport &report) {
            reports.append({report.operation, report.force});
            reportExtras = report.extras;
        };
        service->timeout = 5s;
        service->makers.imap = [this](ImapSessionParts parts) -> std::shared_ptr<ImapSessionOpening> {
            opened.append(parts);
            std::shared_ptr<WatchedSession> s = queued.empty() ? std::make_shared<StepSession>(steps) : queued.front();
            if (!queued.empty())
                queued.pop_front();
            return std::make_shared<OpeningSession>(s);
        };
        sessions->setService(service);
    }

    std::unique_ptr<AccountSessions> make()
    {
        directory.setAccounts({account});
        return std::make_unique<AccountSessions>(*this, *this, storeSignals, background, directory, syncState, notices.owner,
                                                 kept, watches, drafts, across, tuning);
    }
    void takeListedFolders(const QList<RemoteFolder> &listed, const QString &) override
    {
        steps.append(QStringLiteral("folders %1").arg(listed.size()));
    }
    void setFolders(QList<MailFolder>) override {}
    QCoro::Task<void> loadConnectedFirst(QString) override
    {
        steps.append("load first");
        co_return;
    }
    QCoro::Task<void> afterConnected(QString) override
    {
        steps.append("connected");
        co_return;
    }

    // A draft of the account kept on this device, and a move of one of its
    // messages to itself left between the copy and the removal.
    void leaveWork()
    {
        drafts.setCopies(&draftCopies);
        drafts.keep(plainDraft("a", "Plans"));
        const QJsonObject row{{"key", "k1"},           {"sourceAccountID", "a"}, {"sourcePath", "INBOX"},
                              {"uid", 4},              {"messageID", "<m@x>"},   {"targetAccountID", "a"},
                              {"targetPath", "Archive"}};
        cache.saveLaterJsonBlocking(row, "across", "k1");
    }

    Status status(const QString &id) const { return syncState.status().value(id); }
    void setStatus(const QString &id, Status s) { syncState.setStatus(id, std::move(s)); }
    void giveInbox() { directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX")}); }
    // A write of the account kept for its session; retrying it is a step.
    void keepWrite()
    {
        store::KeptWrite write;
        write.what = "Couldn't mark the message";
        write.accountID = "a";
        write.write = [this]() -> QCoro::Task<void> {
            steps.append("retry kept");
            co_return;
        };
        kept.keep(std::move(write));
    }

    std::shared_ptr<WatchedSession> queue(bool imap = true)
    {
        std::shared_ptr<WatchedSession> s = std::make_shared<StepSession>(steps);
        s->imap = imap;
        s->folderList = {{"INBOX", "INBOX", MailFolder::Role::inbox, "/"}, {"Sent", "Sent", MailFolder::Role::sent, "/"}};
        queued.push_back(s);
        return s;
    }
    void connect() { runTask(sessions->connect(account)); }
};

TEST_F(AccountSessionsTest, ConnectingTakesItsStepsInOrderAndEndsReadyWithFailuresForgotten)
{
    // A session that lists its folders before it is installed.
    auto s = queue(false);
    leaveWork();
    connect();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].signIn.password, "pw");
    EXPECT_FALSE(opened[0].hasSignedIn);
    // Last, the work that waited: the kept draft goes up (replacing a copy
    // an earlier upload may have left), then the move is finished.
    EXPECT_EQ(steps, (QStringList{"status 1", "status 2", "folders 2", "load first", "connected",
                                  "draft up to Drafts", "looked in Drafts", "looked in Archive"}));
    EXPECT_TRUE(sessions->has("a"));
    EXPECT_EQ(s->foldersAsked, 1);

    // An IMAP account whose inbox is known works before its folder list
    // comes, signs in as one that has, and a listing that fails keeps the
    // folders it had.
    giveInbox();
    steps.clear();
    auto early = queue(true);
    early->foldersFailure = std::make_exception_ptr(MailServiceError::sendFailed("LIST refused"));
    LogCapture log;
    leaveWork();
    connect();
    EXPECT_TRUE(opened.last().hasSignedIn);
    EXPECT_EQ(steps, (QStringList{"status 1", "status 2", "load first", "connected", "draft up to Drafts",
                                  "looked in Drafts", "looked in Archive"}));
    EXPECT_EQ(log.count("the kept ones stand"), 1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], qMakePair(QStringLiteral("connect(_:)"), false));
    // The replaced session is closed.
    EXPECT_TRUE(waitUntil([&] { return s->closed; }));
    EXPECT_FALSE(early->closed);

    // A failed account signs in as if for the first time.
    setStatus("a", Status::failed("x"));
    queue(true);
    connect();
    EXPECT_FALSE(opened.last().hasSignedIn);
}

// The sessions register with the watches: checking a failed account's inbox
// connects it again first, and a check after the sessions are gone leaves it.
TEST_F(AccountSessionsTest, TheWatchesConnectAFailedAccountThroughTheSessions)
{
    setStatus("a", Status::failed("x"));
    queue(true);
    EXPECT_TRUE(runTask(watches.checkInbox(account, true, true)));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(status("a"), Status::ready());

    setStatus("a", Status::failed("x"));
    sessions.reset();
    EXPECT_FALSE(runTask(watches.checkInbox(account, true, true)));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AccountSessionsTest, WithoutASecretOrWhilePausedNothingOpens)
{
    runTask(secrets->remove(SecretStore::accountPasswordName("a")));
    connect();
    EXPECT_EQ(status("a"), Status::failed("No password saved for this account."));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(sessions->signInFailures().isEmpty());

    runTask(secrets->write("pw", SecretStore::accountPasswordName("a")));
    prefs.setPausedAccounts({"a"});
    steps.clear();
    connect();
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(opened.isEmpty());

    // Without a service nothing connects, and signing in fails.
    prefs.setPausedAccounts({});
    sessions->setService(nullptr);
    connect();
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_THROW(runTask(sessions->signIn(account, "pw", false)), MailServiceError);
}

TEST_F(AccountSessionsTest, PassingTroubleWaitsAndIsReportedOnceItLastsARefusalAtOnce)
{
    NetworkWatcher::resetFlags();
    const auto unreachable = [] {
        return std::make_exception_ptr(
            MailServiceError::unreachable("imap.example.com", 993, MailServiceError::Unreachable::noAnswer));
    };
    for (int i = 1; i <= 3; ++i) {
        queue()->openFailure = unreachable();
        connect();
        EXPECT_EQ(status("a").kind, Status::Kind::failed);
        EXPECT_TRUE(sessions->waitingAccounts().contains("a"));
        EXPECT_EQ(sessions->signInFailures().value("a"), i);
        // Passing trouble is reported only once it lasts, and then forced.
        ASSERT_EQ(reports.size(), i == 3 ? 1 : 0) << i;
        if (i == 3) {
            EXPECT_TRUE(reports.takeFirst().second);
            EXPECT_EQ(reportExtras.value("sign_ins_in_a_row"), 3);
        }
    }
    EXPECT_EQ(waitingTold, 1);
    EXPECT_FALSE(sessions->has("a"));

    // Away (asleep), lasting trouble is not pressed on the user.
    watches.goAway();
    queue()->openFailure = unreachable();
    connect();
    EXPECT_TRUE(reports.isEmpty());
    watches.comeBack();

    // A refusal leaves the waiting accounts.
    queue()->openFailure = std::make_exception_ptr(MailServiceError::signInRefused("wrong password"));
    connect();
    EXPECT_FALSE(sessions->waitingAccounts().contains("a"));
    EXPECT_EQ(waitingTold, 2);
    ASSERT_EQ(reports.size(), 1);   // shown at once
    EXPECT_FALSE(reports.takeFirst().second);

    // A connection that reaches its end forgets the failures.
    queue()->openFailure = unreachable();
    connect();
    EXPECT_EQ(waitingTold, 3);
    queue();
    connect();
    EXPECT_TRUE(sessions->signInFailures().isEmpty());
    EXPECT_FALSE(sessions->waitingAccounts().contains("a"));
    EXPECT_EQ(waitingTold, 4);
}

TEST_F(AccountSessionsTest, ASessionWhoseFolderListFailsOrTakesTooLongIsClosedAndNotInstalled)
{
    auto s = queue(false);
    s->foldersFailure = std::make_exception_ptr(MailServiceError::sendFailed("LIST refused"));
    connect();
    EXPECT_EQ(status("a").kind, Status::Kind::failed);
    EXPECT_FALSE(sessions->has("a"));
    EXPECT_TRUE(waitUntil([&] { return s->closed; }));
    EXPECT_FALSE(steps.contains("load first"));

    tuning.loadTimeout = 30ms;
    auto slow = queue(false);
    slow->foldersDelay = 500ms;
    connect();
    EXPECT_EQ(status("a"), Status::failed(describeMailError(MailServiceError::timedOut())));
    EXPECT_TRUE(waitUntil([&] { return slow->closed; }));
}

TEST_F(AccountSessionsTest, AdoptingReplacesAndClosesTheOldSessionAndRetriesKeptWrites)
{
    auto first = std::make_shared<WatchedSession>();
    auto second = std::make_shared<WatchedSession>();
    runTask(sessions->adopt(first, std::nullopt, "a"));
    EXPECT_EQ(steps, QStringList{"status 2"});
    // The same session again closes nothing.
    runTask(sessions->adopt(first, std::nullopt, "a"));
    keepWrite();
    runTask(sessions->adopt(second, QList<RemoteFolder>{}, "a"));
    EXPECT_EQ(sessions->session("a"), second);
    EXPECT_TRUE(waitUntil([&] { return first->closed; }));
    EXPECT_FALSE(second->closed);
    EXPECT_TRUE(waitUntil([&] { return steps.contains("retry kept"); }));
    EXPECT_TRUE(steps.contains("folders 0"));

    // Taking a session closes nothing.
    EXPECT_EQ(sessions->take("a"), second);
    EXPECT_FALSE(sessions->has("a"));
    EXPECT_FALSE(second->closed);
}

TEST_F(AccountSessionsTest, AConnectionThatOutlivesItsOwnerClosesItsSessionAndTouchesNothing)
{
    auto s = queue(false);
    s->foldersDelay = 100ms;
    TaskHandle task = TaskHandle::spawn([this](CancellationToken) -> QCoro::Task<void> {
        co_await sessions->connect(account);
    });
    ASSERT_TRUE(waitUntil([&] { return s->foldersAsked == 1; }));
    sessions.reset();
    steps.clear();
    EXPECT_TRUE(waitUntil([&] { return s->closed; }));
    runTask(task.join());
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(AccountSessionsTest, RequestBudgetsByProvider)
{
    MailAccount gmailPassword = makeAccount("g", "me@gmail.com");
    gmailPassword.server.host = "imap.gmail.com";
    MailAccount gmailGoogle = gmailPassword;
    gmailGoogle.signIn = MailAccount::SignIn::google;
    MailAccount yahoo = makeAccount("y", "me@yahoo.com");
    yahoo.server.host = "imap.mail.yahoo.com";
    const QList<QPair<std::optional<MailAccount>, int>> cases = {
        {std::nullopt, 200}, {gmailPassword, 30}, {gmailGoogle, 200}, {yahoo, 30}, {makeAccount("o", "me@example.org"), 200},
    };
    for (const auto &[given, budget] : cases)
        EXPECT_EQ(AccountSessions::requestBudget(given), budget) << (given ? given->id.toStdString() : std::string("none"));
    // By id, through the host.
    EXPECT_EQ(sessions->requestBudget("a"), 200);
    EXPECT_EQ(sessions->requestBudget("nobody"), 200);
}

} // namespace
} // namespace qb::test
