// Filing, moving and deleting: the local change, notices, undo, and the
// server writes with their failures and kept writes.

#include "ActionsFixture.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/ActionGrouping.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Notices.h"
#include "mail/store/ListState.h"
#include "platform/base/Async.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <random>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The tests act through store->moves() and then look in three places: the local table (stored,
// folderOf), the calls sessionA and sessionB recorded, and what waits in keptWriteQueue().
// Scripted failures decide whether a server write lands, is put back or is kept. A test that needs
// a fresh session replaces sessionA or sessionB before begin(), and one that stands for a restart
// resets the store, then the cache, and makes both again over the same database.
class MovesTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        // Set before a test calls begin(), so the store is already running with it off when the
        // first messages are put in.
        prefs->setSmartInbox(false);
    }
    // The folder a message is in now, which its id does not tell: after an archive "a/INBOX|1"
    // keeps that id while its folderID reads "a/Archive". An id the table no longer has gives an
    // empty string, so a lost message fails a comparison with a named folder instead of crashing
    // the test.
    QString folderOf(const QString &id) const
    {
        const MailMessage *m = stored(id);
        return m ? (*m)->folderID : QString();
    }
    // setFolders takes the whole list, so the current one is copied, thinned and handed back.
    // Messages already in the table are not touched here, which is why callers drop the folder
    // before they put in the messages they test with.
    void dropFolder(const QString &id)
    {
        QList<MailFolder> folders = store->directory().folders();
        folders.removeIf([&](const MailFolder &f) { return f.id() == id; });
        store->directoryChanges().setFolders(folders);
    }
};

TEST_F(MovesTest, ArchivingThousandsIsOneCommitOneSignalAndOneServerMovePerFolder)
{
    begin();
    QList<MailMessage> many;
    // Odd UIDs go to the inbox and even ones to Spam, so 1 to 3000 gives 1500 messages in each of
    // two source folders. That is where the two server moves of 1500 UIDs below come from.
    for (quint32 uid = 1; uid <= 3000; ++uid)
        many.append(makeMessage(uid % 2 ? QStringLiteral("a/INBOX") : QStringLiteral("a/Spam"), uid, QStringLiteral("a")));
    put(many);
    QStringList all = ids(many);
    // The spy starts after put(), so the tick from filling the table is not counted and the single
    // one expected is the archive's own.
    QSignalSpy ticks(&store->storeSignals(), &StoreSignals::messagesTickChanged);
    int sounds = 0;
    // The comparison adds 1 for an archive sound and 0 for another, so a different sound in
    // between would not change the count.
    store->hooks().onSound = [&](SoundEvent e) { sounds += e == SoundEvent::archive; };
    runTask(store->moves().archive(all));
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(folderOf(QStringLiteral("a/INBOX|1")), QStringLiteral("a/Archive"));
    EXPECT_FALSE((*stored(QStringLiteral("a/INBOX|1")))->isUnread);   // filed mail is read
    // A UID counts within one folder, so the inbox's UID 1 means nothing in Archive. It is cleared
    // with the move and stays unset until a listing of Archive or a lookup there gives the new
    // one.
    EXPECT_FALSE((*stored(QStringLiteral("a/INBOX|1")))->uid);
    // A server move names one source folder, so the number of calls follows the folders and not
    // the messages: two here for 3000. The read marks are written the same way, one setSeen for
    // each folder.
    ASSERT_EQ(sessionA->callsOf(QStringLiteral("move")).size(), 2);
    EXPECT_EQ(sessionA->callsOf(QStringLiteral("move")).first().uids.size(), 1500);
    EXPECT_EQ(sessionA->callsOf(QStringLiteral("setSeen")).size(), 2);
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("3000 messages archived"));
    EXPECT_TRUE(store->notices().notice()->undoes);
    // runTask returned after the server answered, so nothing may still be counted as moved here
    // but not there. An id left in unlanded() would mean the bookkeeping outlived its write.
    EXPECT_TRUE(store->moveWrites().unlanded().isEmpty());
    EXPECT_EQ(store->writes().undoManager().undoActionName(), QStringLiteral("Archive"));
}

TEST_F(MovesTest, FilingFindsEachAccountsFolderAndNamesTheAccountsWithout)
{
    begin();
    // Only account b loses its archive folder. Each message is filed within its own account, so
    // a's goes and b's stays in its inbox, and the one notice of the whole action is the failed
    // one that names b.
    dropFolder(QStringLiteral("b/Archive"));
    put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a")),
         makeMessage(QStringLiteral("b/INBOX"), 2, QStringLiteral("b")),
         makeMessage(QStringLiteral("a/Archive"), 3, QStringLiteral("a"))});
    int errors = 0;
    store->hooks().onSound = [&](SoundEvent e) { errors += e == SoundEvent::error; };
    runTask(store->moves().archive({QStringLiteral("a/INBOX|1"), QStringLiteral("b/INBOX|2")}));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("User b has no Archive folder."));
    EXPECT_EQ(store->notices().notice()->kind, MailStore::Notice::Kind::failed);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(folderOf(QStringLiteral("a/INBOX|1")), QStringLiteral("a/Archive"));
    EXPECT_EQ(folderOf(QStringLiteral("b/INBOX|2")), QStringLiteral("b/INBOX"));

    // Already archived: nothing moves, no notice.
    store->notices().setNotice(std::nullopt);
    // The notice was cleared first, so that one set by this second archive would show. The move
    // count of 1 below is still the call made for a/INBOX|1 above; an archive of mail already
    // there adds none.
    runTask(store->moves().archive({QStringLiteral("a/Archive|3")}));
    EXPECT_FALSE(store->notices().notice());
    EXPECT_EQ(sessionA->callsOf(QStringLiteral("move")).size(), 1);
}

TEST_F(MovesTest, ArchivingMovesTheMessagesFoundEvenWhenTheTableIsRenumberedBeforeTheChange)
{
    // The slots an archive found its messages at are handed on to its change
    // rather than looked up again. Here what follows its notice lets go of
    // most of the table before the change: the rest are renumbered, and the
    // slots found first then hold other messages, which stay where they are.
    begin();
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "not grouped");
        store->listState().setGroupsConversations(grouped);
        // Messages of the first round stay in the table, so the second round takes its UIDs from
        // 100001 on. The same numbers again would give the same ids and mix the two rounds.
        const quint32 base = grouped ? 100000 : 0;
        // Counting in the order given, the three filed messages follow 100 Sent ones, at 100 to
        // 102. With the 5100 Sent messages gone they are at 0 to 2 and the 200 staying ones at 3
        // to 202, so the old positions fall on messages that must not be archived.
        QList<MailMessage> before, filed, after, staying;
        for (quint32 uid = 1; uid <= 100; ++uid)
            before.append(makeMessage("a/Sent", base + uid, "a"));
        filed = {makeMessage("a/INBOX", base + 1, "a"), makeMessage("b/INBOX", base + 2, "b"),
                 makeMessage("a/INBOX", base + 3, "a")};
        for (quint32 uid = 101; uid <= 5100; ++uid)
            after.append(makeMessage("a/Sent", base + uid, "a"));
        // These UIDs, 10 to 209, keep clear of the filed 1 to 3, since both groups are in the
        // inboxes and an equal folder and UID would be an equal id.
        for (quint32 uid = 10; uid < 210; ++uid)
            staying.append(makeMessage(uid % 2 ? "a/INBOX" : "b/INBOX", base + uid, uid % 2 ? "a" : "b"));
        put(before + filed + after + staying);
        const StoredMessages &table = store->storedMessages();
        std::vector<StoredMessages::Slot> foundAt;
        // Taken after put() and before anything is let go of, while the slots are still true.
        // slotOf is dereferenced unchecked, so each filed message has to be in the table by now.
        for (const MailMessage &m : filed)
            foundAt.push_back(*table.slotOf(m.id().text()));
        QSet<QString> letGo;
        for (const MailMessage &m : before + after)
            letGo.insert(m.id().text());
        bool renumbered = false;
        const QMetaObject::Connection noticed =
            QObject::connect(&store->storeSignals(), &StoreSignals::changed, [&](StoreProperties::Property p) {
                // The order of the two conditions matters: a change of another property returns
                // before std::exchange runs and leaves the flag alone. The first notice sets the
                // flag and goes on; later notices find it set and return, so the table is thinned
                // once in a round.
                if (p != StoreProperties::Property::notice || std::exchange(renumbered, true))
                    return;
                // This runs inside the signal, in the middle of the archive: after it has set its
                // notice and before it changes the table. A new generation is how the table tells
                // that slots were renumbered, so an unchanged one here would mean the test proved
                // nothing.
                const quint64 generation = table.generation();
                store->removeStored(letGo);
                EXPECT_NE(table.generation(), generation);
                // Each slot found first now holds a message that stays.
                for (const StoredMessages::Slot s : foundAt)
                    EXPECT_TRUE(table.isLive(s) && table.at(s)->folderID.endsWith("/INBOX")
                                && !ids(filed).contains(table.at(s).id().text()));
            });
        // foundAt is handed over while true and has gone stale by the time the archive uses it.
        // The archive has to notice that and go by the ids; trusting the slots would file three of
        // the staying messages.
        runTask(store->moves().archive(ids(filed), foundAt));
        // The lambda holds this round's letGo, foundAt and renumbered by reference. Left
        // connected, it would run in the next round on variables that no longer exist.
        QObject::disconnect(noticed);
        ASSERT_TRUE(renumbered);
        EXPECT_EQ(store->notices().notice()->text, QStringLiteral("3 messages archived"));
        for (const MailMessage &m : filed)
            EXPECT_EQ(folderOf(m.id().text()), m.accountID() + "/Archive") << m.id().text().toStdString();
        for (const MailMessage &m : staying)
            EXPECT_EQ(folderOf(m.id().text()), m->folderID.text()) << m.id().text().toStdString();
    }
}

