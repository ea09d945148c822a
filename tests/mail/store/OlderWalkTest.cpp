// A restart with the whole inbox held while another client takes its newest
// messages out and puts them back under new UIDs: however the store's
// listings, the unread catch-up and the walk to older mail fall between,
// every message on the server ends in the store, and the walk says
// "nothing older" only then.

#include "ServerLikeSession.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class OlderWalkTest : public StoreTest {
protected:
    void start()
    {
        store.reset();
        makeStore(true);
        standardAccounts();
        store->listState().setGroupsConversations(false);
        StoreTuning tuning = store->tuning();
        tuning.recentPageSize = 50;
        store->setTuning(tuning);
        store->sessions().put(QStringLiteral("a"), server);
    }
    std::map<MailSession::UID, RemoteMessage> &onServer() { return server->boxes[QStringLiteral("INBOX")].messages; }
    // The other client: the newest `n` out, and back under new UIDs, a third
    // of them read.
    void takeOut(int n)
    {
        for (int i = 0; i < n && !onServer().empty(); ++i) {
            auto last = std::prev(onServer().end());
            m_out.prepend(last->second);
            onServer().erase(last);
        }
    }
    void putBack()
    {
        auto &box = server->boxes[QStringLiteral("INBOX")];
        for (qsizetype i = 0; i < m_out.size(); ++i) {
            RemoteMessage r = m_out.at(i);
            r.uid = box.uidNext++;
            r.isUnread = i % 3 != 0;
            box.messages.emplace(r.uid, r);
        }
        m_out.clear();
    }
    void catchUpUnread()
    {
        qint64 unread = 0;
        for (const auto &[uid, r] : onServer())
            unread += r.isUnread ? 1 : 0;
        runTask(store->serverCounts().takeInUnread(*store->directory().folder(inbox), unread));
    }
    void list() { ASSERT_TRUE(runTask(store->folderListing().reload(inbox))); }
    // Older pages until the walk says there is nothing older.
    void walkDown()
    {
        for (int page = 0; page < 100 && runTask(store->olderMail().loadOlder(inbox, 50, false)); ++page) {
        }
    }
    qsizetype held() const { return qsizetype(store->storedMessages().inFolder(inbox).size()); }

    QList<RemoteMessage> m_out;
    const QString inbox = QStringLiteral("a/INBOX");
    std::shared_ptr<ServerLikeSession> server = std::make_shared<ServerLikeSession>();
};

TEST_F(OlderWalkTest, MessagesBackUnderNewUIDsDuringAStartAreAllListedBeforeTheWalkEnds)
{
    const struct {
        const char *name;
        std::function<void()> duringStart;
    } rows[] = {
        {"out and back before the first listing", [this] {
             takeOut(100);
             putBack();
         }},
        {"out, listed, back", [this] {
             takeOut(100);
             list();
             putBack();
         }},
        {"out, listed, back, the unread caught up first", [this] {
             takeOut(100);
             list();
             putBack();
             catchUpUnread();
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server->boxes.clear();
        server->listsUnread = true;
        server->fill(QStringLiteral("INBOX"), 600);
        for (auto &[uid, r] : onServer())
            r.isUnread = false;
        // The whole inbox held, and kept for the next start.
        const QString database = root() + QStringLiteral("/Mail-") + QString::number(qHash(QLatin1String(row.name)));
        store.reset();
        cache = std::make_unique<MailCache>(database, false);
        start();
        list();
        walkDown();
        ASSERT_EQ(held(), 600);
        store->saveToCache();
        cache->waitForQueue();
        store.reset();
        cache = std::make_unique<MailCache>(database, false);

        start();
        runTask(store->restore());
        ASSERT_EQ(held(), 600);
        row.duringStart();
        list();
        walkDown();
        EXPECT_EQ(held(), qsizetype(onServer().size()));
        EXPECT_TRUE(store->folderSyncState().olderBottomReached(inbox));
        for (const auto &[uid, r] : onServer())
            EXPECT_TRUE(store->message(inbox + QLatin1Char('|') + QString::number(uid))) << uid;
    }
}

} // namespace
