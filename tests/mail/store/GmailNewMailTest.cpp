// The store over a Gmail session and the local Gmail: more new mail than one
// round of changes takes is listed afresh, and paging down then finds every
// message.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/gmail/FakeGmail.h"
#include "mail/gmail/GmailAddresses.h"
#include "mail/gmail/GmailSession.h"
#include "mail/store/FolderListing.h"
#include "mail/store/OlderMail.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

QCoro::Task<QString> accessToken() { co_return QStringLiteral("T1"); }

QCoro::Task<void> noWait(std::chrono::milliseconds, CancellationToken) { co_return; }

class GmailNewMailTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        gmail.addSystemLabels();
        m_saved = GmailAddresses::current();
        GmailAddresses addresses;
        addresses.api = gmail.apiBase();
        GmailAddresses::setCurrent(addresses);

        GmailSessionParts parts;
        parts.accountID = QStringLiteral("g");
        parts.ids = std::make_shared<RemoteIDStore>(root() + QStringLiteral("/remote-ids.sqlite"));
        parts.accessToken = [] { return accessToken(); };
        GmailSessionOptions options;
        options.sleep = [](std::chrono::milliseconds d, CancellationToken t) { return noWait(d, std::move(t)); };
        options.tokenRefused = nullptr;
        ids = parts.ids;
        session = GmailSession::make(std::move(parts), std::move(options));

        makeStore();
        const QList<MailAccount> accounts{makeAccount(QStringLiteral("g"), QStringLiteral("me@example.com"),
                                                      MailAccount::Kind::gmail)};
        prefs->setMailAccounts(accounts);
        store->directoryChanges().setAccounts(accounts);
        store->sessions().put(QStringLiteral("g"), session);
        runTask(store->folderManagement().reloadFolders(QStringLiteral("g")));
        for (const MailFolder &f : store->directory().folders())
            if (f.accountID() == QLatin1String("g") && f.role == MailFolder::Role::inbox)
                inboxID = f.id();
    }
    void TearDown() override
    {
        store.reset();
        session.reset();
        GmailAddresses::setCurrent(m_saved);
        StoreTest::TearDown();
    }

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

    FakeGmail gmail;
    std::shared_ptr<RemoteIDStore> ids;
    std::shared_ptr<GmailSession> session;
    QString inboxID;

private:
    GmailAddresses m_saved;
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
