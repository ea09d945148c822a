// A move on a server without MOVE killed half way (a child process, SIGKILL,
// once the copies were made and the originals marked \Deleted, before the
// expunge) and started again over the child's database: each message ends
// in one folder, on the server and in the store.

#include "CrashChild.h"
#include "StoreFixture.h"
#include "mail/imap/KeptFolders.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/FolderListing.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

const char *const childDatabase = "QB_MOVE_CHILD_DATABASE";
const char *const childPort = "QB_MOVE_CHILD_PORT";
const char *const childUndoes = "QB_MOVE_CHILD_UNDOES";

const QString inbox = QStringLiteral("a/INBOX");
const QString archive = QStringLiteral("a/Archive");

// Account "a" on the plain scripted server at `port`: its INBOX and Archive, and a
// session of its own.
std::shared_ptr<ImapMailSession> scriptedAccount(MailStore &s, quint16 port)
{
    s.directoryChanges().setAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com"))});
    s.directoryChanges().setFolders(
        {makeFolder(inbox, QStringLiteral("a"), MailFolder::Role::inbox, QStringLiteral("INBOX")),
         makeFolder(archive, QStringLiteral("a"), MailFolder::Role::archive, QStringLiteral("Archive"))});
    ImapSessionParts p;
    p.username = QStringLiteral("u");
    p.host = QStringLiteral("127.0.0.1");
    p.signIn = MailSignIn::withPassword(QStringLiteral("p"));
    p.hasSignedIn = true;
    p.settings.host = QStringLiteral("127.0.0.1");
    p.settings.port = port;
    // Plain text on loopback: the child and the parent make certificates of their own.
    p.settings.security = imap::ImapServerSettings::Security::None;
    p.settings.commandTimeout = 5s;
    p.settings.connectTimeout = 2s;
    p.usage = std::make_shared<MailUsage>();
    ImapMailSession::Limits limits;
    limits.infoFetch = 2s;
    limits.retirePoll = 20ms;
    auto session = ImapMailSession::create(std::move(p), limits);
    runTask(session->connectAndSignIn());
    return session;
}

// The Message-IDs of the folder's stored messages, sorted and joined.
std::string messageIDsIn(const MailStore &s, const QString &folderID)
{
    QStringList out;
    s.storedMessages().forEach([&](auto, const MailMessage &m) {
        if (m->folderID == folderID)
            out.append(m->messageID.value_or(QStringLiteral("(none)")));
    });
    out.sort();
    return out.join(QLatin1Char(' ')).toStdString();
}

class MoveCrashChild : public StoreTest {};

// Runs only in the child that the test below starts: archives the inbox
// (and, when told, undoes it once the archive is on the server) until killed.
TEST_F(MoveCrashChild, MovesUntilKilled)
{
    const QString database = qEnvironmentVariable(childDatabase);
    if (database.isEmpty())
        GTEST_SKIP() << "started by MoveCrashTest.AMoveKilledBeforeItsExpungeEndsWithEachMessageOnceAfterTheRestart";
    prefs->setSmartInbox(false);
    cache = std::make_unique<MailCache>(database, false);
    MailStore &s = makeStore(true);
    auto session = scriptedAccount(s, quint16(qEnvironmentVariableIntValue(childPort)));
    runTask(s.sessions().adopt(session, std::nullopt, QStringLiteral("a")));
    s.listState().setGroupsConversations(false);
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    QStringList ids;
    s.storedMessages().forEach([&](auto, const MailMessage &m) { ids.append(m.id()); });
    ASSERT_EQ(ids.size(), 5);
    if (qEnvironmentVariableIsSet(childUndoes)) {
        runTask(s.moves().archive(ids), 30s);
        s.writes().undoManager().undo();
    } else {
        TaskHandle::spawn([&s, ids](CancellationToken) -> QCoro::Task<void> { co_await s.moves().archive(ids); });
    }
    waitUntil([] { return false; }, 60s);
    FAIL() << "not killed";
}

class MoveCrashTest : public StoreTest {};

