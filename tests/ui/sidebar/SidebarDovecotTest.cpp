// Folders made, renamed and deleted from the sidebar reach a real Dovecot
// through the store, with non-ASCII names in modified UTF-7, on servers
// whose hierarchy delimiter is "/" and ".".

#include "SidebarFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/imap/SessionTestSupport.h"
#include "ui/sidebar/FolderNameSheet.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/list/SmartBulkItems.h"
#include "ui/window/FrameViews.h"
#include "mail/store/FolderListing.h"
#include "mail/store/ListState.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Runs each test once per hierarchy delimiter. An action in the sidebar goes through the store and
// the IMAP session to Dovecot, and the result is read back from the store's directory, the
// sidebar's rows or a second client.
class SidebarDovecotTest : public SidebarTest, public ::testing::WithParamInterface<char> {
protected:
    // One server per delimiter, started by the first test that needs it and shared by the later
    // ones until the suite ends.
    static inline std::map<char, DovecotServer *> servers;
    static void TearDownTestSuite()
    {
        for (auto &[separator, server] : servers)
            delete server;
        servers.clear();
    }
    void SetUp() override
    {
        SidebarTest::SetUp();
        // A reference into the map: the first lookup inserts a null pointer, and the assignment
        // below then stores the new server for the tests that follow.
        DovecotServer *&server = servers[GetParam()];
        if (!server) {
            server = new DovecotServer;
            DovecotServer::Options o;
            o.separator = GetParam();
            server->start(o);
        }
        // Checked for every test, not just the one that started the server, so a failed start is
        // reported each time and the test body does not run.
        if (!server->isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << server->error().toStdString();
        user = server->addUser(QStringLiteral("sidebar"));
        session = openSession(*server, user);
        makeStore();
        const QList<MailAccount> accounts{makeAccount(QStringLiteral("a"), user + QStringLiteral("@example.com"))};
        prefs->setMailAccounts(accounts);
        store->directoryChanges().setAccounts(accounts);
        // The session has to be in place before the folders are reloaded, since the listing comes
        // from the server through it.
        store->sessions().put(QStringLiteral("a"), session);
        runTask(store->folderManagement().reloadFolders(QStringLiteral("a")));
        context.preferences = prefs.get();
        sidebar = std::make_unique<MailSidebar>(store.get(), context);
        model = nullptr;
    }
    void TearDown() override
    {
        // The sidebar holds a plain pointer to the store, so it goes before the base class tears
        // down. The session is null here if SetUp gave up early, because TearDown runs even then.
        sidebar.reset();
        if (session)
            runTask(session->close());
        SidebarTest::TearDown();
    }
    // Types `name` into the sheet and waits until it closed or showed an error.
    void type(FolderNameSheet *sheet, const QString &name)
    {
        // The sheet may be deleted once it has closed, so from here on it is only looked at
        // through the QPointer.
        QPointer<FolderNameSheet> open(sheet);
        sheet->field()->setText(name);
        sheet->commit();
        ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible() || !open->errorText().isEmpty(); }, 20s));
        if (open) {
            ASSERT_TRUE(open->errorText().isEmpty()) << open->errorText().toStdString();
        }
    }
    // Keys for folders are "tree:" plus the folder's ID, which is the account, "|" and the encoded
    // path. The index is invalid when no row has the key.
    QModelIndex row(const QString &key) const { return sidebar->model()->indexOfKey(key); }

    // A folder's count on the server, as another client asks for it.
    int status(const QByteArray &item, const QString &folder) const
    {
        // A separate connection for each call, so that the number comes from the server and not
        // from what the store believes.
        auto client = otherClient(*servers.at(GetParam()), user);
        const imap::ImapStatus st = runTask(client->main()->status(folder, {item}));
        client->disconnectAll();
        // Only "UNSEEN" is told apart; any other item is answered with the number of messages. A
        // missing value is reported as a failure and then counted as 0, as EXPECT does not stop
        // the test.
        const auto value = item == "UNSEEN" ? st.unseen : st.messages;
        EXPECT_TRUE(value.has_value()) << item.toStdString();
        return int(value.value_or(0));
    }

    QString user;
    FrameContext context;
    std::shared_ptr<ImapMailSession> session;
    std::unique_ptr<MailSidebar> sidebar;
};

