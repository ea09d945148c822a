// Merging a folder's listing into the stored messages: which stored messages
// a page replaces, what the merge keeps, UIDVALIDITY changes, and a listing
// taken through a scripted session.

#include "StoreFixture.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListedWindow.h"
#include "mail/store/ListingComparison.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/TellPacer.h"
#include "mail/store/FolderListing.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/ListState.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

namespace {

// Baseline for the table of cases below: a page of folder "f" reaching down to UID 10, with no
// gap, pins, selection, kept moves or fetched messages. A case changes just the fields it is
// about, so an outcome can be traced to that one difference.
listing::Context windowContext()
{
    listing::Context c;
    c.folderID = QStringLiteral("f");
    c.oldestListed = 10;
    c.bound = 10;
    // Two clocks are in play. Fetch-ahead times are measured against listingStart, while the wait
    // of a sent copy is measured against the calendar time in now. A case that offsets the wrong
    // one would test nothing.
    c.listingStart = ContinuousClock::now();
    c.now = Date::now();
    c.mergedMessageIDs = {QStringLiteral("<server-copy@example.com>")};
    return c;
}

} // namespace

// Checks replacesStored one stored message at a time. True means the page takes the message's
// place, so the message goes unless the page brings it again; false means it stays whatever the
// page holds.
TEST(ListingComparison, WhichStoredMessagesAPageReplaces)
{
    using Edit = std::function<void(MailMessageFields &)>;
    using Tweak = std::function<void(listing::Context &)>;
    // A copy without a UID is still addressed by id: the cases build it with UID 0, so its key in
    // sendingCopies is "f|0" even after the field is reset.
    const auto noUID = [](MailMessageFields &f) { f.uid.reset(); };
    struct Case {
        const char *name;
        quint32 uid;
        Edit edit;
        Tweak tweak;
        bool replaced;
    };
    const QList<Case> cases = {
        {"another folder's message", 12, [](auto &f) { f.folderID = "g"; }, {}, false},
        {"inside the window", 12, {}, {}, true},
        {"at the oldest listed UID", 10, {}, {}, true},
        {"below the window without a gap", 4, {}, {}, false},
        {"below the window past a gap", 4, {}, [](auto &c) { c.gap = true; }, true},
        {"starred past a gap", 4, [](auto &f) { f.isFlagged = true; }, [](auto &c) { c.gap = true; }, false},
        {"pinned past a gap", 4, {}, [](auto &c) { c.gap = true; c.pins = {"a|<f.4@example.com>"}; }, false},
        {"selected past a gap", 4, {}, [](auto &c) { c.gap = true; c.selection = {"f|4"}; }, false},
        {"move kept for retry", 12, {}, [](auto &c) { c.keptMoves = {"f|12"}; }, false},
        {"fetched ahead and listed", 12, {}, [](auto &c) { c.fetchedAhead = {"f|12"}; c.listedIDs = {"f|12"}; }, true},
        {"fetched ahead under another id, its Message-ID listed", 3, {},
         [](auto &c) { c.fetchedAhead = {"f|3"}; c.listedMessageIDs = {"<f.3@example.com>"}; }, true},
        {"fetched ahead during the listing", 12, {},
         [](auto &c) { c.fetchedAhead = {"f|12"}; c.fetchedAheadAt = {{"f|12", c.listingStart}}; }, false},
        {"fetched ahead before the listing, above the bound", 12, {},
         [](auto &c) { c.fetchedAhead = {"f|12"}; c.fetchedAheadAt = {{"f|12", c.listingStart - std::chrono::seconds(5)}}; }, true},
        {"fetched ahead before the listing, below the bound", 4, {},
         [](auto &c) { c.fetchedAhead = {"f|4"}; c.fetchedAheadAt = {{"f|4", c.listingStart - std::chrono::seconds(5)}}; }, false},
        {"sent copy waiting, server copy not listed", 0, noUID,
         [](auto &c) { c.sendingCopies = {{"f|0", c.now.addingSeconds(600)}}; }, false},
        {"sent copy waiting, server copy listed", 0,
         [](auto &f) { f.uid.reset(); f.messageID = "<server-copy@example.com>"; },
         [](auto &c) { c.sendingCopies = {{"f|0", c.now.addingSeconds(600)}}; }, true},
        {"sent copy whose wait passed", 0, noUID,
         [](auto &c) { c.sendingCopies = {{"f|0", c.now.addingSeconds(-1)}}; }, true},
        {"no UID, not a sent copy", 0, noUID, {}, true},
        {"an empty page", 4, {}, [](auto &c) { c.oldestListed.reset(); }, true},
    };
    for (const Case &c : cases) {
        // Built anew for each case, because a tweak writes into it and would otherwise carry over
        // to the next row.
        listing::Context context = windowContext();
        // Rows that need no tweak leave an empty std::function, and calling one throws
        // std::bad_function_call.
        if (c.tweak)
            c.tweak(context);
        const MailMessage m = makeMessage("f", c.uid, "a", 0, c.edit);
        EXPECT_EQ(listing::replacesStored(m, context), c.replaced) << c.name;
    }
}

