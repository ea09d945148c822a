// A folder's changes from the mailbox's history, and the watch that rings
// over IMAP IDLE or by polling the history.

#include "GmailTestSupport.h"

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Adds messages to the fake mailbox and asks for changes as a caller would, from a page it
// received earlier.
class GmailHistoryTest : public GmailTest {
protected:
    // Returns the new message's Gmail id. Tests that depend on order pass their own dates in
    // milliseconds, since the default gives every message the same one.
    QString add(const QStringList &labels = {"INBOX"}, qint64 date = 1700000000000)
    {
        FakeGmail::NewMessage m;
        m.labels = labels;
        m.internalDate = date;
        return gmail.addMessage(m);
    }
    // Builds the known numbers from the page, in its order, and asks from the page's own history
    // point with room for 50 new messages. An empty result means the changes cannot be told and
    // the folder must be listed again.
    std::optional<FolderChanges> changesSince(const std::shared_ptr<GmailSession> &session, const FolderPage &page,
                                              const QString &folder = "INBOX")
    {
        MailSession::UIDs known;
        for (const auto &m : page.messages)
            known.append(m.uid);
        return runTask(session->changes(folder, 0, known, page.uidValidity, page.highestModSeq, 50));
    }
};

} // namespace

TEST_F(GmailHistoryTest, ChangesAreToldFromTheHistory)
{
    // Each message is to go through one kind of change. The rising dates make the page run from
    // the last added to the first.
    const QString read = add({"INBOX", "UNREAD"}, 1000);
    const QString deleted = add({"INBOX"}, 2000);
    const QString archived = add({"INBOX"}, 3000);
    const QString starred = add({"INBOX"}, 4000);
    add({"INBOX"}, 5000); // unchanged
    auto session = listed();
    const FolderPage page = runTask(session->recentMessages("INBOX", 50));
    ASSERT_EQ(page.messages.size(), 5);

    // The first list holds the labels to add, the second those to take off.
    gmail.relabel(read, {}, {"UNREAD"});
    gmail.remove(deleted);
    gmail.relabel(archived, {}, {"INBOX"});
    gmail.relabel(starred, {"STARRED"}, {});
    const QString fresh = add({"INBOX", "UNREAD"}, 6000);
    // Arrives and is deleted before anyone asks, so it must show up neither as new nor as
    // vanished.
    const QString gone = add({"INBOX"}, 7000);
    gmail.remove(gone);
    // Moves the mailbox's history without touching the Inbox.
    add({"SENT"}, 8000);
    gmail.clearRequests();

    const auto changes = changesSince(session, page);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->newMessages.size(), 1);
    EXPECT_EQ(*ids->remoteID("acct", "INBOX", changes->newMessages.first().uid), fresh);
    EXPECT_TRUE(changes->newMessages.first().isUnread);
    // In the order the caller knows them, newest first.
    EXPECT_EQ(changes->vanished, (QList<quint32>{uidOf(archived), uidOf(deleted)}));
    // Only messages the caller already knew have flags here; the new message brings its own.
    EXPECT_EQ(changes->flags.size(), 2u);
    // The first flag is unread, the second starred: this message has lost UNREAD, and the next one
    // has gained STARRED.
    EXPECT_EQ(changes->flags.at(uidOf(read)), (MessageFlags{false, false, {}}));
    EXPECT_EQ(changes->flags.at(uidOf(starred)), (MessageFlags{false, true, {}}));
    // Five at the start, less the deleted and the archived one, plus the fresh one.
    EXPECT_EQ(changes->total, 4);
    EXPECT_TRUE(changes->takesKeywords);
    // The mod-sequence given to the caller is Gmail's history id, and the next call starts from
    // it.
    EXPECT_EQ(changes->highestModSeq, gmail.historyID());

    const auto history = gmail.requests("GET", "history");
    ASSERT_EQ(history.size(), 1);
    // The whole query is compared, order included. The four types are sent as repeated items, not
    // as one joined value, and the label limits the history to this folder.
    EXPECT_EQ(history.first().items,
              (QList<std::pair<QString, QString>>{{"startHistoryId", QString::number(*page.highestModSeq)},
                                                  {"labelId", "INBOX"},
                                                  {"maxResults", "500"},
                                                  {"historyTypes", "messageAdded"},
                                                  {"historyTypes", "messageDeleted"},
                                                  {"historyTypes", "labelAdded"},
                                                  {"historyTypes", "labelRemoved"}}));
    // A known message needs only its labels, so the short form is asked for. A new one needs its
    // headers as well.
    EXPECT_EQ(gmail.requests("GET", "messages/" + read).first().item("format"), "minimal");
    EXPECT_EQ(gmail.requests("GET", "messages/" + fresh).first().item("format"), "metadata");

    // Nothing since then: an empty answer that moves on to the same id.
    const FolderPage now{{}, 0, GmailSession::uidValidity, true, changes->highestModSeq, std::nullopt};
    const auto quiet = changesSince(session, now);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->newMessages.isEmpty());
    EXPECT_EQ(quiet->highestModSeq, changes->highestModSeq);
}