TEST_P(SidebarDovecotTest, FoldersAreCreatedNestedRenamedAndDeletedOnTheServer)
{
    const QString sep(QChar::fromLatin1(GetParam()));
    type(sidebar->promptCreate("a", std::nullopt), "Café");
    const auto cafe = store->directory().folder("a|Caf&AOk-");
    ASSERT_TRUE(cafe) << "the server's listing holds the encoded name";
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::folder(cafe->id()));
    // Selecting it opened the account, where the new folder shows by its own name.
    ASSERT_TRUE(row("tree:" + cafe->id()).isValid());
    EXPECT_EQ(row("tree:" + cafe->id()).data().toString(), "Café");

    type(sidebar->promptCreate("a", *cafe), "Über");
    // The parent's encoded path, the delimiter, then the encoded name. "Ü" is U+00DC, whose bits
    // 000000 001101 110000 give "ANw", so with "/" the ID is "a|Caf&AOk-/&ANw-ber".
    const QString childID = "a|Caf&AOk-" + sep + "&ANw-ber";
    ASSERT_TRUE(store->directory().folder(childID));
    const QModelIndex child = row("tree:" + childID);
    ASSERT_TRUE(child.isValid());
    EXPECT_EQ(child.parent(), row("tree:" + cafe->id()));
    EXPECT_EQ(child.data().toString(), "Über");
    EXPECT_EQ(child.data(SidebarModel::IndentRole).toReal(), 40);

    // Only the last part of the path changes. Since the path is part of the ID, the renamed folder
    // counts as a new one and the old ID must disappear.
    type(sidebar->promptRename(*store->directory().folder(childID)), "Ärger");
    const QString renamed = "a|Caf&AOk-" + sep + "&AMQ-rger";
    ASSERT_TRUE(store->directory().folder(renamed));
    EXPECT_FALSE(store->directory().folder(childID));
    EXPECT_EQ(row("tree:" + renamed).data().toString(), "Ärger");

    runTask(store->folderManagement().deleteFolder(renamed));
    EXPECT_FALSE(row("tree:" + renamed).isValid());
    // The parent keeps its row but has no children left, so the deletion took away the subfolder
    // alone.
    EXPECT_EQ(sidebar->model()->rowCount(row("tree:" + cafe->id())), 0);
}

TEST_P(SidebarDovecotTest, ANameHoldingTheDelimiterStaysInTheSheetWithTheStoresReason)
{
    FolderNameSheet *sheet = sidebar->promptCreate("a", std::nullopt);
    // Uses the delimiter of the server under test, giving "Half/Way" on one and "Half.Way" on the
    // other.
    sheet->field()->setText(QStringLiteral("Half") + QChar::fromLatin1(GetParam()) + QStringLiteral("Way"));
    sheet->commit();
    ASSERT_TRUE(waitUntil([&] { return !sheet->errorText().isEmpty(); }, 20s));
    // isVisible() is false as long as a parent window is not shown, even for a sheet that is open.
    // isHidden() tells whether the sheet itself was hidden, which is what matters here.
    EXPECT_TRUE(sheet->isVisible() || !sheet->isHidden());
    sheet->close();
}

TEST_P(SidebarDovecotTest, BulkItemsShowTheirProgressUntilTheServerHasEveryChange)
{
    constexpr int count = 150;
    QList<QByteArray> mail;
    for (int i = 0; i < count; ++i)
        mail << plainMessage("Offer " + QByteArray::number(i), "bulk" + QByteArray::number(i) + "@example.org");
    // The mail arrives through another client that has left again before the store reloads the
    // inbox, so the store has to learn of it from the server.
    auto other = otherClient(*servers.at(GetParam()), user);
    appendAll(*other, "INBOX", mail);
    other->disconnectAll();
    const QString inbox = store->directory().roleFolder(MailFolder::Role::inbox, "a")->id();
    runTask(store->folderListing().reload(inbox));
    ASSERT_EQ(status("UNSEEN", "INBOX"), count);

    SmartBulkItems items(store.get(), Mailbox::folder(inbox));
    // Declared after the items it watches, so it is destroyed before them.
    BulkProgress progress(&items);
    // The newest page comes with the listing; the unread mail below it is
    // taken in right after.
    ASSERT_TRUE(waitUntil([&] { return items.shownIDs().size() == count; }, 30s)) << items.shownIDs().size();
    // Taken once, before anything changes, so that archiving addresses the same 150 messages
    // whatever the list shows after they were marked as read.
    const QStringList ids = items.shownIDs();
    EXPECT_TRUE(progress.isHidden());

    struct Step {
        SmartBulkItems::Kind kind;
        const char *text;
        std::function<void()> check;
    };
    // The order counts: unread mail is counted in the inbox while it is still there, and the
    // second step then empties the inbox into Archive.
    const QList<Step> steps{
        {SmartBulkItems::Kind::markRead, "Marking 150 messages as read…", [&] { EXPECT_EQ(status("UNSEEN", "INBOX"), 0); }},
        {SmartBulkItems::Kind::archive, "Archiving 150 messages…",
         [&] {
             EXPECT_EQ(status("MESSAGES", "INBOX"), 0);
             EXPECT_EQ(status("MESSAGES", "Archive"), count);
         }},
    };
    for (const Step &step : steps) {
        if (step.kind == SmartBulkItems::Kind::markRead)
            items.markAllRead(ids);
        else
            items.archiveAll(ids);
        // The list changed at once; the server's writes are still under way.
        ASSERT_EQ(items.running().size(), 1);
        EXPECT_EQ(items.running().first().count, count);
        EXPECT_EQ(progress.text(), step.text);
        EXPECT_FALSE(progress.isHidden());
        // A job may leave the running list only when the server has taken all its changes. If it
        // left sooner, the check right after, made by another client, could still see the old
        // counts.
        ASSERT_TRUE(waitUntil([&] { return items.running().isEmpty(); }, 60s));
        step.check();
        EXPECT_TRUE(progress.isHidden());
    }
}

// Test names may hold only letters, digits and underscores, so the delimiters themselves cannot be
// used as suffixes.
INSTANTIATE_TEST_SUITE_P(Delimiters, SidebarDovecotTest, ::testing::Values('/', '.'),
                         [](const auto &info) { return info.param == '/' ? std::string("Slash") : std::string("Dot"); });

} // namespace
