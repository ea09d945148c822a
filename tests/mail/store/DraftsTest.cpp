// Saving drafts to the Drafts folder, keeping them on this device, and
// deleting the copy a save replaces.

#include "SendingFixture.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/Notices.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "platform/base/Wakeup.h"

namespace qb::test {
namespace {

// Saves, keeps and discards drafts through a store whose server is a scripted OutboxSession, and
// checks which copies were appended, deleted for good or remembered for later. draftsStore() sets
// up the accounts and, unless told otherwise, puts `session` in as account "a"'s connection;
// taking it out again plays a server that is away. The tests steer the session with flags such as
// `deleteOffline`, with prepared pages and Message-ID lookups, and with gates that hold a listing
// back. A restart is played by resetting the store, making a new one and calling restore(), while
// the session and its records live on in the fixture.
class DraftsTest : public StoreTest {
protected:
    // Tests that read `cache` or start the store a second time call makeStore(true) before this.
    MailStore &draftsStore(bool withSession = true)
    {
        standardAccounts();
        // Without a session "a" is an account whose server can't be reached, and a save is kept on
        // the device.
        if (withSession)
            store->sessions().put(QStringLiteral("a"), session);
        return *store;
    }
    static Draft draft(const QString &subject) { return plainDraft(QStringLiteral("a"), subject); }
    void earlierCopyNotDeleted(bool tellsUIDs);
    // One page of Drafts as the server lists it.
    static FolderPage page(const QList<RemoteMessage> &messages)
    {
        FolderPage p;
        p.messages = messages;
        // The page counts as the whole folder, so what it doesn't list is not on the server.
        p.total = messages.size();
        // The same value on every page: in IMAP a changed UIDVALIDITY would make the UIDs known so
        // far meaningless, and UID 100 would no longer mean the same copy.
        p.uidValidity = 7;
        return p;
    }
    // Owned here as well as by the store, so that the records of appended and deleted copies
    // outlast store.reset().
    std::shared_ptr<OutboxSession> session = std::make_shared<OutboxSession>();
};

TEST_F(DraftsTest, EachSaveAppendsAFreshCopyAndThenDeletesThePreviousOne)
{
    makeStore(true);
    MailStore &s = draftsStore();
    const Draft first = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("Plan"))));
    ASSERT_EQ(session->appended.size(), 1);
    EXPECT_TRUE(session->appended[0].asDraft);
    EXPECT_EQ(session->appended[0].folder, u"Drafts");
    ASSERT_TRUE(first.savedAs);
    EXPECT_EQ(first.savedAs->folderID, u"a/Drafts");
    EXPECT_EQ(first.savedAs->uid, 100u);
    // The draft remembers the Message-ID of the copy that was really appended; later lookups and
    // deletions rest on it.
    EXPECT_EQ(first.savedAs->messageID, session->appended[0].message.messageID);
    EXPECT_EQ(s.notices().notice()->text, u"Saved to Drafts");
    EXPECT_TRUE(session->deletedForGood.isEmpty());

    // The listed copy (and its copy under another label) leave the list at once.
    put({makeMessage(QStringLiteral("a/Drafts"), 100, QStringLiteral("a"), 0,
                     [&](MailMessageFields &f) { f.messageID = first.savedAs->messageID; }),
         makeMessage(QStringLiteral("a/Archive"), 5, QStringLiteral("a"), 0,
                     [&](MailMessageFields &f) { f.messageID = first.savedAs->messageID; })});
    // The copy takes `savedAs` along, and that is how the next save knows which copy it replaces.
    Draft edited = first;
    edited.body = QStringLiteral("more text");
    const Draft second = runTask(s.savedDrafts().saveDraft(edited));
    ASSERT_EQ(session->appended.size(), 2);
    EXPECT_EQ(second.savedAs->uid, 101u);
    // Every save has a Message-ID of its own, so looking for the old copy by its ID can't hit the
    // new one.
    EXPECT_NE(second.savedAs->messageID, first.savedAs->messageID);
    ASSERT_EQ(session->deletedForGood.size(), 1);
    // Just the replaced copy, 100; the new one, 101, must not go with it.
    EXPECT_EQ(session->deletedForGood[0].first, MailSession::UIDs{100});
    EXPECT_EQ(session->deletedForGood[0].second, u"Drafts");
    EXPECT_FALSE(s.message(QStringLiteral("a/Drafts|100")));
    // This entry has another folder and UID and shares just the Message-ID with the draft, so that
    // is what takes it off the list.
    EXPECT_FALSE(s.message(QStringLiteral("a/Archive|5")));
}

