// Lookups of accounts and folders, send-as passwords, the error line,
// reports and crowded servers.

#include "StoreFixture.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/BackendError.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"
#include "mail/store/ListState.h"

#include <QAbstractSocket>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// Drives a whole MailStore from the shared fixture: each test changes state through one of the
// store's parts (folder list, sync state, selection, account changes, notices) and reads the
// result back through another. Lookups are checked first, by id, role, address and listing time,
// then saved send-as servers with their passwords. The error tests reuse the same accounts and
// follow one failure to the places it can surface: the error line, the report hook and the crowded
// mark that stops an account's watch.
class LookupTest : public StoreTest {
protected:
    // gtest calls only this override, so the base set-up has to be called by hand, and before the
    // accounts are added to what it prepared.
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
    }
};

TEST_F(LookupTest, AccountsFoldersAndOwnAddresses)
{
    MailStore &s = *store;
    QList<MailAccount> accounts = s.directory().accounts();
    accounts[0].sendAs = QList<MailAddress>{MailAddress("Me", "Alias@X.example")};
    // The twin shares the id "a" with the first account. A lookup by id has to give the earlier
    // one, while the twin's address still counts among our own.
    MailAccount twin = makeAccount("a", "twin@example.com");
    accounts.append(twin);
    s.directoryChanges().setAccounts(accounts);
    EXPECT_EQ(s.directory().account("a")->address, "a@example.com");
    EXPECT_FALSE(s.directory().account("A"));
    EXPECT_FALSE(s.directory().account(""));
    EXPECT_EQ(s.directory().ownAddresses(), (QSet<QString>{"a@example.com", "alias@x.example", "b@example.com", "twin@example.com"}));

    EXPECT_TRUE(s.directory().folder("a/INBOX"));
    QList<MailFolder> folders = s.directory().folders();
    // Relies on a/INBOX being the first of the standard folders. With it gone, account "a" has no
    // inbox at all, and the role lookup must not fall back to b's.
    folders.removeFirst();
    folders.append(makeFolder("a/New", "a"));
    s.directoryChanges().setFolders(folders);
    EXPECT_FALSE(s.directory().folder("a/INBOX"));
    EXPECT_TRUE(s.directory().folder("a/New"));
    EXPECT_FALSE(s.directory().roleFolder(MailFolder::Role::inbox, "a"));
    EXPECT_EQ(s.directory().roleFolder(MailFolder::Role::inbox, "b")->id(), "b/INBOX");
}

TEST_F(LookupTest, ListedAtIsTheEarliestOfFoldersWhoseAccountWorks)
{
    MailStore &s = *store;
    EXPECT_FALSE(s.mailboxListedAt(Mailbox::allInboxes()));
    s.folderSyncState().setListedAt("a/INBOX", Date(200));
    s.folderSyncState().setListedAt("b/INBOX", Date(100));
    EXPECT_EQ(s.mailboxListedAt(Mailbox::allInboxes()), Date(100));
    // A failed account's folders drop out of the minimum: of 200 and 100 the answer was 100,
    // without "b" it is 200, and with both failed there is no date, as before any listing.
    s.folderSyncState().setStatus("b", MailStore::AccountStatus::failed("no"));
    EXPECT_EQ(s.mailboxListedAt(Mailbox::allInboxes()), Date(200));
    s.folderSyncState().setStatus("a", MailStore::AccountStatus::failed("no"));
    EXPECT_FALSE(s.mailboxListedAt(Mailbox::allInboxes()));
}