// One message gets the wording without a number, more get their count. The folder's name is added
// when it says more than the role does: "archive" for the archive role is left out whatever its
// case, while "All Mail" gives "3 messages archived to All Mail". A custom folder without a name
// leaves just "Moved".
TEST(FiledNoticeTextTest, WordingByRoleCountAndName)
{
    using R = MailFolder::Role;
    const struct {
        qint64 count;
        R role;
        std::optional<QString> name;
        QString text;
    } cases[] = {
        {1, R::archive, std::nullopt, "Archived"},
        {3, R::archive, QString("archive"), "3 messages archived"},
        {3, R::archive, QString("All Mail"), "3 messages archived to All Mail"},
        {1, R::archive, QString("All Mail"), "Archived to All Mail"},
        {1, R::trash, std::nullopt, "Moved to Trash"},
        {1, R::trash, QString("Bin"), "Moved to Bin"},
        {2, R::spam, std::nullopt, "2 messages marked as spam"},
        {1, R::custom, std::nullopt, "Moved"},
        {4, R::custom, QString("Work"), "4 messages moved to Work"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filedNoticeText(c.count, c.role, c.name), c.text) << c.text.toStdString();
}

TEST_F(MovesTest, CopiesOfOneMessageCountOnceAndTitlesThatDifferAreLeftOut)
{
    begin();
    // The three copies differ in folder and UID, so they are three rows in the table, but share
    // one Message-ID. The notice counts messages as the reader sees them, hence the singular
    // "Archived" and not "3 messages archived".
    const auto copy = [](const QString &folder, quint32 uid, const QString &account) {
        return makeMessage(folder, uid, account, 0, [](MailMessageFields &f) { f.messageID = "<same@example.com>"; });
    };
    put({copy("a/INBOX", 1, "a"), copy("a/Spam", 2, "a"), copy("a/Sent", 3, "a")});
    runTask(store->moves().archive({"a/INBOX|1", "a/Spam|2", "a/Sent|3"}));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("Archived"));

    QList<MailFolder> folders = store->directory().folders();
    // The folder keeps its id and is given the archive role outright, so filing still finds it
    // although it is now called Kept. The two destinations then have different titles, Archive and
    // Kept, and the notice names neither.
    for (MailFolder &f : folders)
        if (f.id() == "b/Archive")
            f.serverName = "Kept", f.path = "Kept", f.role = MailFolder::Role::archive;
    store->directoryChanges().setFolders(folders);
    put({makeMessage("a/INBOX", 4, "a"), makeMessage("b/INBOX", 5, "b")});
    runTask(store->moves().archive({"a/INBOX|4", "b/INBOX|5"}));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("2 messages archived"));

    // Two copies, one alone and one without a Message-ID: three messages.
    const auto withID = [](const QString &folder, quint32 uid, const QString &account, std::optional<QString> id) {
        return makeMessage(folder, uid, account, 0, [id](MailMessageFields &f) { f.messageID = id; });
    };
    put({withID("a/INBOX", 6, "a", "<pair@example.com>"), withID("a/Spam", 7, "a", "<pair@example.com>"),
         withID("a/INBOX", 8, "a", "<alone@example.com>"), withID("b/INBOX", 9, "b", std::nullopt)});
    runTask(store->moves().archive({"a/INBOX|6", "a/Spam|7", "a/INBOX|8", "b/INBOX|9"}));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("3 messages archived"));
}

TEST_F(MovesTest, UndoMovesBackAndRedoMovesAgainUnderTheSameName)
{
    begin();
    put({makeMessage("a/INBOX", 1, "a")});
    runTask(store->moves().archive({"a/INBOX|1"}));
    // The destination's listing gives the message its new UID.
    store->changeMessages({}, [](StoredMessages &t) { t.update(*t.slotOf("a/INBOX|1"), [](auto &f) { f.uid = 70; }); });
    // undo() only starts the work and returns, so its results are waited for. The local change and
    // the server call are waited for separately, because the folder changes here before the call
    // has been recorded there.
    store->writes().undoManager().undo();
    EXPECT_TRUE(waitUntil([&] { return folderOf("a/INBOX|1") == "a/INBOX"; }));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("Moved to Inbox"));
    EXPECT_FALSE(store->notices().notice()->undoes);
    EXPECT_TRUE(waitUntil([&] { return sessionA->callsOf("move").size() == 2; }));
    // The move back is sent from Archive, so it must name the UID the message has there, 70. Its
    // old inbox UID 1 could belong to another message in that folder.
    EXPECT_EQ(sessionA->callsOf("move").last().uids, QList<quint32>{70});
    EXPECT_EQ(sessionA->callsOf("move").last().to, QStringLiteral("INBOX"));
    EXPECT_EQ(store->writes().undoManager().redoActionName(), QStringLiteral("Archive"));

    // Back in the inbox the message has a new UID once more. It is set before the redo, as that
    // has to name the message on the server too.
    store->changeMessages({}, [](StoredMessages &t) { t.update(*t.slotOf("a/INBOX|1"), [](auto &f) { f.uid = 9; }); });
    store->writes().undoManager().redo();
    EXPECT_TRUE(waitUntil([&] { return folderOf("a/INBOX|1") == "a/Archive"; }));
    EXPECT_EQ(store->writes().undoManager().undoActionName(), QStringLiteral("Archive"));
}

// Filing marks the unread messages read; its Undo gives the folder and those
// read marks back, here and on the server (before the move back, while the
// messages still have their UIDs), and a redo takes them again. The one
// already read stays read. For Archive and for a move to Trash.
TEST_F(MovesTest, UndoOfFilingGivesBackTheReadMarksTheFilingTook)
{
    begin();
    // Makes the field setter that makeMessage takes. The flag is captured by value because the
    // inner lambda is used after this call has returned.
    const auto unread = [](bool on) { return [on](MailMessageFields &f) { f.isUnread = on; }; };
    struct Case {
        const char *name;
        QString folder;   // where the filing puts them
        // Added to the UIDs so that the rounds do not meet: archive uses 1 to 3 and trash 11 to
        // 13, while the first three are still in the table.
        quint32 base;
    };
    for (const Case &c : {Case{"archive", "a/Archive", 0}, Case{"trash", "a/Trash", 10}}) {
        SCOPED_TRACE(c.name);
        const auto id = [&](quint32 n) { return QStringLiteral("a/INBOX|%1").arg(c.base + n); };
        put({makeMessage("a/INBOX", c.base + 1, "a", 0, unread(true)),
             makeMessage("a/INBOX", c.base + 2, "a", 0, unread(true)),
             makeMessage("a/INBOX", c.base + 3, "a", 0, unread(false))});
        const QStringList ids{id(1), id(2), id(3)};
        // Empties the record of the round before, and giveUIDs does the same before each Undo and
        // redo. The waits below look for exactly one move, which holds only if older calls are
        // gone.
        sessionA->calls.clear();
        if (c.folder == "a/Archive")
            runTask(store->moves().archive(ids));
        else
            runTask(store->moves().deleteMessages(ids));
        for (const QString &m : ids) {
            EXPECT_EQ(folderOf(m), c.folder);
            EXPECT_FALSE(store->isMessageUnread(m)) << m.toStdString();
        }
        // Each listing of where they went gives them new UIDs.
        const auto giveUIDs = [&](quint32 from) {
            // All three UIDs are given in one change, as one listing would: from 70 they become
            // 71, 72 and 73. The ids still say a/INBOX, so slotOf finds the messages whichever
            // folder they are in at the moment.
            store->changeMessages({}, [&](StoredMessages &t) {
                for (quint32 n = 1; n <= 3; ++n)
                    t.update(*t.slotOf(id(n)), [&](auto &f) { f.uid = from + n; });
            });
            sessionA->calls.clear();
        };
        giveUIDs(70);
        store->writes().undoManager().undo();
        // Waiting for the move is enough to look at the read marks as well: they are written
        // first, so once the move is recorded their call is already there.
        ASSERT_TRUE(waitUntil([&] { return sessionA->callsOf("move").size() == 1; }));
        for (const QString &m : ids)
            EXPECT_EQ(folderOf(m), "a/INBOX");
        EXPECT_TRUE(store->isMessageUnread(id(1)));
        EXPECT_TRUE(store->isMessageUnread(id(2)));
        EXPECT_FALSE(store->isMessageUnread(id(3)));
        ASSERT_GE(sessionA->calls.size(), 2);
        // The first call has to be the read marks. After the move 71 and 72 would no longer name
        // these messages in the folder they left. Message 3, which has 73, is missing from the
        // call because it was read before the filing and has no mark to get back.
        const auto &unseen = sessionA->calls.first();
        EXPECT_EQ(unseen.op, "setSeen");
        EXPECT_FALSE(unseen.value);
        EXPECT_EQ(unseen.folder, c.folder.mid(2));
        EXPECT_EQ(unseen.uids, (QList<quint32>{71, 72}));

        // The messages are in the inbox again, now as 81 to 83. The redo marks 81 and 82 read
        // there before it moves all three, and again leaves out the one that was read all along.
        giveUIDs(80);
        store->writes().undoManager().redo();
        ASSERT_TRUE(waitUntil([&] { return sessionA->callsOf("move").size() == 1; }));
        for (const QString &m : ids) {
            EXPECT_EQ(folderOf(m), c.folder);
            EXPECT_FALSE(store->isMessageUnread(m)) << m.toStdString();
        }
        const auto seen = sessionA->callsOf("setSeen");
        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen.first().value);
        EXPECT_EQ(seen.first().folder, "INBOX");
        EXPECT_EQ(seen.first().uids, (QList<quint32>{81, 82}));
    }
}

