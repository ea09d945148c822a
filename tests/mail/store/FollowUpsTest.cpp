// The follow-up reminders on their own, as one of the later timer's sources
// on a fake wall clock: a due reminder is told once, an answer drops it,
// and what counts as an answer.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/store/FollowUps.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/NewMailLinks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"

#include "platform/base/Wakeup.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// The scene makes account "a" with this address, so mail from it is the user's own and can't
// answer a reminder.
const QString own = QStringLiteral("me@example.com");
const QString bob = QStringLiteral("bob@example.com");

// Sent by the user to Bob, "Quarterly plan", at 1,700,000,000.
MailMessage sentMessage()
{
    // Folder and UID give this message the row id "a/Sent|1", which the tests use to reschedule
    // and clear its reminder.
    return makeMessage(QStringLiteral("a/Sent"), 1, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.from = MailAddress(QStringLiteral("Me"), own);
        f.to = {MailAddress(QStringLiteral("Bob Builder"), bob)};
        f.subject = QStringLiteral("Quarterly plan");
        // A reply names this in its In-Reply-To, and the scene's reminder hook records it, so the
        // literal must match the ones in the tests.
        f.messageID = QStringLiteral("<plan@example.com>");
        f.isUnread = false;
    });
}

// FollowUps with real preferences, directory and timer around it, and counters where the
// application would be told. Several lambdas capture `this`, so a scene has to stay where it was
// built. `followUps` is declared last and so destroyed first, while the owners it was given still
// exist.
struct FollowUpsScene {
    Date now = Date::fromSecondsSince1970(1700000000);
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    MailPreferences prefs{defaults};
    StoreDirectory directory{&prefs};
    // The callback can also come with no notice. Only real ones are appended, so `notices` is the
    // history of what was told, not what is showing now.
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &notice) {
        if (notice)
            notices.append(*notice);
    }};
    StoredMessages messages;
    StoreAnswers answers;
    HeardTells tells;
    LaterTimer later;
    QList<store::Notice> notices;
    QStringList reminded;   // Message-IDs of the sent messages handed to the application
    int sounds = 0;
    AfterListings afterListing;   // no listing brings answers
    std::unique_ptr<FollowUps> followUps;

    FollowUpsScene()
    {
        // The timer reads `now` at each call, so a test moves time by assigning to it, without
        // waiting.
        later.clock = [this] { return now; };
        directory.setAccounts({makeAccount(QStringLiteral("a"), own)});
        shown.hooks.onSound = [this](SoundEvent) { ++sounds; };
        // The Message-ID is dereferenced unchecked, which holds because sentMessage() sets one.
        shown.hooks.onRemindNoReply = [this](const MailMessage &sent, const QList<MailAddress> &, const MailAccount &) {
            reminded.append(*sent->messageID);
        };
        followUps = std::make_unique<FollowUps>(answers, tells.storeSignals, answers, directory, shown.owner, messages, later, nullptr,
                                                shown.hooks, nullptr, afterListing);
        // The timer asks the first function when to wake and calls the second when it runs. Tests
        // therefore drive reminders through `later`, the way the timer would, and not through
        // FollowUps::runDue.
        later.addSource({[this] { return followUps->nextMoment(); }, [this](Date at) { return followUps->runDue(at); }});
        messages.append(sentMessage());
    }

    // Counts from the scene's clock at the moment of the call: with the starting clock, 3600 gives
    // a remindAt of 1,700,003,600. Call it before moving `now` on.
    FollowUp reminderIn(double seconds) const
    {
        // Built afresh with the same values as the stored message, so the reminder and the message
        // in the store agree on Message-ID, subject and recipients.
        const MailMessage sent = sentMessage();
        FollowUp f;
        f.accountID = QStringLiteral("a");
        f.messageID = *sent->messageID;
        f.subject = sent->subject;
        f.to = sent->to;
        f.sentAt = sent->date;
        f.remindAt = now.addingSeconds(seconds);
        return f;
    }
};

