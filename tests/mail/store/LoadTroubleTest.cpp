// Failed listings on their own, over a real directory, notices and folder
// management and a scripted store side for the rest: passing trouble
// is counted per folder and shown only once it lasts, never through the time
// away; a good listing ends the run and takes off the line only the text its
// failure put there; a folder the server no longer has is told only while
// the folder list still holds it.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailErrors.h"
#include "mail/model/TurnGivenUp.h"
#include "platform/imap/ImapErrors.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using store::ErrorKind;

struct TroubleScene {
    StoreTuning tuning;
    MailAccount account = makeAccount("a", "ann@example.com");
    MailFolder archive = makeFolder("a/Archive", "a");
    struct Report {
        bool shown = false;
        bool force = false;
        QVariantMap extras;
    };
    QList<Report> reports;
    StoreDirectory directory;
    ShownNotices notices{directory};
    // The account's folders read again from its server take the directory's place.
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    ReadFolders folderReads{directory, chosen.owner, &directory};
    // Whether the machine is away, and when it came back.
    BackgroundTasks background;
    UntoldSyncState syncTells;
    FolderSyncState syncState{syncTells};
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, messages, syncState, tuning, notices.owner, underway}, later};
    // What was known of the archive: seven listed messages and one not yet, of twelve.
    StoredMessages messages;
    SteadyAccounts accounts;
    std::unique_ptr<LoadTrouble> trouble;

    TroubleScene()
    {
        directory.setAccounts({account});
        directory.setFolders({archive});
        directory.putSession("a", session);
        serverLists(true);
        notices.hooks.onErrorReport = [this](const store::ErrorReport &report) {
            reports.append({report.shown, report.force, report.extras});
        };
        for (quint32 uid = 1; uid <= 8; ++uid)
            messages.append(makeMessage(archive.id(), uid, "a", 0, [&](MailMessageFields &f) {
                if (uid == 8)
                    f.uid.reset();
            }));
        syncState.setTotal(archive.id(), 12);
        trouble = std::make_unique<LoadTrouble>(
            accounts, StoreGround{background, directory, messages, syncState, tuning, notices.owner, underway}, watches,
            folderReads.owner);
        trouble->tellAccounts(&accounts);
    }
    // What the server lists: the inbox, and the archive while `listed`.
    void serverLists(bool listed)
    {
        session->folderList = {RemoteFolder{"INBOX", "INBOX", MailFolder::Role::inbox, QStringLiteral("/")}};
        if (listed)
            session->folderList.append(RemoteFolder{archive.path, archive.serverName, archive.role, archive.delimiter});
    }
    // The error line.
    const std::optional<QString> &line() const { return notices.owner.lastError(); }
    ErrorKind kind() const { return notices.owner.lastErrorKind(); }
    template<typename E>
    void fail(E error, bool quietly = false, ContinuousClock::time_point start = ContinuousClock::now())
    {
        runTask(trouble->take(std::make_exception_ptr(std::move(error)), archive, quietly, start));
    }
};

const auto notConnected = [] { return MailServiceError::sendFailed("Authenticated but not connected"); };

TEST(LoadTroubleTest, PassingTroubleIsShownOnlyOnceItLastsAndAGoodListingTakesItsTextOffTheLine)
{
    TroubleScene scene;
    scene.tuning.lastingTrouble = {3, 0s};

    // Through the time away, or started before coming back: not counted.
    scene.watches.goAway();
    scene.fail(notConnected());
    const auto before = ContinuousClock::now();
    scene.watches.comeBack();
    scene.fail(notConnected(), false, before - 1s);
    EXPECT_FALSE(scene.trouble->passing().contains("a/Archive"));
    EXPECT_FALSE(scene.trouble->failed());

    // Counted; until it lasts, nothing is shown but a failed load is kept.
    scene.fail(notConnected());
    scene.fail(notConnected());
    EXPECT_EQ(scene.trouble->passing().value("a/Archive").count, 2);
    EXPECT_FALSE(scene.line());
    ASSERT_TRUE(scene.trouble->failed());
    EXPECT_TRUE(scene.trouble->failed()->message.isEmpty());
    EXPECT_TRUE(scene.trouble->connection().isTroubled("a"));

    // A quiet listing never shows; a shown one that lasts does, as a notice.
    scene.fail(notConnected(), true);
    EXPECT_FALSE(scene.line());
    scene.fail(notConnected());
    ASSERT_TRUE(scene.line());
    EXPECT_EQ(scene.kind(), ErrorKind::notice);
    EXPECT_EQ(scene.trouble->failed()->message, *scene.line());
    EXPECT_TRUE(scene.reports.last().shown);
    EXPECT_EQ(scene.reports.last().extras.value("load_in_a_row").toInt(), 4);
    EXPECT_EQ(scene.reports.last().extras.value("load_known").toInt(), 7);
    EXPECT_EQ(scene.reports.last().extras.value("load_total").toInt(), 12);
    EXPECT_EQ(scene.reports.last().extras.value("load_kind").toString(), "afresh");

    // Another text took the line meanwhile: the good listing leaves it there.
    scene.notices.owner.setLastError(QStringLiteral("Couldn't send"));
    scene.trouble->listed(scene.archive);
    EXPECT_EQ(scene.line(), QStringLiteral("Couldn't send"));
    EXPECT_FALSE(scene.trouble->failed());
    EXPECT_FALSE(scene.trouble->passing().contains("a/Archive"));
    EXPECT_FALSE(scene.trouble->connection().isTroubled("a"));

    // Its own text goes with it.
    scene.notices.owner.setLastError(std::nullopt);
    scene.tuning.lastingTrouble = {1, 0s};
    scene.fail(notConnected());
    ASSERT_TRUE(scene.line());
    scene.trouble->listed(scene.archive);
    EXPECT_FALSE(scene.line());

    // Lasting takes time as well as failures in a row.
    scene.tuning.lastingTrouble = {1, 1h};
    scene.fail(notConnected());
    scene.fail(notConnected());
    EXPECT_FALSE(scene.line());
}