TEST_F(LookupTest, ReadingViewsAndTheOpeningWait)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
    // Two selected messages count as none being read; only a single selection gives a selected
    // message.
    s.listState().setSelection({"a/INBOX|1", "a/INBOX|2"});
    EXPECT_FALSE(s.selectedMessage());
    EXPECT_TRUE(s.listState().readingIDs().isEmpty());
    s.listState().setSelection({"a/INBOX|1"});
    EXPECT_EQ(s.selectedMessage()->id(), "a/INBOX|1");
    // Message 2 is not selected, yet once asked for here it stands among the reading ids beside
    // the selected one. Emptying the selection clears both.
    EXPECT_TRUE(s.readingMessage("a/INBOX|2"));
    EXPECT_EQ(s.listState().readingIDs(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
    s.listState().setSelection({});
    EXPECT_TRUE(s.listState().readingIDs().isEmpty());

    // Nothing opened yet: no wait at all, however slowly the machine runs.
    QCoro::Task<void> nothingOpened = s.listState().waitOutOpening();
    // Checked before anything runs the task: it must have finished without suspending even once.
    EXPECT_TRUE(nothingOpened.isReady());
    runTask(std::move(nothingOpened));
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    s.listState().openMessage("a/INBOX|1");
    runTask(s.listState().waitOutOpening());
    // Measured from when the message was opened, not from the call to wait. It is only a lower
    // bound, so a slow machine can't fail it.
    EXPECT_GE((ContinuousClock::now() - *s.listState().openStarted()), std::chrono::milliseconds(340));
}

TEST_F(LookupTest, PrivateWordsNameFoldersAndAccounts)
{
    MailStore &s = *store;
    s.directoryChanges().setFolders({makeFolder("a/s", "a", MailFolder::Role::custom, "snoozed"), makeFolder("a/w", "a", MailFolder::Role::custom, "Work")});
    // Each folder gives two words, its shown name and its own, so "Work" appears twice: duplicates
    // are kept. The accounts follow, the one asked about and then the others, and the list
    // comparison makes this order count.
    EXPECT_EQ(s.directory().privateWords(s.directory().account("a")),
              (QStringList{"Snoozed", "snoozed", "Work", "Work", "a@example.com", "User a", "b@example.com", "User b"}));
}

TEST_F(LookupTest, SendAsServersAndTheirPasswords)
{
    MailStore &s = *store;
    const MailAccount::Server server{"smtp.x.example", 587, MailAccount::Security::startTLS, "me"};
    // Saved under mixed case and found under lower case, in the directory and in the settings
    // alike, so one address can't end up with two entries.
    runTask(s.accountChanges().saveAliasOutgoing(server, QString("pw"), "Alias@X.example", "a"));
    EXPECT_EQ(s.directory().account("a")->aliasOutgoing->count("alias@x.example"), 1u);
    EXPECT_EQ(prefs->mailAccounts()[0].aliasOutgoing, s.directory().account("a")->aliasOutgoing);
    EXPECT_EQ(runTask(s.accountChanges().aliasPassword("alias@x.example", "a")), QString("pw"));
    runTask(s.accountChanges().saveAliasOutgoing(server, QString(""), "alias@x.example", "a"));   // an empty password keeps the stored one
    EXPECT_EQ(runTask(s.accountChanges().aliasPassword("ALIAS@x.example", "a")), QString("pw"));
    // No server means removal: the password goes too, and with the last entry gone the whole map
    // is unset, not left empty.
    runTask(s.accountChanges().saveAliasOutgoing(std::nullopt, std::nullopt, "alias@x.example", "a"));
    EXPECT_EQ(s.directory().account("a")->aliasOutgoing, std::nullopt);
    EXPECT_EQ(runTask(s.accountChanges().aliasPassword("alias@x.example", "a")), std::nullopt);
    // An unknown account must leave no password behind. The empty secrets also confirm that the
    // removal above deleted the stored one.
    runTask(s.accountChanges().saveAliasOutgoing(server, QString("pw"), "alias@x.example", "nobody"));
    EXPECT_TRUE(secrets->items().isEmpty());
}

class ErrorsTest : public LookupTest {};

TEST_F(ErrorsTest, PermanentFailuresAreShownPassingOnesOnlyReported)
{
    MailStore &s = *store;
    QList<MailStore::ErrorReport> reports;
    // Gathers reports in order, so the list's size after each call tells whether that call
    // reported anything.
    s.hooks().onErrorReport = [&](const MailStore::ErrorReport &r) { reports.append(r); };
    s.notices().logQuietFailure("Couldn't open the attachment", MailServiceError::invalidFolderName(), QString("a"), "op()");
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't open the attachment: "));
    EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::problem);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].shown);
    EXPECT_EQ(reports[0].operation, "op()");

    // Cleared so that the next check sees only what the network failure does to the line.
    s.notices().setLastError(std::nullopt);
    const BackendError network = BackendError::socket(QAbstractSocket::RemoteHostClosedError, "closed");
    s.notices().logQuietFailure("Couldn't load", network, std::nullopt, "load()");
    EXPECT_FALSE(s.notices().lastError());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[1].shown);
    // The same network error, passed with both flags off, adds no report; neither does a
    // cancellation.
    s.notices().reportError(network, "x()", std::nullopt, false, false);
    EXPECT_EQ(reports.size(), 2);
    s.notices().logQuietFailure("Cancelled", CancelledError(), std::nullopt, "c()");
    EXPECT_EQ(reports.size(), 2);

    // A throttled account's report carries the account's context.
    auto session = std::make_shared<FakeSession>();
    // Counted before the session is handed over, so that there is a last ask for the report to
    // carry; the check below dereferences it.
    session->counters->count("body(uid:in:)", 3);
    s.sessions().put("a", session);
    s.notices().reportError(MailServiceError::throttled("imap.x", Date::now()), "t()", s.directory().account("a"), false, true);
    ASSERT_EQ(reports.size(), 3);
    EXPECT_TRUE(reports[2].extras.contains("folders"));
    EXPECT_EQ(reports[2].extras.value("accounts").toInt(), 2);
    EXPECT_EQ(reports[2].extras.value("last_ask").toString(), *session->counters->lastAsked());
    EXPECT_TRUE(reports[2].privateWords().contains("a@example.com"));
}

