// Reading an account's folders again, renaming and deleting user folders,
// and the folders the user chose for the standard roles.

#include "WritesSession.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Each test signs account a in with a scripted session whose folder listing is written by hand,
// has the store read that listing, and then calls folder management. Checks run on two sides: the
// requests the session recorded, which show what the server was asked, and the store's directory,
// messages, mailbox selection and preferences, which show what changed locally. Folder ids read
// from a session join account and server path with "|", as in "a|Projects/Old", while the folders
// from the standard accounts use "/", as in "b/INBOX". Account b has no session until a test puts
// one there, so it stands for the offline case.
class FolderManagementTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        // The server's view of account a: its folders under their own ids.
        server = std::make_shared<WritesSession>();
        // The order matters: tests reach "Projects/Old" with removeLast() and last(), so a new
        // entry belongs before it.
        server->folderList = {
            {"INBOX", "INBOX", MailFolder::Role::inbox, QString("/")},
            {"Sent", "Sent", MailFolder::Role::sent, QString("/")},
            {"Archive", "Archive", MailFolder::Role::archive, QString("/")},
            {"Trash", "Trash", MailFolder::Role::trash, QString("/")},
            {"Projects", "Projects", MailFolder::Role::custom, QString("/")},
            {"Projects/Old", "Old", MailFolder::Role::custom, QString("/")},
        };
        // The session has to be in place before the reload, because reading the folders of an
        // account without one throws.
        store->sessions().put("a", server);
        runTask(store->folderManagement().reloadFolders("a"));
    }
    QStringList folderIDs(const QString &accountID) const
    {
        QStringList out;
        for (const MailFolder &f : store->directory().accountFolders(accountID))
            out.append(f.id());
        return out;
    }
    std::shared_ptr<WritesSession> server;
};

TEST_F(FolderManagementTest, ReadingFoldersAgainDropsVanishedFoldersWithTheirMessagesAndSelection)
{
    MailStore &s = *store;
    EXPECT_TRUE(folderIDs("a").contains("a|Projects/Old"));
    EXPECT_FALSE(folderIDs("a").contains("a/INBOX"));   // the old ids went with the listing
    EXPECT_TRUE(folderIDs("b").contains("b/INBOX"));    // other accounts are left alone
    // A message id is its folder id, "|" and the UID, so UID 1 here becomes "a|Projects/Old|1".
    // The messages lie in the folder that will vanish, in one of the same account that stays and
    // in another account, which shows how far the removal reaches.
    put({makeMessage("a|Projects/Old", 1, "a"), makeMessage("a|Projects/Old", 2, "a"), makeMessage("a|INBOX", 3, "a"),
         makeMessage("b/INBOX", 4, "b")});
    s.folderSyncState().setLoadedFolders({"a|Projects/Old", "a|INBOX", "b/INBOX"});
    s.listState().selectMailbox(Mailbox::folder("a|Projects/Old"));
    // One selected message goes with its folder and the other stays in a folder that is still
    // listed.
    s.listState().setSelection({"a|Projects/Old|1", "a|INBOX|3"});

    server->folderList.removeLast();
    // Read before the reload, so that a higher value afterwards proves the removal was told; the
    // comparison leaves open how many times.
    const qint64 tick = s.tells().messagesTick();
    runTask(s.folderManagement().reloadFolders("a"));
    EXPECT_FALSE(s.directory().folder("a|Projects/Old"));
    EXPECT_FALSE(s.message("a|Projects/Old|1"));
    EXPECT_FALSE(s.message("a|Projects/Old|2"));
    EXPECT_TRUE(s.message("a|INBOX|3"));
    EXPECT_TRUE(s.message("b/INBOX|4"));
    EXPECT_GT(s.tells().messagesTick(), tick);
    EXPECT_EQ(s.folderSyncState().loadedFolders(), (QSet<QString>{"a|INBOX", "b/INBOX"}));
    // The selected mailbox was the vanished folder, so the selection has to move to something that
    // still exists.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_FALSE(s.listState().selection().contains("a|Projects/Old|1"));

    // A listing that comes back empty changes nothing.
    server->folderList.clear();
    // Taken at its word, an empty listing would remove every folder of the account and the
    // messages in them.
    runTask(s.folderManagement().reloadFolders("a"));
    EXPECT_TRUE(s.directory().folder("a|Projects"));
    EXPECT_TRUE(s.message("a|INBOX|3"));

    // A failing listing is thrown and changes nothing.
    server->foldersFailure = MailServiceError::timedOut();
    EXPECT_THROW(runTask(s.folderManagement().reloadFolders("a")), MailServiceError);
    EXPECT_TRUE(s.directory().folder("a|Projects"));
    EXPECT_THROW(runTask(s.folderManagement().reloadFolders("b")), MailServiceError);   // not signed in
}

