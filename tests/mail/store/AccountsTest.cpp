// Adding accounts (and iCloud's other username forms), signing in again,
// editing and ordering, accounts from sync and for a phone, and removing
// an account with its secrets.

#include "WatchFixture.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Runs the store's account changes against scripted sessions, then checks the directory, the
// preferences, the secrets and the list state. A test queues a session under an account's id
// before the call that connects it. Connections made are recorded in `opened`, so an unchanged
// size shows that no server was asked. Failures reach `reports` through a hook that SetUp sets on
// the store, which therefore has to exist first. Work that can go on after a call has returned,
// such as closing a replaced session, is awaited with waitUntil.
class AccountsTest : public WatchTest {
protected:
    void SetUp() override
    {
        WatchTest::SetUp();
        makeWatchedStore();
        store->hooks().onErrorReport = [this](const MailStore::ErrorReport &r) { reports.append(r); };
    }
    QList<MailStore::ErrorReport> reports;
};

TEST_F(AccountsTest, AnAddedAccountIsKeptWithItsSecretSelectedAndStarted)
{
    // The session must be queued before the add, which connects under the same id "n" and takes
    // it.
    auto s = queueSession("n");
    s->pages["INBOX"] = {};
    MailAccount account = makeAccount("n", "new@example.com");
    runTask(store->accountChanges().addAccount(account, "pw", false));
    EXPECT_EQ(storedSecret("imap-password.n"), QString("pw"));
    ASSERT_EQ(store->directory().accounts().size(), 1);
    EXPECT_EQ(prefs->mailAccounts().size(), 1);
    EXPECT_EQ(store->accountChanges().addedAccount(), QString("n"));
    EXPECT_EQ(statusOf("n"), MailStore::AccountStatus::Kind::ready);
    // A folder listed by a session gets the id "account|path", here "n|INBOX". The removal test
    // below uses ids such as "a/INBOX", so the two forms can't be mixed within a test.
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::folder("n|INBOX"));
    EXPECT_FALSE(opened[0].hasSignedIn);
    // The job after the add: inbox, permission, watch, Sent.
    EXPECT_TRUE(waitUntil([&] { return store->inboxWatches().watching().contains("n"); }));
    // This needs no wait of its own, since the job asks for permission and lists the inbox before
    // it starts the watch awaited above. Sent comes after the watch and is awaited separately.
    EXPECT_EQ(notifier.permissionAsks, 1);
    EXPECT_TRUE(s->listingsAsked.contains("INBOX"));
    EXPECT_TRUE(waitUntil([&] { return s->listingsAsked.contains("Sent"); }));

    // The same address in other letters is refused without asking any server.
    const auto refused = expectThrow<AccountAlreadyAdded>(
        [&] { runTask(store->accountChanges().addAccount(makeAccount("m", "NEW@example.com"), "pw", false)); });
    // The exception carries the address as the existing account has it, not the spelling that was
    // just entered.
    EXPECT_EQ(refused.address(), "new@example.com");
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(AccountsTest, AFailedAddKeepsNothingClosesTheSessionAndIsReported)
{
    auto s = queueSession("n");
    // Connecting succeeds and the failure comes at the folder listing. A live session therefore
    // exists at that point, and the add has to close it as well as leave no account or secret
    // behind.
    s->foldersFailure = std::make_exception_ptr(MailServiceError::sendFailed("LIST refused"));
    EXPECT_THROW(runTask(store->accountChanges().addAccount(makeAccount("n", "new@example.com"), "pw", false)), MailServiceError);
    EXPECT_TRUE(s->closed);
    EXPECT_TRUE(store->directory().accounts().isEmpty());
    EXPECT_FALSE(storedSecret("imap-password.n"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].operation, "addAccount(_:password:checksOutgoing:)");

    // A server that lists no folders: kept, with a notice and no selection.
    queueSession("e")->folderList = {};
    runTask(store->accountChanges().addAccount(makeAccount("e", "empty@example.com"), "pw", false));
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text, "Signed in to User e, but its server listed no folders.");
    EXPECT_EQ(store->notices().notice()->duration, 6);
    // With no inbox to select, the selection is all inboxes rather than a folder of the new
    // account.
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
}

