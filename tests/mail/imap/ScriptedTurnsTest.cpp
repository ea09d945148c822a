// Command turns, resets, time-outs, throttling and sign-in against the
// scripted server.

#include "ScriptedSupport.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/model/TurnGivenUp.h"
#include "platform/imap/ImapErrors.h"

using namespace qb;
using namespace qb::test;

namespace {

using ScriptedTurns = ScriptedSessionTest;

// Takes the command without a tagged line, so on the client it stays open until a time limit, a
// reset or a lost connection ends it.
const ImapScriptedServer::Handler silent = [](ScriptSession &, const QByteArray &, const QByteArray &) {};
// Completes the command with no untagged data. That is enough for a change; for a FETCH it reads
// as "no such message".
const ImapScriptedServer::Handler answersOK = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
    s.send(tag + " OK done\r\n");
};

// Starts an operation and lets the event loop run it until `until` holds.
template<typename T>
QCoro::Task<T> started(QCoro::Task<T> &&task, const std::function<bool()> &until)
{
    // The coroutine passed in is already running, since a QCoro task starts when it is called;
    // this spins the event loop until the server side has seen it. A miss is recorded with EXPECT,
    // as a function that returns a value can't use ASSERT. The task is then handed back unfinished
    // for the caller to await.
    EXPECT_TRUE(waitUntil(until, 5s));
    return std::move(task);
}

// Goes through four ways a sign-in can end: refused, refused because already signed in, no token
// to sign in with, and no greeting at all. The handler for LOGIN is replaced between them, so the
// order of the blocks matters.
TEST_F(ScriptedTurns, SignInOutcomes)
{
    // A refusal carries the server's reason without its response code.
    script.handlers["LOGIN"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " NO [AUTHENTICATIONFAILED] Invalid credentials (failure)\r\n");
    };
    // Created by hand instead of with open(): open() signs in itself and would throw before
    // returning the session, leaving nothing to inspect afterwards.
    auto refused = ImapMailSession::create(parts(), fastLimits());
    try {
        runTask(refused->connectAndSignIn());
        FAIL() << "signed in";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::signInRefused);
        EXPECT_EQ(e.reason(), QStringLiteral("Invalid credentials (failure)"));
    }
    // The greeting comes before LOGIN, so a refused sign-in still counts as greeted. That tells a
    // server which said no from one that said nothing, as in the last block.
    EXPECT_TRUE(refused->greeted());
    EXPECT_FALSE(refused->inspect().isSignedIn);

    // "Already logged in" counts as signed in, without a sign-in of its own.
    script.handlers["LOGIN"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // A tagged NO, yet open() must not throw on it: the response code decides here, not the
        // status.
        s.send(tag + " NO [ALREADYAUTHENTICATED] Already logged in\r\n");
    };
    auto already = open();
    EXPECT_TRUE(already->inspect().isSignedIn);
    EXPECT_EQ(usageOf(*already, QStringLiteral("sign_ins")), 0);

    // A failing token source is its own error, not a refused sign-in.
    auto p = parts();
    p.signIn = MailSignIn::xoauth2(QStringLiteral("u@example.org"), []() -> QCoro::Task<QString> {
        throw std::runtime_error("token endpoint unreachable");
        // Not reached, but its presence makes the lambda a coroutine. The exception is therefore
        // stored in the task and surfaces where the token is awaited, instead of being thrown by
        // the call itself.
        co_return QString();
    });
    auto tokenless = ImapMailSession::create(p, fastLimits());
    EXPECT_THROW(runTask(tokenless->connectAndSignIn()), std::runtime_error);
    // The connection was opened before the token was asked for or is not opened at all; either way
    // none may be left open without a sign-in.
    EXPECT_FALSE(tokenless->liveServer()->main()->isChannelActive());

    // A server that never greets: no greeting noted.
    script.greet = false;
    // The 10 s given to runTask leave room for the 2 s connect limit and the 3 s command limit set
    // in parts(), so the session's own limits can end the attempt first.
    auto mute = ImapMailSession::create(parts(), fastLimits());
    EXPECT_ANY_THROW(runTask(mute->connectAndSignIn(), 10s));
    EXPECT_FALSE(mute->greeted());
}