TEST_F(FolderManagementTest, RenamingKeepsTheParentEncodesTheNameAndKeepsTheFolderSelected)
{
    MailStore &s = *store;
    s.listState().selectMailbox(Mailbox::folder("a|Projects/Old"));
    // The name is trimmed to "New" and replaces only the last part of the path, so "Projects/Old"
    // becomes "Projects/New".
    runTask(s.folderManagement().renameFolder("a|Projects/Old", "  New "));
    ASSERT_EQ(server->renames.size(), 1);
    EXPECT_EQ(server->renames.last(), qMakePair(QString("Projects/Old"), QString("Projects/New")));
    // The folder's id changes with its path. The selection has to be carried to the new id, or it
    // would fall back to all inboxes as it does for a vanished folder.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder("a|Projects/New"));
    EXPECT_FALSE(s.directory().folder("a|Projects/Old"));

    runTask(s.folderManagement().renameFolder("a|Projects", "Café"));
    // IMAP mailbox names use modified UTF-7: é is U+00E9, the bytes 00 E9, which give "AOk" in
    // base64 and stand between "&" and "-". The new folder id holds this encoded form, which is
    // why the calls below use "a|Caf&AOk-".
    EXPECT_EQ(server->renames.last(), qMakePair(QString("Projects"), QString("Caf&AOk-")));
    // The selected folder is not the one being renamed here, so its id stays as it was.
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::folder("a|Projects/New"));

    // Bad names fail before the server is asked.
    const auto renamesBefore = server->renames.size();
    // Nothing is left of this name after trimming.
    EXPECT_THROW(runTask(s.folderManagement().renameFolder("a|Caf&AOk-", "   ")), MailServiceError);
    // "/" is this account's separator, so the name would read as a folder "b" inside a folder "a".
    EXPECT_THROW(runTask(s.folderManagement().renameFolder("a|Caf&AOk-", "a/b")), MailServiceError);
    // Standard folders and unknown ids: nothing, and no error.
    EXPECT_NO_THROW(runTask(s.folderManagement().renameFolder("a|INBOX", "Other")));
    EXPECT_NO_THROW(runTask(s.folderManagement().renameFolder("a|Trash", "Other")));
    EXPECT_NO_THROW(runTask(s.folderManagement().renameFolder("a|Nothing", "Other")));
    // One comparison covers the five calls above, both those that throw and those that return
    // quietly.
    EXPECT_EQ(server->renames.size(), renamesBefore);

    // A refusal is thrown and nothing local changes.
    server->folderChangeFailure = MailServiceError::signInRefused("no");
    EXPECT_THROW(runTask(s.folderManagement().renameFolder("a|Caf&AOk-", "X")), MailServiceError);
    // The old id still being there shows that the directory is not changed ahead of the server's
    // answer.
    EXPECT_TRUE(s.directory().folder("a|Caf&AOk-"));
}

TEST_F(FolderManagementTest, ANameThatIsThereAlreadyIsRefusedBeforeTheServerIsAsked)
{
    MailStore &s = *store;
    // Account b keeps every folder under INBOX, as Courier does.
    auto courier = std::make_shared<WritesSession>();
    // The last entry carries its name in encoded form, so a typed "café" can match it only if both
    // are brought to the same form and case is ignored.
    courier->folderList = {
        {"INBOX", "INBOX", MailFolder::Role::inbox, QString(".")},
        {"INBOX.Sent", "Sent", MailFolder::Role::sent, QString(".")},
        {"INBOX.Work", "Work", MailFolder::Role::custom, QString(".")},
        {"INBOX.Work.Q1", "Q1", MailFolder::Role::custom, QString(".")},
        {"INBOX.Caf&AOk-", "Caf&AOk-", MailFolder::Role::custom, QString(".")},
    };
    s.sessions().put("b", courier);
    runTask(s.folderManagement().reloadFolders("b"));
    struct Case {
        const char *account;
        const char *name;
        const char *parent;   // folder id, or empty for the top
        bool there;
    };
    // Only siblings count, and case does not. "Old" is free at the top of account a because the
    // existing one lies under "Projects". In account b the top means the level below INBOX, so
    // "Work" clashes with "INBOX.Work", whether the parent is left out or given as INBOX, while
    // "Q1" is free there because it exists only under "INBOX.Work".
    for (const Case c : {Case{"a", "Projects", "", true}, Case{"a", "projects", "", true},
                         Case{"a", "Inbox", "", true}, Case{"a", "Old", "a|Projects", true},
                         Case{"a", "OLD", "a|Projects", true}, Case{"a", "Old", "", false},
                         Case{"b", "Work", "", true}, Case{"b", "work", "b|INBOX", true},
                         Case{"b", "Q1", "b|INBOX.Work", true}, Case{"b", "café", "", true},
                         Case{"b", "Q1", "", false}}) {
        SCOPED_TRACE(std::string(c.account) + " " + c.name + " under " + c.parent);
        // An empty string starts with the terminating zero, so *c.parent is false and the folder
        // is asked for at the top.
        const std::optional<MailFolder> parent = *c.parent ? s.directory().folder(c.parent) : std::nullopt;
        const auto session = QString(c.account) == "a" ? server : courier;
        // Counted anew for each case, because the cases that go through add to the same session's
        // list.
        const auto asked = session->createdFolders.size();
        if (c.there) {
            const auto e = expectThrow<FolderAlreadyExists>(
                [&] { runTask(s.folderManagement().createFolder(c.name, parent, c.account, false)); });
            // The error carries the name as it was typed: "OLD" stays "OLD" although the folder
            // there is called "Old".
            EXPECT_EQ(e.name(), QString(c.name));
            EXPECT_TRUE(e.userMessage().contains(QString("“%1”").arg(c.name)));
            EXPECT_EQ(session->createdFolders.size(), asked);
        } else {
            runTask(s.folderManagement().createFolder(c.name, parent, c.account, false));
            EXPECT_EQ(session->createdFolders.size(), asked + 1);
        }
    }
    // A rename onto a sibling's name is refused; a change of case alone is not.
    EXPECT_THROW(runTask(s.folderManagement().renameFolder("a|Projects", "trash")), FolderAlreadyExists);
    EXPECT_TRUE(server->renames.isEmpty());
    // The folder's own entry must not count as a clash, or "Old" could never become "old".
    runTask(s.folderManagement().renameFolder("a|Projects/Old", "old"));
    EXPECT_EQ(server->renames.last(), qMakePair(QString("Projects/Old"), QString("Projects/old")));
}