TEST(LoadTroubleTest, EachKindOfFailureIsReportedShownOrKeptQuietByItsKind)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        bool quietly;
        bool reported;
        bool shown;            // on the error line
        bool counted;
        bool crowded;
    };
    const Case cases[] = {
        {"cancelled", std::make_exception_ptr(CancelledError()), false, false, false, false, false},
        {"the server's limit", std::make_exception_ptr(MailServiceError::throttled("imap.example.com", Date::now())),
         false, true, false, true, true},
        {"refused, quietly", std::make_exception_ptr(MailServiceError::signInRefused("bad password")), true, true,
         false, false, false},
        {"refused", std::make_exception_ptr(MailServiceError::signInRefused("bad password")), false, true, true,
         false, false},
        {"an odd answer", std::make_exception_ptr(MailServiceError::sendFailed("odd answer")), false, true, false,
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TroubleScene scene;
        runTask(scene.trouble->take(c.error, scene.archive, c.quietly, ContinuousClock::now()));
        EXPECT_EQ(!scene.reports.isEmpty(), c.reported);
        EXPECT_EQ(scene.line().has_value(), c.shown);
        if (c.shown) {
            EXPECT_TRUE(scene.line()->startsWith("Couldn't load Archive: "));
            EXPECT_EQ(scene.kind(), ErrorKind::problem);
            ASSERT_TRUE(scene.trouble->failed());
            EXPECT_EQ(scene.trouble->failed()->message, *scene.line());
        }
        EXPECT_EQ(scene.trouble->passing().contains("a/Archive"), c.counted);
        EXPECT_EQ(scene.notices.owner.isCrowded("a"), c.crowded);
    }
}

// A server that opens the folder and then never answers its FETCH: each turn
// ends another way (our limit, the library's, the turn given up for a fresh
// connection), and another folder fails between them. By the third turn the
// folder's silence is said, even for quiet listings, and not as a port
// nobody listens on.
TEST(LoadTroubleTest, AFolderTheServerStaysSilentOnIsSaidByTheThirdTurnWhateverEndedEachWait)
{
    TroubleScene scene;
    scene.account.server.host = QStringLiteral("127.0.0.1");
    const MailFolder inbox = makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX");
    scene.directory.setAccounts({scene.account});
    scene.directory.setFolders({scene.archive, inbox});
    const QList<std::exception_ptr> turns = {
        std::make_exception_ptr(TimeoutError(QStringLiteral("listing"))),
        std::make_exception_ptr(TurnGivenUp()),
        std::make_exception_ptr(imap::ImapTimeoutError(QStringLiteral("UID FETCH"))),
    };
    for (qsizetype i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(scene.line());
        runTask(scene.trouble->take(turns[i], scene.archive, true, ContinuousClock::now()));
        runTask(scene.trouble->take(std::make_exception_ptr(notConnected()), inbox, true, ContinuousClock::now()));
    }
    EXPECT_EQ(scene.trouble->passing().value("a/Archive").sameWay, 3);
    ASSERT_TRUE(scene.line());
    EXPECT_EQ(*scene.line(), "Couldn't load Archive: the server stopped answering while it sent the folder's "
                             "messages. The app keeps trying.");
    EXPECT_EQ(scene.trouble->failed()->folderID, "a/Archive");

    // The same way once more, from our own time limit of the service.
    scene.notices.owner.setLastError(std::nullopt);
    scene.fail(MailServiceError::timedOut(), true);
    EXPECT_EQ(scene.trouble->passing().value("a/Archive").sameWay, 4);
    EXPECT_TRUE(scene.line().has_value());

    // It answered: no quiet "Can't reach" over the list.
    TroubleScene silent;
    silent.fail(TimeoutError(QStringLiteral("listing")), true);
    silent.fail(TurnGivenUp(), true);
    EXPECT_FALSE(silent.trouble->connection().isTroubled("a"));
}

