// Changes under way, the servers' folder counts, the unread catch-up below
// the listed pages, Smart Inbox traits and the sidebar's badges.

#include "RefreshFixture.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

using namespace qb;
using namespace qb::test;

namespace {

// The tests drive a whole store whose account a talks to a scripted session. A test puts the
// server's answers into that session (countsOf, unreadOf, headersOf and the like), runs one of the
// store's owners, then reads back both what the store now holds and what the session was asked
// (countsAsked, listingsAsked, unreadAsked). Work that a landing or a count starts on its own is
// not finished when runTask returns, so those results are awaited with waitUntil.
class ServerCountsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // With the Smart Inbox off no list header fields are asked, so they don't mix into what a
        // test counts. Tests about traits turn it on themselves.
        prefs->setSmartInbox(false);
        standardAccounts();
        session = std::make_shared<RefreshSession>();
        store->sessions().put(QStringLiteral("a"), session);
    }
    const QString inbox = QStringLiteral("a/INBOX");
    // Shared with the store, so a test can still read what was asked after the store has been
    // destroyed.
    std::shared_ptr<RefreshSession> session;
};

TEST_F(ServerCountsTest, MarksNestAndTheLastLandingReplaysAHeldRingOnce)
{
    MailStore &s = *store;
    auto first = std::make_shared<bool>(false);
    auto second = std::make_shared<bool>(false);
    // Builds work that stays under way until its flag is raised, which lets the test choose the
    // order in which the two changes land.
    auto waitFor = [](std::shared_ptr<bool> flag) {
        return [flag]() -> QCoro::Task<void> {
            while (!*flag)
                co_await sleepFor(5ms);
        };
    };
    // Naming a folder three times in one change marks it once: the inbox gets one mark from this
    // change and one from the next, so two are in flight, not four.
    auto one = s.underway().whileUnderway({inbox, inbox, inbox}, waitFor(first));
    auto two = s.underway().whileUnderway({inbox, QStringLiteral("a/Sent")}, waitFor(second));
    EXPECT_EQ(s.underway().inFlight(inbox), 2);
    // A ring that arrives while the folder is marked is held back. The first landing takes the
    // marks from two to one, so the ring has to stay held and no listing may be asked yet.
    s.underway().holdRing(inbox, ContinuousClock::now());
    *first = true;
    runTask(std::move(one));
    EXPECT_EQ(s.underway().inFlight(inbox), 1);
    EXPECT_EQ(s.underway().landed(inbox), 1);
    EXPECT_TRUE(s.underway().heldRings().contains(inbox));
    EXPECT_TRUE(session->listingsAsked.isEmpty());
    *second = true;
    runTask(std::move(two));
    EXPECT_FALSE(s.underway().isUnderway(inbox));
    EXPECT_FALSE(s.underway().isUnderway(QStringLiteral("a/Sent")));
    EXPECT_EQ(s.underway().landed(inbox), 2);
    // The second landing takes off the last mark, and with it the held ring turns into a listing.
    EXPECT_TRUE(s.underway().heldRings().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return session->listingsAsked.size() == 1; }));
    // Each landing asks the touched folders' counts again.
    EXPECT_TRUE(waitUntil([&] { return session->countsAsked.size() == 2; }));
    // The wait above ends at the first listing, so a second replay could still be on its way. The
    // pause gives it time to show before the list is compared as a whole.
    spinFor(20ms);
    EXPECT_EQ(session->listingsAsked, QStringList{QStringLiteral("INBOX")});
}

