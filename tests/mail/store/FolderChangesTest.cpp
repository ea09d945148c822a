// A folder the store already holds is listed again through its changes.

#include "HistoryFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ServerListing.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class FolderChangesTest : public ScriptedStoreTest {
protected:
    // The inbox as listed before: its UIDVALIDITY and MODSEQ known, and messages 1..count stored.
    void holdInbox(int count, std::optional<quint64> modSeq = 7)
    {
        QList<MailMessage> messages;
        for (int uid = 1; uid <= count; ++uid)
            messages.append(makeMessage("a/INBOX", quint32(uid), "a"));
        put(messages);
        store->folderSyncState().setUIDValidity("a/INBOX", 42);
        store->folderSyncState().setModSeq("a/INBOX", modSeq);
    }

    // The total of 10 and the MODSEQ of 9 differ from what the tests store, so finding them later
    // proves that they came from this answer.
    static FolderChanges answer(QList<RemoteMessage> fresh = {}, QList<quint32> vanished = {})
    {
        FolderChanges c;
        c.newMessages = std::move(fresh);
        c.vanished = std::move(vanished);
        c.total = 10;
        c.takesKeywords = true;
        c.highestModSeq = 9;
        return c;
    }
};

TEST_F(FolderChangesTest, ReloadAsksForChangesOnceTheFolderIsHeldAndMergesThem)
{
    MailStore &s = *store;
    FolderPage first;
    first.uidValidity = 42;
    first.total = 3;
    first.highestModSeq = 5;
    first.messages = {makeRemote(1, "one"), makeRemote(2, "two"), makeRemote(3, "three")};
    session->pages["INBOX"] = {first};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    EXPECT_TRUE(session->changesAsked.isEmpty());   // nothing known yet: listed afresh
    EXPECT_EQ(session->listingsAsked, QStringList{"INBOX"});

    FolderChanges c = answer({makeRemote(4, "four")}, {2});
    // Flags are keyed by UID: message 1 is now read and starred. Message 3 has no entry and must
    // stay as it is.
    c.flags[1] = MessageFlags{false, true, {}};
    session->changeAnswers["INBOX"] = {c};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    ASSERT_EQ(session->changesAsked.size(), 1);
    const auto &ask = session->changesAsked.first();
    EXPECT_EQ(ask.path, "INBOX");
    // The highest UID held. Messages above it are new, while those in `known` are asked about for
    // flags and removals.
    EXPECT_EQ(ask.since, 3u);
    EXPECT_EQ(ask.known, (MailSession::UIDs{1, 2, 3}));
    EXPECT_EQ(ask.uidValidity, 42u);
    EXPECT_EQ(ask.modSeq, std::optional<quint64>(5));   // listed this launch: the known MODSEQ
    EXPECT_EQ(ask.limit, 500);
    EXPECT_EQ(session->listingsAsked.size(), 1);         // no second fresh listing

    EXPECT_FALSE(s.message("a/INBOX|2"));
    ASSERT_TRUE(s.message("a/INBOX|4"));
    EXPECT_EQ(s.message("a/INBOX|4").value()->subject, "four");
    EXPECT_FALSE(s.message("a/INBOX|1").value()->isUnread);
    EXPECT_TRUE(s.message("a/INBOX|1").value()->isFlagged);
    EXPECT_EQ(s.message("a/INBOX|3").value()->subject, "three");
    // Messages 1, 3 and 4 are stored, yet the total is 10: it is the server's word and not a count
    // of the store.
    EXPECT_EQ(s.folderSyncState().totals().value("a/INBOX"), 10);

    // The server can no longer tell: the newest page is listed instead.
    FolderPage again = first;
    again.messages = {makeRemote(3, "three"), makeRemote(4, "four")};
    session->pages["INBOX"] = {again};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    // The one scripted answer is used up. Changes are still asked first, and only then is the page
    // listed, so both counts rise by one.
    EXPECT_EQ(session->changesAsked.size(), 2);
    EXPECT_EQ(session->listingsAsked.size(), 2);
}