TEST_F(GmailHistoryTest, ThrownAwayElsewhereLeavesEveryOtherFolderAndTakenBackComesBack)
{
    // Gmail keeps the Inbox and user labels on a message in Trash or Spam,
    // and lists it only there.
    const QString work = gmail.addLabel("Work");
    const QString trashed = add({"INBOX", work}, 1000);
    const QString spam = add({"INBOX", work}, 2000);
    add({"INBOX", work}, 3000); // stays
    auto session = listed();
    const FolderPage inbox = runTask(session->recentMessages("INBOX", 50));
    const FolderPage filed = runTask(session->recentMessages("Work", 50));
    // Listed while still empty, to have a history point for Trash from before the messages move
    // there.
    const FolderPage bin = runTask(session->recentMessages("[Gmail]/Trash", 50));
    ASSERT_EQ(inbox.messages.size(), 3);
    ASSERT_EQ(filed.messages.size(), 3);
    EXPECT_TRUE(bin.messages.isEmpty());

    gmail.relabel(trashed, {"TRASH"}, {});
    gmail.relabel(spam, {"SPAM"}, {});
    // The page is held by reference, so the listed pages must outlive the cases. The folder is the
    // name the session takes, and the key is the one the numbers are stored under.
    struct Case {
        const char *folder;
        QString key;
        const FolderPage &page;
    };
    // The messages still carry both labels, and the history tells only of TRASH and SPAM being
    // added. They must vanish all the same, newest first, without also being told as a flag
    // change.
    for (const Case &c : {Case{"INBOX", "INBOX", inbox}, Case{"Work", work, filed}}) {
        const auto changes = changesSince(session, c.page, c.folder);
        ASSERT_TRUE(changes) << c.folder;
        EXPECT_EQ(changes->vanished, (QList<quint32>{uidOf(spam, c.key), uidOf(trashed, c.key)})) << c.folder;
        EXPECT_TRUE(changes->flags.empty()) << c.folder;
        EXPECT_TRUE(changes->newMessages.isEmpty()) << c.folder;
    }
    // Trash itself takes it in.
    const auto intoTrash = changesSince(session, bin, "[Gmail]/Trash");
    ASSERT_TRUE(intoTrash);
    // Only the trashed one; the message in Spam belongs to neither Trash nor the other folders.
    ASSERT_EQ(intoTrash->newMessages.size(), 1);
    EXPECT_EQ(ids->remoteID("acct", "TRASH", intoTrash->newMessages.first().uid), trashed);

    // Taken out of Trash, it comes back to the folders whose labels it kept.
    const quint64 before = gmail.historyID();
    gmail.relabel(trashed, {}, {"TRASH"});
    for (const Case &c : {Case{"INBOX", "INBOX", inbox}, Case{"Work", work, filed}}) {
        // What the caller knows after the round above: the page without the two messages that
        // vanished.
        MailSession::UIDs known;
        for (const auto &m : c.page.messages)
            if (m.uid != uidOf(trashed, c.key) && m.uid != uidOf(spam, c.key))
                known.append(m.uid);
        const auto back = runTask(session->changes(c.folder, 0, known, GmailSession::uidValidity, before, 50));
        ASSERT_TRUE(back) << c.folder;
        ASSERT_EQ(back->newMessages.size(), 1) << c.folder;
        EXPECT_EQ(ids->remoteID("acct", c.key, back->newMessages.first().uid), trashed) << c.folder;
        EXPECT_TRUE(back->vanished.isEmpty()) << c.folder;
    }
    // A caller that knows nothing in Trash. The message leaving it must not be told as new merely
    // because the history mentions it.
    const FolderPage now{{}, 0, GmailSession::uidValidity, true, before, std::nullopt};
    const auto outOfTrash = changesSince(session, now, "[Gmail]/Trash");
    ASSERT_TRUE(outOfTrash);
    EXPECT_TRUE(outOfTrash->newMessages.isEmpty());

    // A history that tells only a read change: the labels Gmail holds now decide.
    const QByteArray readOnly = QStringLiteral(
        R"({"historyId":"%1","history":[{"id":"%1","labelsRemoved":[{"message":{"id":"%2"},"labelIds":["UNREAD"]}]}]})")
                                    .arg(gmail.historyID())
                                    .arg(spam)
                                    .toUtf8();
    gmail.script("GET", "history", FakeGmail::Answer{200, readOnly, {}});
    // The caller still has the message, as if it had never heard of the move to Spam.
    const MailSession::UIDs stillKnown{uidOf(spam)};
    const auto told = runTask(session->changes("INBOX", 0, stillKnown, GmailSession::uidValidity, before, 50));
    ASSERT_TRUE(told);
    // The message's present labels overrule the record, so it is told as vanished and not as read.
    EXPECT_EQ(told->vanished, QList<quint32>{uidOf(spam)});
    EXPECT_TRUE(told->flags.empty());
}