// A server that has too many connections refuses LOGIN with the same tagged NO as for a wrong
// password. The two must stay apart, because one passes by itself and the other needs the user.
TEST_F(ScriptedTurns, AConnectionLimitIsSaidInItsOwnWordsAndTheSignInIsNotForgotten)
{
    const QByteArray limit = "NO [UNAVAILABLE] Maximum number of connections from user+IP exceeded "
                             "(mail_max_userip_connections=10)";
    // Refused at the first sign-in, and when the background connection opens.
    script.handlers["LOGIN"] = [limit](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " " + limit + "\r\n");
    };
    // The second argument of parts() says the account has signed in before. The check of
    // hasSignedIn below shows that this refusal leaves that knowledge in place.
    auto crowded = ImapMailSession::create(parts(3s, true), fastLimits());
    const auto e = expectThrow<MailServiceError>([&] { runTask(crowded->connectAndSignIn()); });
    EXPECT_EQ(e.errorCase(), MailServiceError::Case::tooManyConnections);
    EXPECT_TRUE(e.description().contains(QStringLiteral("too many connections")));
    EXPECT_FALSE(e.description().contains(QStringLiteral("refused the username or password")));
    EXPECT_TRUE(isTooManyConnections(e));
    // Classed as a network error and not as a permanent failure, so callers that ask these helpers
    // see a condition that can pass.
    EXPECT_TRUE(isNetworkError(e));
    EXPECT_FALSE(isPermanentFailure(e));
    EXPECT_TRUE(crowded->inspect().hasSignedIn) << "the credentials are not doubted";

    int logins = 0;
    script.handlers["LOGIN"] = [limit, &logins](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // The first LOGIN is the main connection's and succeeds within open(). The second comes
        // when counts() needs the background connection, and gets the limit text; the error then
        // has to reach the caller of counts() unchanged in kind.
        s.send(tag + (++logins == 1 ? QByteArray(" OK signed in") : " " + limit) + "\r\n");
    };
    auto session = open();
    try {
        runTask(session->counts({QStringLiteral("INBOX")}));
        FAIL() << "counted";
    } catch (const MailServiceError &refused) {
        EXPECT_EQ(refused.errorCase(), MailServiceError::Case::tooManyConnections);
    }
}

TEST_F(ScriptedTurns, AListingThatHangsHoldsNoConnectionPastTheResetsThatFollow)
{
    // Listings get no answer; a refresh resets the account before each new one.
    auto limits = fastLimits();
    // Both limits are set far beyond the length of the rounds, so that a time-out of the listing
    // or the end of the retire time can't close the connections in place of the resets.
    limits.infoFetch = 60s;
    limits.retire = 75s;
    auto session = open(parts(60s), limits);
    script.handlers["FETCH"] = silent;
    script.handlers["UID FETCH"] = silent;
    for (int round = 0; round < 6; ++round) {
        // Taken before the listing starts, so the wait below sees a new FETCH and not one from an
        // earlier round. count() matches from the start of the command, so "UID FETCH" lines are
        // not included.
        const int fetches = count("FETCH");
        // Holds the session by shared pointer for as long as the listing runs, and swallows
        // whatever ends it: the test looks at the connections, not at the outcome of the listings.
        auto listing = [session](CancellationToken) -> QCoro::Task<void> {
            try {
                co_await session->recentMessages(QStringLiteral("INBOX"), 50);
            } catch (...) {
            }
        };
        TaskHandle::spawn(std::move(listing));
        ASSERT_TRUE(waitUntil([&] { return count("FETCH") > fetches; })) << round;
        // Called once the FETCH has reached the server, so the reset catches a command that is
        // really waiting for its answer.
        session->resetNow();
    }
    // The stuck ones' connections close with the resets, not 75 s later.
    EXPECT_TRUE(waitUntil([&] { return script.openSessions() <= 2; })) << script.openSessions() << " open";
}

// Unlike the hanging listings above, a change holds on to its replaced connection for the retire
// time. Six resets would pile up such connections, so the limit of four has to make the session
// close old ones early.
TEST_F(ScriptedTurns, CommandsHeldOnReplacedConnectionsKeepTheAccountWithinItsConnections)
{
    auto limits = fastLimits();
    // Longer than the test, so connections are not given back by the retire time running out; what
    // keeps the number down is the limit on the next line.
    limits.retire = 75s;
    limits.connections = 4;
    auto session = open(parts(60s), limits);
    script.handlers["UID STORE"] = silent;   // a change that never ends holds its connection
    LogCapture log(LogCapture::Lines::mailWithDebug);
    int most = 0;
    for (int round = 0; round < 6; ++round) {
        const int stores = count("UID STORE");
        auto change = [session, round](CancellationToken) -> QCoro::Task<void> {
            const MailSession::UIDs uids{quint32(round + 1)};
            try {
                co_await session->setSeen(true, uids, QStringLiteral("INBOX"));
            } catch (...) {
            }
        };
        TaskHandle::spawn(std::move(change));
        ASSERT_TRUE(waitUntil([&] { return count("UID STORE") > stores; })) << round;
        // Sampled when the new connection already carries its STORE and before the next reset,
        // which is when held connections and the live one exist side by side.
        most = std::max(most, script.openSessions());
        session->resetNow();
    }
    EXPECT_LE(most, 4);
    EXPECT_GE(log.count(QStringLiteral("4 connections open; closing those of a replaced connection pair")), 1);
}