// Covers the three small questions a merge asks of a page: its lowest UID, the bound under which
// it proves nothing, and whether stored mail is cut off from it.
TEST(ListingComparison, WindowBoundsAndGap)
{
    FolderPage page;
    EXPECT_FALSE(listing::oldestListed(page));
    // With no messages and a total of 0 the bound is 0: the page speaks for the whole folder, so
    // no stored UID lies under it.
    EXPECT_EQ(listing::bound(page, std::nullopt), std::optional<quint32>(0));   // the folder is empty
    page.total = 5;
    // The total says five messages exist but none came, so the page cannot tell how far down it
    // reaches and there is no bound.
    EXPECT_FALSE(listing::bound(page, std::nullopt));   // an empty page of a folder that is not
    // 0xF0000000 does not fit a signed 32-bit integer. Compared as signed it would be negative and
    // win as the oldest, instead of 30.
    page.messages = {makeRemote(40, "a"), makeRemote(0xF0000000u, "b"), makeRemote(30, "c")};
    EXPECT_EQ(listing::oldestListed(page), std::optional<quint32>(30));

    // Both UIDs lie under 30, the lowest listed one. Even 29, its direct neighbour, counts as
    // separated, since UIDs may skip and nothing stored reaches into the window.
    const QList<MailMessage> below = {makeMessage("f", 7, "a"), makeMessage("f", 29, "a")};
    EXPECT_TRUE(listing::separatedByGap(below, {}, 30));
    // A message fetched ahead above the window takes no part; one stored in it closes the gap.
    EXPECT_TRUE(listing::separatedByGap(below + QList{makeMessage("f", 50, "a")}, {"f|50"}, 30));
    // The edge is inclusive: a stored message at exactly the oldest listed UID is enough to
    // connect old and new mail.
    EXPECT_FALSE(listing::separatedByGap(below + QList{makeMessage("f", 30, "a")}, {}, 30));
    // UIDs compare unsigned.
    EXPECT_FALSE(listing::separatedByGap({makeMessage("f", 0xF0000001u, "a")}, {}, 30));
    // With nothing stored there is no older stretch to be cut off from, so no gap is reported.
    EXPECT_FALSE(listing::separatedByGap({}, {}, 30));
}

