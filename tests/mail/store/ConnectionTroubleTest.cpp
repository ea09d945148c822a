// The quiet line of passing connection trouble: when a run of failed
// listings is told, what it says, and that it goes with the account's next
// good listing without touching the store's error line.

#include "ReloadFixture.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailErrors.h"
#include "mail/store/ConnectionTrouble.h"
#include "mail/store/FolderListing.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

const QString reaching = QStringLiteral("Can't reach %1 right now; trying again…");

} // namespace

TEST(ConnectionTroubleRules, ARunIsToldAfterItsGraceOrASecondFailureAndEndsWithItsAccount)
{
    QSet<QString> present{"a", "b", "c"};
    ConnectionTrouble trouble([&](const QString &id) { return present.contains(id); });
    QSignalSpy told(&trouble, &ConnectionTrouble::lineChanged);
    trouble.setGrace(1h);

    // One failure the next try may mend: nothing yet.
    trouble.failed("a", "imap.a.example", false);
    EXPECT_TRUE(trouble.isTroubled("a"));
    EXPECT_EQ(trouble.line(), QString());
    EXPECT_EQ(told.count(), 0);
    // The second in a row is told.
    trouble.failed("a", "imap.a.example", false);
    EXPECT_EQ(trouble.line(), reaching.arg("imap.a.example"));
    EXPECT_EQ(told.count(), 1);
    // A third changes nothing that shows.
    trouble.failed("a", "imap.a.example", false);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(trouble.failures("a"), 3);

    // Another account's run joins the line once it is told, in the order the runs began.
    trouble.failed("b", "imap.b.example", false);
    EXPECT_EQ(trouble.line(), reaching.arg("imap.a.example"));
    trouble.failed("b", "imap.b.example", false);
    EXPECT_EQ(trouble.line(), reaching.arg("imap.a.example, imap.b.example"));
    // A good listing of one account ends its run alone.
    trouble.cleared("a");
    EXPECT_FALSE(trouble.isTroubled("a"));
    EXPECT_EQ(trouble.line(), reaching.arg("imap.b.example"));
    // A removed account is not told, whatever its run.
    present.remove("b");
    EXPECT_EQ(trouble.line(), QString());
    present.insert("b");

    // With no network at all, that is what the line says.
    trouble.failed("c", "imap.c.example", true);
    trouble.failed("c", "imap.c.example", true);
    EXPECT_TRUE(trouble.line().startsWith("You're offline."));
    trouble.cleared("c");

    // After the grace, the first failure is told at once; a wake ends every run.
    trouble.setGrace(0ms);
    trouble.failed("a", "imap.a.example", false);
    EXPECT_EQ(trouble.line(), reaching.arg("imap.b.example, imap.a.example"));
    const int before = told.count();
    trouble.clear();
    EXPECT_EQ(trouble.line(), QString());
    EXPECT_EQ(told.count(), before + 1);
    // Clearing an account with no run tells nothing.
    trouble.cleared("a");
    EXPECT_EQ(told.count(), before + 1);
}

// Two accounts on one server: the line over one account's list tells only
// its own trouble, the line over both tells either's.
TEST(ConnectionTroubleRules, AListOfSomeAccountsIsToldOnlyTheirTrouble)
{
    ConnectionTrouble trouble([](const QString &) { return true; });
    trouble.setGrace(0ms);
    trouble.failed("a", "127.0.0.1", false);
    const QString told = reaching.arg("127.0.0.1");
    EXPECT_EQ(trouble.line(), told);
    EXPECT_EQ(trouble.line(QSet<QString>{"a"}), told);
    EXPECT_EQ(trouble.line(QSet<QString>{"b"}), QString());
    EXPECT_EQ(trouble.line(QSet<QString>{"a", "b"}), told);
}