// The neighbour opened as an archive empties the selection is read on the
// loop's next turn, the move's own change shown first: grouped or not, it
// ends up read and written so, the toast stays the archive's, and undoing
// the archive leaves it read. Left before that turn, it stays unread.
TEST_F(MovesTest, TheNeighbourOpenedAfterAnArchiveIsReadOnTheNextTurnAndStaysReadThroughItsUndo)
{
    begin();
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "messages");
        // The second round uses 11 to 14, beside the first round's messages that are still in the
        // inbox. The same number is passed as the age, so the rows keep the order 1, 2, 3, 4 and
        // the neighbour of an archived row can be told beforehand.
        const quint32 base = grouped ? 10 : 0;
        const auto id = [&](quint32 n) { return QStringLiteral("a/INBOX|%1").arg(base + n); };
        // Older than the first round's: the rows below each other.
        put({makeMessage("a/INBOX", base + 1, "a", base + 1), makeMessage("a/INBOX", base + 2, "a", base + 2),
             makeMessage("a/INBOX", base + 3, "a", base + 3), makeMessage("a/INBOX", base + 4, "a", base + 4)});
        ListState &list = store->listState();
        list.setGroupsConversations(grouped);
        list.selectMailbox(Mailbox::folder("a/INBOX"));
        list.openMessage(id(1));
        ASSERT_FALSE(store->isMessageUnread(id(1)));

        // The task is kept and not run yet. A QCoro task starts at once and goes on to its first
        // wait, so the checks that follow see the state of the move's own turn, before the event
        // loop has had another.
        QCoro::Task<void> archiving = store->moves().archive({id(1)});
        ASSERT_EQ(list.selection(), QSet<QString>{id(2)});
        EXPECT_EQ(folderOf(id(1)), "a/Archive");
        EXPECT_TRUE(store->isMessageUnread(id(2)));   // not in the move's own turn
        // Kept to compare with later: reading the neighbour is a change of its own and must
        // neither replace the archive's notice nor take over its Undo.
        const QString toast = store->notices().notice()->text;
        runTask(std::move(archiving));
        EXPECT_TRUE(waitUntil([&] { return !store->isMessageUnread(id(2)); }));
        // Opening the first message wrote a read mark too, so the calls are searched for the
        // neighbour's UID and not just counted.
        EXPECT_TRUE(waitUntil([&] {
            const auto seen = sessionA->callsOf("setSeen");
            return std::any_of(seen.begin(), seen.end(), [&](const auto &c) { return c.uids.contains(base + 2); });
        }));
        EXPECT_EQ(store->notices().notice()->text, toast);
        EXPECT_TRUE(store->notices().notice()->undoes);
        EXPECT_EQ(store->writes().undoManager().undoActionName(), QStringLiteral("Archive"));

        // The destination's listing gives the message its new UID.
        store->changeMessages({}, [&](StoredMessages &t) { t.update(*t.slotOf(id(1)), [](auto &f) { f.uid = 70; }); });
        store->writes().undoManager().undo();
        EXPECT_TRUE(waitUntil([&] { return folderOf(id(1)) == "a/INBOX"; }));
        // The Undo gives back the read marks its own archive took. The neighbour was read by being
        // opened, outside the archive, so it is not among them.
        EXPECT_FALSE(store->isMessageUnread(id(2)));

        // Another opening before the turn: the neighbour was never shown open.
        list.openMessage(id(3));
        QCoro::Task<void> again = store->moves().archive({id(3)});
        ASSERT_EQ(list.selection(), QSet<QString>{id(4)});
        // Opened before the loop gets its turn, while the read of message 4 is still due. The
        // selection has moved on by the time that read would run, so it must be dropped.
        list.openMessage(id(2));
        runTask(std::move(again));
        runTask(sleepFor(0ms));   // due after the turn the read waited for
        EXPECT_TRUE(store->isMessageUnread(id(4)));
    }
}

TEST_F(MovesTest, UndoFindsCopiesWithoutAUIDByMessageIDAndNeverMovesOneInTheStoreOnly)
{
    begin();
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a")});
    runTask(store->moves().archive({"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}));
    // The server named no UIDs, and the Archive listing shows none of them;
    // looked up by Message-ID, two are there.
    for (quint32 uid : {1u, 2u}) {
        // Stands for what a search of Archive by Message-ID finds, with UIDs 71 and 72. The header
        // keeps its angle brackets while the key of the scripted answer has none. Message 3 gets
        // no entry, so its search comes back empty.
        RemoteMessage r = makeRemote(70 + uid, QStringLiteral("Subject %1").arg(uid));
        r.messageID = QStringLiteral("<a/INBOX.%1@example.com>").arg(uid);
        sessionA->byMessageID.insert(QStringLiteral("Archive|a/INBOX.%1@example.com").arg(uid), r);
    }
    store->writes().undoManager().undo();
    // The first of the two moves is the archive itself; the second is the way back. The same holds
    // wherever these tests wait for a second move and then take the last one.
    ASSERT_TRUE(waitUntil([&] { return sessionA->callsOf("move").size() == 2; }));
    const auto back = sessionA->callsOf("move").last();
    EXPECT_EQ(back.folder, QStringLiteral("Archive"));
    EXPECT_EQ(back.to, QStringLiteral("INBOX"));
    EXPECT_EQ(back.uids, (QList<quint32>{71, 72}));
    EXPECT_TRUE(waitUntil([&] { return store->notices().lastError().has_value(); }));
    EXPECT_EQ(*store->notices().lastError(), QStringLiteral("Couldn't move one message back: the server didn't show where it is."));
    // The one not found is not moved back in the store alone.
    EXPECT_NE(folderOf("a/INBOX|3"), QStringLiteral("a/INBOX"));
    // Two and not three: the message the server could not show must not be put back here alone, or
    // the inbox would list mail that the server still has elsewhere.
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("a/INBOX").total, 2);
}

// The copies the Undo finds first have no UID: the folder is listed again,
// and what the listing put there goes back, not the copies found before it.
TEST_F(MovesTest, UndoTakesBackWhatTheListingItAskedForShowsNotTheCopiesFoundBeforeIt)
{
    begin();
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    runTask(store->moves().archive({"a/INBOX|1", "a/INBOX|2"}));
    // The condition the test rests on: without a UID the Undo cannot name the message on the
    // server, so it has to ask for a listing of Archive first.
    ASSERT_FALSE((*stored("a/INBOX|1"))->uid);
    FolderPage archive;
    for (quint32 uid : {1u, 2u}) {
        RemoteMessage r = makeRemote(70 + uid, QStringLiteral("Subject %1").arg(uid));
        r.messageID = QStringLiteral("<a/INBOX.%1@example.com>").arg(uid);
        archive.messages.append(r);
    }
    archive.total = 2;
    archive.uidValidity = 1;
    // Set after the archive, so this listing is the one the Undo asks for. It names the same
    // messages by Message-ID and gives them UIDs 71 and 72, which the move back then has to use.
    sessionA->pages["Archive"] = {archive};
    store->writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return sessionA->callsOf("move").size() == 2; }));
    const auto back = sessionA->callsOf("move").last();
    EXPECT_EQ(back.folder, QStringLiteral("Archive"));
    EXPECT_EQ(back.uids, (QList<quint32>{71, 72}));
    EXPECT_TRUE(sessionA->listingsAsked.contains(QStringLiteral("Archive")));
}

