// A send killed mid-way (a child process, SIGKILL) and started again over
// the child's database: the message arrives once, under one Message-ID, and
// its copy lands in Sent once.

#include "CrashChild.h"
#include "SendingFixture.h"
#include "mail/store/DirectoryChanges.h"

#include "platform/base/Clocks.h"
#include "platform/mime/MimeMessage.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"
#include "mail/store/SentCopies.h"

namespace qb::test {
namespace {

// Where the child stops: "went" once the server took the message (the
// Sent copy is being stored), "going" before it reached the server;
// "scheduled" is "went" for a scheduled send that fell due, "scheduled
// going" is "going" for one (claimed by the child when it dies).
const char *const childDatabase = "QB_SEND_CHILD_DATABASE";
const char *const childPort = "QB_SEND_CHILD_SMTP_PORT";
const char *const childStop = "QB_SEND_CHILD_STOP";
const char *const childSubject = "QB_SEND_CHILD_SUBJECT";

// The outbox of a child that stops for good where it is told to.
class StoppingOutbox : public OutboxSession {
public:
    QString stop;
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString folder, bool asDraft) override
    {
        if (!stop.endsWith(u"going") && folder == u"Sent") {
            tellParent(stop.toLatin1().constData());
            co_await sleepOn(ClockKind::Monotonic, std::chrono::hours(1));
        }
        co_return co_await OutboxSession::append(std::move(message), std::move(folder), asDraft);
    }
};

class SendCrashChild : public StoreTest {};

// Runs only in the child that the test below starts.
TEST_F(SendCrashChild, SendsUntilKilled)
{
    const QString database = qEnvironmentVariable(childDatabase);
    if (database.isEmpty())
        GTEST_SKIP() << "started by SendingTest.ASendKilledMidWayArrivesOnceAfterTheRestart";
    const QString stop = qEnvironmentVariable(childStop);
    MailAccount a = makeAccount(QStringLiteral("a"), QStringLiteral("ann@example.com"));
    a.outgoing = MailAccount::Server{QStringLiteral("127.0.0.1"), quint16(qEnvironmentVariableIntValue(childPort)),
                                     MailAccount::Security::tls, QStringLiteral("ann")};
    prefs->setMailAccounts({a});
    cache = std::make_unique<MailCache>(database, false);
    MailStore &s = makeStore(true);
    runTask(secrets->write(QStringLiteral("secret"), QStringLiteral("imap-password.a")));
    s.directoryChanges().setAccounts({a});
    s.directoryChanges().setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox),
                  makeFolder(QStringLiteral("a/Sent"), QStringLiteral("a"), MailFolder::Role::sent)});
    auto session = std::make_shared<StoppingOutbox>();
    session->stop = stop;
    s.sessions().put(QStringLiteral("a"), session);
    s.sessions().setService(std::make_shared<ImapMailService>());
    StoreTuning tuning = s.tuning();
    tuning.undoSendDelay = std::chrono::milliseconds(0);
    s.setTuning(tuning);
    s.hooks().prepareTracking = [stop](OutgoingMessage m, MailAccount) -> QCoro::Task<OutgoingMessage> {
        if (stop.endsWith(u"going")) {
            tellParent(stop.toLatin1().constData());
            co_await sleepOn(ClockKind::Monotonic, std::chrono::hours(1));
        }
        co_return m;
    };
    Draft d;
    d.accountID = QStringLiteral("a");
    d.to = {QStringLiteral("bob@example.com")};
    d.subject = qEnvironmentVariable(childSubject);
    d.body = QStringLiteral("Sent once.");
    if (stop.startsWith(u"scheduled"))
        s.scheduler().schedule(d, Date::now().addingSeconds(-1));   // the later timer delivers it
    else
        s.sendQueue().queue(d, true);
    waitUntil([] { return false; }, 60s);
    FAIL() << "not killed";
}

