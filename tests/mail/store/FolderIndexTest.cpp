/*
 * Checks the lookups of a folder list by id and by role, and the two sets of ids worked out from
 * roles and paths: snooze folders and folders inside an inbox. Each test sets one list, asks, then
 * sets another, since nothing of the old list may remain.
 */
#include "StoreFixture.h"

#include "mail/store/FolderIndex.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

TEST(FolderIndex, LookupsFollowChangesAndTheFirstWins)
{
    FolderIndex index;
    // Two inboxes and two folders with the same id. The first of each must win, so "a/Work" is
    // found as custom and not as archive.
    index.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Inbox2", "a", MailFolder::Role::inbox),
                      makeFolder("a/Work", "a"), makeFolder("a/Work", "a", MailFolder::Role::archive)});
    EXPECT_EQ(index.byRole(MailFolder::Role::inbox, "a")->id(), "a/INBOX");
    EXPECT_EQ(index.byID("a/Work")->role, MailFolder::Role::custom);
    // Ids are compared with regard to case, and a miss gives a null pointer.
    EXPECT_EQ(index.byID("A/INBOX"), nullptr);
    EXPECT_EQ(index.byRole(MailFolder::Role::inbox, "b"), nullptr);

    index.setFolders({makeFolder("b/INBOX", "b", MailFolder::Role::inbox)});
    EXPECT_EQ(index.byID("a/INBOX"), nullptr);
    EXPECT_EQ(index.byRole(MailFolder::Role::inbox, "b")->id(), "b/INBOX");
}

TEST(FolderIndex, SnoozeFoldersAndFoldersInsideInboxes)
{
    FolderIndex index;
    index.setFolders({
        makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX"),
        makeFolder("a/s1", "a", MailFolder::Role::custom, "INBOX/Snoozed"),
        makeFolder("a/s2", "a", MailFolder::Role::custom, "INBOX.snoozed", "."),
        makeFolder("a/s3", "a", MailFolder::Role::custom, "[Gmail]/Snoozed"),
        makeFolder("a/s4", "a", MailFolder::Role::custom, "Quillbox Snoozed"),
        makeFolder("a/no1", "a", MailFolder::Role::custom, "Projects/Snoozed"),
        makeFolder("a/no2", "a", MailFolder::Role::archive, "Snoozed"),
        makeFolder("a/rec", "a", MailFolder::Role::custom, "INBOX/Receipts"),
        makeFolder("a/inboxy", "a", MailFolder::Role::custom, "INBOXES"),
        makeFolder("b/INBOX", "b", MailFolder::Role::inbox, ""),
        makeFolder("b/sub", "b", MailFolder::Role::custom, "/x"),
        makeFolder("c/other", "c", MailFolder::Role::custom, "INBOX/Other"),
    });
    // The name matches in either case and after the folder's own separator, but "Projects/Snoozed"
    // has the wrong parent and "a/no2" the wrong role.
    EXPECT_EQ(index.snoozeFolderIDs(), (QSet<QString>{"a/s1", "a/s2", "a/s3", "a/s4"}));
    // Four folders qualify; the first in the list is taken.
    EXPECT_EQ(index.snoozeFolder("a")->id(), "a/s1");
    // The path must go on with the separator after the inbox's own path, so "INBOXES" is outside.
    // An inbox with an empty path holds nothing, and account c has no inbox at all.
    EXPECT_EQ(index.insideInboxIDs(), (QSet<QString>{"a/s1", "a/s2", "a/rec"}));

    // A change of the list computes both sets afresh.
    index.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX")});
    EXPECT_TRUE(index.snoozeFolderIDs().isEmpty());
    EXPECT_TRUE(index.insideInboxIDs().isEmpty());
}
