// The queue of kept writes: its schedule, giving up, telling the user, the
// sign-in rules and the report of undone writes.

#include "ActionsFixture.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Counts what the queue does with a kept write: attempts in `writes`, undos in `undone`,
// completions in `finished`. The clock is moved by hand, so a due time is reached by advancing it
// and calling retry, not by waiting. TheTimerRunsTheEarliestDueWrite is the exception.
class KeptWritesTest : public ActionsTest {
protected:
    // A kept write whose server call throws the scripted errors in turn.
    std::shared_ptr<MailStore::KeptWrite> keep(const QString &what, bool matters, QList<std::exception_ptr> errors,
                                               const QString &accountID = QStringLiteral("a"))
    {
        MailStore::KeptWrite w;
        w.what = what;
        w.accountID = accountID;
        w.matters = matters;
        w.ids = {QStringLiteral("a/INBOX|1")};
        // Shared, so that successive attempts draw from one list: an error taken by the first
        // attempt is gone for the second, even if the callable has been copied in between.
        auto script = std::make_shared<QList<std::exception_ptr>>(std::move(errors));
        w.write = [this, script]() -> QCoro::Task<void> {
            // Noted before the throw, so failed attempts are counted as well as the one that goes
            // through.
            writes.append(clock);
            // Once the script is empty the call succeeds. An empty list therefore means success at
            // the first attempt, and a list of n errors means success at attempt n + 1, unless the
            // queue gives up before that.
            if (!script->isEmpty())
                std::rethrow_exception(script->takeFirst());
            co_return;
        };
        // The counters belong to the fixture, not to one write: a test that keeps two writes sees
        // their undos added together.
        w.undo = [this] { ++undone; };
        w.done = [this] { ++finished; };
        return store->keptWriteQueue().keep(std::move(w));
    }
    // Runs the timer's retry at each second until `seconds` have passed.
    // The event loop turns after each, as the program's always does: a
    // timer a pass set aside wakes then and lets its clock go. (A pass that
    // ends at once turns no loop, and a day of them had kept a thousand
    // clocks open, past the files a process may have.)
    void runFor(double seconds, double step = 1)
    {
        // The clock moves before the pass, so the last retry happens at exactly `seconds` when the
        // step divides it: runFor(20, 10) retries after 10 and after 20 seconds. A coarse step
        // delays an attempt to the next pass, so tests that check exact times step by 10, which
        // divides the schedule's times.
        for (double t = 0; t < seconds; t += step) {
            advance(step);
            runTask(store->keptWriteQueue().retry(false));
            QCoreApplication::sendPostedEvents();
        }
    }
    // Means something only after the test has set `start` to the clock, which it does before
    // keeping its first write.
    double secondsAt(ContinuousClock::time_point at) const
    {
        return std::chrono::duration<double>(at - start).count();
    }
    QList<ContinuousClock::time_point> writes;
    int undone = 0;
    int finished = 0;
    ContinuousClock::time_point start;
};

// Takes the concrete error type as E because make_exception_ptr copies by static type: an error
// passed through a base reference would lose its derived part, and the queue could no longer tell
// the kinds of failure apart.
template<typename E>
QList<std::exception_ptr> repeated(const E &e, int n)
{
    QList<std::exception_ptr> out;
    for (int i = 0; i < n; ++i)
        out.append(std::make_exception_ptr(e));
    return out;
}