// A password changed elsewhere: connections dropped while it happened, then
// the server refused the sign-in. The account is told, and nothing says its
// server can't be reached.
TEST(LoadTroubleTest, ARefusedSignInGoesToTheAccountAndEndsItsConnectionTrouble)
{
    TroubleScene scene;
    const QStringList &refused = scene.accounts.refused;
    scene.fail(notConnected(), true);
    scene.fail(notConnected(), true);
    ASSERT_TRUE(scene.trouble->connection().isTroubled("a"));
    scene.fail(MailServiceError::signInRefused("[AUTHENTICATIONFAILED] Authentication failed."), true);
    EXPECT_EQ(refused, QStringList{"a"});
    EXPECT_FALSE(scene.trouble->connection().isTroubled("a"));
    EXPECT_TRUE(scene.trouble->connection().line().isEmpty());

    // The connections the refusal closed fail what follows: still not "Can't reach".
    scene.fail(notConnected(), true);
    scene.fail(notConnected(), true);
    EXPECT_FALSE(scene.trouble->connection().isTroubled("a"));

    // Listed again: the account is told, and trouble reaching it counts again.
    scene.trouble->listed(scene.archive);
    EXPECT_EQ(scene.accounts.listed, QStringList{"a"});
    scene.fail(notConnected(), true);
    EXPECT_TRUE(scene.trouble->connection().isTroubled("a"));
}

// A server that takes the connection and hangs up, on a machine whose
// network is up: said as the server's doing, not as the machine offline.
TEST(LoadTroubleTest, AServerThatHangsUpIsSaidToCloseTheConnection)
{
    TroubleScene scene;
    scene.account.server.host = QStringLiteral("127.0.0.1");
    scene.directory.setAccounts({scene.account});
    for (int i = 0; i < scene.tuning.sameFailure.count; ++i)
        scene.fail(std::runtime_error("The network connection was lost"));
    ASSERT_TRUE(scene.line());
    EXPECT_TRUE(scene.line()->contains(u"127.0.0.1 closed the connection on port")) << scene.line()->toStdString();
    EXPECT_FALSE(scene.line()->contains(u"offline"));
}

// The password mended: whichever folder of the account lists first, the
// refusal's words leave the line.
TEST(LoadTroubleTest, ARefusalSaidOverOneFolderLeavesTheLineWhenAnotherFolderOfTheAccountLists)
{
    TroubleScene scene;
    const MailFolder inbox = makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX");
    const MailFolder other = makeFolder("b/INBOX", "b", MailFolder::Role::inbox, "INBOX");
    scene.directory.setAccounts({scene.account, makeAccount("b", "bob@example.com")});
    scene.directory.setFolders({scene.archive, inbox, other});
    scene.fail(MailServiceError::signInRefused("[AUTHENTICATIONFAILED] Authentication failed."));
    ASSERT_TRUE(scene.line());
    EXPECT_TRUE(scene.line()->contains(u"refused the username or password")) << scene.line()->toStdString();

    // Another account's listing leaves it.
    scene.trouble->listed(other);
    EXPECT_TRUE(scene.line());
    scene.trouble->listed(inbox);
    EXPECT_FALSE(scene.line());
    EXPECT_FALSE(scene.trouble->failed());
}

TEST(LoadTroubleTest, AFolderTheServerNoLongerHasIsToldOnlyWhileTheFolderListStillHoldsIt)
{
    TroubleScene scene;
    const auto missing = [] { return MailServiceError::sendFailed("Mailbox doesn't exist: Archive"); };
    scene.fail(missing());
    EXPECT_EQ(scene.folderReads.listed, QStringList{"a"});
    ASSERT_TRUE(scene.line());
    EXPECT_TRUE(scene.line()->startsWith("Couldn't open Archive: the server says it doesn't exist."));
    EXPECT_EQ(scene.trouble->failed()->message, *scene.line());

    scene.notices.owner.setLastError(std::nullopt);
    scene.serverLists(false);
    scene.fail(missing());
    EXPECT_EQ(scene.folderReads.listed.size(), 2);
    EXPECT_FALSE(scene.directory.folder(scene.archive.id()));
    EXPECT_FALSE(scene.line());

    // A quiet listing reads the folder list too, and tells nothing.
    scene.serverLists(true);
    scene.fail(missing(), true);
    EXPECT_EQ(scene.folderReads.listed.size(), 3);
    EXPECT_TRUE(scene.directory.folder(scene.archive.id()));
    EXPECT_FALSE(scene.line());
}

} // namespace
} // namespace qb::test