TEST_F(ServerCountsTest, LandingsWithoutAMarkOrAfterAFailureLeaveNoMarkAndUnknownFoldersAskNoCounts)
{
    MailStore &s = *store;
    // Dropping a mark that was never set must leave nothing behind. It is no landing either: after
    // the one change below, landed is 1, not 2.
    s.underway().drop(QStringLiteral("ghost"));
    auto nothing = []() -> QCoro::Task<void> { co_return; };
    // The directory has no folder by this name. The change still runs and its landing is counted,
    // but there is no folder whose counts could be asked.
    runTask(s.underway().whileUnderway({QStringLiteral("ghost")}, nothing));
    EXPECT_FALSE(s.underway().isUnderway(QStringLiteral("ghost")));
    EXPECT_EQ(s.underway().landed(QStringLiteral("ghost")), 1);
    // A landing starts its folders' counts as it ends: none started by now.
    EXPECT_TRUE(session->countsAsked.isEmpty());

    // A change that fails lands too, and its failure reaches the caller.
    s.underway().holdRing(inbox, ContinuousClock::now());
    auto failing = []() -> QCoro::Task<void> { throw MailServiceError::timedOut(); };
    // The failure passes through whileUnderway to its caller, but the mark is taken off first. A
    // mark left behind would make the folder look busy from then on, with its rings held and its
    // counts dropped.
    EXPECT_THROW(runTask(s.underway().whileUnderway({inbox}, failing)), MailServiceError);
    EXPECT_FALSE(s.underway().isUnderway(inbox));
    EXPECT_EQ(s.underway().landed(inbox), 1);
    EXPECT_TRUE(s.underway().heldRings().isEmpty());
}

// refreshCounts spares folders asked less than 60 seconds ago, going by countedAt. The test moves
// those times back instead of waiting.
TEST_F(ServerCountsTest, FreshnessWindowAndWhichRolesAreCounted)
{
    MailStore &s = *store;
    session->countsOf[QStringLiteral("INBOX")] = FolderCounts{10, 2, 11};
    runTask(s.serverCounts().refreshCounts(QStringLiteral("a")));
    ASSERT_EQ(session->countsAsked.size(), 1);
    // Sent and Archive are left out without totals in the sidebar.
    EXPECT_EQ(session->countsAsked[0], (QStringList{"INBOX", "Drafts", "Spam", "Trash"}));
    // The session is asked by the server's folder name, INBOX, while the answer is filed under the
    // store's folder ID, a/INBOX.
    EXPECT_EQ(s.folderSyncState().folderCounts().value(inbox).server.total, 10);

    // Asked 59 s ago: fresh, counted as skipped.
    for (auto it = s.serverCounts().countedAt().begin(); it != s.serverCounts().countedAt().end(); ++it)
        *it = ContinuousClock::now() - 59s;
    runTask(s.serverCounts().refreshCounts(QStringLiteral("a"), QStringList{inbox, QStringLiteral("a/Trash")}));
    EXPECT_EQ(session->countsAsked.size(), 1);
    // Both named folders were skipped, and the counter goes up per folder, not per question.
    EXPECT_EQ(session->counters->snapshot()["asked_statuses_skipped"], 2);
    // Exactly 60 seconds is due again. Trash keeps its time of 59 seconds ago, so the question
    // names the inbox alone.
    s.serverCounts().countedAt()[inbox] = ContinuousClock::now() - 60s;
    runTask(s.serverCounts().refreshCounts(QStringLiteral("a"), QStringList{inbox, QStringLiteral("a/Trash")}));
    EXPECT_EQ(session->countsAsked.last(), QStringList{"INBOX"});

    // Named in `including`, or with totals shown, Sent is counted.
    runTask(s.serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{QStringLiteral("a/Sent")}, {QStringLiteral("a/Sent")}));
    EXPECT_EQ(session->countsAsked.last(), QStringList{"Sent"});
    prefs->setSidebarShowsTotals(true);
    runTask(s.serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{QStringLiteral("a/Archive")}));
    EXPECT_EQ(session->countsAsked.last(), QStringList{"Archive"});

    // A failed question still counts as fresh.
    session->countsFailure = QStringLiteral("down");
    // Without the noted times the inbox is due, so the next question does go out and fails. Its
    // time is noted all the same, which keeps a server that is down from being asked again at
    // every refresh.
    s.serverCounts().countedAt().clear();
    runTask(s.serverCounts().refreshCounts(QStringLiteral("a"), QStringList{inbox}));
    const auto asked = session->countsAsked.size();
    runTask(s.serverCounts().refreshCounts(QStringLiteral("a"), QStringList{inbox}));
    EXPECT_EQ(session->countsAsked.size(), asked);
}

