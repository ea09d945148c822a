// Sending through the undo-send queue to the real SMTP test server: what
// arrives, what the store keeps afterwards, and what becomes of failures.

#include "SendingFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailErrors.h"
#include "mail/store/FollowUps.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/Notices.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Unsubscribes.h"
#include "mail/store/SendQueue.h"
#include "platform/base/Clocks.h"
#include "mail/store/OrderedLists.h"

namespace qb::test {
namespace {

// Both lists have to be empty: a send that has left the pending ones may still be on its way to
// the server.
bool settled(MailStore &s) { return s.sendQueue().pending().isEmpty() && s.sendQueue().going().isEmpty(); }

// Follows one send from end to end: the row kept while it waits, the message on the server, the
// copy in Sent, and then the sound, notice, recent recipient and reminder it leaves.
TEST_F(SendingTest, AQueuedSendReachesTheServerAndLeavesACopyInSent)
{
    MailStore &s = sendingStore();
    Draft draft = draftTo(QStringLiteral("Bob <bob@example.com>"), QStringLiteral("Lunch"));
    // The clock is held so that the reminder's time can be compared to the second at the end.
    const Date now = holdClock();
    draft.remindIfNoReply = now.addingSeconds(-10);
    const QUuid ticket = s.sendQueue().queue(draft, false);
    // Crash-safe while it waits or goes: the row is there until the server took it.
    ASSERT_EQ(cache->loadScheduledSends().size(), 1);
    EXPECT_EQ(cache->loadScheduledSends().first().id, ticket);
    ASSERT_TRUE(waitUntil([&] { return settled(s); }, 20s));

    // The server is shared by the suite and keeps earlier tests' messages; those counted in SetUp
    // are skipped.
    const auto arrived = received().mid(receivedBefore);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0].user, u"ann");
    // The envelope carries the bare address, while the recent recipients checked below keep the
    // display name with it.
    EXPECT_EQ(arrived[0].to, QStringList{QStringLiteral("bob@example.com")});
    EXPECT_TRUE(arrived[0].data.contains("Subject: Lunch"));
    ASSERT_EQ(session->appended.size(), 1);
    const auto &copy = session->appended.first();
    EXPECT_EQ(copy.folder, u"Sent");
    EXPECT_FALSE(copy.asDraft);
    // The copy in Sent must have the Message-ID that was sent, or the two could not be recognised
    // as one message.
    EXPECT_TRUE(arrived[0].data.contains(copy.message.messageID.toUtf8()));

    EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
    EXPECT_TRUE(s.scheduler().sends().isEmpty());
    EXPECT_EQ(sounds, QList<SoundEvent>{SoundEvent::send});
    ASSERT_TRUE(s.notices().notice());
    EXPECT_EQ(s.notices().notice()->text, u"Sent");
    EXPECT_EQ(prefs->recentRecipients().value(0), u"Bob <bob@example.com>");
    // The local copy shows in Sent until the server's copy is listed.
    const auto sent = s.lists().orderedMessages(Mailbox::folder(QStringLiteral("a/Sent")));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]->messageID, copy.message.messageID);
    // A reminder asked for a moment already past waits an hour after the send.
    ASSERT_EQ(s.followUps().records().size(), 1);
    // Asked for ten seconds before the held time, the reminder is recorded 3600 seconds after it.
    EXPECT_EQ(s.followUps().records()[0].remindAt.secondsSince(now), 3600);
    EXPECT_EQ(s.followUps().records()[0].messageID, copy.message.messageID);
}

