// Workspaces on their own, over a scripted store side: a switch drops what
// the new workspace leaves out (arrivals now in view, the rail's scope, the
// shown folder, selected mail of other accounts) and tells the application
// once; new mail elsewhere counts unread arrivals of the tab's accounts; a
// removed workspace's picture goes by the application's way or its file.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/Workspaces.h"
#include "platform/base/AppPaths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

class WorkspacesOwnerTest : public TempPathsTest, public ListForgets {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
        prefs = std::make_unique<MailPreferences>(*defaults);
        prefs->setUsesWorkspaces(true);
        prefs->setWorkspaces({Workspace{"w1", "Work", {"a"}, {}, {}, {}}, Workspace{"w2", "Home", {"b"}, {}, {}, {}}});
        directory = std::make_unique<StoreDirectory>(prefs.get());
        chosen = std::make_unique<ChosenMailbox>(*directory, Mailbox::allInboxes());
        directory->setAccounts(accounts);
        directory->setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                               makeFolder("b/INBOX", "b", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                               makeFolder("c/INBOX", "c", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        hooks.onWorkspaceChange = [this] { ++changes; };
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](StoreSignals::Property property) {
            if (property == StoreSignals::Property::arrivedElsewhere)
                ++arrivalTells;
        });
        workspaces = std::make_unique<Workspaces>(*this, storeSignals, *directory, chosen->owner, hooks, messages,
                                                  snoozes, afterListing);
    }

    void TearDown() override
    {
        workspaces.reset();
        prefs.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    StoredMessages messages;
    QList<MailAccount> accounts{makeAccount("a", "ann@example.com"), makeAccount("b", "bob@example.com"),
                                makeAccount("c", "cat@example.com")};
    QList<Snooze> snoozes;
    AfterListings afterListing;   // no listing here
    store::StoreHooks hooks;
    QStringList picturesRemoved;
    StoreSignals storeSignals;   // what the workspaces announce

    void forgetLists() override { ++listsForgotten; }

    int listsForgotten = 0, arrivalTells = 0, changes = 0;
    std::unique_ptr<StoreDirectory> directory;
    std::unique_ptr<ChosenMailbox> chosen;
    std::unique_ptr<Workspaces> workspaces;
};

TEST_F(WorkspacesOwnerTest, ASwitchDropsWhatTheNewWorkspaceLeavesOut)
{
    messages.append(makeMessage("a/INBOX", 1, "a"));
    messages.append(makeMessage("b/INBOX", 2, "b"));
    messages.append(makeMessage("c/INBOX", 3, "c"));
    prefs->setPausedAccounts({"c"});
    workspaces->switchWorkspace(QString("w1"), false);
    // As listings bring new mail.
    const auto arrive = [&](const QString &id, const QString &accountID) {
        afterListing.each([&](AfterListing &listener) { listener.mailArrived({id}, accountID); });
    };
    arrive("b/INBOX|2", "b");
    arrive("c/INBOX|3", "c");
    arrive("a/INBOX|1", "a");   // in view: not noted
    ASSERT_EQ(workspaces->arrivedElsewhere().size(), 2);
    EXPECT_EQ(arrivalTells, 2);

    chosen->owner.setAccountScope(Workspaces::AccountScope::ofAccount("a"));
    chosen->owner.setSelectedMailbox(Mailbox::folder("a/INBOX"));
    chosen->owner.setSelection(SelectionSet({"a/INBOX|1", "b/INBOX|2", "gone|9"}));
    const int before = changes;
    workspaces->switchWorkspace(QString("w2"), true);
    EXPECT_EQ(prefs->activeWorkspaceID(), QString("w2"));
    EXPECT_TRUE(prefs->workspaceSetByFocus());
    // b's arrival is in view now; the paused account's stays noted.
    EXPECT_EQ(workspaces->arrivedElsewhere(), (QHash<QString, QString>{{"c/INBOX|3", "c"}}));
    EXPECT_EQ(arrivalTells, 3);
    EXPECT_FALSE(chosen->owner.accountScope());
    EXPECT_EQ(chosen->owner.selectedMailbox(), Mailbox::allInboxes());
    EXPECT_EQ(chosen->owner.selection(), QSet<QString>{"b/INBOX|2"});
    EXPECT_EQ(changes, before + 1);

    // The same workspace again: only the Focus mark is written.
    const int forgotten = listsForgotten;
    chosen->owner.setSelection(SelectionSet({"a/INBOX|1"}));
    workspaces->switchWorkspace(QString("w2"), false);
    EXPECT_FALSE(prefs->workspaceSetByFocus());
    EXPECT_EQ(chosen->owner.selection(), QSet<QString>{"a/INBOX|1"});
    EXPECT_EQ(listsForgotten, forgotten);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(WorkspacesOwnerTest, NewMailElsewhereCountsUnreadArrivalsOfTheTabsAccounts)
{
    // Every account paused: each arrival is noted, whichever tab asks.
    prefs->setPausedAccounts({"a", "b", "c"});
    struct Case {
        const char *name;
        QString accountID;
        bool unread;
        std::optional<int> workspace;   // index into the workspaces; none: accounts in no workspace
        bool expected;
    };
    const QList<Case> cases = {
        {"unread in the tab's account", "b", true, 1, true},
        {"read in the tab's account", "b", false, 1, false},
        {"unread in another tab's account", "a", true, 1, false},
        {"unread in an account of no workspace", "c", true, std::nullopt, true},
        {"unread in an account of a workspace, asked for none", "a", true, std::nullopt, false},
        {"read in an account of no workspace", "c", false, std::nullopt, false},
    };
    quint32 uid = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();   // earlier arrivals stay noted but are no longer stored
        const QString folderID = c.accountID + QStringLiteral("/INBOX");
        const MailMessage m = makeMessage(folderID, ++uid, c.accountID, 0,
                                          [&](MailMessageFields &f) { f.isUnread = c.unread; });
        messages.append(m);
        workspaces->noteArrivedElsewhere({m.id()}, c.accountID);
        const auto workspace = c.workspace ? std::optional<Workspace>(prefs->workspaces()[*c.workspace]) : std::nullopt;
        EXPECT_EQ(workspaces->hasNewMailElsewhere(workspace), c.expected);
    }
}

TEST_F(WorkspacesOwnerTest, ARemovedWorkspacesPictureGoesByTheApplicationsWayOrItsFile)
{
    const QString marks = AppPaths::applicationSupport() + QStringLiteral("/Workspace Marks/");
    ASSERT_TRUE(QDir().mkpath(marks));
    const auto putPicture = [&](const QString &name) {
        QFile file(marks + name + QStringLiteral(".png"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    };
    putPicture("w1");
    putPicture("w2");
    workspaces->switchWorkspace(QString("w1"), false);
    workspaces->removeWorkspace("w1");
    EXPECT_FALSE(QFile::exists(marks + "w1.png"));
    EXPECT_EQ(prefs->activeWorkspaceID(), std::nullopt);   // the active one was switched away first

    // The application removes the picture itself when it can.
    hooks.removeWorkspacePicture = [this](const QString &id) { picturesRemoved.append(id); };
    workspaces->removeWorkspace("w2");
    EXPECT_EQ(picturesRemoved, QStringList{"w2"});
    EXPECT_TRUE(QFile::exists(marks + "w2.png"));
    EXPECT_TRUE(prefs->workspaces().isEmpty());
}

} // namespace
} // namespace qb::test
