// The folder-wide actions on their own, over the real undo's pacing,
// notices and changes underway, with the messages' changes scripted: the
// server goes first and the stored messages change only for the folders it
// took, and each folder's counts are asked again whether it took it or not.

#include "StoreFixture.h"
#include "QuietKeptWrites.h"
#include "SmallOwners.h"

#include "mail/model/MailServiceError.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ReadState.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreTuning.h"
#include "mail/model/MailLabels.h"
#include "mail/store/FolderWide.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/SmartLinks.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/Workspaces.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// A session that refuses whole-folder commands for the paths in `refused`
// and notes, for each command, how many messages were stored at that moment.
class WholeFolderSession : public FakeSession {
public:
    const StoredMessages *messages = nullptr;
    QString accountID;
    QSet<QString> refused;
    QStringList commands;   // "empty Trash 2": the command, the path, the messages stored when it ran

    QCoro::Task<void> markAllSeen(QString path) override { return command(QStringLiteral("read"), path); }
    QCoro::Task<void> deleteAll(QString path) override { return command(QStringLiteral("empty"), path); }
    // The counts the store's server counts ask again, as "account:path".
    QStringList *countsAsked = nullptr;
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList folders) override
    {
        for (const QString &path : std::as_const(folders))
            countsAsked->append(accountID + u':' + accountID + u'/' + path);
        co_return {};
    }

private:
    QCoro::Task<void> command(QString what, QString path)
    {
        const QString folderID = accountID + u'/' + path;
        commands.append(what + u' ' + path + u' ' + QString::number(messages->tally(folderID).total));
        if (refused.contains(path))
            throw MailServiceError::signInRefused(QStringLiteral("no"));
        co_return;
    }
};

// No Smart Inbox counts: nothing is left out of a count here.
struct NoSmartCounts : SmartInboxCounts {
    store::SmartCounts smartCounts(const Mailbox &) override { return {}; }
};

struct FolderWideScene {
    StoredMessages messages;
    TableCommits commits{messages};
    StoreAnswers answers;
    QList<MailAccount> accounts{makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")};
    QList<MailFolder> folders{makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                              makeFolder("a/Trash", "a", MailFolder::Role::trash),
                              makeFolder("b/INBOX", "b", MailFolder::Role::inbox),
                              makeFolder("b/Trash", "b", MailFolder::Role::trash)};
    QHash<QString, std::shared_ptr<WholeFolderSession>> sessions;
    StoreDirectory directory;
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &notice) {
        if (notice)
            notices.append(notice->text);
    }};
    // The folders' counts and totals: an emptied folder's total is 0.
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    // What is unread and the mailboxes' names: the real counts.
    MailLabels labels;
    store::StoreHooks hooks;
    QList<Snooze> snoozes;
    AfterListings afterListing;   // no listing brings mail
    HeardTells tells;
    Workspaces workspaces{answers, tells.storeSignals, directory, chosen.owner, hooks, messages, snoozes, afterListing};
    NoSmartCounts smart;
    MailboxCounts counts{answers, messages, directory, listing, labels, chosen.owner, workspaces, smart};
    MoveUndo undo;
    QStringList countsAsked, notices;
    // The real read state, whose reads waiting to be written a mark on the
    // server settles, and the real server counts, which ask the sessions.
    BackgroundTasks background;
    StoreTuning tuning;
    QuietKeptWrites kept{directory, tuning};
    FlagWrites flags{directory, listing, messages, kept, undo.owner, tuning};
    // The folders a write holds while it runs, and what landed there.
    ChangesUnderway changing;
    StoreGround ground{background, directory, messages, listing, tuning, shown.owner, changing};
    ReadState reads{commits, answers, ground, chosen.owner, undo.owner, hooks, flags};
    LaterTimer later;           // nothing due later
    InboxWatches watches{ground, later};
    KeywordLabels keywords{background, directory, labels, messages};
    CommitsInto finds;   // what the counts take in is dropped
    QSet<QString> unlanded;   // no moves on their way
    ServerCounts serverCounts{finds, ground, chosen.owner, CountsLocalWork{flags, reads.unsyncedReads(), unlanded}, keywords,
                              watches};
    std::unique_ptr<FolderWide> wide;

    FolderWideScene()
    {
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
            auto session = std::make_shared<WholeFolderSession>();
            session->messages = &messages;
            session->accountID = id;
            session->countsAsked = &countsAsked;
            sessions.insert(id, session);
            directory.putSession(id, session);
        }
        directory.setAccounts(accounts);
        directory.setFolders(folders);
        wide = std::make_unique<FolderWide>(commits, ground, shown.hooks, chosen.owner, unpaused(undo), counts, reads,
                                            serverCounts);
        for (const MailMessage &m : {makeMessage("a/Trash", 1, "a"), makeMessage("a/Trash", 2, "a"),
                                     makeMessage("b/Trash", 3, "b"), makeMessage("a/INBOX", 4, "a"),
                                     makeMessage("b/INBOX", 5, "b")})
            messages.append(m);
    }
};