TEST_F(KeptWritesTest, PassingTroubleIsRetriedOnAWideningScheduleForADayThenLetGo)
{
    begin();
    start = clock;
    // Far more errors than a day can use: at one attempt per 300 seconds a day holds about 288, so
    // the write can't succeed by running out of script.
    keep(QStringLiteral("Couldn't mark the message as read"), false, repeated(passing(), 1000));
    EXPECT_TRUE(store->keptWriteQueue().hasTimer());
    runFor(1200, 10);
    QList<double> at;
    for (const auto &w : writes)
        at.append(secondsAt(w));
    ASSERT_GE(at.size(), 6);
    // The pauses are 30, 60, 120 and then 300 seconds over and over: 30, 30+60=90, 90+120=210,
    // 210+300=510, 810, 1110.
    EXPECT_EQ(at.mid(0, 6), (QList<double>{30, 90, 210, 510, 810, 1110}));
    // Brings the clock to exactly 86400 seconds after the start. The write must still be there:
    // the day has to be exceeded, not just reached.
    runFor(86400 - 1200, 100);
    EXPECT_EQ(store->keptWriteQueue().writes().size(), 1);
    // With attempts 300 seconds apart, 400 seconds is enough for one more to fail beyond the day,
    // and that failure is what ends the write.
    runFor(400, 100);
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    EXPECT_EQ(undone, 1);
    ASSERT_FALSE(reports.isEmpty());
    // Giving up files a report that carries the number of tries, but it is marked as not shown to
    // the user.
    EXPECT_TRUE(reports.last().extras.contains(QStringLiteral("kept_tries")));
    EXPECT_FALSE(reports.last().shown);
    // A flag write given up is not the user's business.
    EXPECT_FALSE(store->notices().lastError());
    // With the queue empty nothing is left to wake for, so the timer must be gone too.
    EXPECT_FALSE(store->keptWriteQueue().hasTimer());
}

TEST_F(KeptWritesTest, APlainRefusalIsLetGoOnTheThirdFailureAndOnlyAWriteThatMattersIsTold)
{
    begin();
    start = clock;
    keep(QStringLiteral("Couldn't star the message"), false, repeated(refusal(), 9));
    runFor(300, 10);
    // Nine errors were scripted and three used, so the write ended because the queue gave up and
    // not because the server took it. On the usual schedule the three attempts fall at 30, 90 and
    // 210 seconds, inside the 300.
    EXPECT_EQ(writes.size(), 3);
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(store->notices().lastError());

    // The same refusals with `matters` set: the undo runs as before, bringing the shared counter
    // to 2, and this time the user is told.
    keep(QStringLiteral("Couldn't delete the message"), true, repeated(refusal(), 9));
    runFor(300, 10);
    EXPECT_EQ(undone, 2);
    ASSERT_TRUE(store->notices().lastError());
    // The account's name stands in brackets because the fixture has more than one account. Only
    // the start is compared, since more text may follow.
    EXPECT_TRUE(store->notices().lastError()->startsWith(QStringLiteral("Couldn't delete the message (User a): the server kept refusing it")))
        << store->notices().lastError()->toStdString();
    EXPECT_EQ(store->notices().lastErrorKind(), MailStore::ErrorKind::problem);
}

TEST_F(KeptWritesTest, AStalledWriteThatMattersIsAnnouncedOnceAfterAQuarterOfAnHour)
{
    begin();
    start = clock;
    keep(QStringLiteral("Couldn't delete the message"), true, repeated(passing(), 100));
    // The announcement comes with a failed attempt, not at the 900th second itself. The attempt at
    // 810 is too early and the next is due at 1110, so at 1100 there is still nothing to show.
    runFor(1100, 10);
    EXPECT_FALSE(store->notices().lastError());
    // Two more passes, at 1110 and 1120: the first of them makes the attempt that fails past the
    // quarter hour.
    runFor(20, 10);
    ASSERT_TRUE(store->notices().lastError());
    EXPECT_EQ(*store->notices().lastError(),
              QStringLiteral("Couldn't delete the message: the server hasn't taken it yet. Quillbox keeps trying."));
    // A notice, not a problem: the write is still queued and nothing has been undone.
    EXPECT_EQ(store->notices().lastErrorKind(), MailStore::ErrorKind::notice);
    EXPECT_TRUE(store->keptWriteQueue().writes().first()->said);
    // Cleared so that a second announcement would show up. The 1200 seconds that follow hold
    // several more failures, and `said` has to keep them quiet.
    store->notices().setLastError(std::nullopt);
    runFor(1200, 100);
    EXPECT_FALSE(store->notices().lastError());
    EXPECT_EQ(store->keptWriteQueue().writes().size(), 1);
}