TEST_F(GmailHistoryTest, ADeleteFromTheInboxLeavesTheMessagesOtherFoldersToo)
{
    const QString work = gmail.addLabel("Work");
    const QString message = add({"INBOX", work}, 1000);
    auto session = listed();
    const FolderPage filed = runTask(session->recentMessages("Work", 50));
    ASSERT_EQ(filed.messages.size(), 1);
    // The store's delete: a move from the Inbox to Trash.
    runTask(session->move({uidOf(message)}, "INBOX", "[Gmail]/Trash"));
    // The move takes off INBOX and adds TRASH but leaves the user's label, so Work can learn of
    // the delete only through TRASH.
    EXPECT_EQ(gmail.labelsOf(message), (QStringList{work, "TRASH"}));
    const auto changes = changesSince(session, filed, "Work");
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->vanished, QList<quint32>{uidOf(message, work)});
    EXPECT_TRUE(changes->flags.empty());
}

TEST_F(GmailHistoryTest, LongHistoriesArePagedFromTheSameStart)
{
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(add({"INBOX", "UNREAD"}, 1000 + i));
    auto session = listed();
    // The limit is above 300, so every message is known before the changes begin.
    const FolderPage page = runTask(session->recentMessages("INBOX", 500));
    for (const QString &id : many) {
        // Two label changes for each message, 600 in all, which is more than one page of 500
        // holds.
        gmail.relabel(id, {"STARRED"}, {"UNREAD"});
    }
    const auto changes = changesSince(session, page);
    ASSERT_TRUE(changes);
    // Both changes to a message end in one entry with its final flags.
    EXPECT_EQ(changes->flags.size(), 300u);
    const auto pages = gmail.requests("GET", "history");
    ASSERT_EQ(pages.size(), 2);
    // The second page repeats the first start and adds only the page token; a start moved forward
    // would not belong to that token.
    EXPECT_EQ(pages.at(1).item("startHistoryId"), pages.at(0).item("startHistoryId"));
    EXPECT_EQ(pages.at(1).items.last().first, "pageToken");
    // The point moves to the newest id once both pages have been read.
    EXPECT_EQ(changes->highestModSeq, gmail.historyID());
}

