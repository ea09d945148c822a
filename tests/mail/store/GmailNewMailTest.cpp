// The store over a Gmail session and the local Gmail: more new mail than one
// round of changes takes is listed afresh, and paging down then finds every
// message.

#include "GmailStoreFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/OlderMail.h"

using namespace qb;
using namespace qb::test;

namespace {

class GmailNewMailTest : public GmailStoreTest {
protected:
    QString add(qint64 minute)
    {
        FakeGmail::NewMessage m;
        m.subject = QStringLiteral("Note %1").arg(minute);
        m.internalDate = 1700000000000 + minute * 60000;
        return gmail.addMessage(m);
    }

    // The Gmail ids of the messages the store holds in the inbox.
    QSet<QString> held() const
    {
        QSet<QString> out;
        const StoredMessages &messages = store->storedMessages();
        for (const StoredMessages::Slot s : messages.inFolder(inboxID))
            if (const auto uid = messages.at(s)->uid)
                out.insert(ids->remoteID(QStringLiteral("g"), QStringLiteral("INBOX"), *uid).value_or(QString()));
        return out;
    }
};

} // namespace

TEST_F(GmailNewMailTest, MoreNewMailThanOneRoundOfChangesIsListedAfreshAndNoneIsLost)
{
    ASSERT_FALSE(inboxID.isEmpty());
    QSet<QString> all;
    for (int minute = 0; minute < 20; ++minute)
        all.insert(add(minute));
    ASSERT_TRUE(runTask(store->folderListing().reload(inboxID)));
    ASSERT_EQ(held(), all);

    for (int minute = 1000; minute < 1600; ++minute)
        all.insert(add(minute));
    gmail.clearRequests();
    LogCapture log;
    ASSERT_TRUE(runTask(store->folderListing().reload(inboxID)));
    // The changes came first, held more than their limit and were not taken:
    // the newest page was listed instead.
    const QList<FakeGmail::Request> asked = gmail.requests();
    const auto at = [&](const QString &path, bool paged) {
        for (qsizetype i = 0; i < asked.size(); ++i)
            if (asked.at(i).method == "GET" && asked.at(i).path == path && asked.at(i).item("pageToken").isEmpty() != paged)
                return i;
        return qsizetype(-1);
    };
    ASSERT_GE(at("history", false), 0);
    ASSERT_GE(at("messages", false), 0);
    EXPECT_LT(at("history", false), at("messages", false));
    EXPECT_EQ(log.count("listed afresh"), 1);

    // Paging down brings every message, the old and all the new.
    for (int page = 0; page < 40 && held().size() < all.size(); ++page)
        if (!runTask(store->olderMail().loadOlder(inboxID)))
            break;
    EXPECT_EQ(held().size(), 620);
    EXPECT_EQ(held(), all);
}