TEST_F(DraftsTest, ACopyTheServerGaveNoUIDIsFoundByItsMessageIDAndDeleted)
{
    MailStore &s = draftsStore();
    // The session now appends without saying which UID the copy got, as a server without UIDPLUS
    // does.
    session->tellsUIDs = false;
    const Draft first = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("No UID"))));
    ASSERT_TRUE(first.savedAs);
    EXPECT_FALSE(first.savedAs->uid);
    const QString oldID = *first.savedAs->messageID;
    // Prepares the server's answer to a search for the old Message-ID: UID 42, which the store can
    // learn in no other way here.
    session->byMessageID.insert(oldID, {makeRemote(42, QStringLiteral("No UID"))});
    runTask(s.savedDrafts().saveDraft(first));
    // One search, and in Drafts alone, so a message with this ID in another folder is not touched.
    EXPECT_EQ(session->lookedUp, QStringList{oldID + QStringLiteral(" @ Drafts")});
    ASSERT_EQ(session->deletedForGood.size(), 1);
    EXPECT_EQ(session->deletedForGood[0].first, MailSession::UIDs{42});
    EXPECT_EQ(session->deletedForGood[0].second, u"Drafts");
}

TEST_F(DraftsTest, WithoutTheServerTheDraftIsKeptOnThisDeviceUntilASaveReachesIt)
{
    makeStore(true);
    MailStore &s = draftsStore(false);
    const Draft kept = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("Offline"))));
    ASSERT_TRUE(kept.savedAs);
    // In place of a folder the reference has the prefix "kept:", which marks a draft that exists
    // on this device and has no UID.
    EXPECT_TRUE(kept.savedAs->folderID.startsWith(u"kept:"));
    EXPECT_FALSE(kept.savedAs->uid);
    EXPECT_EQ(s.notices().notice()->text, u"Kept on this device. It is saved to Drafts when the account is back.");
    ASSERT_EQ(s.deviceDrafts().drafts().size(), 1);
    // A copy taken before the second save, to compare its id and time with afterwards.
    const KeptDraft entry = s.deviceDrafts().drafts().first();
    // Saved again while still offline: the same kept draft, updated.
    Draft edited = kept;
    edited.body = QStringLiteral("changed");
    const Draft again = runTask(s.savedDrafts().saveDraft(edited));
    // An equal reference means the second save updated the kept draft and did not add another one.
    EXPECT_EQ(again.savedAs, kept.savedAs);
    ASSERT_EQ(s.deviceDrafts().drafts().size(), 1);
    EXPECT_EQ(s.deviceDrafts().drafts()[0].id, entry.id);
    // `since` stays at the first keeping, though the text is newer.
    EXPECT_EQ(s.deviceDrafts().drafts()[0].since, entry.since);
    EXPECT_EQ(s.deviceDrafts().drafts()[0].draft.body, u"changed");
    EXPECT_EQ(cache->loadKeptDrafts().size(), 1);

    // A network failure while appending keeps it too; a save that reaches the
    // server takes the kept draft's place and remembers where it went.
    s.sessions().put(QStringLiteral("a"), session);
    // The session is there this time, but the append itself fails for want of a network; the
    // outcome has to be the same as without a session.
    session->appendOffline = true;
    EXPECT_EQ(runTask(s.savedDrafts().saveDraft(again)).savedAs, kept.savedAs);
    session->appendOffline = false;
    // `again` still carries the "kept:" reference, which tells the save which kept draft it takes
    // the place of.
    const Draft saved = runTask(s.savedDrafts().saveDraft(again));
    EXPECT_EQ(saved.savedAs->folderID, u"a/Drafts");
    EXPECT_TRUE(s.deviceDrafts().drafts().isEmpty());
    EXPECT_TRUE(cache->loadKeptDrafts().isEmpty());
    // Maps the kept draft's id to the copy on the server, so a composer that still holds the old
    // reference can be led to it.
    EXPECT_EQ(s.deviceDrafts().uploaded().value(entry.id), *saved.savedAs);
}

