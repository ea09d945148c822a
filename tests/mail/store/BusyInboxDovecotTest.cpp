// A store holding thousands of INBOX messages over the real Dovecot while a
// second client appends (announced over IDLE) and the inbox is listed again
// and again, each listing compared with what the store holds. The store once
// crashed under this load; scripts/sanitize runs it under AddressSanitizer
// and UndefinedBehaviorSanitizer.

#include "DovecotFixture.h"
#include "mail/service/ImapMailService.h"
#include "platform/base/Async.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/FolderListing.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

constexpr int heldMessages = 5000;
constexpr int rounds = 12;
constexpr int appendedPerRound = 3;

QByteArray numberedMessage(int n)
{
    // Dated a minute apart, so that the listing's newest-first order is the append order.
    const QDateTime date = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(n) * 60);
    return "From: Sender " + QByteArray::number(n % 97) + " <sender" + QByteArray::number(n % 97) + "@example.org>\r\n"
           "To: Busy <busy@example.org>\r\n"
           "Subject: Busy inbox " + QByteArray::number(n) + "\r\n"
           "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n"
           "Message-ID: <busy." + QByteArray::number(n) + "@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           "Message number " + QByteArray::number(n) + ".\r\n";
}

// Connections of a second client that append side by side; opened once,
// as Dovecot limits a user's connections.
class Appender {
public:
    explicit Appender(std::shared_ptr<imap::ImapServer> client) : m_client(std::move(client)) {}

    // Appends messages `from` to `to` (inclusive), spread over the lanes.
    QCoro::Task<void> append(int from, int to)
    {
        while (m_lanes.size() < 4)
            m_lanes.push_back(co_await m_client->openConnection(QStringLiteral("load%1").arg(m_lanes.size())));
        const int lanes = int(m_lanes.size());
        std::vector<TaskHandle> tasks;
        for (int i = 0; i < lanes; ++i) {
            auto lane = [c = m_lanes[std::size_t(i)], from, to, i, lanes](CancellationToken) -> QCoro::Task<void> {
                for (int n = from + i; n <= to; n += lanes)
                    co_await c->append(QStringLiteral("INBOX"), numberedMessage(n));
            };
            tasks.push_back(TaskHandle::spawn(std::move(lane)));
        }
        for (const auto &t : tasks) {
            co_await t.join();
            if (t.error())
                std::rethrow_exception(t.error());
        }
    }

private:
    std::shared_ptr<imap::ImapServer> m_client;
    std::vector<std::shared_ptr<imap::ImapConnection>> m_lanes;
};

QSet<QString> subjectsIn(const MailStore &store, const QString &folderID)
{
    QSet<QString> subjects;
    for (const auto slot : store.storedMessages().inFolder(folderID))
        subjects.insert(store.storedMessages().at(slot)->subject);
    return subjects;
}

class BusyInboxDovecotTest : public WithDovecot<> {};

TEST_F(BusyInboxDovecotTest, ThousandsHeldWhileMailArrivesOverIdleAndListingsAreCompared)
{
    const QString user = dovecot.addUser("busy");
    Appender other(otherClient(dovecot, user));
    runTask(other.append(1, heldMessages), 300s);

    MailAccount account = makeAccount("d", user + QStringLiteral("@example.org"));
    account.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
    prefs->setMailAccounts({account});
    MailStore &s = makeStore(true);
    auto service = std::make_shared<ImapMailService>();
    service->timeout = std::chrono::seconds(60);
    service->makers.imap = ImapMailSession::maker();
    s.sessions().setService(service);
    runTask(secrets->write(DovecotServer::password(user), SecretStore::accountPasswordName("d")));

    // The first listing takes in the whole inbox.
    {
        StoreTuning tuning = s.tuning();
        tuning.recentPageSize = heldMessages;
        s.setTuning(tuning);
    }
    runTask(s.sessions().connect(account), 300s);
    ASSERT_EQ(s.folderSyncState().status().value("d").kind, MailStore::AccountStatus::Kind::ready) << s.folderSyncState().status().value("d").message.toStdString();
    const auto inbox = s.directory().roleFolder(MailFolder::Role::inbox, "d");
    ASSERT_TRUE(inbox.has_value());
    const QString inboxID = inbox->id();
    ASSERT_EQ(s.storedMessages().inFolder(inboxID).size(), std::size_t(heldMessages));
    ASSERT_TRUE(waitUntil([&] { return s.inboxWatches().watching().contains("d"); }, 60s));

    // Each round: a listing of the newest page starts, the other client
    // appends while it runs, and the watch brings the new mail in.
    {
        StoreTuning tuning = s.tuning();
        tuning.recentPageSize = 50;
        s.setTuning(tuning);
    }
    int appended = heldMessages;
    for (int round = 0; round < rounds; ++round) {
        const int first = appended + 1;
        appended += appendedPerRound;
        auto reload = [&s, inboxID](CancellationToken) -> QCoro::Task<void> { co_await s.folderListing().reload(inboxID); };
        const TaskHandle listing = TaskHandle::spawn(std::move(reload));
        runTask(other.append(first, appended), 60s);
        runTask(listing.join(), 120s);
        ASSERT_FALSE(listing.error()) << "round " << round;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto subjects = subjectsIn(s, inboxID);
                for (int n = first; n <= appended; ++n)
                    if (!subjects.contains(QStringLiteral("Busy inbox %1").arg(n)))
                        return false;
                return true;
            },
            60s))
            << "round " << round;
    }

    // Every message once, none lost while the store held them all.
    runTask(s.folderListing().reload(inboxID), 120s);
    const auto subjects = subjectsIn(s, inboxID);
    EXPECT_EQ(s.storedMessages().inFolder(inboxID).size(), std::size_t(appended));
    EXPECT_EQ(subjects.size(), appended);
    EXPECT_TRUE(subjects.contains(QStringLiteral("Busy inbox 1")));
    EXPECT_TRUE(subjects.contains(QStringLiteral("Busy inbox %1").arg(appended)));
    runTask(s.accountChanges().removeAccount("d"), 60s);
}

} // namespace
