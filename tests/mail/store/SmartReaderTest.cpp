// The smart-organisation models reading the real store.

#include "StoreFixture.h"

#include "mail/smart/SmartFolderCounts.h"
#include "mail/store/StoreSmartReader.h"
#include "mail/store/ListState.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The sender gets an empty display name, so a rule on the sender has only the address to match.
MailMessage from(const QString &folderID, quint32 uid, const QString &accountID, const QString &address, bool unread)
{
    return makeMessage(folderID, uid, accountID, 1, [&](MailMessageFields &f) {
        f.from = MailAddress(QString(), address);
        f.isUnread = unread;
    });
}

class SmartReaderTest : public StoreTest {};

} // namespace

TEST_F(SmartReaderTest, SmartFolderCountsFollowTheStoresMessages)
{
    standardAccounts();
    put({from("a/INBOX", 1, "a", "ann@example.org", true), from("a/Trash", 2, "a", "ann@example.org", true),
         from("b/INBOX", 3, "b", "bob@example.org", false), from("b/Archive", 4, "b", "ann@example.org", false)});
    StoreSmartReader reader(*store);
    SmartFolderCounts counts(reader);
    SmartFolder ann = SmartFolder::makeNew();
    ann.name = QStringLiteral("Ann");
    ann.rules = {SmartRule{QStringLiteral("r"), SmartRule::Field::from, false, QStringLiteral("ann")}};
    counts.setFolders({ann});
    // The count may not be there yet when setFolders returns, so the test waits until it has a
    // value.
    ASSERT_TRUE(waitUntil([&] { return counts.count(ann.id).has_value(); }));
    // The copy in the trash doesn't count.
    EXPECT_EQ(counts.count(ann.id), (SmartFolderCounts::Count{2, 1}));

    // Messages the store drops leave the count.
    store->removeStored({makeMessage("a/INBOX", 1, "a").id()});
    // The counts are told of the removal by hand, after the store has dropped the message. It was
    // unread, so both numbers fall by one.
    counts.apply({}, {makeMessage("a/INBOX", 1, "a").id()});
    EXPECT_EQ(counts.count(ann.id), (SmartFolderCounts::Count{1, 0}));
}

TEST_F(SmartReaderTest, SendAsCandidatesAndTheComposeAccountComeFromTheStore)
{
    standardAccounts();
    put({from("a/Sent", 1, "a", "sales@shop.example", false), from("a/Sent", 2, "a", "Sales@Shop.example", false),
         from("a/Sent", 3, "a", "a@example.com", false), from("a/Sent", 4, "a", "help@shop.example", false),
         from("a/INBOX", 5, "a", "other@example.org", false)});
    StoreSmartReader reader(*store);
    const QList<MailAddress> candidates = reader.sendAsCandidates(QStringLiteral("a"), 5);
    ASSERT_EQ(candidates.size(), 2);   // its own address and mail it received are left out
    // Lowered because either spelling may be the one that is kept.
    EXPECT_EQ(candidates[0].email.toLower(), QStringLiteral("sales@shop.example"));   // most used first
    EXPECT_EQ(candidates[1].email, QStringLiteral("help@shop.example"));
    EXPECT_EQ(reader.sendAsCandidates(QStringLiteral("a"), 1).size(), 1);

    // The compose account follows the selected mailbox: a folder of b gives b.
    store->listState().selectMailbox(Mailbox::folder(QStringLiteral("b/Archive")));
    ASSERT_TRUE(reader.composeAccount());
    EXPECT_EQ(reader.composeAccount()->id, QStringLiteral("b"));
}