TEST_F(DraftsTest, OnlyCopiesInDraftsAreEverDeletedForGood)
{
    MailStore &s = draftsStore();
    LogCapture log;
    Draft inInbox = draft(QStringLiteral("x"));
    // A real folder with a plausible UID, but not Drafts: deleting it would destroy a message in
    // the inbox.
    inInbox.savedAs = SavedDraft{QStringLiteral("a/INBOX"), 3};
    runTask(s.savedDrafts().discardSavedDraft(inInbox));
    Draft badKept = draft(QStringLiteral("y"));
    // Has the prefix of a kept draft but no valid id after it, so it leads to no draft at all.
    badKept.savedAs = SavedDraft{QStringLiteral("kept:not-a-uuid"), std::nullopt};
    runTask(s.savedDrafts().discardSavedDraft(badKept));
    EXPECT_TRUE(session->deletedForGood.isEmpty());
    // One line for each of the two refusals; a discard passed over in silence would leave the
    // count short.
    EXPECT_EQ(log.count(QStringLiteral("drafts: a saved copy outside Drafts was not deleted")), 2);
}

TEST_F(DraftsTest, AMissingDraftsFolderIsMadeOnceAndAFolderListReloadIsAskedFor)
{
    MailStore &s = draftsStore();
    QList<MailFolder> folders = s.directory().folders();
    folders.removeIf([](const MailFolder &f) { return f.role == MailFolder::Role::drafts; });
    s.directoryChanges().setFolders(folders);
    // The server's list is made to match the directory, still without Drafts, so the reload the
    // save asks for finds the other folders unchanged.
    for (const MailFolder &f : folders)
        if (f.accountID() == u"a")
            session->folderList.append({f.path, f.serverName, f.role, QStringLiteral("/")});
    // The first save fails even though it creates the folder: the session's list does not gain it
    // by itself, so the reload finds no Drafts to save to.
    const auto e = expectThrow<ComposeError>([&] { runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("z")))); });
    EXPECT_EQ(e.errorCase(), ComposeError::Case::noDraftsFolder);
    EXPECT_EQ(session->createdFolders, QStringList{QStringLiteral("Drafts")});
    EXPECT_EQ(session->foldersListed, 1);

    // A server that lists the new folder by its name (no special use) is saved to.
    session->folderList.append({QStringLiteral("Drafts"), QStringLiteral("Drafts"), MailFolder::Role::custom,
                                QStringLiteral("/")});
    // The folder's role is `custom` here, so it can be recognised by its name alone.
    const Draft saved = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("z"))));
    ASSERT_TRUE(saved.savedAs);
    EXPECT_EQ(s.directory().folder(saved.savedAs->folderID)->path, u"Drafts");
    EXPECT_EQ(session->appended.last().folder, u"Drafts");
}

TEST_F(DraftsTest, ACopyDiscardedWhileTheServerIsAwayIsDeletedOnceItIsBackAlsoAfterARestart)
{
    makeStore(true);
    MailStore &s = draftsStore();
    const Draft saved = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("Let go"))));
    const SavedDraft copy = *saved.savedAs;
    put({makeMessage(QStringLiteral("a/Drafts"), *copy.uid, QStringLiteral("a"), 0,
                     [&](MailMessageFields &f) { f.messageID = copy.messageID; })});
    // From here the account has no connection, so the discard can't delete anything on the server.
    s.sessions().take(QStringLiteral("a"));
    runTask(s.savedDrafts().discardSavedDraft(saved));
    EXPECT_TRUE(session->deletedForGood.isEmpty());
    // Gone from the list at once, although the server still has the copy.
    EXPECT_FALSE(s.message(QStringLiteral("a/Drafts|100")));
    // The deletion still owed is noted here, and this note is what has to survive the restart.
    ASSERT_EQ(s.deviceDrafts().left().size(), 1);

    // Quit, and started again: the server back, the copy is found by its
    // Message-ID and deleted, once.
    store.reset();
    makeStore(true);
    MailStore &again = draftsStore();
    // Brings the note back from the cache; the new store starts without it.
    runTask(again.restore());
    ASSERT_EQ(again.deviceDrafts().left().size(), 1);
    // The copy is looked up by Message-ID before it is deleted, so the session needs an answer
    // ready.
    session->byMessageID.insert(*copy.messageID, {makeRemote(*copy.uid, QStringLiteral("Let go"))});
    runTask(again.deviceDrafts().upload());
    ASSERT_EQ(session->deletedForGood.size(), 1);
    EXPECT_EQ(session->deletedForGood[0], qMakePair(MailSession::UIDs{*copy.uid}, QStringLiteral("Drafts")));
    EXPECT_TRUE(again.deviceDrafts().left().isEmpty());
    // A second round must find nothing left to do; a note not crossed off would delete again and
    // make the count 2.
    runTask(again.deviceDrafts().upload());
    EXPECT_EQ(session->deletedForGood.size(), 1);
}