TEST_F(KeptWritesTest, AFailureForGoodIsUndoneAndToldWithTheAccountsName)
{
    begin();
    // `matters` is false, yet the user is told: a refusal for good is reported whatever the flag
    // says, unlike giving up after repeated failures.
    keep(QStringLiteral("Couldn't mark the message as read"), false, repeated(refusedForGood(), 1),
         QStringLiteral("b"));
    int sounds = 0;
    store->hooks().onSound = [&](SoundEvent e) { sounds += e == SoundEvent::error; };
    // Forty seconds reach only the first attempt, due at 30. One refusal of this kind is enough to
    // undo the write, with no further tries.
    runFor(40, 10);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(*store->notices().lastError(), QStringLiteral("Couldn't mark the message as read (User b): ")
                                       + describeMailError(refusedForGood()));
    EXPECT_EQ(sounds, 1);

    // With one account the name is left out.
    store->directoryChanges().setAccounts({makeAccount(QStringLiteral("b"), QStringLiteral("b@example.com"))});
    // Calls the report directly, without the queue, to check the wording alone now that account b
    // is the sole one left.
    store->reportUndoneWrite(QStringLiteral("Couldn't move the message"), refusedForGood(), QStringLiteral("b"),
                             QStringLiteral("test"));
    EXPECT_EQ(*store->notices().lastError(), QStringLiteral("Couldn't move the message: ") + describeMailError(refusedForGood()));
}

TEST_F(KeptWritesTest, SignInTroubleAndMissingSessionsWaitWithoutCountingAndAResumeRunsEveryWrite)
{
    begin();
    start = clock;
    keep(QStringLiteral("Couldn't move the messages"), true,
         repeated(MailServiceError::signInRefused(QStringLiteral("Invalid credentials")), 20));
    // At one attempt per 300 seconds this makes about ten, well past the three failures that end a
    // refused write and still short of the 20 scripted errors.
    runFor(3000, 10);
    EXPECT_EQ(undone, 0);
    EXPECT_FALSE(store->notices().lastError());
    ASSERT_GE(writes.size(), 3);
    // Sign-in trouble skips the short first pauses: the second attempt comes 300 seconds after the
    // first, not 60.
    EXPECT_EQ(secondsAt(writes[1]) - secondsAt(writes[0]), 300);

    auto unsigned_ = keep(QStringLiteral("Couldn't move the message"), true,
                          repeated(MailStore::AccountNotSignedIn(QStringLiteral("a")), 3));
    runFor(40, 10);
    // The attempt at 30 seconds did run and fail, but it leaves `tries` at 0, so waiting for a
    // sign-in can't bring the write closer to being given up.
    EXPECT_EQ(unsigned_->tries, 0);
    // The clock stands 10 seconds past that attempt. A 300-second wait leaves about 290, whereas
    // the ordinary 60-second pause would leave 50 and fail this check.
    EXPECT_GT(unsigned_->next, clock + 200s);
    // A resume runs every write at once, whenever it is due.
    const auto before = writes.size();
    runTask(store->keptWriteQueue().retry(true));
    // Two writes are queued and neither is due, so exactly two more attempts prove that a resume
    // ignores the due times.
    EXPECT_EQ(writes.size(), before + 2);
}

TEST_F(KeptWritesTest, WritesKeptWhileTheServerWasAwayGoWithItsFirstListingOnceItIsBack)
{
    begin();
    keep(QStringLiteral("Couldn't move the message"), true, {});
    // The server is away: the account's listings fail.
    sessionA->listingFailures.insert(QStringLiteral("INBOX"), QStringLiteral("Connection reset by peer"));
    // A failed listing must not set the writes off: it shows that the server is still out of
    // reach.
    EXPECT_FALSE(runTask(store->folderListing().reload(QStringLiteral("a/INBOX"), true, false)));
    EXPECT_TRUE(writes.isEmpty());
    // It is back: the write goes with the first listing that comes through,
    // long before its own turn (the kept clock stands still).
    sessionA->listingFailures.clear();
    EXPECT_TRUE(runTask(store->folderListing().reload(QStringLiteral("a/INBOX"), true, false)));
    // The write may still be running when the reload returns, so the test waits for the queue to
    // empty instead of checking at once.
    EXPECT_TRUE(waitUntil([&] { return store->keptWriteQueue().writes().isEmpty(); }));
    EXPECT_EQ(writes.size(), 1);
    EXPECT_EQ(finished, 1);
}

