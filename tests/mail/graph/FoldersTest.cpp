/*
 * Checks how a session turns Graph's folder tree into paths and keeps the lookup from path to
 * folder ID right as folders change. The tests fill the fake server's mailbox, create a session,
 * list the folders, then act on them by path. Results are judged from two sides: what the session
 * reports through folders() and folderID(), and what the fake server holds or recorded as
 * requests. The listing has to come first, since a path has no ID until folders() has run.
 */
#include "GraphTestSupport.h"

#include <QJsonDocument>

namespace qb::test {
namespace {

class FoldersTest : public GraphTest {
protected:
    // Keyed by path, so of two folders with the same path the later one replaces the earlier
    // without a trace. A test about duplicates has to look at the list itself.
    std::map<QString, RemoteFolder> byPath(const QList<RemoteFolder> &folders)
    {
        std::map<QString, RemoteFolder> out;
        for (const auto &f : folders)
            out[f.path] = f;
        return out;
    }
};

TEST_F(FoldersTest, WellKnownFoldersKeepTheirPathsAndTheTreeFollows)
{
    // Listed first: a custom folder named like the sent folder's fixed path.
    graph->addFolder(QStringLiteral("Sent Items"));
    // The display names are German while the well-known names are fixed, so a path such as INBOX
    // or Drafts can only come from the well-known name, not from what the mailbox shows.
    graph->addFolder(QStringLiteral("Posteingang"), QStringLiteral("root"), QStringLiteral("inbox"));
    const QString sent = graph->addFolder(QStringLiteral("Gesendete Elemente"), QStringLiteral("root"), QStringLiteral("sentitems"));
    graph->addFolder(QStringLiteral("Entw\u00fcrfe"), QStringLiteral("root"), QStringLiteral("drafts"));
    graph->addFolder(QStringLiteral("Recoverable Items"), QStringLiteral("root"), QStringLiteral("recoverableitemsdeletions"));
    graph->addFolder(QStringLiteral("2024"), sent);
    QString parent = QStringLiteral("root");
    // Each new folder becomes the parent of the next, giving one chain from L1 down to L6. The
    // listing is expected to stop after the fifth level.
    for (int level = 1; level <= 6; ++level)
        parent = graph->addFolder(QStringLiteral("L%1").arg(level), parent);

    makeSession();
    // In place before the listing, because the message about the path conflict is logged while
    // folders() runs.
    LogCapture log;
    const auto folders = byPath(runTask(session->folders()));

    ASSERT_TRUE(folders.count(QStringLiteral("INBOX")));
    EXPECT_EQ(folders.at(QStringLiteral("INBOX")).name, QStringLiteral("Inbox"));
    EXPECT_EQ(folders.at(QStringLiteral("INBOX")).role, MailFolder::Role::inbox);
    ASSERT_TRUE(folders.count(QStringLiteral("Sent Items")));
    EXPECT_EQ(folders.at(QStringLiteral("Sent Items")).role, MailFolder::Role::sent);
    // The well-known folder wins the path although the custom folder of that name was added first.
    // The ID tells the two apart, since both could appear under this path. The conflict is logged
    // once.
    EXPECT_EQ(session->folderID(QStringLiteral("Sent Items")), sent);
    EXPECT_EQ(log.count(QStringLiteral("held by another folder")), 1);
    EXPECT_EQ(folders.at(QStringLiteral("Drafts")).role, MailFolder::Role::drafts);
    // Children of a well-known folder carry its display name.
    ASSERT_TRUE(folders.count(QStringLiteral("Gesendete Elemente/2024")));
    EXPECT_EQ(folders.at(QStringLiteral("Gesendete Elemente/2024")).name, QStringLiteral("2024"));
    EXPECT_EQ(folders.at(QStringLiteral("Gesendete Elemente/2024")).delimiter, QStringLiteral("/"));
    for (const auto &[path, f] : folders)
        EXPECT_FALSE(path.contains(QStringLiteral("Recoverable")));
    EXPECT_TRUE(folders.count(QStringLiteral("L1/L2/L3/L4/L5")));
    EXPECT_FALSE(folders.count(QStringLiteral("L1/L2/L3/L4/L5/L6")));
    // Only folders that report children are asked for them.
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/mailFolders/") + graph->wellKnownID(QStringLiteral("inbox"))), 0);
    // The seven well-known folders, four to a batch.
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), 2);
}

