/*
 * Lays out settings, cached mail and a live store for tests of the MCP code. SetUp replaces the
 * settings and the cache of the base fixture with ones at AppPaths::userDefaultsFile() and under
 * MCPFolder::dataRoot(). A test then calls fill() itself, which gives the same folders and
 * messages to the store and to the cache. The message lists stay in members, so a test can pick a
 * message by position, such as inbox[0] for the one with attachments.
 */
#pragma once

#include "StoreFixture.h"
#include "mail/database/MailCache.h"
#include "mcp/MCPFolder.h"
#include "platform/base/AppPaths.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qb::test {

// A mail store whose settings and mail database lie where the MCP server
// looks for them (the standard user defaults and <support>/Mail), filled as
// the application fills them.
class MCPTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // MailPreferences is built on *defaults, so it is released before the object it was given
        // and made again once the new one exists.
        prefs.reset();
        defaults.reset();
        UserDefaults::resetStandard();
        defaults = std::make_unique<UserDefaults>(AppPaths::userDefaultsFile());
        prefs = std::make_unique<MailPreferences>(*defaults);
        cache = std::make_unique<MailCache>(MCPFolder::dataRoot() + QStringLiteral("/Mail"), true);
        // The flag must follow the swap above; set earlier, it would land in the defaults object
        // that is thrown away.
        defaults->set(QStringLiteral("mcpEnabled"), true);
    }
    void TearDown() override
    {
        // The base fixture is taken down while the standard defaults still stand; the reset comes
        // last so that the next test does not start with this one's settings.
        StoreTest::TearDown();
        UserDefaults::resetStandard();
    }

    // Accounts a and b, each with inbox, sent, archive, drafts, spam, trash
    // and a custom folder "Projects"; messages in a's inbox, spam and b's inbox.
    void fill()
    {
        makeStore(true);
        standardAccounts();
        store->sessions().put(QStringLiteral("a"), std::make_shared<FakeSession>());
        store->sessions().put(QStringLiteral("b"), std::make_shared<FakeSession>());
        // Delays of 1 ms and a margin of 0 keep the pacing of writes from slowing the tests that
        // carry them out.
        store->writes().writePacer().persistDelays = {1ms, 1ms, 1ms, 1ms};
        store->writes().writePacer().limitMargin = 0;
        QList<MailFolder> folders = store->directory().folders();
        for (const QString &account : {QStringLiteral("a"), QStringLiteral("b")}) {
            // The ID joins account and name, as in "a/Projects"; tests pass that ID as folder_id,
            // so it must not change alone.
            folders << makeFolder(account + QStringLiteral("/Projects"), account, MailFolder::Role::custom,
                                  QStringLiteral("Projects"));
        }
        store->directoryChanges().setFolders(folders);
        for (const QString &account : {QStringLiteral("a"), QStringLiteral("b")}) {
            // The cache takes folders one account at a time, so the joint list is split by account
            // ID.
            QList<MailFolder> own;
            for (const auto &f : folders)
                if (f.accountID() == account)
                    own.append(f);
            cache->saveFolders(account, own);
        }
        inbox = {
            makeMessage("a/INBOX", 1, "a", 1,
                        [](MailMessageFields &m) {
                            m.subject = "Quarterly report";
                            m.from = MailAddress("Bob Stone", "bob@example.org");
                            m.to = {MailAddress("", "a@example.com")};
                            m.isUnread = true;
                            m.snippet = "Numbers attached";
                            // Set by hand to agree with the two attachments saved with this
                            // message's body below.
                            m.hasAttachments = true;
                            m.messageID = "<q1@example.org>";
                        }),
            makeMessage("a/INBOX", 2, "a", 2,
                        [](MailMessageFields &m) {
                            m.subject = "Your sign-in code";
                            m.from = MailAddress("Service", "no-reply@service.example");
                            m.snippet = "Your code is 482913";
                            m.isUnread = false;
                            m.messageID = "<c1@service.example>";
                        }),
        };
        spam = {makeMessage("a/Spam", 3, "a", 0, [](MailMessageFields &m) {
            m.subject = "You won";
            m.from = MailAddress("", "win@spam.example");
        })};
        other = {makeMessage("b/INBOX", 4, "b", 3, [](MailMessageFields &m) {
            m.subject = "Lunch";
            m.from = MailAddress("Cy", "cy@example.net");
        })};
        cache->saveListing(MailCache::Folder{1, 2, inbox, std::nullopt}, "a/INBOX", "a");
        cache->saveListing(MailCache::Folder{1, 1, spam, std::nullopt}, "a/Spam", "a");
        cache->saveListing(MailCache::Folder{1, 1, other, std::nullopt}, "b/INBOX", "b");
        RemoteBody body;
        body.text = "Hello,\nthe numbers are in the sheet. Sign in at https://example.org/login?token=abc to see "
                    "them, or read https://example.org/news.\n";
        // OfficialClientTest builds an equal report.csv attachment to find its cache file, so a
        // change to these values belongs there too.
        body.attachments = {MailAttachment{"2", "report.csv", "text/csv", std::nullopt, 24},
                            MailAttachment{"3", "notes.txt", "text/plain", std::nullopt, std::nullopt}};
        cache->saveBody(body, inbox[0], Date::now());
        RemoteBody code;
        code.text = "Your code is 482913. It expires soon.";
        cache->saveBody(code, inbox[1], Date::now());
        // Saves go through a queue; waiting here lets a reader that opens the database right after
        // fill() find them.
        cache->waitForQueue();
        put(inbox + spam + other);
    }

    QList<MailMessage> inbox, spam, other;
};

} // namespace qb::test
