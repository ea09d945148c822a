// Scheduled and waiting sends, and the later timer that delivers them.

#include "SendingFixture.h"
#include "mail/store/DirectoryChanges.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/FollowUps.h"
#include "mail/store/Notices.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Snoozes.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/StartTask.h"
#include "platform/base/Wakeup.h"

#include <QScopeGuard>

namespace qb::test {
namespace {

// Follows a permanent refusal from the timer's run to the stored row. The send must stay visible
// with its reason, yet offer the timer no moment, or it would be tried for ever.
TEST_F(SendingTest, AScheduledSendThatIsRefusedForGoodStopsAndIsMarked)
{
    MailStore &s = sendingStore();
    // Already five seconds late, so the explicit run below finds it due without waiting.
    s.scheduler().schedule(draftTo(QStringLiteral("refuse@example.com"), QStringLiteral("Report")), Date::now().addingSeconds(-5));
    ASSERT_TRUE(s.notices().notice());
    EXPECT_TRUE(s.notices().notice()->text.startsWith(u"Scheduled for ")) << s.notices().notice()->text.toStdString();
    runTask(s.laterTimer().runDue());
    ASSERT_EQ(s.scheduler().sends().size(), 1);
    const ScheduledSend failed = s.scheduler().sends().first();
    EXPECT_EQ(failed.failedForGood, true);
    ASSERT_TRUE(failed.failure);
    // The server's own status code has to survive into the stored reason, so the user can see why
    // the address was refused.
    EXPECT_TRUE(failed.failure->contains(u"5.1.1"));
    EXPECT_TRUE(s.notices().lastError()->startsWith(u"Couldn't send the scheduled “Report”: "));
    EXPECT_TRUE(sounds.contains(SoundEvent::error));
    // Not tried again: no due moment, and a run leaves it alone.
    EXPECT_FALSE(s.laterTimer().nextMoment());
    const auto tries = received().size();
    runTask(s.laterTimer().runDue());
    EXPECT_EQ(received().size(), tries);
    // Read back from the database: if the mark were only in memory, the send would be tried again
    // after the next start.
    EXPECT_EQ(cache->loadScheduledSends().first().failedForGood, true);
}

TEST_F(SendingTest, ADueSendWhoseAccountIsGoneComesBackAsADraft)
{
    MailStore &s = sendingStore();
    const Draft draft = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Orphan"));
    s.scheduler().schedule(draft, Date::now().addingSeconds(-5));
    // Removed between scheduling and the run, so the send was valid when it was made and only
    // loses its account while it waits.
    s.directoryChanges().setAccounts({});
    runTask(s.laterTimer().runDue());
    ASSERT_EQ(reopened.size(), 1);
    // The whole draft is compared, not just its subject, since this copy is all that is left once
    // the row is deleted.
    EXPECT_EQ(reopened[0], draft);
    EXPECT_TRUE(s.scheduler().sends().isEmpty());
    EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
    EXPECT_EQ(s.notices().notice()->text, u"“Orphan” was not sent: its account is gone.");
}

// No run is started by hand here: scheduling has to arm the timer, the timer has to start the run,
// and with nothing left to wait for it has to end up disarmed.
TEST_F(SendingTest, TheLaterTimerDeliversADueSendOnItsOwn)
{
    MailStore &s = sendingStore();
    s.scheduler().schedule(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Timed")), Date::now().addingSeconds(0.2));
    EXPECT_TRUE(s.laterTimer().isArmed());
    // Both conditions are needed, because the send can leave the list while the run that sent it
    // is still finishing.
    ASSERT_TRUE(waitUntil([&] { return s.scheduler().sends().isEmpty() && !s.laterTimer().isRunning(); }, 20s));
    // The test server keeps its messages from earlier tests, so only those after the count taken
    // at the start belong to this one.
    const auto arrived = received().mid(receivedBefore);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_TRUE(arrived[0].data.contains("Subject: Timed"));
    EXPECT_EQ(s.notices().notice()->text, u"Sent");
    EXPECT_FALSE(s.laterTimer().isArmed());
}

// The messages the server was handed with this subject (taken or refused).
qsizetype handed(const QList<SmtpTestServer::Message> &received, const QString &subject)
{
    // The line end is part of the match, so a subject that merely begins with the same words is
    // not counted: "Goes" does not match "Goes on".
    return std::count_if(received.cbegin(), received.cend(),
                         [&](const auto &m) { return m.data.contains("Subject: " + subject.toUtf8() + "\r\n"); });
}

// Once the server has the message, nobody can tell yet whether it went. Giving the draft back at
// that point could send it twice, so change() has to wait: a message that was taken yields no
// draft, a refused one yields the draft.
TEST_F(SendingTest, EditOrDeleteWhileTheServerIsHandedTheMessageWaitForItsAnswer)
{
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "refused");
        MailStore &s = sendingStore();
        const QString subject = taken ? QStringLiteral("Goes") : QStringLiteral("Comes back");
        ASSERT_TRUE(s_smtp->hold());
        // Lets the server go on even when an assertion leaves the test early; otherwise the held
        // answer would block the server for whatever uses it next.
        const auto answered = qScopeGuard([] { s_smtp->release(); });
        s.scheduler().schedule(draftTo(QStringLiteral("bob@example.com"), subject), Date::now().addingSeconds(-1));
        // Copied now, because the list no longer has the send by the time its ID is checked at the
        // end.
        const ScheduledSend send = s.scheduler().sends().first();
        // The later timer hands it over; the server holds its answer.
        ASSERT_TRUE(waitUntil([&] { return handed(received(), subject) == 1; }, 20s));
        EXPECT_TRUE(s.scheduler().isGoing(send.id));

        // The outer optional says whether change() has returned at all, the inner one whether it
        // gave a draft back. "Still waiting" and "returned without a draft" are therefore
        // different states.
        std::optional<std::optional<Draft>> changed;
        // A named lambda, not a temporary: its coroutine reads the captures through the lambda
        // object, which has to live until the coroutine ends.
        auto change = [&]() -> QCoro::Task<void> { changed = co_await s.scheduler().change(send); };
        startTask(change());
        // Gives change() a fair chance to return too early before the next line checks that it has
        // not.
        ASSERT_TRUE(waitPastPostedEvents());
        EXPECT_FALSE(changed) << "gave the draft back while the server had it";
        EXPECT_EQ(s.scheduler().sends().size(), 1);
        EXPECT_EQ(s.notices().notice()->text,
                  QStringLiteral("“") + subject + QStringLiteral("” is being sent. Quillbox waits for the server's answer."));

        // The same call gives both answers: true has the server take the message, false has it
        // refuse.
        s_smtp->release(taken);
        ASSERT_TRUE(waitUntil([&] { return changed.has_value() && !s.laterTimer().isRunning(); }, 20s));
        if (taken) {
            // It went: nothing comes back to be sent a second time.
            EXPECT_FALSE(*changed);
            EXPECT_EQ(s.notices().notice()->text, u"“Goes” was already sent.");
        } else {
            // The refused send does not go back to waiting, because the user asked for it
            // meanwhile; it leaves the list and the table and exists only as this draft.
            ASSERT_TRUE(*changed);
            EXPECT_EQ((*changed)->subject, subject);
        }
        EXPECT_FALSE(s.scheduler().isGoing(send.id));
        EXPECT_TRUE(s.scheduler().sends().isEmpty());
        EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
        // One more run after the outcome. The count covers refused messages too, so it has to be 1
        // in both cases: the single hand-over seen above.
        runTask(s.laterTimer().runDue());
        EXPECT_EQ(handed(receivedBySync(), subject), 1);
    }
}

// Both stores have the send in their lists, so an in-memory flag cannot keep them apart; only the
// shared database can. The second store is tried once while the first is waiting for the server's
// answer and once after it has finished.
TEST_F(SendingTest, TwoCopiesOverOneDatabaseNeverBothSendAScheduledMessage)
{
    MailStore &first = sendingStore();
    // The other copy: its own connection to the same database.
    MailCache otherCache(root() + QStringLiteral("/Mail"), false);
    MailStore second(secrets, prefs.get(), &notifier, &otherCache, lock.get());
    wireSending(second, std::make_shared<OutboxSession>());

    for (const bool whileGoing : {true, false}) {
        SCOPED_TRACE(whileGoing ? "while the first hands it over" : "after the first sent it");
        const QString subject = whileGoing ? QStringLiteral("Once, held") : QStringLiteral("Once, after");
        // Held in both rounds, so that the first store cannot finish and delete the row before the
        // second one has loaded it.
        ASSERT_TRUE(s_smtp->hold());
        const auto answered = qScopeGuard([] { s_smtp->release(); });
        first.scheduler().schedule(draftTo(QStringLiteral("bob@example.com"), subject), Date::now().addingSeconds(-1));
        // Loads the row into the second store's list, so from here on both believe they have a
        // send to deliver.
        second.restoreLater();
        ASSERT_EQ(second.scheduler().sends().size(), 1);
        ASSERT_TRUE(waitUntil([&] { return handed(received(), subject) == 1; }, 20s));
        if (!whileGoing) {
            s_smtp->release(true);
            ASSERT_TRUE(waitUntil([&] { return first.scheduler().sends().isEmpty() && !first.laterTimer().isRunning(); }, 20s));
        }
        // The second's run finds it claimed, or gone.
        bool secondRan = false;
        auto secondRun = [&]() -> QCoro::Task<void> {
            co_await second.laterTimer().runDue();
            secondRan = true;
        };
        startTask(secondRun());
        // Also ends as soon as a second copy turns up, so a failure is reported by the count below
        // and not by a timeout.
        waitUntil([&] { return secondRan || handed(received(), subject) > 1; }, 20s);
        EXPECT_EQ(handed(receivedBySync(), subject), 1) << "the second copy sent it too";
        if (!secondRan) {
            // The coroutine still refers to local variables, so it is let through to its end
            // before the test gives up.
            s_smtp->release();
            ASSERT_TRUE(waitUntil([&] { return secondRan; }, 20s));
            FAIL() << "the second copy's run waited on the server";
        }
        // A send claimed elsewhere stays in the second list, since the first store may yet fail.
        // One whose row is gone is taken out.
        EXPECT_EQ(second.scheduler().sends().size(), whileGoing ? 1 : 0);
        if (whileGoing) {
            s_smtp->release(true);
            ASSERT_TRUE(waitUntil([&] { return first.scheduler().sends().isEmpty() && !first.laterTimer().isRunning(); }, 20s));
            // Its next try finds it gone, and it leaves the second's list too.
            second.laterTimer().clearRetries();
            runTask(second.laterTimer().runDue());
            EXPECT_TRUE(second.scheduler().sends().isEmpty());
        }
        EXPECT_EQ(handed(receivedBySync(), subject), 1);
        EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
    }
}

// Snoozes and scheduled sends are both run by the later timer. A snooze folder that does not
// answer must not delay a message that is due.
TEST_F(SendingTest, ASendDueWhileSnoozesWaitOnTheirServerGoesAtOnce)
{
    MailStore &s = sendingStore();
    QList<MailFolder> folders = s.directory().folders();
    folders.append(makeFolder(QStringLiteral("a/Snoozed"), QStringLiteral("a")));
    s.directoryChanges().setFolders(folders);
    // The snooze folder's listing hangs.
    const auto listing = Wakeup::create();
    // The listing of this folder waits until the gate is woken, which keeps the snooze part of the
    // run hanging for as long as the test needs.
    session->listingGates.insert(QStringLiteral("Snoozed"), listing);
    const auto answered = qScopeGuard([&] { listing->wake(); });
    s.snoozing().save({Snooze{QStringLiteral("a"), QStringLiteral("<later@example.org>"), Date::now().addingSeconds(-1),
                              QStringLiteral("INBOX"), QStringLiteral("Later")}},
                      {});
    // Makes sure the snooze work is already stuck before the send is scheduled; otherwise the send
    // could simply have gone first.
    ASSERT_TRUE(waitUntil([&] { return session->listingsAsked.contains(QStringLiteral("Snoozed")); }));

    const QString subject = QStringLiteral("Not behind snoozes");
    s.scheduler().schedule(draftTo(QStringLiteral("bob@example.com"), subject), Date::now());
    EXPECT_TRUE(waitUntil([&] { return handed(received(), subject) == 1 && s.scheduler().sends().isEmpty(); }, 10s));
    EXPECT_EQ(s.snoozing().records().size(), 1) << "the snooze still waits on its server";
    listing->wake();
    // The run has to end before the test's local objects are destroyed.
    ASSERT_TRUE(waitUntil([&] { return !s.laterTimer().isRunning(); }));
}

class WaitingSendsTest : public StoreTest {};

// Calls keepWaiting() directly with made-up waiting times, so the growing pauses can be checked
// without any real wait or server.
TEST_F(WaitingSendsTest, AWaitingSendSlowsDownAndIsToldOnce)
{
    standardAccounts();
    MailStore &s = *store;
    const auto offline = MailServiceError::unreachable(QStringLiteral("smtp.test"), 587, MailServiceError::Unreachable::offline);
    // Neither passing nor permanent, as the checks below confirm. Such an error is still retried,
    // but it slows down further than being offline does.
    const auto odd = MailServiceError::sendFailed(QStringLiteral("The message could not be queued"));
    ASSERT_TRUE(isPassingTrouble(offline));
    ASSERT_FALSE(isPassingTrouble(odd));
    ASSERT_FALSE(isPermanentFailure(odd));
    struct Case {
        double waited;
        const std::exception *error;
        double delay;
    };
    // The pause grows with the time already waited: 30 seconds of waiting give 30, 100 give 60,
    // 200 give 120, 500 give 300. Being offline then stays at 300 (650 seconds waited), while the
    // unclear error goes on to 1800 (700 seconds waited).
    const QList<Case> cases = {{30, &offline, 30}, {100, &offline, 60}, {200, &offline, 120}, {500, &offline, 300},
                               {650, &offline, 300}, {700, &odd, 1800}, {500, &odd, 300}};
    Draft d;
    d.accountID = QStringLiteral("a");
    d.subject = QStringLiteral("Waits");
    // With the clock held, the distance to the retry moment is an exact number of seconds and can
    // be compared for equality.
    const Date now = holdClock();
    s.scheduler().keepForRetry(d);
    const ScheduledSend waiting = s.scheduler().sends().first();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.waited);
        s.scheduler().keepWaiting(waiting, now.addingSeconds(-c.waited), *c.error);
        EXPECT_EQ(s.laterTimer().retries().value(waiting.rowID()).secondsSince(now), c.delay);
    }
    EXPECT_EQ(s.scheduler().sends().first().toldWaiting, true);
    EXPECT_EQ(s.notices().lastError(), u"“Waits” hasn't been sent yet. It's waiting in Scheduled, and Quillbox keeps trying.");
    // Reported as a notice and not as a failure, because the message is still going to be tried.
    EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::notice);

    // A permanent failure ends the waiting and hands the draft back.
    QList<Draft> reopened;
    s.hooks().reopenDraft = [&](const Draft &draft) { reopened.append(draft); };
    // The waiting time is zero here, which shows that a permanent refusal ends the wait at once,
    // however recently it began.
    s.scheduler().keepWaiting(waiting, Date::now(), MailServiceError::outgoingRefused(QStringLiteral("535 5.7.8 no")));
    EXPECT_TRUE(s.scheduler().sends().isEmpty());
    EXPECT_EQ(reopened, QList<Draft>{d});
    EXPECT_EQ(s.notices().notice()->duration, 12);
}