TEST_F(ScriptedTurns, AConnectionQuietForAWhileIsAskedANoopBeforeItIsUsedAgain)
{
    // After a restart behind the socket, a connection can look open while
    // nothing answers on it; a command sent there would wait out its limit.
    auto limits = fastLimits();
    // A clock the test moves by hand, shared with the session through limits.now. Quiet times of
    // 10 s and 20 s pass without waiting; the time limits of commands and probes still run in real
    // time.
    auto clock = std::make_shared<ContinuousClock::time_point>(ContinuousClock::now());
    limits.now = [clock] { return *clock; };
    // The steps below lie on both sides of this limit: 10 s of quiet is under 15 s and sends no
    // NOOP, 20 s is over it and does.
    limits.quietProbeAfter = 15s;
    // How long the probe may stay unanswered. It is well under the 2 s command limit, so a dead
    // connection costs less than a command sent on it would.
    limits.quietProbe = 300ms;
    auto session = open(parts(2s), limits);
    QSet<ScriptSession *> used;   // the connections that served a command
    QSet<ScriptSession *> dead;
    QStringList onDead;
    // Builds one handler per verb around shared state. A connection listed in dead gets no answer,
    // and the verb is noted in onDead; the others get the untagged data followed by the tagged
    // line.
    const auto answering = [&](const char *verb, QByteArray answer) {
        return [&used, &dead, &onDead, verb, answer](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
            if (dead.contains(&s)) {
                onDead.append(QString::fromLatin1(verb));
                return;
            }
            // Probes are left out so that used holds the connections that did real work; these are
            // the ones declared dead later.
            if (QByteArray(verb) != "NOOP")
                used.insert(&s);
            s.send(answer + tag + (QByteArray(verb) == "SELECT" ? " OK [READ-WRITE] selected\r\n" : " OK done\r\n"));
        };
    };
    script.handlers["STATUS"] = answering("STATUS", "* STATUS INBOX (MESSAGES 3 UNSEEN 1)\r\n");
    script.handlers["SELECT"] = answering("SELECT", "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 4] ok\r\n");
    script.handlers["UID STORE"] = answering("UID STORE", {});
    script.handlers["NOOP"] = answering("NOOP", {});
    const MailSession::UIDs one{1};
    ASSERT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);
    runTask(session->setSeen(true, one, QStringLiteral("INBOX")));
    // counts() went over the background connection and setSeen() over the main one, so both are
    // open and each will need its own probe.
    ASSERT_EQ(used.size(), 2);

    // Within the quiet time nothing is asked first.
    *clock += 10s;
    ASSERT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);
    runTask(session->setSeen(true, one, QStringLiteral("INBOX")));
    EXPECT_EQ(count("NOOP"), 0);

    // The server restarts and what was open stays silent: each connection is
    // asked first, and the commands go out on fresh ones.
    dead = used;
    *clock += 20s;
    LogCapture log(LogCapture::Lines::mailWithDebug);
    EXPECT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);
    runTask(session->setSeen(true, one, QStringLiteral("INBOX")));
    // The exact list matters: had the STATUS or the STORE itself gone out on a dead connection,
    // its verb would stand here too.
    EXPECT_EQ(onDead, (QStringList{"NOOP", "NOOP"}));
    EXPECT_EQ(log.count(QStringLiteral("a connection quiet for a while gave no answer; opening it again")), 2);
}