TEST_F(FolderManagementTest, DeletingDropsTheFolderItsMessagesAndFallsBackToAllInboxes)
{
    MailStore &s = *store;
    put({makeMessage("a|Projects", 1, "a"), makeMessage("a|INBOX", 2, "a")});
    s.listState().selectMailbox(Mailbox::folder("a|Projects"));
    s.listState().setSelection({"a|Projects|1"});
    runTask(s.folderManagement().deleteFolder("a|Projects"));
    // The server is given the bare path, without the account part of the folder id.
    EXPECT_EQ(server->deletedFolders, QStringList{"Projects"});
    EXPECT_FALSE(s.directory().folder("a|Projects"));
    EXPECT_FALSE(s.message("a|Projects|1"));
    EXPECT_TRUE(s.message("a|INBOX|2"));
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_TRUE(s.listState().selection().isEmpty());

    // Archive has a standard role, so the call returns quietly and the count of deletions stays at
    // one.
    EXPECT_NO_THROW(runTask(s.folderManagement().deleteFolder("a|Archive")));
    EXPECT_EQ(server->deletedFolders.size(), 1);
    // Without a session, deleting a custom folder throws, while the inbox below is still passed
    // over quietly. That fixes the order of the two checks: role first, session second.
    s.sessions().take("a");
    EXPECT_THROW(runTask(s.folderManagement().deleteFolder("a|Projects/Old")), MailServiceError);
    EXPECT_NO_THROW(runTask(s.folderManagement().deleteFolder("a|INBOX")));   // no error before the session is looked at
}

TEST_F(FolderManagementTest, DeletedFoldersLeaveTheCache)
{
    // The store from SetUp is replaced by one built together with a cache. The new store knows
    // neither accounts nor session, so those steps are repeated, while the scripted server is
    // kept.
    cache.reset();
    store.reset();
    makeStore(true);
    standardAccounts();
    store->sessions().put("a", server);
    runTask(store->folderManagement().reloadFolders("a"));
    put({makeMessage("a|Projects", 7, "a")});
    store->saveToCache();
    // The listing has to be in the cache before the folder is deleted, or the final check would
    // pass without anything having been removed. The second flush does the same for the deletion
    // before the cache is read.
    runTask(cache->flush());
    runTask(store->folderManagement().deleteFolder("a|Projects"));
    runTask(cache->flush());
    const auto rows = runTask(cache->restoreListings({{"a|Projects", "a"}}));
    // The answer has one entry for each folder asked for, so a folder that is gone shows as an
    // entry without a value and not as a shorter list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows.front().has_value());
}