TEST_F(FoldersTest, NamesWithSlashesNeverStandForAnotherFolder)
{
    graph->addStandardFolders();
    // Two folders compete for the path "A/B": this one at the top level with a slash in its name,
    // and the child B of A. The real child gets the path.
    const QString slashed = graph->addFolder(QStringLiteral("A/B"));
    const QString a = graph->addFolder(QStringLiteral("A"));
    const QString b = graph->addFolder(QStringLiteral("B"), a);
    const QString cafe = graph->addFolder(QStringLiteral("Caf\u00e9"));
    makeSession();
    const auto folders = runTask(session->folders());
    QStringList paths;
    for (const auto &f : folders)
        paths.append(f.path);
    // removeDuplicates() returns how many entries it removed, so 0 means that no two folders share
    // a path. This must be checked before byPath() hides repeats.
    EXPECT_EQ(paths.removeDuplicates(), 0);
    const auto listed = byPath(folders);
    ASSERT_TRUE(listed.count(QStringLiteral("A/B")));
    EXPECT_EQ(session->folderID(QStringLiteral("A/B")), b);
    for (const auto &f : folders) {
        // The folder is found by its ID because its path is not fixed here, only that its name
        // still shows the slash as the mailbox has it.
        if (session->folderID(f.path) == slashed) {
            EXPECT_EQ(f.name, QStringLiteral("A/B"));
        }
        if (session->folderID(f.path) == cafe) {
            EXPECT_EQ(f.name, QStringLiteral("Caf\u00e9"));
        }
    }

    // Deleting the child "A/B" leaves the folder named "A/B" alone.
    runTask(session->deleteFolder(QStringLiteral("A/B")));
    EXPECT_FALSE(graph->folders.count(b));
    EXPECT_TRUE(graph->folders.count(slashed));
}