TEST_F(ServerCountsTest, AnswersCrossingALocalChangeAreDropped)
{
    MailStore &s = *store;
    put({makeMessage(inbox, 1, QStringLiteral("a"))});
    session->countsOf[QStringLiteral("INBOX")] = FolderCounts{10, 1, 11};
    session->countsOf[QStringLiteral("Drafts")] = FolderCounts{3, 0, 4};

    // The mark is set by hand and covers the inbox alone. The verdict is made per folder: of the
    // one question about both, the Drafts answer is kept and the inbox answer dropped.
    s.underway().begin({inbox});
    runTask(s.serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox, QStringLiteral("a/Drafts")}));
    EXPECT_FALSE(s.folderSyncState().folderCounts().contains(inbox));
    EXPECT_TRUE(s.folderSyncState().folderCounts().contains(QStringLiteral("a/Drafts")));
    s.underway().clear();

    // A read the server has not confirmed keeps the older entry.
    store::RecentFlagWrite write;
    write.isUnread = false;
    write.until = ContinuousClock::now() + 30s;
    s.changeMessages({}, [](StoredMessages &) {});
    EXPECT_TRUE(s.serverCounts().flagDoubtFolders().isEmpty());
    // recent() gives read access only, so the test casts the const away to plant a write without
    // sending one. The key is the message's ID, a/INBOX|1, from which the folder in doubt is
    // found.
    const_cast<QHash<QString, store::RecentFlagWrite> &>(s.flagWrites().recent()).insert(inbox + "|1", write);
    EXPECT_EQ(s.serverCounts().flagDoubtFolders(), QSet<QString>{inbox});
    runTask(s.serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox}));
    // No earlier count of the inbox had been kept, so a dropped answer shows here as no entry at
    // all.
    EXPECT_FALSE(s.folderSyncState().folderCounts().contains(inbox));
    const_cast<QHash<QString, store::RecentFlagWrite> &>(s.flagWrites().recent()).clear();

    // A change that lands while the question is out.
    session->previewDelay = 0ms;
    auto landing = [&]() -> QCoro::Task<void> { co_return; };
    // A QCoro task starts running when it is called, so the question is asked before the change
    // below begins. That change has landed again before the question is awaited, so looking for a
    // mark when the answer arrives would not reveal the crossing; the count of landings does.
    auto asking = s.serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox});
    runTask(s.underway().whileUnderway({inbox}, landing));
    runTask(std::move(asking));
    // The landing's own question is taken in.
    EXPECT_TRUE(waitUntil([&] { return s.folderSyncState().folderCounts().contains(inbox); }));
    const auto entry = s.folderSyncState().folderCounts().value(inbox);
    // Beside the server's numbers, the entry keeps which stored messages they already include and
    // how many of those were unread. Later changes to the store are reckoned against this.
    EXPECT_EQ(entry.covered, QSet<QString>{inbox + "|1"});
    EXPECT_EQ(entry.coveredUnread, 1);
}

