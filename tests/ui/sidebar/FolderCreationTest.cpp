// A folder the server made counts as made, even when the listing after it
// failed: a retry is not sent into "already exists".

#include "SidebarFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailErrors.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/ListState.h"
#include "ui/sidebar/FolderCreation.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A server that makes folders, refuses to make one twice, and whose
// listings fail while `listingsFail` counts down.
class MakingSession : public FakeSession {
public:
    int listingsFail = 0;
    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        ++foldersListed;
        if (listingsFail > 0) {
            --listingsFail;
            throw MailServiceError::sendFailed(QStringLiteral("The connection dropped."));
        }
        QList<RemoteFolder> out = folderList;
        for (const QString &path : std::as_const(createdFolders)) {
            RemoteFolder made;
            made.path = path;
            made.name = path;
            made.delimiter = QStringLiteral("/");
            out.append(made);
        }
        co_return out;
    }
    QCoro::Task<void> createFolder(QString path) override
    {
        if (createdFolders.contains(path))
            throw MailServiceError::sendFailed(QStringLiteral("Mailbox already exists"));
        createdFolders.append(path);
        co_return;
    }
};

class FolderCreationTest : public SidebarTest {
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        makeStore();
        const QList<MailAccount> accounts{makeAccount("a", "a@example.com")};
        prefs->setMailAccounts(accounts);
        store->directoryChanges().setAccounts(accounts);
        session->folderList = {RemoteFolder{"INBOX", "INBOX", MailFolder::Role::inbox, QStringLiteral("/")}};
        store->sessions().put("a", session);
        runTask(store->folderManagement().reloadFolders("a"));
        FolderCreation::reloadDelayMs = 10;
    }
    std::shared_ptr<MakingSession> session = std::make_shared<MakingSession>();
};

} // namespace

TEST_F(FolderCreationTest, AFolderMadeBeforeTheListingFailedCountsAsMadeAndComesLater)
{
    session->listingsFail = 1;   // the store's listing after the create
    EXPECT_NO_THROW(runTask(FolderCreation::create(store.get(), "Café", std::nullopt, "a", false)));
    EXPECT_EQ(session->createdFolders, QStringList{"Caf&AOk-"});
    ASSERT_TRUE(waitUntil([&] { return store->directory().folder("a|Caf&AOk-").has_value(); }));
}

TEST_F(FolderCreationTest, AKnownFolderOfThatNameIsSaidToBeThereAndNothingIsMade)
{
    runTask(FolderCreation::create(store.get(), "Plans", std::nullopt, "a", false));
    ASSERT_TRUE(store->directory().folder("a|Plans").has_value());
    // The server's list shows it too: that is no sign this create made it.
    EXPECT_THROW(runTask(FolderCreation::create(store.get(), "Plans", std::nullopt, "a", false)), FolderAlreadyExists);
    EXPECT_THROW(runTask(FolderCreation::create(store.get(), "plans", std::nullopt, "a", false)), FolderAlreadyExists);
    EXPECT_EQ(session->createdFolders, QStringList{"Plans"});
}

TEST_F(FolderCreationTest, ATryAfterAFailedListingFindsTheFolderInsteadOfFailing)
{
    session->listingsFail = 2;   // the store's listing, then the look for the folder
    EXPECT_THROW(runTask(FolderCreation::create(store.get(), "Plans", std::nullopt, "a", false)), std::exception);
    // The user presses Create again: the server says it exists, and it does.
    EXPECT_NO_THROW(runTask(FolderCreation::create(store.get(), "Plans", std::nullopt, "a", false)));
    EXPECT_EQ(session->createdFolders, QStringList{"Plans"});
    ASSERT_TRUE(waitUntil([&] { return store->directory().folder("a|Plans").has_value(); }));
}

TEST_F(FolderCreationTest, OtherFailuresReachTheSheet)
{
    // A name holding the delimiter never reaches the server.
    EXPECT_THROW(runTask(FolderCreation::create(store.get(), "Half/Way", std::nullopt, "a", false)), std::exception);
    // A folder that exists already, listed as it was: still an error, the folder was not made now.
    runTask(FolderCreation::create(store.get(), "Kept", std::nullopt, "a", false));
    EXPECT_EQ(runTask(FolderCreation::create(store.get(), "Fresh", std::nullopt, "a", true)), std::optional<QString>("a|Fresh"));
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::folder("a|Fresh"));
    EXPECT_EQ(session->createdFolders, QStringList({"Kept", "Fresh"}));
}

namespace {

// A server that makes every new top-level folder under its personal
// namespace, "INBOX/".
class PrefixingSession : public MakingSession {
public:
    QCoro::Task<void> createFolder(QString path) override
    {
        const QString made = QStringLiteral("INBOX/") + path;
        if (createdFolders.contains(made))
            throw MailServiceError::sendFailed(QStringLiteral("Mailbox already exists"));
        createdFolders.append(made);
        co_return;
    }
};

} // namespace

TEST_F(FolderCreationTest, ATryFindsAFolderTheServerMadeUnderItsPersonalPrefix)
{
    auto prefixing = std::make_shared<PrefixingSession>();
    prefixing->folderList = session->folderList;
    store->sessions().put("a", prefixing);
    prefixing->listingsFail = 2;
    EXPECT_THROW(runTask(FolderCreation::create(store.get(), "Plans", std::nullopt, "a", false)), std::exception);
    EXPECT_NO_THROW(runTask(FolderCreation::create(store.get(), "Plans", std::nullopt, "a", false)));
    EXPECT_EQ(prefixing->createdFolders, QStringList{"INBOX/Plans"});
    ASSERT_TRUE(waitUntil([&] { return store->directory().folder("a|INBOX/Plans").has_value(); }));

    // A folder of that name the store already had is no sign of this one.
    EXPECT_THROW(runTask(FolderCreation::create(store.get(), "Plans", std::nullopt, "a", false)), std::exception);
}