// The timer has to pick one moment out of reminders, sends and retries. Each step below adds one
// kind and checks which moment wins.
TEST_F(WaitingSendsTest, TheTimerTakesTheEarliestMomentAndRetriesOverrideIt)
{
    standardAccounts();
    MailStore &s = *store;
    EXPECT_FALSE(s.laterTimer().nextMoment());
    // With nothing to wait for, arming must leave the timer off.
    s.laterTimer().arm();
    EXPECT_FALSE(s.laterTimer().isArmed());

    const Date soon = Date::now().addingSeconds(3600);
    FollowUp due;
    due.accountID = QStringLiteral("a");
    due.messageID = QStringLiteral("<due@x>");
    due.remindAt = Date::now().addingSeconds(60);
    due.isDue = true;   // already told: not a moment
    FollowUp pending = due;
    pending.messageID = QStringLiteral("<pending@x>");
    pending.remindAt = soon.addingSeconds(100);
    pending.isDue = false;
    s.followUps().setRecords({due, pending});
    // The reminder already told lies at 60 seconds and would win if it counted; the pending one at
    // 3700 seconds is chosen.
    EXPECT_EQ(s.laterTimer().nextMoment(), pending.remindAt);
    Draft d;
    d.accountID = QStringLiteral("a");
    d.to = {QStringLiteral("x@example.com")};
    s.scheduler().setSends({ScheduledSend(d, soon)});
    // The send at 3600 seconds comes before the reminder at 3700.
    EXPECT_EQ(s.laterTimer().nextMoment(), soon);
    // A retry moment replaces the send's own, also when it is later.
    s.laterTimer().retryAt(s.scheduler().sends().first().rowID(), soon.addingSeconds(500));
    // The retry puts the send at 4100 seconds. If its own 3600 still counted it would win, but the
    // reminder at 3700 does.
    EXPECT_EQ(s.laterTimer().nextMoment(), pending.remindAt);
}