TEST_F(FoldersTest, CreateRenameAndDeleteKeepThePathsInStep)
{
    graph->addStandardFolders();
    listedSession();
    runTask(session->createFolder(QStringLiteral("Projects")));
    const auto projects = session->folderID(QStringLiteral("Projects"));
    ASSERT_TRUE(projects);
    runTask(session->createFolder(QStringLiteral("Projects/2024")));
    // The request goes to the parent's childFolders under its ID, and the body carries just the
    // last part of the path: "Projects/2024" is sent as "2024".
    const auto created = graph->requests("POST", QStringLiteral("me/mailFolders/") + *projects + QStringLiteral("/childFolders"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(created[0].body).object().value(QStringLiteral("displayName")), QStringLiteral("2024"));
    const auto child = session->folderID(QStringLiteral("Projects/2024"));
    ASSERT_TRUE(child);
    EXPECT_EQ(graph->folders.at(*child).parentID, *projects);

    // A name in the store's path form is created under its own name.
    runTask(session->createFolder(QStringLiteral("Caf&AOk-")));
    ASSERT_TRUE(session->folderID(QStringLiteral("Caf&AOk-")));
    EXPECT_EQ(graph->folders.at(*session->folderID(QStringLiteral("Caf&AOk-"))).displayName, QStringLiteral("Caf\u00e9"));

    // The prefix covers top-level and childFolders posts alike, so an unchanged count shows that
    // the unknown parent was noticed before anything was sent. The error names the missing parent
    // "Nowhere", not the whole path.
    const int posts = graph->count("POST", QStringLiteral("me/mailFolders"));
    const auto unknown = expectThrow<GraphError>([&] { runTask(session->createFolder(QStringLiteral("Nowhere/x"))); });
    EXPECT_EQ(unknown, GraphError::unknownFolder(QStringLiteral("Nowhere")));
    EXPECT_EQ(graph->count("POST", QStringLiteral("me/mailFolders")), posts);

    // A rename keeps the parent: the folder and the one under it follow its new name.
    runTask(session->renameFolder(QStringLiteral("Projects"), QStringLiteral("Archive/Old")));
    // Only the last part of "Archive/Old" is used as the new name. The folder stays at the top
    // level, keeps its ID and is found as "Old", while Archive still leads to the well-known
    // folder.
    EXPECT_EQ(graph->folders.at(*projects).displayName, QStringLiteral("Old"));
    EXPECT_FALSE(session->folderID(QStringLiteral("Projects")));
    EXPECT_FALSE(session->folderID(QStringLiteral("Archive/Old")));
    EXPECT_EQ(session->folderID(QStringLiteral("Old")), projects);
    EXPECT_EQ(session->folderID(QStringLiteral("Old/2024")), child);
    EXPECT_EQ(session->folderID(QStringLiteral("Archive")), graph->wellKnownID(QStringLiteral("archive")));

    runTask(session->deleteFolder(QStringLiteral("Old")));
    EXPECT_FALSE(session->folderID(QStringLiteral("Old")));
    // Deleting a folder must also forget the paths below it, or "Old/2024" would still lead to an
    // ID whose parent is gone.
    EXPECT_FALSE(session->folderID(QStringLiteral("Old/2024")));
    EXPECT_FALSE(graph->folders.count(*projects));
    const auto gone = expectThrow<GraphError>([&] { runTask(session->deleteFolder(QStringLiteral("Old"))); });
    EXPECT_EQ(gone, GraphError::unknownFolder(QStringLiteral("Old")));

    // A refused change leaves the map as it was.
    graph->planOnce("PATCH", QStringLiteral("me/mailFolders/"), 403, FakeGraph::errorBody("x", "Denied"));
    // The planned 403 answers the rename, so the old path must survive: the lookup may change only
    // once the server has accepted the change.
    EXPECT_THROW(runTask(session->renameFolder(QStringLiteral("Drafts"), QStringLiteral("Entw\u00fcrfe"))), GraphError);
    EXPECT_TRUE(session->folderID(QStringLiteral("Drafts")));
}

TEST_F(FoldersTest, CountsOfKnownFoldersInOneBatch)
{
    graph->addStandardFolders();
    const QString inbox = graph->wellKnownID(QStringLiteral("inbox"));
    addMessage(inbox, QStringLiteral("a"), QStringLiteral("2024-05-01T08:00:00Z"));
    addMessage(inbox, QStringLiteral("b"), QStringLiteral("2024-05-01T09:00:00Z"), true);
    listedSession();
    // Both counts are taken after the listing, which sends batches of its own, so that the checks
    // below measure just what counts() adds.
    const int batches = graph->count("POST", QStringLiteral("$batch"));
    const int asked = graph->count("GET", QStringLiteral("me/mailFolders/"), true);
    const auto counts = runTask(session->counts({QStringLiteral("INBOX"), QStringLiteral("Nowhere")}));
    // An unknown path is left out of the result instead of raising an error, and the single added
    // sub-request below shows that the server is not asked about it.
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.at(QStringLiteral("INBOX")), (FolderCounts{2, 1, std::nullopt}));
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/mailFolders/"), true), asked + 1);
    EXPECT_TRUE(runTask(session->counts({})).empty());
    // Checked after both calls: the first accounts for the one extra batch, so the call with an
    // empty list sent none.
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), batches + 1);
}

TEST_F(FoldersTest, NothingIsKnownBeforeTheListingOrInAnEmptyAccount)
{
    makeSession();
    const auto e = expectThrow<GraphError>([&] { runTask(session->recentMessages(QStringLiteral("INBOX"), 50)); });
    EXPECT_EQ(e, GraphError::unknownFolder(QStringLiteral("INBOX")));
    // With no folders in the mailbox the listing succeeds and is empty. INBOX gets no entry of its
    // own, so its lookup still finds nothing afterwards.
    EXPECT_TRUE(runTask(session->folders()).isEmpty());
    EXPECT_FALSE(session->folderID(QStringLiteral("INBOX")));
}

} // namespace
} // namespace qb::test
