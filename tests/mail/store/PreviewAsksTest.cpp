// Each text part of a folder's messages is asked of its server once while
// the folder keeps its UIDVALIDITY: by its preview, and the body read ahead
// after a listing takes what the preview fetched, however often the rows'
// flags change and the folder is listed again (here Mark All as Read and
// its Undo, on a scripted IMAP server that counts what it was asked).

#include "StoreFixture.h"
#include "mail/imap/KeptFolders.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/FolderWide.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreTuning.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

const QString inbox = QStringLiteral("a/INBOX");

class PreviewAsksTest : public StoreTest {};

TEST_F(PreviewAsksTest, EachPartIsAskedOnceByPreviewsAndBodiesAcrossFlagChanges)
{
    ImapScriptedServer script;
    script.capabilities = "IMAP4rev1 LITERAL+ IDLE UIDPLUS MOVE ID ENABLE";
    KeptFolders server(script);
    for (quint32 uid = 1; uid <= 80; ++uid)
        server.folders["INBOX"].messages[uid] = {"<m" + QByteArray::number(uid) + "@example.org>", {}};
    server.folders["INBOX"].uidNext = 81;
    prefs->setSmartInbox(false);
    MailStore &s = makeStore();
    s.directoryChanges().setAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com"))});
    s.directoryChanges().setFolders(
        {makeFolder(inbox, QStringLiteral("a"), MailFolder::Role::inbox, QStringLiteral("INBOX"))});
    s.listState().setGroupsConversations(false);
    StoreTuning tuning = s.tuning();
    tuning.readAheadDelay = 0;
    tuning.flagRingPause = 0;
    s.setTuning(tuning);
    ImapSessionParts p;
    p.username = QStringLiteral("u");
    p.host = QStringLiteral("127.0.0.1");
    p.signIn = MailSignIn::withPassword(QStringLiteral("p"));
    p.hasSignedIn = true;
    p.settings.host = QStringLiteral("127.0.0.1");
    p.settings.port = script.port();
    p.settings.trustedCertificates = {ImapTestCertificate::get().certificate};
    p.settings.commandTimeout = 5s;
    p.settings.connectTimeout = 2s;
    p.usage = std::make_shared<MailUsage>();
    auto session = ImapMailSession::create(std::move(p));
    runTask(session->connectAndSignIn());
    runTask(s.sessions().adopt(session, std::nullopt, QStringLiteral("a")));

    const auto count = [&](auto holds) {
        int n = 0;
        s.storedMessages().forEach([&](auto, const MailMessage &m) { n += holds(m) ? 1 : 0; });
        return n;
    };
    // The newest page, then the unread mail below it, each with its preview.
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    ASSERT_TRUE(waitUntil([&] { return count([](const MailMessage &m) { return !m->snippet.isEmpty(); }) == 80; }, 20s));
    // Read and unread again, twice, each time listed again; the bodies are
    // read ahead meanwhile.
    for (int round = 0; round < 2; ++round) {
        runTask(s.folderWide().markAllRead(Mailbox::folder(inbox)));
        s.writes().undoManager().undo();
        ASSERT_TRUE(waitUntil([&] {
            return std::none_of(server.folders["INBOX"].messages.cbegin(), server.folders["INBOX"].messages.cend(),
                                [](const auto &e) { return e.second.flags.contains("\\Seen"); });
        }, 20s));
        ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    }
    ASSERT_TRUE(waitUntil([&] { return count([](const MailMessage &m) { return m->isBodyLoaded; }) == 80; }, 20s));
    QHash<QByteArray, int> asked;   // "UID FETCH 7 (BODY.PEEK[1])" -> times
    const QRegularExpression part(QStringLiteral("UID FETCH \\d+ \\(BODY\\.PEEK\\[[0-9.]+\\]\\)$"));
    for (const QByteArray &line : script.received)
        if (const auto hit = part.match(QString::fromLatin1(line)); hit.hasMatch())
            ++asked[hit.captured().toLatin1()];
    EXPECT_EQ(asked.size(), 80);
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().constData();
    runTask(session->close());
}

} // namespace
} // namespace qb::test