// A setting of flags can be repeated without harm, so it is run again on the new connection. There
// is a bound: after two re-runs, a third replacement ends the command with an error.
TEST_F(ScriptedTurns, ResetReRunsACommandCaughtRunningAtMostTwice)
{
    auto session = open();
    int stores = 0;
    script.handlers["UID STORE"] = [&stores](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // The first run gets no answer; the run on the new connection does.
        if (++stores > 1)
            s.send(tag + " OK stored\r\n");
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    // Returns once the first STORE has arrived and is left unanswered, so the reset below hits a
    // command in flight and not one still being prepared.
    auto task = started(session->setSeen(true, {1}, QStringLiteral("INBOX")), [&] { return stores == 1; });
    const qint64 generation = session->inspect().generation;
    EXPECT_EQ(session->inspect().waitingTurns, 1);
    session->resetNow();
    // Checked without running the event loop in between: resetNow() has replaced the connection
    // pair by the time it returns.
    EXPECT_EQ(session->inspect().generation, generation + 1);
    runTask(std::move(task));
    EXPECT_EQ(stores, 2);
    EXPECT_EQ(log.count(QStringLiteral("a command given up with its connection runs again on the new one")), 1);
    // Usage counts what the caller asked for, not what went over the wire: two STOREs, one
    // operation.
    EXPECT_EQ(usageOf(*session, QStringLiteral("setFlag(_:_:uids:in:)")), 1);

    // Caught by a third replacement: given up.
    stores = 0;
    script.handlers["UID STORE"] = silent;
    int seen = 0;
    script.handlers["UID STORE"] = [&seen](ScriptSession &, const QByteArray &, const QByteArray &) { ++seen; };
    auto doomed = session->setFlagged(true, {1}, QStringLiteral("INBOX"));
    for (int round = 1; round <= 3; ++round) {
        // Each reset waits for the STORE of its round. Seen goes 1, 2, 3: the first run and two
        // re-runs, and the reset after the third gives the command up.
        ASSERT_TRUE(waitUntil([&] { return seen == round; }, 5s)) << round;
        session->resetNow();
    }
    EXPECT_THROW(runTask(std::move(doomed)), TurnGivenUp);
    EXPECT_EQ(seen, 3);
}

// An APPEND sent twice would leave the message in the folder twice, so a reset lets it finish on
// the old connection and a failure is passed to the caller.
TEST_F(ScriptedTurns, AppendsFinishOnTheirConnectionAndAreNeverSentTwice)
{
    auto session = open(parts(700ms));
    script.handlers["APPEND"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // Answers after 300 ms, which leaves time for the reset to come in between and stays under
        // the 700 ms command limit, so no time-out plays a part.
        s.sendLater(300, tag + " OK [APPENDUID 7 42] appended\r\n");
    };
    auto task = started(session->appendRaw("Subject: x\r\n\r\nbody\r\n", QStringLiteral("INBOX"), false, false,
                                           std::nullopt),
                        [&] { return count("APPEND") == 1; });
    session->resetNow();
    // The UID is the second number of APPENDUID 7 42; the first is the folder's UIDVALIDITY.
    // Getting it back after the reset shows that the answer was read from the replaced connection.
    EXPECT_EQ(runTask(std::move(task)), std::optional<quint32>(42));
    EXPECT_EQ(count("APPEND"), 1);

    // An append whose connection fails under it is reported, not sent again.
    script.handlers["APPEND"] = [](ScriptSession &s, const QByteArray &, const QByteArray &) { s.close(); };
    EXPECT_THROW(runTask(session->appendRaw("Subject: y\r\n\r\nbody\r\n", QStringLiteral("INBOX"), true, false,
                                            std::nullopt)),
                 imap::ImapConnectionError);
    // One from the first append and one from this one. A repeat after the lost connection would
    // make it three.
    EXPECT_EQ(count("APPEND"), 2);
    EXPECT_TRUE(sent("APPEND").last().startsWith("APPEND INBOX (\\Seen) {"));
}

// Two commands a reset must treat differently. Emptying works on 1:*, so a second run would also
// take mail that arrived after the first. Creating a folder can be run again, if "already exists"
// is then read as success.
TEST_F(ScriptedTurns, EmptyingAFolderIsNeverRunTwiceAndACreateRunAgainFindsItDone)
{
    auto session = open();
    // The STORE is answered at once and the EXPUNGE only after 300 ms, so the reset falls after
    // the messages were flagged and before their removal was confirmed.
    script.handlers["EXPUNGE"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.sendLater(300, tag + " OK expunged\r\n");
    };
    script.handlers["UID STORE"] = answersOK;
    auto emptied = started(session->deleteAll(QStringLiteral("Trash")), [&] { return count("EXPUNGE") == 1; });
    session->resetNow();
    runTask(std::move(emptied));
    EXPECT_EQ(count("UID STORE 1:* +FLAGS (\\Deleted)"), 1);
    EXPECT_EQ(count("EXPUNGE"), 1);

    int creates = 0;
    script.handlers["CREATE"] = [&creates](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // The first CREATE stays unanswered, as if carried out with its answer lost; later ones
        // are told the folder exists.
        if (++creates > 1)
            s.send(tag + " NO [ALREADYEXISTS] Mailbox already exists\r\n");
    };
    script.handlers["LIST"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* LIST (\\HasNoChildren) \"/\" Projects\r\n" + tag + " OK done\r\n");
    };
    auto created = started(session->createFolder(QStringLiteral("Projects")), [&] { return creates == 1; });
    session->resetNow();
    runTask(std::move(created));
    EXPECT_EQ(creates, 2);
    // Asked for again by the user, "already exists" is an error, also when
    // the refusal is tried once more after forgetting the selected folder.
    runTask(session->markAllSeen(QStringLiteral("INBOX")));
    // The retry after forgetting the selected folder needs one to be selected, which markAllSeen()
    // has just seen to. Without it the count below would not cover that path.
    ASSERT_TRUE(session->inspect().selectedFolder);
    EXPECT_THROW(runTask(session->createFolder(QStringLiteral("Projects"))), imap::ImapCommandFailedError);
    // Two from the run with the reset, then the refused one and its single retry.
    EXPECT_EQ(creates, 4);
}

