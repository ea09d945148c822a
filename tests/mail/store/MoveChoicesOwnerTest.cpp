// The Move To choices on their own, over a scripted store side: a picked
// folder is remembered before the move runs, so the move already sees it,
// and the move is counted as across accounts when any message leaves its
// account; choices across accounts offer only accounts that take moves in.

#include "StoreFixture.h"

#include "mail/store/MoveChoices.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/MoveTypes.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

class MoveChoicesOwnerTest : public StoreTest {
protected:
    StoredMessages messages;
    QList<MailAccount> accounts{makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")};
    QList<MailFolder> folders{makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Work", "a"),
                              makeFolder("b/INBOX", "b", MailFolder::Role::inbox), makeFolder("b/Work", "b")};
    QList<QVariantMap> counted;
    QStringList moved;          // "ids -> folder"
    QStringList recentAtMove;   // the recent folders as the move saw them
    std::unique_ptr<StoreDirectory> directory;
    store::StoreHooks hooks;
    std::unique_ptr<MoveChoices> choices;
    QString a1, b2;

    void SetUp() override
    {
        StoreTest::SetUp();
        directory = std::make_unique<StoreDirectory>(prefs.get());
        directory->setAccounts(accounts);
        directory->setFolders(folders);
        MoveChoices::Host host;
        hooks.onAnalytics = [this](const QString &event, const QVariantMap &properties) {
            EXPECT_EQ(event, QStringLiteral("moved"));
            counted.append(properties);
        };
        host.move = [this](QStringList ids, QString folderID) -> QCoro::Task<void> {
            moved.append(ids.join(u',') + QStringLiteral(" -> ") + folderID);
            recentAtMove = prefs->recentMoveFolders();
            co_return;
        };
        choices = std::make_unique<MoveChoices>(std::move(host), *directory, hooks, messages);
        const MailMessage first = makeMessage("a/INBOX", 1, "a"), second = makeMessage("b/INBOX", 2, "b");
        messages.append(first);
        messages.append(second);
        a1 = first.id();
        b2 = second.id();
    }
};

TEST_F(MoveChoicesOwnerTest, APickedFolderIsRememberedBeforeTheMoveAndCountedByWhereItGoes)
{
    struct Case {
        QStringList ids;
        QString folder;
        bool acrossAccounts;
    };
    const QList<Case> cases{
        {{a1}, "a/Work", false},
        {{a1}, "b/Work", true},
        {{a1, b2}, "a/Work", true},   // one of them leaves its account
        {{a1}, "gone/Folder", true},  // no such folder: not taken for the same account
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        counted.clear();
        moved.clear();
        runTask(choices->moveToPickedFolder(c.ids, c.folder));
        ASSERT_EQ(moved, QStringList{c.ids.join(u',') + QStringLiteral(" -> ") + c.folder});
        EXPECT_EQ(recentAtMove.value(0), c.folder);
        ASSERT_EQ(counted.size(), 1);
        EXPECT_EQ(counted[0].value("acrossAccounts").toBool(), c.acrossAccounts);
    }
    // The sender's usual folder is the last one picked for their mail; the others are recent.
    EXPECT_EQ(choices->hintForFolder(makeFolder("gone/Folder", "gone"), {a1}), store::MoveHint::usual);
    EXPECT_EQ(choices->hintForFolder(folders[1], {a1}), store::MoveHint::recent);
}

TEST_F(MoveChoicesOwnerTest, OtherAccountsAreOfferedOnlyWhenTheyTakeMovesIn)
{
    auto ids = [](const QList<MailFolder> &list) {
        QStringList out;
        for (const MailFolder &f : list)
            out.append(f.id());
        return out;
    };
    EXPECT_EQ(ids(choices->moveFolderChoices({a1}, QString(), true)), QStringList{"a/Work"});
    // Another account is offered once its session takes raw messages in.
    auto session = std::make_shared<FakeSession>();
    session->appendsRaw = false;
    directory->putSession("b", session);
    EXPECT_EQ(ids(choices->moveFolderChoices({a1}, QString(), true)), QStringList{"a/Work"});
    session->appendsRaw = true;
    EXPECT_EQ(ids(choices->moveFolderChoices({a1}, QString(), true)), (QStringList{"a/Work", "b/INBOX", "b/Work"}));
    EXPECT_EQ(ids(choices->moveFolderChoices({a1}, QString(), false)), QStringList{"a/Work"});
}

} // namespace
} // namespace qb::test