TEST_F(KeptWritesTest, ADayOfRetriesWithTheServerAwayAndAThousandChangesMadeOfflineHoldFewDescriptors)
{
    begin();
    // Measured after begin(), so the descriptors the store itself holds are part of the baseline
    // and only growth counts.
    const int before = openDescriptors();
    int most = before;
    // Each retry arms the queue's timer again, the one before it called off.
    keep(QStringLiteral("Couldn't mark the message as read"), false, repeated(passing(), 100000));
    // 8,640 passes, most of them with nothing due. Unlike runFor, this loop delivers no posted
    // events between passes, so the count is taken without that help.
    for (int t = 0; t < 86400; t += 10) {
        advance(10);
        runTask(store->keptWriteQueue().retry(false));
        most = std::max(most, openDescriptors());
    }
    // A small fixed margin: one descriptor leaked per pass, or even per attempt, would go far
    // beyond it.
    EXPECT_LE(most, before + 4) << "descriptors held at once through a day of retries";

    const MailServiceError offline =
        MailServiceError::unreachable(QStringLiteral("127.0.0.1"), 993, MailServiceError::Unreachable::offline);
    // Enough failures for all 1,000 changes and their repeated tries, so that none gets through
    // and each ends up in the queue.
    sessionA->fail(QStringLiteral("setFlagged"), offline, 100000);
    QList<MailMessage> messages;
    for (quint32 uid = 1; uid <= 1000; ++uid)
        messages.append(makeMessage(QStringLiteral("a/INBOX"), uid, QStringLiteral("a")));
    put(messages);
    // Starred one after another, faster than the server would have answered:
    // every write waits out its pauses at the same time.
    for (quint32 uid = 1; uid <= 1000; ++uid)
        store->marks().setFlagged(true, {QStringLiteral("a/INBOX|%1").arg(uid)}, false);
    // The peak starts afresh for the second half, but it is still held against the baseline taken
    // at the very start.
    most = openDescriptors();
    EXPECT_TRUE(waitUntil(
        [&] {
            // Sampled inside the wait, because the peak comes while the writes are pausing
            // together and would be missed by one count at the end.
            most = std::max(most, openDescriptors());
            // At least 1,000 and not exactly: the write kept in the first half may still be queued
            // as well.
            return store->keptWriteQueue().writes().size() >= 1000;
        },
        60s));
    EXPECT_LE(most, before + 4) << "descriptors held at once through 1,000 changes made offline";
}

