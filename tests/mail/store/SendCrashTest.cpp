// A send killed mid-way (a child process, SIGKILL) and started again over
// the child's database: the message arrives once, under one Message-ID.

#include "CrashChild.h"
#include "SendingFixture.h"

#include "platform/base/Clocks.h"

namespace qb::test {
namespace {

// Where the child stops: "went" once the server took the message (the
// Sent copy is being stored), "going" before it reached the server;
// "scheduled" is "went" for a scheduled send that fell due.
const char *const childDatabase = "QB_SEND_CHILD_DATABASE";
const char *const childPort = "QB_SEND_CHILD_SMTP_PORT";
const char *const childStop = "QB_SEND_CHILD_STOP";

QString subjectFor(const QString &stop) { return QStringLiteral("Once ") + stop; }

// The outbox of a child that stops for good where it is told to.
class StoppingOutbox : public OutboxSession {
public:
    QString stop;
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString folder, bool asDraft) override
    {
        if (stop != u"going" && folder == u"Sent") {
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
    s.setAccounts({a});
    s.setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox),
                  makeFolder(QStringLiteral("a/Sent"), QStringLiteral("a"), MailFolder::Role::sent)});
    auto session = std::make_shared<StoppingOutbox>();
    session->stop = stop;
    s.setSession(QStringLiteral("a"), session);
    s.setService(std::make_shared<ImapMailService>());
    StoreTuning tuning = s.tuning();
    tuning.undoSendDelay = std::chrono::milliseconds(0);
    s.setTuning(tuning);
    s.hooks().prepareTracking = [stop](OutgoingMessage m, MailAccount) -> QCoro::Task<OutgoingMessage> {
        if (stop == u"going") {
            tellParent("going");
            co_await sleepOn(ClockKind::Monotonic, std::chrono::hours(1));
        }
        co_return m;
    };
    Draft d;
    d.accountID = QStringLiteral("a");
    d.to = {QStringLiteral("bob@example.com")};
    d.subject = subjectFor(stop);
    d.body = QStringLiteral("Sent once.");
    if (stop == u"scheduled")
        s.scheduler().schedule(d, Date::now().addingSeconds(-1));   // the later timer delivers it
    else
        s.sendQueue().queue(d, true);
    waitUntil([] { return false; }, 60s);
    FAIL() << "not killed";
}

TEST_F(SendingTest, ASendKilledMidWayArrivesOnceAfterTheRestart)
{
    struct Case {
        const char *stop;
        bool rowLeft;   // the send still waits in the database after the crash
    };
    for (const Case &c : {Case{"went", false}, Case{"going", true}, Case{"scheduled", false}}) {
        SCOPED_TRACE(c.stop);
        const QString subject = subjectFor(QString::fromLatin1(c.stop));
        const auto arrivals = [&] {
            QList<SmtpTestServer::Message> out;
            for (const auto &m : received())
                if (m.data.contains("Subject: " + subject.toUtf8()))
                    out.append(m);
            return out;
        };
        const QString database = root() + QStringLiteral("/child-") + QString::fromLatin1(c.stop);
        {
            CrashChild child(QStringLiteral("SendCrashChild.SendsUntilKilled"),
                             {{childDatabase, database},
                              {childPort, QString::number(s_smtp->port())},
                              {childStop, QString::fromLatin1(c.stop)}});
            ASSERT_TRUE(child.waitFor(c.stop)) << child.output().toStdString();
            child.kill();
        }
        if (!c.rowLeft) {
            ASSERT_TRUE(waitUntil([&] { return arrivals().size() == 1; }, 10s));
        }
        EXPECT_EQ(arrivals().size(), c.rowLeft ? 0 : 1);

        // The next start, over the database the child left.
        store.reset();
        cache = std::make_unique<MailCache>(database, false);
        MailStore &s = sendingStore();
        s.restoreLater();
        const QList<ScheduledSend> rows = cache->loadScheduledSends();
        ASSERT_EQ(rows.size(), c.rowLeft ? 1 : 0);
        runTask(s.laterTimer().runDue());
        ASSERT_TRUE(waitUntil([&] { return !arrivals().isEmpty(); }, 10s));
        spinFor(300ms);
        const auto arrived = arrivals();
        ASSERT_EQ(arrived.size(), 1);
        if (c.rowLeft) {
            // It goes out under the Message-ID stored before the crash.
            ASSERT_TRUE(rows.first().serverMessageID);
            EXPECT_TRUE(arrived.first().data.contains("Message-ID: " + rows.first().serverMessageID->toUtf8()))
                << arrived.first().data.left(600).toStdString();
        }
        EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
        EXPECT_TRUE(s.scheduler().sends().isEmpty());
        store.reset();
        cache.reset();
    }
}

} // namespace
} // namespace qb::test