// Background commands go one after another, so while A hangs, B and C wait without having been
// sent. The reset must repeat A and start the other two once, in the order they were asked for.
TEST_F(ScriptedTurns, BackgroundTurnsWaitingAtAResetRunOnceOnTheNewConnectionInOrder)
{
    auto session = open();
    QList<QByteArray> statuses;
    bool first = true;
    script.handlers["STATUS"] = [&](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        statuses.append(args.left(args.indexOf(' ')));
        // Clears the flag as it reads it, so the second STATUS for A is already answered.
        if (std::exchange(first, false))
            return; // the first one hangs until the reset
        s.send("* STATUS " + args.left(args.indexOf(' ')) + " (MESSAGES 2 UNSEEN 1)\r\n" + tag + " OK done\r\n");
    };
    auto a = session->counts({QStringLiteral("A")});
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));
    auto b = session->counts({QStringLiteral("B")});
    auto c = session->counts({QStringLiteral("C")});
    session->resetNow();
    EXPECT_EQ(runTask(std::move(a)).size(), 1u);
    EXPECT_EQ(runTask(std::move(b)).size(), 1u);
    EXPECT_EQ(runTask(std::move(c)).size(), 1u);
    // A stands twice, for the run cut off by the reset and the one after it. B and C stand once,
    // which shows they had not gone out before the reset.
    EXPECT_EQ(statuses, (QList<QByteArray>{"A", "A", "B", "C"}));
    EXPECT_EQ(usageOf(*session, QStringLiteral("counts(of:)")), 3);
    // The replaced server object is closed once its commands ended.
    EXPECT_TRUE(waitUntil([&] { return session->inspect().runningOnLive == 0; }));
}

// After a time-out nobody knows whether the change was made. The session therefore asks for the
// flags before it repeats anything: in the first half they are set and one STORE is enough, in the
// second they stay missing and the tries run out.
TEST_F(ScriptedTurns, ATimedOutStoreClosesItsConnectionAndAsksWhatIsLeft)
{
    auto session = open(parts(500ms));
    int stores = 0;
    script.handlers["UID STORE"] = [&stores](ScriptSession &, const QByteArray &, const QByteArray &) { ++stores; };
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        // Reports \Seen for the UIDs asked about, so nothing is left to do. For 1:2 that is two
        // FETCH lines.
        for (quint32 uid : idsIn(args))
            out += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) + " FLAGS (\\Seen))\r\n";
        s.send(out + tag + " OK done\r\n");
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    const int loginsBefore = count("LOGIN");
    runTask(session->setSeen(true, {1, 2}, QStringLiteral("INBOX")));
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(log.count(QStringLiteral("slow command: no answer in time (try 1); asking the server what is left")), 1);
    // The stream was out of step: a new connection, signed in, selected again.
    EXPECT_GT(count("LOGIN"), loginsBefore);
    EXPECT_TRUE(sent("UID FETCH").last().startsWith("UID FETCH 1:2 (UID FLAGS)"));

    // Three time-outs with the change still missing: the last time-out is thrown.
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        // The same answer without \Seen: the change still looks undone, so the STORE is tried
        // again.
        for (quint32 uid : idsIn(args))
            out += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) + " FLAGS ())\r\n";
        s.send(out + tag + " OK done\r\n");
    };
    stores = 0;
    // The larger limit covers six time-outs of 500 ms, about 3 s, along with the new connections
    // opened between them.
    EXPECT_THROW(runTask(session->setSeen(true, {1}, QStringLiteral("INBOX")), 30s), imap::ImapTimeoutError);
    // Three tries in each of the two runs a command gets on an unchanged connection.
    EXPECT_EQ(stores, 6);
    EXPECT_EQ(log.count(QStringLiteral("(try 3)")), 2);
}

