// Changing accounts on its own, over a real directory and a scripted store side: every change of
// the order is kept in the settings at once and one that changes nothing
// writes nothing; a removed account takes its secrets, its new-mail marks
// and its folders with it and leaves the others' alone; pausing lets go of
// the account's session, watch and status once.

#include "StoreFixture.h"
#include "SmallOwners.h"
#include "WatchFixture.h"

#include "mail/store/StoreSignals.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "QuietDrafts.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/ListState.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/SentCopies.h"
#include "platform/base/Wakeup.h"
#include "mail/store/ServerCounts.h"
#include "mail/model/MailLabels.h"
#include "mail/store/Workspaces.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Async.h"
#include "platform/base/Cancellation.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

class AccountChangesTest : public TempPathsTest,
                           public FolderLists,
                           public ConnectionSteps,
                           public AccountLists,
                           public AddedAccounts {
protected:
    // The sessions' store side does nothing.
    void takeListedFolders(const QList<RemoteFolder> &, const QString &) override {}
    void setFolders(QList<MailFolder>) override {}
    QCoro::Task<void> loadConnectedFirst(QString) override { co_return; }
    QCoro::Task<void> afterConnected(QString) override { co_return; }
    // The accounts are mirrored into the directory; a removed one's leavings are a call.
    void setAccounts(QList<MailAccount> list) override
    {
        accounts = std::move(list);
        mirror();
        ++accountWrites;
    }
    void forgetAccount(const QString &accountID, const QSet<QString> &folderIDs) override
    {
        QStringList ids = folderIDs.values();
        ids.sort();
        calls.append("forget " + accountID + " " + ids.join(','));
    }
    // Nothing follows an added account.
    QCoro::Task<void> fillInConnection(QString) override { co_return; }

    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
        prefs = std::make_unique<MailPreferences>(*defaults);
        directory = std::make_unique<StoreDirectory>(prefs.get());
        notices = std::make_unique<ShownNotices>(*directory);
        mirror();
        chosen = std::make_unique<ChosenMailbox>(*directory, Mailbox::folder("b/INBOX"), stored);
        kept = std::make_unique<QuietKeptWrites>(*directory, tuning);
        watches = std::make_unique<InboxWatches>(
            StoreGround{background, *directory, stored, syncState, tuning, notices->owner, underway}, later);
        drafts = std::make_unique<KeptDrafts>(tells.storeSignals, *directory, notices->owner, nullptr, relisted.owner);
        across = std::make_unique<MovesAcross>(
            commits, StoreGround{background, *directory, stored, syncState, tuning, notices->owner, underway}, undo.owner,
            nullptr, labels, notices->hooks);
        sessions = std::make_unique<AccountSessions>(*this, *this, unheard, background, *directory, syncState,
                                                     notices->owner, *kept, *watches, *drafts, *across, tuning);
        keywords = std::make_unique<KeywordLabels>(background, *directory, labels, stored);
        flags = std::make_unique<QuietFlagWrites>(*directory, tuning);
        counts = std::make_unique<ServerCounts>(
            dropped, StoreGround{background, *directory, stored, syncState, tuning, notices->owner, underway},
            chosen->owner, CountsLocalWork{flags->owner, unsyncedReads, unlanded}, *keywords, *watches);
        workspaces = std::make_unique<Workspaces>(answers, tells.storeSignals, *directory, chosen->owner,
                                                  notices->hooks, stored, snoozes, afterListing);
        sentCopies = std::make_unique<SentCopies>(*directory, notices->owner, nullptr, relisted.owner);
        changes = std::make_unique<AccountChanges>(
            *this, *this, unheard, StoreGround{background, *directory, stored, syncState, tuning, notices->owner, underway},
            AccountPeers{*sessions, *watches, chosen->owner, *workspaces, listings, *counts},
            AccountLocalWork{*drafts, *kept, *sentCopies}, AccountServices{secrets, nullptr, nullptr});
    }

    void TearDown() override
    {
        const QSet<QString> watched = watches->watching();
        for (const QString &id : watched)
            watches->stopWatching(id);
        changes.reset();
        sentCopies.reset();
        workspaces.reset();
        counts.reset();
        flags.reset();
        keywords.reset();
        chosen.reset();
        sessions.reset();
        watches.reset();
        kept.reset();
        notices.reset();
        directory.reset();
        prefs.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }

    // The directory holds the test's accounts, each with an inbox and a Work folder.
    void mirror()
    {
        QList<MailFolder> folders;
        for (const MailAccount &a : accounts)
            folders += {makeFolder(a.id + "/INBOX", a.id, MailFolder::Role::inbox, "INBOX"),
                        makeFolder(a.id + "/Work", a.id, MailFolder::Role::custom, "Work")};
        directory->setAccounts(accounts);
        directory->setFolders(folders);
    }

    // The account's inbox watch, as the watches hold it: stopping it is a
    // call, told with whether the list still showed the account's inbox.
    void watch(const QString &id)
    {
        watches->adoptWatch(id, TaskHandle::spawn([this, id](CancellationToken token) {
            return watchUntilStopped(token, [this, id] {
                calls.append("stopWatching " + id + (shows(id) ? " while shown" : ""));
            });
        }));
    }
    static QCoro::Task<void> watchUntilStopped(CancellationToken token, std::function<void()> stopped)
    {
        const CancellationRegistration told = token.onCancel(std::move(stopped));
        co_await sleepFor(std::chrono::hours(1), token);
    }
    bool shows(const QString &id) const { return chosen && chosen->owner.selectedMailbox() == Mailbox::folder(id + "/INBOX"); }

    QStringList order() const
    {
        QStringList ids;
        for (const MailAccount &a : accounts)
            ids.append(a.id);
        return ids;
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    StoreTuning tuning;
    std::unique_ptr<StoreDirectory> directory;
    std::unique_ptr<ShownNotices> notices;
    BackgroundTasks background;
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    // A status taken off is a call, in order with the others.
    void syncStateChanged(FolderSyncState::Change change)
    {
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            if (change == FolderSyncState::Change::status && hadStatus.contains(id) && !syncState.status().contains(id))
                calls.append("clearStatus " + id + (shows(id) ? " while shown" : ""));
        hadStatus = QSet<QString>(syncState.status().keyBegin(), syncState.status().keyEnd());
    }
    StoreSignals syncSignals;   // what listing's state announces, heard above
    QMetaObject::Connection syncHeard = QObject::connect(
        &syncSignals, &StoreSignals::changed, [this](FolderSyncState::Change change) { syncStateChanged(change); });
    FolderSyncState syncState{syncSignals};
    QSet<QString> hadStatus;
    std::unique_ptr<QuietKeptWrites> kept;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<InboxWatches> watches;
    // No drafts kept on this device, no moves across accounts left unfinished.
    Relisted relisted;   // the Drafts folder listed again once a draft went up
    std::unique_ptr<KeptDrafts> drafts;
    std::unique_ptr<MovesAcross> across;
    MoveUndo undo;
    StoreSignals unheard;   // what the sessions and the changes announce goes unheard
    std::unique_ptr<AccountSessions> sessions;
    StoredMessages stored;   // what a paused account's selection is pruned of; none
    CommitsInto dropped;     // what the counts take in stays out of the test's messages
    TableCommits commits{stored};
    HeardTells tells;
    StoreAnswers answers;
    std::unique_ptr<ChosenMailbox> chosen;   // b's inbox shown
    QList<MailAccount> accounts{makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com"),
                                makeAccount("c", "c@example.com")};
    int accountWrites = 0;
    QStringList calls;
    QList<Snooze> snoozes;   // none
    AfterListings afterListing;   // no listing brings mail
    // A new connection's inbox counts; no labels kept as keywords, no writes of ours unseen.
    MailLabels labels;
    std::unique_ptr<KeywordLabels> keywords;
    std::unique_ptr<QuietFlagWrites> flags;
    QSet<QString> unsyncedReads;
    QSet<QString> unlanded;
    std::unique_ptr<ServerCounts> counts;
    std::unique_ptr<Workspaces> workspaces;
    // Each folder listed, as asked; the listing takes it.
    struct Listings : FolderReloads {
        QStringList asked;
        QCoro::Task<bool> reload(QString folderID, bool, bool retries, std::function<void()>) override
        {
            asked.append(folderID + (retries ? "" : " once"));
            co_return true;
        }
    } listings;
    std::unique_ptr<SentCopies> sentCopies;
    std::unique_ptr<AccountChanges> changes;
    QStringList wrote;   // the kept writes that reached their server
    QuietDrafts draftCopies;

    // A server write of the account, kept for its session.
    void keepWrite(const QString &accountID)
    {
        store::KeptWrite write;
        write.what = "Couldn't mark the message";
        write.accountID = accountID;
        write.write = [this, accountID]() -> QCoro::Task<void> {
            wrote.append(accountID);
            co_return;
        };
        kept->keep(std::move(write));
    }
    qsizetype writesOf(const QString &accountID) const
    {
        return std::count_if(kept->writes().cbegin(), kept->writes().cend(),
                             [&](const auto &w) { return w->accountID == accountID; });
    }
};

