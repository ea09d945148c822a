// Saved drafts on their own, over real notices and a scripted store side
// for the rest: saving a draft
// again leaves one saved copy, not two, whether the earlier copy went to
// the server or stayed on this device, and a Drafts folder is made when
// the account has none.

#include "SendingFixture.h"
#include "SmallOwners.h"

#include "mail/store/FolderManagement.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

class SavedDraftsOwnerTest : public StoreTest, public FolderLists {
protected:
    StoredMessages messages;
    TableCommits commits{messages};
    HeardTells tells;
    QList<MailFolder> folders;
    MailAccount account = makeAccount(QStringLiteral("a"), QStringLiteral("ann@example.com"));
    std::shared_ptr<OutboxSession> session = std::make_shared<OutboxSession>();
    bool signedIn = true;
    Relisted relisted;      // the Drafts folders listed again, whole
    QStringList notices;    // the toasts put up
    QStringList reported;   // the operations of the reports, with whether each was shown
    StoreDirectory directory;
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &n) {
                           if (n)
                               notices.append(n->text);
                       }};
    MadeDrafts made{directory, messages};   // the quick replies' drafts
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    std::unique_ptr<FolderManagement> management;   // lists the folders again after one is made
    void takeListedFolders(const QList<RemoteFolder> &, const QString &) override
    {
        // The server lists the folder it made, without marking its role.
        for (const QString &path : std::as_const(session->createdFolders))
            folders.append(makeFolder("a/" + path, "a", MailFolder::Role::custom, path));
        directory.setFolders(folders);
    }
    void setFolders(QList<MailFolder> list) override { directory.setFolders(std::move(list)); }
    std::unique_ptr<KeptDrafts> kept;
    std::unique_ptr<HeldReplies> replies;   // the quick replies held, each with its saved copy
    std::unique_ptr<SavedDrafts> drafts;

    // A quick reply to the message held as saved to `saved`.
    void hold(const QString &id, const Draft &saved)
    {
        replies->restorer(id, "Thanks", std::nullopt, {}, store::HeldQuickReply{"Thanks", std::nullopt, {}, saved})();
    }

    void signIn(bool in)
    {
        signedIn = in;
        if (in)
            directory.putSession("a", session);
        else
            directory.takeSession("a");
    }

    void SetUp() override
    {
        StoreTest::SetUp();
        shown.hooks.onErrorReport = [this](const store::ErrorReport &report) {
            reported.append(report.operation + (report.shown ? " shown" : ""));
        };
        folders = {makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Drafts", "a", MailFolder::Role::drafts),
                   makeFolder("a/Archive", "a", MailFolder::Role::archive)};
        directory.setAccounts({account});
        directory.setFolders(folders);
        signIn(signedIn);
        kept = std::make_unique<KeptDrafts>(tells.storeSignals, directory, shown.owner, nullptr, relisted.owner);

        management = std::make_unique<FolderManagement>(*this, directory, chosen.owner);
        replies = std::make_unique<HeldReplies>(tells.storeSignals, messages, directory, made.owner, shown.owner);
        drafts = std::make_unique<SavedDrafts>(commits, directory, shown.owner, messages, *kept, *replies,
                                               *management, relisted.owner);
    }

    static Draft draft(const QString &subject) { return plainDraft(QStringLiteral("a"), subject); }
    // The listing brings the saved copy in.
    void listed(const Draft &saved)
    {
        messages.append(makeMessage(saved.savedAs->folderID, saved.savedAs->uid.value_or(0), "a", 0,
                                    [&](MailMessageFields &f) { f.messageID = saved.savedAs->messageID; }));
    }
};

