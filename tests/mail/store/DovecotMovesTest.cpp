// Message actions end to end: the store over the IMAP session against the
// real Dovecot moves, deletes and marks messages on the server.

#include "DovecotFixture.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/ListState.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Runs archive, delete, mark, spam, undo and cross-account moves on a store, then compares what
// the server's folders hold with what the store shows. A test makes the store first, adds accounts
// with account() or dovecotAccount(), finds a message's store id by its subject with idOf(), and
// awaits the action with runTask(). onServer() then lists a folder over the same session the store
// uses, so its answer is the server's and not the store's own view. An undo gives no task to
// await, so its result is polled with waitUntil().
class DovecotMovesTest : public WithDovecot<> {
protected:
    void SetUp() override
    {
        WithDovecot::SetUp();
        // A fatal failure in the base's SetUp returns from that function alone, so without this
        // check the set-up would go on with no server running.
        if (HasFatalFailure())
            return;
        // Has to be set before a test makes its store; the test about a message's place switches
        // it on again first.
        prefs->setSmartInbox(false);
    }
    // An account of its own Dovecot user with INBOX, Archive and Trash, its
    // inbox holding `count` messages as the store lists them.
    std::shared_ptr<ImapMailSession> account(const QString &id, int count, int listed = 50)
    {
        QList<QByteArray> notes;
        for (int i = 1; i <= count; ++i)
            notes.append(plainMessage("note " + QByteArray::number(i), id.toUtf8() + QByteArray::number(i) + "@example.org"));
        const DovecotAccount a = dovecotAccount(id, QStringLiteral("act"), notes);
        clients.insert(id, a.client);
        // setFolders() gets the whole list, so the new folders are added to those already there; a
        // second account in the same test would otherwise push out the first one's.
        QList<MailFolder> folders = store->directory().folders();
        folders << makeFolder(id + "/INBOX", id, MailFolder::Role::inbox, QStringLiteral("INBOX"))
                << makeFolder(id + "/Archive", id, MailFolder::Role::archive, QStringLiteral("Archive"))
                << makeFolder(id + "/Trash", id, MailFolder::Role::trash, QStringLiteral("Trash"));
        store->directoryChanges().setFolders(folders);
        // Comes after setFolders(), because listInbox() looks the inbox up in the directory and
        // dereferences it unchecked. A `count` above `listed` would leave the rest out of the
        // store.
        listInbox(id, a.session, listed);
        return a.session;
    }
    void listInbox(const QString &id, const std::shared_ptr<ImapMailSession> &session, int limit = 50)
    {
        const MailFolder inbox = *store->directory().folder(id + "/INBOX");
        const FolderPage page = runTask(session->recentMessages(QStringLiteral("INBOX"), limit));
        QList<MailMessage> listed;
        for (const RemoteMessage &r : page.messages)
            listed.append(listedMessage(r, inbox));
        put(listed);
    }
    // Subjects and read states in a folder, as the server has them now.
    QMap<QString, bool> onServer(const std::shared_ptr<ImapMailSession> &session, const QString &folder)
    {
        // Keyed by subject and therefore sorted, so comparisons don't depend on the order the
        // server lists in. Two messages of one subject would fall together into one entry, and a
        // folder is read up to 50 messages deep. The value is true for unread.
        QMap<QString, bool> out;
        for (const RemoteMessage &r : runTask(session->recentMessages(folder, 50)).messages)
            out.insert(r.subject, r.isUnread);
        return out;
    }
    QString idOf(const QString &account, const QString &subject) const
    {
        // Stays empty when nothing matches; with several matches the last one visited wins. The
        // whole subject is compared, so "note 1" doesn't match "note 10".
        QString found;
        store->storedMessages().forEach([&](auto, const MailMessage &m) {
            if (m.accountID() == account && m->subject == subject)
                found = m.id();
        });
        return found;
    }
    QHash<QString, std::shared_ptr<imap::ImapServer>> clients;
};

TEST_F(DovecotMovesTest, ArchivingMarkingAndDeletingReachTheServer)
{
    makeStore();
    auto session = account("d", 4);
    runTask(store->moves().archive({idOf("d", "note 1"), idOf("d", "note 2")}));
    // Both arrived unread, as "note 4" still is below, so the false here also shows that archiving
    // left them read on the server.
    EXPECT_EQ(onServer(session, "Archive"), (QMap<QString, bool>{{"note 1", false}, {"note 2", false}}));
    EXPECT_EQ(onServer(session, "INBOX").keys(), (QStringList{"note 3", "note 4"}));

    runTask(store->reads().setUnread(false, {idOf("d", "note 3")}, true));
    EXPECT_EQ(onServer(session, "INBOX"), (QMap<QString, bool>{{"note 3", false}, {"note 4", true}}));
    // Takes back the latest action, the read mark, and leaves the archived messages where they
    // are: "note 3" becomes unread again.
    store->writes().undoManager().undo();
    EXPECT_TRUE(waitUntil([&] { return onServer(session, "INBOX").value("note 3") == true; }));

    runTask(store->moves().deleteMessages({idOf("d", "note 4")}));
    EXPECT_EQ(onServer(session, "Trash").keys(), QStringList{"note 4"});
    // The Trash listing gives it its UID there; deleting it again is for good.
    store->removeStored({idOf("d", "note 4")});
    {
        const MailFolder trash = *store->directory().folder("d/Trash");
        QList<MailMessage> listed;
        for (const RemoteMessage &r : runTask(session->recentMessages(QStringLiteral("Trash"), 50)).messages)
            listed.append(listedMessage(r, trash));
        // The INBOX entry was removed above, so idOf() can now find just this Trash entry under
        // the subject.
        put(listed);
    }
    // The same call as for the inbox message, but from Trash it deletes nothing yet: it leaves a
    // question open, which confirmPermanentDeletion() answers without being told the ids again.
    runTask(store->moves().deleteMessages({idOf("d", "note 4")}));
    EXPECT_EQ(onServer(session, "Trash").keys(), QStringList{"note 4"});   // not before the user's yes
    runTask(store->moves().confirmPermanentDeletion());
    EXPECT_TRUE(onServer(session, "Trash").isEmpty());
    // An empty queue shows that the writes were finished, not put by for a later try.
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    EXPECT_FALSE(store->notices().lastError());
}