// Follows one reminder through its states: waiting, told and kept as due, then waiting again after
// a reschedule. The notices, sounds and hook calls are counted to show that each telling happens
// once.
TEST(FollowUpsTest, ADueReminderIsToldOnceAndStaysAsDue)
{
    FollowUpsScene scene;
    scene.followUps->keep(scene.reminderIn(3600));
    EXPECT_EQ(scene.later.nextMoment(), scene.now.addingSeconds(3600));

    // Not due yet: nothing is told.
    runTask(scene.later.runDue());
    EXPECT_TRUE(scene.notices.isEmpty());
    EXPECT_FALSE(scene.followUps->records().first().isDue);

    // One second past the reminder's moment of 1,700,003,600.
    scene.now = scene.now.addingSeconds(3601);
    runTask(scene.later.runDue());
    ASSERT_EQ(scene.notices.size(), 1);
    // The text names the recipient by display name, not by address.
    EXPECT_EQ(scene.notices.first().text, QStringLiteral("No reply from Bob Builder: “Quarterly plan”"));
    EXPECT_EQ(scene.sounds, 1);
    EXPECT_EQ(scene.reminded, QStringList{"<plan@example.com>"});
    // Telling doesn't remove the record. It stays with isDue set, and that is also what leaves the
    // timer without a next moment.
    ASSERT_EQ(scene.followUps->records().size(), 1);
    EXPECT_TRUE(scene.followUps->records().first().isDue);

    // Told already: the timer has nothing left to wait for, and a later run tells nothing again.
    EXPECT_FALSE(scene.later.nextMoment());
    scene.now = scene.now.addingSeconds(86400);
    runTask(scene.later.runDue());
    EXPECT_EQ(scene.notices.size(), 1);
    EXPECT_EQ(scene.sounds, 1);

    // Rescheduled, it waits again and is told once more when due.
    scene.followUps->reschedule({QStringLiteral("a/Sent|1")}, scene.now.addingSeconds(60));
    // Rescheduling takes isDue off again, which makes the reminder eligible for another telling.
    EXPECT_FALSE(scene.followUps->records().first().isDue);
    // The new moment was counted from the moved clock: 1,700,090,001 plus 60 is 1,700,090,061, and
    // this goes one second beyond it.
    scene.now = scene.now.addingSeconds(61);
    runTask(scene.later.runDue());
    EXPECT_EQ(scene.notices.size(), 2);
}

// An answer is noticed at two points, after a listing and at the due moment. Each block has its
// own scene, so only one of the two can have dropped the reminder.
TEST(FollowUpsTest, AnAnswerDropsTheReminderBeforeAndWhenItIsDue)
{
    const MailMessage reply = makeMessage(QStringLiteral("a/INBOX"), 7, QStringLiteral("a"), -1, [](MailMessageFields &f) {
        f.from = MailAddress(QStringLiteral("Bob"), bob);
        f.inReplyTo = QStringLiteral("<plan@example.com>");
        f.subject = QStringLiteral("Re: Quarterly plan");
    });

    // Stored before the reminder is due: dropped once the listing that brought it is done with new mail.
    {
        FollowUpsScene scene;
        scene.followUps->keep(scene.reminderIn(3600));
        scene.messages.append(reply);
        // FollowUps was given this listener list when it was built, so the call plays the end of a
        // listing. The clock hasn't moved and the timer isn't run, so the drop can only come from
        // here.
        scene.afterListing.each([](AfterListing &listener) { listener.newMailSettled(); });
        EXPECT_TRUE(scene.followUps->records().isEmpty());
        EXPECT_FALSE(scene.later.nextMoment());
    }
    // Found only when it is due: dropped, and nothing is told.
    {
        FollowUpsScene scene;
        scene.followUps->keep(scene.reminderIn(60));
        scene.messages.append(reply);
        // No listing is announced in this scene, so runDue has to look for an answer itself before
        // telling.
        scene.now = scene.now.addingSeconds(61);
        runTask(scene.later.runDue());
        EXPECT_TRUE(scene.followUps->records().isEmpty());
        EXPECT_TRUE(scene.notices.isEmpty());
        EXPECT_EQ(scene.sounds, 0);
        EXPECT_TRUE(scene.reminded.isEmpty());
    }
}