// The listed window a listing leaves: a newest page joins it only when it
// reaches into it; changes join it only when asked from inside it.
TEST(ListingComparison, TheListedWindowAfterAListing)
{
    using W = store::ListedWindow;
    // The total defaults to 500 so that a page counts as part of a larger folder; the empty-folder
    // row passes 0. A value in listedAbove turns the page from a newest page into an answer
    // listing changes above that UID.
    const auto pageOf = [](QList<quint32> uids, std::optional<quint32> listedAbove = std::nullopt, qint64 total = 500) {
        FolderPage p;
        p.uidValidity = 7;
        p.total = total;
        p.listedAbove = listedAbove;
        for (quint32 uid : uids)
            p.messages.append(makeRemote(uid, "m"));
        return p;
    };
    // UIDVALIDITY 7 and the stretch from UID 100 to 200. In the rows below the last flag stays
    // true just where the lower end 100 is kept, and is false where the page sets a new lower end.
    const W known{7, 100, 200, true};
    // A newest page with lowest UID 180 reaches into 100 to 200, so the result runs from 100 to
    // 230. One starting at 201 misses it by one and starts a window of its own, as do a gap or
    // another UIDVALIDITY. Changes asked above 200 raise the top to 240 but leave the bottom at
    // 100, although UID 1 is among them. Asked above 250, they leave the window as it was, because
    // 201 to 250 was not covered.
    const struct {
        const char *name;
        FolderPage page;
        std::optional<W> known;
        bool gap;
        std::optional<W> after;
    } rows[] = {
        {"first listing", pageOf({151, 200, 170}), std::nullopt, false, W{7, 151, 200, false}},
        {"new mail within a page", pageOf({180, 230}), known, false, W{7, 100, 230, true}},
        {"a page that reaches lower", pageOf({90, 210}), known, false, W{7, 90, 210, false}},
        {"a page above the window", pageOf({201, 260}), known, false, W{7, 201, 260, false}},
        {"a gap", pageOf({150, 260}), known, true, W{7, 150, 260, false}},
        {"another UIDVALIDITY", pageOf({150, 160}), W{6, 1, 200, true}, false, W{7, 150, 160, false}},
        {"an empty folder", pageOf({}, std::nullopt, 0), known, false, std::nullopt},
        {"changes from inside", pageOf({1, 150, 200, 240}, 200), known, false, W{7, 100, 240, true}},
        // The catch-up took in 250 first: the stretch between was not asked.
        {"changes from above", pageOf({150, 250, 260}, 250), known, false, known},
        {"changes without a window", pageOf({150, 260}, 150), std::nullopt, false, std::nullopt},
    };
    for (const auto &row : rows) {
        // Puts the row's name into a failure message; the compared windows alone would not tell
        // which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(W::afterListing(row.page, row.known, row.gap), row.after);
    }
}

// The merge takes from the server what a listing carries and from the store what it lacks. The
// second half checks that the change test ignores bodies, so that loading one does not count as
// new mail state.
TEST(ListingComparison, MergeKeepsWhatTheStoreKnewAndBodiesStayOutOfTheChangeTest)
{
    const MailFolder folder = makeFolder("f", "a");
    RemoteMessage r = makeRemote(12, "Hello");
    r.isFlagged = true;
    // The stored copy has the details that the listed one lacks, and is neither starred nor read.
    // That lets each expectation below show which side a value came from.
    const MailMessage stored = makeMessage("f", 12, "a", 0, [](auto &f) {
        f.snippet = "kept preview";
        f.hasAttachments = true;
        f.body = "the body";
        f.isBodyLoaded = true;
        f.gmailLabels = QStringList{"Work"};
    });

    // The third argument says that the message was read here, which wins over the server's unread
    // state. An empty last argument means the page vouches for the flags of its messages, so the
    // star comes through.
    const MailMessage merged = listing::mergeListed(listedMessage(r, folder), &stored, true, std::nullopt);
    EXPECT_EQ(merged->subject, "Hello");
    EXPECT_TRUE(merged->isFlagged);
    EXPECT_FALSE(merged->isUnread);   // read here, not yet on the server
    EXPECT_EQ(merged->snippet, "kept preview");
    EXPECT_TRUE(merged->hasAttachments);
    EXPECT_EQ(merged->body, "the body");
    EXPECT_EQ(merged->gmailLabels, QStringList{"Work"});

    // Flags the page did not read stay as stored.
    const MailMessage unvouched =
        listing::mergeListed(listedMessage(r, folder), &stored, false, std::set<quint32>{99});
    EXPECT_FALSE(unvouched->isFlagged);
    EXPECT_TRUE(unvouched->isUnread);

    // A loaded body alone is no change; a flag is.
    const MailMessage bodiless = listing::listingForm(merged);
    EXPECT_FALSE(listing::changesFolder({bodiless}, {merged}));
    // The same message twice on one side is no change, so the test cannot rest on comparing
    // counts.
    EXPECT_FALSE(listing::changesFolder({merged, merged}, {merged}));
    EXPECT_TRUE(listing::changesFolder({unvouched}, {merged}));
    EXPECT_TRUE(listing::changesFolder({}, {merged}));
}