// One case is refused at the recipient and one at the sign-in. Neither would pass by waiting, so
// the draft goes back to the person and no retry is planned.
TEST_F(SendingTest, PermanentFailuresStopTheSendAndGiveTheDraftBackWithTheServersReason)
{
    struct Case {
        const char *name;
        QString to;
        QString password;
        QString reason;
    };
    const QList<Case> cases = {
        {"refused recipient (5xx)", QStringLiteral("refuse@example.com"), QStringLiteral("secret"), QStringLiteral("5.1.1")},
        {"refused sign-in", QStringLiteral("bob@example.com"), QStringLiteral("wrong"), QStringLiteral("not accepted")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new store and cache, so that rows, retries or notices of the one
        // before cannot satisfy its checks.
        store.reset();
        cache.reset();
        reopened.clear();
        sounds.clear();
        MailStore &s = sendingStore();
        // Has to follow sendingStore, which writes the working password under the same key.
        runTask(secrets->write(c.password, QStringLiteral("imap-password.a")));
        const Draft draft = draftTo(c.to);
        s.sendQueue().queue(draft, false);
        ASSERT_TRUE(waitUntil([&] { return settled(s); }, 20s));
        ASSERT_EQ(reopened.size(), 1);
        // The whole draft is compared: what comes back must be what was queued, with nothing lost
        // or added on the way.
        EXPECT_EQ(reopened[0], draft);
        ASSERT_TRUE(s.notices().notice());
        EXPECT_EQ(s.notices().notice()->kind, MailStore::Notice::Kind::failed);
        EXPECT_TRUE(s.notices().notice()->text.startsWith(u"Couldn't send: ")) << s.notices().notice()->text.toStdString();
        // The server's own words have to reach the notice, as a general text would not tell the
        // person what to correct.
        EXPECT_TRUE(s.notices().notice()->text.contains(c.reason)) << s.notices().notice()->text.toStdString();
        EXPECT_EQ(s.notices().notice()->duration, 12);
        EXPECT_TRUE(sounds.contains(SoundEvent::error));
        // Not kept for a retry, not left in the database.
        EXPECT_TRUE(s.scheduler().sends().isEmpty());
        EXPECT_TRUE(s.laterTimer().retries().isEmpty());
        EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
        // A message that was never taken must not leave a copy in Sent either.
        EXPECT_TRUE(session->appended.isEmpty());
    }
}

// A refused connection says nothing about the message, so the send is kept and tried again. The
// first half checks how it waits, the second that the retry delivers it once.
TEST_F(SendingTest, APassingFailureKeepsTheSendWaitingUnderItsTicket)
{
    MailStore &s = sendingStore();
    MailAccount a = s.directory().accounts().first();
    a.outgoing->port = 1;   // nothing listens: the connection is refused
    // Changes the account in the store's directory but not in the preferences, and does so before
    // queueing so that the first attempt already fails.
    s.directoryChanges().setAccounts({a});
    const Date now = holdClock();
    const QUuid ticket = s.sendQueue().queue(draftTo(QStringLiteral("bob@example.com")), true);
    ASSERT_TRUE(waitUntil([&] { return settled(s); }, 20s));
    ASSERT_EQ(s.scheduler().sends().size(), 1);
    const ScheduledSend waiting = s.scheduler().sends().first();
    // The waiting send keeps the id that queue returned, so whoever holds that ticket can still
    // find it.
    EXPECT_EQ(waiting.id, ticket);
    EXPECT_TRUE(waiting.waitingSince);
    // The first retry is due thirty seconds after the held time, and the timer must be armed for
    // it.
    EXPECT_EQ(s.laterTimer().retries().value(waiting.rowID()).secondsSince(now), 30);
    EXPECT_TRUE(s.laterTimer().isArmed());
    ASSERT_EQ(cache->loadScheduledSends().size(), 1);
    // The row in the database equals the one in memory, so a restart at this point would lose
    // nothing, the Message-ID included.
    EXPECT_EQ(cache->loadScheduledSends().first(), waiting);
    EXPECT_TRUE(reopened.isEmpty());

    // Tried again, it is the same message: the Message-ID stored with it.
    ASSERT_TRUE(waiting.serverMessageID);
    a.outgoing->port = s_smtp->port();
    s.directoryChanges().setAccounts({a});
    // The clock is still held, so the retry would never fall due by itself. With its time cleared,
    // runDue takes the send at once.
    s.laterTimer().clearRetries();
    runTask(s.laterTimer().runDue());
    const auto arrived = received().mid(receivedBefore);
    // Exactly one message: the first attempt never reached this server, and the retry must not
    // send twice.
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_TRUE(arrived[0].data.contains(waiting.serverMessageID->toUtf8())) << arrived[0].data.left(600).toStdString();
    EXPECT_TRUE(s.scheduler().sends().isEmpty());
    EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
}

// Without its account a send can't go. The draft is handed to the reopenDraft hook when there is
// one, and otherwise stays in the schedule, marked as failed.
TEST_F(SendingTest, ASendWhoseAccountWentDuringTheDelayComesBackAsADraft)
{
    for (const bool reopens : {true, false}) {
        SCOPED_TRACE(reopens ? "reopened" : "nobody to reopen it");
        store.reset();
        cache.reset();
        reopened.clear();
        sounds.clear();
        MailStore &s = sendingStore();
        // Has to follow sendingStore, which sets the hook for every store it makes.
        if (!reopens)
            s.hooks().reopenDraft = nullptr;
        const Draft draft = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Orphan"));
        const QUuid ticket = s.sendQueue().queue(draft, false);
        // With a delay of zero this must come straight after queue; a wait between the two would
        // let the send go.
        s.directoryChanges().setAccounts({});   // removed before the delay ran out
        ASSERT_TRUE(waitUntil([&] { return settled(s); }, 20s));
        EXPECT_EQ(received().size(), receivedBefore);
        EXPECT_FALSE(sounds.contains(SoundEvent::send));
        // The error sound is expected and the send sound is not, as the person must not take this
        // for a sent message.
        EXPECT_TRUE(sounds.contains(SoundEvent::error));
        ASSERT_TRUE(s.notices().notice());
        EXPECT_EQ(s.notices().notice()->text, u"“Orphan” was not sent: its account is gone.");
        EXPECT_EQ(s.notices().notice()->kind, MailStore::Notice::Kind::failed);
        if (reopens) {
            EXPECT_EQ(reopened, QList<Draft>{draft});
            EXPECT_TRUE(s.scheduler().sends().isEmpty());
            EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
        } else {
            // Kept, marked, in Scheduled rather than lost.
            ASSERT_EQ(s.scheduler().sends().size(), 1);
            // Kept under its own ticket with the draft unchanged, so it can still be opened from
            // there.
            EXPECT_EQ(s.scheduler().sends().first().id, ticket);
            EXPECT_EQ(s.scheduler().sends().first().draft, draft);
            // The mark sets it apart from a send that waits for the network.
            EXPECT_EQ(s.scheduler().sends().first().failedForGood, true);
            // The mark has to be in the database as well, or the next start would read the row as
            // an ordinary waiting send.
            EXPECT_EQ(cache->loadScheduledSends(), s.scheduler().sends());
        }
    }
}

// Dropping the store without a flush stands for the crash. Of two queued sends the cancelled one
// must stay gone, and the other must be offered again by the next store.
TEST_F(SendingTest, ASendQueuedBeforeACrashGoesAfterTheRestart)
{
    // Counted before the store exists, so that any sleep above this number later on is one the
    // store left behind.
    const std::size_t sleeping = sleepsPending();
    MailStore &s = sendingStore();
    StoreTuning tuning = s.tuning();
    tuning.undoSendDelay = std::chrono::hours(1);
    s.setTuning(tuning);
    s.sendQueue().queue(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Survives")), true);
    const QUuid undone = s.sendQueue().queue(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Undone")), true);
    // Cancelling gives the draft back and must remove its row too; a row left behind would show as
    // a second send after the restart.
    EXPECT_TRUE(s.sendQueue().cancel(undone));
    EXPECT_EQ(reopened.size(), 1);
    store.reset();   // gone without a flush
    // The row waits for the next start; the hour's delay went with the store.
    EXPECT_LE(sleepsPending(), sleeping);

    // The cache is not reset here, unlike in the tests that loop over cases: the rows in it are
    // what the new store starts from.
    MailStore &again = sendingStore();
    again.restoreLater();
    ASSERT_EQ(again.scheduler().sends().size(), 1);
    // Copied out, because sending it empties the list it was taken from.
    const ScheduledSend kept = again.scheduler().sends().first();
    EXPECT_EQ(kept.draft.subject, u"Survives");
    EXPECT_TRUE(kept.waitingSince);
    runTask(again.scheduler().sendNow(kept));
    const auto arrived = received().mid(receivedBefore);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_TRUE(arrived[0].data.contains("Subject: Survives"));
    EXPECT_TRUE(again.scheduler().sends().isEmpty());
    EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
}

// The same reply is sent with the setting on and off. Both rounds deliver it, and only the first
// moves the answered message from the inbox to Archive.
TEST_F(SendingTest, ASentReplyFilesTheInboxMessageItAnswersExactlyWhenTheSettingSaysSo)
{
    for (const bool archives : {true, false}) {
        SCOPED_TRACE(archives ? "on" : "off");
        store.reset();
        cache.reset();
        MailStore &s = sendingStore();
        // The folders that wireSending sets include no Archive, so the list is set again with one
        // for the answered message to go to.
        s.directoryChanges().setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox),
                      makeFolder(QStringLiteral("a/Sent"), QStringLiteral("a"), MailFolder::Role::sent),
                      makeFolder(QStringLiteral("a/Drafts"), QStringLiteral("a"), MailFolder::Role::drafts),
                      makeFolder(QStringLiteral("a/Archive"), QStringLiteral("a"), MailFolder::Role::archive)});
        s.hooks().archivesRepliedOnSend = [archives] { return archives; };
        const auto answered = makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a"), 0,
                                          [](MailMessageFields &f) { f.messageID = QStringLiteral("<plan@x>"); });
        put({answered});
        Draft draft = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Re: Plan"));
        draft.kind = Draft::Kind::reply;
        // This has to equal the Message-ID of the stored message, as that is how the answered one
        // is found.
        draft.inReplyTo = QStringLiteral("<plan@x>");
        s.sendQueue().queue(draft, false);
        ASSERT_TRUE(waitUntil([&] { return settled(s); }, 20s));
        const auto inArchive = [&] { return s.lists().orderedMessages(Mailbox::folder(QStringLiteral("a/Archive"))).size(); };
        if (archives) {
            // An empty queue says only that the send is over; the filing may finish later and gets
            // a wait of its own.
            ASSERT_TRUE(waitUntil([&] { return inArchive() == 1; }, 20s));
            EXPECT_TRUE(s.lists().orderedMessages(Mailbox::folder(QStringLiteral("a/INBOX"))).isEmpty());
            ASSERT_TRUE(s.notices().notice());
            EXPECT_EQ(s.notices().notice()->actionTitle, u"Undo");
        } else {
            EXPECT_EQ(s.lists().orderedMessages(Mailbox::folder(QStringLiteral("a/INBOX"))).size(), 1);
            EXPECT_EQ(inArchive(), 0);
        }
        EXPECT_EQ(received().size(), receivedBefore + 1);
        // Moves the mark past this round's message, so that "one more than before" holds for the
        // next round as well.
        receivedBefore = received().size();
    }
}

