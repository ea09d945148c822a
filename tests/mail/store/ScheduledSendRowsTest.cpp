// The scheduled and waiting sends on their own, over the real sending with a
// scripted mail service, the later timer and a temporary mail database: a send at a chosen time is
// sent at most once and never dropped (sent, given back as a draft, or still
// waiting with its row), and it keeps its Message-ID from try to try.

#include "mail/store/BackgroundTasks.h"
#include "KeptFollowUps.h"
#include "QuietDrafts.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/Sending.h"
#include "mail/store/StoreGround.h"
#include "mail/store/SentCopies.h"
#include "mail/store/StoredMessages.h"
#include "SmallOwners.h"
#include "StoredMoves.h"
#include "mail/store/ScheduledSends.h"

#include "mail/database/MailCache.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// What the server does with a send.
enum class RowServer { takes, failsForAWhile, refuses, busy };

// Stands in for the store around the real Sending and ScheduledSends: it hands out the scripted
// transmitter and applies message changes straight to `messages`. Members are built in declaration
// order and many hold references to earlier ones, so moving one above something it takes would
// bind it to an object not yet constructed.
class ScheduledSendRowsTest : public ::testing::Test, public QuietDrafts, public SendTransmitters, public MessageCommits {
public:
    QTemporaryDir dir;
    // Held by pointer so a test can swap in another database. ScheduledSends gets the raw pointer
    // from cache.get(), so `sends` has to be reset before `cache` is replaced.
    std::unique_ptr<MailCache> cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/Mail"), false);
    StoreTuning tuning;
    LaterTimer later;
    // This flag and `reopens` remember the last setting because make() applies them again whenever
    // it builds a new ScheduledSends.
    bool hasAccount = true;
    bool reopens = true;
    RowServer server = RowServer::takes;

    // Only subjects the server took land here. A try that threw shows up in `messageIDs` alone,
    // which is why tries() counts that list.
    QStringList sent;
    QStringList reopened;
    QList<std::optional<QString>> messageIDs;   // the Message-ID of each try
    QList<store::Notice> notices;
    QList<SoundEvent> sounds;
    StoreDirectory directory;
    // The callback can also come without a notice; only real ones are recorded, so `notices` is
    // the history of what was shown, not the current state.
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &notice) {
        if (notice)
            notices.append(*notice);
    }};
    BackgroundTasks background;
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    KeptFollowUps followUps{directory, shown.owner, shown.hooks};
    // The sending a due send goes through, with what it keeps after a send.
    StoredMessages messages;
    Relisted relisted;   // the Sent folder listed again once a copy went in
    SentCopies sentCopies{directory, shown.owner, nullptr, relisted.owner};
    MadeDrafts made{directory, messages};
    HeardTells tells;
    ScheduledTells scheduledTells;
    HeldReplies replies{tells.storeSignals, messages, directory, made.owner, shown.owner};
    QHash<QString, Date> sendingCopies;
    StoredMoves moves{directory, shown, chosen.owner, messages, background, tuning};
    // The moves' listing state stands for the store's one.
    Sending sending{*this, *this, StoreGround{background, directory, messages, moves.listing, tuning, shown.owner, moves.underway},
                    shown.hooks, SendingPeers{sentCopies, followUps.owner, moves.owner, replies, *this},
                    SendingListing{*this, sendingCopies}};
    // Stays the last member: make() uses the directory, the hooks, `sending` and the cache, which
    // must all exist by then. Being last, it is also destroyed first, before the objects it refers
    // to.
    std::unique_ptr<ScheduledSends> sends = make();

    // The mail service, as `server` says.
    SendTransmit transmitter() override
    {
        // The parameters are taken by value, so they live in the coroutine's own frame and stay
        // valid however long the caller's arguments do.
        return [this](OutgoingMessage message, MailAccount, QString) -> QCoro::Task<void> {
            // Recorded before the server's answer is chosen, so a try that fails below still
            // counts as a try.
            messageIDs.append(message.messageID);
            switch (server) {
            case RowServer::takes: sent.append(message.subject); break;
            case RowServer::failsForAWhile: throw MailServiceError::timedOut();
            case RowServer::refuses: throw MailServiceError::noOutgoingServer();
            case RowServer::busy:
                // A 4xx reply is SMTP's temporary refusal. Unlike the timeout above, the server
                // did answer, and the test of repeated refusals relies on the two being told
                // apart.
                throw MailServiceError::sendFailed(QStringLiteral("450 4.2.1 Mailbox busy, try later"));
            }
            // This makes the lambda a coroutine even on the paths that throw, so an error reaches
            // the caller when it awaits the task and not at the call itself.
            co_return;
        };
    }
    void changeMessages(store::ChangeHints, const MessageCommits::Change &change) override { change(messages); }
    void removeStored(const QSet<QString> &ids) override { messages.removeIDs(ids); }

    // The one account the sends are of, while `hasAccount` says so.
    void setHasAccount(bool has)
    {
        hasAccount = has;
        MailAccount a;
        a.id = QStringLiteral("a");
        a.address = QStringLiteral("ann@example.com");
        // An empty list is what makes a send's account count as gone; the send itself still names
        // account "a".
        directory.setAccounts(has ? QList<MailAccount>{a} : QList<MailAccount>());
    }

    // Nobody to give a draft back to: no hook.
    void setReopens(bool does)
    {
        reopens = does;
        // Cleared first, so that switching to false really leaves no hook behind from an earlier
        // setting.
        shown.hooks.reopenDraft = nullptr;
        if (does)
            shown.hooks.reopenDraft = [this](const Draft &draft) { reopened.append(draft.subject); };
    }

    // Builds the object under test over whatever `cache` holds at that moment. Called a second
    // time it plays a restart, but the rows are not put into the new object here: the restart test
    // loads them and passes them to setSends().
    std::unique_ptr<ScheduledSends> make()
    {
        setHasAccount(hasAccount);
        setReopens(reopens);
        shown.hooks.onSound = [this](SoundEvent event) { sounds.append(event); };
        return std::make_unique<ScheduledSends>(
            scheduledTells.storeSignals, scheduledTells,
            StoreGround{background, directory, messages, moves.listing, tuning, shown.owner, moves.underway}, chosen.owner,
            followUps.owner, shown.hooks, later, cache.get(), DueSending{sending, *this, *this});
    }
    static Draft draft(const QString &subject)
    {
        Draft d;
        d.accountID = QStringLiteral("a");
        d.to = {QStringLiteral("bob@example.com")};
        d.subject = subject;
        return d;
    }
    // Read from the database each time, so a test can compare what is stored with the list
    // ScheduledSends holds in memory.
    QList<ScheduledSend> rows() const { return cache->loadScheduledSends(); }
    int tries() const { return int(messageIDs.size()); }
};