TEST_F(WaitingSendsTest, ADueReminderFiresFromTheTimerWhenNobodyAnswered)
{
    standardAccounts();
    MailStore &s = *store;
    QList<SoundEvent> sounds;
    s.hooks().onSound = [&](SoundEvent e) { sounds.append(e); };
    FollowUp f;
    f.accountID = QStringLiteral("a");
    f.messageID = QStringLiteral("<sent@x>");
    f.subject = QStringLiteral("Plans");
    f.to = {MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))};
    f.sentAt = Date::now().addingSeconds(-7200);
    f.remindAt = Date::now().addingSeconds(-1);
    // Also overdue, so only the reply stored below decides that this one is dropped and not
    // reminded of.
    FollowUp answered = f;
    answered.messageID = QStringLiteral("<answered@x>");
    answered.subject = QStringLiteral("Dinner");
    // Comes from the person written to, carries the subject with "Re:" and is dated after the mail
    // was sent two hours ago, so it counts as the answer to "Dinner" and not to "Plans".
    put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a"), 0, [](MailMessageFields &m) {
        m.from = MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
        m.subject = QStringLiteral("Re: Dinner");
        m.date = Date::now();
    })});
    s.followUps().setRecords({f, answered});
    s.laterTimer().arm();
    ASSERT_TRUE(waitUntil([&] { return !s.followUps().records().isEmpty() && s.followUps().records().first().isDue; }));
    EXPECT_EQ(s.followUps().records().size(), 1);   // the answered one is dropped
    EXPECT_EQ(s.notices().notice()->text, u"No reply from Bob: “Plans”");
    EXPECT_EQ(sounds, QList<SoundEvent>{SoundEvent::reminder});
    // The reminder is marked before the run has ended, and whether the timer is armed again is
    // settled only after that.
    waitUntil([&] { return !s.laterTimer().isRunning(); });
    EXPECT_FALSE(s.laterTimer().isArmed());
}

} // namespace
} // namespace qb::test