// The listed page holds UIDs 100 to 102, while the server has five unread messages: those three
// and 10 and 11 further down. The catch-up has to add just the two missing ones, with their
// previews and list header fields, and must not undo the local read of 11.
TEST_F(ServerCountsTest, MoreUnreadOnTheServerTakesInUnreadMailBelowThePages)
{
    MailStore &s = *store;
    prefs->setSmartInbox(true);
    // The reload stores the three messages and also makes the inbox a listed folder, without which
    // no catch-up would run.
    session->pages[QStringLiteral("INBOX")].append(pageOf(remoteRange(100, 3, true), 600));
    ASSERT_TRUE(runTask(s.folderListing().reload(inbox)));
    session->unreadOf[QStringLiteral("INBOX")] = remoteRange(100, 3, true) + remoteRange(10, 2, true);
    session->previewsOf[QStringLiteral("INBOX")][10] = RemotePreview{QStringLiteral("ten"), true};
    ListHeaders bulk;
    bulk.traits.isBulk = true;
    session->headersOf[QStringLiteral("INBOX")][11] = bulk;
    // A read written a moment ago wins over the server's unread state.
    store::RecentFlagWrite write;
    write.isUnread = false;
    write.until = ContinuousClock::now() + 30s;
    const_cast<QHash<QString, store::RecentFlagWrite> &>(s.flagWrites().recent()).insert(inbox + "|11", write);

    // Taken in without their list header fields, they are in no Smart Inbox
    // category (nor counted in Primary) until the fields come.
    QStringList sortedWhileAsked;
    bool askedBelow = false;
    // Runs inside the header question, the moment when the new messages are stored but their
    // fields are not yet known. A message missing from the store, or already sorted into a
    // category, is noted as a failure.
    session->whileAskingHeaders = [&](const MailSession::UIDs &uids) {
        for (const quint32 uid : {10u, 11u}) {
            if (!uids.contains(uid))
                continue;
            askedBelow = true;
            const auto m = s.message(inbox + QStringLiteral("|%1").arg(uid));
            if (!m || s.smartInbox().category(*m) != MailCategory::unsorted)
                sortedWhileAsked.append(QString::number(uid));
        }
    };

    // Five unread on the server against three in the store is what sets off the catch-up.
    session->countsOf[QStringLiteral("INBOX")] = FolderCounts{600, 5, 101};
    runTask(s.serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox}));
    // The catch-up runs on after askFolderCounts has ended. Five messages are the three listed and
    // the two new ones, so those already stored were not added twice.
    ASSERT_TRUE(waitUntil([&] { return s.storedMessages().size() == 5 && s.serverCounts().takingInUnread().isEmpty(); }));
    EXPECT_EQ(session->unreadAsked, (QList<QPair<QString, int>>{{QStringLiteral("INBOX"), 3}}));
    EXPECT_TRUE(s.message(inbox + "|11").value()->isUnread == false);
    EXPECT_EQ(s.message(inbox + "|10").value()->snippet, QStringLiteral("ten"));
    EXPECT_TRUE(waitUntil([&] { return s.message(inbox + "|11").value()->traits.has_value(); }));
    EXPECT_TRUE(s.message(inbox + "|11").value()->traits->isBulk);
    // Guards the next check, whose list would also be empty if the hook had never seen UID 10 or
    // 11.
    EXPECT_TRUE(askedBelow);
    EXPECT_TRUE(sortedWhileAsked.isEmpty()) << sortedWhileAsked.join(' ').toStdString();
    EXPECT_TRUE(s.smartInbox().category(*s.message(inbox + "|11")) == MailCategory::updates);
    // The session has no header fields for UID 10. Once the question is answered the message still
    // counts as read for headers, which moves it from unsorted to Primary instead of leaving it
    // unsorted for good.
    ASSERT_TRUE(waitUntil([&] { return s.message(inbox + "|10").value()->listHeadersRead == true; }));
    EXPECT_TRUE(s.smartInbox().category(*s.message(inbox + "|10")) == MailCategory::primary);

    // The same count within 15 minutes asks nothing; another count asks.
    holdClock();
    runTask(s.serverCounts().takeInUnread(*s.directory().folder(inbox), 5));
    EXPECT_EQ(session->unreadAsked.size(), 1);
    // Exactly 15 minutes later the same count is asked again. The next call, with 6 in place of 5,
    // asks without the clock moving at all.
    heldAt = heldAt.addingSeconds(15 * 60);
    runTask(s.serverCounts().takeInUnread(*s.directory().folder(inbox), 5));
    EXPECT_EQ(session->unreadAsked.size(), 2);
    runTask(s.serverCounts().takeInUnread(*s.directory().folder(inbox), 6));
    EXPECT_EQ(session->unreadAsked.size(), 3);
    // Over 500 or a folder never listed: nothing.
    runTask(s.serverCounts().takeInUnread(*s.directory().folder(inbox), 501));
    // A count of 7 is well within the limit, so it is the missing listing of Drafts that stops
    // this one.
    runTask(s.serverCounts().takeInUnread(*s.directory().folder(QStringLiteral("a/Drafts")), 7));
    EXPECT_EQ(session->unreadAsked.size(), 3);
}

