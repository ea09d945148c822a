// The label keywords on their own, over a real directory: an account
// whose inbox takes no keywords is remembered as keeping its labels local
// (an account signed in with Microsoft never is), a folder that stops
// taking keywords leaves the keyword folders, and a label's write goes to
// the keyword folders that hold a copy of its messages.

#include "StoreFixture.h"

#include "mail/model/MailLabels.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

struct KeywordsScene {
    StoredMessages messages;
    MailLabels labels;
    QList<MailAccount> accounts{makeAccount("a", "ann@example.com"), makeAccount("m", "max@example.com")};
    BackgroundTasks background;
    // Counts the keyword writes that reach the server.
    struct KeywordSession : FakeSession {
        int writes = 0;
        QCoro::Task<void> setKeywords(std::set<QString>, bool, UIDs, QString) override
        {
            ++writes;
            co_return;
        }
    };
    std::shared_ptr<KeywordSession> session = std::make_shared<KeywordSession>();
    StoreDirectory directory;
    std::unique_ptr<KeywordLabels> keywords;

    KeywordsScene()
    {
        accounts[1].signIn = MailAccount::SignIn::microsoft;
        directory.setAccounts(accounts);
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                              makeFolder("a/Archive", "a", MailFolder::Role::archive, QStringLiteral("Archive")),
                              makeFolder("a/Spam", "a", MailFolder::Role::spam, QStringLiteral("Spam")),
                              makeFolder("m/INBOX", "m", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                              makeFolder("m/Archive", "m", MailFolder::Role::archive, QStringLiteral("Archive"))});
        directory.putSession("a", session);
        keywords = std::make_unique<KeywordLabels>(background, directory, labels, messages);
    }
};

TEST(KeywordLabelsOwnerTest, AnInboxWithoutKeywordsKeepsItsAccountsLabelsLocal)
{
    KeywordsScene scene;
    const MailFolder inbox = makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX"));
    scene.keywords->takeListing({}, {}, inbox, true);
    EXPECT_TRUE(scene.keywords->folders().contains("a/INBOX"));
    EXPECT_TRUE(scene.keywords->keywordlessAccountIDs().isEmpty());

    // The same inbox no longer takes keywords: it leaves, and its account's labels stay local.
    EXPECT_TRUE(scene.keywords->takeListing({}, {}, inbox, false).empty());
    EXPECT_FALSE(scene.keywords->folders().contains("a/INBOX"));
    EXPECT_EQ(scene.keywords->keywordlessAccountIDs(), QSet<QString>{"a"});

    // Another folder without keywords says nothing of its account; Microsoft keeps labels as categories.
    scene.keywords->takeListing({}, {}, makeFolder("m/Archive", "m"), false);
    scene.keywords->takeListing({}, {}, makeFolder("m/INBOX", "m", MailFolder::Role::inbox), false);
    EXPECT_EQ(scene.keywords->keywordlessAccountIDs(), QSet<QString>{"a"});

    // An account that is gone is not counted.
    scene.accounts.removeFirst();
    scene.directory.setAccounts(scene.accounts);
    EXPECT_TRUE(scene.keywords->keywordlessAccountIDs().isEmpty());
}

TEST(KeywordLabelsOwnerTest, ALabelWriteGoesToEachKeywordFolderHoldingACopyAndNoOther)
{
    KeywordsScene scene;
    const MailMessage inbox = makeMessage("a/INBOX", 1, "a");
    const MailMessage archived = makeMessage("a/Archive", 4, "a");
    const MailMessage spam = makeMessage("a/Spam", 5, "a");
    for (const MailMessage &m : {inbox, archived, spam})
        scene.messages.append(m);
    const QString key = messageKey(inbox);

    // No folder keeps keywords yet: nothing to write.
    scene.keywords->writeLabel({"$Work"}, {}, {key});
    EXPECT_EQ(scene.background.keptCount(), 0);
    EXPECT_FALSE(scene.keywords->keeps("a/INBOX|1"));

    scene.keywords->noteFolder("a/INBOX");
    scene.keywords->noteFolder("a/Archive");
    EXPECT_TRUE(scene.keywords->keeps("a/INBOX|1"));
    EXPECT_FALSE(scene.keywords->keeps("a/Spam|5"));
    scene.keywords->writeLabel({"$Work"}, {}, {QStringLiteral("a|someone else")});
    EXPECT_EQ(scene.background.keptCount(), 0);

    // One write per keyword folder holding a copy; the folder without keywords is passed over.
    scene.keywords->writeLabel({"$Work"}, {}, {key, messageKey(archived), messageKey(spam)});
    ASSERT_EQ(scene.background.keptCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return scene.background.allFinished(); }));
    EXPECT_EQ(scene.session->writes, 2);
}

} // namespace
} // namespace qb::test
