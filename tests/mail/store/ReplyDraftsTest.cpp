// Drafted replies on their own, over a scripted store side: the written
// text goes above the reply's quote and is saved once; no text, or a
// message gone while its body loaded, saves nothing.

#include "StoreFixture.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/ReplyDrafts.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

TEST(ReplyDraftsTest, TheWrittenTextGoesAboveTheQuoteAndNothingIsSavedWithoutTextOrMessage)
{
    const struct {
        const char *name;
        std::optional<QString> written;
        bool goneWhileLoading;
        std::optional<QString> saved;   // the saved draft's body
    } cases[] = {
        {"written", QStringLiteral("  Yes, Tuesday works.\n"), false, QStringLiteral("Yes, Tuesday works.\n> quote")},
        {"only blanks", QStringLiteral(" \n "), false, std::nullopt},
        {"no answer", std::nullopt, false, std::nullopt},
        {"gone while its body loaded", QStringLiteral("Yes"), true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MailMessage asking = makeMessage("a/INBOX", 1, "a");
        bool stored = true;
        QList<Draft> saves;
        BackgroundTasks background;
        ReplyDrafts::Host host;
        host.isOn = [] { return true; };
        host.asks = [](const MailMessage &) { return true; };
        host.loadBodies = [&](QStringList) -> QCoro::Task<void> {
            stored = !c.goneWhileLoading;
            co_return;
        };
        host.loadBody = [](QString) -> QCoro::Task<void> { co_return; };
        host.message = [&](const QString &) { return stored ? std::optional<MailMessage>(asking) : std::nullopt; };
        host.write = [&](MailMessage) -> QCoro::Task<std::optional<QString>> { co_return c.written; };
        host.reply = [](const MailMessage &) {
            Draft d;
            d.body = QStringLiteral("> quote");
            return std::optional<Draft>(d);
        };
        host.saveDraft = [&](Draft d) -> QCoro::Task<Draft> {
            saves.append(d);
            co_return d;
        };
        ReplyDrafts drafts(std::move(host), background);
        drafts.draftFor({asking});
        EXPECT_EQ(drafts.drafted(), QSet<QString>{asking.id()});
        ASSERT_TRUE(waitUntil([&] {
            return background.allFinished();
        }));
        ASSERT_EQ(saves.size(), c.saved ? 1 : 0);
        if (c.saved) {
            EXPECT_EQ(saves[0].body, *c.saved);
        }
        // Asked again in this run: never a second reply.
        drafts.draftFor({asking});
        EXPECT_EQ(background.keptCount(), 1);
    }
}

} // namespace
} // namespace qb::test
