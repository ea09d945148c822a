// Moving a message into another account against the real Dovecot, when
// things go wrong in between: an append whose answer is lost, and a process
// killed (a child process, SIGKILL) between the copy and the removal of the
// original, or before the copy.

#include "CrashChild.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/MessageMoves.h"
#include "DovecotFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailServiceError.h"
#include "platform/base/Clocks.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/Notices.h"

#include <QFile>

namespace qb::test {
namespace {

// Moves a message from account "s" to account "t" on a Dovecot server and checks both servers, the
// store and the cache. The name is the kind under which the cache keeps the record of an
// unfinished move, and each case ends by checking that none is left. Faults come from
// TroubledSession: on the target it troubles the append, on the source the removal of the
// original. The crash test uses two processes: a child stops at a chosen step and says so, then
// the parent kills it, opens the child's database and has the move finished or undone.
const QString acrossKind = QStringLiteral("across");

// A Dovecot session that can lose the answer of its first append (the copy
// is stored, the caller hears a time-out) and can stop for good before an
// append or a move.
class TroubledSession : public ImapMailSession {
public:
    using ImapMailSession::ImapMailSession;
    bool losesFirstAnswer = false;
    bool stopsBeforeAppend = false;
    bool stopsBeforeMove = false;
    // Counts appends that go on to the server, so one held by stopsBeforeAppend is not included.
    int appends = 0;

    QCoro::Task<std::optional<UID>> appendRaw(QByteArray source, QString folder, bool seen, bool flagged,
                                              std::optional<Date> date) override
    {
        if (stopsBeforeAppend) {
            // The word must go out before the sleep, since the parent waits for it before killing.
            // It has to match the case's `stop` text, as "copied" does in move.
            tellParent("copying");
            // The hour only has to outlast the parent's kill. Nothing has been sent to the server
            // at this point, so the target is left without a copy.
            co_await sleepOn(ClockKind::Monotonic, std::chrono::hours(1));
        }
        ++appends;
        const auto uid = co_await ImapMailSession::appendRaw(std::move(source), std::move(folder), seen, flagged, date);
        // Thrown after the server has stored the message, so the copy exists while its UID is lost
        // to the caller. The counter makes this happen once; a later append would give its answer
        // normally.
        if (losesFirstAnswer && appends == 1)
            throw MailServiceError::timedOut();
        co_return uid;
    }
    QCoro::Task<void> move(UIDs uids, QString from, QString to) override
    {
        // Moving across accounts ends with a move inside the source account, from INBOX to Trash.
        // Stopping here therefore means the copy is already in the target and the original is
        // still in place.
        if (stopsBeforeMove) {
            tellParent("copied");
            co_await sleepOn(ClockKind::Monotonic, std::chrono::hours(1));
        }
        co_await ImapMailSession::move(std::move(uids), std::move(from), std::move(to));
    }
};

std::shared_ptr<TroubledSession> openTroubled(const ImapSessionParts &parts)
{
    auto session = std::make_shared<TroubledSession>(parts, ImapMailSession::Limits{});
    // Runs the sign-in to its end, so callers get a connected session and set its fault flags
    // afterwards.
    runTask(session->connectAndSignIn());
    return session;
}

QByteArray crossing(const QByteArray &subject, const std::optional<QByteArray> &messageID)
{
    // With an ID the message comes from plainMessage. Without one it is written out here, with the
    // empty line that ends the headers and no Message-ID among them.
    if (messageID)
        return plainMessage(subject, *messageID);
    return "From: Alice Example <alice@example.org>\r\n"
           "To: Bob <bob@example.net>\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Tue, 15 Dec 2026 10:00:00 +0100\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           "No Message-ID here.\r\n";
}

// The store's accounts "s" (INBOX and Trash) and "t" (INBOX), on the given
// sessions; the source inbox is listed into the store.
void setUpAccounts(MailStore &store, MailPreferences &prefs, const QString &sourceUser,
                   const std::shared_ptr<MailSession> &source, const QString &targetUser,
                   const std::shared_ptr<MailSession> &target)
{
    const QList<MailAccount> accounts{makeAccount(QStringLiteral("s"), sourceUser + QStringLiteral("@example.org")),
                                      makeAccount(QStringLiteral("t"), targetUser + QStringLiteral("@example.org"))};
    prefs.setMailAccounts(accounts);
    store.directoryChanges().setAccounts(accounts);
    store.directoryChanges().setFolders({makeFolder(QStringLiteral("s/INBOX"), QStringLiteral("s"), MailFolder::Role::inbox, QStringLiteral("INBOX")),
                      makeFolder(QStringLiteral("s/Trash"), QStringLiteral("s"), MailFolder::Role::trash, QStringLiteral("Trash")),
                      makeFolder(QStringLiteral("t/INBOX"), QStringLiteral("t"), MailFolder::Role::inbox, QStringLiteral("INBOX"))});
    // Putting connected sessions in place means the store uses these very objects, including a
    // troubled one, rather than opening its own from the accounts' settings.
    store.sessions().put(QStringLiteral("s"), source);
    store.sessions().put(QStringLiteral("t"), target);
    const MailFolder inbox = *store.directory().folder(QStringLiteral("s/INBOX"));
    QList<MailMessage> listed;
    for (const RemoteMessage &r : runTask(source->recentMessages(QStringLiteral("INBOX"), 50)).messages)
        listed.append(listedMessage(r, inbox));
    // The listing has finished before the table is opened for changes, so no server call runs
    // inside changeMessages.
    store.changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(listed))
            table.append(m);
    });
}