TEST_F(MovesTest, UndoGivesUpAKeptMoveThatNeverReachedTheServer)
{
    begin();
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    // Five failures are as many as the tries made before a write is kept, which the count of five
    // moves at the end confirms. With fewer scripted, a later try would get through and nothing
    // would be left waiting.
    sessionA->fail("move", passing(), 5);
    runTask(store->moves().archive({"a/INBOX|1", "a/INBOX|2"}));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    // The server never carried out the archive, so there is nothing to move back there: dropping
    // the kept write is the Undo. That is also why the old UID 1 is right again, unlike after a
    // move that landed.
    store->writes().undoManager().undo();
    EXPECT_TRUE(waitUntil([&] { return folderOf("a/INBOX|1") == "a/INBOX" && folderOf("a/INBOX|2") == "a/INBOX"; }));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    EXPECT_EQ((*stored("a/INBOX|1"))->uid, 1u);
    // The archive's read marks go back with them.
    EXPECT_TRUE(waitUntil([&] { return store->isMessageUnread("a/INBOX|1") && store->isMessageUnread("a/INBOX|2"); }));
    // Asks the queue to send whatever it holds. If the Undo had put the messages back but left the
    // write, this would archive them on the server after all.
    runTask(store->keptWriteQueue().retry(true));
    EXPECT_EQ(sessionA->callsOf("move").size(), 5) << "nothing more reaches the server";
    EXPECT_FALSE(store->notices().lastError());
}

// The slots an archive found its messages at go with its Undo, and the
// slots the Undo found them at with its redo, as where to look for them
// first. Between them the table lets go of messages (renumbering the rest,
// so that a slot holds another message), takes new ones and changes some:
// the Undo and the redo still take back exactly the messages the archive
// moved, as looking each one up would.
TEST_F(MovesTest, UndoAndRedoTakeBackExactlyTheMovedMessagesHoweverTheTableChangedSince)
{
    begin();
    // Signed out, as with no network: the moves are kept, and the Undo gives them up.
    store->sessions().take(QStringLiteral("a"));
    store->sessions().take(QStringLiteral("b"));
    const StoredMessages &table = store->storedMessages();
    // A fixed seed, so that a failing round fails the same way on the next run. That holds only
    // while the draws come in the same order, and a draw added or moved changes everything after
    // it.
    std::mt19937 random(20270104);
    // One counter for all messages of the test, used by inbox and filler alike. It only goes up,
    // so no id comes twice even after the first owner of a number was let go of.
    quint32 next = 1;
    const auto inbox = [&](quint32 uid) {
        const bool a = uid % 3 != 0;
        return makeMessage(a ? "a/INBOX" : "b/INBOX", uid, a ? "a" : "b", 0,
                           [&](MailMessageFields &f) { f.isUnread = random() % 2 == 0; });
    };
    const auto filler = [&](int count) {
        QList<MailMessage> out;
        for (int i = 0; i < count; ++i, ++next)
            out.append(makeMessage("a/Sent", next, "a"));
        return out;
    };
    QList<MailMessage> first;
    for (; next <= 400; ++next)
        first.append(inbox(next));
    put(first + filler(3000));
    // What the archive and its Undo may change of a message. The defaulted comparison lets whole
    // snapshots of the table be compared with ==, so a message that wrongly moved shows as surely
    // as one that failed to.
    struct State {
        QString folder;
        std::optional<quint32> uid;
        bool unread = false;
        bool operator==(const State &) const = default;
    };
    const auto now = [&] {
        QHash<QString, State> out;
        table.forEach([&](StoredMessages::Slot, const MailMessage &m) {
            out.insert(m.id().text(), {m->folderID.text(), m->uid, m->isUnread});
        });
        return out;
    };
    // Some of the table let go of (most of Sent at times: the rest are
    // renumbered), some messages changed and new ones taken, the archived
    // among them; `expected` follows.
    const auto changeBetween = [&](QHash<QString, State> &expected, const QStringList &moved) {
        // Compared at the end to tell whether the slots were renumbered in here. The caller adds
        // up these answers, as rounds in which the slots stayed true test only the easy case.
        const quint64 generation = table.generation();
        QSet<QString> letGo;
        // Two times in three nine of ten Sent messages go, enough to make the table renumber;
        // otherwise about one in twenty goes. Of the moved messages about one in eight is let go
        // of as well, so the Undo also meets ids that no longer exist.
        const bool most = random() % 3 != 0;
        // In a fixed order, so that each run draws the same: a hash's order changes from run to run.
        QStringList ids = expected.keys();
        ids.sort();
        for (const QString &id : std::as_const(ids)) {
            const State state = expected.value(id);
            if ((state.folder == "a/Sent" && (most ? random() % 10 != 0 : random() % 20 == 0))
                || (moved.contains(id) && random() % 8 == 0))
                letGo.insert(id);
        }
        store->removeStored(letGo);
        for (const QString &id : std::as_const(letGo))
            expected.remove(id);
        QList<MailMessage> taken = filler(int(1000 + random() % 2000));
        for (int i = 0; i < 20; ++i, ++next)
            taken.append(inbox(next));
        put(taken);
        for (const MailMessage &m : std::as_const(taken))
            expected.insert(m.id().text(), {m->folderID.text(), m->uid, m->isUnread});
        // A few left in the table change their read mark.
        QList<StoredMessages::Slot> flipped;
        // The slots are gathered first and changed afterwards, so the table is not altered while
        // it is being walked. Moved messages are passed over: their read marks are what the Undo
        // and the redo are judged by.
        table.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
            if (!moved.contains(m.id().text()) && random() % 50 == 0)
                flipped.append(s);
        });
        store->changeMessages({}, [&](StoredMessages &t) {
            for (const StoredMessages::Slot s : std::as_const(flipped))
                t.update(s, [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
        });
        // The slots are still good, since only a field was changed and nothing was added or
        // removed. Reading the new value from the table keeps `expected` equal to what is really
        // there.
        for (const StoredMessages::Slot s : std::as_const(flipped))
            expected[table.at(s).id().text()].unread = table.at(s)->isUnread;
        return table.generation() != generation;
    };
    int renumbered = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        QStringList chosen;
        std::vector<StoredMessages::Slot> foundAt;
        // About a third of the mail now in the two inboxes is chosen. The ids and the slots are
        // gathered in the same walk, so entry n of one list belongs to entry n of the other, as
        // archive expects.
        table.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
            if (m->folderID.text().endsWith("/INBOX") && random() % 3 == 0) {
                chosen.append(m.id().text());
                foundAt.push_back(s);
            }
        });
        QHash<QString, State> before = now();
        runTask(store->moves().archive(chosen, foundAt));
        // The archive's own changes have to be over on both source folders before the snapshot.
        // Otherwise `archived` could hold a state that is still on its way.
        ASSERT_TRUE(waitUntil([&] { return !store->underway().isUnderway("a/INBOX") && !store->underway().isUnderway("b/INBOX"); }));
        const QHash<QString, State> archived = now();
        for (const QString &id : std::as_const(chosen))
            ASSERT_TRUE(archived.value(id).folder.endsWith("/Archive")) << id.toStdString();

        // `before` was taken ahead of the archive, so its chosen messages still read as in their
        // inboxes. Running the changes on it drops the ones let go of and adds the new ones, which
        // makes it exactly the table the Undo must produce.
        renumbered += changeBetween(before, chosen);
        store->writes().undoManager().undo();
        ASSERT_TRUE(waitUntil([&] { return now() == before; }));
        // Odd rounds stop after the Undo, so that the next archive also starts from that state.
        // Even rounds go on with a redo and a second Undo, five of the ten.
        if (round % 2 == 1)
            continue;
        // The redo finds them where the Undo did; the next Undo where the redo did.
        // Each after the table changed again: the chosen ones end as in `as`, the rest stay.
        const auto changedThen = [&](const QHash<QString, State> &as, const std::function<void()> &step) {
            // Starts from the table as it is and follows the changes, then sets the chosen
            // messages to the state the step should give them. Only ids still in `expected` are
            // set, so a chosen message that was let go of is not expected back.
            QHash<QString, State> expected = now();
            renumbered += changeBetween(expected, chosen);
            for (auto it = expected.begin(); it != expected.end(); ++it)
                if (chosen.contains(it.key()))
                    *it = as.value(it.key());
            step();
            return waitUntil([&] { return now() == expected; });
        };
        ASSERT_TRUE(changedThen(archived, [&] { store->writes().undoManager().redo(); }));
        ASSERT_TRUE(changedThen(before, [&] { store->writes().undoManager().undo(); }));
    }
    // changeBetween runs 20 times: once in each of ten rounds and twice more in five of them. At
    // least five must have renumbered the table, or the stale slots were hardly tried.
    EXPECT_GE(renumbered, 5) << "the table was renumbered between the moves";
}