TEST_F(KeptWritesTest, AnEmptyQueueOrAnAwayStoreRunsNothing)
{
    begin();
    runTask(store->keptWriteQueue().retry(true));
    // A resume with nothing to run must not arm the timer.
    EXPECT_FALSE(store->keptWriteQueue().hasTimer());
    // While the store is away a kept write arms no timer, and even a resume leaves it alone. It
    // stays queued and goes with the first resume after the store is back.
    store->inboxWatches().setAway(true);
    keep(QStringLiteral("Couldn't mark the message as read"), false, {});
    EXPECT_FALSE(store->keptWriteQueue().hasTimer());
    runTask(store->keptWriteQueue().retry(true));
    EXPECT_TRUE(writes.isEmpty());
    store->inboxWatches().setAway(false);
    runTask(store->keptWriteQueue().retry(true));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

TEST_F(KeptWritesTest, TheTimerRunsTheEarliestDueWrite)
{
    begin();
    // Nothing below advances the fixture's clock or calls retry, so the queue is taken off the
    // hand-moved clock and its own timer has to do the work.
    store->keptWriteQueue().clock = {};
    StoreTuning tuning = store->tuning();
    // A single delay of zero makes both attempts due at once: the first fails with the scripted
    // error, the timer is armed again, and the second succeeds.
    tuning.keptWriteDelays = {std::chrono::seconds(0)};
    store->setTuning(tuning);
    keep(QStringLiteral("Couldn't mark the message as read"), false, repeated(passing(), 1));
    EXPECT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(writes.size(), 2);
}

TEST_F(KeptWritesTest, FlagWritesTrustTheLocalStateAndRetryAgainstTheSessionOfTheMoment)
{
    begin();
    put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a")),
         makeMessage(QStringLiteral("a/Archive"), 2, QStringLiteral("a"))});
    QStringList reverted;
    FlagWrites::Write flags;
    flags.what = QStringLiteral("Couldn't mark the message as read");
    flags.function = QStringLiteral("test");
    flags.isUnread = false;
    // Takes the session as a parameter instead of capturing one. That is what lets a retry use
    // whichever session the account has by then.
    flags.call = [](std::shared_ptr<MailSession> session, MailStore::FolderBatch batch) -> QCoro::Task<void> {
        co_await session->setSeen(true, batch.uids, batch.path);
    };
    flags.revert = [&](const MailStore::FolderBatch &batch) { reverted += batch.ids; };
    // The first folder fails five times: kept, trusted for a day; the second goes through.
    sessionA->fail(QStringLiteral("setSeen"), passing(), 5);
    // The scripted failures go by operation, not by folder, so the order matters: the INBOX batch
    // comes first and uses up all five before Archive is written.
    auto batches = store->directory().folderBatches(store->storedMessages().all());
    ASSERT_EQ(batches.size(), 2);
    runTask(store->flagWrites().write(batches, flags));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    // Trust is measured against the real clock here, not against the fixture's hand-moved one.
    const auto now = ContinuousClock::now();
    // `until` is how long the local flag wins over a listing. The kept write's mark is trusted for
    // more than an hour ahead, while the one the server has taken gets no more than about half a
    // minute.
    EXPECT_GT(store->flagWrites().recent().value(QStringLiteral("a/INBOX|1")).until, now + 3600s);
    EXPECT_LT(store->flagWrites().recent().value(QStringLiteral("a/Archive|2")).until, now + 31s);

    // A new sign-in replaces the session: the retry reaches the new one.
    auto fresh = std::make_shared<ScriptedSession>();
    store->sessions().put(QStringLiteral("a"), fresh);
    runTask(store->keptWriteQueue().retry(true));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    ASSERT_EQ(fresh->callsOf(QStringLiteral("setSeen")).size(), 1);
    EXPECT_EQ(fresh->calls.first().folder, QStringLiteral("INBOX"));
    // Once the retry succeeds, the long trust is cut to the short one, so later listings can bring
    // in changes made elsewhere.
    EXPECT_LT(store->flagWrites().recent().value(QStringLiteral("a/INBOX|1")).until, ContinuousClock::now() + 31s);

    // A cancelled batch keeps nothing and drops its trust.
    fresh->fail(QStringLiteral("setSeen"), CancelledError());
    // A cancellation is not passing trouble: the batch is reverted through `revert` and not
    // queued, and its trust goes so that the next listing counts.
    runTask(store->flagWrites().write(store->directory().folderBatches({*stored(QStringLiteral("a/INBOX|1"))}), flags));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    EXPECT_EQ(reverted, QStringList{QStringLiteral("a/INBOX|1")});
    EXPECT_FALSE(store->flagWrites().recent().contains(QStringLiteral("a/INBOX|1")));
}

TEST_F(KeptWritesTest, MarksMadeWhileSignedOutSurviveQuittingAndTheFirstListingAndReachTheServerAtSignIn)
{
    begin(true);
    store->listState().setGroupsConversations(false);
    // Without a session the account is signed out, so the marks below go straight to the queue.
    store->sessions().take(QStringLiteral("a"));
    put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a")),
         makeMessage(QStringLiteral("a/INBOX"), 2, QStringLiteral("a")),
         makeMessage(QStringLiteral("a/INBOX"), 3, QStringLiteral("a"))});
    runTask(store->reads().setUnread(false, {QStringLiteral("a/INBOX|1")}, false));
    runTask(store->marks().setFlagged(true, {QStringLiteral("a/INBOX|2")}, false));
    // Read, then unread again: only the last mark goes to the server.
    runTask(store->reads().setUnread(false, {QStringLiteral("a/INBOX|3")}, false));
    runTask(store->reads().setUnread(true, {QStringLiteral("a/INBOX|3")}, false));
    // Four marks but three writes: the second mark on message 3 takes the place of the first.
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 3);

    // Quit, start again, and sign in: the first listing shows the server's
    // old flags, and the marks stay.
    store.reset();
    // Store and cache objects are both destroyed, so whatever restore() brings back must have been
    // saved outside them.
    cache.reset();
    makeStore(true);
    standardAccounts();
    runTask(store->restore());
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 3);
    quickPacing();
    FolderPage page;
    page.uidValidity = 1;
    page.total = 3;
    for (quint32 uid : {1u, 2u, 3u}) {
        RemoteMessage r = makeRemote(uid, QStringLiteral("Subject %1").arg(uid));
        // The server's flags contradict all three marks: 1 is unread though marked read, 3 is read
        // though marked unread, and 2 has no star.
        r.isUnread = uid != 3;
        r.isFlagged = false;
        page.messages.append(r);
    }
    store->folderListing().compareListing(*store->directory().folder(QStringLiteral("a/INBOX")), page, ContinuousClock::now());
    EXPECT_FALSE((*stored(QStringLiteral("a/INBOX|1")))->isUnread);
    EXPECT_TRUE((*stored(QStringLiteral("a/INBOX|2")))->isFlagged);
    EXPECT_TRUE((*stored(QStringLiteral("a/INBOX|3")))->isUnread);

    store->sessions().put(QStringLiteral("a"), sessionA);
    runTask(store->keptWriteQueue().retry(true));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    QStringList written;
    for (const auto &c : sessionA->calls)
        written.append(QStringLiteral("%1 %2 %3 %4").arg(c.op, c.folder).arg(int(c.value)).arg(c.uids.value(0)));
    // Sorted because the order in which the kept writes go out is not part of the check.
    written.sort();
    // Each entry is operation, folder, value and first UID. setSeen takes the opposite of unread,
    // so message 3, marked unread last, gives value 0 and message 1 gives 1. The replaced mark on
    // message 3 leaves no call behind.
    EXPECT_EQ(written, (QStringList{"setFlagged INBOX 1 2", "setSeen INBOX 0 3", "setSeen INBOX 1 1"}));

    // A second restart shows that writes the server has taken are removed from what was saved, and
    // are not sent again.
    store.reset();
    cache.reset();
    makeStore(true);
    standardAccounts();
    runTask(store->restore());
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
}

