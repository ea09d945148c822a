// The MCP side's remote-id store: opened read-only beside the application's
// own, it sees what the application numbers while it writes, and never
// numbers anything itself, so the two processes cannot hand out one number
// twice.
#include "mail/database/MailCache.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailMessage.h"
#include "mcp/MCPAttachments.h"
#include "mcp/MCPFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <thread>

namespace qb::test {
namespace {

class MCPRemoteIDsTest : public TempPathsTest {};

TEST_F(MCPRemoteIDsTest, ReadOnlyStoreSeesTheApplicationsNumbersAndNeverWrites)
{
    // Before the application made the file, the server opens nothing and creates nothing.
    EXPECT_FALSE(MCPAttachments::remoteIDs()->isOpen());
    const auto cache = MailCache::make(false);
    const QString path = QDir(cache->root()).filePath(QString::fromLatin1(RemoteIDStore::fileName));
    EXPECT_FALSE(QFileInfo::exists(path));

    // The application numbers as AppState does, at the path its mail cache gives.
    RemoteIDStore app(path);
    ASSERT_TRUE(app.isOpen());
    EXPECT_EQ(app.localIDs("acc", "INBOX", {"m1", "m2", "m3"}).value("m3"), 3u);

    const auto server = MCPAttachments::remoteIDs();
    ASSERT_TRUE(server->isOpen());
    EXPECT_EQ(server->localID("acc", "INBOX", "m2"), 2u);
    EXPECT_EQ(server->remoteID("acc", "INBOX", 1), QString("m1"));

    // The application keeps numbering in its own thread while the server reads.
    constexpr int batches = 40;
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int b = 0; b < batches; ++b) {
            QStringList ids;
            for (int i = 0; i < 5; ++i)
                ids.append(QString("n%1-%2").arg(b).arg(i));
            app.localIDs("acc", "INBOX", ids);
            written = b + 1;
        }
    });
    int refusals = 0;
    while (written < batches) {
        // Known numbers read back; an id the application has not numbered is refused, not numbered.
        EXPECT_EQ(server->localID("acc", "INBOX", "m1"), 1u);
        try {
            server->localIDs("acc", "INBOX", {QString("mcp-%1").arg(refusals)});
            ADD_FAILURE() << "the read-only store numbered an id";
        } catch (const RemoteIDStore::Failure &) {
        }
        ++refusals;
    }
    writer.join();
    EXPECT_GT(refusals, 0);

    // Every number the application handed out is seen, unchanged; the server's
    // refused ids left no row, so the application's numbering has no gap.
    const auto last = server->localIDs("acc", "INBOX", {QString("n%1-4").arg(batches - 1)});
    EXPECT_EQ(last.value(QString("n%1-4").arg(batches - 1)), quint32(3 + batches * 5));
    EXPECT_EQ(app.localID("acc", "INBOX", "after"), quint32(3 + batches * 5 + 1));
    EXPECT_EQ(app.localID("acc", "INBOX", "mcp-0"), quint32(3 + batches * 5 + 2));
    EXPECT_EQ(server->remoteID("acc", "INBOX", 3 + batches * 5 + 1), QString("after"));
}

} // namespace
} // namespace qb::test
