// Folder management, label keywords and folder-wide actions of the store,
// end to end through the IMAP session against the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderWide.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

namespace {

// Each test acts through the store and then asks the server itself whether the change arrived, so
// a change made only locally fails. Messages are appended through `client`, behind the store's
// back, and become known to the store when `listInto` lists the folder; that has to happen before
// an action can name them. Store ids are the account, a bar and the server path, as in "a|INBOX".
// Actions that return a task are run to completion, while the others are polled until the server
// shows the result.
class DovecotActionsTest : public WithDovecot<> {
protected:
    void SetUp() override
    {
        WithDovecot::SetUp();
        // A fatal failure in the base `SetUp` only returns from that function, so without this
        // check the account would be set up without a working server.
        if (HasFatalFailure())
            return;
        const DovecotAccount a = listedAccount(QStringLiteral("actions"));
        client = a.client;
        session = a.session;
    }
    QStringList serverPaths()
    {
        QStringList out;
        for (const RemoteFolder &f : runTask(session->folders()))
            out.append(f.path);
        return out;
    }
    // Stores what the server lists in `path` as the store's messages.
    QList<MailMessage> listInto(const QString &path)
    {
        // The folder must already be in the store's directory, since the lookup result is
        // dereferenced unchecked.
        const MailFolder folder = *store->directory().folder("a|" + path);
        const FolderPage page = runTask(session->recentMessages(path, 50));
        QList<MailMessage> out;
        for (const RemoteMessage &r : page.messages)
            out.append(listedMessage(r, folder));
        put(out);
        return out;
    }
    // Lists the folder anew on every call, so it can be polled inside `waitUntil`. It looks at the
    // 50 most recent messages; a missing UID fails the test and yields a default message, so
    // callers need no check of their own.
    RemoteMessage serverCopy(const QString &path, quint32 uid)
    {
        for (const RemoteMessage &r : runTask(session->recentMessages(path, 50)).messages)
            if (r.uid == uid)
                return r;
        ADD_FAILURE() << "no message " << uid;
        return {};
    }

    std::shared_ptr<imap::ImapServer> client;
    std::shared_ptr<ImapMailSession> session;
};

TEST_F(DovecotActionsTest, FoldersAreCreatedRenamedUnderTheirParentAndDeletedOnTheServer)
{
    MailStore &s = *store;
    ASSERT_TRUE(s.directory().roleFolder(MailFolder::Role::inbox, "a"));
    ASSERT_EQ(runTask(s.folderManagement().createFolder("Projects", std::nullopt, "a", false)), QString("a|Projects"));
    const auto parent = s.directory().folder("a|Projects");
    // The child ends up as the selected mailbox, and the rename and delete below check that the
    // selection follows it.
    const auto child = runTask(s.folderManagement().createFolder("Old", parent, "a", true));
    ASSERT_TRUE(child);
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder(*child));

    runTask(s.folderManagement().renameFolder(*child, "Café"));
    // IMAP paths use modified UTF-7: é is U+00E9, whose 16 bits in base64 are "AOk", hence
    // "Caf&AOk-". The id keeps this encoded form while the title shows "Café". The delimiter is
    // the server's choice, so it is taken from the parent.
    const QString renamed = "Projects" + *parent->delimiter + "Caf&AOk-";
    EXPECT_TRUE(serverPaths().contains(renamed));
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder("a|" + renamed));
    EXPECT_EQ(s.directory().folder("a|" + renamed)->title(), "Café");

    runTask(s.folderManagement().deleteFolder("a|" + renamed));
    EXPECT_FALSE(serverPaths().contains(renamed));
    EXPECT_FALSE(s.directory().folder("a|" + renamed));
    // The deleted folder was selected, so the selection falls back to all inboxes instead of
    // pointing at a folder that is gone.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    // The server's own folders are never renamed or deleted.
    runTask(s.folderManagement().deleteFolder(s.directory().roleFolder(MailFolder::Role::trash, "a")->id()));
    EXPECT_TRUE(serverPaths().contains(s.directory().roleFolder(MailFolder::Role::trash, "a")->path));
}