TEST_F(GmailHistoryTest, MailArrivingWhileTheFolderIsListedIsToldByTheNextChanges)
{
    add({"INBOX"}, 1000);
    auto session = listed();
    // Arrives right after Google answered the listing, before the rest of it.
    QString late;
    // Runs after the fake has answered. The path matches the listing alone, not the fetch of a
    // single message, and the test for an empty id keeps it to one arrival.
    gmail.answered = [&](const FakeGmail::Request &r) {
        if (r.method == "GET" && r.path == "messages" && late.isEmpty())
            late = add({"INBOX"}, 2000);
    };
    const FolderPage page = runTask(session->recentMessages("INBOX", 50));
    // Taken away before the changes are asked for, so the second question runs without
    // interference.
    gmail.answered = nullptr;
    ASSERT_FALSE(late.isEmpty());
    // The late message is missing from this page. The page's history point must therefore lie
    // before its arrival, or no later question would ever tell of it.
    ASSERT_EQ(page.messages.size(), 1);
    const auto changes = changesSince(session, page);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->newMessages.size(), 1);
    EXPECT_EQ(ids->remoteID("acct", "INBOX", changes->newMessages.first().uid), late);
}

TEST_F(GmailHistoryTest, NewMailBeyondTheLimitKeepsTheHistoryPointUntilItIsTold)
{
    for (int i = 0; i < 20; ++i)
        add({"INBOX"}, 1000 + i);
    auto session = listed();
    const FolderPage page = runTask(session->recentMessages("INBOX", 50));
    ASSERT_EQ(page.messages.size(), 20);
    QStringList arrived;   // oldest first
    for (int i = 0; i < 600; ++i)
        arrived.append(add({"INBOX"}, 100000 + i));

    // Built here because the helper always asks for 50, and this test needs room for 500.
    MailSession::UIDs known;
    for (const auto &m : page.messages)
        known.append(m.uid);
    const auto first = runTask(session->changes("INBOX", 0, known, page.uidValidity, page.highestModSeq, 500));
    ASSERT_TRUE(first);
    // The newest 500; the history point stays where the other 100 are still to come.
    ASSERT_EQ(first->newMessages.size(), 500);
    EXPECT_EQ(ids->remoteID("acct", "INBOX", first->newMessages.first().uid), arrived.last());
    // Of 600 arrivals the last 500 are told, so the oldest among them is number 100 counted from
    // 0.
    EXPECT_EQ(ids->remoteID("acct", "INBOX", first->newMessages.last().uid), arrived.at(100));
    // Moving the point forward here would lose the 100 older arrivals for good.
    EXPECT_EQ(first->highestModSeq, page.highestModSeq);

    // Adding these to the known ones keeps the second call from telling them again, though it
    // reads the same stretch of history.
    for (const auto &m : first->newMessages)
        known.append(m.uid);
    const auto second = runTask(session->changes("INBOX", 0, known, page.uidValidity, first->highestModSeq, 500));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->newMessages.size(), 100);
    // The rest are numbers 99 down to 0, again newest first.
    EXPECT_EQ(ids->remoteID("acct", "INBOX", second->newMessages.first().uid), arrived.at(99));
    EXPECT_EQ(ids->remoteID("acct", "INBOX", second->newMessages.last().uid), arrived.first());
    // Numbered in date order all the same: older mail never gets a higher number.
    EXPECT_LT(second->newMessages.first().uid, first->newMessages.last().uid);
    // Nothing is held back any longer, so the point may now catch up with the mailbox.
    EXPECT_EQ(second->highestModSeq, gmail.historyID());
    // The 20 listed at the start and all 600 arrivals.
    EXPECT_EQ(second->total, 620);
}