TEST_F(ScriptedTurns, AChangeTheServerRefusesIsReportedAndNothingElseIsDone)
{
    using Run = std::function<QCoro::Task<void>(ImapMailSession &)>;
    // Kept before the loop, since the rows overwrite script.capabilities and a later row needs the
    // original value again.
    const QByteArray withMove = script.capabilities;
    const QByteArray copyOnly = "IMAP4rev1 LITERAL+ IDLE UIDPLUS ID ENABLE";
    const struct {
        const char *name;
        QByteArray capabilities;
        QByteArray refused; // the command the server says NO to
        Run run;
        QList<QByteArray> neverSent; // what must not follow the refusal
    } rows[] = {
        {"mark read", withMove, "UID STORE",
         [](ImapMailSession &s) { return s.setSeen(true, {1, 2}, QStringLiteral("INBOX")); }, {}},
        {"star", withMove, "UID STORE",
         [](ImapMailSession &s) { return s.setFlagged(true, {1}, QStringLiteral("INBOX")); }, {}},
        {"keywords", withMove, "UID STORE",
         [](ImapMailSession &s) { return s.setKeywords({QStringLiteral("$Work")}, true, {1}, QStringLiteral("INBOX")); },
         {}},
        {"move", withMove, "UID MOVE",
         [](ImapMailSession &s) { return s.move({1, 2}, QStringLiteral("INBOX"), QStringLiteral("Archive")); }, {}},
        // Without MOVE: a refused copy must not remove the originals.
        {"move by copy", copyOnly, "UID COPY",
         [](ImapMailSession &s) { return s.move({1, 2}, QStringLiteral("INBOX"), QStringLiteral("Archive")); },
         {"UID STORE", "UID EXPUNGE", "EXPUNGE"}},
        {"delete for good", withMove, "UID STORE",
         [](ImapMailSession &s) { return s.deletePermanently({1}, QStringLiteral("INBOX")); },
         {"UID EXPUNGE", "EXPUNGE"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        script.capabilities = row.capabilities;
        // The counts below read everything received so far, so lines of the previous row would
        // spoil them. The capabilities are set before open(), as the session learns them while
        // connecting.
        script.handlers.clear();
        script.received.clear();
        const ImapScriptedServer::Handler refuse = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
            s.send(tag + " NO [CANNOT] Permission denied\r\n");
        };
        // The copy road asks where the copies will land and what is left.
        script.handlers["STATUS"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
            s.send("* STATUS Archive (MESSAGES 9 UIDNEXT 40)\r\n" + tag + " OK done\r\n");
        };
        script.handlers["UID FETCH"] = answersOK;
        script.handlers[row.refused] = refuse;
        auto session = open();
        try {
            runTask(row.run(*session));
            // Not FAIL(), which would return from the test and skip the remaining rows.
            ADD_FAILURE() << "no error";
        } catch (const imap::ImapCommandFailedError &e) {
            EXPECT_EQ(e.status(), imap::ImapCommandFailedError::Status::No);
            EXPECT_TRUE(e.serverText().contains(QStringLiteral("Permission denied"))) << e.serverText().toStdString();
        }
        // Asked once more at most (after selecting again), never in a loop.
        EXPECT_GE(count(row.refused), 1);
        EXPECT_LE(count(row.refused), 2);
        // Must come before the closing setSeen(): that sends a UID STORE, which the copy row
        // forbids. "UID EXPUNGE" and "EXPUNGE" are listed apart because count() matches the start
        // of the command.
        for (const QByteArray &verb : row.neverSent)
            EXPECT_EQ(count(verb), 0) << verb.constData();
        // The session goes on.
        script.handlers["UID STORE"] = answersOK;
        runTask(session->setSeen(true, {1}, QStringLiteral("INBOX")));
    }
}

// A refusal for too much traffic bars background work for a time that grows with further refusals,
// while the user's own commands still go over the main connection. The blocks build on each other:
// the state left by one is the start of the next.
TEST_F(ScriptedTurns, ThrottlingLeavesTheBackgroundAloneForFifteenThirtyAndSixtyMinutes)
{
    auto session = open();
    const QByteArray refusal = " NO [LIMIT] Account exceeded command or bandwidth limits\r\n";
    script.handlers["FETCH"] = [&](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + refusal);
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    const Date before = Date::now();
    try {
        runTask(session->recentMessages(QStringLiteral("INBOX"), 10));
        FAIL() << "no refusal";
    } catch (const MailServiceError &e) {
        ASSERT_EQ(e.errorCase(), MailServiceError::Case::throttled);
        EXPECT_EQ(e.host(), QStringLiteral("127.0.0.1"));
        // 15 minutes are 900 s; the 30 s either way allow for the time the test itself takes.
        EXPECT_NEAR(e.until().secondsSince(before), 900, 30);
    }
    EXPECT_TRUE(runTask(session->isThrottled()));
    EXPECT_FALSE(session->inspect().hasBackground);
    EXPECT_EQ(log.count(QStringLiteral("background work left alone for 15 min")), 1);

    // Background work is refused at once, without a command.
    const int statuses = count("STATUS");
    EXPECT_THROW(runTask(session->counts({QStringLiteral("INBOX")})), MailServiceError);
    EXPECT_EQ(count("STATUS"), statuses);

    // The main connection still serves the user's own commands.
    script.handlers["UID STORE"] = answersOK;
    runTask(session->setSeen(true, {1}, QStringLiteral("INBOX")));

    // The newest page goes over the main connection, until that is refused too.
    try {
        runTask(session->recentMessages(QStringLiteral("INBOX"), 10));
        FAIL() << "no refusal";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::throttled);
        EXPECT_NEAR(e.until().secondsSince(before), 900, 30);
    }
    EXPECT_EQ(usageOf(*session, QStringLiteral("recentMessagesOverMain(in:limit:)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("a listing over the main connection was refused too")), 1);
    // The refusal over the main connection came during a wait already running. It does not
    // lengthen that wait, which is why until is still about 900 s from the start.
    EXPECT_EQ(session->inspect().throttles, 1);
    // Barred now: the listing takes the background road and is refused there.
    const int fetches = count("FETCH");
    EXPECT_THROW(runTask(session->recentMessages(QStringLiteral("INBOX"), 10)), MailServiceError);
    EXPECT_EQ(count("FETCH"), fetches);

    // Further refusals on the main connection: 30 and then 60 minutes.
    script.handlers["UID STORE"] = [&](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + refusal);
    };
    // The wait doubles from 15 to 30 to 60 minutes and then stays there; the second 60 proves the
    // ceiling. Each is measured from its own refusal.
    for (const int minutes : {30, 60, 60}) {
        try {
            runTask(session->setSeen(true, {1}, QStringLiteral("INBOX")));
            FAIL() << "no refusal";
        } catch (const MailServiceError &e) {
            EXPECT_EQ(e.errorCase(), MailServiceError::Case::throttled);
            EXPECT_NEAR(e.until().secondsSince(Date::now()), minutes * 60, 30);
        }
    }
    // The first background refusal and those of the three changes. The listing refused over the
    // main connection adds none, in line with throttles staying at 1.
    EXPECT_EQ(usageOf(*session, QStringLiteral("limit_refusals")), 4);

    // A session that lost its main connection during the wait refuses everything.
    session->liveServer()->main()->disconnectFromServer();
    // A new main connection would need a LOGIN, so an unchanged count shows the command was
    // refused without trying to open one.
    const int logins = count("LOGIN");
    EXPECT_THROW(runTask(session->rawMessage(1, QStringLiteral("INBOX"))), MailServiceError);
    EXPECT_EQ(count("LOGIN"), logins);
    EXPECT_THROW(runTask(session->watch(QStringLiteral("INBOX"))), MailServiceError);
}

TEST_F(ScriptedTurns, ConnectionsTheServerDroppedAreOpenedAgainBeforeTheNextCommand)
{
    // A command sent on a dead connection would wait a minute for its answer.
    auto session = open(parts(60s));
    // Each drops its connection when told to, once.
    bool dropStatus = false, dropStore = false;
    script.handlers["STATUS"] = [&dropStatus](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // Drops once and clears the flag, so the command is answered when it is run again on the
        // new connection.
        if (std::exchange(dropStatus, false))
            return s.reset();
        s.send("* STATUS INBOX (MESSAGES 3 UNSEEN 1)\r\n" + tag + " OK done\r\n");
    };
    script.handlers["UID STORE"] = [&dropStore](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        if (std::exchange(dropStore, false))
            return s.reset();
        s.send(tag + " OK done\r\n");
    };
    // Opens both connections, background and main, so that there are two to lose in the rounds
    // below.
    EXPECT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);
    runTask(session->setSeen(true, {1}, QStringLiteral("INBOX")));

    // Dropped between commands (a restart), or under one that waits for its answer.
    for (const bool underACommand : {false, true}) {
        SCOPED_TRACE(underACommand ? "under a command" : "between commands");
        const int logins = count("LOGIN");
        LogCapture log(LogCapture::Lines::mailWithDebug);
        if (underACommand) {
            dropStatus = dropStore = true;
        } else {
            script.resetAll();
            // Waits until the client has noticed both losses. Otherwise the next command could
            // still go out on the old socket, which is the other case.
            ASSERT_TRUE(waitUntil([&] {
                const auto background = session->liveServer()->connection(QStringLiteral("background"));
                return !session->liveServer()->main()->isChannelActive() && background
                       && !background->isChannelActive();
            }));
        }
        EXPECT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);
        runTask(session->setSeen(true, {1}, QStringLiteral("INBOX")));
        // One sign-in for the background connection and one for the main one; more would mean that
        // a connection was opened twice.
        EXPECT_EQ(count("LOGIN"), logins + 2);
        EXPECT_EQ(log.count(QStringLiteral("the background connection was closed; opening it again")), 1);
        EXPECT_EQ(log.count(QStringLiteral("the main connection was closed; opening it again")), 1);
    }
}