// Every case runs one send three times: now, again at once, and an hour later with a server that
// takes everything. With "passing trouble" the tries go 1, 1, 2, since the row is still waiting.
// With "refused for good" they stay 1, 1, 1, since the marked row is left alone.
TEST_F(ScheduledSendRowsTest, ADueSendEndsSentGivenBackOrWaitingAndIsNeverTriedAfterItWent)
{
    struct Case {
        const char *name;
        RowServer server;
        bool hasAccount;
        bool reopens;
        bool waiting;   // true: it sends with passing trouble, from the waiting sends
        // What is left: in the list and in the table, and whether it is marked.
        bool stays;
        // Stands for failedForGood. A marked send keeps its row but has no next moment, so only
        // the unmarked ones that stay are tried again.
        bool marked;
        QStringList reopened;
    };
    const QList<Case> cases = {
        {"taken", RowServer::takes, true, true, false, false, false, {}},
        {"passing trouble", RowServer::failsForAWhile, true, true, false, true, false, {}},
        {"refused for good", RowServer::refuses, true, true, false, true, true, {}},
        {"account gone", RowServer::takes, false, true, false, false, false, {QStringLiteral("Report")}},
        {"account gone, nobody to reopen", RowServer::takes, false, false, false, true, true, {}},
        {"waiting, passing trouble", RowServer::failsForAWhile, true, true, true, true, false, {}},
        {"waiting, refused for good", RowServer::refuses, true, true, true, false, false, {QStringLiteral("Report")}},
        {"waiting, refused, nobody to reopen", RowServer::refuses, true, false, true, true, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old object goes before its database does, because it holds a raw pointer to it.
        sends.reset();
        // A database named after the case, so no row of the previous case is there to be counted
        // or sent.
        cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/") + QString::fromLatin1(c.name), false);
        // The timer is shared by all cases, and a retry moment left in it could put off a send
        // that the next case expects to be due.
        later.clearRetries();
        sends = make();
        server = c.server;
        // Set after make(), which has just applied the previous case's values once more.
        setHasAccount(c.hasAccount);
        setReopens(c.reopens);
        sent.clear();
        reopened.clear();
        messageIDs.clear();

        if (c.waiting) {
            sends->keepForRetry(draft(QStringLiteral("Report")), std::nullopt, QStringLiteral("<kept@example.com>"));
            // A kept send waits for its retry moment. Without this the run at the current time
            // would pass it over and the case would test nothing.
            later.clearRetries();
        } else {
            sends->schedule(draft(QStringLiteral("Report")), Date::now().addingSeconds(-5));
        }
        // The row must be in the database before the first try, or a crash during that try would
        // lose the send.
        ASSERT_EQ(rows().size(), 1);
        runTask(sends->runDue(Date::now()));
        EXPECT_EQ(reopened, c.reopened);
        EXPECT_EQ(sends->sends().size(), c.stays ? 1 : 0);
        EXPECT_EQ(rows().size(), c.stays ? 1 : 0);
        if (c.stays) {
            EXPECT_EQ(rows().first(), sends->sends().first());
            EXPECT_EQ(sends->sends().first().failedForGood.value_or(false), c.marked);
            // A send that stays either has a moment at which it is tried again or is marked, not
            // both and not neither; otherwise it would sit in the list with nothing ever happening
            // to it.
            EXPECT_EQ(sends->nextMoment().has_value(), !c.marked);
        }
        // Nothing sent twice, and nothing tried again before its retry moment.
        const int triedOnce = tries();
        // At most one and not exactly one, because a send whose account is gone need not reach the
        // mail service.
        EXPECT_LE(triedOnce, 1);
        runTask(sends->runDue(Date::now()));
        EXPECT_EQ(tries(), triedOnce);
        server = RowServer::takes;
        // An hour is past the retry moment of a waiting send, and the server now takes it. Only
        // the cases that stay unmarked may gain a try here; anything else would be a second copy
        // or an unwanted retry.
        runTask(sends->runDue(Date::now().addingSeconds(3600)));
        EXPECT_LE(sent.size(), 1);
        EXPECT_EQ(tries(), c.stays && !c.marked ? triedOnce + 1 : triedOnce);
    }
}

// A try that timed out may still have been delivered. Keeping one Message-ID over all tries lets a
// second copy be recognised as the same message, so the ID has to be written to the row, not just
// kept in memory.
TEST_F(ScheduledSendRowsTest, ASendTriedAgainGoesUnderTheMessageIDOfItsFirstTryAlsoAfterARestart)
{
    server = RowServer::failsForAWhile;
    sends->schedule(draft(QStringLiteral("Report")), Date::now().addingSeconds(-5));
    runTask(sends->runDue(Date::now()));
    ASSERT_EQ(tries(), 1);
    // The draft was scheduled without a Message-ID, so the one seen here was made for the first
    // try. The row must hold the same one even though that try failed.
    ASSERT_TRUE(messageIDs.first());
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().serverMessageID, messageIDs.first());

    // Quitting and starting again: the row brings the Message-ID back.
    sends.reset();
    // `later` outlives the simulated restart, so the retry moment of the failed try is still in it
    // and would hold the send back from the run below.
    later.clearRetries();
    sends = make();
    sends->setSends(cache->loadScheduledSends());
    server = RowServer::takes;
    runTask(sends->runDue(Date::now()));
    ASSERT_EQ(tries(), 2);
    EXPECT_EQ(messageIDs[1], messageIDs[0]);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ScheduledSendRowsTest, AWaitingSendThatWaitsLongIsToldOnceAndTheLineClearsWhenItGoes)
{
    // The send is backdated by 120 seconds below, which is past this limit of 60, so the first
    // failing run already has to tell the user.
    tuning.waitingQuietly = 60;
    server = RowServer::failsForAWhile;
    sends->keepForRetry(draft(QStringLiteral("Report")), std::nullopt, std::nullopt);
    ScheduledSend waiting = sends->sends().first();
    // Changed in a copy and put back through setSends(), as keeping the draft has only just
    // started its wait. The copy is also used below to build the expected text.
    waiting.waitingSince = Date::now().addingSeconds(-120);
    sends->setSends({waiting});
    later.clearRetries();
    runTask(sends->runDue(Date::now()));
    const std::optional<QString> error = shown.owner.lastError();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ScheduledSends::stillWaitingText(waiting));
    // This flag is kept with the send, so later failing tries can see that the user has already
    // been told.
    EXPECT_TRUE(sends->sends().first().toldWaiting.value_or(false));

    server = RowServer::takes;
    later.clearRetries();
    runTask(sends->runDue(Date::now()));
    EXPECT_EQ(sent, QStringList{QStringLiteral("Report")});
    EXPECT_FALSE(shown.owner.lastError());
    EXPECT_TRUE(rows().isEmpty());
}


