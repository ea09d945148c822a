/*
 * Runs the IMAP client against a scripted server, so that each test decides the exact bytes,
 * timing and hang-ups the client meets. A test sets capabilities and handlers keyed by command
 * verb, connects, drives the client's coroutines to their end with runTask, and then checks
 * results, exception types, listener events and the lines the server recorded. Handlers share
 * counters and flags with the test body by reference and can be swapped between commands. Whatever
 * sign-in depends on must be in place before connecting, and a capability changed later counts
 * only after a refresh or on a new connection.
 */
#include "ImapTestHelpers.h"

#include "platform/imap/ImapErrors.h"
#include "support/servers/ImapScriptedServer.h"
#include "support/servers/ImapTestCertificate.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace qb::imap;
using namespace qb::imap::test;
using qb::test::ImapScriptedServer;
using Session = ImapScriptedServer::Session;

namespace {

// GoogleTest builds a new fixture for each test, so handlers, capabilities and recorded lines
// start afresh and no test sees another's script.
class Scripted : public ::testing::Test {
protected:
    ImapScriptedServer script;

    // Returns only after login has been answered, so a test that needs a failing greeting, an
    // identification or another sign-in method builds its settings by hand instead. The limit
    // passed here applies to the commands of the connection; a fetch request can carry its own.
    std::shared_ptr<ImapServer> connect(std::chrono::milliseconds commandTimeout = 2s)
    {
        ImapServerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = script.port();
        s.trustedCertificates = {qb::test::ImapTestCertificate::get().certificate};
        s.commandTimeout = commandTimeout;
        s.connectTimeout = 1500ms;
        auto server = ImapServer::create(s);
        runTask(server->main()->connectToServer());
        runTask(server->main()->login(QStringLiteral("u"), QStringLiteral("p")));
        return server;
    }
};

// Built outside coroutines: g++ 12 mishandles initializer lists inside them.
std::vector<ImapSearchKey> allKeys() { return {ImapSearchKey::all()}; }
MessageIdentifierSet uidOne() { return MessageIdentifierSet::uids({1}); }
ImapFlags seenFlag()
{
    ImapFlags f;
    f.append(ImapFlag::seen());
    return f;
}

// The default of 500 ms lies below the fixture's 2 s command limit, so a fetch that times out does
// so by the request's own limit.
ImapFetchRequest flagsRequest(std::chrono::milliseconds timeout = 500ms)
{
    ImapFetchRequest q;
    q.flags = true;
    q.timeout = timeout;
    return q;
}

// The FETCH gives up at 500 ms, but its answer comes at 900 ms. STATUS goes out in between and is
// answered 950 ms after it arrives, at about 1450 ms, so the late lines reach the client while
// STATUS is waiting. They carry the old tag and must neither complete nor fail the newer command.
TEST_F(Scripted, TimedOutCommandLeavesTheConnectionUsableAndDropsTheLateAnswer)
{
    script.handlers["UID FETCH"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.sendLater(900, "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n" + tag + " OK late\r\n");
    };
    script.handlers["STATUS"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.sendLater(950, "* STATUS INBOX (MESSAGES 42)\r\n" + tag + " OK status\r\n");
    };
    auto server = connect();
    try {
        runTask(server->main()->fetch(MessageIdentifierSet::uids({1}), flagsRequest()));
        FAIL() << "no time-out";
    } catch (const ImapTimeoutError &e) {
        EXPECT_EQ(e.command(), QStringLiteral("UID FETCH"));
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("timed out")));
    }
    EXPECT_TRUE(server->main()->isChannelActive());
    // The next command waits past the late FETCH answer and gets only its own.
    auto st = runTask(server->main()->status(QStringLiteral("INBOX")));
    EXPECT_EQ(st.messages, 42u);
}

// Every command, not only FETCH, runs under the connection's command limit; a
// command the server never answers leaves the connection usable, and the
// answers to the next command reach it.
TEST_F(Scripted, EveryCommandTimesOutUnderTheConnectionLimitAndTheNextGetsItsAnswers)
{
    // Sends nothing at all, not even a tagged line, so only the client's own limit can end the
    // command.
    const ImapScriptedServer::Handler silent = [](Session &, const QByteArray &, const QByteArray &) {};
    script.handlers["STATUS"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send("* STATUS INBOX (MESSAGES 42)\r\n" + tag + " OK status\r\n");
    };
    // A short limit keeps the seven rounds quick. STATUS is answered at once and so stays well
    // inside it.
    auto server = connect(250ms);
    struct Case {
        QByteArray verb;
        std::function<QCoro::Task<void>(ImapConnection &)> run;
    };
    const std::vector<Case> cases = {
        {"SELECT", [](ImapConnection &c) -> QCoro::Task<void> { co_await c.select(QStringLiteral("INBOX")); }},
        {"LIST", [](ImapConnection &c) -> QCoro::Task<void> { co_await c.list(QString(), QStringLiteral("*")); }},
        {"CREATE", [](ImapConnection &c) -> QCoro::Task<void> { co_await c.createMailbox(QStringLiteral("A")); }},
        {"UID SEARCH", [](ImapConnection &c) -> QCoro::Task<void> { co_await c.search(allKeys()); }},
        {"UID STORE",
         [](ImapConnection &c) -> QCoro::Task<void> {
             co_await c.store(uidOne(), ImapStoreMode::Add, seenFlag());
         }},
        {"EXPUNGE", [](ImapConnection &c) -> QCoro::Task<void> { co_await c.expunge(); }},
        {"NOOP", [](ImapConnection &c) -> QCoro::Task<void> { co_await c.noop(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verb.constData());
        script.handlers[c.verb] = silent;
        QElapsedTimer t;
        t.start();
        EXPECT_THROW(runTask(c.run(*server->main())), ImapTimeoutError);
        // The bound is eight times the 250 ms limit, which leaves room for a slow machine and
        // still shows that no longer limit was at work.
        EXPECT_LT(t.elapsed(), 2000);
        script.handlers.erase(c.verb);
        EXPECT_TRUE(server->main()->isChannelActive());
        // STATUS runs on the same connection after each time-out, so a command left pending by the
        // round before would show up here as a wrong or missing answer.
        EXPECT_EQ(runTask(server->main()->status(QStringLiteral("INBOX"))).messages, 42u);
    }
}

// The TLS connection is accepted but no greeting follows, so connectTimeout has to cover the wait
// for the first line as well as the connecting. The failure must be a connection error that names
// the missing response.
TEST_F(Scripted, SilentServerFailsTheGreetingInTime)
{
    script.greet = false;
    ImapServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = script.port();
    s.trustedCertificates = {qb::test::ImapTestCertificate::get().certificate};
    s.connectTimeout = 400ms;
    auto server = ImapServer::create(s);
    try {
        runTask(server->main()->connectToServer());
        FAIL();
    } catch (const ImapConnectionError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("Response timeout")));
    }
    EXPECT_FALSE(server->main()->wasGreeted());
}