// Sent is listed far enough back for the reminder's message before it is
// told; a reminder cleared meanwhile is not told.
TEST(FollowUpsTest, ADueReminderWaitsForItsSentToBeFilled)
{
    // Holds a due run in the middle: fillSent notes the account, then suspends until the test
    // wakes the gate.
    struct GatedFills final : SentFills {
        QStringList asked;
        std::shared_ptr<Wakeup> gate = Wakeup::create();
        QCoro::Task<void> fillSent(QString accountID) override
        {
            asked.append(accountID);
            co_await gate->wait();
        }
    };
    for (const bool clearedMeanwhile : {false, true}) {
        FollowUpsScene scene;
        GatedFills fills;
        scene.followUps->fillSentThrough(&fills);
        scene.followUps->keep(scene.reminderIn(60));
        scene.now = scene.now.addingSeconds(61);
        // Not passed to runTask yet: the task starts at once and stops at the gate, which lets the
        // next lines look at the half-done run. Waiting for it here would never end, as the gate
        // is woken further down.
        auto due = scene.later.runDue();
        EXPECT_EQ(fills.asked, QStringList{"a"});
        EXPECT_TRUE(scene.notices.isEmpty());
        // The reminder goes while the run is suspended, so the run must look at the records again
        // after the fill and not rely on what it found before.
        if (clearedMeanwhile)
            scene.followUps->clear({QStringLiteral("a/Sent|1")});
        fills.gate->wake();
        runTask(std::move(due));
        EXPECT_EQ(scene.notices.size(), clearedMeanwhile ? 0 : 1) << clearedMeanwhile;
        EXPECT_EQ(scene.reminded.size(), clearedMeanwhile ? 0 : 1) << clearedMeanwhile;
        // `fills` is declared after the scene and destroyed before it, so the pointer is taken
        // back while it still points to something.
        scene.followUps->fillSentThrough(nullptr);
    }
}

// Asks isAnswered directly, without keeping a reminder or moving the clock. Each case changes one
// stored message from Bob and says whether it should count.
TEST(FollowUpsTest, WhatCountsAsAnAnswer)
{
    struct Case {
        const char *name;
        std::function<void(MailMessageFields &)> edit;
        bool answers;
        QString accountID = QStringLiteral("a");
    };
    const QList<Case> cases = {
        {"a reply to the sent message", [](MailMessageFields &f) { f.inReplyTo = QStringLiteral("<plan@example.com>"); },
         true},
        {"a recipient on the same subject", [](MailMessageFields &f) { f.subject = QStringLiteral("RE: Quarterly plan"); },
         true},
        {"a recipient on another subject", [](MailMessageFields &f) { f.subject = QStringLiteral("Lunch?"); }, false},
        {"a recipient without a subject", [](MailMessageFields &f) { f.subject.clear(); }, true},
        {"the user's own reply",
         [](MailMessageFields &f) {
             // The address differs from the account's in case only, so the comparison has to
             // ignore case. Being the user's own outweighs the matching In-Reply-To.
             f.from = MailAddress(QString(), QStringLiteral("ME@example.com"));
             f.inReplyTo = QStringLiteral("<plan@example.com>");
         },
         false},
        {"mail from before it was sent",
         [](MailMessageFields &f) {
             // A minute before the reminder's sentAt of 1,700,000,000: the date rules it out even
             // though In-Reply-To matches.
             f.date = Date::fromSecondsSince1970(1700000000 - 60);
             f.inReplyTo = QStringLiteral("<plan@example.com>");
         },
         false},
        {"a reply in another account",
         [](MailMessageFields &f) { f.inReplyTo = QStringLiteral("<plan@example.com>"); }, false, QStringLiteral("b")},
    };
    for (const Case &c : cases) {
        FollowUpsScene scene;
        scene.messages.append(makeMessage(c.accountID + QStringLiteral("/INBOX"), 7, c.accountID, -1, [&](MailMessageFields &f) {
            // The starting point is a recipient writing on the same subject. The case's edit runs
            // last and so overrides these fields.
            f.from = MailAddress(QStringLiteral("Bob"), bob);
            f.subject = QStringLiteral("Quarterly plan");
            c.edit(f);
        }));
        EXPECT_EQ(scene.followUps->isAnswered(scene.reminderIn(60)), c.answers) << c.name;
    }
}

// Pausing an account silences the notice and the sound, but the reminder still moves on to due and
// stays in the records, unlike an answered one.
TEST(FollowUpsTest, AQuietAccountsReminderTurnsDueWithoutBeingTold)
{
    FollowUpsScene scene;
    scene.prefs.setPausedAccounts({QStringLiteral("a")});
    scene.followUps->keep(scene.reminderIn(60));
    scene.now = scene.now.addingSeconds(61);
    runTask(scene.later.runDue());
    ASSERT_EQ(scene.followUps->records().size(), 1);
    EXPECT_TRUE(scene.followUps->records().first().isDue);
    EXPECT_TRUE(scene.notices.isEmpty());
    EXPECT_EQ(scene.sounds, 0);
}

} // namespace
} // namespace qb::test
