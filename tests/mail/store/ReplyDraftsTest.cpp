// Drafted replies on their own, over real stored messages, body loading and
// draft making, and a scripted store side for the rest: the written text
// goes above the reply's quote of the whole body and is saved once; no
// text, or a message gone while its body loaded, saves nothing.

#include "BodySession.h"
#include "SmallOwners.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/ReplyDrafts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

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
        QList<Draft> saves;
        BackgroundTasks background;
        ReplyDrafts::Host host;
        host.isOn = [] { return true; };
        host.asks = [](const MailMessage &) { return true; };
        host.saveDraft = [&](Draft d) -> QCoro::Task<Draft> {
            saves.append(d);
            co_return d;
        };
        // The message's body comes from its server; it may go meanwhile.
        StoreDirectory directory;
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
        DraftMaking drafting(directory, bodies.notices.owner, bodies.chosen.owner, messages, hooks,
                             bodies.owner, bodies.attachments, bodies.writes.owner, bodies.tuning);
        ReplyDrafts drafts(std::move(host), background, bodies.owner, messages, hooks, directory, drafting);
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
            const Draft reply = Compose::reply(*loaded, false, *directory.account("a"), drafting.addsSignature());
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