// A mark's local state wins over a listing of the old one while its write
// is unanswered: on its way to the server, or kept for an account signed out.
TEST_F(KeptWritesTest, AMarkWinsOverAListingOfTheOldStateWhileItsWriteIsUnanswered)
{
    struct Case {
        const char *name;
        bool unread;
        bool signedIn;
    };
    for (const Case &c : {Case{"read, on its way", false, true}, Case{"unread, on its way", true, true},
                          Case{"read, kept", false, false}, Case{"unread, kept", true, false}}) {
        SCOPED_TRACE(c.name);
        store.reset();
        sessionA = std::make_shared<ScriptedSession>();
        begin();
        store->listState().setGroupsConversations(false);
        const QString id = QStringLiteral("a/INBOX|1");
        // Stored with the opposite flag, so that the mark really changes something and has a write
        // to send.
        put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a"), 0,
                         [&](MailMessageFields &f) { f.isUnread = !c.unread; })});
        // Lists the message as it was before the mark, which is what a server answers when it
        // hasn't yet applied the write.
        const auto listOldState = [&] {
            FolderPage page;
            page.uidValidity = 1;
            page.total = 1;
            RemoteMessage r = makeRemote(1, QStringLiteral("Subject 1"));
            r.isUnread = !c.unread;
            r.isFlagged = false;
            page.messages.append(r);
            store->folderListing().compareListing(*store->directory().folder(QStringLiteral("a/INBOX")), page,
                                                  ContinuousClock::now());
        };
        // Stays empty unless setSeen is called, so it also tells whether the write reached the
        // server at all.
        std::optional<bool> whileWritten;
        // The hook runs in the middle of the server call, so the stale listing arrives when the
        // mark has been made locally but not yet answered.
        sessionA->onCall = [&](const ScriptedSession::Call &call) {
            if (call.op == QStringLiteral("setSeen")) {
                listOldState();
                whileWritten = (*stored(id))->isUnread;
            }
        };
        if (!c.signedIn)
            store->sessions().take(QStringLiteral("a"));
        runTask(store->reads().setUnread(c.unread, {id}, false));
        if (c.signedIn) {
            ASSERT_TRUE(whileWritten);
            EXPECT_EQ(*whileWritten, c.unread);
        } else {
            EXPECT_FALSE(whileWritten);
            // Signed out there is no call to hook into, so the stale listing comes after the mark,
            // while its write sits in the queue.
            listOldState();
        }
        EXPECT_EQ((*stored(id))->isUnread, c.unread);
    }
}