// Queues two sends, one of them from a saved draft, and takes the later one back. Its hidden
// copies have to return while the earlier send goes on waiting.
TEST_F(SendingTest, UndoPutsTheHiddenDraftCopiesBackAndTheLatestSendIsUndoneFirst)
{
    MailStore &s = sendingStore();
    StoreTuning tuning = s.tuning();
    // An hour is far longer than the test runs, so both sends are still pending when the undo
    // comes.
    tuning.undoSendDelay = std::chrono::hours(1);
    s.setTuning(tuning);
    const auto saved = makeMessage(QStringLiteral("a/Drafts"), 7, QStringLiteral("a"), 0,
                                   [](MailMessageFields &f) { f.messageID = QStringLiteral("<draft@x>"); });
    // The same draft seen in a second folder: it has the Message-ID of the saved copy, so it must
    // be hidden and put back together with it.
    const auto labelCopy = makeMessage(QStringLiteral("a/INBOX"), 9, QStringLiteral("a"), 0,
                                       [](MailMessageFields &f) { f.messageID = QStringLiteral("<draft@x>"); });
    const auto other = makeMessage(QStringLiteral("a/INBOX"), 10, QStringLiteral("a"));
    put({saved, labelCopy, other});
    Draft first = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("First"));
    Draft second = draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Second"));
    // Points at the copy with UID 7 in Drafts. The first draft names no saved copy, so whatever
    // disappears is due to this one.
    second.savedAs = SavedDraft{QStringLiteral("a/Drafts"), 7};
    std::optional<WaitingSend> told;
    // Each call overwrites the last, so told ends up with the send queued second. Its duration is
    // in seconds: one hour gives 3600.
    s.hooks().onSendWaiting = [&](const WaitingSend &w) { told = w; };
    s.sendQueue().queue(first, false);
    s.sendQueue().queue(second, false);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->recipients, u"bob@example.com");
    EXPECT_EQ(told->duration, 3600);
    EXPECT_FALSE(s.message(saved.id()));
    EXPECT_FALSE(s.message(labelCopy.id()));
    // The message with another Message-ID stays visible, which shows that hiding does not empty
    // the folder.
    EXPECT_TRUE(s.message(other.id()));
    ASSERT_TRUE(s.notices().notice());
    EXPECT_EQ(s.notices().notice()->actionTitle, u"Undo");

    EXPECT_TRUE(s.sendQueue().undoLast());
    EXPECT_TRUE(s.message(saved.id()));
    EXPECT_TRUE(s.message(labelCopy.id()));
    ASSERT_EQ(reopened.size(), 1);
    EXPECT_EQ(reopened[0].subject, u"Second");
    // The notice that offered the undo goes with the send it belonged to, although the first send
    // still waits.
    EXPECT_FALSE(s.notices().notice());
    ASSERT_EQ(s.sendQueue().pending().size(), 1);
    EXPECT_EQ(s.sendQueue().pending()[0]->draft.subject, u"First");
}