// Runs listings against a real store. Account "a" gets a scripted session, while "b" has none,
// which the reload test uses for its refusal.
class ListingStoreTest : public StoreTest {
protected:
    // The store must exist before the session is handed to it, and the accounts are in place
    // before a session is filed under "a".
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore(true);
        standardAccounts();
        session = std::make_shared<FakeSession>();
        store->sessions().put("a", session);
    }
    // The total is passed separately because a folder can hold more messages than its page lists,
    // and the merge uses both.
    FolderPage page(quint32 uidValidity, QList<RemoteMessage> messages, qint64 total)
    {
        FolderPage p;
        p.uidValidity = uidValidity;
        p.messages = std::move(messages);
        p.total = total;
        return p;
    }
    // Fetches up to 50 recent messages and merges them without going through reload, so a test
    // sees the outcome of the comparison itself. The folder ID must be known, since the lookup is
    // dereferenced unchecked.
    FolderListing::Outcome listFromServer(const QString &folderID)
    {
        const MailFolder folder = *store->directory().folder(folderID);
        // Taken before the fetch, so that whatever reaches the store while the server answers
        // counts as newer than the listing.
        const auto start = ContinuousClock::now();
        const FolderPage listed = runTask(session->recentMessages(folder.path, 50));
        auto outcome = store->folderListing().compareListing(folder, listed, start);
        // compareListing may hand over a hold on the store's announcements, and the caller has to
        // give it back. The outcome keeps its value after the release, so a test can still ask
        // whether there was one.
        if (outcome.tellHold)
            store->tells().releaseHold(*outcome.tellHold);
        return outcome;
    }
    // Keeps the store's own order within the folder, unsorted, so expectations also fix where
    // merged messages land: kept older mail first, then the page in its listed order.
    QStringList folderIDs(const QString &folderID)
    {
        QStringList out;
        for (const auto s : store->storedMessages().inFolder(folderID))
            out.append(store->storedMessages().at(s).id());
        return out;
    }
    // Shared with the store, so pages and failures scripted here after SetUp still reach its
    // listings.
    std::shared_ptr<FakeSession> session;
};

TEST_F(ListingStoreTest, ListingReplacesTheWindowKeepsOlderMailAndARepeatChangesNothing)
{
    MailStore &s = *store;
    // UID 3 lies under the window, 15 falls inside it but is not listed, and 20 is listed and
    // already has a preview and a body. The message of "b" shows that the merge stays in its
    // folder.
    put({makeMessage("a/INBOX", 3, "a"), makeMessage("a/INBOX", 15, "a"),
         makeMessage("a/INBOX", 20, "a", 0, [](auto &f) {
             f.snippet = "preview";
             f.body = "body";
             f.isBodyLoaded = true;
         }),
         makeMessage("b/INBOX", 1, "b")});
    // Selection protects a message only past a gap. Here 10 to 25 is covered by the page, so 15
    // goes and must leave the selection as well.
    s.listState().setSelection({"a/INBOX|15"});
    s.moveWrites().unlanded() = {"a/INBOX|11"};
    // The same value as the page's, so this listing does not drop the folder's messages as a new
    // UIDVALIDITY would.
    s.folderSyncState().setUIDValidity("a/INBOX", 7);

    RemoteMessage twenty = makeRemote(20, "Twenty");
    twenty.isFlagged = true;
    const FolderPage listing = page(7, {makeRemote(25, "New"), twenty, makeRemote(11, "Moved away"), makeRemote(10, "Ten")}, 4);
    // The same page is queued twice; the second serves the repeat that must change nothing.
    session->pages["INBOX"] = {listing, listing};

    const auto first = listFromServer("a/INBOX");
    EXPECT_TRUE(first.changed);
    // 15 vanished from the window, 3 lies below it, 11 was moved away here.
    EXPECT_EQ(folderIDs("a/INBOX"), (QStringList{"a/INBOX|3", "a/INBOX|25", "a/INBOX|20", "a/INBOX|10"}));
    // 20 kept its stored preview and 3 was not listed, which leaves the two new arrivals, in page
    // order.
    EXPECT_EQ(first.previewCandidates, (QStringList{"a/INBOX|25", "a/INBOX|10"}));
    EXPECT_FALSE(first.tellHold.has_value());   // tests tell at once: nothing to hold
    const MailMessage kept = *s.message("a/INBOX|20");
    EXPECT_TRUE(kept->isFlagged);
    EXPECT_EQ(kept->subject, "Twenty");
    EXPECT_EQ(kept->snippet, "preview");
    EXPECT_TRUE(kept->isBodyLoaded);
    EXPECT_TRUE(s.message("b/INBOX|1"));
    EXPECT_TRUE(s.listState().selection().isEmpty());   // the selected message left
    // The server's four but 11, whose move the server has not taken yet.
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 3);
    EXPECT_TRUE(s.folderSyncState().loadedFolders().contains("a/INBOX"));
    EXPECT_TRUE(s.folderListing().listedThisLaunch().contains("a/INBOX"));
    EXPECT_TRUE(s.folderSyncState().listedAt().contains("a/INBOX"));

    // Noted after the first listing. If an unchanged page moved either one, lists would be rebuilt
    // and views told for nothing.
    const quint64 revision = s.lists().listRevision();
    const auto tick = s.tells().messagesTick();
    const auto second = listFromServer("a/INBOX");
    EXPECT_FALSE(second.changed);
    EXPECT_TRUE(second.previewCandidates.isEmpty());
    EXPECT_FALSE(second.tellHold.has_value());
    EXPECT_EQ(s.lists().listRevision(), revision);
    EXPECT_EQ(s.tells().messagesTick(), tick);
    // Counts completed listings rather than changes, so the repeat is included.
    EXPECT_EQ(s.folderListing().folderListings().value("a/INBOX"), 2);

    // With a quiet window, messages still waiting for previews hold the tell back.
    s.tells().setQuietWindow(0.35);
    // 26 is the one new message. 25 and 10 were candidates of the first listing and are not named
    // again.
    session->pages["INBOX"] = {page(7, {makeRemote(26, "Newer"), makeRemote(25, "New"), twenty, makeRemote(10, "Ten")}, 5)};
    const auto third = listFromServer("a/INBOX");
    EXPECT_EQ(third.previewCandidates, QStringList{"a/INBOX|26"});
    EXPECT_TRUE(third.tellHold.has_value());
}

