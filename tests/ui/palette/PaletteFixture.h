/*
 * Sets up what the palette tests share: a mail store with one account and its folders, and a
 * PaletteContext joining that store with the frame's shell and preferences. Tests fill the store
 * through put() and setAccounts(), hand the context to the palettes, and look through the
 * resulting rows with ids(), titles() and find(). The ids are built from fixed patterns, such as
 * proj-acct0, so a test can name a folder's row without asking the store.
 */
#pragma once

#include "FrameFakes.h"

#include "app/mail/LibraryMail.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoredMessages.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "ui/palette/PaletteCommands.h"

namespace qb::test {

// A real store behind the frame's fake mail and shell: the fakes record
// what the palettes ask, the store answers what they read.
class PaletteTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        setAccounts(1);
        context.mail = LibraryMail(store.get()).palette;
        context.shell = &shell;
        context.preferences = prefs.get();
    }
    void TearDown() override
    {
        // Released here, while what the base class set up still stands.
        store.reset();
        FrameTest::TearDown();
    }
    // Builds complete lists and hands them over, accounts before the folders that refer to them.
    // The first account is named Work and any later one Home.
    void setAccounts(int n, MailAccount::Kind kind = MailAccount::Kind::imap)
    {
        QList<MailAccount> accounts;
        QList<MailFolder> folders;
        for (int i = 0; i < n; ++i) {
            const QString id = QStringLiteral("acct%1").arg(i);
            MailAccount a = hostedAccount(id, id + "@example.com");
            a.name = i == 0 ? QStringLiteral("Work") : QStringLiteral("Home");
            a.kind = kind;
            accounts.append(a);
            folders << MailFolder("inbox-" + id, id, "INBOX", MailFolder::Role::inbox, "INBOX")
                    << MailFolder("sent-" + id, id, "Sent", MailFolder::Role::sent, "Sent")
                    << MailFolder("trash-" + id, id, "Trash", MailFolder::Role::trash, "Trash")
                    << MailFolder("proj-" + id, id, "Projects", MailFolder::Role::custom, "Projects");
        }
        store->directoryChanges().setAccounts(accounts);
        store->directoryChanges().setFolders(folders);
    }
    // The message is filed under inbox-<account>, so that account should be among those set. The
    // returned copy doesn't follow later changes in the store.
    MailMessage put(const QString &id, bool unread = false, bool flagged = false, double date = 100,
                    const QString &account = QStringLiteral("acct0"))
    {
        MailMessageFields f(id, account);
        f.folderID = "inbox-" + account;
        f.from = MailAddress("Ann Example", "ann@example.com");
        f.subject = "Subject " + id;
        f.date = Date(date);
        f.isUnread = unread;
        f.isFlagged = flagged;
        f.messageID = "<" + id + "@example.com>";
        MailMessage m(std::move(f));
        store->changeMessages({}, [&](StoredMessages &t) { t.append(m); });
        return m;
    }
    QStringList ids(const QList<PaletteCommands::Command> &commands) const
    {
        QStringList out;
        for (const auto &c : commands)
            out.append(c.id);
        return out;
    }
    QStringList titles(const QList<PaletteCommands::Command> &commands) const
    {
        QStringList out;
        for (const auto &c : commands)
            out.append(c.title);
        return out;
    }
    // The result points into the given list, so it holds only while that list lives and stays
    // unchanged: keep the table in a variable. It is null when no row has the id.
    const PaletteCommands::Command *find(const QList<PaletteCommands::Command> &commands, const QString &id) const
    {
        for (const auto &c : commands)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    PaletteContext context;
};

} // namespace qb::test