TEST_F(Scripted, UndecodableAnswersFailTheCommandOnly)
{
    // Four kinds of damage: an address with two fields where IMAP has four, a parameter without
    // its value plus a bare word in place of the size, a list whose outer parenthesis never
    // closes, and 5000 nested lists, which must end in the same decoding error as the others.
    const QByteArray bad[] = {
        "* 1 FETCH (UID 1 ENVELOPE (\"date\" \"subject\" ((\"x\" NIL))))\r\n",
        "* 1 FETCH (UID 1 BODYSTRUCTURE (\"text\" \"plain\" (\"a\") NIL NIL \"7bit\" x))\r\n",
        "* 1 FETCH (UID 1 FLAGS (\\Seen)\r\n",
        "* 1 FETCH (UID 1 BODYSTRUCTURE " + QByteArray(5000, '(') + ")\r\n",
    };
    // Shared with the handler by reference: the loop moves it on before each fetch, and the
    // handler picks that round's damaged line with it.
    int round = 0;
    script.handlers["UID FETCH"] = [&](Session &s, const QByteArray &tag, const QByteArray &) {
        // A readable FETCH and the tagged OK follow the damaged line, so the client has to read on
        // to the end of the answer and still fail the command, not return message 2 alone.
        s.send(bad[round] + "* 2 FETCH (UID 2 FLAGS ())\r\n" + tag + " OK done\r\n");
    };
    auto server = connect();
    for (round = 0; round < int(std::size(bad)); ++round) {
        SCOPED_TRACE(round);
        try {
            runTask(server->main()->fetch(MessageIdentifierSet::uids({1, 2}), flagsRequest(2s)));
            FAIL() << "decoded";
        } catch (const ImapDecodingError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("ImapDecodingError")));
        }
        // Succeeds only if the failed fetch consumed its whole answer; lines left over would be
        // taken for part of this one.
        runTask(server->main()->noop());
    }
}

// COPYUID holds a UIDVALIDITY, the source UIDs and the new UIDs. In the first answer the source
// set 1:x is no UID set, in the second two of the three parts are absent. The server said OK both
// times, so the error has to differ from a refused command: the messages were moved or copied, and
// only their new UIDs are unknown.
TEST_F(Scripted, UnreadableCopyUidAfterOkIsItsOwnError)
{
    script.handlers["UID MOVE"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send("* 1 EXPUNGE\r\n" + tag + " OK [COPYUID 12 1:x 5] moved\r\n");
    };
    script.handlers["UID COPY"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " OK [COPYUID garbage] copied\r\n");
    };
    script.handlers["UID STORE"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " OK stored\r\n");
    };
    // Copies the handler assigned just above, so the order matters: taken earlier, it would be an
    // empty function.
    script.handlers["UID EXPUNGE"] = script.handlers["UID STORE"];
    auto server = connect();
    runTask(server->main()->select(QStringLiteral("INBOX")));
    try {
        runTask(server->main()->move(MessageIdentifierSet::uids({1}), QStringLiteral("Archive")));
        FAIL();
    } catch (const ImapCopyUidUnreadableError &e) {
        EXPECT_TRUE(e.reason().contains(QLatin1String("1:x")));
    }
    // Without MOVE the fallback still finishes the move before reporting it.
    script.capabilities = "IMAP4rev1 UIDPLUS";
    // The client works from the capabilities it last read. Without this refresh it would still
    // count on MOVE and not take the fallback.
    runTask(server->main()->refreshCapabilities());
    // The fallback runs UID COPY, UID STORE and UID EXPUNGE. The unreadable code arrives with the
    // first of them, so the error has to be held back until the other two are done; thrown at
    // once, it would leave the message in both mailboxes.
    EXPECT_THROW(runTask(server->main()->moveOrCopyAndExpunge(MessageIdentifierSet::uids({1}), QStringLiteral("Archive"))),
                 ImapCopyUidUnreadableError);
    // An assertion, not an expectation, because the checks below index from the end of the list.
    ASSERT_GE(script.received.size(), 3);
    EXPECT_TRUE(script.received.last().contains("UID EXPUNGE 1"));
    EXPECT_TRUE(script.received[script.received.size() - 2].contains("UID STORE 1 +FLAGS.SILENT (\\Deleted)"));
}

TEST_F(Scripted, GmailItemsAndLabels)
{
    script.capabilities = "IMAP4rev1 X-GM-EXT-1 UIDPLUS";
    script.handlers["UID FETCH"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        // The items come in another order than the client asks for them, so they have to be
        // matched by name. The two ids differ by one and are far above 2^53; a detour through a
        // double, whose steps are 256 wide at this size, would make them equal.
        s.send("* 1 FETCH (X-GM-THRID 1266894439832287888 X-GM-MSGID 1266894439832287889 "
               "X-GM-LABELS (\\Inbox \\Important \"Work/2026\") UID 10 FLAGS ())\r\n"
               + tag + " OK done\r\n");
    };
    script.handlers["UID STORE"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " OK stored\r\n");
    };
    auto server = connect();
    ImapFetchRequest q;
    q.gmail = true;
    auto msgs = runTask(server->main()->fetch(MessageIdentifierSet::uids({10}), q));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].gmailThreadId, 1266894439832287888ull);
    EXPECT_EQ(msgs[0].gmailMessageId, 1266894439832287889ull);
    // The system labels keep their backslash, while the quoted label loses its quotes.
    EXPECT_EQ(*msgs[0].gmailLabels, (QStringList{QStringLiteral("\\Inbox"), QStringLiteral("\\Important"),
                                                 QStringLiteral("Work/2026")}));
    EXPECT_TRUE(script.received.last().contains("UID FETCH 10 (UID X-GM-MSGID X-GM-THRID X-GM-LABELS)"));
    runTask(server->main()->storeGmailLabels(MessageIdentifierSet::uids({10, 11, 12}), ImapStoreMode::Remove,
                                     {QStringLiteral("\\Inbox"), QStringLiteral("Projekt Ä")}));
    // The UIDs 10, 11 and 12 shrink to the range 10:12. The system label goes out bare, since its
    // backslash is part of the name; the other is quoted because of its space and written in
    // modified UTF-7, where Ä (U+00C4) becomes &AMQ-.
    EXPECT_TRUE(script.received.last().endsWith("UID STORE 10:12 -X-GM-LABELS (\\Inbox \"Projekt &AMQ-\")"))
        << script.received.last().constData();
}