TEST_F(SendingTest, ASendKilledMidWayArrivesOnceAfterTheRestart)
{
    struct Case {
        const char *name;
        const char *stop;
        bool rowLeft;     // the send still waits in the database after the crash
        bool copyThere;   // the killed append had reached the server unseen
    };
    const Case cases[] = {{"went", "went", false, false},
                          {"going", "going", true, false},
                          {"scheduled", "scheduled", false, false},
                          {"scheduled, claimed", "scheduled going", true, false},
                          {"went, copy there", "went", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString subject = QStringLiteral("Once ") + QString::fromLatin1(c.name);
        const auto arrivals = [&] {
            QList<SmtpTestServer::Message> out;
            for (const auto &m : received())
                if (m.data.contains("Subject: " + subject.toUtf8()))
                    out.append(m);
            return out;
        };
        const QString database = root() + QStringLiteral("/child-") + QString::number(qHash(subject));
        {
            CrashChild child(QStringLiteral("SendCrashChild.SendsUntilKilled"),
                             {{childDatabase, database},
                              {childPort, QString::number(s_smtp->port())},
                              {childStop, QString::fromLatin1(c.stop)},
                              {childSubject, subject}});
            ASSERT_TRUE(child.waitFor(c.stop)) << child.output().toStdString();
            child.kill();
        }
        if (!c.rowLeft) {
            ASSERT_TRUE(waitUntil([&] { return arrivals().size() == 1; }, 10s));
        }
        // The child is gone: whatever it saw acknowledged is in.
        ASSERT_TRUE(s_smtp->sync());
        EXPECT_EQ(arrivals().size(), c.rowLeft ? 0 : 1);

        // The next start, over the database the child left.
        store.reset();
        session = std::make_shared<OutboxSession>();
        cache = std::make_unique<MailCache>(database, false);
        if (c.copyThere) {
            const auto went = mime::MimeMessage::parse(arrivals().first().data);
            ASSERT_TRUE(went);
            session->byMessageID.insert(u'<' + went->messageId() + u'>', {makeRemote(7, subject)});
        }
        MailStore &s = sendingStore();
        s.restoreLater();
        const QList<ScheduledSend> rows = cache->loadScheduledSends();
        ASSERT_EQ(rows.size(), c.rowLeft ? 1 : 0);
        runTask(s.laterTimer().runDue());
        ASSERT_TRUE(waitUntil([&] { return !arrivals().isEmpty(); }, 10s));
        runTask(s.sentCopies().finish());
        runTask(s.sentCopies().finish());
        // Nothing waits or goes any more, and what went was acknowledged.
        ASSERT_TRUE(waitUntil([&] { return s.sendQueue().pending().isEmpty() && s.sendQueue().going().isEmpty(); }));
        ASSERT_TRUE(s_smtp->sync());
        const auto arrived = arrivals();
        ASSERT_EQ(arrived.size(), 1);
        if (c.rowLeft) {
            // It goes out under the Message-ID stored before the crash.
            ASSERT_TRUE(rows.first().serverMessageID);
            EXPECT_TRUE(arrived.first().data.contains("Message-ID: " + rows.first().serverMessageID->toUtf8()))
                << arrived.first().data.left(600).toStdString();
        }
        // Its copy is in Sent once: appended now, or found there already.
        QList<OutgoingMessage> copies;
        for (const auto &a : session->appended)
            if (a.folder == u"Sent" && a.message.subject == subject)
                copies.append(a.message);
        ASSERT_EQ(copies.size(), c.copyThere ? 0 : 1);
        if (!copies.isEmpty()) {
            EXPECT_TRUE(arrived.first().data.contains("Message-ID: " + copies.first().messageID.toUtf8()));
        }
        EXPECT_TRUE(cache->loadLater<UnfiledCopy>(SentCopies::rowKind).isEmpty());
        EXPECT_TRUE(s.sentCopies().copies().isEmpty());
        EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
        EXPECT_TRUE(s.scheduler().sends().isEmpty());
        store.reset();
        cache.reset();
    }
}

TEST_F(SendingTest, ASendWhoseCopyIsOwedWentAndIsNotSentAgain)
{
    // A crash after the copy was written down and before the send's row
    // went leaves both: the send went.
    Draft d = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Went already"));
    ScheduledSend row(d, Date::now().addingSeconds(-60));
    row.waitingSince = row.sendAt;
    row.serverMessageID = QStringLiteral("<went@example.com>");
    OutgoingMessage message;
    message.subject = d.subject;
    message.messageID = *row.serverMessageID;
    const UnfiledCopy copy{QUuid::createUuid(), QStringLiteral("a"), message, Date::now()};
    openCache();
    ASSERT_TRUE(cache->saveLaterBlocking(row, MailCache::LaterKind::send, row.rowID()));
    ASSERT_TRUE(cache->saveLaterBlocking(copy, SentCopies::rowKind, copy.id.toString(QUuid::WithoutBraces).toUpper()));
    MailStore &s = sendingStore();
    s.restoreLater();
    EXPECT_TRUE(s.scheduler().sends().isEmpty());
    EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
    runTask(s.laterTimer().runDue());
    runTask(s.sentCopies().finish());
    EXPECT_EQ(received().size(), receivedBefore);
    ASSERT_EQ(session->appended.size(), 1);
    EXPECT_EQ(session->appended.first().message.messageID, u"<went@example.com>");
    EXPECT_EQ(session->appended.first().folder, u"Sent");
}


TEST_F(SendingTest, ACopyThatCouldNotBeFiledIsFiledLaterOnceUnlessRefusedForGood)
{
    struct Case {
        const char *name;
        bool offline;               // the append fails for a passing reason
        std::optional<QString> refusal;
        int filedLater;             // copies appended by the next check
    };
    const Case cases[] = {{"offline", true, std::nullopt, 1},
                          {"refused for good", false, QStringLiteral("554 5.2.2 Mailbox full"), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        cache.reset();
        session = std::make_shared<OutboxSession>();
        session->appendOffline = c.offline;
        session->appendFailure = c.refusal;
        MailStore &s = sendingStore();
        const QString subject = QStringLiteral("Filed ") + QString::fromLatin1(c.name);
        s.sendQueue().queue(draftTo(QStringLiteral("bob@example.com"), subject), true);
        ASSERT_TRUE(waitUntil([&] { return s.sendQueue().pending().isEmpty() && s.sendQueue().going().isEmpty(); }, 20s));
        EXPECT_EQ(s.sentCopies().copies().size(), c.offline ? 1 : 0);
        EXPECT_EQ(cache->loadLater<UnfiledCopy>(SentCopies::rowKind).size(), c.offline ? 1 : 0);

        // The server is back; the next check files what is owed, once.
        session->appendOffline = false;
        session->appendFailure.reset();
        runTask(s.sentCopies().finish());
        runTask(s.sentCopies().finish());
        int filed = 0;
        for (const auto &a : session->appended)
            filed += a.folder == u"Sent" && a.message.subject == subject;
        EXPECT_EQ(filed, c.filedLater);
        EXPECT_TRUE(s.sentCopies().copies().isEmpty());
        EXPECT_TRUE(cache->loadLater<UnfiledCopy>(SentCopies::rowKind).isEmpty());
    }
}

} // namespace
} // namespace qb::test