// A save whose deletion of the copy it replaces meets network trouble.
void DraftsTest::earlierCopyNotDeleted(bool tellsUIDs)
{
    // With false the saved draft has no UID, and the earlier copy can be reached through its
    // Message-ID alone. The rest of the steps and the outcome are the same for both.
    session->tellsUIDs = tellsUIDs;
    makeStore(true);
    MailStore &s = draftsStore();
    const Draft first = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("Plan"))));
    const QString oldID = *first.savedAs->messageID;
    // UID 100 is written out because `first` may have none; it is the number the session gives its
    // first appended copy.
    RemoteMessage oldCopy = makeRemote(100, QStringLiteral("Plan"));
    oldCopy.messageID = oldID;
    put({makeMessage(QStringLiteral("a/Drafts"), 100, QStringLiteral("a"), 0,
                     [&](MailMessageFields &f) { f.messageID = oldID; })});

    // Appending still works, so the new copy reaches the server while the old one can't be
    // removed.
    session->deleteOffline = true;
    Draft edited = first;
    edited.body = QStringLiteral("more text");
    runTask(s.savedDrafts().saveDraft(edited));
    ASSERT_EQ(session->appended.size(), 2);
    EXPECT_TRUE(session->deletedForGood.isEmpty());
    EXPECT_FALSE(s.message(QStringLiteral("a/Drafts|100")));
    // The save counts as done all the same; the old copy is noted by its Message-ID for a later
    // deletion.
    ASSERT_EQ(s.deviceDrafts().left().size(), 1);
    EXPECT_EQ(s.deviceDrafts().left()[0].messageID, oldID);

    // The server still lists both copies: only the newer one is shown.
    ASSERT_TRUE(waitUntil([&] { return !s.folderSyncState().loadingFolders().contains(QStringLiteral("a/Drafts")); }));
    RemoteMessage newCopy = makeRemote(101, QStringLiteral("Plan"));
    // Taken from what was appended, so the page tells the two copies apart by Message-ID as a
    // server would, although their subjects are equal.
    newCopy.messageID = session->appended[1].message.messageID;
    session->pages[QStringLiteral("Drafts")] = {page({oldCopy, newCopy})};
    ASSERT_TRUE(runTask(s.folderListing().reload(QStringLiteral("a/Drafts"))));
    // The server lists 100, but the note of the owed deletion keeps it out. Without that the user
    // would see the same draft twice.
    EXPECT_FALSE(s.message(QStringLiteral("a/Drafts|100")));
    EXPECT_TRUE(s.message(QStringLiteral("a/Drafts|101")));

    // Quit, and started again with the server back: the earlier copy is
    // found by its Message-ID and deleted, once.
    store.reset();
    makeStore(true);
    MailStore &again = draftsStore();
    runTask(again.restore());
    ASSERT_EQ(again.deviceDrafts().left().size(), 1);
    // Switched back on after the restart, so the deletion can come from nothing but the restored
    // note.
    session->deleteOffline = false;
    session->byMessageID.insert(oldID, {oldCopy});
    runTask(again.deviceDrafts().upload());
    ASSERT_EQ(session->deletedForGood.size(), 1);
    // UID 100 in both variants: where the draft had no UID, the lookup prepared above supplies it.
    EXPECT_EQ(session->deletedForGood[0], qMakePair(MailSession::UIDs{100}, QStringLiteral("Drafts")));
    EXPECT_TRUE(again.deviceDrafts().left().isEmpty());
    runTask(again.deviceDrafts().upload());
    EXPECT_EQ(session->deletedForGood.size(), 1);
}

TEST_F(DraftsTest, AnEarlierCopyTheServerCouldNotDeleteStaysOutAndGoesOnceItIsBackAlsoAfterARestart)
{
    // The UID is known here, so it is the deletion itself that meets the network trouble.
    earlierCopyNotDeleted(true);
}

TEST_F(DraftsTest, AnEarlierCopyToFindByItsMessageIDThatCouldNotBeFoundStaysOutAndGoesOnceItIsBack)
{
    // No UID is known here, so the copy must first be found before it can be deleted.
    earlierCopyNotDeleted(false);
}

