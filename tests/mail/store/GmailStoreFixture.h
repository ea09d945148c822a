/*
 * Connects a real store and a real Gmail session to a fake server inside the test. SetUp points
 * the Gmail addresses at the fake, builds the session, registers it for the account and lists the
 * folders, so a test starts with known folder ids. The addresses are shared by the whole process,
 * so TearDown puts the earlier ones back.
 */
#pragma once

// The store over a Gmail session and the Gmail tests' local Gmail, with its
// system labels and an account "g" whose folders are listed.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/gmail/FakeGmail.h"
#include "mail/gmail/GmailAddresses.h"
#include "mail/gmail/GmailSession.h"

#include <gtest/gtest.h>

namespace qb::test {

class GmailStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        gmail.addSystemLabels();
        m_saved = GmailAddresses::current();
        GmailAddresses addresses;
        addresses.api = gmail.apiBase();
        GmailAddresses::setCurrent(addresses);

        GmailSessionParts parts;
        parts.accountID = QStringLiteral("g");
        parts.ids = std::make_shared<RemoteIDStore>(root() + QStringLiteral("/remote-ids.sqlite"));
        parts.accessToken = [] { return accessToken(); };
        GmailSessionOptions options;
        // Every wait the session asks for ends at once, so retries cost a test no time.
        options.sleep = [](std::chrono::milliseconds d, CancellationToken t) { return noWait(d, std::move(t)); };
        options.tokenRefused = nullptr;
        // Taken before `parts` is moved into the session; tests use it to turn stored UIDs into
        // Gmail ids.
        ids = parts.ids;
        session = GmailSession::make(std::move(parts), std::move(options));

        makeStore();
        const QList<MailAccount> accounts{makeAccount(QStringLiteral("g"), QStringLiteral("me@example.com"),
                                                      MailAccount::Kind::gmail)};
        prefs->setMailAccounts(accounts);
        store->directoryChanges().setAccounts(accounts);
        // The session must be in place before the folders are reloaded, or the listing wouldn't go
        // through it.
        store->sessions().put(QStringLiteral("g"), session);
        runTask(store->folderManagement().reloadFolders(QStringLiteral("g")));
        inboxID = folderID(MailFolder::Role::inbox);
    }
    void TearDown() override
    {
        // The store goes before the session it uses, and both before the addresses change back.
        store.reset();
        session.reset();
        GmailAddresses::setCurrent(m_saved);
        StoreTest::TearDown();
    }

    // The id of the account's folder of that role; empty when it has none.
    QString folderID(MailFolder::Role role) const
    {
        const auto folder = store->directory().roleFolder(role, QStringLiteral("g"));
        return folder ? folder->id() : QString();
    }

    FakeGmail gmail;
    std::shared_ptr<RemoteIDStore> ids;
    std::shared_ptr<GmailSession> session;
    QString inboxID;

private:
    static QCoro::Task<QString> accessToken() { co_return QStringLiteral("T1"); }
    static QCoro::Task<void> noWait(std::chrono::milliseconds, CancellationToken) { co_return; }
    GmailAddresses m_saved;
};

} // namespace qb::test
