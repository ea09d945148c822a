// Searching on its own, over a scripted store side and the real notices and
// moves: server finds are stored through the store and leave with the text
// that brought them (the selected one stays), and an owner gone while its
// servers answer takes no answer.

#include "StoreFixture.h"
#include "SmallOwners.h"
#include "StoredMoves.h"

#include "mail/store/StoreSignals.h"
#include "mail/store/Searches.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <QThreadPool>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using Part = Searches::Part;

struct SearchScene : ListForgets, MessageCommits, FoundPreviews {
    StoreTuning tuning;
    QThreadPool pool;
    BackgroundTasks background;
    const QSet<QString> unlanded;   // no move waits for its server
    MailFolder inbox = makeFolder("a/INBOX", "a", MailFolder::Role::inbox);
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    StoredMessages stored;
    StoreSignals storeSignals;   // what the search announces, kept in `told`
    QList<Part> told;
    QList<QSet<QString>> removed;
    int storings = 0;
    StoreDirectory directory;
    ChosenMailbox chosen{directory, Mailbox::folder(inbox.id())};
    ShownNotices shown{directory};
    // The moves a sender's mail is deleted through, over the stored messages.
    StoredMoves moves{directory, shown, chosen.owner, stored, background, tuning};
    std::unique_ptr<Searches> search;

    SearchScene()
    {
        directory.setAccounts({makeAccount("a", "ann@example.com")});
        directory.setFolders({inbox});
        directory.putSession("a", session);
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](Part part) { told.append(part); });
        search = std::make_unique<Searches>(
            storeSignals, *this, *this, *this,
            StoreGround{background, directory, stored, moves.listing, tuning, shown.owner, moves.underway}, chosen.owner,
            moves.owner, unlanded, nullptr, &pool);
    }
    ~SearchScene() { pool.waitForDone(); }

    void forgetLists() override {}
    void changeMessages(store::ChangeHints, const Change &change) override { change(stored); }
    void removeStored(const QSet<QString> &ids) override
    {
        removed.append(ids);
        stored.removeIDs(ids);
    }
    // Each storing of server finds asks for their previews once.
    QCoro::Task<void> loadFoundPreviews(QList<MailMessage>, MailFolder) override
    {
        ++storings;
        co_return;
    }
};

TEST(SearchesTest, ServerFindsAreStoredThroughTheStoreAndLeaveWithTheirTextButTheSelectedOne)
{
    SearchScene scene;
    const MailMessage held = makeMessage("a/INBOX", 1, "a");
    scene.stored.append(held);
    scene.session->searchHits["INBOX"] = {makeRemote(1, "held"), makeRemote(2, "found"), makeRemote(3, "picked")};
    Searches &search = *scene.search;
    search.setSearchText("  hit ");
    EXPECT_EQ(search.query(), "hit");
    runTask(search.searchServer(100, 30s));
    EXPECT_EQ(search.serverMatches(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}));
    EXPECT_EQ(search.addedBySearch(), (QSet<QString>{"a/INBOX|2", "a/INBOX|3"}));   // the held one was not brought
    EXPECT_EQ(scene.storings, 1);
    EXPECT_FALSE(search.isSearchingServer());

    scene.chosen.owner.setSelection({"a/INBOX|3"});
    scene.told.clear();
    search.setSearchText("other");
    EXPECT_EQ(scene.removed, QList<QSet<QString>>{QSet<QString>{"a/INBOX|2"}});
    EXPECT_TRUE(scene.stored.contains("a/INBOX|1"));
    EXPECT_TRUE(scene.stored.contains("a/INBOX|3"));
    EXPECT_TRUE(search.addedBySearch().isEmpty());
    EXPECT_TRUE(search.serverMatches().isEmpty());
    EXPECT_EQ(scene.told.first(), Part::searchQuery);
    EXPECT_TRUE(scene.told.contains(Part::serverMatches));
}

TEST(SearchesTest, AnOwnerGoneWhileItsServersAnswerTakesNoAnswer)
{
    SearchScene scene;
    scene.session->searchDelay = 150ms;
    scene.session->searchHits["INBOX"] = {makeRemote(7, "late")};
    scene.search->setSearchText("late");
    bool ended = false;
    [](Searches *search, bool *done) -> QCoro::Task<void> {
        co_await search->searchServer(100, 30s);
        *done = true;
    }(scene.search.get(), &ended);
    ASSERT_TRUE(scene.search->isSearchingServer());
    scene.told.clear();
    scene.search.reset();
    EXPECT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(scene.storings, 0);
    EXPECT_TRUE(scene.told.isEmpty());
}

} // namespace
} // namespace qb::test
