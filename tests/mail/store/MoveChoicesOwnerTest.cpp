// The Move To choices on their own, over the real moves: a picked folder is
// remembered before the move runs, so the move already sees it, and the
// move is counted as across accounts when any message leaves its account;
// choices across accounts offer only accounts that take moves in.

#include "ActionsFixture.h"
#include "StoredMoves.h"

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
    // One owner over its own table, a1 in a's inbox and b2 in b's, and the
    // real moves; signed in, each account's session takes the moves.
    struct Scene {
        Scene(MoveChoicesOwnerTest &test, bool signedIn) : directory(test.prefs.get())
        {
            directory.setAccounts(test.accounts);
            directory.setFolders(test.folders);
            shown.hooks.onAnalytics = [this](const QString &event, const QVariantMap &properties) {
                EXPECT_EQ(event, QStringLiteral("moved"));
                counted.append(properties);
            };
            const MailMessage first = makeMessage("a/INBOX", 1, "a"), second = makeMessage("b/INBOX", 2, "b");
            messages.append(first);
            messages.append(second);
            a1 = first.id();
            b2 = second.id();
            if (!signedIn)
                return;
            for (const auto &[id, session] : {std::pair{"a", a}, std::pair{"b", b}}) {
                session->raws.insert("INBOX|1", "Subject: one\r\n\r\nbody\r\n");
                session->raws.insert("INBOX|2", "Subject: two\r\n\r\nbody\r\n");
                // The recent folders as the server is first asked for the move.
                session->onCall = [this, &test](const ScriptedSession::Call &) {
                    if (!recentAtMove)
                        recentAtMove = test.prefs->recentMoveFolders();
                };
                directory.putSession(id, session);
            }
        }

        // The server calls of both accounts: "a move INBOX -> Work".
        QStringList calls() const
        {
            QStringList out;
            for (const auto &[id, session] : {std::pair{"a", a}, std::pair{"b", b}})
                for (const ScriptedSession::Call &c : session->calls)
                    out.append(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(id), c.op, c.folder)
                               + (c.to.isEmpty() ? QString() : QStringLiteral(" -> ") + c.to));
            return out;
        }
        std::optional<QString> folderOf(const QString &id) const
        {
            const MailMessage *m = messages.find(id);
            return m ? std::optional<QString>((*m)->folderID) : std::nullopt;
        }

        std::shared_ptr<ScriptedSession> a = std::make_shared<ScriptedSession>();
        std::shared_ptr<ScriptedSession> b = std::make_shared<ScriptedSession>();
        std::optional<QStringList> recentAtMove;
        QList<QVariantMap> counted;
        StoredMessages messages;
        StoreDirectory directory;
        ShownNotices shown{directory};
        BackgroundTasks background;
        StoreTuning tuning;
        ChosenMailbox chosen{directory, Mailbox::allInboxes(), messages};
        StoredMoves moves{directory, shown, chosen.owner, messages, background, tuning};
        MoveChoices choices{directory, shown.hooks, messages, moves.owner};
        QString a1, b2;
    };

    QList<MailAccount> accounts{makeAccount("a", "a@example.com"), makeAccount("b", "b@example.com")};
    QList<MailFolder> folders{makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Work", "a"),
                              makeFolder("b/INBOX", "b", MailFolder::Role::inbox), makeFolder("b/Work", "b")};
};

TEST_F(MoveChoicesOwnerTest, APickedFolderIsRememberedBeforeTheMoveAndCountedByWhereItGoes)
{
    struct Case {
        bool secondToo;   // b2 moves along with a1
        QString folder;
        bool acrossAccounts;
        QStringList calls;   // asked of the servers
        std::optional<QString> a1At, b2At;   // where the two are stored after; none: gone from the table
    };
    const QList<Case> cases{
        {false, "a/Work", false, {"a move INBOX -> Work"}, "a/Work", "b/INBOX"},
        // The copy goes into b's Work; without a Trash the original is deleted for good.
        {false, "b/Work", true, {"a rawMessage INBOX", "a deletePermanently INBOX", "b appendRaw Work -> Work"},
         std::nullopt, "b/INBOX"},
        // One of them leaves its account: b2 is copied across, a1 moves within.
        {true, "a/Work", true,
         {"a appendRaw Work -> Work", "a move INBOX -> Work", "b rawMessage INBOX", "b deletePermanently INBOX"},
         "a/Work", std::nullopt},
        // No such folder: not taken for the same account, and nothing moves.
        {false, "gone/Folder", true, {}, "a/INBOX", "b/INBOX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        Scene s(*this, true);
        const QStringList ids = c.secondToo ? QStringList{s.a1, s.b2} : QStringList{s.a1};
        runTask(s.choices.moveToPickedFolder(ids, c.folder));
        QStringList calls = s.calls(), expected = c.calls;
        calls.sort();
        expected.sort();
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(s.folderOf(s.a1), c.a1At);
        EXPECT_EQ(s.folderOf(s.b2), c.b2At);
        // Remembered before the servers were asked, and in any case once picked.
        if (!c.calls.isEmpty()) {
            ASSERT_TRUE(s.recentAtMove);
            EXPECT_EQ(s.recentAtMove->value(0), c.folder);
        }
        EXPECT_EQ(prefs->recentMoveFolders().value(0), c.folder);
        ASSERT_EQ(s.counted.size(), 1);
        EXPECT_EQ(s.counted[0].value("acrossAccounts").toBool(), c.acrossAccounts);
    }
    // The sender's usual folder is the last one picked for their mail; the others are recent.
    Scene s(*this, true);
    EXPECT_EQ(s.choices.hintForFolder(makeFolder("gone/Folder", "gone"), {s.a1}), store::MoveHint::usual);
    EXPECT_EQ(s.choices.hintForFolder(folders[1], {s.a1}), store::MoveHint::recent);
}

TEST_F(MoveChoicesOwnerTest, OtherAccountsAreOfferedOnlyWhenTheyTakeMovesIn)
{
    auto ids = [](const QList<MailFolder> &list) {
        QStringList out;
        for (const MailFolder &f : list)
            out.append(f.id());
        return out;
    };
    Scene s(*this, false);
    EXPECT_EQ(ids(s.choices.moveFolderChoices({s.a1}, QString(), true)), QStringList{"a/Work"});
    // Another account is offered once its session takes raw messages in.
    auto session = std::make_shared<FakeSession>();
    session->appendsRaw = false;
    s.directory.putSession("b", session);
    EXPECT_EQ(ids(s.choices.moveFolderChoices({s.a1}, QString(), true)), QStringList{"a/Work"});
    session->appendsRaw = true;
    EXPECT_EQ(ids(s.choices.moveFolderChoices({s.a1}, QString(), true)), (QStringList{"a/Work", "b/INBOX", "b/Work"}));
    EXPECT_EQ(ids(s.choices.moveFolderChoices({s.a1}, QString(), false)), QStringList{"a/Work"});
}

} // namespace
} // namespace qb::test