TEST_F(FolderChangesTest, ThePageListsKnownMessagesFirstThenNewOnesAndSaysWhoseKeywordsItRead)
{
    holdInbox(3);
    MailStore &s = *store;
    s.folderListing().fetchedAhead().insert("a/INBOX|3");   // fetched ahead: not known, not sent
    FolderChanges c = answer({makeRemote(9, "nine"), makeRemote(8, "eight")}, {1});
    c.flags[2] = MessageFlags{false, false, {"$Quillbox_41"}};
    session->changeAnswers["INBOX"] = {c};
    const auto page = runTask(s.serverListing().applyChanges(*inbox, session));
    ASSERT_TRUE(page);
    // Message 3 is stored but was fetched ahead of any listing. It is left out of the known UIDs
    // and does not raise `since` to 3, so the server can still tell of it as new.
    EXPECT_EQ(session->changesAsked.first().known, (MailSession::UIDs{1, 2}));
    EXPECT_EQ(session->changesAsked.first().since, 2u);
    QList<quint32> uids;
    for (const RemoteMessage &r : page->messages)
        uids.append(r.uid);
    // Message 1 vanished and 3 was not known, so 2 is what remains of the known ones. The new ones
    // follow in the order of the answer, 9 before 8, without sorting.
    EXPECT_EQ(uids, (QList<quint32>{2, 9, 8}));
    EXPECT_EQ(page->messages.first().keywords, QStringList{"$Quillbox_41"});
    EXPECT_FALSE(page->messages.first().isUnread);
    EXPECT_EQ(page->messages.first().subject, "Subject 2");   // rebuilt from the store
    // Message 2 is here because the answer had flags for it, 8 and 9 because they were just read.
    // A known message without flags in the answer must stay out, as its empty keyword list would
    // say nothing.
    EXPECT_EQ(page->keywordsKnown, (std::set<quint32>{2, 8, 9}));
    EXPECT_EQ(page->uidValidity, 42u);
    EXPECT_EQ(page->highestModSeq, std::optional<quint64>(9));
    EXPECT_TRUE(page->takesKeywords);
    // Nothing has merged the page at this point; `applyChanges` removes vanished messages itself.
    EXPECT_FALSE(s.message("a/INBOX|1"));   // vanished: gone from the store at once
}

TEST_F(FolderChangesTest, FreshListingsWhenChangesCannotServe)
{
    MailStore &s = *store;
    // No UIDVALIDITY known.
    put({makeMessage("a/INBOX", 1, "a")});
    // An empty result means that changes cannot serve and the caller has to list afresh. It is not
    // a failure, which would be thrown.
    EXPECT_FALSE(runTask(s.serverListing().applyChanges(*inbox, session)));
    // Known, but every stored message was fetched ahead.
    s.folderSyncState().setUIDValidity("a/INBOX", 42);
    s.folderListing().fetchedAhead().insert("a/INBOX|1");
    EXPECT_FALSE(runTask(s.serverListing().applyChanges(*inbox, session)));
    EXPECT_TRUE(session->changesAsked.isEmpty());
    // Message 1 counts as known again, so the cases below do reach the server.
    s.folderListing().fetchedAhead().clear();

    struct Case {
        int fresh;
        bool paged;
    };
    // The ask is limited to 500. An answer of 499 is surely whole, but one that fills the limit
    // may have been cut short, and merging it could leave a gap.
    for (const Case c : {Case{499, true}, Case{500, false}}) {
        QList<RemoteMessage> fresh;
        for (int i = 0; i < c.fresh; ++i)
            fresh.append(makeRemote(quint32(100 + i), "new"));
        session->changeAnswers["INBOX"] = {answer(fresh)};
        const auto page = runTask(s.serverListing().applyChanges(*inbox, session));
        EXPECT_EQ(bool(page), c.paged) << c.fresh;
    }
    // Too many new: the newest page is listed instead.
    QList<RemoteMessage> many;
    for (int i = 0; i < 500; ++i)
        many.append(makeRemote(quint32(100 + i), "new"));
    session->changeAnswers["INBOX"] = {answer(many)};
    FolderPage newest;
    newest.uidValidity = 42;
    newest.messages = {makeRemote(599, "newest")};
    session->pages["INBOX"] = {newest};
    const FolderPage got = runTask(s.serverListing().changesOrNewest(*inbox, session));
    // One message and not 500: the full answer was dropped as a whole, not joined with the newest
    // page.
    EXPECT_EQ(got.messages.size(), 1);
    EXPECT_EQ(session->listingsAsked, QStringList{"INBOX"});
}

TEST_F(FolderChangesTest, BareEntriesAreListedAgainOnceAndAtMostTwoHundredAtATime)
{
    MailStore &s = *store;
    QList<MailMessage> bare;
    for (quint32 uid = 1; uid <= 250; ++uid)
        bare.append(makeMessage("a/INBOX", uid, "a", 0, [](MailMessageFields &f) {
            f.subject.clear();
            f.from = MailAddress();
            f.messageID.reset();
            f.date = Date::fromSecondsSince1970(-1);
        }));
    put(bare);
    s.folderSyncState().setUIDValidity("a/INBOX", 42);
    for (quint32 uid = 1; uid <= 250; ++uid)
        session->relistable["INBOX"].append(makeRemote(uid, QStringLiteral("again %1").arg(uid)));
    // The first ask loses message 250, the second tells of no change. The second answer is there
    // for the repeated ask at the end.
    session->changeAnswers["INBOX"] = {answer({}, {250}), answer()};

    const auto page = runTask(s.serverListing().applyChanges(*inbox, session));
    ASSERT_TRUE(page);
    // All 250 are noted, including the vanished one and the 49 passed over by the limit, which is
    // why the second ask relists none of them.
    EXPECT_EQ(s.serverListing().relistAsked().size(), 250);
    ASSERT_EQ(session->relistAsked.size(), 1);
    const MailSession::UIDs asked = session->relistAsked.first();
    EXPECT_EQ(asked.size(), 200);
    // After 250 vanished, 249 are left, and the last 200 of those run from 50 to 249.
    EXPECT_EQ(asked.first(), 50u);    // the last 200 after the vanished one
    EXPECT_EQ(asked.last(), 249u);
    // Known messages come in UID order from 1, so the index is the UID less one.
    EXPECT_EQ(page->messages.at(48).subject, "");   // uid 49: not among the last 200, stays bare
    EXPECT_EQ(page->messages.at(49).subject, "again 50");
    // Relisting 50 read its keywords as well. Message 1 was neither relisted nor given flags in
    // the answer, so its keywords remain unknown.
    EXPECT_TRUE(page->keywordsKnown->count(50));
    EXPECT_FALSE(page->keywordsKnown->count(1));

    // Asked once in the store's life: the next ask relists none.
    ASSERT_TRUE(runTask(s.serverListing().applyChanges(*inbox, session)));
    EXPECT_EQ(session->relistAsked.size(), 1);
}