TEST_F(AccountsTest, ARefusedICloudUsernameIsTriedInItsOtherForms)
{
    MailAccount account = makeAccount("i", "ann@me.com");
    account.server = {"imap.mail.me.com", 993, MailAccount::Security::tls, "ann@me.com"};
    const auto refusal = std::make_exception_ptr(MailServiceError::signInRefused("no"));
    // Sessions queued under one id are handed out in order, one per username tried. The first two
    // refuse and the third accepts, so the add has to go through all three forms to succeed.
    queueSession("i")->openFailure = refusal;   // ann@me.com
    queueSession("i")->openFailure = refusal;   // ann
    queueSession("i");                          // ann@icloud.com
    LogCapture log;
    runTask(store->accountChanges().addAccount(account, "pw", false));
    QStringList tried;
    for (const ImapSessionParts &p : opened)
        tried.append(p.username);
    EXPECT_EQ(tried, (QStringList{"ann@me.com", "ann", "ann@icloud.com"}));
    // The account is kept with the username that was accepted, not the one it was entered with,
    // while its address is a separate field.
    EXPECT_EQ(store->directory().account("i")->server.username, "ann@icloud.com");
    EXPECT_EQ(log.count("iCloud took the incoming username in another form"), 1);
    // The two refusals on the way are not reported, because the add as a whole succeeded.
    EXPECT_TRUE(reports.isEmpty());

    // Without an at sign there is no other form: the first refusal is thrown.
    MailAccount bare = makeAccount("j", "bob@icloud.com");
    bare.server = {"IMAP.mail.me.com", 993, MailAccount::Security::tls, "bob"};
    queueSession("j")->openFailure = refusal;
    EXPECT_THROW(runTask(store->accountChanges().addAccount(bare, "pw", false)), MailServiceError);
    // Three connections from the first account and one from this one make four; a second try for
    // "bob" would make five.
    EXPECT_EQ(opened.size(), 4);
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(AccountsTest, SigningInAgainUsesTheStoredSecretOnlyWhenTheConnectionChanged)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    savePassword("a", "old");
    auto first = queueSession("a");
    runTask(store->sessions().connect(*store->directory().account("a")));
    ASSERT_EQ(opened.size(), 1);

    // Only the name differs from the kept account, so the edit is stored without connecting, and
    // no session is queued for it.
    MailAccount renamed = *store->directory().account("a");
    renamed.name = "Renamed";
    runTask(store->accountChanges().signInAgain(renamed, std::nullopt, false));
    EXPECT_EQ(store->directory().account("a")->name, "Renamed");
    EXPECT_EQ(opened.size(), 1);

    MailAccount moved = renamed;
    // A new port counts as a changed connection. With no secret passed, the sign-in has to read
    // the stored "old", which the recorded parts show below.
    moved.server.port = 1993;
    queueSession("a");
    runTask(store->accountChanges().signInAgain(moved, std::nullopt, false));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].signIn.password, "old");
    EXPECT_EQ(store->directory().account("a")->server.port, 1993);
    // The replaced session may still be open when signInAgain returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return first->closed; }));

    // A refused secret changes nothing.
    queueSession("a")->openFailure = std::make_exception_ptr(MailServiceError::signInRefused("no"));
    MailAccount again = moved;
    // Port 2993 is tried with the wrong secret and refused. The kept account must stay at 1993
    // with the secret "old", so neither may be written before the server has accepted the sign-in.
    again.server.port = 2993;
    EXPECT_THROW(runTask(store->accountChanges().signInAgain(again, QString("wrong"), false)), MailServiceError);
    EXPECT_EQ(store->directory().account("a")->server.port, 1993);
    EXPECT_EQ(storedSecret("imap-password.a"), QString("old"));
}