TEST_F(SavedDraftsOwnerTest, SavingAgainReplacesTheSavedCopyInsteadOfLeavingTwo)
{
    const Draft first = runTask(drafts->saveDraft(draft("Plan")));
    ASSERT_TRUE(first.savedAs);
    listed(first);
    // Quick replies held with their saved copies: the first copy's, and another's.
    hold("a/INBOX|1", first);
    Draft other = first;
    other.savedAs = SavedDraft{"a/Drafts", 99, std::nullopt};
    hold("a/INBOX|2", other);
    Draft edited = first;
    edited.body = "More";
    const Draft second = runTask(drafts->saveDraft(edited));
    ASSERT_TRUE(second.savedAs);
    EXPECT_NE(second.savedAs, first.savedAs);
    // One copy on the server: the first was deleted for good, in Drafts.
    ASSERT_EQ(session->deletedForGood.size(), 1);
    EXPECT_EQ(session->deletedForGood[0].first, MailSession::UIDs{*first.savedAs->uid});
    EXPECT_EQ(session->deletedForGood[0].second, u"Drafts");
    // And none of it left in the list meanwhile.
    EXPECT_EQ(messages.tally("a/Drafts").total, 0);
    EXPECT_EQ(relisted.listing.asked, (QStringList{"a/Drafts quietly retrying", "a/Drafts quietly retrying"}));
    // The reply saved as the deleted copy is done with; the other stays.
    EXPECT_FALSE(replies->held("a/INBOX|1"));
    EXPECT_TRUE(replies->held("a/INBOX|2"));
    EXPECT_EQ(notices, (QStringList{"Saved to Drafts", "Saved to Drafts"}));
}

TEST_F(SavedDraftsOwnerTest, ADraftKeptOnTheDeviceIsReplacedByItsFirstSaveToTheServer)
{
    signIn(false);
    const Draft offline = runTask(drafts->saveDraft(draft("Trip")));
    ASSERT_EQ(kept->drafts().size(), 1);
    EXPECT_TRUE(session->appended.isEmpty());
    // Saved again while still away: the kept copy is replaced, not joined.
    Draft edited = offline;
    edited.body = "Later";
    const Draft again = runTask(drafts->saveDraft(edited));
    EXPECT_EQ(kept->drafts().size(), 1);
    EXPECT_EQ(again.savedAs, offline.savedAs);

    signIn(true);
    const Draft online = runTask(drafts->saveDraft(again));
    ASSERT_EQ(session->appended.size(), 1);
    ASSERT_TRUE(online.savedAs);
    EXPECT_EQ(online.savedAs->folderID, u"a/Drafts");
    EXPECT_TRUE(kept->drafts().isEmpty());
    EXPECT_TRUE(session->deletedForGood.isEmpty());
}

TEST_F(SavedDraftsOwnerTest, AnAccountWithoutDraftsGetsOneAndACopyOutsideDraftsIsNeverDeleted)
{
    folders.removeIf([](const MailFolder &f) { return f.role == MailFolder::Role::drafts; });
    directory.setFolders(folders);
    const Draft saved = runTask(drafts->saveDraft(draft("Fresh")));
    EXPECT_EQ(session->createdFolders, QStringList{"Drafts"});
    EXPECT_EQ(session->foldersListed, 1);
    ASSERT_TRUE(saved.savedAs);
    EXPECT_EQ(saved.savedAs->folderID, u"a/Drafts");

    // A saved copy said to be in the archive stays there.
    const MailMessage filed = makeMessage("a/Archive", 5, "a");
    messages.append(filed);
    runTask(drafts->discardStoredDraft(filed));
    EXPECT_TRUE(session->deletedForGood.isEmpty());
    EXPECT_TRUE(messages.contains(filed.id()));
}

TEST_F(SavedDraftsOwnerTest, APassingFailureKeepsTheDraftOnTheDeviceAndAPermanentOneIsThrown)
{
    session->appendOffline = true;
    const Draft kept1 = runTask(drafts->saveDraft(draft("Flaky")));
    EXPECT_EQ(kept->drafts().size(), 1);
    EXPECT_EQ(reported, QStringList{"saveDraft(_:)"});   // reported, not shown
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("Kept on this device."));
    ASSERT_TRUE(kept1.savedAs);

    session->appendOffline = false;
    session->appendFailure = "message too large";
    EXPECT_ANY_THROW(runTask(drafts->saveDraft(draft("Huge"))));
    EXPECT_EQ(kept->drafts().size(), 1);
}

} // namespace
} // namespace qb::test