TEST_F(FolderChangesTest, AFailedRelistLeavesTheEntriesBareAndVanishedUnknownUIDsStillSignal)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) {
        f.subject.clear();
        f.from = MailAddress();
        f.messageID.reset();
        f.date = Date::fromSecondsSince1970(-5);
    })});
    s.folderSyncState().setUIDValidity("a/INBOX", 42);
    session->relistFailure = "no";
    // UID 77 was never stored, so nothing can be removed for it.
    session->changeAnswers["INBOX"] = {answer({}, {77})};
    const qint64 tick = s.tells().messagesTick();
    const auto page = runTask(s.serverListing().applyChanges(*inbox, session));
    ASSERT_TRUE(page);
    // The relist failure is swallowed: the page still comes back, with the entry as the store had
    // it.
    EXPECT_EQ(page->messages.first().subject, "");
    // Noted although the relist failed, so a server that refuses is not asked about the same
    // message on each reload.
    EXPECT_TRUE(s.serverListing().relistAsked().contains("a/INBOX|1"));
    EXPECT_GT(s.tells().messagesTick(), tick);   // a vanished list is a change even when nothing matched

    // A failing changes ask reaches the caller; nothing was changed.
    session->changesFailures["INBOX"] = "down";
    EXPECT_THROW(runTask(s.serverListing().applyChanges(*inbox, session)), MailServiceError);
    EXPECT_TRUE(s.message("a/INBOX|1"));
}

TEST_F(FolderChangesTest, FullFlagPassesAreSpreadOutForLargeFolders)
{
    MailStore &s = *store;
    const auto now = ContinuousClock::now();
    // No MODSEQ known: every flag.
    EXPECT_FALSE(s.serverListing().changesModSeq("a/INBOX", 10, now));
    s.folderSyncState().setModSeq("a/INBOX", 7);
    // Small and not listed since the start: every flag, every time, nothing recorded.
    EXPECT_FALSE(s.serverListing().changesModSeq("a/INBOX", 800, now));
    EXPECT_FALSE(s.serverListing().changesModSeq("a/INBOX", 800, now));
    EXPECT_TRUE(s.serverListing().everyFlagDue().isEmpty());
    // Large: the MODSEQ now, a full pass 600 s later, then hourly.
    EXPECT_EQ(s.serverListing().changesModSeq("a/INBOX", 1200, now), std::optional<quint64>(7));
    EXPECT_EQ(s.serverListing().everyFlagDue().value("a/INBOX"), now + std::chrono::seconds(600));
    // A second before the due time the known MODSEQ still serves. At 601 s the full pass is due,
    // and an empty result asks for every flag.
    EXPECT_EQ(s.serverListing().changesModSeq("a/INBOX", 1200, now + std::chrono::seconds(599)), std::optional<quint64>(7));
    const auto later = now + std::chrono::seconds(601);
    EXPECT_FALSE(s.serverListing().changesModSeq("a/INBOX", 1200, later));
    // The next pass is counted from the moment this one was asked, not from the old due time.
    EXPECT_EQ(s.serverListing().everyFlagDue().value("a/INBOX"), later + std::chrono::hours(1));
    EXPECT_EQ(s.serverListing().changesModSeq("a/INBOX", 1200, later + std::chrono::minutes(5)), std::optional<quint64>(7));

    // An answered full pass removes the due time.
    const MailFolder sent = *s.directory().folder("a/Sent");
    put({makeMessage("a/Sent", 1, "a")});
    s.folderSyncState().setUIDValidity("a/Sent", 3);
    s.folderSyncState().setModSeq("a/Sent", 4);
    // Called only for what it records: asked as if 700 s ago, it sets the due time 600 s after
    // that.
    s.serverListing().changesModSeq("a/Sent", 1200, ContinuousClock::now() - std::chrono::seconds(700));   // due 100 s ago
    session->changeAnswers["Sent"] = {answer()};
    ASSERT_TRUE(runTask(s.serverListing().applyChanges(sent, session)));
    EXPECT_FALSE(session->changesAsked.last().modSeq);
    // Were the due time left in place, it would stay in the past.
    EXPECT_FALSE(s.serverListing().everyFlagDue().contains("a/Sent"));
}

} // namespace
