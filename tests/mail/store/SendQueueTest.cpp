// The undo-send queue on its own, over the real sending with a scripted
// mail service, real kept drafts and notices, and a temporary mail database: a send is sent at most once and never dropped
// (sent, given back as a draft, or still waiting), and its row in the
// "later" table is there exactly while it may still go.

#include "mail/store/SendQueue.h"
#include "KeptFollowUps.h"
#include "mail/store/BackgroundTasks.h"
#include "QuietDrafts.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/Sending.h"
#include "mail/store/StoreGround.h"
#include "mail/store/SentCopies.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "SmallOwners.h"
#include "StoredMoves.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"

#include "mail/compose/OutgoingDrafts.h"
#include "mail/database/MailCache.h"
#include "mail/model/MailServiceError.h"
#include "mail/model/ScheduledSend.h"
#include "platform/base/Clocks.h"
#include "support/TestSupport.h"

#include "platform/base/Wakeup.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// What the server does with a send.
enum class Server { takes, failsForAWhile, refuses, isNotThere };

class SendQueueTest : public ::testing::Test, public QuietDrafts, public SendTransmitters, public MessageCommits {
public:
    QTemporaryDir dir;
    std::unique_ptr<MailCache> cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/Mail"), false);
    StoreTuning tuning = withoutDelay();
    std::chrono::milliseconds &delay = tuning.undoSendDelay;   // the undo delay in effect
    bool hasAccount = true;
    bool reopens = true;
    Server server = Server::takes;
    std::function<QCoro::Task<void>()> during;   // runs while the server is being asked

    QStringList sent;            // subjects the server took
    QStringList tried;           // subjects offered to the server
    QStringList reopened;
    QStringList waiting;         // subjects waiting among the scheduled sends
    QStringList unsendable;      // kept there, marked, with nobody to give them to
    QList<std::optional<QString>> messageIDs;   // the Message-ID of each try
    std::optional<store::Notice> notice;
    StoreDirectory directory;
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &n) { notice = n; }};
    Relisted relisted;   // the Drafts and Sent folders listed again once a copy went in
    HeardTells tells;
    ScheduledTells scheduledTells;
    KeptDrafts kept{tells.storeSignals, directory, shown.owner, nullptr, relisted.owner};   // drafts kept on this device
    // The sending the queue goes through, with what it keeps after a send.
    StoredMessages messages;
    BackgroundTasks background;
    SentCopies sentCopies{directory, shown.owner, nullptr, relisted.owner};
    KeptFollowUps followUps{directory, shown.owner, shown.hooks};
    MadeDrafts made{directory, messages};
    HeldReplies replies{tells.storeSignals, messages, directory, made.owner, shown.owner};
    QHash<QString, Date> sendingCopies;
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    StoredMoves moves{directory, shown, chosen.owner, messages, background, tuning};
    // The moves' listing state stands for the store's one.
    Sending sending{*this, *this, StoreGround{background, directory, messages, moves.listing, tuning, shown.owner, moves.underway},
                    shown.hooks, SendingPeers{sentCopies, followUps.owner, moves.owner, replies, *this},
                    SendingListing{*this, sendingCopies}};
    LaterTimer later;
    std::unique_ptr<ScheduledSends> scheduled;   // where a send that can't go now stays
    std::unique_ptr<SendQueue> queue = makeQueue();

    static StoreTuning withoutDelay()
    {
        StoreTuning t;
        t.undoSendDelay = 0ms;
        return t;
    }
    // The mail service, as `server` says; with no service nothing is tried.
    SendTransmit transmitter() override
    {
        if (server == Server::isNotThere)
            return {};
        return [this](OutgoingMessage message, MailAccount, QString) -> QCoro::Task<void> {
            tried.append(message.subject);
            messageIDs.append(message.messageID);
            if (during)
                co_await during();
            switch (server) {
            case Server::takes: sent.append(message.subject); break;
            case Server::failsForAWhile: throw MailServiceError::timedOut();
            case Server::refuses: throw MailServiceError::noOutgoingServer();
            case Server::isNotThere: break;
            }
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
        directory.setAccounts(has ? QList<MailAccount>{a} : QList<MailAccount>());
    }

    std::unique_ptr<SendQueue> makeQueue()
    {
        setHasAccount(hasAccount);
        scheduled = makeScheduled();
        // Nobody to give a draft back to: no hook.
        shown.hooks.reopenDraft = nullptr;
        if (reopens)
            shown.hooks.reopenDraft = [this](const Draft &draft) { reopened.append(draft.subject); };
        return std::make_unique<SendQueue>(tells.storeSignals, directory, shown.owner, shown.hooks, cache.get(), kept,
                                           sending, *scheduled);
    }
    // The scheduled sends over the current database, their waiting and
    // unsendable subjects read as they change.
    std::unique_ptr<ScheduledSends> makeScheduled()
    {
        scheduledTells.changed = [this] {
            waiting.clear();
            unsendable.clear();
            for (const ScheduledSend &s : scheduled->sends())
                (s.failedForGood.value_or(false) ? unsendable : waiting).append(s.draft.subject);
        };
        return std::make_unique<ScheduledSends>(
            scheduledTells.storeSignals, scheduledTells,
            StoreGround{background, directory, messages, moves.listing, tuning, shown.owner, moves.underway}, chosen.owner,
            followUps.owner, shown.hooks, later, cache.get(), DueSending{sending, *this, *this});
    }
    // The subjects of the drafts kept on this device.
    QStringList keptOnDevice() const
    {
        QStringList subjects;
        for (const KeptDraft &k : kept.drafts())
            subjects.append(k.draft.subject);
        return subjects;
    }
    static Draft draft(const QString &subject)
    {
        Draft d;
        d.accountID = QStringLiteral("a");
        d.to = {QStringLiteral("bob@example.com")};
        d.subject = subject;
        return d;
    }
    // The queued sends' rows in the database.
    QStringList rows()
    {
        QStringList subjects;
        for (const ScheduledSend &s : cache->loadScheduledSends())
            subjects.append(s.draft.subject);
        subjects.sort();
        return subjects;
    }
    bool settled() const { return queue->pending().isEmpty() && queue->going().isEmpty(); }
    // Where each subject ended up; a subject in two places went wrong.
    QStringList outcomes() const
    {
        QStringList all = sent + reopened + waiting + unsendable + keptOnDevice();
        all.sort();
        return all;
    }
};