// Asks the server through the given session, whereas storedIDs below reads the store's own table.
// The tests compare both, since a move must leave the two in agreement.
QStringList subjectsOn(MailSession &session, const QString &folder)
{
    QStringList out;
    for (const RemoteMessage &r : runTask(session.recentMessages(folder, 50)).messages)
        out.append(r.subject);
    return out;
}

QStringList storedIDs(MailStore &store, const QString &folderID)
{
    QStringList out;
    store.storedMessages().forEach([&](auto, const MailMessage &m) {
        if (m->folderID == folderID)
            out.append(m.id());
    });
    return out;
}

class AcrossDovecotTest : public WithDovecot<> {
protected:
    void SetUp() override
    {
        WithDovecot::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // next line would run on a fixture that may be half built.
        if (HasFatalFailure())
            return;
        prefs->setSmartInbox(false);
    }
};

TEST_F(AcrossDovecotTest, AnAppendWhoseAnswerWasLostIsLookedForBeforeItIsTriedAgain)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> messageID;
        bool originalGoes;
    };
    const QList<Case> cases = {
        {"with a Message-ID", QByteArray("lost-answer@example.org"), true},
        // Nothing to look for it by: not tried again, and the original stays.
        {"without a Message-ID", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new store and cache. The store goes first because it works on
        // the cache.
        store.reset();
        cache.reset();
        makeStore(true);
        // Two short delays let the write be tried again quickly, so a wrongly repeated append
        // would show within the test.
        store->writes().writePacer().persistDelays = {10ms, 10ms};
        const DovecotAccount from = dovecotUser(QStringLiteral("across-from"), {crossing("Crossing", c.messageID)});
        const DovecotAccount to = dovecotUser(QStringLiteral("across-to"));
        // The troubled session is a second connection to the target's mailbox. The checks below
        // read through to.session, which has no faults.
        auto target = openTroubled(dovecotParts(dovecot, to.user));
        target->losesFirstAnswer = true;
        setUpAccounts(*store, *prefs, from.user, from.session, to.user, target);

        runTask(store->moves().move(storedIDs(*store, QStringLiteral("s/INBOX")), QStringLiteral("t/INBOX"), true, std::nullopt,
                            true, false));
        // One append in both cases, for different reasons: with an ID the copy is found on the
        // server and need not be sent again, and without one the append is not repeated because
        // that could make a second copy.
        EXPECT_EQ(target->appends, 1);
        EXPECT_EQ(subjectsOn(*to.session, QStringLiteral("INBOX")), QStringList{QStringLiteral("Crossing")});
        if (c.originalGoes) {
            EXPECT_TRUE(subjectsOn(*from.session, QStringLiteral("INBOX")).isEmpty());
            EXPECT_EQ(subjectsOn(*from.session, QStringLiteral("Trash")), QStringList{QStringLiteral("Crossing")});
            EXPECT_TRUE(storedIDs(*store, QStringLiteral("s/INBOX")).isEmpty());
            EXPECT_EQ(store->notices().notice()->text, QStringLiteral("Moved to Inbox"));
        } else {
            // The message is now in both accounts. As the copy can't be confirmed, the original is
            // kept, which risks a duplicate rather than a loss.
            EXPECT_EQ(subjectsOn(*from.session, QStringLiteral("INBOX")), QStringList{QStringLiteral("Crossing")});
            EXPECT_EQ(storedIDs(*store, QStringLiteral("s/INBOX")).size(), 1);
        }
        // The record is gone in both cases, so a later start has nothing to take up for a move
        // that was given up either.
        EXPECT_TRUE(cache->loadLaterJson(acrossKind).isEmpty());
        runTask(target->close());
    }
}

