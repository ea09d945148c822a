// New mail's login codes on their own, over real body loading from a
// scripted server and a scripted store side: every
// code found is kept, only those of active accounts in the workspace are
// told, and only mail that may carry one has its body fetched.

#include "BodySession.h"
#include "KeptFollowUps.h"
#include "SmallOwners.h"

#include "core/Workspace.h"
#include "mail/model/MailCategory.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/NewMail.h"
#include "mail/store/NewMailLinks.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Listings of Sent and of conversations' folders succeed at once. No mail
// is announced here: nothing is drafted, all is Primary, every account announced.
class NewMailOwnerTest : public StoreTest,
                         public FolderReloads,
                         public NewMailDrafting,
                         public MailSorting,
                         public AnnouncedAccounts {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        directory = std::make_unique<StoreDirectory>(prefs.get());
        hooks.onLoginCode = [this](const store::LoginCodeArrival &arrival) { told.append(arrival.id); };
        notices = std::make_unique<ShownNotices>(*directory);
        watches = std::make_unique<InboxWatches>(
            StoreGround{background, *directory, messages, listing, tuning, notices->owner, underway}, later);
        loader = std::make_unique<LoadedBodies>(*directory, messages, &messages);
        followUps = std::make_unique<KeptFollowUps>(*directory, notices->owner, hooks);
        list = std::make_unique<ChosenMailbox>(*directory, Mailbox::allInboxes(), messages);
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](StoreSignals::Property property) {
            if (property == StoreSignals::Property::loginCodes)
                ++codesFound;
        });
        owner = std::make_unique<NewMail>(commits, storeSignals, list->owner,
                                          StoreGround{background, *directory, messages, listing, tuning, notices->owner, underway},
                                          NewMailListing{*this, afterListing, *watches, loader->owner},
                                          NewMailAnnouncing{snoozeReturns, *this, *this, *this, nullptr}, hooks,
                                          followUps->owner);
    }

    QCoro::Task<bool> reload(QString, bool, bool, std::function<void()>) override { co_return true; }
    void draftFor(const QList<MailMessage> &) override {}
    MailCategory category(const MailMessage &) const override { return MailCategory::primary; }
    bool needsReply(const MailMessage &) const override { return false; }
    bool announcesAccount(const QString &) const override { return true; }

    void putMessage(const QString &accountID, quint32 uid, const QString &subject, const QString &snippet,
                    const QString &body)
    {
        const MailMessage m = makeMessage(accountID + "/INBOX", uid, accountID, 0, [&](MailMessageFields &f) {
            f.subject = subject;
            f.snippet = snippet;
        });
        // Each account's inbox is at a path of its own on one server.
        const QString folderID = accountID + "/INBOX";
        if (!directory->folder(folderID)) {
            QList<MailFolder> folders = directory->folders();
            folders.append(makeFolder(folderID, accountID, MailFolder::Role::inbox, folderID));
            directory->setFolders(folders);
            directory->putSession(accountID, session);
        }
        session->stored[folderID].insert(uid, textBody(body));
        messages.append(m);
    }

    StoredMessages messages;
    TableCommits commits{messages};   // listed mail new to the store goes straight in
    StoreSignals storeSignals;        // the login codes' announcements are counted
    BackgroundTasks background;
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    store::StoreHooks hooks;
    QList<SnoozeReturn> snoozeReturns;   // none back from snoozing
    StoreTuning tuning;
    std::shared_ptr<BodySession> session = std::make_shared<BodySession>();
    QStringList told;
    int codesFound = 0;
    std::unique_ptr<StoreDirectory> directory;
    std::unique_ptr<ShownNotices> notices;
    std::unique_ptr<InboxWatches> watches;
    std::unique_ptr<LoadedBodies> loader;
    std::unique_ptr<KeptFollowUps> followUps;
    std::unique_ptr<ChosenMailbox> list;
    AfterListings afterListing;
    std::unique_ptr<NewMail> owner;
};

// The listing and the reminders are built before new mail and outlive it:
// it is theirs while it lives, and gone from both when it goes.
TEST_F(NewMailOwnerTest, ItHearsOfListingsAndFillsSentForTheRemindersOnlyWhileItLives)
{
    EXPECT_EQ(afterListing.listeners(), (QList<AfterListing *>{owner.get()}));
    EXPECT_EQ(followUps->owner.sentFills(), owner.get());
    owner.reset();
    EXPECT_TRUE(afterListing.listeners().isEmpty());
    EXPECT_EQ(followUps->owner.sentFills(), nullptr);
}

TEST_F(NewMailOwnerTest, CodesAreKeptForEveryAccountAndToldOnlyForActiveOnesInTheWorkspace)
{
    struct Case {
        QString accountID;
        bool told;
    };
    const QList<Case> cases = {{"a", true}, {"paused", false}, {"elsewhere", false}};
    QStringList ids;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        putMessage(cases[i].accountID, 1, "Your sign-in code", "Use it to log in",
                   QStringLiteral("Your verification code is %1. It expires soon.").arg(482910 + i));
        ids.append(cases[i].accountID + "/INBOX|1");
    }
    // No hint of a code: its body is not fetched.
    putMessage("a", 2, "Lunch on Friday", "See you at noon", "Your verification code is 111222.");
    ids.append("a/INBOX|2");
    prefs->setPausedAccounts({"paused"});
    directory->setAccounts({makeAccount("a", "a@example.com"), makeAccount("paused", "p@example.com"),
                            makeAccount("elsewhere", "e@example.com")});
    prefs->setUsesWorkspaces(true);
    prefs->setWorkspaces({Workspace{"w", "Work", {"a", "paused"}, {}, {}, {}}});
    prefs->setActiveWorkspaceID(QStringLiteral("w"));

    runTask(owner->findLoginCodes(ids));

    EXPECT_EQ(session->bodyAskedAt, ids.mid(0, 3));
    const QList<store::LoginCodeArrival> kept = listing.loginCodeArrivals();
    ASSERT_EQ(kept.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const store::LoginCodeArrival &arrival = kept[cases.size() - 1 - i];   // newest first
        EXPECT_EQ(arrival.id, ids[i]);
        EXPECT_EQ(arrival.code.code, QString::number(482910 + i));
        EXPECT_EQ(told.contains(ids[i]), cases[i].told) << cases[i].accountID.toStdString();
    }
}

TEST_F(NewMailOwnerTest, AMessagesCodeIsLookedForAgainOnceItsBodyIsIn)
{
    putMessage("a", 1, "Your sign-in code", "Use it to log in", "Your verification code is 604211. It expires soon.");
    EXPECT_FALSE(owner->loginCode(messages.at(0)));
    EXPECT_FALSE(owner->loginCode(messages.at(0)));
    runTask(owner->findLoginCodes({"a/INBOX|1"}));
    const auto code = owner->loginCode(messages.at(0));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, "604211");
}

// A list row asks for a message's code while it paints: the detector runs on
// its own thread, the row gets nothing at first, and the owner is told once
// the code is known.
TEST_F(NewMailOwnerTest, ARowsCodeIsLookedForOffTheGUIThreadAndToldWhenKnown)
{
    putMessage("a", 1, "Your sign-in code", "Your code is 604211", "");
    EXPECT_FALSE(owner->loginCode(messages.at(0)));
    EXPECT_FALSE(owner->loginCode(messages.at(0)));   // one scan, not two
    ASSERT_TRUE(waitUntil([&] { return codesFound > 0; }));
    EXPECT_EQ(codesFound, 1);
    const auto code = owner->loginCode(messages.at(0));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, "604211");
}

} // namespace
} // namespace qb::test
