// The sidebar's questions before destructive acts: their wording, and what
// yes does.

#include "SidebarFixture.h"

#include "mail/model/MailLabels.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/Workspaces.h"
#include "ui/sidebar/SidebarConfirmations.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

TEST_F(SidebarTest, TheMarkAllReadQuestionNamesTheFolderWithItsAccountAndCountsTheUnread)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com")});
    makeStore();
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    store->directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Work", "a")});
    const auto unread = [](MailMessageFields &f) { f.isUnread = true; };
    // "Work" holds three messages, two of them unread, so a question that counted all its mail
    // would say 3 instead of 2.
    put({makeMessage("a/INBOX", 1, "a", 0, unread), makeMessage("a/Work", 2, "a", 0, unread),
         makeMessage("a/Work", 3, "a", 0, unread), makeMessage("a/Work", 4, "a", 0, [](MailMessageFields &f) { f.isUnread = false; })});
    // The accounts field is the number of accounts that must exist when the question is asked, as
    // the folder's name is worded by it.
    struct Case {
        const char *what;
        Mailbox mailbox;
        int accounts;
        const char *title;
        const char *message;
    };
    // With one account the folder's name stands alone; with two, "of User a" tells it apart from a
    // folder of the same name elsewhere. Starred spans accounts and gets no such addition. One
    // unread message is worded in the singular without a number, while 0 and 2 take the plural
    // with the count.
    const QList<Case> cases{
        {"one account", Mailbox::folder("a/INBOX"), 1, "Mark everything in “Inbox” as read?",
         "The unread message in Inbox will be marked as read, here and on the server. Undo marks it unread again."},
        {"two accounts", Mailbox::folder("a/Work"), 2, "Mark everything in “Work of User a” as read?",
         "The 2 unread messages in Work of User a will be marked as read, here and on the server. Undo marks them "
         "unread again."},
        {"none unread", Mailbox::starred(), 2, "Mark everything in “Starred” as read?",
         "The 0 unread messages in Starred will be marked as read, here and on the server. Undo marks them unread "
         "again."},
    };
    for (const Case &c : cases) {
        // Accounts are only ever added, so the one-account case has to stay ahead of the others.
        // The second account goes in once, and the last case finds it there.
        if (c.accounts == 2 && store->directory().accounts().size() == 1) {
            prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")});
            store->directoryChanges().setAccounts(prefs->mailAccounts());
        }
        // Builds the question without carrying it out. As accept() is not called, the unread
        // counts stay the same from case to case.
        const SidebarConfirmation q = SidebarConfirmations::markAllRead(store.get(), c.mailbox);
        EXPECT_EQ(q.title, c.title) << c.what;
        EXPECT_EQ(q.message, c.message) << c.what;
        EXPECT_EQ(q.action, "Mark All as Read") << c.what;
        // Undo can take the change back, so the question is not marked as destructive.
        EXPECT_FALSE(q.destructive) << c.what;
    }
}

TEST_F(SidebarTest, DeletingTheSelectedLabelFirstSwitchesToAllInboxes)
{
    standardAccounts();
    const QString chosen = store->labels().addLabel("Chosen", MailLabel::Tint::red).id;
    const QString other = store->labels().addLabel("Other", MailLabel::Tint::blue).id;
    // Selected before either deletion, so that the first one removes a label that is not being
    // viewed and the second one the label that is.
    store->listState().selectMailbox(Mailbox::label(chosen));

    const SidebarConfirmation q = SidebarConfirmations::deleteLabel(store.get(), *store->labels().label(other));
    EXPECT_EQ(q.title, "Delete the label “Other”?");
    EXPECT_EQ(q.message, "The label comes off every message that has it. The messages stay where they are.");
    EXPECT_EQ(q.action, "Delete Label");
    EXPECT_TRUE(q.destructive);
    // Nothing is deleted until this call; asking alone leaves the label in place.
    q.accept();
    EXPECT_FALSE(store->labels().label(other));
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::label(chosen));   // another label: selection stays

    // Now the selected mailbox belongs to the label being deleted. Without the switch to All
    // Inboxes the selection would name a label that no longer exists.
    SidebarConfirmations::deleteLabel(store.get(), *store->labels().label(chosen)).accept();
    EXPECT_FALSE(store->labels().label(chosen));
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
}

TEST_F(SidebarTest, HidingAnAccountOnlyTakesItOutOfTheSidebar)
{
    standardAccounts();
    // The only message of the account to be hidden, which makes the count of 1 at the end enough
    // to show that its mail is still listed.
    put({makeMessage("b/INBOX", 1, "b")});
    const MailAccount b = *store->directory().account("b");
    const SidebarConfirmation q = SidebarConfirmations::hideAccount(prefs.get(), b);
    EXPECT_EQ(q.title, "Hide User b from the sidebar?");
    EXPECT_EQ(q.action, "Hide from Sidebar");
    EXPECT_FALSE(q.destructive);
    // Removing is asked here merely to compare its wording and its destructive mark with those of
    // hiding. It is not accepted, so the account is still there for the checks below.
    EXPECT_EQ(SidebarConfirmations::removeAccount(store.get(), b).title, "Remove User b?");
    EXPECT_TRUE(SidebarConfirmations::removeAccount(store.get(), b).destructive);
    q.accept();
    EXPECT_TRUE(prefs->sidebarHidden().count("account:b"));
    // The sidebar drops to one account while the directory keeps both: hiding is a preference
    // stored under "account:b" and not a change to the account.
    EXPECT_EQ(store->workspaces().sidebarAccounts().size(), 1);
    EXPECT_EQ(store->directory().accounts().size(), 2);
    EXPECT_EQ(store->lists().orderedMessages(Mailbox::allInboxes()).size(), 1);   // its mail stays in All Inboxes
}