TEST_F(ErrorsTest, ErrorLineNoticesAndTheCopyToast)
{
    MailStore &s = *store;
    s.notices().setError(QString("Boom"), MailStore::ErrorKind::notice);
    s.notices().setLastErrorHelp(SignInFailure::Help{"Help", QUrl("https://x.example")});
    // Clearing the text takes the help with it, so no link outlives its error. The kind stays as
    // passed.
    s.notices().setError(std::nullopt, MailStore::ErrorKind::notice);
    EXPECT_FALSE(s.notices().lastError());
    EXPECT_FALSE(s.notices().lastErrorHelp());
    EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::notice);
    s.notices().noticeCopied("the code");
    // Kept as a copy, because the second toast replaces the first. Its text is the same, so only
    // the new id tells the two apart.
    const auto first = s.notices().notice();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "Copied the code");
    EXPECT_DOUBLE_EQ(first->duration, 2.2);
    s.notices().noticeCopied("the code");
    EXPECT_NE(s.notices().notice()->id, first->id);
}

TEST_F(ErrorsTest, CrowdedServersPauseTheAccountsWatch)
{
    MailStore &s = *store;
    bool cancelled = false;
    s.inboxWatches().adoptWatch("a", TaskHandle::spawn([&](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepFor(std::chrono::hours(1), token);
        } catch (const CancelledError &) {
            cancelled = true;
        }
    }));
    ASSERT_TRUE(s.inboxWatches().watching().contains("a"));
    s.notices().noteCrowded("a", MailServiceError::sendFailed("missing mailbox"));
    EXPECT_FALSE(s.notices().isCrowded("a"));
    s.notices().noteCrowded("a", BackendError::socket(QAbstractSocket::RemoteHostClosedError, "rate limit exceeded"));
    EXPECT_FALSE(s.notices().isCrowded("a"));   // network trouble that speaks of limits starts no pause
    // The server's own answer about too many connections starts the pause, for this account alone:
    // the watch is cancelled and forgotten, and "b" stays uncrowded.
    s.notices().noteCrowded("a", MailServiceError::sendFailed("Too many simultaneous connections"));
    EXPECT_TRUE(s.notices().isCrowded("a"));
    // The flag is set in the coroutine's catch, which may run after the call above has returned,
    // so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return cancelled; }));
    EXPECT_FALSE(s.inboxWatches().watching().contains("a"));
    EXPECT_FALSE(s.notices().isCrowded("b"));
}