// A NO with a bracketed code and a BAD without one both become ImapCommandFailedError. The code,
// the status and the server's wording must survive, since they are all a caller has to tell
// throttling from a malformed command.
TEST_F(Scripted, ThrottlingAndRefusalsKeepTheServerText)
{
    script.handlers["SELECT"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " NO [LIMIT] Account exceeded command or bandwidth limits. (Failure)\r\n");
    };
    script.handlers["UID SEARCH"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " BAD Could not parse command\r\n");
    };
    auto server = connect();
    try {
        runTask(server->main()->select(QStringLiteral("INBOX")));
        FAIL();
    } catch (const ImapCommandFailedError &e) {
        EXPECT_EQ(e.responseCode(), QStringLiteral("LIMIT"));
        EXPECT_TRUE(QString::fromUtf8(e.what()).toLower().contains(QLatin1String("exceeded command or bandwidth")));
    }
    // ESEARCH is added after sign-in, so it needs the refresh on the next line before the client
    // knows of it.
    script.capabilities += " ESEARCH";
    runTask(server->main()->refreshCapabilities());
    try {
        runTask(server->main()->extendedSearch({ImapSearchKey::text(QStringLiteral("x"))}));
        FAIL();
    } catch (const ImapCommandFailedError &e) {
        EXPECT_TRUE(e.userMessage().startsWith(QLatin1String("Extended search failed: BAD"))) << e.what();
        EXPECT_EQ(e.status(), ImapCommandFailedError::Status::Bad);
    }
    // The command was sent in full with its RETURN options, so the BAD is the server's answer and
    // not a refusal by the client. A plain word such as x goes out without quotes.
    EXPECT_TRUE(script.received.last().contains("UID SEARCH RETURN (ALL COUNT MIN MAX) TEXT x"));
}

// Without LITERAL+ the client may send only the announced size and must wait for the server's
// go-ahead before the bytes. The handler's arguments include the literal, so the OK depends on the
// message having arrived.
TEST_F(Scripted, SynchronisingLiteralsWaitForTheGoAhead)
{
    script.capabilities = "IMAP4rev1 UIDPLUS"; // no LITERAL+
    int appends = 0;
    script.handlers["APPEND"] = [&](Session &s, const QByteArray &tag, const QByteArray &args) {
        ++appends;
        if (args.contains("hello world"))
            s.send(tag + " OK [APPENDUID 9 77] appended\r\n");
        else
            s.send(tag + " NO bad message\r\n");
    };
    auto server = connect();
    auto res = runTask(server->main()->append(QStringLiteral("Sent Items"), "hello world\r\n"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->uidValidity, 9u);
    EXPECT_EQ(res->uids.toList(), QList<quint32>{77});
    // The size counts bytes with the line end: eleven for the text and two for CRLF make 13. There
    // is no plus sign after the number, which marks the form that waits.
    EXPECT_TRUE(script.received.last().startsWith(script.received.last().left(2) + " APPEND \"Sent Items\" {13}"));
    // Non-ASCII search text goes as a literal with CHARSET UTF-8 and waits the same way.
    script.handlers["UID SEARCH"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send("* SEARCH 3 1\r\n" + tag + " OK done\r\n");
    };
    // The server answers 3 1 and the result is expected as 1, 3, so the client returns the UIDs in
    // ascending order whatever order the server uses.
    EXPECT_EQ(runTask(server->main()->search({ImapSearchKey::subject(QStringLiteral("Grüße"))})), (QList<quint32>{1, 3}));
    // Seven is the UTF-8 length of the five letters, as ü and ß take two bytes each. The string is
    // split before the final e because that letter is a hex digit and would otherwise join the
    // escape in front of it.
    EXPECT_TRUE(script.received.last().contains("UID SEARCH CHARSET UTF-8 SUBJECT {7}\r\nGr\xc3\xbc\xc3\x9f""e"));
}

// Two UIDs with one section each lead to two separate fetch commands, which gives the pipelined
// case below something to pipeline.
QList<std::pair<quint32, QString>> twoTextParts()
{
    return {{1, QStringLiteral("TEXT")}, {2, QStringLiteral("TEXT")}};
}

// A command is on its way to the server by the time the call that sends it
// first waits, not at the event loop's next turn: a caller that goes on
// working meanwhile (a walk storing the pages it has while the next stretch
// is asked) would leave the server idle until it is done.
TEST_F(Scripted, CommandsGoOutBeforeTheEventLoopTurns)
{
    // Takes the UID from the command's first argument and uses it in the answer, so each pipelined
    // command gets its own message back. The literal size 2 matches the two bytes of the text.
    script.handlers["UID FETCH"] = [](Session &s, const QByteArray &tag, const QByteArray &args) {
        const QByteArray uid = args.split(' ').value(0);
        s.send("* " + uid + " FETCH (UID " + uid + " BODY[TEXT] {2}\r\nhi)\r\n" + tag + " OK done\r\n");
    };
    struct Case {
        const char *what;
        std::function<QCoro::Task<void>(ImapConnection &)> send;
        QByteArray lastLine;
    };
    const std::vector<Case> cases{
        {"one command", [](ImapConnection &c) { return c.noop(); }, "NOOP"},
        {"pipelined commands",
         [](ImapConnection &c) -> QCoro::Task<void> { co_await c.fetchParts(twoTextParts()); },
         "UID FETCH 2 (BODY.PEEK[TEXT])"},
    };
    auto server = connect();
    for (const Case &c : cases) {
        // Runs until it waits for the answer; the event loop doesn't turn.
        QCoro::Task<void> pending = c.send(*server->main());
        // Has to come before runTask, which turns the event loop and would flush a command still
        // sitting in the buffer, hiding the very delay this looks for.
        EXPECT_TRUE(script.waitForClientBytes(5000)) << c.what << ": the command stayed in the client's buffer";
        runTask(std::move(pending));
        // In the pipelined case this is the second command, so the whole batch was sent and not
        // just its first part.
        EXPECT_TRUE(script.received.last().endsWith(c.lastLine)) << c.what << ": " << script.received.last().toStdString();
    }
}

// The cancellation comes at 50 ms, the answer at 300 ms and the time-out would come at 2 s, so
// only the token can end the fetch. NOOP then goes out while the cancelled command's tagged OK is
// still due; that line must be dropped and not be taken for the answer to NOOP.
TEST_F(Scripted, CancellationEndsTheWaitButNotTheConnection)
{
    script.handlers["UID FETCH"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.sendLater(300, tag + " OK late\r\n");
    };
    auto server = connect();
    qb::CancellationSource source;
    QTimer::singleShot(50, [&] { source.cancel(); });
    EXPECT_THROW(runTask(server->main()->fetch(MessageIdentifierSet::uids({1}), flagsRequest(2s), source.token())),
                 qb::CancelledError);
    runTask(server->main()->noop());
    EXPECT_TRUE(server->main()->isChannelActive());
}

// The command never gets a tagged answer. Its error must carry the text of the BYE, which says why
// the server left, and later commands must fail as connection errors too.
TEST_F(Scripted, ByeEndsTheChannel)
{
    script.handlers["NOOP"] = [](Session &s, const QByteArray &, const QByteArray &) {
        s.send("* BYE Autologout; idle for too long\r\n");
        s.close();
    };
    auto server = connect();
    try {
        runTask(server->main()->noop());
        FAIL();
    } catch (const ImapConnectionError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("Autologout")));
    }
    EXPECT_FALSE(server->main()->isChannelActive());
    EXPECT_THROW(runTask(server->main()->noop()), ImapConnectionError);
}