TEST(FolderWideOwnerTest, EmptyingWaitsForTheServerAndAsksTheCountsAgainEitherWay)
{
    FolderWideScene scene;
    scene.sessions["b"]->refused.insert("Trash");
    runTask(scene.wide->emptyFolder(Mailbox::all(MailFolder::Role::trash)));

    // Each server ran its command while the folder's messages were all still stored.
    EXPECT_EQ(scene.sessions["a"]->commands, QStringList{"empty Trash 2"});
    EXPECT_EQ(scene.sessions["b"]->commands, QStringList{"empty Trash 1"});
    // Each Trash was held underway while its server ran, and landed; no other folder was.
    QHash<QString, qint64> landed;
    for (const MailFolder &f : std::as_const(scene.folders))
        if (const qint64 n = scene.changing.landed(f.id()))
            landed.insert(f.id(), n);
    EXPECT_EQ(landed, (QHash<QString, qint64>{{"a/Trash", 1}, {"b/Trash", 1}}));
    // Only the folder the server emptied lost its messages.
    EXPECT_EQ(scene.messages.tally("a/Trash").total, 0);
    EXPECT_EQ(scene.messages.tally("b/Trash").total, 1);
    EXPECT_EQ(scene.messages.tally("a/INBOX").total, 1);
    EXPECT_EQ(scene.listing.totals(), (QHash<QString, qint64>{{"a/Trash", 0}}));
    EXPECT_EQ(scene.shown.errorLines,
              QStringList{"Couldn't empty Trash (User b): The server refused the username or password: no"});
    EXPECT_TRUE(waitUntil([&] { return scene.countsAsked.size() == 2; }));
    scene.countsAsked.sort();   // asked in the background, each on its own
    EXPECT_EQ(scene.countsAsked, (QStringList{"a:a/Trash", "b:b/Trash"}));
    EXPECT_EQ(scene.notices, QStringList{"All Trash emptied"});
}

TEST(FolderWideOwnerTest, NothingEmptiedTellsNothingAndAnInboxIsNeverEmptied)
{
    struct Case {
        const char *name;
        Mailbox mailbox;
        QSet<QString> refused;
        QStringList commandsA;
    };
    const QList<Case> cases = {
        {"every server refused", Mailbox::all(MailFolder::Role::trash), {"Trash"}, {"empty Trash 2"}},
        {"an inbox", Mailbox::folder("a/INBOX"), {}, {}},
        {"all inboxes", Mailbox::allInboxes(), {}, {}},
    };
    for (const Case &c : cases) {
        FolderWideScene scene;
        for (const auto &session : std::as_const(scene.sessions))
            session->refused = c.refused;
        runTask(scene.wide->emptyFolder(c.mailbox));
        EXPECT_EQ(scene.sessions["a"]->commands, c.commandsA) << c.name;
        EXPECT_EQ(scene.messages.size(), 5) << c.name;
        EXPECT_TRUE(scene.notices.isEmpty()) << c.name;
        EXPECT_TRUE(scene.listing.totals().isEmpty()) << c.name;
    }
}

TEST(FolderWideOwnerTest, MarkingReadChangesAFolderOnlyAfterItsServerTookIt)
{
    FolderWideScene scene;
    scene.sessions["b"]->refused.insert("INBOX");
    // Both inbox messages were read here with their reads not yet written,
    // then marked unread again on another device.
    scene.reads.markReadLocally({"a/INBOX|4", "b/INBOX|5"});
    for (const QString &id : {QStringLiteral("a/INBOX|4"), QStringLiteral("b/INBOX|5")})
        scene.messages.update(*scene.messages.slotOf(id), [](MailMessageFields &f) { f.isUnread = true; });
    ASSERT_EQ(scene.reads.unsyncedReads(), (QSet<QString>{"a/INBOX|4", "b/INBOX|5"}));
    runTask(scene.wide->markAllRead(Mailbox::allInboxes()));
    EXPECT_EQ(scene.sessions["a"]->commands, QStringList{"read INBOX 1"});
    EXPECT_FALSE(scene.messages.find("a/INBOX|4")->fields().isUnread);
    EXPECT_TRUE(scene.messages.find("b/INBOX|5")->fields().isUnread);
    // No read of the message the server marked with its folder waits to be written.
    EXPECT_EQ(scene.reads.unsyncedReads(), QSet<QString>{"b/INBOX|5"});
    EXPECT_EQ(scene.shown.errorLines,
              QStringList{"Couldn't mark Inbox as read (User b): The server refused the username or password: no"});
    // A refusal ends the run before its notice.
    EXPECT_TRUE(scene.notices.isEmpty());
}

} // namespace
} // namespace qb::test