TEST_F(DovecotMovesTest, ArchivingAgainRightAfterAnUndoReachesTheServer)
{
    // A person archives, undoes and archives again before the server has
    // taken the undo: the message has no UID yet where it went back to.
    makeStore();
    auto session = account("u", 3);
    // Taken once and used to the end: the message keeps its store id through archive, undo and
    // second archive, while its folderID and UID change.
    const QString id = idOf("u", "note 2");
    runTask(store->moves().archive({id}));
    ASSERT_EQ(onServer(session, "Archive").keys(), QStringList{"note 2"});
    store->writes().undoManager().undo();
    // Waits for the store's own view alone, not for the server, so the second archive can start
    // while the undo's move is still on its way.
    ASSERT_TRUE(waitUntil([&] { return store->message(id) && (*store->message(id))->folderID == "u/INBOX"; }));
    runTask(store->moves().archive({id}), 60s);
    EXPECT_TRUE(waitUntil([&] { return onServer(session, "Archive").keys() == QStringList{"note 2"}; }, 20s))
        << "the second archive never reached the server";
    // Guards against a copy the overtaken undo might leave behind in the inbox.
    EXPECT_EQ(onServer(session, "INBOX").keys(), (QStringList{"note 1", "note 3"}));
    EXPECT_TRUE(waitUntil([&] { return store->message(id) && (*store->message(id))->uid.has_value(); }))
        << "the store took the UID the server named in Archive";
    EXPECT_EQ((*store->message(id))->folderID, "u/Archive");
}

TEST_F(DovecotMovesTest, UndoingAThousandArchivedMessagesBringsEveryOneBackOnTheServerAndInTheStore)
{
    makeStore();
    store->listState().setGroupsConversations(false);
    // The listing limit is raised along with the count; at the default of 50 the store would know
    // 50 of the 1000 messages and the undo would cover no more.
    auto session = account("k", 1000, 1000);
    QStringList all;
    store->storedMessages().forEach([&](auto, const MailMessage &m) { all.append(m.id()); });
    ASSERT_EQ(all.size(), 1000);
    // Asks the server for its count, since onServer() reads no further than 50 messages.
    const auto serverTotal = [&](const QString &path) {
        const QStringList paths{path};
        const auto counts = runTask(session->counts(paths));
        const auto it = counts.find(path);
        // A folder the server gave no count for yields -1, which equals neither 0 nor 1000, so it
        // can't pass for an empty one.
        return it == counts.end() ? qint64(-1) : it->second.total;
    };

    runTask(store->moves().archive(all), 120s);
    ASSERT_EQ(serverTotal("Archive"), 1000);
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("k/Archive").total, 1000);
    qsizetype named = 0;
    // has_value() adds 1 or 0, so the sum is the number of messages that have a UID after the
    // move.
    store->storedMessages().forEach([&](auto, const MailMessage &m) { named += m->uid.has_value(); });
    EXPECT_EQ(named, 1000) << "the server named each moved message's new UID";

    store->writes().undoManager().undo();
    // Both totals are needed: 1000 in INBOX with some still in Archive would mean copies, not
    // moves.
    ASSERT_TRUE(waitUntil([&] { return serverTotal("INBOX") == 1000 && serverTotal("Archive") == 0; }, 120s));
    // The undo ends when the store has taken the UIDs the server named.
    ASSERT_TRUE(waitUntil([&] {
        // Starts at zero in every poll; counted outside the lambda, the sums of several polls
        // would add up past 1000.
        qsizetype back = 0;
        store->storedMessages().forEach([&](auto, const MailMessage &m) { back += m->folderID == "k/INBOX" && m->uid; });
        return back == 1000;
    }, 30s));
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("k/INBOX").total, 1000);
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("k/Archive").total, 0);
    EXPECT_FALSE(store->notices().lastError());

    // Listing both folders again leaves neither phantoms nor doubles.
    runTask(store->folderListing().reload("k/INBOX", true, true), 60s);
    runTask(store->folderListing().reload("k/Archive", true, true), 60s);
    // The count and the set catch different faults: 1000 entries with 999 distinct Message-IDs
    // would mean one message doubled and another lost. A message with no Message-ID counts under
    // its store id, so such messages don't fall together.
    QSet<QString> messageIDs;
    qsizetype inInbox = 0;
    store->storedMessages().forEach([&](auto, const MailMessage &m) {
        if (m->folderID == "k/INBOX") {
            ++inInbox;
            messageIDs.insert(m->messageID.value_or(m.id()));
        }
    });
    EXPECT_EQ(inInbox, 1000);
    EXPECT_EQ(messageIDs.size(), 1000);
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("k/Archive").total, 0);
}