TEST_F(ServerCountsTest, OneCatchUpPerFolderAtATime)
{
    MailStore &s = *store;
    // Marks the inbox as listed without listing it, since a folder never listed gets no catch-up.
    s.folderSyncState().setLoadedFolders({inbox});
    session->unreadDelay = 30ms;
    auto first = s.serverCounts().takeInUnread(*s.directory().folder(inbox), 4);
    // A count other than the last would normally ask again, so it is the catch-up still waiting on
    // its delayed answer that holds this one off.
    runTask(s.serverCounts().takeInUnread(*s.directory().folder(inbox), 9));
    runTask(std::move(first));
    EXPECT_EQ(session->unreadAsked.size(), 1);
    // The folder has to be released at the end, or no later catch-up could start for it.
    EXPECT_TRUE(s.serverCounts().takingInUnread().isEmpty());
}

TEST_F(ServerCountsTest, AStoreClosedWhileItsUnreadCatchUpWaitsIsLeftAloneWhenTheAnswerComes)
{
    MailStore &s = *store;
    // With the Smart Inbox on, a catch-up that ran to its end would ask for headers as well as
    // previews, so both empty lists below mean something.
    prefs->setSmartInbox(true);
    s.folderSyncState().setLoadedFolders({inbox});
    session->unreadOf[QStringLiteral("INBOX")] = remoteRange(10, 3, true);
    session->countsOf[QStringLiteral("INBOX")] = FolderCounts{50, 3, 51};
    // The answer is held at this gate until the test wakes it, which puts the end of the store
    // between question and answer without relying on timing.
    session->unreadGate = Wakeup::create();
    // The catch-up starts on its own once the counts show unread mail the store lacks.
    runTask(s.serverCounts().askFolderCounts(QStringLiteral("a"), QStringList{inbox}));
    ASSERT_TRUE(waitUntil([&] { return session->unreadAsked.size() == 1; }));

    // The catch-up is suspended at this point. When it resumes, the store and its owners are gone,
    // so it has to find that out before touching them.
    store.reset();
    session->unreadGate->wake();
    ASSERT_TRUE(waitUntil([&] { return session->unreadAnswered == 1; }));
    // Whatever the late answer would have led to runs no further.
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->previewsAsked.isEmpty());
    EXPECT_TRUE(session->headersAsked.isEmpty());
}

TEST_F(ServerCountsTest, TraitsAreAskedForTheNewest300OnlyOnce)
{
    MailStore &s = *store;
    QList<MailMessage> many;
    // The last argument is the message's age, so a higher UID is newer here: UID 350 has age 50
    // and UID 1 has age 399.
    for (quint32 uid = 1; uid <= 350; ++uid)
        many.append(makeMessage(inbox, uid, QStringLiteral("a"), 400 - uid));
    // The newest message of them all, but without a UID the server can't be asked about it. It
    // must not use up one of the 300 places: the question still holds 300 UIDs, 51 to 350.
    many.append(makeMessage(inbox, 0, QStringLiteral("a"), 0, [](MailMessageFields &f) { f.uid.reset(); }));
    put(many);
    runTask(s.serverCounts().askTraits(*s.directory().folder(inbox)));
    EXPECT_TRUE(session->headersAsked.isEmpty()) << "the Smart Inbox is off";
    prefs->setSmartInbox(true);
    // Traits serve to sort the inbox, so another folder asks nothing even with the Smart Inbox on.
    runTask(s.serverCounts().askTraits(*s.directory().folder(QStringLiteral("a/Sent"))));
    EXPECT_TRUE(session->headersAsked.isEmpty());
    runTask(s.serverCounts().askTraits(*s.directory().folder(inbox)));
    ASSERT_EQ(session->headersAsked.size(), 1);
    EXPECT_EQ(session->headersAsked[0].size(), 300);
    EXPECT_TRUE(session->headersAsked[0].contains(350));
    EXPECT_FALSE(session->headersAsked[0].contains(50));
    runTask(s.serverCounts().askTraits(*s.directory().folder(inbox)));
    ASSERT_EQ(session->headersAsked.size(), 2);
    // The 300 already asked are left out, so the second round reaches the older rest, UIDs 1 to
    // 50.
    EXPECT_EQ(session->headersAsked[1].size(), 50);
}