TEST_F(GmailHistoryTest, SomeStatesCannotTellTheirChanges)
{
    add();
    auto session = listed();
    const FolderPage page = runTask(session->recentMessages("INBOX", 10));
    gmail.clearRequests();
    const MailSession::UIDs none;
    // These three are turned down before any request is made: numbers from another validity, no
    // history point to start from, and All Mail, whose changes are not told this way.
    EXPECT_FALSE(runTask(session->changes("INBOX", 0, none, 42, page.highestModSeq, 10)));
    EXPECT_FALSE(runTask(session->changes("INBOX", 0, none, GmailSession::uidValidity, std::nullopt, 10)));
    EXPECT_FALSE(runTask(session->changes("[Gmail]/All Mail", 0, none, GmailSession::uidValidity, page.highestModSeq, 10)));
    EXPECT_EQ(gmail.requests().size(), 0);
    // An unknown folder is an error and not an empty result, because listing it again could not
    // help.
    EXPECT_THROW(runTask(session->changes("Nowhere", 0, none, GmailSession::uidValidity, 5, 10)), GmailError);

    // Google no longer knows the start: the folder must be listed anew.
    add();
    gmail.forgetHistory();
    // The start is gone from the history, which gives an empty result and not an error.
    EXPECT_FALSE(changesSince(session, page));
    // Other failures are the caller's to see.
    gmail.script("GET", "history", FakeGmail::error(400, "Invalid startHistoryId"));
    EXPECT_THROW(runTask(session->changes("INBOX", 0, none, GmailSession::uidValidity, gmail.historyID(), 10)), GmailError);
}

TEST_F(GmailHistoryTest, ThePollWatchRingsWhenTheHistoryMoves)
{
    // Sleeps now stay parked until the test passes the time, so each poll happens when the test
    // says so.
    clock.held = true;
    auto session = listed();
    const FolderWatch watch = runTask(session->watch("INBOX"));
    EXPECT_FALSE(watch.flagChanges);
    // A parked sleep shows that the watch is set up and waiting. Passing time any earlier could
    // miss it.
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));

    // Nothing happened: no ring.
    clock.pass(15s);
    // Parked again means the poll is over, so the missing ring below is a result and not just a
    // slow check.
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    EXPECT_EQ(watch.changes.buffered(), 0u);
    const auto check = gmail.requests("GET", "history").last();
    // One record is enough to know that something happened, and without a type filter every kind
    // of change counts.
    EXPECT_EQ(check.item("maxResults"), "1");
    EXPECT_TRUE(check.all("historyTypes").isEmpty());

    add();
    clock.pass(15s);
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    // A second round with no new mail. The watch must have moved its start after ringing, or the
    // same message would ring again.
    clock.pass(15s);
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    EXPECT_EQ(watch.changes.buffered(), 1u);

    runTask(watch.stop());
    EXPECT_TRUE(watch.changes.isFinished());
    // Stopping ends the sleep as well, so no poll is left behind.
    EXPECT_TRUE(waitUntil([&] { return clock.parked(15s) == 0; }));
}