// A new UIDVALIDITY means that the folder's old UIDs may now stand for other messages (RFC 3501),
// so whatever was kept under them must go, or UID 5 would show another message's preview, body or
// read state.
TEST_F(ListingStoreTest, NewUIDValidityDropsTheFoldersMessagesBodiesAndLocalReads)
{
    MailStore &s = *store;
    const MailMessage old = makeMessage("a/INBOX", 5, "a", 0, [](auto &f) {
        f.snippet = "old preview";
        f.body = "old body";
        f.isBodyLoaded = true;
    });
    const MailMessage evicted = makeMessage("a/INBOX", 6, "a");   // its body is cached, the message no longer stored
    // Has UID 5 too, but in another folder, to prove that the drop is limited to the folder whose
    // UIDVALIDITY changed.
    const MailMessage archived = makeMessage("a/Archive", 5, "a");
    put({old, archived});
    s.reads().markReadLocally({"a/INBOX|5"});
    for (const MailMessage &m : {old, evicted, archived})
        cache->saveBody(RemoteBody{QStringLiteral("body of ") + m.id(), std::nullopt, {}}, m, Date::now());
    // The failure and the notice carry the same text; the successful listing below must clear
    // both.
    s.loadTrouble().failed() = LoadTrouble::Failed{"a/INBOX", "Inbox could not be loaded"};
    s.notices().setLastError(QStringLiteral("Inbox could not be loaded"));

    session->pages["INBOX"] = {page(1, {makeRemote(5, "First")}, 1), page(2, {makeRemote(5, "Other"), makeRemote(6, "Six")}, 2)};
    const auto first = listFromServer("a/INBOX");   // the first known UIDVALIDITY drops nothing
    EXPECT_EQ(s.message("a/INBOX|5").value()->snippet, "old preview");
    EXPECT_FALSE(s.notices().lastError());
    EXPECT_FALSE(s.loadTrouble().failed());
    // Marked again so that a local read is in force right before the UIDVALIDITY changes, whatever
    // the first listing did with the earlier mark.
    s.reads().markReadLocally({"a/INBOX|5"});

    const auto second = listFromServer("a/INBOX");
    EXPECT_TRUE(second.changed);
    EXPECT_EQ(s.folderSyncState().uidValidity("a/INBOX"), std::optional<quint32>(2));
    const MailMessage reused = *s.message("a/INBOX|5");
    EXPECT_EQ(reused->subject, "Other");
    EXPECT_TRUE(reused->snippet.isEmpty());
    EXPECT_FALSE(reused->isBodyLoaded);
    EXPECT_TRUE(reused->isUnread);   // the read was of the old message
    // UID 5 is a candidate although it had a preview before, because that preview belonged to the
    // old message.
    EXPECT_EQ(second.previewCandidates, (QStringList{"a/INBOX|5", "a/INBOX|6"}));

    // Lets the cache finish its queued work before the lookups. The evicted body must be gone too,
    // which a drop walking just the stored messages would miss.
    runTask(cache->flush());
    EXPECT_FALSE(cache->body(old));
    EXPECT_FALSE(cache->body(evicted));
    EXPECT_TRUE(cache->body(archived));
}