TEST_F(FolderManagementTest, ChosenRoleFoldersOverrideTheServersMarks)
{
    MailStore &s = *store;
    // Archive chosen: the server's Archive becomes an ordinary folder.
    runTask(s.folderManagement().chooseRoleFolder(QString("a|Projects"), MailFolder::Role::archive, "a"));
    // The choice is kept under account and role, "a|archive", and its value is the server path
    // without the account.
    EXPECT_EQ(prefs->chosenRoleFolders().at("a|archive"), "Projects");
    EXPECT_EQ(s.directory().roleFolder(MailFolder::Role::archive, "a")->id(), "a|Projects");
    EXPECT_EQ(s.directory().folder("a|Archive")->role, MailFolder::Role::custom);
    EXPECT_EQ(s.folderManagement().chosenRoleFolderID(MailFolder::Role::archive, "a"), QString("a|Projects"));

    // The same folder chosen as Trash leaves the Archive choice.
    runTask(s.folderManagement().chooseRoleFolder(QString("a|Projects"), MailFolder::Role::trash, "a"));
    // A folder holds one chosen role at a time, so the archive entry is gone. With it gone the
    // server's own mark on Archive counts again, and Trash now loses its mark to the choice.
    EXPECT_EQ(prefs->chosenRoleFolders(), (std::map<QString, QString>{{"a|trash", "Projects"}}));
    EXPECT_EQ(s.directory().folder("a|Archive")->role, MailFolder::Role::archive);
    EXPECT_EQ(s.directory().folder("a|Trash")->role, MailFolder::Role::custom);

    // The inbox, another account's folder or no folder clear the choice;
    // inbox and custom roles are never chosen.
    runTask(s.folderManagement().chooseRoleFolder(QString("a|INBOX"), MailFolder::Role::trash, "a"));
    EXPECT_TRUE(prefs->chosenRoleFolders().empty());
    // This sets a choice so that the next call, with account b's folder, has something to clear.
    runTask(s.folderManagement().chooseRoleFolder(QString("a|Projects"), MailFolder::Role::sent, "a"));
    runTask(s.folderManagement().chooseRoleFolder(QString("b/Archive"), MailFolder::Role::sent, "a"));
    EXPECT_TRUE(prefs->chosenRoleFolders().empty());
    runTask(s.folderManagement().chooseRoleFolder(QString("a|Projects"), MailFolder::Role::inbox, "a"));
    runTask(s.folderManagement().chooseRoleFolder(QString("a|Projects"), MailFolder::Role::custom, "a"));
    EXPECT_TRUE(prefs->chosenRoleFolders().empty());

    // A choice whose folder was renamed on the server no longer matches.
    runTask(s.folderManagement().chooseRoleFolder(QString("a|Projects/Old"), MailFolder::Role::spam, "a"));
    EXPECT_EQ(s.directory().folder("a|Projects/Old")->role, MailFolder::Role::spam);
    // Only the path changes, so the folder comes back under the new id "a|Projects/Older" with the
    // server's custom role. The stored choice still names "Projects/Old".
    server->folderList.last().path = "Projects/Older";
    runTask(s.folderManagement().reloadFolders("a"));
    // The answer is empty and not the stale id, so callers are not handed a folder that is no
    // longer listed.
    EXPECT_FALSE(s.folderManagement().chosenRoleFolderID(MailFolder::Role::spam, "a"));
    EXPECT_EQ(s.directory().folder("a|Projects/Older")->role, MailFolder::Role::custom);
}

TEST_F(FolderManagementTest, ChoicesApplyToTheHeldFoldersWhenTheServerCannotBeAsked)
{
    MailStore &s = *store;
    // Offline account b: its folders move to the end with the roles changed.
    QList<MailFolder> folders = s.directory().folders();
    folders.append(makeFolder("b/Box", "b", MailFolder::Role::custom, "Box"));
    s.directoryChanges().setFolders(folders);
    // Reading b's folders would throw here, as b has no session, but choosing a role still
    // succeeds by working on the folders already held.
    runTask(s.folderManagement().chooseRoleFolder(QString("b/Box"), MailFolder::Role::archive, "b"));
    EXPECT_EQ(s.directory().folder("b/Box")->role, MailFolder::Role::archive);
    EXPECT_EQ(s.directory().folder("b/Archive")->role, MailFolder::Role::custom);
    // The account's folders are taken out and put back as a block behind the others, so callers
    // can't rely on accounts keeping their places.
    EXPECT_EQ(s.directory().folders().last().accountID(), "b");
    EXPECT_EQ(s.directory().folders().first().accountID(), "a");

    // A session whose listing fails falls back the same way.
    server->foldersFailure = MailServiceError::timedOut();
    // The listing error is not passed on, unlike in reloadFolders, where the same failure is
    // thrown.
    runTask(s.folderManagement().chooseRoleFolder(QString("a|Projects"), MailFolder::Role::sent, "a"));
    EXPECT_EQ(s.directory().folder("a|Projects")->role, MailFolder::Role::sent);
    EXPECT_EQ(s.directory().folder("a|Sent")->role, MailFolder::Role::custom);
    // Account b was last until now; this choice moves a's block behind it.
    EXPECT_EQ(s.directory().folders().last().accountID(), "a");
}

} // namespace