TEST_F(SendQueueTest, ASendEndsSentGivenBackOrWaitingAndHasItsRowExactlyWhileItMayStillGo)
{
    struct Case {
        const char *name;
        Server server;
        bool hasAccount;
        bool reopens;
        QStringList SendQueueTest::*endsIn;
        bool rowStays;
    };
    const QList<Case> cases = {
        {"taken", Server::takes, true, true, &SendQueueTest::sent, false},
        {"passing trouble", Server::failsForAWhile, true, true, &SendQueueTest::waiting, true},
        {"refused for good", Server::refuses, true, true, &SendQueueTest::reopened, false},
        {"nothing tried", Server::isNotThere, true, true, &SendQueueTest::waiting, true},
        {"account gone", Server::takes, false, true, &SendQueueTest::reopened, false},
        {"account gone, nobody to reopen", Server::takes, false, false, &SendQueueTest::unsendable, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server = c.server;
        setHasAccount(c.hasAccount);
        reopens = c.reopens;
        QStringList SendQueueTest::*lists[] = {&SendQueueTest::sent, &SendQueueTest::reopened, &SendQueueTest::waiting,
                                               &SendQueueTest::unsendable, &SendQueueTest::tried};
        for (auto list : lists)
            (this->*list).clear();
        queue.reset();
        cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/") + QString::fromLatin1(c.name), false);
        queue = makeQueue();

        queue->queue(draft(QStringLiteral("Hello")), true, std::nullopt, {}, {});
        EXPECT_EQ(rows(), QStringList{QStringLiteral("Hello")});
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        EXPECT_EQ(outcomes(), QStringList{QStringLiteral("Hello")});
        EXPECT_EQ(this->*c.endsIn, QStringList{QStringLiteral("Hello")});
        EXPECT_LE(tried.size(), 1);
        EXPECT_EQ(rows(), c.rowStays ? QStringList{QStringLiteral("Hello")} : QStringList{});
    }
}

TEST_F(SendQueueTest, AnUndoneSendNeverGoesAndLeavesNoRow)
{
    delay = 1h;
    const QUuid first = queue->queue(draft(QStringLiteral("First")), true, std::nullopt, {}, {});
    queue->queue(draft(QStringLiteral("Second")), true, std::nullopt, {}, {});
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    ASSERT_TRUE(queue->waitingSend(first));

    // Undo takes the most recent; a ticket takes its own.
    EXPECT_TRUE(queue->undoLast());
    EXPECT_TRUE(queue->cancel(first));
    EXPECT_FALSE(queue->cancel(first));
    EXPECT_FALSE(queue->undoLast());
    EXPECT_EQ(reopened, (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(tried.isEmpty());
}

TEST_F(SendQueueTest, AFlushSendsEachWaitingSendOnceAndWhatCannotGoWaitsForTheNextStart)
{
    // The delays run out while the server is asked (5 ms each): the flush
    // has taken the sends by then, so none goes a second time.
    delay = 1ms;
    queue->queue(draft(QStringLiteral("One")), true, std::nullopt, {}, {});
    queue->queue(draft(QStringLiteral("Two")), true, std::nullopt, {}, {});
    queue->queue(draft(QStringLiteral("Three")), true, std::nullopt, {}, {});
    queue->queue(draft(QStringLiteral("Four")), true, std::nullopt, {}, {});
    // "Two" is refused for good, "Three" meets passing trouble; while "Three"
    // is being tried, quitting runs out of time and "Four" is left.
    during = [this]() -> QCoro::Task<void> {
        co_await sleepOn(ClockKind::Continuous, 5ms);
        if (tried.size() == 2)
            server = Server::refuses;
        else if (tried.size() == 3)
            server = Server::failsForAWhile;
        if (tried.size() == 3) {
            EXPECT_EQ(queue->leftByFlush().size(), 1);
            queue->keepLeftByFlush();
        }
    };
    runTask(queue->flush());
    EXPECT_TRUE(settled());
    EXPECT_TRUE(queue->leftByFlush().isEmpty());
    EXPECT_EQ(tried, (QStringList{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
    EXPECT_EQ(sent, QStringList{QStringLiteral("One")});
    EXPECT_EQ(keptOnDevice(), QStringList{QStringLiteral("Two")});
    EXPECT_EQ(waiting, (QStringList{QStringLiteral("Four"), QStringLiteral("Three")}));
    EXPECT_TRUE(reopened.isEmpty());
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Four"), QStringLiteral("Three")}));
}

TEST_F(SendQueueTest, ASendTriedAgainGoesUnderTheMessageIDItWasQueuedWith)
{
    server = Server::failsForAWhile;
    delay = 1h;
    queue->queue(draft(QStringLiteral("Hello")), true, std::nullopt, {}, {});
    const auto queued = cache->loadScheduledSends();
    ASSERT_EQ(queued.size(), 1);
    ASSERT_TRUE(queued.first().serverMessageID);
    runTask(queue->flush());
    ASSERT_EQ(messageIDs.size(), 1);
    EXPECT_EQ(messageIDs.first(), queued.first().serverMessageID);
    const auto kept = cache->loadScheduledSends();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().serverMessageID, queued.first().serverMessageID);
}

// Sent from a draft kept on this device: under that draft's own Message-ID,
// by which a row left behind is known as sent at the next start.
TEST_F(SendQueueTest, AKeptDraftGoesUnderItsOwnMessageID)
{
    const Draft kept = this->kept.keep(draft(QStringLiteral("Kept")));
    const auto id = keptReference(kept.savedAs);
    ASSERT_TRUE(id);
    queue->queue(kept, true, std::nullopt, {}, {});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_EQ(messageIDs.size(), 1);
    EXPECT_EQ(messageIDs.first(), outgoing::messageIDFor(*directory.account(QStringLiteral("a")), *id));
}

TEST_F(SendQueueTest, AQueueGoneWhileTheServerIsAskedIsNeverTouchedWhenTheAnswerComes)
{
    // The server answers only after the queue is gone; nothing of the
    // queue's is touched by the send that resumes then.
    auto answer = Wakeup::create();
    bool answered = false;
    during = [answer, &answered]() -> QCoro::Task<void> {
        co_await answer->wait();
        answered = true;
    };
    int toldAfterGone = 0;
    bool gone = false;
    queue.reset();
    setHasAccount(true);
    HeardTells going;
    going.heard = [&] { toldAfterGone += gone ? 1 : 0; };
    shown.hooks.onSendSettled = [&](const QUuid &) { toldAfterGone += gone ? 1 : 0; };
    shown.hooks.onErrorReport = [&](const store::ErrorReport &) { toldAfterGone += gone ? 1 : 0; };
    shown.shown = [&](const std::optional<store::Notice> &) { toldAfterGone += gone ? 1 : 0; };
    queue = std::make_unique<SendQueue>(going.storeSignals, directory, shown.owner, shown.hooks, cache.get(), kept,
                                        sending, *scheduled);
    queue->queue(draft(QStringLiteral("Hello")), true, std::nullopt, {}, {});
    ASSERT_TRUE(waitUntil([&] { return tried.size() == 1; }));
    queue.reset();
    gone = true;
    answer->wake();
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(toldAfterGone, 0);
}

} // namespace
} // namespace qb::test