// An Undo costs what the move it takes back did: however many folders the
// messages came from, they go back in one change and their read marks in
// one more, each retelling the lists and counts once. Whether the archive
// reached the servers (the messages move back, once their read marks went
// back on the server) or stayed kept (its moves are given up: the messages
// go back with their read marks in the one change, and the marks still go
// back on the servers, where the archive's read marks did reach).
TEST_F(MovesTest, UndoOfAnArchiveFromManyFoldersTellsTheViewsOnceForTheMoveAndOnceForTheReadMarks)
{
    const auto unread = [](MailMessageFields &f) { f.isUnread = true; };
    const QStringList folders{"a/INBOX", "a/Spam", "b/INBOX"};
    QStringList told;
    for (const bool reached : {true, false}) {
        SCOPED_TRACE(reached ? "reached the servers" : "kept");
        // New sessions, made before begin() so that the store gets them. They carry neither calls
        // nor scripted failures over from the round before.
        sessionA = std::make_shared<ScriptedSession>();
        sessionB = std::make_shared<ScriptedSession>();
        begin();
        QList<MailMessage> many;
        for (quint32 uid = 1; uid <= 30; ++uid) {
            // The UID modulo 3 picks the folder, which gives ten messages each in a/INBOX, a/Spam
            // and b/INBOX. The first letter of the folder id is its account.
            const QString &folder = folders.at(uid % 3);
            many.append(makeMessage(folder, uid, folder.left(1), 0, unread));
        }
        put(many);
        const QStringList all = ids(many);
        if (!reached) {
            // Account a sends two moves, one for each source folder, and each is tried five times,
            // so ten failures are needed to keep both. Account b has one folder and needs only
            // half of its ten.
            sessionA->fail("move", passing(), 10);
            sessionB->fail("move", passing(), 10);
        }
        runTask(store->moves().archive(all));
        if (reached) {
            // The listings of the archives give them their UIDs there.
            store->changeMessages({}, [&](StoredMessages &t) {
                // The UID in the new folder is worked out from the id, whose part after the bar is
                // the old one: "a/Spam|4" becomes 104. So old and new UIDs cannot be taken for
                // each other below.
                for (const QString &id : all)
                    t.update(*t.slotOf(id), [&](auto &f) { f.uid = 100 + id.section('|', 1).toUInt(); });
            });
        } else {
            ASSERT_FALSE(store->keptWriteQueue().writes().isEmpty());
        }
        sessionA->calls.clear();
        sessionB->calls.clear();
        // Made after the archive and after the change that gave the UIDs, so that what it counts
        // belongs to the Undo.
        QSignalSpy ticks(&store->storeSignals(), &StoreSignals::messagesTickChanged);
        store->writes().undoManager().undo();
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(many.cbegin(), many.cend(), [&](const MailMessage &m) {
                return folderOf(m.id()) == m->folderID && store->isMessageUnread(m.id());
            });
        }));
        if (reached)
            ASSERT_TRUE(waitUntil([&] { return sessionA->callsOf("move").size() + sessionB->callsOf("move").size() == 3; }));
        else
            EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
        // Messages that reached the servers take two changes, the move and then the read marks.
        // Given-up moves take one, because folder and read mark go back together. With three
        // source folders, a change for each folder would show here as a higher count.
        EXPECT_EQ(ticks.count(), reached ? 2 : 1);
        // Each folder's read marks go back before its messages move.
        if (reached) {
            for (const auto &session : {sessionA, sessionB})
                EXPECT_EQ(session->calls.first().op, "setSeen");
        } else {
            // Only the moves were made to fail; the archive's read marks had reached the servers.
            // Giving up the moves does not take those back, so they have to be written as unread
            // in the source folders.
            ASSERT_TRUE(waitUntil([&] {
                return !sessionA->callsOf("setSeen").isEmpty() && !sessionB->callsOf("setSeen").isEmpty();
            }));
            // The set and the sum are checked together: 30 different messages show that none was
            // left out, and 30 written UIDs that none was sent twice. Both accounts call their
            // folder INBOX, but the UIDs differ across all 30, so the keys cannot clash.
            QSet<QString> unseen;
            qsizetype written = 0;
            for (const auto &session : {sessionA, sessionB})
                for (const ScriptedSession::Call &c : session->callsOf("setSeen")) {
                    EXPECT_FALSE(c.value);
                    written += c.uids.size();
                    for (const quint32 uid : c.uids)
                        unseen.insert(c.folder + QLatin1Char('|') + QString::number(uid));
                }
            EXPECT_EQ(unseen.size(), many.size()) << "every archived message is unread on its server again";
            EXPECT_EQ(written, many.size()) << "each written once";
            EXPECT_EQ(ticks.count(), 1) << "the marks' writes change nothing more here";
        }
        // Told alike either way, the archive's notice with its Undo replaced.
        ASSERT_TRUE(store->notices().notice());
        EXPECT_FALSE(store->notices().notice()->undoes);
        told.append(store->notices().notice()->text);
    }
    // The user should not be able to tell from the notice whether the archive had reached the
    // servers. Both rounds have added their text by now, the first from the landed case and the
    // last from the kept one.
    EXPECT_EQ(told.first().toStdString(), told.last().toStdString());
    // Both inboxes are "Inbox": counted together, as the Undo's last folder.
    EXPECT_EQ(told.first().toStdString(), "20 messages moved to Inbox");
}

TEST_F(MovesTest, ListedTotalsFollowMovesDeletionsAndWhatIsPutBack)
{
    begin();
    store->listState().setGroupsConversations(false);
    QList<MailMessage> inbox;
    for (quint32 uid = 1; uid <= 1000; ++uid)
        inbox.append(makeMessage("a/INBOX", uid, "a"));
    put(inbox);
    put({makeMessage("a/Trash", 1, "a"), makeMessage("a/Trash", 2, "a"), makeMessage("a/Spam", 1, "a")});
    // Totals are what the server holds, which may be far more than is loaded. The archive has to
    // shift them by the messages moved, 5000 - 1000 and 20000 + 1000, and not count the table
    // again. Spam is given no total on purpose.
    store->folderSyncState().setTotal("a/INBOX", 5000);
    store->folderSyncState().setTotal("a/Archive", 20000);
    store->folderSyncState().setTotal("a/Trash", 2);
    runTask(store->moves().archive(ids(inbox)));
    EXPECT_EQ(store->folderSyncState().totals().value("a/INBOX"), 4000);
    EXPECT_EQ(store->folderSyncState().totals().value("a/Archive"), 21000);
    EXPECT_FALSE(store->folderSyncState().totals().contains("a/Spam"));

    // From Trash this only asks; the total drops from 2 to 1 with the confirmation.
    runTask(store->moves().deleteMessages({"a/Trash|1"}));
    runTask(store->moves().confirmPermanentDeletion());
    EXPECT_EQ(store->folderSyncState().totals().value("a/Trash"), 1);

    // A move the server refuses for good is put back, and so are the totals.
    sessionA->fail("move", refusedForGood());
    // The move takes one from Trash and gives one to Spam, then the refusal undoes both. Trash
    // ends at 1 again, and Spam must not be left with a total made up from this one message.
    runTask(store->moves().move({"a/Trash|2"}, "a/Spam", false, std::nullopt, false, false));
    EXPECT_EQ(folderOf("a/Trash|2"), QStringLiteral("a/Trash"));
    EXPECT_EQ(store->folderSyncState().totals().value("a/Trash"), 1);
    EXPECT_FALSE(store->folderSyncState().totals().contains("a/Spam")) << "a folder never listed gets its total from its listing";
}

TEST_F(MovesTest, AKeptWriteIsLetGoWhenItsFolderNoLongerHasTheUIDValidityOfItsUIDs)
{
    // The new UIDVALIDITY shows in a listing while the write waits, or on the
    // server when the account signs in after a restart.
    const struct {
        const char *name;
        bool deleting;
        bool restart;
        // What the folder shows when the write could be sent; the UIDs were taken under 5. With 6
        // they may name other messages, so sending them could move or delete the wrong mail. The
        // last case keeps 5 and is the one that is sent.
        quint32 validity;
        bool sent;
    } cases[] = {
        {"move, listed anew", false, false, 6, false},
        {"deletion, listed anew", true, false, 6, false},
        {"move, after a restart", false, true, 6, false},
        {"deletion, after a restart", true, true, 6, false},
        {"move, after a restart, unchanged", false, true, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sessionA = std::make_shared<ScriptedSession>();
        store.reset();
        cache.reset();
        begin(true);
        // Signed out, so the write cannot be sent and is kept together with the UIDVALIDITY its
        // UIDs belong to.
        store->sessions().take("a");
        const QString from = c.deleting ? "a/Trash" : "a/INBOX";
        const QString path = from.section('/', 1);
        const QString op = c.deleting ? "deletePermanently" : "move";
        // Has to be recorded before the move or deletion below, since that is when the kept write
        // takes it along.
        store->folderSyncState().setUIDValidity(from, 5);
        put({makeMessage(from, 1, "a"), makeMessage(from, 2, "a")});
        const QStringList moved{from + "|1", from + "|2"};
        if (c.deleting) {
            runTask(store->moves().deleteMessages(moved));
            runTask(store->moves().confirmPermanentDeletion());
        } else
            runTask(store->moves().move(moved, "a/Archive", false, std::nullopt, false, false));
        ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
        FolderPage page;
        page.uidValidity = c.validity;
        // The two ways the new value becomes known. After a restart it stands on the server and is
        // found when the write is about to be sent; without one, a listing is compared while the
        // write waits and ends it on the spot.
        if (c.restart) {
            store.reset();
            cache.reset();
            makeStore(true);
            standardAccounts();
            runTask(store->restore());
            ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
            quickPacing();
            sessionA->pages[path].append(page);
        } else {
            store->folderListing().compareListing(*store->directory().folder(from), page, ContinuousClock::now());
            EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty()) << "let go with the listing";
            if (!c.deleting) {
                EXPECT_FALSE(stored(from + "|1")) << "the copy in Archive was never moved there";
            }
        }
        store->sessions().put("a", sessionA);
        runTask(store->keptWriteQueue().retry(true));
        EXPECT_EQ(sessionA->callsOf(op).size(), c.sent ? 1 : 0);
        EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
        EXPECT_TRUE(store->moveWrites().unlanded().isEmpty());
        // A write let go of is told to the user, as the action seemed done long ago. Only the end
        // of the text is compared, since its start differs between a move and a deletion.
        if (!c.sent) {
            ASSERT_TRUE(store->notices().lastError());
            EXPECT_TRUE(store->notices().lastError()->endsWith(QStringLiteral("the folder changed on the server, so it was left as the server has it.")))
                << store->notices().lastError()->toStdString();
        }
        // Started once more to read the database again: a row that was dropped from memory only
        // would come back here.
        store.reset();
        cache.reset();
        makeStore(true);
        standardAccounts();
        runTask(store->restore());
        EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty()) << "gone from the database too";
    }
}