// A flush sends the queue one after another without waiting out the delay. The test cuts it short
// during the second of three messages and checks that the third is kept.
TEST_F(SendingTest, AFlushSendsEverythingAtOnceAndKeepsWhatItDidNotReach)
{
    const std::size_t sleeping = sleepsPending();
    MailStore &s = sendingStore();
    StoreTuning tuning = s.tuning();
    tuning.undoSendDelay = std::chrono::hours(1);
    s.setTuning(tuning);
    s.sendQueue().queue(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("One")), true);
    s.sendQueue().queue(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Two")), true);
    s.sendQueue().queue(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Three")), true);
    QStringList leftWhileFirst;
    bool keptRest = false;
    // The hook is called for a message on its way out, which lets the test look at the queue and
    // step in while the flush is running. It holds the locals by reference, so they must outlive
    // the flush; runTask sees to that by waiting for it.
    s.hooks().prepareTracking = [&](OutgoingMessage m, MailAccount) -> QCoro::Task<OutgoingMessage> {
        // Filled during the first message alone: with "One" under way, the list holds "Two" and
        // "Three".
        if (leftWhileFirst.isEmpty())
            for (const Draft &d : s.sendQueue().leftByFlush())
                leftWhileFirst.append(d.subject);
        // The quit path's time bound runs out while the second one goes.
        if (m.subject == u"Two" && !keptRest) {
            keptRest = true;
            // "Two" is already going and still arrives, so the server gets two messages and
            // "Three" is the one left to keep.
            s.sendQueue().keepLeftByFlush();
        }
        // The message is passed on unchanged, as the hook serves here only to interrupt.
        co_return m;
    };
    runTask(s.sendQueue().flush());
    EXPECT_EQ(leftWhileFirst, (QStringList{QStringLiteral("Two"), QStringLiteral("Three")}));
    const auto arrived = received().mid(receivedBefore);
    ASSERT_EQ(arrived.size(), 2);
    ASSERT_EQ(s.scheduler().sends().size(), 1);
    EXPECT_EQ(s.scheduler().sends()[0].draft.subject, u"Three");
    EXPECT_TRUE(s.scheduler().sends()[0].waitingSince);
    // The rows of the two that were sent are gone; a row left for either would send it again at
    // the next start.
    EXPECT_EQ(cache->loadScheduledSends().size(), 1);
    EXPECT_TRUE(s.sendQueue().pending().isEmpty());
    // What waits for the next start no longer sleeps out its hour.
    store.reset();
    EXPECT_LE(sleepsPending(), sleeping);
}

// At quit nobody can answer a compose window, so a message that can't go must end up on disk: as a
// waiting send if it may go later, as a kept draft if the server refused it for good.
TEST_F(SendingTest, AFlushThatCannotSendKeepsTheMessage)
{
    enum class Then { waits, keptAsDraft };
    struct Case {
        const char *name;
        QString to;
        // Runs once the message is queued, so the trouble begins between queueing and quitting.
        // The refused recipient needs none and leaves this empty.
        std::function<void(MailStore &)> arrange;   // after queueing
        Then then;
    };
    const QList<Case> cases = {
        {"passing failure", QStringLiteral("bob@example.com"),
         [](MailStore &s) {
             MailAccount a = s.directory().accounts().first();
             a.outgoing->port = 1;   // nothing listens: the connection is refused
             s.directoryChanges().setAccounts({a});
         },
         Then::waits},
        {"account removed", QStringLiteral("bob@example.com"), [](MailStore &s) { s.directoryChanges().setAccounts({}); }, Then::waits},
        {"refused for good", QStringLiteral("refuse@example.com"), {}, Then::keptAsDraft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        // A database of its own for each case, named after it, so that rows kept by one case don't
        // count in the next.
        cache = std::make_unique<MailCache>(root() + QStringLiteral("/Mail-") + QString::fromLatin1(c.name), false);
        reopened.clear();
        MailStore &s = sendingStore();
        StoreTuning tuning = s.tuning();
        tuning.undoSendDelay = std::chrono::hours(1);
        s.setTuning(tuning);
        Draft draft = draftTo(c.to, QStringLiteral("At quit"));
        // Names a saved copy on the server, so the comparisons of the draft below also prove that
        // this link survives being kept.
        draft.savedAs = SavedDraft{QStringLiteral("a/Drafts"), 7};
        const QUuid ticket = s.sendQueue().queue(draft, true);
        ASSERT_EQ(cache->loadScheduledSends().size(), 1);
        // The Message-ID is already fixed while the message waits. It is read before the flush to
        // show that the flush doesn't give the message a new one.
        const auto messageID = cache->loadScheduledSends().first().serverMessageID;
        ASSERT_TRUE(messageID);
        if (c.arrange)
            c.arrange(s);
        runTask(s.sendQueue().flush());
        EXPECT_TRUE(s.sendQueue().pending().isEmpty());
        // Holds for all three cases: none of them may deliver anything, not even in part.
        EXPECT_EQ(received().size(), receivedBefore);
        if (c.then == Then::waits) {
            // A waiting send under its ticket and Message-ID, in the database.
            ASSERT_EQ(s.scheduler().sends().size(), 1);
            const ScheduledSend waiting = s.scheduler().sends().first();
            EXPECT_EQ(waiting.id, ticket);
            EXPECT_EQ(waiting.draft, draft);
            EXPECT_TRUE(waiting.waitingSince);
            EXPECT_EQ(waiting.serverMessageID, messageID);
            EXPECT_EQ(cache->loadScheduledSends(), QList<ScheduledSend>{waiting});
            EXPECT_TRUE(s.deviceDrafts().drafts().isEmpty());
        } else {
            // Kept on this device, to go to Drafts in place of its saved copy.
            EXPECT_TRUE(s.scheduler().sends().isEmpty());
            // The draft has taken the send's place, so the row must be gone, or the next start
            // would try the refused message again.
            EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
            ASSERT_EQ(s.deviceDrafts().drafts().size(), 1);
            EXPECT_EQ(s.deviceDrafts().drafts().first().draft, draft);
            // Memory and database must agree, since the process is about to end and only the
            // database will be left.
            EXPECT_EQ(cache->loadKeptDrafts(), s.deviceDrafts().drafts());
            ASSERT_TRUE(s.notices().lastError());
            EXPECT_TRUE(s.notices().lastError()->startsWith(u"Couldn't send “At quit”: ")) << s.notices().lastError()->toStdString();
        }
        EXPECT_TRUE(reopened.isEmpty());   // no compose window while quitting
        // Picked out by the case's name, so renaming that case would silently skip this part.
        if (QLatin1String(c.name) == QLatin1String("account removed")) {
            // The next start finds no account and gives the draft back.
            store.reset();
            MailStore &again = sendingStore();
            // sendingStore puts account "a" back, so it has to be removed again before the kept
            // send is restored and run.
            again.directoryChanges().setAccounts({});
            again.restoreLater();
            runTask(again.laterTimer().runDue());
            EXPECT_EQ(reopened, QList<Draft>{draft});
            EXPECT_TRUE(cache->loadScheduledSends().isEmpty());
        }
    }
}

} // namespace
} // namespace qb::test