// Compares a server that answers "450" with a network that times out. The refusals must space out
// and end in a marked send; the timeouts must go on at the same pace with no notice and no sound.
TEST_F(ScheduledSendRowsTest, ASendTheServerKeepsRefusingIsTriedLessOftenThenStopsWithTheUserToldAndStays)
{
    // The clock moves to each retry moment: no waiting on time.
    const Date start = Date::now();
    Date clock = start;
    // Reads the local `clock` by reference, so the timer follows each time the loop moves it.
    later.clock = [&] { return clock; };
    struct Case {
        const char *name;
        RowServer server;
        bool stops;   // a refusing server stops the tries; network trouble never does
    };
    for (const Case &c : {Case{"refused with 450", RowServer::busy, true},
                          Case{"network trouble", RowServer::failsForAWhile, false}}) {
        SCOPED_TRACE(c.name);
        sends.reset();
        cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/") + QString::fromLatin1(c.name), false);
        later.clearRetries();
        sends = make();
        // Back to the common start, so the hours spent by the first case are not added to the
        // second.
        clock = start;
        server = c.server;
        messageIDs.clear();
        notices.clear();
        sounds.clear();
        shown.owner.setLastError(std::nullopt);
        sends->schedule(draft(QStringLiteral("Report")), clock.addingSeconds(-5));
        // Scheduling shows a notice of its own, which must not be counted with the one that
        // reports the failure.
        notices.clear();
        const ScheduledSend scheduled = sends->sends().first();

        QList<double> pauses;
        // The bound ends the case that does not stop by itself: with 60 seconds between tries, six
        // hours make about 360 of them.
        while (clock.secondsSince(start) < 6 * 3600) {
            runTask(sends->runDue(clock));
            const auto now = sends->find(scheduled.id);
            ASSERT_TRUE(now) << "the message is never dropped";
            if (now->failedForGood.value_or(false))
                break;
            ASSERT_TRUE(later.retries().contains(scheduled.rowID()));
            const Date next = later.retries().value(scheduled.rowID());
            // Measured from the moment of the try just made, so the list holds the gaps between
            // tries and not their distance from the start.
            pauses.append(next.secondsSince(clock));
            clock = next;
        }
        ASSERT_FALSE(pauses.isEmpty());
        EXPECT_EQ(pauses.first(), 60);
        EXPECT_TRUE(std::is_sorted(pauses.cbegin(), pauses.cend()));
        const ScheduledSend last = *sends->find(scheduled.id);
        EXPECT_EQ(rows().first(), last) << "what the user sees survives a restart";
        if (!c.stops) {
            // The gaps are sorted and both the first and the last are 60, so every one is 60:
            // network trouble does not slow the tries down.
            EXPECT_EQ(pauses.last(), 60);
            EXPECT_FALSE(last.failedForGood.value_or(false));
            EXPECT_TRUE(notices.isEmpty());
            EXPECT_TRUE(sounds.isEmpty());
            continue;
        }
        // A few hours of tries, further apart as it goes on, then it stops.
        EXPECT_GT(pauses.last(), 60);
        EXPECT_GE(clock.secondsSince(start), tuning.scheduledTrying);
        // The send stops at the first try past the limit, so the end may overshoot by one pause.
        // That pause has to be under half an hour.
        EXPECT_LT(clock.secondsSince(start), tuning.scheduledTrying + 1800);
        // At a steady minute, the four hours named in the message below would take about 240
        // tries; fewer than 60 shows the gaps really grow.
        EXPECT_LT(tries(), 60);
        EXPECT_EQ(last.failedForGood, true);
        ASSERT_TRUE(last.failure);
        EXPECT_TRUE(last.failure->contains(u"450"));
        // Told once, with the reason, and how to go on.
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().kind, store::Notice::Kind::failed);
        EXPECT_EQ(notices.first().text, QStringLiteral("“Report” wasn't sent. It waits in Scheduled."));
        const std::optional<QString> error = shown.owner.lastError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->startsWith(QStringLiteral("Couldn't send the scheduled “Report”: "))) << error->toStdString();
        EXPECT_TRUE(error->endsWith(u"Quillbox tried for 4 hours and stopped; it waits in Scheduled.")) << error->toStdString();
        // One sound for the whole series: the tries before the last one stay silent.
        EXPECT_EQ(sounds, QList<SoundEvent>{SoundEvent::error});
        // Not tried again on its own, also much later.
        EXPECT_FALSE(sends->nextMoment());
        const int stoppedAt = tries();
        runTask(sends->runDue(clock.addingSeconds(86400)));
        EXPECT_EQ(tries(), stoppedAt);
    }
}

} // namespace
} // namespace qb::test