TEST_F(MovesTest, AKeptRowWrittenBeforeUIDValiditiesWereKeptStillLoadsAndRuns)
{
    begin(true);
    // Written by hand in the older form, without a UIDVALIDITY in the record. Rows like this can
    // still be in a user's database, so the names used here have to stay readable.
    const QJsonObject record{{"account", "a"},
                             {"folder", "a/INBOX"},
                             {"path", "INBOX"},
                             {"uids", QJsonArray{1}},
                             {"before", QJsonArray{QJsonObject{{"id", "a/INBOX|1"}, {"folder", "a/INBOX"}, {"uid", 1}}}},
                             {"to", "a/Archive"},
                             {"toPath", "Archive"}};
    const QJsonObject row{{"kind", "move"},       {"key", "k1"},
                          {"record", record},     {"what", "Couldn't move the message"},
                          {"accountID", "a"},     {"matters", true},
                          {"ids", QJsonArray{"a/INBOX|1"}},
                          {"keptAt", Date::now().secondsSinceReferenceDate()},
                          {"tries", 0},           {"said", false}};
    ASSERT_TRUE(cache->saveLaterJsonBlocking(row, "keptwrite", "k1"));
    store.reset();
    cache.reset();
    makeStore(true);
    standardAccounts();
    runTask(store->restore());
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    // The missing value is loaded as not known, and not as 0 or some other number. A number would
    // differ from the folder's 9 below and have the write let go of.
    EXPECT_FALSE(store->keptWriteQueue().writes().first()->uidValidity);
    quickPacing();
    FolderPage page;
    // With nothing kept to compare it with, the server's value cannot speak against the write, so
    // it is sent with its UID 1 as before.
    page.uidValidity = 9;
    sessionA->pages["INBOX"].append(page);
    store->sessions().put("a", sessionA);
    runTask(store->keptWriteQueue().retry(true));
    ASSERT_EQ(sessionA->callsOf("move").size(), 1);
    EXPECT_EQ(sessionA->callsOf("move").first().uids, QList<quint32>{1});
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

TEST_F(MovesTest, DeletingGoesToTrashFromSpamAndAsksFromTrashAndWithoutATrash)
{
    begin();
    store->listState().setGroupsConversations(false);
    put({makeMessage("a/Spam", 1, "a"), makeMessage("a/Trash", 2, "a")});
    runTask(store->moves().deleteMessages({"a/Spam|1"}));
    EXPECT_EQ(folderOf("a/Spam|1"), QStringLiteral("a/Trash"));
    EXPECT_EQ(store->writes().undoManager().undoActionName(), QStringLiteral("Delete"));
    EXPECT_FALSE(store->moves().permanentDeletion());

    // From Trash it can't be undone: nothing goes before the user says yes.
    runTask(store->moves().deleteMessages({"a/Trash|2"}));
    // Deleting from Trash only sets the question. Until the answer the message stays in the table
    // and nothing goes to the server, because no Undo could bring it back.
    ASSERT_TRUE(store->moves().permanentDeletion());
    EXPECT_EQ(store->moves().permanentDeletion()->question(), QStringLiteral("Delete this message for good?"));
    EXPECT_TRUE(stored("a/Trash|2"));
    EXPECT_TRUE(sessionA->callsOf("deletePermanently").isEmpty());
    runTask(store->moves().confirmPermanentDeletion());
    EXPECT_FALSE(stored("a/Trash|2"));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("Deleted"));
    EXPECT_FALSE(store->notices().notice()->undoes);
    ASSERT_EQ(sessionA->callsOf("deletePermanently").size(), 1);
    EXPECT_EQ(sessionA->callsOf("deletePermanently").first().folder, QStringLiteral("Trash"));

    // Without a Trash folder nothing is lost before the user says yes.
    dropFolder("b/Trash");
    // With no Trash to move to, deleting from the inbox would be for good as well, so it asks too,
    // in other words than for mail already in Trash. Of the two messages one is cancelled and the
    // other confirmed.
    put({makeMessage("b/INBOX", 3, "b"), makeMessage("b/INBOX", 4, "b")});
    runTask(store->moves().deleteMessages({"b/INBOX|3"}));
    ASSERT_TRUE(store->moves().permanentDeletion());
    EXPECT_EQ(store->moves().permanentDeletion()->question(), QStringLiteral("Delete permanently?"));
    EXPECT_TRUE(stored("b/INBOX|3"));
    store->moves().cancelPermanentDeletion();
    EXPECT_FALSE(store->moves().permanentDeletion());
    EXPECT_TRUE(sessionB->callsOf("deletePermanently").isEmpty());

    runTask(store->moves().deleteMessages({"b/INBOX|4"}));
    runTask(store->moves().confirmPermanentDeletion());
    EXPECT_FALSE(stored("b/INBOX|4"));
    // The message whose question was cancelled before is untouched: the later yes counts for
    // message 4 alone.
    EXPECT_TRUE(stored("b/INBOX|3"));
    EXPECT_EQ(sessionB->callsOf("deletePermanently").size(), 1);
}

TEST_F(MovesTest, EachDeletionForGoodIsAnsweredForWhatItsQuestionNamed)
{
    begin();
    store->listState().setGroupsConversations(false);
    put({makeMessage("a/Trash", 1, "a"), makeMessage("a/Trash", 2, "a")});
    runTask(store->moves().deleteMessages({"a/Trash|1"}));
    // A second delete while the first question is out waits its turn; the
    // same delete again asks nothing more.
    runTask(store->moves().deleteMessages({"a/Trash|2"}));
    // The question for this message is still open, so it must not be queued a second time. It
    // shows at the end: after one cancel and one confirm no question is left.
    runTask(store->moves().deleteMessages({"a/Trash|1"}));
    ASSERT_TRUE(store->moves().permanentDeletion());
    EXPECT_EQ(store->moves().permanentDeletion()->ids, QStringList{"a/Trash|1"});
    // Answering the first question brings up the next one at once, with its own ids. So the
    // confirm below is for message 2, and UID 2 is the only one that reaches the server.
    store->moves().cancelPermanentDeletion();
    ASSERT_TRUE(store->moves().permanentDeletion());
    EXPECT_EQ(store->moves().permanentDeletion()->ids, QStringList{"a/Trash|2"});
    runTask(store->moves().confirmPermanentDeletion());
    EXPECT_FALSE(store->moves().permanentDeletion());
    EXPECT_TRUE(stored("a/Trash|1"));
    EXPECT_FALSE(stored("a/Trash|2"));
    ASSERT_EQ(sessionA->callsOf("deletePermanently").size(), 1);
    EXPECT_EQ(sessionA->callsOf("deletePermanently").first().uids, QList<quint32>{2});
}