namespace qb::test {
namespace {

// Walks through the ways a message can offer to unsubscribe, in an order that matters: the counts
// of posts and of received mail build up from step to step over one store.
TEST_F(SendingTest, UnsubscribingUsesEachAddressOnlyForWhatItsSchemeIsSafeFor)
{
    MailStore &s = sendingStore();
    const auto list = makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a"), 0, [](MailMessageFields &f) {
        f.from = MailAddress(QStringLiteral("News"), QStringLiteral("News@list.example"));
    });
    put({list});
    QList<HTTPRequest> posts;
    // The poster reads this by reference, so changing it sets the answer to the next POST.
    qint64 status = 200;
    s.hooks().unsubscribePoster = [&](HTTPRequest r) -> QCoro::Task<HTTPResponse> {
        posts.append(r);
        co_return HTTPResponse{QByteArray(), status};
    };
    // A null pointer leaves that way out altogether, so each call shows exactly which addresses
    // the message offers.
    const auto ways = [](const char *web, const char *mail, bool oneClick) {
        MailUnsubscribe u;
        if (web)
            u.web = QUrl(QString::fromLatin1(web));
        if (mail)
            u.mail = QUrl(QString::fromLatin1(mail));
        u.oneClick = oneClick;
        return u;
    };
    using K = UnsubscribeOutcome::Kind;
    const QString none = QStringLiteral("This message does not say how to unsubscribe.");