TEST_F(GmailHistoryTest, ThePollWatchStartsOverWhenTheHistoryIsForgotten)
{
    clock.held = true;
    gmail.profile["historyId"] = QJsonValue::Null; // a profile without its history id
    auto session = listed();
    const FolderWatch watch = runTask(session->watch("INBOX"));
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    // Without an id to compare with, a round passes quietly and the watch goes on.
    clock.pass(15s);
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    EXPECT_EQ(watch.changes.buffered(), 0u);
    // The first id other than 0 rings once.
    gmail.profile.remove("historyId");
    clock.pass(15s);
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 1; }));

    // Forgotten history counts as a change; without a new id the old one is kept.
    add();
    gmail.forgetHistory();
    gmail.profile["historyId"] = QJsonValue::Null;
    // The kept id is still a forgotten one, so each round finds the history gone and rings again.
    // That is why the count goes to 2 and then 3.
    for (int ring = 2; ring <= 3; ++ring) {
        ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
        clock.pass(15s);
        ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == std::size_t(ring); }));
    }
    runTask(watch.stop());
}

TEST_F(GmailHistoryTest, TheInboxIsWatchedOverIMAPIdle)
{
    clock.held = true;
    auto doorbell = std::make_shared<FakeGmailDoorbell>();
    auto session = listed(doorbell);
    // Started before the watch, so the line it writes on starting is caught.
    LogCapture log;
    const FolderWatch watch = runTask(session->watch("INBOX"));
    EXPECT_EQ(doorbell->watched, QStringList{"INBOX"});
    EXPECT_EQ(log.count("gmail: the inbox is watched over IMAP IDLE"), 1);
    // While IDLE is in use the parked sleep is 120 s instead of the 15 s used without it.
    ASSERT_TRUE(waitUntil([&] { return clock.parked(120s) == 1; }));

    // Each IDLE ring rings twice, the second 2 s later.
    doorbell->bell.send({});
    // Both must hold before time passes: the first ring has arrived and the sleep for the second
    // has begun.
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 1 && clock.parked(2s) == 1; }));
    clock.pass(2s);
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 2; }));

    // When IDLE ends, the history is polled every 15 s.
    doorbell->bell.finish();
    // The watch outlives its IDLE connection; the caller keeps the same stream and notices
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    EXPECT_EQ(log.count("IMAP IDLE for the inbox ended"), 1);

    runTask(watch.stop());
    // The doorbell is stopped once, even though its own stream had ended before.
    EXPECT_EQ(doorbell->stops, 1);
    EXPECT_TRUE(watch.changes.isFinished());
    // Neither the slow nor the fast sleep may survive the stop.
    EXPECT_TRUE(waitUntil([&] { return clock.parked(15s) + clock.parked(120s) == 0; }));
}

TEST_F(GmailHistoryTest, WithoutIdleTheHistoryIsPolled)
{
    clock.held = true;
    auto doorbell = std::make_shared<FakeGmailDoorbell>();
    // The refusal does not fail the watch. It is written to the log with its reason, and polling
    // takes over.
    doorbell->refuses = true;
    auto session = listed(doorbell);
    LogCapture log;
    const FolderWatch refused = runTask(session->watch("INBOX"));
    EXPECT_EQ(log.count("gmail: no IMAP IDLE for the inbox (IDLE is not offered); the history is polled instead"), 1);
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    runTask(refused.stop());
    // The first watch must be gone before the next one starts, or its sleep would be counted as
    // the new one's.
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 0; }));

    // Folders other than the inbox never ask the doorbell.
    doorbell->watched.clear();
    const FolderWatch sent = runTask(session->watch("[Gmail]/Sent Mail"));
    ASSERT_TRUE(waitUntil([&] { return clock.parked(15s) == 1; }));
    EXPECT_TRUE(doorbell->watched.isEmpty());
    add({"SENT"});
    clock.pass(15s);
    ASSERT_TRUE(waitUntil([&] { return sent.changes.buffered() == 1; }));
    // The poll is limited to the watched folder's label, so mail elsewhere does not ring here.
    EXPECT_EQ(gmail.requests("GET", "history").last().item("labelId"), "SENT");
    runTask(sent.stop());

    // A folder that does not exist is refused at once, before there is a watch to stop.
    EXPECT_THROW(runTask(session->watch("Nowhere")), GmailError);
}