TEST_F(AccountsTest, SigningInAgainWhileTheAccountIsRemovedNeverBringsItsSecretBack)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    savePassword("a", "old");
    auto slow = queueSession("a");
    // The slow listing holds signInAgain open after it has connected, which leaves time for the
    // removal to run in between.
    slow->foldersDelay = std::chrono::milliseconds(100);
    auto signingIn = TaskHandle::spawn(
        [&](CancellationToken) { return store->accountChanges().signInAgain(*store->directory().account("a"), QString("new"), false); });
    // One listing asked means the sign-in is past connecting and now waiting for the answer.
    // Removing the account earlier would not exercise this overlap.
    ASSERT_TRUE(waitUntil([&] { return slow->foldersAsked == 1; }));
    runTask(store->accountChanges().removeAccount("a"));
    runTask(signingIn.join());
    // The sign-in ends without an error although its account is gone. It must notice the removal
    // after its wait, or it would store "new" and put its session in the directory for an account
    // that no longer exists.
    EXPECT_FALSE(signingIn.error());
    EXPECT_FALSE(store->directory().account("a"));
    EXPECT_FALSE(storedSecret("imap-password.a"));
    EXPECT_FALSE(store->directory().session("a"));
    EXPECT_TRUE(waitUntil([&] { return slow->closed; }));
}

TEST_F(AccountsTest, RemovingAnAccountTakesItsMessagesFoldersSecretsAndAliasSecrets)
{
    MailAccount a = makeAccount("a", "a@example.com");
    a.aliasOutgoing = std::map<QString, MailAccount::Server>{{"alias@example.com", {"smtp.example.com", 587}}};
    a.sendAs = QList<MailAddress>{MailAddress("", "Other@Example.com")};
    prefs->setMailAccounts({a, makeAccount("b", "b@example.com")});
    standardAccounts();
    // Comes after standardAccounts so that the directory holds this "a" with its alias data,
    // whatever was set there before.
    store->directoryChanges().setAccounts({a, makeAccount("b", "b@example.com")});
    savePassword("a");
    savePassword("b");
    runTask(secrets->write("s1", SecretStore::aliasSMTPPasswordName("a", "alias@example.com")));
    runTask(secrets->write("s2", SecretStore::aliasSMTPPasswordName("a", "other@example.com")));
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("b/INBOX", 1, "b")});
    // The selection is put inside the account about to go, both the folder and a message in it, so
    // the removal has to clear both instead of leaving them pointing at nothing.
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    store->listState().setSelection({"a/INBOX|1"});
    auto session = std::make_shared<WatchedSession>();
    store->sessions().put("a", session);

    runTask(store->accountChanges().removeAccount("a"));
    EXPECT_FALSE(store->directory().account("a"));
    EXPECT_EQ(prefs->mailAccounts().size(), 1);
    EXPECT_FALSE(store->directory().folder("a/INBOX"));
    EXPECT_FALSE(store->message("a/INBOX|1"));
    EXPECT_TRUE(store->message("b/INBOX|1"));
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_TRUE(store->listState().selection().isEmpty());
    EXPECT_FALSE(storedSecret("imap-password.a"));
    EXPECT_FALSE(storedSecret(SecretStore::aliasSMTPPasswordName("a", "alias@example.com")));
    EXPECT_FALSE(storedSecret(SecretStore::aliasSMTPPasswordName("a", "other@example.com")));
    // The other account's secret and message stay, which shows that the removal is limited to the
    // given id.
    EXPECT_EQ(storedSecret("imap-password.b"), QString("secret"));
    EXPECT_TRUE(session->closed);
    EXPECT_FALSE(store->directory().session("a"));
}