TEST_F(Scripted, ByeWithTheSocketLeftOpenFailsTheCommandAtOnce)
{
    script.handlers["NOOP"] = [](Session &s, const QByteArray &, const QByteArray &) {
        s.send("* BYE System shutting down\r\n"); // and the socket stays open
    };
    // With a limit of 60 s on the command and 10 s on the waits below, a client that waited for
    // the socket to close or for its own time-out would fail the test.
    auto server = connect(60s);
    QList<ImapEvent> heard;
    // Set after sign-in, so the list holds only what happens from here on. The BYE must be
    // reported exactly once.
    server->main()->setListener([&heard](const ImapEvent &e) { heard.append(e); });
    try {
        runTask(server->main()->noop(), 10s); // far below the command's limit
        FAIL();
    } catch (const ImapConnectionError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("System shutting down")));
    }
    EXPECT_FALSE(server->main()->isChannelActive());
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0].kind, ImapEvent::Kind::Bye);
    EXPECT_THROW(runTask(server->main()->noop(), 10s), ImapConnectionError);
}

// Counts IDLE commands over the life of two watches. The first is refused, and startIdle throws.
// The second is accepted, then loses its server after 100 ms. The third comes on the new
// connection and reports a message, which ends the collecting.
TEST_F(Scripted, IdleRefusalAndReconnectAfterLoss)
{
    int idles = 0;
    script.handlers["IDLE"] = [&](Session &s, const QByteArray &tag, const QByteArray &) {
        ++idles;
        if (idles == 1) {
            s.idling = false;
            s.send(tag + " NO Authentication required before starting IDLE\r\n");
        } else if (idles == 2) {
            s.send("+ idling\r\n");
            s.sendLater(100, "* BYE server restarting\r\n");
            // The socket closes 50 ms after the BYE, so the client meets both signs of the same
            // loss and must announce it once. Passing the socket as context drops the timer if the
            // socket is destroyed first.
            QTimer::singleShot(150, s.socket, [sock = s.socket] { if (sock) sock->disconnectFromHost(); });
        } else {
            s.send("+ idling\r\n* 4 EXISTS\r\n");
        }
    };
    auto server = connect();
    ImapIdleSettings settings;
    settings.reconnectFirstDelay = 100ms;
    try {
        runTask(server->startIdle(QStringLiteral("INBOX"), settings));
        FAIL();
    } catch (const ImapCommandFailedError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).toLower().contains(QLatin1String("authentication required before starting idle")));
    }
    auto idle = runTask(server->startIdle(QStringLiteral("INBOX"), settings));
    QList<ImapEvent> events;
    // The channel and the list are parameters and not captures, because a coroutine keeps its
    // parameters in its own frame while captures stay in the lambda object. The loop ends at the
    // first Exists, or when the channel has nothing more to give.
    runTask([](qb::AsyncChannel<ImapIdleEvent> ch, QList<ImapEvent> &out) -> QCoro::Task<void> {
        while (auto e = co_await ch.next()) {
            out.append(*e);
            if (e->kind == ImapIdleEvent::Kind::Exists)
                co_return;
        }
    }(idle->events(), events), 10s);
    QList<ImapEvent::Kind> kinds;
    for (const auto &e : events)
        kinds.append(e.kind);
    // What arrived while the watch was away is announced by the reconnect.
    EXPECT_EQ(kinds, (QList<ImapIdleEvent::Kind>{ImapIdleEvent::Kind::Bye, ImapIdleEvent::Kind::Lost,
                                                  ImapIdleEvent::Kind::Reconnected, ImapIdleEvent::Kind::Exists}));
    // The comparison above doesn't stop the test when it fails, so the index needs its own guard.
    if (events.size() > 2) {
        EXPECT_EQ(events[2].number, 3u); // the count SELECT gave on reconnecting
        EXPECT_EQ(events[2].uidNext, 4u);
        EXPECT_EQ(events[2].mailbox, QStringLiteral("INBOX"));
    }
    // One refused, one lost and one resumed; a higher count would mean that the watch had tried
    // again after the refusal.
    EXPECT_EQ(idles, 3);
    runTask(idle->done());
}