// A failed question is asked again at the next listing; once the server is
// known to refuse the fields for good, no listing walks the inbox for them.
TEST_F(ServerCountsTest, TraitsAreAskedAgainAfterAFailureButNeverOfAServerThatRefusesThem)
{
    MailStore &s = *store;
    prefs->setSmartInbox(true);
    QList<MailMessage> lacking;
    for (quint32 uid = 1; uid <= 5; ++uid)
        lacking.append(makeMessage(inbox, uid, QStringLiteral("a"), 10 - uid));
    put(lacking);
    session->headersFailure = MailServiceError::timedOut();
    runTask(s.serverCounts().askTraits(*s.directory().folder(inbox)));
    runTask(s.serverCounts().askTraits(*s.directory().folder(inbox)));
    ASSERT_EQ(session->headersAsked.size(), 2) << "a failure is asked again";

    // The server says while answering that it never will.
    session->whileAskingHeaders = [&](const MailSession::UIDs &) { session->refusesListHeaders = true; };
    // The five messages still lack their fields after two failures, so the question goes out a
    // third time, and during it the server turns out to refuse.
    runTask(s.serverCounts().askTraits(*s.directory().folder(inbox)));
    ASSERT_EQ(session->headersAsked.size(), 3);
    // After a plain failure the messages could be asked again; after a refusal they stay noted as
    // asked, so the next call finds nothing to ask.
    EXPECT_EQ(s.serverCounts().traitsAsked().size(), 5);
    runTask(s.serverCounts().askTraits(*s.directory().folder(inbox)));
    EXPECT_EQ(session->headersAsked.size(), 3);
}

// The total shown is the server's count, less the covered messages that have since left the store,
// plus the stored ones the count did not cover.
TEST_F(ServerCountsTest, MailboxTotalsFollowTheServerNeverBelowWhatIsStored)
{
    MailStore &s = *store;
    QList<MailMessage> messages;
    QSet<QString> covered;
    for (quint32 uid = 1; uid <= 52; ++uid) {
        messages.append(makeMessage(QStringLiteral("a/Archive"), uid, QStringLiteral("a")));
        if (uid <= 50)
            covered.insert(QStringLiteral("a/Archive|%1").arg(uid));
    }
    put(messages);
    const Mailbox archive = Mailbox::folder(QStringLiteral("a/Archive"));
    EXPECT_EQ(s.mailboxCounts().mailboxTotal(archive), 52);
    // The server's 120 include the 50 covered messages. UIDs 51 and 52 are stored but not covered,
    // so they come on top: 120 + 2 = 122.
    s.folderSyncState().setFolderCounts({{QStringLiteral("a/Archive"), {FolderCounts{120, 0, std::nullopt}, Date::now(), covered, 0}}});
    EXPECT_EQ(s.mailboxCounts().mailboxTotal(archive), 122);
    QSet<QString> gone;
    for (quint32 uid = 11; uid <= 52; ++uid)
        gone.insert(QStringLiteral("a/Archive|%1").arg(uid));
    // Of the 42 messages removed, 40 were covered and come off the server's count. The two
    // uncovered ones just stop being added: 120 - 40 = 80.
    s.removeStored(gone);
    EXPECT_EQ(s.mailboxCounts().mailboxTotal(archive), 80);
}