TEST(ConnectionTroubleRules, TheGraceRunsOutByItself)
{
    ConnectionTrouble trouble([](const QString &) { return true; });
    trouble.setGrace(30ms);
    QSignalSpy told(&trouble, &ConnectionTrouble::lineChanged);
    trouble.failed("a", "imap.a.example", false);
    EXPECT_EQ(trouble.line(), QString());
    // No second failure comes: the line shows when the grace is up.
    ASSERT_TRUE(waitUntil([&] { return told.count() == 1; }, 5s));
    EXPECT_EQ(trouble.line(), reaching.arg("imap.a.example"));
}

class ConnectionTroubleTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore(true);
        standardAccounts();
        QList<MailAccount> accounts = store->directory().accounts();
        for (MailAccount &a : accounts)
            a.server.host = "imap." + a.id + ".example";
        store->directoryChanges().setAccounts(accounts);
        session = std::make_shared<ReloadSession>();
        store->sessions().put("a", session);
        StoreTuning tuning = store->tuning();
        tuning.loadRetryDelays = {1ms, 1ms, 1ms};
        store->setTuning(tuning);
        store->loadTrouble().connection().setGrace(1h);
    }
    bool fail(const QString &folderID, std::exception_ptr e)
    {
        session->listingThrows = {e};
        return runTask(store->folderListing().reload(folderID, false, false));
    }
    std::shared_ptr<ReloadSession> session;
};

TEST_F(ConnectionTroubleTest, PassingTroubleOfAListingIsToldQuietlyAndGoesWithTheAccountsNextGoodListing)
{
    MailStore &s = *store;
    ConnectionTrouble &trouble = s.loadTrouble().connection();
    using U = MailServiceError::Unreachable;
    const auto noAnswer = failure(MailServiceError::unreachable("imap.a.example", 993, U::noAnswer));

    // Failures that are not passing connection trouble never start a run.
    struct Case {
        const char *name;
        std::exception_ptr error;
    };
    const QList<Case> notTrouble = {
        {"cancelled", failure(CancelledError())},
        {"the server's limit", failure(MailServiceError::throttled("imap.a.example", Date::now().addingSeconds(60)))},
        {"refused", failure(MailServiceError::unreachable("imap.a.example", 993, U::refused))},
        {"a refused sign-in", failure(MailServiceError::signInRefused("Invalid credentials"))},
    };
    for (const Case &c : notTrouble) {
        fail("a/Archive", c.error);
        EXPECT_FALSE(trouble.isTroubled("a")) << c.name;
    }
    // Through the time away nothing counts.
    s.inboxWatches().setAway(true);
    fail("a/Archive", noAnswer);
    EXPECT_FALSE(trouble.isTroubled("a"));
    s.inboxWatches().setAway(false);
    s.notices().setLastError(std::nullopt);

    // One passing failure: counted, not told yet; the second is told, by the account's server.
    fail("a/Archive", noAnswer);
    EXPECT_EQ(trouble.failures("a"), 1);
    EXPECT_EQ(trouble.line(), QString());
    fail("a/INBOX", noAnswer);
    EXPECT_EQ(trouble.line(), reaching.arg("imap.a.example"));
    // The error line keeps its own rule: passing trouble is not shown there.
    EXPECT_FALSE(s.notices().lastError());

    // A real error shows in the error line beside it, and outlives it.
    s.notices().setError(QStringLiteral("Couldn't move the message"), MailStore::ErrorKind::problem);
    // A good listing of any folder of the account ends the run.
    session->pages["Spam"] = {FolderPage{}};
    session->pages["Spam"].first().uidValidity = 3;
    EXPECT_TRUE(runTask(s.folderListing().reload("a/Spam")));
    EXPECT_FALSE(trouble.isTroubled("a"));
    EXPECT_EQ(trouble.line(), QString());
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_EQ(*s.notices().lastError(), "Couldn't move the message");

    // Coming back from sleep starts afresh.
    fail("a/Archive", noAnswer);
    fail("a/Archive", noAnswer);
    EXPECT_FALSE(trouble.line().isEmpty());
    s.loadTrouble().clear();
    EXPECT_EQ(trouble.line(), QString());
}