// The drafts that went up to Drafts, by subject.
class DraftsSession : public WatchedSession {
public:
    QStringList appended;
    std::shared_ptr<Wakeup> gate;   // when set, the next append waits for it
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString, bool) override
    {
        if (const std::shared_ptr<Wakeup> g = std::exchange(gate, nullptr))
            co_await g->wait();
        appended.append(message.subject);
        co_return std::nullopt;
    }
};

TEST_F(AccountChangesTest, OrderChangesAreKeptAtOnceAndNoChangeWritesNothing)
{
    struct Case {
        const char *name;
        std::function<void(AccountChanges &)> change;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"moved before itself", [](AccountChanges &c) { c.moveAccount("a", QString("a")); }, {"a", "b", "c"}},
        {"unknown account moved", [](AccountChanges &c) { c.moveAccount("zz", QString("a")); }, {"a", "b", "c"}},
        {"moved before another", [](AccountChanges &c) { c.moveAccount("c", QString("a")); }, {"c", "a", "b"}},
        {"moved before an unknown one goes last", [](AccountChanges &c) { c.moveAccount("a", QString("zz")); },
         {"b", "c", "a"}},
        {"moved to the end", [](AccountChanges &c) { c.moveAccount("a", std::nullopt); }, {"b", "c", "a"}},
        {"shifted past the start", [](AccountChanges &c) { c.shiftAccount("a", -1); }, {"a", "b", "c"}},
        {"shifted past the end", [](AccountChanges &c) { c.shiftAccount("c", 1); }, {"a", "b", "c"}},
        {"shifted down", [](AccountChanges &c) { c.shiftAccount("a", 1); }, {"b", "a", "c"}},
        {"the same order given", [](AccountChanges &c) { c.setAccountOrder({"a", "b", "c"}); }, {"a", "b", "c"}},
        {"an order naming one twice and leaving one out",
         [](AccountChanges &c) { c.setAccountOrder({"c", "a", "c"}); }, {"c", "a", "b"}},
        {"an edit of an unknown account", [](AccountChanges &c) { c.updateAccount(makeAccount("zz", "z@x")); },
         {"a", "b", "c"}},
    };
    const QList<MailAccount> start = accounts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        accounts = start;
        mirror();
        prefs->setMailAccounts(start);
        accountWrites = 0;
        c.change(*changes);
        EXPECT_EQ(order(), c.expected);
        EXPECT_EQ(accountWrites, c.expected == QStringList({"a", "b", "c"}) ? 0 : 1);
        EXPECT_EQ(prefs->mailAccounts(), accounts);
    }
}