TEST_F(MovesTest, AMissingDestinationPutsTheMessagesBackAndListsTheFoldersAgain)
{
    begin();
    put({makeMessage("a/INBOX", 1, "a")});
    // TRYCREATE is the IMAP code for a destination that does not exist. It tells this case from
    // other refusals, and brings both the wording about Work and the new listing of folders.
    sessionA->fail("move", BackendError::commandFailed("NO", "Mailbox doesn't exist: Work", "TRYCREATE"));
    QList<MailFolder> folders = store->directory().folders();
    folders.append(makeFolder("a/Work", "a"));
    store->directoryChanges().setFolders(folders);
    runTask(store->moves().move({"a/INBOX|1"}, "a/Work", true, std::nullopt, true, false));
    EXPECT_EQ(folderOf("a/INBOX|1"), QStringLiteral("a/INBOX"));
    // The old UID comes back with the folder. The message never left the inbox on the server, so
    // it is still number 1 there and later actions can name it.
    EXPECT_EQ((*stored("a/INBOX|1"))->uid, 1u);
    EXPECT_EQ(*store->notices().lastError(), QStringLiteral("Couldn't move to Work: the server says it doesn't exist. It may have "
                                                 "been renamed or deleted in another app."));
    EXPECT_TRUE(waitUntil([&] { return sessionA->foldersAsked == 1; }));
    EXPECT_TRUE(store->moveWrites().unlanded().isEmpty());
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

TEST_F(MovesTest, FailuresOfTheServerMoveByKind)
{
    const struct {
        const char *name;
        // An exception_ptr lets one table hold errors of unrelated types, each thrown again as
        // what it is.
        std::exception_ptr error;
        // The kinds fall into two groups. What may still succeed, passing trouble and a refused
        // sign-in, stays moved here and is kept quietly. A refusal for good or a cancelled move is
        // put back, and of these only the refusal is shown.
        bool staysMoved;
        bool kept;
        bool shown;
    } cases[] = {
        {"cancelled", std::make_exception_ptr(CancelledError()), false, false, false},
        {"refused for good", std::make_exception_ptr(refusedForGood()), false, false, true},
        {"passing", std::make_exception_ptr(passing()), true, true, false},
        {"sign-in refused", std::make_exception_ptr(MailServiceError::signInRefused("Invalid credentials")), true, true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sessionA = std::make_shared<ScriptedSession>();
        store.reset();
        begin();
        put({makeMessage("a/INBOX", 1, "a")});
        // Covers all five tries of an error that is tried again. An error that ends the move at
        // once leaves the rest unused, which does no harm as each case has its own session.
        for (int i = 0; i < 5; ++i)
            sessionA->failures["move"].append(c.error);
        runTask(store->moves().move({"a/INBOX|1"}, "a/Archive", false, std::nullopt, false, false));
        EXPECT_EQ(folderOf("a/INBOX|1"), c.staysMoved ? "a/Archive" : "a/INBOX");
        EXPECT_EQ(store->keptWriteQueue().writes().size(), c.kept ? 1 : 0);
        // unlanded() and the queue must agree: a message counts as not landed exactly as long as a
        // kept write stands for it.
        EXPECT_EQ(store->moveWrites().unlanded().contains("a/INBOX|1"), c.kept);
        EXPECT_EQ(store->notices().lastError().has_value(), c.shown);
    }
    // A refused sign-in remembers where the messages still are.
    EXPECT_EQ(store->keptWriteQueue().writes().first()->unsentFrom, QStringLiteral("a/INBOX"));
}

TEST_F(MovesTest, KeptMovesSurviveARestartAndAreSentWhenTheAccountSignsIn)
{
    begin(true);
    store->sessions().take("a");
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    runTask(store->moves().move({"a/INBOX|1", "a/INBOX|2"}, "a/Archive", true, std::nullopt, true, false));
    EXPECT_EQ(folderOf("a/INBOX|1"), QStringLiteral("a/Archive"));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    EXPECT_EQ(store->keptWriteQueue().writes().first()->what, QStringLiteral("Couldn't move the messages"));
    // Nothing was sent, so the server still has the messages in the inbox. This is what a later
    // move back goes by when it ends the write instead of sending another.
    EXPECT_EQ(store->keptWriteQueue().writes().first()->unsentFrom, QStringLiteral("a/INBOX"));

    // Quit and start again: the move is still waiting, and its messages stay out of the inbox.
    store.reset();
    cache.reset();
    makeStore(true);
    standardAccounts();
    runTask(store->restore());
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    // Built again from the saved row. Without it a listing of the inbox, where the server still
    // has both messages, would bring them back into the list.
    EXPECT_TRUE(store->moveWrites().unlanded().contains("a/INBOX|1"));
    quickPacing();
    store->sessions().put("a", sessionA);
    runTask(store->keptWriteQueue().retry(true));
    // One call for both messages, as they were kept in one write, and with the UIDs they had in
    // the inbox.
    ASSERT_EQ(sessionA->callsOf("move").size(), 1);
    EXPECT_EQ(sessionA->calls.first().uids, (QList<quint32>{1, 2}));
    EXPECT_EQ(sessionA->calls.first().folder, QStringLiteral("INBOX"));
    EXPECT_EQ(sessionA->calls.first().to, QStringLiteral("Archive"));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    EXPECT_TRUE(store->moveWrites().unlanded().isEmpty());

    // Done means gone from the database too.
    store.reset();
    cache.reset();
    makeStore(true);
    standardAccounts();
    runTask(store->restore());
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

TEST_F(MovesTest, AKeptMoveOfManyIsWrittenAsEachMessageWasAndSentWholeAfterARestart)
{
    begin(true);
    store->sessions().take("a");
    // Generated: UIDs in no order, over two folders given interleaved.
    std::mt19937 random(7);
    QList<MailMessage> many;
    QSet<quint32> used;
    // Draws until there are 1500 different UIDs between 1 and 1000000; one drawn before is
    // skipped, as it could give the same id twice. About a third goes to Spam, so the two folders
    // come interleaved and the UIDs are unsorted.
    while (many.size() < 1500) {
        const quint32 uid = 1 + random() % 1000000;
        if (used.contains(uid))
            continue;
        used.insert(uid);
        many.append(makeMessage(random() % 3 ? QStringLiteral("a/INBOX") : QStringLiteral("a/Spam"), uid, "a"));
    }
    put(many);
    // The rows' lists, worked out from the messages as they were: by source
    // folder, in the order given.
    struct Expected {
        // The first three are the lists as the saved row has them, the last is what the server
        // call must carry. They are JSON arrays here too, so comparing them also checks the order.
        QJsonArray uids;
        QJsonArray before;
        QJsonArray ids;
        QList<quint32> sent;
    };
    QHash<QString, Expected> expected;
    for (const MailMessage &m : std::as_const(many)) {
        Expected &e = expected[m->folderID.text()];
        e.uids.append(qint64(*m->uid));
        e.before.append(QJsonObject{{"id", m.id().text()}, {"folder", m->folderID.text()}, {"uid", qint64(*m->uid)}});
        e.ids.append(m.id().text());
        e.sent.append(*m->uid);
    }
    runTask(store->moves().archive(ids(many)));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 2);

    store.reset();
    cache.reset();
    makeStore(true);
    standardAccounts();
    QHash<QString, QJsonObject> rows;   // by source folder
    // Read straight from the database, before restore() has had the rows in hand, so what is
    // checked is the form they were saved in.
    for (const QByteArray &bytes : cache->loadLaterJson("keptwrite")) {
        const QJsonObject row = QJsonDocument::fromJson(bytes).object();
        rows.insert(row.value("record").toObject().value("folder").toString(), row);
    }
    ASSERT_EQ(rows.size(), 2);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(rows.contains(it.key()));
        const QJsonObject row = rows.value(it.key());
        const QJsonObject record = row.value("record").toObject();
        EXPECT_EQ(record.value("account").toString(), QStringLiteral("a"));
        EXPECT_EQ(record.value("path").toString(), it.key().mid(2));
        EXPECT_EQ(record.value("to").toString(), QStringLiteral("a/Archive"));
        EXPECT_EQ(record.value("toPath").toString(), QStringLiteral("Archive"));
        // Array comparison goes by position. UIDs sorted on the way, or a `before` entry beside
        // another message's UID, would fail although the same values are all there.
        EXPECT_EQ(record.value("uids").toArray(), it->uids);
        EXPECT_EQ(record.value("before").toArray(), it->before);
        EXPECT_EQ(row.value("ids").toArray(), it->ids);
        EXPECT_EQ(row.value("kind").toString(), QStringLiteral("move"));
        EXPECT_EQ(row.value("unsentFrom").toString(), it.key());
    }

    runTask(store->restore());
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 2);
    for (const MailMessage &m : std::as_const(many))
        EXPECT_TRUE(store->moveWrites().unlanded().contains(m.id())) << m.id().toStdString();
    quickPacing();
    store->sessions().put("a", sessionA);
    runTask(store->keptWriteQueue().retry(true));
    const auto moves = sessionA->callsOf("move");
    ASSERT_EQ(moves.size(), 2);
    for (const auto &call : moves) {
        EXPECT_EQ(call.to, QStringLiteral("Archive"));
        // The call names the folder by its path, so "a/" is put in front to get back the id that
        // `expected` is keyed by.
        EXPECT_EQ(call.uids, expected.value(QStringLiteral("a/") + call.folder).sent) << call.folder.toStdString();
    }
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

TEST_F(MovesTest, MovingBackWhileAnUnsentMoveWaitsEndsIt)
{
    begin();
    store->sessions().take("a");
    put({makeMessage("a/INBOX", 1, "a")});
    runTask(store->moves().move({"a/INBOX|1"}, "a/Archive", false, std::nullopt, false, false));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    // The server still has the message in the inbox, so the waiting move and this one cancel out.
    // The queue ends empty, and UID 1 is valid again because the message never left.
    runTask(store->moves().move({"a/INBOX|1"}, "a/INBOX", false, std::nullopt, false, false));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    EXPECT_EQ(folderOf("a/INBOX|1"), QStringLiteral("a/INBOX"));
    EXPECT_EQ((*stored("a/INBOX|1"))->uid, 1u);
}

TEST_F(MovesTest, AFailedReadMarkStillMovesAndMessagesWithoutUIDStayLocal)
{
    begin();
    // The second message has no UID, so no server call can name it. It is moved here all the same
    // and must not make a kept write, which would have nothing to send.
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.uid.reset(); })});
    sessionA->fail("setSeen", refusal());
    runTask(store->moves().move({"a/INBOX|1", "a/INBOX|2"}, "a/Archive", false, std::nullopt, false, true));
    // The server refused the read mark, yet the message stays read here and the move goes on. A
    // failed mark must not hold back the move the user asked for.
    EXPECT_FALSE((*stored("a/INBOX|1"))->isUnread);
    EXPECT_TRUE(store->flagWrites().recent().contains("a/INBOX|1"));
    ASSERT_EQ(sessionA->callsOf("move").size(), 1);
    EXPECT_EQ(sessionA->callsOf("move").first().uids, QList<quint32>{1});
    EXPECT_EQ(folderOf("a/INBOX|2"), QStringLiteral("a/Archive"));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

