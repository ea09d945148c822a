// What listing keeps per account and folder, on its own: a setter tells
// only of a real change, the save marks follow every change of a folder's
// listing values, and counts take in only the stored messages the server
// counted, walking a folder again only when its members changed.

#include "SmallOwners.h"
#include "StoreFixture.h"

#include "mail/store/FolderSyncState.h"
#include "mail/store/StoredMessages.h"

#include <QMetaEnum>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using Change = FolderSyncState::Change;

struct StateScene {
    HeardSyncState heard;
    QList<Change> &told = heard.told;
    FolderSyncState state{heard};
};

TEST(FolderSyncStateTest, SettersTellOnlyOfARealChange)
{
    using store::AccountStatus;
    struct Case {
        const char *name;
        Change change;
        std::function<void(FolderSyncState &)> set;
        std::function<void(FolderSyncState &)> setOther;   // a different value
    };
    const QList<Case> cases = {
        {"status", Change::status, [](auto &s) { s.setStatus("a", AccountStatus::ready()); },
         [](auto &s) { s.setStatus("a", AccountStatus::failed("No")); }},
        {"status gone", Change::status, [](auto &s) { s.setStatus("a", std::nullopt); },
         [](auto &s) { s.setStatus("a", AccountStatus::connecting()); }},
        {"listed at", Change::listedAt, [](auto &s) { s.setListedAt("f", Date(1000)); },
         [](auto &s) { s.setListedAt("f", Date(2000)); }},
        {"total", Change::totals, [](auto &s) { s.setTotal("f", 4); }, [](auto &s) { s.setTotal("f", 5); }},
        {"total gone", Change::totals, [](auto &s) { s.setTotal("f", std::nullopt); },
         [](auto &s) { s.setTotal("f", 0); }},
        {"counts", Change::folderCounts,
         [](auto &s) { s.setFolderCounts({{"f", store::CountedFolder{FolderCounts{3, 1, 9}, Date(), {}, 0}}}); },
         [](auto &s) { s.setFolderCounts({}); }},
        {"loading", Change::loadingFolders, [](auto &s) { s.setLoadingFolders({"f"}); },
         [](auto &s) { s.setLoadingFolders({}); }},
        {"loading older", Change::loadingOlder, [](auto &s) { s.setLoadingOlder({"f"}); },
         [](auto &s) { s.setLoadingOlder({"f", "g"}); }},
        {"starred", Change::isLoadingStarred, [](auto &s) { s.setIsLoadingStarred(true); },
         [](auto &s) { s.setIsLoadingStarred(false); }},
        {"progress", Change::refreshProgress,
         [](auto &s) { s.setRefreshProgress(store::RefreshProgress{QUuid(), {}, {"f"}, 1}); },
         [](auto &s) { s.modifyRefreshProgress([](auto &p) { p->waiting.clear(); }); }},
        {"codes", Change::loginCodeArrivals, [](auto &s) { s.setLoginCodeArrivals({store::LoginCodeArrival{"m"}}); },
         [](auto &s) { s.setLoginCodeArrivals({}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StateScene scene;
        // A first setting that changes nothing ("gone" cases) tells nothing.
        c.set(scene.state);
        const qsizetype first = scene.told.size();
        c.set(scene.state);
        EXPECT_EQ(scene.told.size(), first);   // the same value again
        c.setOther(scene.state);
        ASSERT_EQ(scene.told.size(), first + 1);
        EXPECT_EQ(scene.told.last(), c.change);
        for (const Change told : std::as_const(scene.told))
            EXPECT_EQ(told, c.change);
    }
}

TEST(FolderSyncStateTest, ModifyingTheProgressToItselfTellsNothing)
{
    StateScene scene;
    scene.state.setRefreshProgress(store::RefreshProgress{QUuid(), {}, {"f", "g"}, 2});
    scene.told.clear();
    scene.state.modifyRefreshProgress([](auto &p) { p->waiting.remove("absent"); });
    EXPECT_TRUE(scene.told.isEmpty());
    scene.state.modifyRefreshProgress([](auto &p) { p.reset(); });
    EXPECT_EQ(scene.told, QList<Change>{Change::refreshProgress});
    EXPECT_FALSE(scene.state.refreshProgress());
}

// A total, UID validity or MODSEQ changed since the save marks the folder,
// also when the value is the one there was: the save compares signatures.
TEST(FolderSyncStateTest, ListingValuesMarkTheirFolderForTheSave)
{
    const QList<std::pair<const char *, std::function<void(FolderSyncState &)>>> cases = {
        {"total", [](auto &s) { s.setTotal("f", 3); }},
        {"no total", [](auto &s) { s.setTotal("f", std::nullopt); }},
        {"uid validity", [](auto &s) { s.setUIDValidity("f", 7); }},
        {"modseq", [](auto &s) { s.setModSeq("f", 12); }},
        {"no modseq", [](auto &s) { s.setModSeq("f", std::nullopt); }},
    };
    for (const auto &[name, set] : cases) {
        SCOPED_TRACE(name);
        StateScene scene;
        set(scene.state);
        EXPECT_EQ(scene.state.saved().touched, QSet<QString>{"f"});
        scene.state.saved().touched.clear();
        set(scene.state);
        EXPECT_EQ(scene.state.saved().touched, QSet<QString>{"f"});
    }
    StateScene scene;
    scene.state.setUIDValidity("f", 7);
    scene.state.setModSeq("f", 12);
    EXPECT_EQ(scene.state.uidValidity("f"), 7u);
    EXPECT_EQ(scene.state.modSeqs().value("f"), 12u);
    EXPECT_FALSE(scene.state.uidValidity("g"));
    scene.state.setUIDValidity("f", std::nullopt);
    EXPECT_FALSE(scene.state.uidValidity("f"));
    EXPECT_TRUE(scene.told.isEmpty());   // none of these is observed
}

// Covered: below the server's next UID, or (without UIDs) dated no later
// than the ask. A folder is walked again only after its members changed;
// counts put anew are walked again at once.
TEST(FolderSyncStateTest, CountsCoverWhatTheServerCountedOnce)
{
    StateScene scene;
    StoredMessages messages;
    const Date asked = Date::now();
    messages.append(makeMessage("a/INBOX", 49, "a"));
    messages.append(makeMessage("a/INBOX", 50, "a"));
    messages.append(makeMessage("a/INBOX", 51, "a", 0, [](auto &f) { f.isUnread = false; }));
    messages.append(makeMessage("a/Sent", 3, "a", 2));
    scene.state.setFolderCounts({
        {"a/INBOX", store::CountedFolder{FolderCounts{10, 4, 52}, asked, {}, 0}},
        {"a/Sent", store::CountedFolder{FolderCounts{1, 0, std::nullopt}, asked, {}, 0}},
    });
    scene.told.clear();

    scene.state.adjustCounts(messages);
    const auto inbox = scene.state.folderCounts().value("a/INBOX");
    EXPECT_EQ(inbox.covered, (QSet<QString>{"a/INBOX|49", "a/INBOX|50", "a/INBOX|51"}));
    EXPECT_EQ(inbox.coveredUnread, 2);
    EXPECT_EQ(scene.state.folderCounts().value("a/Sent").covered, QSet<QString>{"a/Sent|3"});
    EXPECT_EQ(scene.told, QList<Change>{Change::folderCounts});

    // Nothing new: no walk tells.
    scene.told.clear();
    scene.state.adjustCounts(messages);
    EXPECT_TRUE(scene.told.isEmpty());

    // A message above the next UID joins: the folder is walked, nothing is covered.
    messages.append(makeMessage("a/INBOX", 52, "a"));
    scene.state.adjustCounts(messages);
    EXPECT_EQ(scene.state.folderCounts().value("a/INBOX").covered.size(), 3);
    EXPECT_TRUE(scene.told.isEmpty());

    // New counts of the folder, put untold, are walked at the next pass.
    scene.state.putCounts("a/INBOX", store::CountedFolder{FolderCounts{11, 5, 53}, asked, {}, 0});
    EXPECT_TRUE(scene.told.isEmpty());
    scene.state.adjustCounts(messages);
    EXPECT_EQ(scene.state.folderCounts().value("a/INBOX").covered.size(), 4);
    EXPECT_EQ(scene.state.folderCounts().value("a/INBOX").coveredUnread, 3);
    EXPECT_EQ(scene.told, QList<Change>{Change::folderCounts});
}

class FolderSyncStateStoreTest : public StoreTest {};

// The store tells its observers each change of its listing state under the
// property of the same name.
TEST_F(FolderSyncStateStoreTest, TheStoreTellsEachChangeUnderItsProperty)
{
    using P = MailStore::Property;
    MailStore &s = makeStore();
    QList<P> told;
    QObject::connect(&s.storeSignals(), &StoreSignals::changed, [&](P p) { told.append(p); });
    FolderSyncState &state = s.folderSyncState();
    const QList<std::pair<P, std::function<void()>>> cases = {
        {P::status, [&] { state.setStatus("a", store::AccountStatus::ready()); }},
        {P::listedAt, [&] { state.setListedAt("f", Date(5)); }},
        {P::totals, [&] { state.setTotal("f", 2); }},
        {P::folderCounts, [&] { state.setFolderCounts({{"f", {}}}); }},
        {P::loadingFolders, [&] { state.setLoadingFolders({"f"}); }},
        {P::loadingOlder, [&] { state.setLoadingOlder({"f"}); }},
        {P::isLoadingStarred, [&] { state.setIsLoadingStarred(true); }},
        {P::refreshProgress, [&] { state.setRefreshProgress(store::RefreshProgress{}); }},
        {P::loginCodeArrivals, [&] { state.setLoginCodeArrivals({store::LoginCodeArrival{"m"}}); }},
    };
    for (const auto &[property, change] : cases) {
        told.clear();
        change();
        EXPECT_EQ(told, QList<P>{property}) << QMetaEnum::fromType<P>().valueToKey(int(property));
    }
}

} // namespace
} // namespace qb::test