TEST_F(AccountChangesTest, ARemovedAccountTakesItsSecretsMarksAndFoldersAndNoOthers)
{
    accounts[0].aliasOutgoing = std::map<QString, MailAccount::Server>{{"alias@example.com", {"smtp.example.com", 587}}};
    accounts[0].sendAs = QList<MailAddress>{MailAddress("", "other@example.com")};
    mirror();
    prefs->setMailAccounts(accounts);
    for (const QString &name : {SecretStore::accountPasswordName("a"), SecretStore::accountPasswordName("b"),
                                SecretStore::aliasSMTPPasswordName("a", "alias@example.com"),
                                SecretStore::aliasSMTPPasswordName("a", "other@example.com"),
                                SecretStore::aliasSMTPPasswordName("b", "alias@example.com")})
        runTask(secrets->write("pw", name));
    prefs->setNewMailMarks({{"a/INBOX", NewMailMark{1, 5}}, {"a/Work", NewMailMark{1, 7}}, {"b/INBOX", NewMailMark{2, 9}}});
    auto session = std::make_shared<WatchedSession>();
    sessions->put("a", session);
    watch("a");

    runTask(changes->removeAccount("a"));
    EXPECT_EQ(order(), (QStringList{"b", "c"}));
    EXPECT_EQ(prefs->mailAccounts(), accounts);
    EXPECT_EQ(calls, (QStringList{"stopWatching a", "forget a a/INBOX,a/Work"}));
    EXPECT_FALSE(watches->watching().contains("a"));
    EXPECT_EQ(prefs->newMailMarks(), (MailPreferences::NewMailMarks{{"b/INBOX", NewMailMark{2, 9}}}));
    QStringList left = secrets->items().keys();
    left.sort();
    QStringList kept{SecretStore::accountPasswordName("b"), SecretStore::aliasSMTPPasswordName("b", "alias@example.com")};
    kept.sort();
    EXPECT_EQ(left, kept);
    EXPECT_FALSE(sessions->has("a"));
    EXPECT_TRUE(session->closed);
}