TEST_F(DraftsTest, ACopyLetGoWhileDraftsWasBeingListedStaysOutOfThatListing)
{
    MailStore &s = draftsStore();
    const auto listingDrafts = [&] { return s.folderSyncState().loadingFolders().contains(QStringLiteral("a/Drafts")); };
    const auto remote = [](quint32 uid, const QString &subject, const QString &messageID) {
        RemoteMessage r = makeRemote(uid, subject);
        r.messageID = messageID;
        return r;
    };

    // A saved copy: the listing its save asked for took its page (which
    // lists the copy) and waits while the copy is discarded.
    auto gate = Wakeup::create();
    // A listing of Drafts now stops at the gate until wake(), which leaves time to discard the
    // copy in between.
    session->listingGates.insert(QStringLiteral("Drafts"), gate);
    const Draft saved = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("Plan"))));
    // The save has returned while its listing still waits; without this check the test could pass
    // with no overlap at all.
    ASSERT_TRUE(listingDrafts());
    const RemoteMessage savedCopy = remote(100, QStringLiteral("Plan"), *saved.savedAs->messageID);
    session->pages[QStringLiteral("Drafts")] = {page({savedCopy})};
    runTask(s.savedDrafts().discardSavedDraft(saved));
    // The deletion doesn't wait for the listing that is under way.
    ASSERT_EQ(session->deletedForGood.size(), 1);
    // Lets the listing finish with a page that still has copy 100, which was deleted meanwhile;
    // putting it in the store would bring the draft back.
    gate->wake();
    ASSERT_TRUE(waitUntil([&] { return !listingDrafts(); }));
    EXPECT_FALSE(s.message(QStringLiteral("a/Drafts|100")));

    // A kept draft's copy that went up while its composer was open, let go
    // by that composer while the listing its upload asked for runs.
    s.sessions().take(QStringLiteral("a"));
    // Saved without a session, so `composer` holds a "kept:" reference and never learns of the
    // upload that follows.
    const Draft composer = runTask(s.savedDrafts().saveDraft(draft(QStringLiteral("Kept"))));
    gate = Wakeup::create();
    session->listingGates.insert(QStringLiteral("Drafts"), gate);
    s.sessions().put(QStringLiteral("a"), session);
    // Counted before the upload, so the waits below see just the listings that come after it.
    const qsizetype asked = session->listingsAsked.size();
    runTask(s.deviceDrafts().upload());
    ASSERT_TRUE(waitUntil([&] { return session->listingsAsked.size() == asked + 1; }));
    const RemoteMessage keptCopy = remote(101, QStringLiteral("Kept"), session->appended.last().message.messageID);
    // Two answers in turn: the listing the upload asked for still has the copy, and the one after
    // the deletion finds the folder empty.
    session->pages[QStringLiteral("Drafts")] = {page({keptCopy}), page({})};
    session->byMessageID.insert(*keptCopy.messageID, {keptCopy});
    // The reference still names the kept draft, so the discard has to follow it to the uploaded
    // copy and delete 101 on the server.
    runTask(s.savedDrafts().discardSavedDraft(composer));
    ASSERT_EQ(session->deletedForGood.size(), 2);
    // The server was reached, so no deletion is owed; what keeps the copy out below is not a note
    // in this list.
    EXPECT_TRUE(s.deviceDrafts().left().isEmpty());
    // The listing its deletion asked for waits in turn: until it comes, the
    // list is the first one's.
    gate->wake();
    // A gate of its own for the second listing, so that the first one's result can be looked at
    // before the second replaces it.
    const auto next = Wakeup::create();
    session->listingGates.insert(QStringLiteral("Drafts"), next);
    ASSERT_TRUE(waitUntil([&] { return session->listingsAsked.size() == asked + 2; }));
    EXPECT_FALSE(s.message(QStringLiteral("a/Drafts|101")));
    next->wake();
    ASSERT_TRUE(waitUntil([&] { return !listingDrafts(); }));
    EXPECT_FALSE(s.message(QStringLiteral("a/Drafts|101")));

    // No longer than the deletion: a listing asked after it shows what the
    // server still lists.
    session->pages[QStringLiteral("Drafts")] = {page({savedCopy, keptCopy})};
    ASSERT_TRUE(runTask(s.folderListing().reload(QStringLiteral("a/Drafts"))));
    EXPECT_TRUE(s.message(QStringLiteral("a/Drafts|100")));
    EXPECT_TRUE(s.message(QStringLiteral("a/Drafts|101")));
}

} // namespace
} // namespace qb::test