TEST_F(MoveCrashTest, AMoveKilledBeforeItsExpungeEndsWithEachMessageOnceAfterTheRestart)
{
    // Where the child is killed: at the expunge (the copies made, the
    // originals marked \Deleted), at the marks (copied only) or at the copy.
    const struct {
        const char *name;
        bool undoes;
        const char *from;   // the held move's folders
        const char *to;
        QByteArray held;
        int passing;   // commands of that verb before it (the archive's, its read marks)
        bool copied;
    } cases[] = {{"archive", false, "INBOX", "Archive", "UID EXPUNGE", 0, true},
                 {"the undo of an archive", true, "Archive", "INBOX", "UID EXPUNGE", 1, true},
                 {"archive, killed at the marks", false, "INBOX", "Archive", "UID STORE", 1, true},
                 {"archive, killed at the copy", false, "INBOX", "Archive", "UID COPY", 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImapScriptedServer script(ImapScriptedServer::Mode::Plain);
        script.capabilities = "IMAP4rev1 LITERAL+ IDLE UIDPLUS ID ENABLE";
        KeptFolders server(script);
        for (quint32 uid = 1; uid <= 5; ++uid)
            server.folders["INBOX"].messages[uid] = {"<m" + QByteArray::number(uid) + "@example.org>", {}};
        server.folders["INBOX"].uidNext = 6;
        server.folders["Archive"].uidNext = 1;
        const QByteArray from = c.from;
        const QByteArray to = c.to;
        const QString database = root() + QStringLiteral("/child-") + QString::number(qHash(QLatin1String(c.name)));
        {
            QHash<QString, QString> env{{childDatabase, database}, {childPort, QString::number(script.port())}};
            if (c.undoes)
                env.insert(childUndoes, QStringLiteral("1"));
            server.holdFrom[c.held] = c.passing;
            CrashChild child(QStringLiteral("MoveCrashChild.MovesUntilKilled"), env);
            waitUntil([&] { return server.held > 0 || !child.isRunning(); }, 30s);
            if (!child.isRunning())
                child.waitFor("ended");   // what it said
            child.kill();
            ASSERT_EQ(server.held, 1) << child.output().toStdString();
        }
        server.holdFrom.clear();
        ASSERT_EQ(server.folders[from].messages.size(), 5u);
        for (const auto &[uid, m] : server.folders[from].messages)
            EXPECT_EQ(m.flags.contains("\\Deleted"), c.held == "UID EXPUNGE") << uid;
        ASSERT_EQ(server.folders[to].messages.size(), c.copied ? 5u : 0u);

        // The next start, over the database the child left.
        cache = std::make_unique<MailCache>(database, false);
        prefs->setSmartInbox(false);
        MailStore &s = makeStore(true);
        auto session = scriptedAccount(s, script.port());
        runTask(s.restore());
        // Until the move is done the source's \Deleted copies are not shown.
        EXPECT_EQ(messageIDsIn(s, QString::fromLatin1("a/" + from)), "");
        runTask(s.sessions().adopt(session, std::nullopt, QStringLiteral("a")));
        ASSERT_TRUE(waitUntil([&] { return s.keptWriteQueue().writes().isEmpty(); }, 30s));
        for (quint32 uid = 1; uid <= 5; ++uid) {
            const QByteArray id = "<m" + QByteArray::number(uid) + "@example.org>";
            EXPECT_EQ(server.copies(to, id), 1) << id.constData();
            EXPECT_EQ(server.copies(from, id), 0) << id.constData();
        }
        for (const auto &[uid, m] : server.folders[to].messages)
            EXPECT_FALSE(m.flags.contains("\\Deleted")) << uid;
        ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
        ASSERT_TRUE(runTask(s.folderListing().reload(archive)));
        EXPECT_EQ(messageIDsIn(s, QString::fromLatin1("a/" + to)),
                  "<m1@example.org> <m2@example.org> <m3@example.org> <m4@example.org> <m5@example.org>");
        EXPECT_EQ(messageIDsIn(s, QString::fromLatin1("a/" + from)), "");
        // Nothing is left to replay at the start after.
        runTask(session->close());
        store.reset();
        EXPECT_TRUE(cache->loadLaterJson(KeptWrites::rowKind()).isEmpty());
        cache.reset();
    }
}

} // namespace
} // namespace qb::test