// Where the child stops: "copied" before the original is removed,
// "copying" before the copy is appended.
const char *const acrossChildDatabase = "QB_ACROSS_CHILD_DATABASE";
const char *const acrossChildPort = "QB_ACROSS_CHILD_PORT";
const char *const childCertificate = "QB_ACROSS_CHILD_CERTIFICATE";
const char *const childFrom = "QB_ACROSS_CHILD_FROM";
const char *const childTo = "QB_ACROSS_CHILD_TO";
const char *const acrossChildStop = "QB_ACROSS_CHILD_STOP";

// Built on StoreTest and not on the Dovecot fixture, because the child connects to the server that
// the parent is already running.
class AcrossCrashChild : public StoreTest {};

// Runs only in the child that the test below starts.
TEST_F(AcrossCrashChild, MovesUntilKilled)
{
    // Without the variable this is an ordinary test run and not the child, so the test is skipped.
    const QString database = qEnvironmentVariable(acrossChildDatabase);
    if (database.isEmpty())
        GTEST_SKIP() << "started by AcrossDovecotTest.AMoveKilledMidWayIsFinishedOrUndoneAtTheNextStart";
    QFile pem(qEnvironmentVariable(childCertificate));
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    const auto parts = [&](const QString &user) {
        ImapSessionParts p;
        p.username = user;
        p.host = QStringLiteral("127.0.0.1");
        p.signIn = MailSignIn::withPassword(DovecotServer::password(user));
        p.hasSignedIn = true;
        p.settings.host = p.host;
        p.settings.port = quint16(qEnvironmentVariableIntValue(acrossChildPort));
        p.settings.security = imap::ImapServerSettings::Security::Tls;
        p.settings.trustedCertificates = QSslCertificate::fromData(pem.readAll());
        // The lambda runs once for each user on the same open file. Without going back to the
        // start, the second call would read nothing and its session would have no trusted
        // certificate.
        pem.seek(0);
        p.settings.commandTimeout = 10s;
        p.settings.connectTimeout = 10s;
        p.usage = std::make_shared<MailUsage>();
        return p;
    };
    const QString stop = qEnvironmentVariable(acrossChildStop);
    auto source = openTroubled(parts(qEnvironmentVariable(childFrom)));
    auto target = openTroubled(parts(qEnvironmentVariable(childTo)));
    // The stop word sets at most one of the two flags: "copied" holds the source before its move,
    // "copying" holds the target before its append.
    source->stopsBeforeMove = stop == u"copied";
    target->stopsBeforeAppend = stop == u"copying";
    // Opened at the path given by the parent and before makeStore, so the record of the move is in
    // a file that outlasts this process.
    cache = std::make_unique<MailCache>(database, false);
    makeStore(true);
    setUpAccounts(*store, *prefs, qEnvironmentVariable(childFrom), source, qEnvironmentVariable(childTo), target);
    try {
        runTask(store->moves().move(storedIDs(*store, QStringLiteral("s/INBOX")), QStringLiteral("t/INBOX"), true, std::nullopt,
                            true, false),
                60s);
    } catch (const std::exception &) {
    }
    // Reached when the move returns, fails or runs past its 60 seconds. An exception is swallowed
    // above so that these all end in the same failure.
    FAIL() << "not killed";
}