// Messages of one date stand in a fixed order: one moved to Spam or archived
// and brought back by Undo stands where it stood, once the server has put
// it back under a new UID and the inbox was listed again.
TEST_F(DovecotMovesTest, AMessageMovedAwayAndBackByUndoStandsWhereItStood)
{
    prefs->setSmartInbox(true);
    makeStore();
    store->listState().setGroupsConversations(false);
    QList<QByteArray> notes;
    // The twelve messages share one Date to the second and differ in subject and Message-ID, so
    // the date can't decide their order.
    for (int n = 1; n <= 12; ++n)
        notes.append("From: Alice Example <alice@example.org>\r\nTo: Bob <bob@example.net>\r\nSubject: same day "
                     + QByteArray::number(n) + "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0100\r\nMessage-ID: <day"
                     + QByteArray::number(n) + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHi.\r\n");
    const DovecotAccount a = dovecotAccount(QStringLiteral("p"), QStringLiteral("place"), notes);
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("p/INBOX", "p", MailFolder::Role::inbox, QStringLiteral("INBOX"))
            << makeFolder("p/Archive", "p", MailFolder::Role::archive, QStringLiteral("Archive"))
            << makeFolder("p/Junk", "p", MailFolder::Role::spam, QStringLiteral("Junk"))
            << makeFolder("p/Trash", "p", MailFolder::Role::trash, QStringLiteral("Trash"));
    store->directoryChanges().setFolders(folders);
    const Mailbox inbox = Mailbox::folder(QStringLiteral("p/INBOX"));
    // dovecotAccount() puts the messages on the server alone; this reload brings them into the
    // store, where account() would have put them itself.
    ASSERT_TRUE(runTask(store->folderListing().reload(QStringLiteral("p/INBOX"))));
    const auto order = [&] {
        QStringList subjects;
        for (const MailMessage &m : store->lists().orderedMessages(inbox))
            subjects.append(m->subject);
        return subjects;
    };
    const QStringList before = order();
    ASSERT_EQ(before.size(), 12);
    for (const bool spam : {true, false}) {
        SCOPED_TRACE(spam ? "Move to Spam" : "Archive");
        // Looked up anew in both rounds, because the reload that ends the first round gives the
        // message another id.
        const QString id = idOf(QStringLiteral("p"), QStringLiteral("same day 3"));
        if (spam)
            runTask(store->moves().moveToSpam({id}));
        else
            runTask(store->moves().archive({id}));
        // Twelve less the one moved. Without this check a move that did nothing would pass the
        // order comparisons below.
        ASSERT_EQ(order().size(), 11);
        store->writes().undoManager().undo();
        // The Undo's move has landed: the server's answer gave its new UID.
        ASSERT_TRUE(waitUntil([&] {
            // The server may already hold twelve again before the store has taken its answer, so
            // the list of unlanded moves has to be empty too.
            return onServer(a.session, QStringLiteral("INBOX")).size() == 12 && store->moveWrites().unlanded().isEmpty();
        }));
        EXPECT_EQ(order(), before) << "undone";
        ASSERT_TRUE(runTask(store->folderListing().reload(QStringLiteral("p/INBOX"))));
        EXPECT_NE(idOf(QStringLiteral("p"), QStringLiteral("same day 3")), id) << "listed under its new UID";
        EXPECT_EQ(order(), before) << "listed again";
    }
}

TEST_F(DovecotMovesTest, MovingToAnotherAccountCopiesThenTrashesTheOriginal)
{
    makeStore();
    auto from = account("s", 2);
    auto to = account("t", 0);
    // Gives the two messages different read states, so that the copies in the other account show
    // whether each state went along.
    runTask(store->reads().setUnread(false, {idOf("s", "note 1")}, false));
    runTask(store->moves().move({idOf("s", "note 1"), idOf("s", "note 2")}, "t/INBOX", true, std::nullopt, true, false));
    EXPECT_EQ(onServer(to, "INBOX"), (QMap<QString, bool>{{"note 1", false}, {"note 2", true}}));
    EXPECT_TRUE(onServer(from, "INBOX").isEmpty());
    // The originals end in the Trash of the account they came from, not deleted for good and not
    // in the Trash of "t".
    EXPECT_EQ(onServer(from, "Trash").size(), 2);
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("2 messages moved to Inbox"));
    EXPECT_FALSE(store->notices().lastError());
}

} // namespace
} // namespace qb::test