// A server that hangs up on every connection for a while (a restart, a proxy
// that drops): the watch says so at each try, and tries again after pauses
// that grow only to the early bound while the loss is young, longer after.
TEST_F(Scripted, AWatchThatLosesItsServerSaysSoAtEachTryAndTriesAgainSoonWhileTheLossIsYoung)
{
    // Both cases start at 10 ms and double. A young loss is capped at the early bound of 40 ms,
    // giving 10, 20, 40, 40, 40. With an early period of zero only the 10 s bound applies, so the
    // doubling runs on to 80 and 160.
    const struct Case {
        const char *name;
        std::chrono::milliseconds earlyFor;
        QStringList pauses;
    } cases[] = {
        {"young", 3600s, {"10", "20", "40", "40", "40"}},
        {"old", 0ms, {"10", "20", "40", "80", "160"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int hangUps = 0;
        bool away = false;
        script.handlers["IDLE"] = [&](Session &s, const QByteArray &, const QByteArray &) {
            s.send("+ idling\r\n");
            // Only the first IDLE of a case is followed by a BYE. The one after reconnecting stays
            // quiet, so the loss happens once and the watch can settle.
            if (!away) {
                away = true;
                s.sendLater(20, "* BYE going away\r\n");
            }
        };
        script.handlers["LOGIN"] = [&](Session &s, const QByteArray &tag, const QByteArray &) {
            // The first sign-in comes before the loss, so the counter is not touched. Afterwards
            // it reaches 1 to 4 on connections that are closed and 5 on the one that is let in.
            if (away && ++hangUps < 5) {
                s.close();
                return;
            }
            s.send(tag + " OK logged in\r\n");
        };
        auto server = connect();
        ImapIdleSettings settings;
        settings.reconnectFirstDelay = 10ms;
        settings.reconnectEarlyLongestDelay = 40ms;
        settings.reconnectLongestDelay = 10s;
        settings.reconnectEarlyFor = c.earlyFor;
        // Without jitter the pauses are exact and can be compared as text.
        settings.reconnectJitter = 0;
        auto idle = runTask(server->startIdle(QStringLiteral("INBOX"), settings));
        // Has to exist before the event loop runs again: the BYE is due 20 ms after the IDLE, and
        // the first pause is logged after it.
        qb::test::LogCapture log(qb::test::LogCapture::Lines::all);
        int lost = 0;
        runTask([](qb::AsyncChannel<ImapIdleEvent> ch, int &lost) -> QCoro::Task<void> {
            while (auto e = co_await ch.next()) {
                lost += e->kind == ImapIdleEvent::Kind::Lost;
                if (e->kind == ImapIdleEvent::Kind::Reconnected)
                    co_return;
            }
        }(idle->events(), lost), 20s);
        // The loss itself, then each connection the server hung up on.
        EXPECT_EQ(lost, 5);
        QStringList pauses;
        // The marker is eleven characters long, so the text after it starts with the pause, and
        // the word up to the next blank is kept. Five entries are expected, one ahead of each try
        // to reconnect.
        for (const QString &line : log.lines())
            if (const qsizetype at = line.indexOf(QLatin1String("; again in ")); at >= 0)
                pauses.append(line.mid(at + 11).section(QLatin1Char(' '), 0, 0));
        EXPECT_EQ(pauses, c.pauses);
        runTask(idle->done());
        // The handlers refer to this round's hangUps and away, while the script lives on into the
        // next round. Leaving them in place would have the next sign-in use variables that are
        // gone.
        script.handlers.erase("LOGIN");
        script.handlers.erase("IDLE");
    }
}

} // namespace

namespace {

// The settings are built here because the identification must be set between creating the server
// object and connecting, and the fixture's helper does both in one go.
TEST_F(Scripted, IdentificationIsSentBeforeSignInOnlyWhenGiven)
{
    QByteArray idArgs;
    script.handlers["ID"] = [&](Session &s, const QByteArray &tag, const QByteArray &args) {
        idArgs = args;
        s.send("* ID (\"name\" \"scripted\")\r\n" + tag + " OK id\r\n");
    };
    ImapServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = script.port();
    settings.trustedCertificates = {qb::test::ImapTestCertificate::get().certificate};
    auto server = ImapServer::create(settings);
    server->setIdentification(ImapIdentification{{QStringLiteral("name"), QStringLiteral("Quillbox")},
                                                 {QStringLiteral("version"), std::nullopt},
                                                 {QStringLiteral("vendor"), QStringLiteral("Ridirez \"Labs\"")}});
    runTask(server->main()->connectToServer());
    runTask(server->main()->login(QStringLiteral("u"), QStringLiteral("p w")));
    // A field without a value is sent as NIL, not left out, and quotes inside a value are escaped
    // with a backslash. The fields keep the order in which they were given.
    EXPECT_EQ(idArgs, "(\"name\" \"Quillbox\" \"version\" NIL \"vendor\" \"Ridirez \\\"Labs\\\"\")");
    ASSERT_GE(script.received.size(), 2);
    // ID is the last command but one and LOGIN the last, which fixes the order of the two.
    EXPECT_TRUE(script.received[script.received.size() - 2].contains(" ID ("));
    EXPECT_TRUE(script.received.last().contains(" LOGIN \"u\" \"p w\""));

    // A named connection of the same server object identifies itself too; one without an identification does not.
    idArgs.clear();
    runTask(server->openConnection(QStringLiteral("background")));
    EXPECT_FALSE(idArgs.isEmpty());
    // Cleared again so that anything found at the end can only come from the second server object,
    // which has the same settings but no identification.
    idArgs.clear();
    auto plain = ImapServer::create(settings);
    runTask(plain->main()->connectToServer());
    runTask(plain->main()->login(QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_TRUE(idArgs.isEmpty());
}

} // namespace

namespace {

// Also the base for the unencrypted test, which changes only the security mode and later the host.
ImapServerSettings startTlsSettings(quint16 port)
{
    ImapServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.security = ImapServerSettings::Security::StartTls;
    s.trustedCertificates = {qb::test::ImapTestCertificate::get().certificate};
    s.connectTimeout = 2s;
    return s;
}

TEST(ScriptedStartTls, UpgradesBeforeSigningIn)
{
    ImapScriptedServer script(ImapScriptedServer::Mode::StartTls);
    auto server = ImapServer::create(startTlsSettings(script.port()));
    runTask(server->main()->connectToServer());
    runTask(server->main()->login(QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_TRUE(server->main()->isAuthenticated());
    ASSERT_GE(script.received.size(), 2);
    // Looks for a whole line, made of the first recorded line's two-character tag and the bare
    // verb. The index is -1 if there is none, which the next check catches.
    const qsizetype starttls = script.received.indexOf(script.received.first().left(2) + " STARTTLS");
    EXPECT_GE(starttls, 0);
    for (qsizetype i = 0; i < starttls; ++i)
        EXPECT_FALSE(script.received[i].contains("LOGIN"));
}

// Any failed STARTTLS ends the connection, and no credentials follow on it.
TEST(ScriptedStartTls, FailureClosesTheConnectionAndNoPasswordIsSent)
{
    // The first case refuses TLS outright. The second agrees and then starts the handshake, but
    // sends a further line with the go-ahead; its error text shows that the client noticed those
    // bytes and did not simply fail the handshake.
    struct Case {
        const char *name;
        QByteArray answer;
        bool startTls;
        const char *error;
    } cases[] = {
        {"refused", " NO TLS is not available now\r\n", false, "TLS is not available now"},
        // Bytes sent in the clear behind the go-ahead would be read as if they had come over TLS.
        {"plain text after the go-ahead", " OK begin TLS\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n", true,
         "before the TLS handshake"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the recorded lines checked at the end belong to this case
        // alone.
        ImapScriptedServer script(ImapScriptedServer::Mode::StartTls);
        script.handlers["STARTTLS"] = [&script, &c](Session &s, const QByteArray &tag, const QByteArray &) {
            s.send(tag + c.answer);
            if (c.startTls)
                script.startTls(s);
        };
        auto server = ImapServer::create(startTlsSettings(script.port()));
        try {
            runTask(server->main()->connectToServer());
            ADD_FAILURE() << "connected without TLS";
        } catch (const ImapConnectionError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.error))) << e.what();
        }
        EXPECT_FALSE(server->main()->isChannelActive());
        // The channel is closed by now, yet the error names the absent encryption. Both ways of
        // signing in must be refused with it, whether they carry a password or a token.
        EXPECT_THROW(runTask(server->main()->login(QStringLiteral("u"), QStringLiteral("secret"))),
                     ImapNotEncryptedError);
        EXPECT_THROW(runTask(server->main()->authenticateXOAuth2(QStringLiteral("u"), QStringLiteral("token"))),
                     ImapNotEncryptedError);
        // The server has read all the client wrote once it saw it hang up.
        ASSERT_TRUE(qb::test::waitUntil([&] { return script.openSessions() == 0; }));
        for (const auto &line : script.received)
            EXPECT_FALSE(line.contains("secret") || line.contains("LOGIN") || line.contains("AUTHENTICATE"))
                << line.constData();
    }
}

// Two conditions have to hold for an unencrypted connection: the settings ask for it, and the host
// is recognised as this machine. The first half meets both and may even sign in; the second
// changes only the host name, and already connecting fails.
TEST(ScriptedPlain, NoEncryptionOnlyWhenAskedAndOnlyToThisMachine)
{
    ImapScriptedServer script(ImapScriptedServer::Mode::Plain);
    auto settings = startTlsSettings(script.port());
    settings.security = ImapServerSettings::Security::None;
    auto local = ImapServer::create(settings);
    runTask(local->main()->connectToServer());
    EXPECT_FALSE(local->main()->isEncrypted());
    runTask(local->main()->login(QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_TRUE(local->main()->isAuthenticated());
    // 127.1 reaches this machine but is no loopback name: refused before connecting.
    settings.host = QStringLiteral("127.1");
    auto remote = ImapServer::create(settings);
    EXPECT_THROW(runTask(remote->main()->connectToServer()), ImapNotEncryptedError);
}

// The server's capabilities don't offer STARTTLS. The client must stop with an error while
// connecting and not carry on unencrypted.
TEST(ScriptedStartTls, ServerWithoutStartTlsIsRefused)
{
    ImapScriptedServer script(ImapScriptedServer::Mode::StartTls);
    script.capabilities = "IMAP4rev1 AUTH=PLAIN";
    auto server = ImapServer::create(startTlsSettings(script.port()));
    EXPECT_THROW(runTask(server->main()->connectToServer()), ImapNotSupportedError);
}

} // namespace

namespace {

// A line break inside an argument would end the command early, and the server would read the rest
// as a command of its own. Flags, section names and header fields can't be quoted into
// harmlessness, so the client refuses them; labels and mailbox names are strings that can carry
// the bytes, so they are sent.
TEST_F(Scripted, ArgumentsThatWouldBreakTheCommandLineAreRefusedOrQuoted)
{
    script.capabilities = "IMAP4rev1 X-GM-EXT-1 LITERAL+";
    script.handlers["UID STORE"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " OK stored\r\n");
    };
    // Each verb used here gets a plain OK. If a bad argument did go out, the command would succeed
    // and the expected exception would be missing, with no wait for a time-out.
    script.handlers["UID FETCH"] = script.handlers["UID STORE"];
    script.handlers["SELECT"] = script.handlers["UID STORE"];
    auto server = connect();
    const qsizetype before = script.received.size();
    EXPECT_THROW(runTask(server->main()->store(MessageIdentifierSet::uids({1}), ImapStoreMode::Add,
                                       {ImapFlag::keyword(QStringLiteral("x)\r\nA9 DELETE INBOX"))})),
                 ImapError);
    ImapFetchRequest q;
    q.sections = {QStringLiteral("1]\r\nA9 LOGOUT")};
    EXPECT_THROW(runTask(server->main()->fetch(MessageIdentifierSet::uids({1}), q)), ImapError);
    // Emptied so that the header field is the only bad argument in the next request; otherwise the
    // section name could cause the exception again.
    q.sections.clear();
    q.headerFields = {QStringLiteral("Subject\r\nA9 LOGOUT")};
    EXPECT_THROW(runTask(server->main()->fetch(MessageIdentifierSet::uids({1}), q)), ImapError);
    EXPECT_EQ(script.received.size(), before); // nothing was sent

    runTask(server->main()->storeGmailLabels(MessageIdentifierSet::uids({1}), ImapStoreMode::Add,
                                     {QStringLiteral("\\Inbox) \r\nA9 LOGOUT")}));
    runTask(server->main()->select(QStringLiteral("Folder \"quoted\"\r\nA9 LOGOUT")));
    // Starts at the first line after sign-in. A recorded line beginning with A9 would mean that
    // the server had taken part of an argument for a command.
    for (qsizetype i = before; i < script.received.size(); ++i)
        EXPECT_FALSE(script.received[i].startsWith("A9")) << script.received[i].constData();
    EXPECT_TRUE(server->main()->isChannelActive());
}

} // namespace

namespace {

TEST_F(Scripted, WatchingPollsWithNoopWithoutIdleAndIdleEndedByTheServerIsResumed)
{
    // Without IDLE the watch polls.
    script.capabilities = "IMAP4rev1 UIDPLUS";
    int noops = 0;
    script.handlers["NOOP"] = [&](Session &s, const QByteArray &tag, const QByteArray &) {
        ++noops;
        // The count grows with each poll: the first NOOP reports 4 messages and the second 5.
        // Seeing both, in this order, shows that the watch went on polling after the first result.
        s.send("* " + QByteArray::number(3 + noops) + " EXISTS\r\n" + tag + " OK polled\r\n");
    };
    auto server = connect();
    ImapIdleSettings settings;
    settings.noopInterval = 100ms;
    auto idle = runTask(server->startIdle(QStringLiteral("INBOX"), settings));
    QList<quint32> counts;
    runTask([](qb::AsyncChannel<ImapIdleEvent> ch, QList<quint32> &out) -> QCoro::Task<void> {
        while (auto e = co_await ch.next()) {
            if (e->kind == ImapIdleEvent::Kind::Exists)
                out.append(e->number);
            if (out.size() == 2)
                co_return;
        }
    }(idle->events(), counts), 5s);
    EXPECT_EQ(counts, (QList<quint32>{4, 5}));
    runTask(idle->done());

    // A server that ends IDLE by itself gets a new IDLE at once, not after the renewal.
    script.capabilities = "IMAP4rev1 UIDPLUS IDLE";
    int idles = 0;
    script.handlers["IDLE"] = [&](Session &s, const QByteArray &tag, const QByteArray &) {
        ++idles;
        s.send("+ idling\r\n");
        if (idles == 1) {
            // The server ends this IDLE itself, so the session is taken out of its idling state
            // before the tagged OK is sent 50 ms later.
            s.idling = false;
            s.sendLater(50, tag + " OK IDLE terminated (server timeout)\r\n");
        }
    };
    // A second client reads the capabilities anew while signing in, so it finds IDLE in the list
    // and needs no refresh.
    auto server2 = connect();
    // Renewal after 60 s lies far beyond the 3 s wait below, so a second IDLE within that time can
    // only be the reaction to the server's OK.
    settings.renewInterval = 60s;
    auto idle2 = runTask(server2->startIdle(QStringLiteral("INBOX"), settings));
    EXPECT_TRUE(qb::test::waitUntil([&] { return idles == 2; }, 3s));
    runTask(idle2->done());
}

} // namespace

namespace {

// Follows the long form of the exchange: the bare command, an empty challenge, the credentials,
// and on failure a second challenge that the client must answer before the tagged NO arrives. The
// fixture's helper would sign in with LOGIN, so the connection is set up by hand.
TEST_F(Scripted, Xoauth2WithoutInitialResponseAndItsErrorChallenge)
{
    script.capabilities = "IMAP4rev1 AUTH=XOAUTH2"; // no SASL-IR
    QByteArrayList answers;
    script.handlers["AUTHENTICATE"] = [&](Session &s, const QByteArray &tag, const QByteArray &args) {
        // Nothing may follow the mechanism's name, as the server doesn't offer SASL-IR; the
        // credentials have to wait for the challenge.
        EXPECT_EQ(args, "XOAUTH2");
        s.send("+ \r\n");
        // Takes the next raw line, which has no tag or verb and so fits no handler. The tag is
        // captured by value because the lambda runs after this handler has returned.
        s.nextLine = [&answers, tag](Session &s2, const QByteArray &line) {
            answers.append(line);
            const QByteArray decoded = QByteArray::fromBase64(line);
            if (decoded.contains("auth=Bearer good")) {
                s2.send(tag + " OK signed in\r\n");
                return;
            }
            s2.send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n");
            s2.nextLine = [&answers, tag](Session &s3, const QByteArray &last) {
                answers.append(last);
                s3.send(tag + " NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n");
            };
        };
    };
    ImapServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = script.port();
    settings.trustedCertificates = {qb::test::ImapTestCertificate::get().certificate};
    auto server = ImapServer::create(settings);
    runTask(server->main()->connectToServer());
    try {
        runTask(server->main()->authenticateXOAuth2(QStringLiteral("me@example.org"), QStringLiteral("bad")));
        FAIL();
    } catch (const ImapAuthenticationFailedError &e) {
        EXPECT_TRUE(e.serverText().contains(QLatin1String("Invalid credentials")));
    }
    ASSERT_EQ(answers.size(), 2);
    // The fields are separated by the byte 0x01 and closed by two of them. The literal is split
    // before auth because a is a hex digit and would otherwise become part of the escape.
    EXPECT_EQ(QByteArray::fromBase64(answers[0]), "user=me@example.org\x01" "auth=Bearer bad\x01\x01");
    EXPECT_TRUE(answers[1].isEmpty()); // the error challenge is answered with an empty line
    // The refused attempt must leave the connection open and its state ready for another, so this
    // runs without connecting again.
    runTask(server->main()->authenticateXOAuth2(QStringLiteral("me@example.org"), QStringLiteral("good")));
    EXPECT_TRUE(server->main()->isAuthenticated());
}

} // namespace

namespace {

// Turns events into text, so that a whole sequence is compared at once and a failure prints
// readably. A fetch event without a UID shows as UID 0, and kinds without a case of their own as
// other.
QList<QString> describe(const QList<ImapEvent> &events)
{
    QList<QString> out;
    for (const auto &e : events) {
        switch (e.kind) {
        case ImapEvent::Kind::Exists: out << QStringLiteral("%1: %2 EXISTS").arg(e.mailbox).arg(e.number); break;
        case ImapEvent::Kind::Expunge: out << QStringLiteral("%1: %2 EXPUNGE").arg(e.mailbox).arg(e.number); break;
        case ImapEvent::Kind::Vanished:
            out << QStringLiteral("%1: VANISHED %2").arg(e.mailbox, QString::fromLatin1(e.vanished.toImapString()));
            break;
        case ImapEvent::Kind::Fetch:
            out << QStringLiteral("%1: FETCH UID %2").arg(e.mailbox).arg(e.fetch.uid.value_or(0));
            break;
        default: out << QStringLiteral("%1: other").arg(e.mailbox); break;
        }
    }
    return out;
}

// A server that reports other clients' changes inside its answers, as Cyrus
// does (and Dovecot under QRESYNC): results hold what was asked for, the
// rest reaches the listener.
TEST_F(Scripted, ChangesInsideAnswersGoToTheListenerAndResultsHoldWhatWasAsked)
{
    script.capabilities = "IMAP4rev1 LITERAL+ UIDPLUS ENABLE QRESYNC CONDSTORE";
    // UIDs 6, 8 and 20 are asked for. UID 7 was not, so its flags are news for the listener. UID
    // 20 comes first as number 5, then as number 4 because the EXPUNGE of 3 moved it down; both
    // lines belong to one message, with the envelope from the first and the flags from the second.
    // UID 8 gets no answer and is simply absent from the result.
    script.handlers["UID FETCH"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send("* 1 FETCH (UID 6 ENVELOPE (NIL \"Six\" NIL NIL NIL NIL NIL NIL NIL NIL) FLAGS ())\r\n"
               "* 2 FETCH (UID 7 FLAGS (\\Flagged))\r\n"
               "* 5 FETCH (UID 20 ENVELOPE (NIL \"Twenty\" NIL NIL NIL NIL NIL NIL NIL NIL) FLAGS ())\r\n"
               "* 3 EXPUNGE\r\n"
               "* 4 FETCH (UID 20 FLAGS (\\Seen))\r\n"
               "* 5 EXISTS\r\n" + tag + " OK done\r\n");
    };
    script.handlers["NOOP"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send("* VANISHED 9\r\n* 3 EXISTS\r\n" + tag + " OK done\r\n");
    };
    script.handlers["EXPUNGE"] = [](Session &s, const QByteArray &tag, const QByteArray &) {
        s.send("* VANISHED 3:4\r\n" + tag + " OK expunged\r\n");
    };
    auto server = connect();
    QList<ImapEvent> heard;
    server->main()->setListener([&heard](const ImapEvent &e) { heard.append(e); });
    runTask(server->main()->select(QStringLiteral("INBOX")));
    // Drops whatever selecting the mailbox may have reported, so the comparison below covers the
    // fetch alone.
    heard.clear();

    ImapFetchRequest q;
    q.envelope = q.flags = true;
    const auto msgs = runTask(server->main()->fetch(MessageIdentifierSet::uids({6, 8, 20}), q));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].uid, 6u);
    EXPECT_EQ(msgs[0].envelope->subject, QStringLiteral("Six"));
    EXPECT_EQ(msgs[1].uid, 20u); // one message, though its answers came under two sequence numbers
    EXPECT_EQ(msgs[1].sequence, 4u);
    EXPECT_EQ(msgs[1].envelope->subject, QStringLiteral("Twenty"));
    EXPECT_TRUE(msgs[1].flags->contains(ImapFlag::seen()));
    // The listener gets the rest in the order the server sent it. That order matters, because an
    // EXPUNGE changes the meaning of the sequence numbers after it.
    EXPECT_EQ(describe(heard), (QList<QString>{QStringLiteral("INBOX: FETCH UID 7"), QStringLiteral("INBOX: 3 EXPUNGE"),
                                               QStringLiteral("INBOX: 5 EXISTS")}));

    heard.clear();
    runTask(server->main()->noop());
    EXPECT_EQ(describe(heard), (QList<QString>{QStringLiteral("INBOX: VANISHED 9"), QStringLiteral("INBOX: 3 EXISTS")}));

    // Under QRESYNC EXPUNGE is answered with VANISHED: the UIDs are the result.
    heard.clear();
    const auto gone = runTask(server->main()->expunge());
    EXPECT_EQ(gone.uids.toImapString(), "3:4");
    EXPECT_TRUE(gone.sequenceNumbers.isEmpty());
    // The removal is reported to the listener as well as returned, so code that only listens
    // doesn't miss what this client removed itself.
    EXPECT_EQ(describe(heard), (QList<QString>{QStringLiteral("INBOX: VANISHED 3:4")}));
}

TEST_F(Scripted, QresyncSelectKeepsThePreviousMailboxsVanishedApartAndMissingUidNextIsAsked)
{
    script.capabilities = "IMAP4rev1 LITERAL+ UIDPLUS ENABLE QRESYNC CONDSTORE";
    int selects = 0;
    script.handlers["SELECT"] = [&selects](Session &s, const QByteArray &tag, const QByteArray &) {
        if (++selects == 1) {
            // Courier leaves UIDNEXT out.
            s.send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag + " OK [READ-WRITE] selected\r\n");
            return;
        }
        // CLOSED marks the border between the two mailboxes. VANISHED 5 comes before it and so
        // concerns INBOX, while the VANISHED (EARLIER) 12 after it belongs to the mailbox being
        // opened.
        s.send("* VANISHED 5\r\n* OK [CLOSED] INBOX closed\r\n* 2 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\n"
               "* OK [UIDNEXT 30] ok\r\n* VANISHED (EARLIER) 12\r\n" + tag + " OK [READ-WRITE] selected\r\n");
    };
    script.handlers["STATUS"] = [](Session &s, const QByteArray &tag, const QByteArray &args) {
        // Only the missing value is asked for. The second SELECT does give UIDNEXT, so its result
        // of 30 comes from the answer itself.
        EXPECT_EQ(args, "INBOX (UIDNEXT)");
        s.send("* STATUS INBOX (UIDNEXT 44)\r\n" + tag + " OK status\r\n");
    };
    auto server = connect();
    QList<ImapEvent> heard;
    server->main()->setListener([&heard](const ImapEvent &e) { heard.append(e); });
    const auto inbox = runTask(server->main()->select(QStringLiteral("INBOX")));
    EXPECT_EQ(inbox.uidNext, 44u);
    EXPECT_EQ(inbox.exists, 3u);

    ImapSelectOptions opts;
    // The 9 matches the UIDVALIDITY in the second SELECT answer, and the known UIDs 1 to 29 end
    // just below its UIDNEXT of 30.
    opts.qresync = ImapSelectOptions::QResync{9, 100, MessageIdentifierSet::uidRange(1, 29)};
    const auto archive = runTask(server->main()->select(QStringLiteral("Archive"), opts));
    EXPECT_EQ(archive.vanished.toImapString(), "12");
    EXPECT_EQ(archive.uidNext, 30u);
    // The list was never cleared, so this also shows that neither SELECT passed its EXISTS line on
    // to the listener, and that UID 12 appears only in the result. The event still names INBOX
    // although Archive is selected by now.
    EXPECT_EQ(describe(heard), (QList<QString>{QStringLiteral("INBOX: VANISHED 5")}));
    EXPECT_EQ(server->main()->selectedMailbox(), QStringLiteral("Archive"));
}

} // namespace