TEST_F(AccountsTest, OrderingAndEditingAccounts)
{
    const auto order = [&] {
        QStringList ids;
        for (const MailAccount &a : store->directory().accounts())
            ids.append(a.id);
        return ids.join(',');
    };
    store->directoryChanges().setAccounts({makeAccount("a", "a@x"), makeAccount("b", "b@x"), makeAccount("c", "c@x"),
                        makeAccount("d", "d@x")});
    store->accountChanges().moveAccount("a", QString("a"));
    EXPECT_EQ(order(), "a,b,c,d");
    // An unknown target puts the account at the end: a,b,c,d becomes b,c,d,a.
    store->accountChanges().moveAccount("a", QString("zz"));
    EXPECT_EQ(order(), "b,c,d,a");
    // A known target means directly before it: taking "a" out of b,c,d,a leaves b,c,d, and putting
    // it before "c" gives b,a,c,d.
    store->accountChanges().moveAccount("a", QString("c"));
    EXPECT_EQ(order(), "b,a,c,d");
    // A shift past either end changes nothing: "b" is already first here, and "d" is last in the
    // next call.
    store->accountChanges().shiftAccount("b", -1);
    EXPECT_EQ(order(), "b,a,c,d");
    store->accountChanges().shiftAccount("d", 1);
    EXPECT_EQ(order(), "b,a,c,d");
    store->accountChanges().shiftAccount("b", 1);
    EXPECT_EQ(order(), "a,b,c,d");
    // The second "d" is ignored, and the accounts not named follow in their present order. From
    // a,b,c,d the list gives d,b and then a,c.
    store->accountChanges().setAccountOrder({"d", "b", "d"});
    EXPECT_EQ(order(), "d,b,a,c");
    EXPECT_EQ(prefs->mailAccounts().first().id, "d");

    MailAccount edited = *store->directory().account("a");
    edited.name = "New name";
    edited.server.host = "elsewhere.example";
    edited.tint = MailLabel::Tint::red;
    // Of the three edits just the name is taken. The host and the tint keep their old values,
    // which are empty here, so a connection can't be changed through this call.
    store->accountChanges().updateAccount(edited);
    EXPECT_EQ(store->directory().account("a")->name, "New name");
    EXPECT_TRUE(store->directory().account("a")->server.host.isEmpty());
    EXPECT_FALSE(store->directory().account("a")->tint);
}

TEST_F(AccountsTest, AccountsFromSyncAndForAPhone)
{
    store->directoryChanges().setAccounts({makeAccount("a", "a@x")});
    savePassword("a", "pa");
    MailAccount google = makeAccount("g", "g@x");
    google.signIn = MailAccount::SignIn::google;
    // Of the five, "b" and "g" are added. "c" has the address of "b" in other letters, "d" comes
    // without a secret, and the id "a" is already taken. The check for "c" has to see "b", which
    // arrives in the same call.
    const QList<MailAccount> added = runTask(store->accountChanges().addSyncedAccount(
        {{makeAccount("b", "b@x"), "pb"}, {makeAccount("c", "B@X"), "pc"}, {makeAccount("d", "d@x"), ""},
         {makeAccount("a", "other@x"), "p"}, {google, "token"}}));
    QStringList ids;
    for (const MailAccount &a : added)
        ids.append(a.id);
    EXPECT_EQ(ids, (QStringList{"b", "g"}));
    EXPECT_EQ(storedSecret("imap-password.b"), QString("pb"));
    EXPECT_EQ(store->directory().accounts().size(), 3);

    const auto items = runTask(store->accountChanges().transferItems());
    ASSERT_EQ(items.size(), 2);   // no Google sign-ins
    EXPECT_EQ(items[0].account.id, "a");
    EXPECT_EQ(items[0].secret, "pa");

    // A synced secret for a failed account connects it; the same secret again does nothing.
    store->folderSyncState().setStatus("b", MailStore::AccountStatus::failed("x"));
    // Stays unused by the first savePassword, whose secret "pb" is the one already stored, and is
    // taken by the second with "pb2". The empty `opened` in between also shows that adding synced
    // accounts did not connect them.
    queueSession("b");
    runTask(store->accountChanges().savePassword("pb", "b"));
    EXPECT_TRUE(opened.isEmpty());
    runTask(store->accountChanges().savePassword("pb2", "b"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(statusOf("b"), MailStore::AccountStatus::Kind::ready);

    // A synced label change is stored; a changed server connects again.
    MailAccount labelled = *store->directory().account("b");
    labelled.label = "Work";
    runTask(store->accountChanges().applySyncedAccount(labelled));
    EXPECT_EQ(store->directory().account("b")->label, QString("Work"));
    EXPECT_EQ(opened.size(), 1);
    // The label change above left `opened` at 1. A different port is a change of connection, so
    // this second call takes the session queued next.
    labelled.server.port = 143;
    queueSession("b");
    runTask(store->accountChanges().applySyncedAccount(labelled));
    EXPECT_EQ(opened.size(), 2);
}

} // namespace