TEST_F(DovecotActionsTest, LabelsTravelAsKeywordsOnTheServer)
{
    MailStore &s = *store;
    appendAll(*client, "INBOX", {plainMessage("One", "one@example.org"), plainMessage("Two", "two@example.org")});
    const QList<MailMessage> listed = listInto("INBOX");
    // Fatal, because the steps below index both messages.
    ASSERT_EQ(listed.size(), 2);
    s.keywords().takeListing({}, {}, *s.directory().folder("a|INBOX"), true);
    const MailLabel label = s.labels().addLabel("Réunions", MailLabel::Tint::teal);
    // Read from the label instead of being spelled out, so the test does not depend on how
    // "Réunions" is turned into a keyword.
    const QString keyword = *s.labels().keyword(label.id);

    s.marks().addLabel(label.id, {listed[0].id()}, true, false);
    const quint32 uid = *listed[0]->uid;
    // `addLabel` gives no task to run here, so the server is polled until the keyword shows up.
    ASSERT_TRUE(waitUntil([&] { return serverCopy("INBOX", uid).keywords.contains(keyword); }));
    EXPECT_FALSE(serverCopy("INBOX", *listed[1]->uid).keywords.contains(keyword));

    s.marks().addLabel(label.id, {listed[0].id()}, false, false);
    ASSERT_TRUE(waitUntil([&] { return !serverCopy("INBOX", uid).keywords.contains(keyword); }));

    // A pending label reaches the server with the next write of the folder.
    s.labels().setLabel(label.id, {listed[1]}, true);
    runTask(s.keywords().writePending(QString("a|INBOX"), {}));
    EXPECT_TRUE(serverCopy("INBOX", *listed[1]->uid).keywords.contains(keyword));
    // Once written, the message must leave the pending set.
    EXPECT_EQ(s.labels().sync().pending.count(OrderedLists::messageKey(listed[1])), 0u);
}

TEST_F(DovecotActionsTest, StarsAndFolderWideActionsReachTheServer)
{
    MailStore &s = *store;
    appendAll(*client, "INBOX", {plainMessage("One", "s1@example.org"), plainMessage("Two", "s2@example.org")});
    const QList<MailMessage> listed = listInto("INBOX");
    ASSERT_EQ(listed.size(), 2);
    runTask(s.marks().setFlagged(true, {listed[0].id()}, true));
    EXPECT_TRUE(serverCopy("INBOX", *listed[0]->uid).isFlagged);
    EXPECT_FALSE(serverCopy("INBOX", *listed[1]->uid).isFlagged);
    // Undo returns before the server has the change, unlike `setFlagged` above, which was run to
    // its end; hence the polling.
    s.writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return !serverCopy("INBOX", *listed[0]->uid).isFlagged; }));

    runTask(s.folderWide().markAllRead(Mailbox::folder("a|INBOX")));
    EXPECT_FALSE(serverCopy("INBOX", *listed[0]->uid).isUnread);
    EXPECT_FALSE(serverCopy("INBOX", *listed[1]->uid).isUnread);
    // The store's own copy is looked up again, so both sides are checked: the server above and the
    // store here.
    EXPECT_FALSE((*s.message(listed[1].id()))->isUnread);

    // The path comes from the folder's role, so the test does not assume what the server calls its
    // trash.
    const QString trash = s.directory().roleFolder(MailFolder::Role::trash, "a")->path;
    appendAll(*client, trash, {plainMessage("Old", "t1@example.org")});
    // Without this listing the store would hold nothing for the trash, and the zero total expected
    // below would hold even if emptying left the store alone.
    listInto(trash);
    runTask(s.folderWide().emptyFolder(Mailbox::all(MailFolder::Role::trash)));
    EXPECT_TRUE(runTask(session->recentMessages(trash, 10)).messages.isEmpty());
    EXPECT_EQ(s.mailboxCounts().loadedInFolder("a|" + trash).total, 0);
    EXPECT_EQ(s.notices().notice()->text, "Trash emptied");
}

} // namespace