TEST_F(AcrossDovecotTest, AMoveKilledMidWayIsFinishedOrUndoneAtTheNextStart)
{
    struct Case {
        const char *stop;
        QStringList inboxAfter;   // the source's, after the next start
        QStringList trashAfter;
        QStringList targetAfter;
    };
    const QStringList one{QStringLiteral("Crossing")};
    // After "copied" the move is completed: the original goes to Trash and the target keeps its
    // one copy. After "copying" it is undone: the original stays in the inbox and the target
    // remains empty.
    const QList<Case> cases = {
        {"copied", {}, one, one},
        {"copying", one, {}, {}},
    };
    const QString certificate = root() + QStringLiteral("/dovecot.pem");
    {
        // The child can reach the certificate only through a file. The block closes it, so its
        // contents are written out before the child starts.
        QFile pem(certificate);
        ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
        pem.write(dovecot.certificate().toPem());
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stop);
        const DovecotAccount from = dovecotUser(QStringLiteral("across-from"),
                                                {crossing("Crossing", QByteArray("crossing-") + c.stop + "@example.org")});
        const DovecotAccount to = dovecotUser(QStringLiteral("across-to"));
        // A database for each stop word, so the second case doesn't find what the first one left.
        const QString database = root() + QStringLiteral("/child-") + QString::fromLatin1(c.stop);
        {
            CrashChild child(QStringLiteral("AcrossCrashChild.MovesUntilKilled"),
                             {{acrossChildDatabase, database},
                              {acrossChildPort, QString::number(dovecot.tlsPort())},
                              {childCertificate, certificate},
                              {childFrom, from.user},
                              {childTo, to.user},
                              {acrossChildStop, QString::fromLatin1(c.stop)}});
            // The kill must wait for the child's word. Earlier, the move might not have reached
            // the step under test, and the server would be in a different state.
            ASSERT_TRUE(child.waitFor(c.stop)) << child.output().toStdString();
            child.kill();
        }
        // Killed: the copy is in or not, and the original still where it was.
        EXPECT_EQ(subjectsOn(*from.session, QStringLiteral("INBOX")), one);
        // The same targetAfter is expected here and after finish(), so finishing neither adds a
        // second copy nor sends the one that was never made.
        EXPECT_EQ(subjectsOn(*to.session, QStringLiteral("INBOX")), c.targetAfter);

        // The next start, over the database the child left.
        store.reset();
        cache = std::make_unique<MailCache>(database, false);
        makeStore(true);
        // The accounts, folders and listed messages are set up again for the new store, this time
        // on plain sessions that don't stop.
        setUpAccounts(*store, *prefs, from.user, from.session, to.user, to.session);
        // One record was written before the kill, whichever step the child had reached. Without it
        // the new store couldn't tell that a move was under way.
        ASSERT_EQ(cache->loadLaterJson(acrossKind).size(), 1);
        runTask(store->moves().across().finish());
        EXPECT_EQ(subjectsOn(*from.session, QStringLiteral("INBOX")), c.inboxAfter);
        EXPECT_EQ(subjectsOn(*from.session, QStringLiteral("Trash")), c.trashAfter);
        EXPECT_EQ(subjectsOn(*to.session, QStringLiteral("INBOX")), c.targetAfter);
        EXPECT_EQ(storedIDs(*store, QStringLiteral("s/INBOX")).size(), c.inboxAfter.size());
        EXPECT_TRUE(cache->loadLaterJson(acrossKind).isEmpty());
        store.reset();
        cache.reset();
    }
}

} // namespace
} // namespace qb::test