TEST_F(AccountChangesTest, ARemovalNamesWhatIsKeptOnlyHereAndSendsItUpFirstWhenItCan)
{
    const QString forgets = "Quillbox forgets this account and its password on this computer.";
    drafts->setCopies(&draftCopies);
    EXPECT_EQ(changes->removalMessage("c"), forgets + " Your mail stays on the server.");

    // The server away: a draft saved meanwhile, a change and a Sent copy still owed.
    drafts->keep(plainDraft("b", "Plans"));
    keepWrite("b");
    OutgoingMessage sent;
    sent.subject = "Went";
    sent.messageID = "<went@example.com>";
    sentCopies->settle(sentCopies->keep("b", sent), false);
    drafts->keep(plainDraft("c", "Another account's"));
    EXPECT_EQ(changes->removalMessage("b").toStdString(),
              (forgets + " Your mail stays on the server, but 1 draft, 1 change and 1 copy of a sent message kept only "
                         "on this computer will be lost.")
                  .toStdString());
    runTask(changes->removeAccount("b"));
    // As said: nothing of it went, and nothing of it is left behind.
    EXPECT_TRUE(wrote.isEmpty());
    EXPECT_EQ(changes->keptOnlyHere("b").drafts + changes->keptOnlyHere("b").changes + changes->keptOnlyHere("b").sentCopies, 0);
    EXPECT_EQ(writesOf("b"), 0);
    EXPECT_TRUE(sentCopies->copies().isEmpty());
    ASSERT_EQ(drafts->drafts().size(), 1);
    EXPECT_EQ(drafts->drafts()[0].draft.accountID, "c");

    // Connected: what is kept goes to the server before the account goes.
    auto session = std::make_shared<DraftsSession>();
    sessions->put("a", session);
    drafts->keep(plainDraft("a", "Notes"));
    drafts->keep(plainDraft("a", "More notes"));
    keepWrite("a");
    EXPECT_EQ(changes->removalMessage("a").toStdString(),
              (forgets + " Your mail stays on the server. First Quillbox sends it 2 drafts and 1 change kept only on "
                         "this computer; whatever doesn't get there will be lost.")
                  .toStdString());
    runTask(changes->removeAccount("a"));
    EXPECT_EQ(session->appended, (QStringList{"Notes", "More notes"}));
    EXPECT_EQ(wrote, QStringList{"a"});
    EXPECT_EQ(writesOf("a"), 0);
    EXPECT_EQ(order(), QStringList{"c"});
    EXPECT_TRUE(session->closed);
}

TEST_F(AccountChangesTest, ARemovalWaitsForAnUploadUnderWayAndSendsUpWhatItLeft)
{
    drafts->setCopies(&draftCopies);
    auto session = std::make_shared<DraftsSession>();
    sessions->put("a", session);
    drafts->keep(plainDraft("a", "Notes"));
    // An upload (a connection's) holds "Notes" at the server's door; a
    // draft kept meanwhile is not in it.
    const std::shared_ptr<Wakeup> gate = Wakeup::create();
    session->gate = gate;
    QCoro::Task<void> running = drafts->upload();
    drafts->keep(plainDraft("a", "More notes"));
    bool removed = false;
    // No captures: the coroutine outlives the lambda that made it.
    const auto removeThenTell = [](AccountChanges *c, bool *done) -> QCoro::Task<void> {
        co_await c->removeAccount("a");
        *done = true;
    };
    QCoro::Task<void> removal = removeThenTell(&*changes, &removed);
    // Not gone while its drafts are still on their way.
    QCoreApplication::processEvents();
    EXPECT_FALSE(removed);
    EXPECT_EQ(order(), (QStringList{"a", "b", "c"}));
    gate->wake();
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    EXPECT_EQ(session->appended, (QStringList{"Notes", "More notes"}));
    EXPECT_TRUE(drafts->drafts().isEmpty());
    EXPECT_EQ(order(), (QStringList{"b", "c"}));
}

TEST_F(AccountChangesTest, PausingLetsGoOfTheAccountOnceAndResumingUnpauses)
{
    auto session = std::make_shared<WatchedSession>();
    sessions->put("b", session);
    syncState.setStatus("b", store::AccountStatus::ready());
    watch("b");
    watch("c");
    ASSERT_TRUE(shows("b"));
    runTask(changes->setAccountPaused("b", true));
    EXPECT_EQ(prefs->pausedAccounts(), QStringList{"b"});
    // The watch stops while b's inbox still shows; the list leaves it before its status goes.
    EXPECT_EQ(calls, (QStringList{"stopWatching b while shown", "clearStatus b"}));
    EXPECT_EQ(chosen->owner.selectedMailbox(), Mailbox::allInboxes());
    EXPECT_EQ(watches->watching(), QSet<QString>{"c"});
    EXPECT_FALSE(sessions->has("b"));
    EXPECT_TRUE(session->closed);

    // Paused already: nothing more happens.
    runTask(changes->setAccountPaused("b", true));
    EXPECT_EQ(calls.size(), 2);
    runTask(changes->setAccountPaused("b", false));
    EXPECT_TRUE(prefs->pausedAccounts().isEmpty());
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(accountWrites, 0);
}

} // namespace
} // namespace qb::test