// One mark over two accounts, one signed out: that one's write is kept and
// trusted for as long as it waits, the other's goes to its server, trusted
// while it does, whatever order the messages come in.
TEST_F(KeptWritesTest, OneMarkOverTwoAccountsKeepsOnlyTheSignedOutOnesWrite)
{
    for (const bool signedOutFirst : {true, false}) {
        SCOPED_TRACE(signedOutFirst ? "the signed-out account's first" : "the signed-in account's first");
        store.reset();
        sessionA = std::make_shared<ScriptedSession>();
        sessionB = std::make_shared<ScriptedSession>();
        begin();
        store->listState().setGroupsConversations(false);
        store->sessions().take(QStringLiteral("a"));
        // UID 1 exists in both inboxes. Only the folder in front of it keeps the two ids apart.
        put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a")),
             makeMessage(QStringLiteral("a/INBOX"), 2, QStringLiteral("a")),
             makeMessage(QStringLiteral("b/INBOX"), 1, QStringLiteral("b"))});
        // The first order puts b's message between the two of a, so grouping must gather an
        // account's messages even when they aren't next to each other.
        const QStringList ids = signedOutFirst
            ? QStringList{QStringLiteral("a/INBOX|1"), QStringLiteral("b/INBOX|1"), QStringLiteral("a/INBOX|2")}
            : QStringList{QStringLiteral("b/INBOX|1"), QStringLiteral("a/INBOX|1"), QStringLiteral("a/INBOX|2")};
        bool trustedWhileWritten = false;
        sessionB->onCall = [&](const ScriptedSession::Call &) {
            // Looked up with constFind, because value() would return a default entry and hide that
            // the mark has no trust yet.
            const auto it = store->flagWrites().recent().constFind(QStringLiteral("b/INBOX|1"));
            trustedWhileWritten = it != store->flagWrites().recent().cend() && it->isUnread == false;
        };
        runTask(store->reads().setUnread(false, ids, false));
        ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
        EXPECT_EQ(store->keptWriteQueue().writes().first()->ids,
                  (QStringList{QStringLiteral("a/INBOX|1"), QStringLiteral("a/INBOX|2")}));
        ASSERT_EQ(sessionB->callsOf(QStringLiteral("setSeen")).size(), 1);
        EXPECT_EQ(sessionB->calls.first().uids, QList<quint32>{1});
        EXPECT_TRUE(trustedWhileWritten);
        const auto now = ContinuousClock::now();
        // The kept write's trust reaches beyond an hour. The finished one's must not, or b's inbox
        // would ignore newer listings for as long.
        EXPECT_GT(store->flagWrites().recent().value(QStringLiteral("a/INBOX|2")).until, now + 3600s);
        EXPECT_LT(store->flagWrites().recent().value(QStringLiteral("b/INBOX|1")).until, now + 3600s);
    }
}

TEST_F(KeptWritesTest, AKeptMarkWhoseFolderChangedItsUIDValidityIsLetGoQuietly)
{
    begin();
    // In IMAP a UID holds only under its folder's UIDVALIDITY. The kept write remembers the 5 it
    // was made under.
    store->folderSyncState().setUIDValidity(QStringLiteral("a/INBOX"), 5);
    store->sessions().take(QStringLiteral("a"));
    put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a"))});
    runTask(store->marks().setFlagged(true, {QStringLiteral("a/INBOX|1")}, false));
    ASSERT_EQ(store->keptWriteQueue().writes().size(), 1);
    EXPECT_EQ(store->keptWriteQueue().writes().first()->uidValidity, 5u);
    FolderPage page;
    // The folder now answers with 6, so UID 1 may be a different message, and sending the star
    // could mark the wrong one. The write must be dropped without a setFlagged call.
    page.uidValidity = 6;
    sessionA->pages[QStringLiteral("INBOX")].append(page);
    store->sessions().put(QStringLiteral("a"), sessionA);
    runTask(store->keptWriteQueue().retry(true));
    EXPECT_TRUE(sessionA->callsOf(QStringLiteral("setFlagged")).isEmpty());
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty());
    // The trust goes with the write. Left behind, it would hold a star that no write will ever
    // carry to the server.
    EXPECT_FALSE(store->flagWrites().recent().contains(QStringLiteral("a/INBOX|1")));
    EXPECT_FALSE(store->notices().lastError()) << "a mark is not the user's business";
}

} // namespace
} // namespace qb::test