TEST_F(ServerCountsTest, Badges)
{
    MailStore &s = *store;
    QList<MailMessage> messages;
    for (quint32 uid = 1; uid <= 120; ++uid)
        messages.append(makeMessage(inbox, uid, QStringLiteral("a"), 0, [uid](MailMessageFields &f) { f.isUnread = uid <= 3; }));
    // These messages are all read, so a badge on one of these folders can only come from its
    // total.
    for (quint32 uid = 1; uid <= 4; ++uid) {
        messages.append(makeMessage(QStringLiteral("a/Sent"), uid, QStringLiteral("a"), 0, [](MailMessageFields &f) { f.isUnread = false; }));
        messages.append(makeMessage(QStringLiteral("a/Drafts"), uid, QStringLiteral("a"), 0, [](MailMessageFields &f) { f.isUnread = false; }));
        messages.append(makeMessage(QStringLiteral("a/Spam"), uid, QStringLiteral("a"), 0, [](MailMessageFields &f) { f.isUnread = false; }));
    }
    put(messages);
    const auto folder = [](const char *id) { return Mailbox::folder(QString::fromLatin1(id)); };
    struct Case {
        Mailbox mailbox;
        bool totals;
        std::optional<SpamCount> spam;
        std::optional<QString> badge;
    };
    // An inbox shows its unread count and Drafts its total, even without totals. A zero is left
    // out: Trash is empty and has no badge, and Spam set to both shows 4, not 0/4.
    const QList<Case> cases = {
        {folder("a/INBOX"), false, {}, QStringLiteral("3")},
        {folder("a/Drafts"), false, {}, QStringLiteral("4")},
        {folder("a/Sent"), false, {}, std::nullopt},
        {folder("a/Trash"), false, {}, std::nullopt},
        {folder("a/INBOX"), true, {}, QStringLiteral("3/120")},
        {folder("a/Sent"), true, {}, QStringLiteral("4")},
        {folder("a/Trash"), true, {}, std::nullopt},
        {folder("a/Spam"), false, SpamCount::unread, std::nullopt},
        {folder("a/Spam"), false, SpamCount::total, QStringLiteral("4")},
        {folder("a/Spam"), false, SpamCount::both, QStringLiteral("4")},
    };
    for (const Case &c : cases) {
        // The setting stays in force for the cases after it, so those that name none stand first
        // and run with the default.
        if (c.spam)
            prefs->setSpamCount(*c.spam);
        EXPECT_EQ(s.mailboxCounts().mailboxBadge(c.mailbox, c.totals), c.badge) << c.mailbox.id().toStdString() << " " << c.totals;
    }
    // The server reporting fewer messages than are unread shows unread on both sides.
    QList<MailMessage> unread;
    for (quint32 uid = 1; uid <= 5; ++uid)
        unread.append(makeMessage(QStringLiteral("b/INBOX"), uid, QStringLiteral("b")));
    put(unread);
    QSet<QString> covered;
    for (const MailMessage &m : unread)
        covered.insert(m.id());
    // The five stored messages are covered and still unread, so they add nothing to the server's 7
    // unread. Its total of 3 is lower than that and is raised to 7.
    s.folderSyncState().setFolderCounts({{QStringLiteral("b/INBOX"), {FolderCounts{3, 7, std::nullopt}, Date::now(), covered, 5}}});
    EXPECT_EQ(s.mailboxCounts().mailboxBadge(folder("b/INBOX"), true), QStringLiteral("7/7"));
    EXPECT_FALSE(s.gmailLabels().isLabelFolder(*s.directory().folder(QStringLiteral("a/INBOX"))));
    addFolders(s, {makeFolder(QStringLiteral("a/Work"), QStringLiteral("a"))});
    EXPECT_FALSE(s.gmailLabels().isLabelFolder(*s.directory().folder(QStringLiteral("a/Work"))));
    // The folder itself is unchanged. Its account becoming a Gmail account is enough to turn it
    // into a label folder, so the answer follows the account's current kind.
    s.directoryChanges().setAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com"), MailAccount::Kind::gmail)});
    EXPECT_TRUE(s.gmailLabels().isLabelFolder(*s.directory().folder(QStringLiteral("a/Work"))));
}

} // namespace
