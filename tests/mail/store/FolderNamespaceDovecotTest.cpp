// Creating folders on a server that keeps every folder of the user under
// "INBOX." (as Courier and Cyrus do): end to end against a Dovecot set up
// so, and which listed folder is taken for the new one.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/imap/SessionTestSupport.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/ListState.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Creating a folder is checked in two ways, because a server may put it at another path than the
// one asked for. The first tests run against a real Dovecot with the prefix "INBOX." and the
// separator ".": one server serves the whole suite, and each test adds a user, opens a session and
// reads the folders before it creates any. The later tests use a scripted session, giving the
// listings before and after the create, to pin down which folder is reported as the new one and
// selected.
class FolderNamespaceDovecotTest : public StoreTest {
protected:
    static DovecotServer *prefixed;
    static void SetUpTestSuite()
    {
        prefixed = new DovecotServer;
        DovecotServer::Options o;
        o.namespacePrefix = "INBOX.";
        o.separator = '.';
        prefixed->start(o);
    }
    static void TearDownTestSuite()
    {
        delete prefixed;
        prefixed = nullptr;
    }
    void SetUp() override
    {
        StoreTest::SetUp();
        // GTEST_FAIL returns from SetUp at once and the test body is then skipped. The session is
        // still null at that point, which is why TearDown checks it.
        if (!prefixed->isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << prefixed->error().toStdString();
        const QString user = prefixed->addUser(QStringLiteral("prefixed"));
        // A second connection for the same user plays another mail program, making folders the
        // store has not heard of.
        client = otherClient(*prefixed, user);
        session = openSession(*prefixed, user);
        makeStore();
        const QList<MailAccount> accounts{makeAccount(QStringLiteral("a"), user + QStringLiteral("@example.com"))};
        prefs->setMailAccounts(accounts);
        store->directoryChanges().setAccounts(accounts);
        store->sessions().put(QStringLiteral("a"), session);
        runTask(store->folderManagement().reloadFolders(QStringLiteral("a")));
    }
    void TearDown() override
    {
        if (session)
            runTask(session->close());
        StoreTest::TearDown();
    }

    std::shared_ptr<imap::ImapServer> client;
    std::shared_ptr<ImapMailSession> session;
};

DovecotServer *FolderNamespaceDovecotTest::prefixed = nullptr;

TEST_F(FolderNamespaceDovecotTest, ANewTopLevelFolderIsFoundUnderThePrefixAndSelected)
{
    MailStore &s = *store;
    // A deeper folder of the same name made elsewhere is not taken for the new one.
    runTask(client->main()->createMailbox(QStringLiteral("INBOX.Archive.Projects")));
    // The store has to know the deeper folder before the create, or it would count as new as well.
    runTask(s.folderManagement().reloadFolders(QStringLiteral("a")));
    ASSERT_TRUE(s.directory().folder(QStringLiteral("a|INBOX.Archive.Projects")));

    const auto created = runTask(s.folderManagement().createFolder(QStringLiteral("Projects"), std::nullopt, QStringLiteral("a"), true));
    // An ASSERT, since the value is dereferenced below. The request was for "Projects", and the id
    // shows where the server put it.
    ASSERT_EQ(created, QString("a|INBOX.Projects"));
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder(*created));
    EXPECT_EQ(s.directory().folder(*created)->title(), "Projects");

    // A child of it is made where it was asked for.
    const auto child =
        runTask(s.folderManagement().createFolder(QStringLiteral("2027"), s.directory().folder(*created), QStringLiteral("a"), false));
    // The parent's path already holds the prefix, so the child's path is "INBOX.Projects", the
    // separator and "2027".
    EXPECT_EQ(child, QString("a|INBOX.Projects.2027"));
    // The last argument was false, so the selection stays on the parent.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder(*created));
}

// Which folder of the listing after a create is the new one, with a
// scripted session: the listings before and after are given.
class CreatedFolderTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore();
        const QList<MailAccount> accounts{makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com"))};
        prefs->setMailAccounts(accounts);
        store->directoryChanges().setAccounts(accounts);
        store->sessions().put(QStringLiteral("a"), session);
    }
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
};

// Builds a listing from paths alone: the name is the part after the last dot, "Projects" for
// "INBOX.Archive.Projects". A path without a dot is its own name.
QList<RemoteFolder> dotted(const QStringList &paths)
{
    QList<RemoteFolder> out;
    for (const QString &path : paths)
        out.append({path, path.section(u'.', -1),
                    path == u"INBOX" ? MailFolder::Role::inbox : MailFolder::Role::custom, QStringLiteral(".")});
    return out;
}

// An exact path wins. Otherwise a folder counts only if it was not listed before and its whole
// last part equals the name, and among several the one with the fewest levels is taken.
TEST_F(CreatedFolderTest, TheNewFolderIsTheOneAtThePathElseANewOneUnderAPrefix)
{
    struct Case {
        const char *name;
        QStringList before, after;
        std::optional<QString> created;
    };
    // In the first and third cases the wrong candidate is listed ahead of the right one, so taking
    // the first match would fail. "INBOX.MyProjects" has the last part "MyProjects", which ends in
    // the name but does not equal it.
    const QList<Case> cases{
        {"at the path asked for, before one under a prefix", {"INBOX"}, {"INBOX", "INBOX.Projects", "Projects"},
         "a|Projects"},
        {"under the prefix", {"INBOX"}, {"INBOX", "INBOX.Projects"}, "a|INBOX.Projects"},
        {"of two new ones, the one nearest the top", {"INBOX"},
         {"INBOX", "INBOX.Archive.Projects", "INBOX.Projects"}, "a|INBOX.Projects"},
        {"one listed before is not the new one", {"INBOX", "INBOX.Archive.Projects"},
         {"INBOX", "INBOX.Archive.Projects"}, std::nullopt},
        {"a name that only ends the same is not it", {"INBOX"}, {"INBOX", "INBOX.MyProjects"}, std::nullopt},
    };
    for (const Case &c : cases) {
        session->folderList = dotted(c.before);
        // This reading settles what counts as listed before, and it also drops the folders left by
        // the previous case.
        runTask(store->folderManagement().reloadFolders(QStringLiteral("a")));
        store->listState().selectMailbox(Mailbox::allInboxes());
        // Swapped in after the reload and before the create, so only the listing read after the
        // create shows the new folder.
        session->folderList = dotted(c.after);
        const auto created = runTask(store->folderManagement().createFolder(QStringLiteral("Projects"), std::nullopt, QStringLiteral("a"), true));
        // The session is asked for the plain name in every case, even where the folder turns up
        // under the prefix.
        EXPECT_EQ(session->createdFolders.last(), "Projects") << c.name;
        EXPECT_EQ(created, c.created) << c.name;
        // If no folder is recognised as the new one, the selection stays where it was, although
        // selecting was asked for.
        EXPECT_EQ(store->listState().selectedMailbox(), c.created ? Mailbox::folder(*c.created) : Mailbox::allInboxes()) << c.name;
    }
}

} // namespace