    // A POST only over TLS: a plain-http one-click address is only a page.
    auto out = runTask(s.unsubscribes().unsubscribe(list.id(), ways("http://list.example/u", nullptr, true)));
    // The one-click flag is set, yet no request goes out: the address comes back as a page to
    // open.
    EXPECT_EQ(out.kind, K::openPage);
    EXPECT_TRUE(posts.isEmpty());
    // Only http(s) pages are handed on to be opened.
    for (const char *page : {"javascript:alert(1)", "file:///etc/passwd", "ftp://list.example/u"}) {
        out = runTask(s.unsubscribes().unsubscribe(list.id(), ways(page, nullptr, false)));
        // No page, no POST and no mail way is left, so the outcome is the same as for a message
        // that offers nothing.
        EXPECT_EQ(out, (UnsubscribeOutcome{K::failed, {}, none})) << page;
    }
    // The server turns the POST down. Although a mail address is offered too, the page is handed
    // back instead, and the sender is not marked as unsubscribed.
    status = 404;
    out = runTask(s.unsubscribes().unsubscribe(list.id(), ways("https://list.example/u", "mailto:leave@list.example", true)));
    EXPECT_EQ(out.kind, K::openPage);
    EXPECT_EQ(out.page, QUrl(QStringLiteral("https://list.example/u")));
    EXPECT_FALSE(s.unsubscribes().isUnsubscribed(list));
    status = 200;
    out = runTask(s.unsubscribes().unsubscribe(list.id(), ways("https://list.example/u", "mailto:leave@list.example", true)));
    EXPECT_EQ(out.kind, K::done);
    // Two so far, the one answered 404 and the one answered 200; the plain-http address and the
    // other schemes added none.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].method, "POST");
    // The body and content type are the fixed form that RFC 8058 sets for one-click unsubscribing;
    // a list server may ignore a POST that differs.
    EXPECT_EQ(posts[1].body, "List-Unsubscribe=One-Click");
    EXPECT_EQ(posts[1].request.header(QNetworkRequest::ContentTypeHeader).toString(), u"application/x-www-form-urlencoded");
    EXPECT_TRUE(s.unsubscribes().isUnsubscribed(list));
    EXPECT_EQ(s.notices().notice()->text, u"Unsubscribed from News");
    EXPECT_EQ(received().size(), receivedBefore);   // the POST alone