// Drives reload itself: a refusal, a second ask during a running listing, and a failure. After
// each of them no folder may be left marked as loading.
TEST_F(ListingStoreTest, ReloadListsOnceAtATimeServesAPendingAskAndEndsEveryAttempt)
{
    MailStore &s = *store;
    EXPECT_FALSE(runTask(s.folderListing().reload("a/Nowhere")));
    EXPECT_FALSE(runTask(s.folderListing().reload("b/INBOX")));   // no session for the account
    EXPECT_TRUE(s.folderSyncState().loadingFolders().isEmpty());

    // Keeps the first listing in flight long enough for the two further asks to arrive while it
    // runs.
    session->listingDelay = std::chrono::milliseconds(20);
    session->pages["INBOX"] = {page(3, {makeRemote(8, "Eight")}, 1), page(3, {makeRemote(9, "Nine"), makeRemote(8, "Eight")}, 2)};
    int listedRuns = 0;
    // Stays empty until the task ends, which tells an unfinished reload from one that returned
    // false.
    auto first = std::make_shared<std::optional<bool>>();
    TaskHandle running = TaskHandle::spawn([&s, first, &listedRuns](CancellationToken) -> QCoro::Task<void> {
        const bool result = co_await s.folderListing().reload("a/INBOX", false, false, [&listedRuns] { ++listedRuns; });
        *first = result;
    });
    // Holds right after the spawn: the task has run up to its first wait, and the folder is marked
    // before that.
    EXPECT_TRUE(s.folderSyncState().loadingFolders().contains("a/INBOX"));
    // Asked again while it runs: noted, served once more afterwards.
    EXPECT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    // Both asks return true at once, without waiting for a listing, and leave a single entry in
    // the pending set. Two asks therefore cost one further listing.
    EXPECT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    EXPECT_EQ(s.folderListing().pendingReloads(), QSet<QString>{"a/INBOX"});
    // Waits for the follow-up too. Checking the loading mark alone could pass between the two
    // runs.
    ASSERT_TRUE(waitUntil([&] { return session->listingsAsked.size() == 2 && s.folderSyncState().loadingFolders().isEmpty(); }));
    EXPECT_EQ(*first, std::optional<bool>(true));
    // The callback belongs to the ask that passed it, so the follow-up listing does not run it
    // again.
    EXPECT_EQ(listedRuns, 1);
    EXPECT_TRUE(s.folderListing().pendingReloads().isEmpty());
    EXPECT_EQ(folderIDs("a/INBOX"), (QStringList{"a/INBOX|9", "a/INBOX|8"}));
    EXPECT_EQ(s.folderListing().folderListings().value("a/INBOX"), 2);

    // A failed listing ends the attempt too and leaves the stored mail alone.
    session->listingFailures["INBOX"] = "the server went away";
    const bool failed = runTask(s.folderListing().reload("a/INBOX", true, false, [&listedRuns] { ++listedRuns; }));
    EXPECT_FALSE(failed);
    // The callback runs on failure as well, so a caller waiting for the attempt to end is not left
    // hanging.
    EXPECT_EQ(listedRuns, 2);
    EXPECT_TRUE(s.folderSyncState().loadingFolders().isEmpty());
    EXPECT_EQ(folderIDs("a/INBOX").size(), 2);
    // Still 2: a failed attempt is not counted as a listing.
    EXPECT_EQ(s.folderListing().folderListings().value("a/INBOX"), 2);
}