TEST_F(ScriptedTurns, AConnectionWhoseSignInWasRefusedIsOpenedAfreshBeforeItIsUsedAgain)
{
    // The server answers a command outside a signed-in connection as Dovecot does.
    bool refusing = false;
    int unsigned_ = 0;
    script.handlers["LOGIN"] = [&refusing](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        if (refusing)
            return s.send(tag + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
        // Marks this one connection. A new connection has a new socket without the property, so it
        // counts as not signed in until its own LOGIN succeeds.
        s.socket->setProperty("signedIn", true);
        s.send(tag + " OK signed in\r\n");
    };
    script.handlers["STATUS"] = [&unsigned_](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        if (!s.socket->property("signedIn").toBool()) {
            ++unsigned_;
            return s.send(tag + " BAD Please login first\r\n");
        }
        s.send("* STATUS INBOX (MESSAGES 3 UNSEEN 1)\r\n" + tag + " OK done\r\n");
    };
    auto session = open(parts(60s));
    EXPECT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);

    // The password changes on the server, which restarts.
    refusing = true;
    script.resetAll();
    // Lets the client see the drop first, so that counts() has to open the connection again and
    // runs into the refused sign-in.
    ASSERT_TRUE(waitUntil([&] {
        const auto background = session->liveServer()->connection(QStringLiteral("background"));
        return background && !background->isChannelActive();
    }));
    EXPECT_THROW(runTask(session->counts({QStringLiteral("INBOX")})), std::exception);
    const auto background = session->liveServer()->connection(QStringLiteral("background"));
    ASSERT_TRUE(background);
    // Left open, it would look usable to the next command, which would then be sent without a
    // sign-in and answered with BAD.
    EXPECT_FALSE(background->isChannelActive()) << "a connection refused its sign-in stays open";

    // Taken again: every connection signs in before its first command.
    refusing = false;
    EXPECT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);
    EXPECT_EQ(unsigned_, 0) << "commands sent on a connection that never signed in";
}

TEST_F(ScriptedTurns, ResumeLeavesAFreshOpeningAlone)
{
    auto session = open();
    const qint64 g = session->inspect().generation;
    runTask(session->resume());
    EXPECT_EQ(session->inspect().generation, g);
    session->resetNow();
    // No opening since the reset: resume resets again.
    runTask(session->resume());
    // One step for resetNow() and one for resume(), which replaces the connection pair but does
    // not open it; hence not signed in on the next check.
    EXPECT_EQ(session->inspect().generation, g + 2);
    EXPECT_FALSE(session->inspect().isSignedIn);
    // The next command opens the new connection.
    runTask(session->ensureSignedIn());
    EXPECT_TRUE(session->inspect().isSignedIn);
    runTask(session->close());
    EXPECT_FALSE(session->liveServer()->main()->isChannelActive());
    // close() ends the connections, not the session: a later command may open them again.
    runTask(session->ensureSignedIn());
    EXPECT_TRUE(session->liveServer()->main()->isChannelActive());
}

} // namespace