    // The mail way goes straight to the server, once per sender remembered.
    out = runTask(s.unsubscribes().unsubscribe(list.id(), ways(nullptr, "mailto:leave@list.example?Subject=stop", false)));
    EXPECT_EQ(out.kind, K::done);
    // The message has arrived by the time the task ends, so there is no queue to wait for as with
    // an ordinary send.
    const auto arrived = received().mid(receivedBefore);
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0].to, QStringList{QStringLiteral("leave@list.example")});
    EXPECT_TRUE(arrived[0].data.contains("Subject: stop"));
    // This mail is not the person's own writing, so no copy of it goes to Sent.
    EXPECT_TRUE(session->appended.isEmpty());
    EXPECT_EQ(prefs->unsubscribedSenders(), QStringList{QStringLiteral("news@list.example")});
    // The scheme is right but there is no address to send to, so this counts as no way at all,
    // even for a sender already remembered.
    out = runTask(s.unsubscribes().unsubscribe(list.id(), ways(nullptr, "mailto:no-at-sign", false)));
    EXPECT_EQ(out, (UnsubscribeOutcome{K::failed, {}, none}));

    // Without the poster that checks where an address leads, nothing posts:
    // the page is handed back for the person to open.
    s.hooks().unsubscribePoster = nullptr;
    out = runTask(s.unsubscribes().unsubscribe(list.id(), ways("https://list.example/u", nullptr, true)));
    EXPECT_EQ(out, (UnsubscribeOutcome{K::openPage, QUrl(QStringLiteral("https://list.example/u")), {}}));
    // Still the two from before: with the hook unset, the POST must not go out by some other
    // route.
    EXPECT_EQ(posts.size(), 2);
}

} // namespace
} // namespace qb::test