TEST_F(MovesTest, APermanentDeletionRefusedForItsPasswordWaitsQuietly)
{
    begin();
    put({makeMessage("a/Trash", 1, "a")});
    sessionA->fail("deletePermanently", MailServiceError::signInRefused("Invalid credentials"));
    runTask(store->moves().deleteMessages({"a/Trash|1"}));
    runTask(store->moves().confirmPermanentDeletion());
    // Gone from the list although the server has not deleted it: the deletion is kept and waits
    // for the sign-in. The user is not bothered with an error, and no report is made.
    EXPECT_FALSE(stored("a/Trash|1"));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    EXPECT_EQ(store->keptWriteQueue().writes().first()->what, QStringLiteral("Couldn't delete the message"));
    EXPECT_FALSE(store->notices().lastError());
    EXPECT_TRUE(reports.isEmpty());

    // Refused for good later: the message comes back and the user is told.
    sessionA->fail("deletePermanently", refusedForGood());
    // This try meets a refusal for good, so waiting longer is no use. The message has long left
    // the table and comes back from what the kept deletion remembered of it.
    runTask(store->keptWriteQueue().retry(true));
    EXPECT_TRUE(stored("a/Trash|1"));
    EXPECT_TRUE(store->notices().lastError());
}

// ---- across accounts ----

class AcrossTest : public MovesTest {
protected:
    // Full sources for UIDs 1 to 3 of a's inbox, keyed by folder path and UID. A copy to another
    // account needs the whole message, and one without an entry here reads as empty.
    void withRaws()
    {
        for (quint32 uid = 1; uid <= 3; ++uid)
            sessionA->raws.insert(QStringLiteral("INBOX|%1").arg(uid), "Subject: hello\r\n\r\nbody\r\n");
    }
};

TEST_F(AcrossTest, EachMessageIsCopiedThenRemovedAndFailuresComeBackInOneReport)
{
    begin();
    withRaws();
    // The first message is read and flagged, the third neither, so the two appends can be told
    // apart and show that the marks travel with the copy.
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.isUnread = false; f.isFlagged = true; }),
         makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a")});
    // The second cannot be read for good.
    sessionA->onCall = [&](const ScriptedSession::Call &c) {
        // The failure is added at the moment message 2 is being read. Added beforehand, it would
        // be used up by the first rawMessage call, which is the one for message 1.
        if (c.op == "rawMessage" && c.uids == QList<quint32>{2})
            sessionA->fail("rawMessage", refusedForGood());
    };
    runTask(store->moves().move({"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}, "b/Archive", true, std::nullopt, true, false));
    ASSERT_EQ(sessionB->callsOf("appendRaw").size(), 2);
    const auto first = sessionB->callsOf("appendRaw").first();
    EXPECT_EQ(first.folder, QStringLiteral("Archive"));
    EXPECT_TRUE(first.value);     // read
    EXPECT_TRUE(first.flagged);
    EXPECT_FALSE(sessionB->callsOf("appendRaw").last().value);
    // One removal for each message copied, since each original goes only after its own copy is in.
    // Message 2 was never copied, so it has none and stays in the list.
    EXPECT_EQ(sessionA->callsOf("move").size(), 2);
    EXPECT_EQ(sessionA->callsOf("move").first().to, QStringLiteral("Trash"));
    EXPECT_FALSE(stored("a/INBOX|1"));
    EXPECT_TRUE(stored("a/INBOX|2"));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("2 messages moved to Archive"));
    ASSERT_TRUE(store->notices().lastError());
    EXPECT_TRUE(store->notices().lastError()->startsWith(QStringLiteral("The message wasn't moved to Archive (User b): ")))
        << store->notices().lastError()->toStdString();
}

TEST_F(AcrossTest, AnEmptyOrRefusedCopyNeverRemovesTheOriginal)
{
    begin();
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    sessionA->raws.insert("INBOX|2", "Subject: two\r\n\r\nbody\r\n");
    sessionB->fail("appendRaw", refusedForGood());
    runTask(store->moves().move({"a/INBOX|1", "a/INBOX|2"}, "b/INBOX", true, std::nullopt, false, false));
    // 1 had an empty source: nothing appended; 2 was refused by the destination.
    EXPECT_EQ(sessionB->callsOf("appendRaw").size(), 1);
    EXPECT_EQ(sessionB->callsOf("appendRaw").first().source, QByteArray("Subject: two\r\n\r\nbody\r\n"));
    // The original may go only when its copy is known to be in the other account. Neither an empty
    // source nor a refused append gives that, so no removal of either kind may be sent.
    EXPECT_TRUE(sessionA->callsOf("move").isEmpty());
    EXPECT_TRUE(sessionA->callsOf("deletePermanently").isEmpty());
    EXPECT_TRUE(stored("a/INBOX|1"));
    EXPECT_TRUE(stored("a/INBOX|2"));
}

TEST_F(AcrossTest, ADestinationThatCannotTakeRawMessagesChangesNothing)
{
    begin();
    withRaws();
    sessionB->appendsRaw = false;
    put({makeMessage("a/INBOX", 1, "a")});
    runTask(store->moves().move({"a/INBOX|1"}, "b/INBOX", true, std::nullopt, true, false));
    EXPECT_TRUE(stored("a/INBOX|1"));
    EXPECT_TRUE(store->notices().lastError()->startsWith(QStringLiteral("Couldn't move the message: ")));
    // Nothing moved, so there must be no Undo to offer: one registered here would try to take back
    // a move that never was.
    EXPECT_FALSE(store->writes().undoManager().canUndo());
}

TEST_F(AcrossTest, FromTrashTheOriginalIsDeletedAndAFailedRemovalShowsInBoth)
{
    begin();
    sessionA->raws.insert("Trash|1", "Subject: x\r\n\r\nx\r\n");
    sessionA->raws.insert("Trash|2", "Subject: y\r\n\r\ny\r\n");
    put({makeMessage("a/Trash", 1, "a"), makeMessage("a/Trash", 2, "a")});
    sessionA->onCall = [&](const ScriptedSession::Call &c) {
        // As with reading above, the failure is added just in time, so that it hits the removal of
        // message 2 and not that of message 1.
        if (c.op == "deletePermanently" && c.uids == QList<quint32>{2})
            sessionA->fail("deletePermanently", refusedForGood());
    };
    runTask(store->moves().move({"a/Trash|1", "a/Trash|2"}, "b/INBOX", true, std::nullopt, false, false));
    // The originals are in Trash already, so moving them there would remove nothing. They are
    // deleted for good instead, again one call for each message.
    EXPECT_EQ(sessionA->callsOf("deletePermanently").size(), 2);
    EXPECT_FALSE(stored("a/Trash|1"));
    EXPECT_TRUE(stored("a/Trash|2"));
    // Both count as moved, because both copies arrived. That the second is still in Trash as well
    // is told by the error beside the notice, which speaks of a failed removal and not of a failed
    // move.
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("2 messages moved to Inbox"));
    EXPECT_TRUE(store->notices().lastError()->startsWith(QStringLiteral("Copied to Inbox, but couldn't remove it from Trash")));
}

TEST_F(AcrossTest, NotMovedReportsTellPassingTroubleAsANotice)
{
    begin();
    const MailFolder inbox = *store->directory().folder("b/INBOX");
    // Two of five messages stayed behind. Both numbers go into the report, so a partial failure
    // can be told from a complete one.
    store->moves().reportNotMoved(2, 5, inbox, passing());
    EXPECT_FALSE(store->notices().lastError());   // passing trouble that is not permanent: logged only
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().extras.value("not_moved").toInt(), 2);
    EXPECT_EQ(reports.first().extras.value("of").toInt(), 5);
    // The same call with an error that will not pass by itself: now the user has to know, and the
    // text carries the reason after the folder and its account.
    store->moves().reportNotMoved(1, 1, inbox, refusedForGood());
    EXPECT_EQ(*store->notices().lastError(), QStringLiteral("The message wasn't moved to Inbox (User b): ")
                                       + describeMailError(refusedForGood()));
    EXPECT_EQ(store->notices().lastErrorKind(), MailStore::ErrorKind::problem);
}

} // namespace
} // namespace qb::test
