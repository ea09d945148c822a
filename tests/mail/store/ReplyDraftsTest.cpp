// Drafted replies on their own, over real stored messages, body loading and
// draft making and settings, a scripted Drafts folder and Smart Inbox: the written text
// goes above the reply's quote of the whole body and is saved once; no
// text, or a message gone while its body loaded, saves nothing.

#include "BodySession.h"
#include "SmallOwners.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/ReplyDrafts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"

#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// The Drafts folder's side: each reply saved, as asked.
struct SavedReplies : DraftCopies {
    QList<Draft> saves;
    QCoro::Task<Draft> saveDraft(Draft draft) override
    {
        saves.append(draft);
        co_return draft;
    }
    QCoro::Task<void> discardSavedDraft(Draft) override { co_return; }
    QCoro::Task<MailFolder> draftsFolder(MailAccount, std::shared_ptr<MailSession>) override
    {
        co_return makeFolder("a/Drafts", "a", MailFolder::Role::drafts);
    }
};

TEST(ReplyDraftsTest, TheWrittenTextGoesAboveTheQuoteAndNothingIsSavedWithoutTextOrMessage)
{
    const struct {
        const char *name;
        std::optional<QString> written;
        bool goneWhileLoading;
        std::optional<QString> saved;   // what the saved draft's body begins with, above the reply
    } cases[] = {
        {"written", QStringLiteral("  Yes, Tuesday works.\n"), false, QStringLiteral("Yes, Tuesday works.\n")},
        {"only blanks", QStringLiteral(" \n "), false, std::nullopt},
        {"no answer", std::nullopt, false, std::nullopt},
        {"gone while its body loaded", QStringLiteral("Yes"), true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MailMessage asking = makeMessage("a/INBOX", 1, "a");
        StoredMessages messages;
        messages.append(asking);
        store::StoreHooks hooks;
        hooks.writesReply = [&](MailMessage) -> QCoro::Task<std::optional<QString>> { co_return c.written; };
        SavedReplies saved;
        QList<Draft> &saves = saved.saves;
        BackgroundTasks background;
        StoreAnswers asks;   // every message asks for a reply
        // Drafting replies is on.
        QTemporaryDir dir;
        UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
        MailPreferences prefs(defaults);
        prefs.setDraftsRepliesWithAI(true);
        // The message's body comes from its server; it may go meanwhile.
        StoreDirectory directory(&prefs);
        directory.setAccounts({makeAccount("a", "ann@example.com")});
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX"))});
        auto session = std::make_shared<BodySession>();
        session->stored["INBOX"].insert(1, textBody(QStringLiteral("Can we meet on Tuesday?")));
        session->whileAsking = [&] {
            if (c.goneWhileLoading)
                messages.removeIDs({asking.id()});
        };
        directory.putSession("a", session);
        LoadedBodies bodies(directory, messages, &messages);
        DraftMaking drafting(StoreGround{bodies.background, directory, messages, bodies.state, bodies.tuning,
                                         bodies.notices.owner, bodies.underway},
                             bodies.chosen.owner, hooks, bodies.owner, bodies.attachments, bodies.writes.owner);
        ReplyDrafts drafts(asks, background, bodies.owner, messages, hooks, directory, drafting, saved);
        drafts.draftFor({asking});
        EXPECT_EQ(drafts.drafted(), QSet<QString>{asking.id()});
        ASSERT_TRUE(waitUntil([&] {
            return background.allFinished();
        }));
        ASSERT_EQ(saves.size(), c.saved ? 1 : 0);
        if (c.saved) {
            // The reply the message's account makes, its quote of the whole body below the text.
            const MailMessage *loaded = messages.find(asking.id());
            ASSERT_TRUE(loaded);
            const Draft reply = Compose::reply(*loaded, false, *directory.account("a"), drafting.addsSignature(), {});
            EXPECT_TRUE(reply.body.contains(QStringLiteral("> Can we meet on Tuesday?"))) << reply.body.toStdString();
            EXPECT_EQ(saves[0].body, *c.saved + reply.body);
            EXPECT_EQ(saves[0].to, reply.to);
        }
        // Asked again in this run: never a second reply.
        drafts.draftFor({asking});
        EXPECT_EQ(background.keptCount(), 1);
    }
}

} // namespace
} // namespace qb::test
