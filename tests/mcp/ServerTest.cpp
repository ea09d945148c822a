// The server in process over a mail database the application filled, with
// the application's approval queue performing over a real mail store.
#include "MCPFixture.h"
#include "calendar/CalendarBook.h"
#include "calendar/CalendarTools.h"
#include "mail/imap/SessionTestSupport.h"
#include "ServiceTestSupport.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "app/mail/LibraryMail.h"
#include "mcp/MCPApprovals.h"
#include "mcp/MCPMail.h"
#include "mcp/MCPSafety.h"
#include "mcp/MCPServer.h"
#include "platform/calendarstore/LocalCalendarStore.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/base/Wakeup.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Snoozes.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace qb::test {
namespace {

// A session whose saving of a message into a folder waits until the test
// lets it go on, and which counts the messages saved.
class HeldSession : public FakeSession {
public:
    int appends = 0;
    // Counts first and waits after, so a test can see that a save is under way before it is
    // allowed to end. The UID comes from the count once the wait is over: a single held save gives
    // 101.
    QCoro::Task<std::optional<UID>> append(OutgoingMessage, QString, bool) override
    {
        ++appends;
        if (!m_open) {
            auto waker = Wakeup::create();
            m_waiting.append(waker);
            co_await waker->wait();
        }
        co_return UID(100 + appends);
    }
    // Opens the session for good: later saves pass without waiting. The list is emptied before the
    // wakers are called, so the loop walks a list that no new save can add to.
    void release()
    {
        m_open = true;
        for (auto &w : std::exchange(m_waiting, {}))
            w->wake();
    }

private:
    bool m_open = false;
    QList<std::shared_ptr<Wakeup>> m_waiting;
};

// Server and approval queue run in one process and one event loop but meet through the files of
// MCPFolder: a tool call leaves a request there, the queue answers it, and the server reads the
// answer. The tests play the user by calling perform for yes and finish with rejected for no. The
// fixture doesn't call start, so a test that leaves it out decides itself when handle looks.
class MCPServerTest : public MCPTest {
protected:
    void SetUp() override
    {
        MCPTest::SetUp();
        fill();
        MCPServer::Options options;
        // Longer than the 3 s the tests allow for a request to turn up in the queue, so the tool
        // call is still waiting when the test answers it.
        options.answerWait = std::chrono::milliseconds(4000);
        options.poll = std::chrono::milliseconds(20);
        options.startApplication = [this] { ++starts; };
        // Takes the place of a mail server: the bytes depend only on the file name, and fetches
        // tells a real fetch from a read out of the cache.
        options.fetcher = [this](const MCPMail &) {
            MCPAttachments::Fetcher f;
            f.attachment = [this](MailMessage, MailAttachment a) -> QCoro::Task<QByteArray> {
                ++fetches;
                co_return a.filename == "report.csv" ? QByteArray("q,total\n1,42\n") : QByteArray("notes");
            };
            return f;
        };
        server = std::make_unique<MCPServer>(options);
        approvals = std::make_unique<MCPApprovals>(
            MCPApprovals::Host{[this] { return LibraryMail(store.get()).approvals; }, [this] { ++shown; }, [] {}, {}});
        approvals->lookEvery = std::chrono::milliseconds(50);
    }
    void TearDown() override
    {
        // The queue's host functions reach into the store, so the queue goes first and the base
        // class takes its own things down last.
        approvals.reset();
        server.reset();
        MCPTest::TearDown();
    }

    // Runs the event loop until the answer is there, so a call that waits for the user would block
    // the test; start is for those. A request that gets no answer comes back as an empty object.
    QJsonObject call(const QString &method, const QJsonObject &params = {}, QJsonValue id = 1)
    {
        // Coroutines get named values only (g++ 12 destroys temporaries twice).
        const QJsonObject request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        auto answer = runTask(server->handle(request));
        return answer.value_or(QJsonObject());
    }
    std::pair<QString, bool> tool(const QString &name, const QJsonObject &args = {})
    {
        // Only the first content item is read. A protocol error has no result, so it comes out as
        // an empty text with isError false; tests of such errors use call instead.
        const auto r = call("tools/call", {{"name", name}, {"arguments", args}})["result"].toObject();
        return {r["content"].toArray()[0].toObject()["text"].toString(), r["isError"].toBool()};
    }
    // A tool call that goes on while the test plays the user.
    struct Running {
        bool done = false;
        std::pair<QString, bool> answer;
    };
    std::shared_ptr<Running> start(const QString &name, const QJsonObject &args)
    {
        auto running = std::make_shared<Running>();
        const QJsonObject params{{"name", name}, {"arguments", args}};
        const QJsonObject request{{"id", 77}, {"method", "tools/call"}, {"params", params}};
        // The lambda captures nothing and takes all it needs as parameters: those are copied into
        // the coroutine's frame, while captures would die with the lambda at the end of this
        // statement. The coroutine runs up to its first wait, and then start returns.
        [](MCPServer *s, QJsonObject r, std::shared_ptr<Running> out) -> QCoro::Task<void> {
            const auto a = co_await s->handle(std::move(r));
            const auto result = a.value_or(QJsonObject())["result"].toObject();
            out->answer = {result["content"].toArray()[0].toObject()["text"].toString(), result["isError"].toBool()};
            out->done = true;
        }(server.get(), request, running);
        return running;
    }
    // The log lines that answered a request of this subject.
    static qsizetype answersLogged(const QString &subject)
    {
        // Lines that begin with Asked only record that a request came in, so they are left out.
        // The curly quotes around the subject keep one subject from matching inside a longer one.
        // Tests expect a count of 1, so each request counted this way needs a subject of its own.
        const auto lines = MCPFolder::logEntries(1000);
        return std::count_if(lines.begin(), lines.end(), [&](const MCPLogEntry &e) {
            return e.what.contains(QString::fromUtf8("“") + subject + QString::fromUtf8("”")) && !e.what.startsWith("Asked");
        });
    }
    static MCPRequest::Compose mail(const QString &subject)
    {
        MCPRequest::Compose c;
        c.to = {"dee@example.com"};
        c.subject = subject;
        c.body = "See you at 5.";
        c.accountID = "a";
        return c;
    }

    std::unique_ptr<MCPServer> server;
    std::unique_ptr<MCPApprovals> approvals;
    int starts = 0, fetches = 0, shown = 0;
};

TEST_F(MCPServerTest, AnswersTheProtocolAndNamesTheAgent)
{
    const auto init = call("initialize", {{"protocolVersion", "2025-03-26"},
                                          {"clientInfo", QJsonObject{{"name", "claude-code"}, {"version", "1"}}}});
    const auto result = init["result"].toObject();
    EXPECT_EQ(result["protocolVersion"].toString(), "2025-03-26");
    EXPECT_EQ(result["capabilities"].toObject()["tools"].toObject()["listChanged"], false);
    EXPECT_EQ(server->client(), "Claude Code");
    // A version the server knows is echoed; one it doesn't is answered with 2025-06-18 and no
    // error.
    EXPECT_EQ(call("initialize", {{"protocolVersion", "1999"}})["result"].toObject()["protocolVersion"], "2025-06-18");
    EXPECT_EQ(call("ping", {}, "x")["id"], "x");
    EXPECT_EQ(call("Ping")["error"].toObject()["message"], "Method not found: Ping");
    const QJsonObject notification{{"method", "notifications/initialized"}};
    // Without an id it is a notification, and JSON-RPC lets none of those be answered.
    EXPECT_FALSE(runTask(server->handle(notification)));
    const QByteArray array = "[1,2]", blank = " \t";
    const auto parse = runTask(server->handleLine(array));
    // An array is valid JSON but no request here, and is answered with -32700, JSON-RPC's parse
    // error. No id could be read, so it is null. A blank line is not an error and gets no answer
    // at all.
    EXPECT_EQ((*parse)["error"].toObject()["code"], -32700);
    EXPECT_TRUE((*parse)["id"].isNull());
    EXPECT_FALSE(runTask(server->handleLine(blank)));
    // An unknown tool is a failed result that the agent can read, not a protocol error as for an
    // unknown method.
    EXPECT_EQ(tool("nope"), std::make_pair(QString("No tool named nope."), true));

    defaults->set("mcpEnabled", false);
    for (const char *name : {"list_accounts", "read_attachment"})
        EXPECT_EQ(tool(name).first, "Quillbox's AI access is off. Ask the user to turn it on in Quillbox → Settings → MCP.");
    // Turning access off stops the tools, not the protocol: the list keeps its 20 entries, so the
    // agent can call one and hear where to turn access on.
    EXPECT_EQ(call("tools/list")["result"].toObject()["tools"].toArray().size(), 20);
}

TEST_F(MCPServerTest, ReadingToolsShowOnlyAllowedMailMadeSafe)
{
    const auto [accounts, e1] = tool("list_accounts");
    EXPECT_FALSE(e1);
    EXPECT_TRUE(accounts.contains("  - Projects [custom] folder_id: a/Projects"));
    // Spam is refused by list_messages further down, so its folder_id isn't offered here either.
    EXPECT_FALSE(accounts.contains("a/Spam"));
    EXPECT_FALSE(accounts.contains("a/Trash"));

    const auto [message, e2] = tool("read_message", {{"message_id", inbox[0].id().text()}});
    EXPECT_FALSE(e2);
    EXPECT_TRUE(message.startsWith(MCPSafety::note()));
    EXPECT_TRUE(message.contains("subject: Quarterly report"));
    // Sizes are shown only where known, hence none for notes.txt. The 24 comes from the stored
    // listing and not from the bytes: the file the fetcher hands over is 13 bytes long.
    EXPECT_TRUE(message.contains("attachments (read_attachment or download_attachment, by number):\n  1. report.csv "
                                 "(text/csv, 24 bytes)\n  2. notes.txt (text/plain)"));
    EXPECT_TRUE(message.contains(MCPSafety::linkMarker()));
    EXPECT_TRUE(message.contains("https://example.org/news"));

    EXPECT_FALSE(tool("read_message", {{"message_id", inbox[1].id().text()}}).first.contains("482913"));
    const auto spamRead = tool("read_message", {{"message_id", spam[0].id().text()}});
    EXPECT_TRUE(spamRead.second);
    // One wording covers a missing message, Spam or Trash and a barred account, so the agent can't
    // tell which it was.
    EXPECT_EQ(spamRead.first, "No message " + spam[0].id()
                                  + " the AI may read (it may be in Spam or Trash, or in an account not allowed).");

    const auto listed = tool("list_messages", {{"folder_id", "a/INBOX"}, {"unread_only", true}});
    EXPECT_TRUE(listed.first.contains("Quarterly report"));
    EXPECT_FALSE(listed.first.contains("sign-in code"));
    EXPECT_EQ(tool("list_messages", {{"folder_id", "a/Spam"}}).first, "No folder a/Spam the AI may use.");
    EXPECT_TRUE(tool("search_mail", {{"query", "Lunch"}}).first.contains(other[0].id()));
    EXPECT_EQ(tool("search_mail", {{"query", "won"}}).first,
              QString::fromUtf8("No messages found for “won” in the mail Quillbox keeps on this computer."));
    EXPECT_TRUE(tool("read_thread", {{"message_id", inbox[0].id().text()}}).first.contains("Quarterly report"));
    EXPECT_TRUE(tool("list_labels").first.endsWith("(none)"));

    // Accounts the user took out of AI access vanish from every answer.
    defaults->set("mcpAccounts", QStringList{"b"});
    // The same server object is asked again with no restart, so the changed list of accounts has
    // to count from the very next call.
    EXPECT_TRUE(tool("read_message", {{"message_id", inbox[0].id().text()}}).second);
    EXPECT_TRUE(tool("list_accounts").first.startsWith("account_id: b"));
    EXPECT_FALSE(MCPFolder::logEntries(50).isEmpty());
}

TEST_F(MCPServerTest, AttachmentsAreReadAndSavedFromAPrivateCache)
{
    const auto read = call("tools/call", {{"name", "read_attachment"},
                                          {"arguments", QJsonObject{{"message_id", inbox[0].id().text()}, {"attachment", " 1 "}}}});
    // The attachment was asked for as the text 1 with spaces around it; numbers are accepted as
    // JSON numbers or as text, and names in any case.
    const auto text = read["result"].toObject()["content"].toArray()[0].toObject()["text"].toString();
    EXPECT_TRUE(text.contains("attachment: report.csv (text/csv) of message_id " + inbox[0].id()));
    EXPECT_TRUE(text.contains("1,42"));
    EXPECT_EQ(tool("read_attachment", {{"message_id", inbox[0].id().text()}, {"attachment", "REPORT.CSV"}}).second, false);
    EXPECT_EQ(fetches, 1); // the second read came from the cache
    // The cache is the program's private folder, not the shared temporary one.
    const QString cached = MCPAttachments::cacheFile(MailAttachment{"2", "report.csv", "text/csv", {}, 24}, inbox[0]);
    EXPECT_TRUE(cached.startsWith(AppPaths::privateTemp()));
    // cacheFile works out the path from the attachment and its message, so this call must arrive
    // at the very file the reads above wrote.
    EXPECT_TRUE(QFileInfo::exists(cached));

    // With two files and none named, the server asks instead of taking the first. The answer lists
    // them, so the agent can call again without reading the message anew; so does the answer to a
    // number out of range.
    EXPECT_EQ(tool("read_attachment", {{"message_id", inbox[0].id().text()}}).first,
              "Say which attachment, by its number or name: 1. report.csv, 2. notes.txt.");
    EXPECT_EQ(tool("read_attachment", {{"message_id", inbox[0].id().text()}, {"attachment", 3}}).first,
              "No attachment 3. It has: 1. report.csv, 2. notes.txt.");

    const auto [saved, error] = tool("download_attachment", {{"message_id", inbox[0].id().text()}, {"attachment", 2}});
    EXPECT_FALSE(error) << saved.toStdString();
    // Cuts the path out of the answer: the opening words with their space take 9 characters, and
    // the path ends before the next sentence, which starts with It came.
    const QString path = saved.mid(9, saved.indexOf(". It came") - 9);
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    const QString again = tool("download_attachment", {{"message_id", inbox[0].id().text()}, {"attachment", 2}}).first;
    EXPECT_NE(again, saved);
}

TEST_F(MCPServerTest, ChangesWaitForTheApplicationAndAnswerTruthfully)
{
    // With the queue running, the server finds the application alive and has no need to start it,
    // which is why starts is still 0 below.
    approvals->start();
    EXPECT_TRUE(MCPFolder::appIsRunning());
    // Archiving is done at once by the running application.
    const auto archived = tool("update_messages", {{"message_ids", QJsonArray{inbox[0].id().text()}}, {"action", "archive"}});
    EXPECT_FALSE(archived.second) << archived.first.toStdString();
    EXPECT_EQ(archived.first, "Done in Quillbox: Done for 1 message. The user can undo it there.");
    EXPECT_EQ(starts, 0);

    // A send waits for the user; meanwhile the server keeps answering.
    defaults->set("mcpSavesDraftsWithoutAsking", false);
    // The send can't end until the test has answered it, so it runs as a coroutine that writes
    // into these two locals while the test goes on.
    bool sendDone = false;
    QJsonObject sendAnswer;
    const QJsonObject sendArgs{{"to", "Dee <dee@example.com>"}, {"body", "See you at 5."},
                               {"reason", "You asked me to confirm."}};
    const QJsonObject params{{"name", "send_email"}, {"arguments", sendArgs}};
    const QJsonObject request{{"id", 9}, {"method", "tools/call"}, {"params", params}};
    [](MCPServer *s, QJsonObject r, bool *done, QJsonObject *answer) -> QCoro::Task<void> {
        const auto a = co_await s->handle(std::move(r));
        *answer = a.value_or(QJsonObject());
        *done = true;
    }(server.get(), request, &sendDone, &sendAnswer);
    ASSERT_TRUE(waitUntil([&] { return approvals->waiting().size() == 1; }, 3s));
    EXPECT_FALSE(sendDone);
    EXPECT_EQ(call("ping", {}, 10)["id"], 10); // not stalled by the waiting call
    EXPECT_GE(shown, 1);
    approvals->finish(approvals->waiting()[0], MCPAnswer::Outcome::rejected, "");
    ASSERT_TRUE(waitUntil([&] { return sendDone; }, 3s));
    const auto r = sendAnswer["result"].toObject();
    EXPECT_TRUE(r["isError"].toBool());
    EXPECT_EQ(r["content"].toArray()[0].toObject()["text"].toString(),
              "The user turned it down in Quillbox. Do not try again unless the user asks.");
    const auto log = MCPFolder::logEntries(1);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].what, QString::fromUtf8("Turned down: send “” to Dee <dee@example.com>"));
    // Only blanks and a line break count as no text, and a reason of one space as no reason; both
    // calls come back at once, with no request for the user to answer.
    EXPECT_EQ(tool("send_email", {{"to", "x@example.com"}, {"body", "  \n"}, {"reason", "r"}}).first,
              "The message has no text.");
    EXPECT_EQ(tool("send_email", {{"to", "x@example.com"}, {"body", "b"}, {"reason", " "}}).first,
              "Give a reason: one sentence the user reads before approving.");
}

TEST_F(MCPServerTest, AReasonIsKeptToItsFirst300WholeCharacters)
{
    approvals->start();
    // A character is what the user sees as one, not a code unit. In the first row 299 letters and
    // a thumb with its skin tone make 300 characters but 303 code units; cutting at 300 units
    // would split the emoji. The accented e takes 2 units, so that row keeps 301. In the third row
    // blanks are trimmed before the cut, otherwise three of the 300 would be lost to them.
    const struct {
        QString reason, kept;
    } cases[] = {
        {QString(299, 'a') + QString::fromUtf8("👍🏽 thanks"), QString(299, 'a') + QString::fromUtf8("👍🏽")},
        // An e with its accent as a second code point.
        {QString(299, 'a') + QString::fromUtf8("e\xCC\x81 and more"), QString(299, 'a') + QString::fromUtf8("e\xCC\x81")},
        {"  \n" + QString(400, 'b') + " ", QString(300, 'b')},
        {QString(300, 'c'), QString(300, 'c')},
    };
    for (const auto &c : cases) {
        const QDir requests(MCPFolder::requests());
        // The request's file is found as the one name that was not there before the call. The
        // answer lies beside it and also ends in .json, hence the second test on the name.
        const auto before = requests.entryList({"*.json"}, QDir::Files);
        const auto done = tool("update_messages", {{"message_ids", QJsonArray{inbox[1].id().text()}}, {"action", "star"},
                                                   {"reason", c.reason}});
        EXPECT_FALSE(done.second) << done.first.toStdString();
        QStringList added;
        for (const auto &name : QDir(MCPFolder::requests()).entryList({"*.json"}, QDir::Files))
            if (!before.contains(name) && !name.endsWith(".answer.json"))
                added.append(name.chopped(5));
        ASSERT_EQ(added.size(), 1);
        const auto request = MCPFolder::loadRequest(added[0]);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->reason, c.kept) << c.reason.toStdString();
    }
}

TEST_F(MCPServerTest, AnEventWaitsForTheUsersYesAndIsAddedOnce)
{
    // The application's queue over a calendar: an approved event is added there.
    QList<MCPRequest::EventWrite> added;
    // The fixture's queue has no function for events, so it is replaced by one whose host has it
    // as the last member. The old queue was never started, and the new one needs its lookEvery set
    // again before start.
    approvals = std::make_unique<MCPApprovals>(MCPApprovals::Host{
        [this] { return LibraryMail(store.get()).approvals; }, [this] { ++shown; }, [] {}, {}, {}, {}, [&](const MCPRequest::EventWrite &e) {
            added.append(e);
            return QString::fromUtf8("Added \u201c%1\u201d to the calendar.").arg(e.title);
        }});
    approvals->lookEvery = std::chrono::milliseconds(50);
    approvals->start();
    // A wrong call is told what is wrong before anything is handed over.
    EXPECT_EQ(tool("add_event", {{"start", "2030-01-02T10:00"}, {"reason", "r"}}),
              std::make_pair(QString("Give the event a title."), true));
    EXPECT_EQ(tool("add_event", {{"title", "Review"}, {"start", "tomorrow at 3"}, {"reason", "r"}}),
              std::make_pair(QString("Give start as 2026-11-27T15:00 (the user's time) or with an offset."), true));
    // A length no calendar holds is cut to one it does.
    const auto adding = start("add_event", {{"title", "Review"}, {"start", "2030-01-02T10:00"}, {"minutes", 1e300}, {"reason", "From Bob."}});
    ASSERT_TRUE(waitUntil([&] { return approvals->waiting().size() == 1; }, 3s));
    EXPECT_FALSE(adding->done);
    EXPECT_TRUE(added.isEmpty()) << "nothing is added before the user's yes";
    // The user's yes: perform adds the event and writes the answer that the tool call is waiting
    // for.
    runTask(approvals->perform(approvals->waiting()[0]));
    ASSERT_TRUE(waitUntil([&] { return adding->done; }, 3s));
    EXPECT_EQ(adding->answer, std::make_pair(QString::fromUtf8("The user approved it in Quillbox: Added \u201cReview\u201d to the calendar."), false));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].title, "Review");
    // 1e300 minutes would be 6e301 seconds, still a finite number, so the upper bound is the check
    // that catches a length left uncut. maxMinutes is in minutes and secondsSince in seconds,
    // hence the 60.
    const double length = added[0].end.secondsSince(added[0].start);
    EXPECT_TRUE(std::isfinite(length) && length > 0 && length <= CalendarTools::maxMinutes * 60) << length;
}

TEST_F(MCPServerTest, WithoutACalendarAnEventRequestFailsAtOnceWithoutTheUser)
{
    approvals->start();
    MCPRequest::EventWrite e;
    e.title = "Review";
    const auto stray = MCPRequest::make("Codex", MCPRequest::Event{e}, "From Bob.");
    MCPFolder::saveRequest(stray);
    const int shownBefore = shown;
    approvals->handle();
    const auto answer = MCPFolder::loadAnswer(stray.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, MCPAnswer::Outcome::failed);
    EXPECT_EQ(answer->detail, MCPApprovals::noCalendarText());
    EXPECT_EQ(MCPServer::answerText(*answer), "Quillbox couldn't do it: " + MCPApprovals::noCalendarText())
        << "the user never saw it, so the agent isn't told they approved it";
    EXPECT_TRUE(approvals->waiting().isEmpty());
    EXPECT_EQ(shown, shownBefore);
}

TEST_F(MCPServerTest, AnEventWrittenByHandWithImpossibleTimesIsRefused)
{
    // Starts a day from now, so only the length decides the rows. An end an hour before the start
    // and one ten years after it are refused; an event of one hour is left waiting.
    const Date start = Date::now().addingSeconds(86400);
    const struct {
        double length;
        bool refused;
    } cases[] = {{-3600, true}, {10.0 * 365 * 86400, true}, {3600, false}};
    int added = 0;
    // Never started, so it looks only when handle is called below, and each row is judged by its
    // own look. The fixture's queue isn't started either and can't take the request first.
    MCPApprovals queue(MCPApprovals::Host{[this] { return LibraryMail(store.get()).approvals; }, [] {}, [] {}, {}, {}, {},
                                          [&](const MCPRequest::EventWrite &) { ++added; return QString("Added."); }});
    for (const auto &c : cases) {
        MCPRequest::EventWrite e;
        e.title = "Review";
        e.start = start;
        e.end = start.addingSeconds(c.length);
        const auto request = MCPRequest::make("Codex", MCPRequest::Event{e}, "From Bob.");
        MCPFolder::saveRequest(request);
        queue.handle();
        const auto answer = MCPFolder::loadAnswer(request.id);
        // No answer at all counts as not refused, which is right for the good row: it waits for
        // the user.
        EXPECT_EQ(answer && answer->outcome == MCPAnswer::Outcome::failed, c.refused) << c.length;
        EXPECT_EQ(std::any_of(queue.waiting().begin(), queue.waiting().end(),
                              [&](const MCPRequest &w) { return w.id == request.id; }),
                  !c.refused)
            << c.length;
    }
    EXPECT_EQ(added, 0);
}

TEST_F(MCPServerTest, ARequestBeingDoneIsNeverAnsweredTwice)
{
    // A draft whose saving waits on the mail server, performed by hand: while
    // it waits, AI access goes off and a look comes, and it would lapse too.
    auto session = std::make_shared<HeldSession>();
    store->sessions().put("a", session);
    auto request = MCPRequest::make("Codex", MCPRequest::Draft{mail("Held")}, "Tidy");
    // Older than a waiting request may be: 4000 seconds are enough for it to lapse in the test of
    // far-off dates.
    request.created = request.created.addingSeconds(-4000);
    MCPFolder::saveRequest(request);
    MCPApprovals queue(MCPApprovals::Host{[this] { return LibraryMail(store.get()).approvals; }, [] {}, [] {}, {}});
    // Not waited for: the save stops in append, and the test goes on while the request is half
    // done.
    queue.perform(request);
    ASSERT_TRUE(waitUntil([&] { return session->appends == 1; }, 3s)) << "the save is under way";
    defaults->set("mcpEnabled", false);
    // This look finds two reasons to answer: access that is off and a request too old. It must
    // pass over both, because the running task owns the request and will write the answer itself.
    queue.handle();
    EXPECT_FALSE(MCPFolder::loadAnswer(request.id)) << "the look left it to its own task";
    session->release();
    ASSERT_TRUE(waitUntil([&] { return MCPFolder::loadAnswer(request.id).has_value(); }, 3s));
    EXPECT_EQ(MCPFolder::loadAnswer(request.id)->outcome, MCPAnswer::Outcome::approved);
    EXPECT_EQ(answersLogged("Held"), 1);
    EXPECT_EQ(session->appends, 1);
}

TEST_F(MCPServerTest, RequestsDatedFarFromNowLapse)
{
    // Too far ahead lapses like too old, so a request with an impossible date can't stay open for
    // years. A clock that is a little off is tolerated: 120 seconds ahead still waits, 3600 don't.
    // The limits lie somewhere between the rows.
    const struct {
        double age;
        bool lapses;
    } cases[] = {{-4000, true}, {-60, false}, {120, false}, {10.0 * 365 * 86400, true}, {3600, true}};
    for (const auto &c : cases) {
        auto request = MCPRequest::make("Codex", MCPRequest::Send{mail("Dated")}, "Tidy");
        // A negative age lies in the past, a positive one in the future.
        request.created = request.created.addingSeconds(c.age);
        MCPFolder::saveRequest(request);
        approvals->handle();
        const auto answer = MCPFolder::loadAnswer(request.id);
        EXPECT_EQ(answer && answer->outcome == MCPAnswer::Outcome::expired, c.lapses) << c.age;
        // A row that didn't lapse is answered by hand, so it isn't waiting when the next look
        // comes.
        if (!c.lapses)
            approvals->finish(request, MCPAnswer::Outcome::rejected, QString());
    }
}

TEST_F(MCPServerTest, AWaitingSendFromAnAccountTakenOffTheListNeverGoes)
{
    for (const bool draft : {false, true}) {
        defaults->set("mcpAccounts", QStringList{"a", "b"});
        const auto request = draft ? MCPRequest::make("Codex", MCPRequest::Draft{mail("Waiting")}, "Tidy")
                                   : MCPRequest::make("Codex", MCPRequest::Send{mail("Waiting")}, "Tidy");
        MCPFolder::saveRequest(request);
        // Account a goes off the list after the request was saved and before the user's yes, so a
        // check made when the request came in isn't enough; perform must look at the list again.
        defaults->set("mcpAccounts", QStringList{"b"});
        runTask(approvals->perform(request));
        const auto answer = MCPFolder::loadAnswer(request.id);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, MCPAnswer::Outcome::failed) << draft;
        EXPECT_TRUE(store->sendQueue().pending().isEmpty() && store->sendQueue().going().isEmpty());
    }
}

TEST_F(MCPServerTest, ARequestWhoseAnswerCantBeWrittenIsDoneOnlyOnce)
{
    auto session = std::make_shared<HeldSession>();
    session->release();
    store->sessions().put("a", session);
    QStringList problems;
    // The fifth host function gets the sentences meant for the user; they are gathered here
    // because the agent can't be told.
    MCPApprovals queue(MCPApprovals::Host{[this] { return LibraryMail(store.get()).approvals; }, [] {}, [] {}, {},
                                          [&](const QString &text) { problems.append(text); }});
    queue.lookEvery = 20ms;
    queue.start();
    // The draft is done by the running queue without asking; the send waits for a yes first. An
    // answer that can't be written must not lead to a second run on either path.
    const struct {
        const char *subject;
        bool sends;
    } cases[] = {{"Done at once", false}, {"Approved by the user", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subject);
        const auto compose = mail(c.subject);
        const auto request = c.sends ? MCPRequest::make("Codex", MCPRequest::Send{compose}, "r")
                                     : MCPRequest::make("Codex", MCPRequest::Draft{compose}, "r");
        // A folder where its answer goes: no answer can be written there,
        // and every failed write rings the folder's watcher.
        ASSERT_TRUE(QDir().mkpath(*MCPFolder::answerFile(request.id)));
        // Both rows share one session and one list of problems, so each compares with the counts
        // from before its request.
        const int appendsBefore = session->appends;
        const auto problemsBefore = problems.size();
        MCPFolder::saveRequest(request);
        if (c.sends) {
            ASSERT_TRUE(waitUntil([&] { return queue.waiting().size() == 1; }, 3s));
            runTask(queue.perform(queue.waiting()[0]));
        }
        ASSERT_TRUE(waitUntil([&] { return answersLogged(c.subject) >= 1; }, 3s));
        // More looks, by hand, by the clock and by the watcher; then the user
        // approves whatever shows again, and a stale card is clicked again.
        for (int i = 0; i < 5; ++i) {
            queue.handle();
            ASSERT_TRUE(waitUntil([&] { return !queue.isDoing(request.id); }, 3s));
        }
        // A copy, because perform changes the list the loop would be walking over.
        for (const auto &again : QList<MCPRequest>(queue.waiting()))
            runTask(queue.perform(again));
        // The request as first saved, as from a card that was left open. The queue has to know by
        // itself that it is done, since no answer file says so.
        runTask(queue.perform(request));
        EXPECT_EQ(answersLogged(c.subject), 1);
        EXPECT_TRUE(queue.waiting().isEmpty());
        // The mail may have left both lists already, so none is fine as well; two would be a
        // second send.
        if (c.sends)
            EXPECT_LE(store->sendQueue().pending().size() + store->sendQueue().going().size(), 1);
        else
            EXPECT_EQ(session->appends, appendsBefore + 1);
        // The user hears what the agent could not be told.
        ASSERT_EQ(problems.size(), problemsBefore + 1);
        EXPECT_TRUE(problems.last().startsWith("Quillbox couldn't tell Codex what became of its request to "))
            << problems.last().toStdString();
    }
    // Once the answer can be written, it is: the agent learns the outcome after all.
    const auto pending = MCPFolder::pending();
    ASSERT_EQ(pending.size(), 2);
    for (const auto &r : pending)
        QDir(*MCPFolder::answerFile(r.id)).removeRecursively();
    EXPECT_TRUE(waitUntil([&] { return MCPFolder::pending().isEmpty(); }, 3s));
}

// What the agent hears of a request the queue does (approved, where it needs it).
QString performed(MCPApprovals &queue, const QStringList &ids, MCPRequest::Change change,
                  std::optional<QString> folderID = std::nullopt)
{
    // perform is called for each kind of change passed in, also those the queue does without a
    // yes. The answer's wording tells the two apart: Done in Quillbox against The user approved
    // it.
    auto request = MCPRequest::make("Codex", MCPRequest::Update{ids, change}, "r");
    request.folderID = folderID;
    MCPFolder::saveRequest(request);
    runTask(queue.perform(request));
    const auto answer = MCPFolder::loadAnswer(request.id);
    return answer ? MCPServer::answerText(*answer) : QString();
}

TEST_F(MCPServerTest, FilingAnswersWhatReallyMoved)
{
    // Account a has no Archive folder; b has one.
    auto folders = store->directory().folders();
    folders.removeIf([](const MailFolder &f) { return f.id() == "a/Archive"; });
    store->directoryChanges().setFolders(folders);
    // The store's own sentence is used, so a change of its wording needs no change in the rows.
    const QString noArchive = store->directory().missingRoleFolderText(MailFolder::Role::archive, {"a"});
    using C = MCPRequest::Change;
    // The rows run in order on one store and build on each other: the fifth moves both inbox
    // messages to a/Projects, and only so does the sixth find the first one there already. In the
    // second row the answer counts 1 done and 1 not, with the reason, instead of calling the whole
    // a success or a failure. Archive and star are done without asking, spam and move after a yes,
    // hence the different openings.
    const struct {
        QStringList ids;
        C change;
        std::optional<QString> folder;
        QString heard;
    } cases[] = {
        {{inbox[0].id()}, C::archive, {}, "Quillbox couldn't do it: " + noArchive},
        {{inbox[0].id(), other[0].id()}, C::archive, {},
         "Done in Quillbox: Done for 1 message. 1 message was not archived: " + noArchive + " The user can undo it there."},
        {{"gone"}, C::star, {}, "Quillbox couldn't do it: Those messages are not in Quillbox any more."},
        {{spam[0].id()}, C::spam, {}, "The user approved it, but it failed: They are in Spam already."},
        {{inbox[0].id(), inbox[1].id()}, C::move, "a/Projects", "The user approved it in Quillbox: Done for 2 messages."},
        {{inbox[0].id()}, C::move, "a/Projects", "The user approved it, but it failed: They are in that folder already."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(performed(*approvals, c.ids, c.change, c.folder), c.heard) << c.ids.join(' ').toStdString();
    EXPECT_EQ((*store->message(other[0].id()))->folderID, "b/Archive");
}

TEST_F(MCPServerTest, ALockedAppRefusesChangesOfMail)
{
    lockApp();
    fill();
    using C = MCPRequest::Change;
    for (const C change : {C::markRead, C::star, C::pin, C::snooze, C::label, C::archive, C::remove, C::move}) {
        const QString heard = performed(*approvals, {inbox[0].id()}, change, QString("a/Projects"));
        // Only the end of the sentence is compared, because its opening differs between changes
        // done at once and those done after a yes.
        EXPECT_TRUE(heard.endsWith("Quillbox is locked, so nothing was done.")) << heard.toStdString();
    }
    // Lets work that the requests may have queued run first, so a change that came late would show
    // in the checks below.
    QCoreApplication::processEvents();
    const MailMessage m = *store->storedMessages().find(inbox[0].id());
    EXPECT_EQ(m->folderID, "a/INBOX");
    EXPECT_TRUE(m->isUnread);
    EXPECT_FALSE(m->isFlagged);
    EXPECT_TRUE(store->snoozing().records().isEmpty());
}

TEST_F(MCPServerTest, APermanentDeleteIsAnsweredOnceTheUserAnswersTheStoresQuestion)
{
    // Removing a message that is already in Trash deletes it for good, so the store asks a
    // question of its own on top of the queue's approval.
    const auto trashed = makeMessage("a/Trash", 9, "a", 0, [](MailMessageFields &m) { m.subject = "Old"; });
    put({trashed});
    // No comes first, as the message has to survive for the second turn.
    for (const bool yes : {false, true}) {
        auto request = MCPRequest::make("Codex", MCPRequest::Update{{trashed.id()}, MCPRequest::Change::remove}, "r");
        MCPFolder::saveRequest(request);
        // Not run to its end here: the task can't finish before the store's question is answered,
        // and waiting for it would block the test.
        auto performing = approvals->perform(request);
        ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }, 5s));
        QCoreApplication::processEvents();
        EXPECT_FALSE(MCPFolder::loadAnswer(request.id)) << "answered before the user was";
        if (yes)
            runTask(store->moves().confirmPermanentDeletion());
        else
            store->moves().cancelPermanentDeletion();
        ASSERT_TRUE(waitUntil([&] { return MCPFolder::loadAnswer(request.id).has_value(); }, 5s));
        // In the first turn the user approved the request but said no to the second question. The
        // agent must hear a refusal, since nothing was deleted; an approval would be untrue.
        EXPECT_EQ(MCPServer::answerText(*MCPFolder::loadAnswer(request.id)),
                  yes ? QString("The user approved it in Quillbox: Done for 1 message.")
                      : QString("The user turned it down in Quillbox. Do not try again unless the user asks. It was not "
                                "deleted: the user kept it when Quillbox asked whether to delete it permanently."));
        EXPECT_EQ(store->message(trashed.id()).has_value(), !yes);
    }
}

TEST_F(MCPServerTest, ARequestAnEarlierRunBeganIsNeverDoneAgain)
{
    // Quillbox began an archive and stopped before it wrote the answer.
    const auto request = MCPRequest::make("Codex", MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::archive}, "r");
    MCPFolder::saveRequest(request);
    // The mark with no answer beside it is the trace an interrupted run leaves. It doesn't tell
    // whether the archive happened, so the request is answered as failed and not repeated.
    ASSERT_TRUE(MCPFolder::markStarted(request.id));
    approvals->handle();
    EXPECT_FALSE(approvals->isDoing(request.id));
    const auto answer = MCPFolder::loadAnswer(request.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, MCPAnswer::Outcome::failed);
    EXPECT_EQ(answer->detail, MCPApprovals::interruptedText());
    QCoreApplication::processEvents();
    EXPECT_EQ((*store->storedMessages().find(inbox[0].id()))->folderID, inbox[0]->folderID) << "not archived";
}

// The calendars are Evolution's and its service can't be reached (nothing
// answers on this test's own bus): the agent hears that the calendar
// couldn't be read, never that it holds no events.
TEST_F(MCPServerTest, ACalendarThatCantBeReachedIsNeverAnEmptyOne)
{
    const QByteArray was = qgetenv("QUILLBOX_CALENDAR_STORE");
    qputenv("QUILLBOX_CALENDAR_STORE", "eds");
    const auto [text, error] = tool("list_events", {});
    // Restored before the first check, so that later tests in this process find the variable as it
    // was.
    was.isNull() ? qunsetenv("QUILLBOX_CALENDAR_STORE") : qputenv("QUILLBOX_CALENDAR_STORE", was);
    EXPECT_TRUE(error) << text.toStdString();
    EXPECT_FALSE(text.startsWith("No events")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("Quillbox couldn't read the calendar")) << text.toStdString();
}

// No calendar service answers here, as for an agent started without the
// desktop's session: the application's own calendar files are read only
// when they are the calendar it uses (it says which it opened); otherwise
// the agent hears that the calendar couldn't be read, never "No events".
TEST_F(MCPServerTest, WithoutTheCalendarServiceOnlyTheApplicationsOwnFilesAreRead)
{
    struct Unforced {
        // Members are initialised before the constructor's body runs, so the old value is taken
        // before the variable is unset. The destructor puts it back however the test returns, also
        // after a failed ASSERT.
        QByteArray was = qgetenv("QUILLBOX_CALENDAR_STORE");
        Unforced() { qunsetenv("QUILLBOX_CALENDAR_STORE"); }
        ~Unforced() { was.isNull() ? qunsetenv("QUILLBOX_CALENDAR_STORE") : qputenv("QUILLBOX_CALENDAR_STORE", was); }
    } unforced;
    {
        // The block ends the store's life before a server reads the files. The event lies there
        // for all three rows, so the rows that report an unreadable calendar do so although an
        // event could have been found.
        LocalCalendarStore files(MCPFolder::dataRoot() + "/Calendars");
        StoreEvent e;
        e.calendarID = *files.defaultCalendarID();
        e.title = "Dentist";
        e.start = Date::now().addingSeconds(3600);
        e.end = e.start.addingSeconds(3600);
        files.saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
    }
    const struct {
        const char *recorded; // the store the application last opened; none: not yet known
        bool reads;
    } cases[] = {{nullptr, false}, {"eds", false}, {"local", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.recorded ? c.recorded : "not recorded");
        if (c.recorded)
            defaults->set(QString::fromLatin1(CalendarBook::storeKey), QString::fromLatin1(c.recorded));
        else
            defaults->remove(QString::fromLatin1(CalendarBook::storeKey));
        server = std::make_unique<MCPServer>(MCPServer::Options{});
        const auto [text, error] = tool("list_events", {});
        EXPECT_EQ(error, !c.reads) << text.toStdString();
        if (c.reads) {
            EXPECT_TRUE(text.contains("Dentist")) << text.toStdString();
        } else {
            EXPECT_TRUE(text.startsWith("Quillbox couldn't read the calendar")) << text.toStdString();
            EXPECT_FALSE(text.contains("No events")) << text.toStdString();
        }
    }
}

// Every state a request can be in when Quillbox stops, met by the next run
// over the same folder: a request nobody answered is asked again, one begun
// and never answered is of unknown outcome, an answer stays what it was (its
// outcome kept even when its file is gone since), and no agent hears
// "approved" of a request nobody approved.
TEST_F(MCPServerTest, EveryStateOfARequestIsToldTruthfullyAfterARestart)
{
    // What became of a request before Quillbox stopped. The two AnswerLost states end like
    // approved and turnedDown, and then their answer file is removed.
    enum class Before { shown, shownByAnOlderRun, begun, approved, turnedDown, approvedAnswerLost, turnedDownAnswerLost };
    const QString lost = MCPApprovals::lostAnswerText();
    const struct {
        const char *name;
        Before before;
        bool asksAgain;
        QString heard; // empty while it waits
    } cases[] = {
        {"shown, not answered", Before::shown, true, {}},
        {"shown by an older run", Before::shownByAnOlderRun, true, {}},
        {"begun, no outcome", Before::begun, false, "Outcome unknown: " + MCPApprovals::interruptedText()},
        {"approved", Before::approved, false, "The user approved it in Quillbox: Sent."},
        {"turned down", Before::turnedDown, false, "The user turned it down in Quillbox. Do not try again unless the user asks."},
        {"approved, answer lost", Before::approvedAnswerLost, false, "The user approved it in Quillbox: " + lost},
        {"turned down, answer lost", Before::turnedDownAnswerLost, false,
         "The user turned it down in Quillbox. Do not try again unless the user asks. " + lost},
    };
    QList<MCPRequest> requests;
    for (const auto &c : cases) {
        auto request = MCPRequest::make("Codex", MCPRequest::Send{mail(c.name)}, "r");
        request.created = request.created.addingSeconds(-120);
        MCPFolder::saveRequest(request);
        requests.append(request);
    }
    approvals->start();
    ASSERT_EQ(approvals->waiting().size(), std::size(cases));
    // Collected now and written only once the queue is gone, so the running queue can't meet these
    // lines.
    QByteArray olderRecord;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const auto &r = requests[i];
        switch (cases[i].before) {
        case Before::shown: break;
        case Before::shownByAnOlderRun:
            // An older build noted every request it showed, answered or not.
            olderRecord += r.id.toLower().toLatin1() + ' ' + QByteArray::number(Date::now().secondsSinceReferenceDate(), 'f', 0) + '\n';
            break;
        case Before::begun: ASSERT_TRUE(MCPFolder::markStarted(r.id)); break;
        case Before::approved:
        case Before::approvedAnswerLost:
            // An approval leaves a start mark and then an answer, in this order. The refusals
            // below begin nothing and so get no mark.
            ASSERT_TRUE(MCPFolder::markStarted(r.id));
            approvals->finish(r, MCPAnswer::Outcome::approved, "Sent.");
            break;
        case Before::turnedDown:
        case Before::turnedDownAnswerLost: approvals->finish(r, MCPAnswer::Outcome::rejected, QString()); break;
        }
    }
    // Quit, or SIGTERM: nothing more is written.
    approvals.reset();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (cases[i].before == Before::approvedAnswerLost || cases[i].before == Before::turnedDownAnswerLost) {
            // Only the answer file goes; what finish noted elsewhere in the folder stays, and from
            // that the next run must know the outcome.
            ASSERT_TRUE(QFile::remove(*MCPFolder::answerFile(requests[i].id)));
        }
    }
    {
        QFile record(MCPFolder::mcp() + "/seen");
        ASSERT_TRUE(record.open(QIODevice::Append));
        record.write(olderRecord);
    }
    approvals = std::make_unique<MCPApprovals>(
        MCPApprovals::Host{[this] { return LibraryMail(store.get()).approvals; }, [this] { ++shown; }, [] {}, {}});
    approvals->start();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const auto &r = requests[i];
        const bool waits = std::any_of(approvals->waiting().begin(), approvals->waiting().end(),
                                       [&](const MCPRequest &w) { return w.id == r.id; });
        EXPECT_EQ(waits, c.asksAgain);
        const auto answer = MCPFolder::loadAnswer(r.id);
        const QString heard = answer ? MCPServer::answerText(*answer) : QString();
        EXPECT_EQ(heard.toStdString(), c.heard.toStdString());
        const bool approved = c.before == Before::approved || c.before == Before::approvedAnswerLost;
        // The word is looked for anywhere in the answer, so the sentences for interrupted work and
        // for a lost answer may not contain it themselves: the begun row and the refusal with its
        // answer lost would fail.
        EXPECT_EQ(heard.contains("approved"), approved) << heard.toStdString();
        // An agent that asks later hears the same sentence as one that waited, or that the request
        // is still waiting.
        EXPECT_EQ(tool("get_request_status", {{"request_id", r.id}}).first.toStdString(),
                  (c.asksAgain ? QString("Still waiting for the user in Quillbox.") : heard).toStdString());
    }
    // What is asked again is answered as the user answers it now, once.
    for (const auto &again : QList<MCPRequest>(approvals->waiting()))
        approvals->finish(again, MCPAnswer::Outcome::rejected, QString());
    EXPECT_TRUE(MCPFolder::pending().isEmpty());
    // One line per request over both runs: neither the restart nor telling a lost answer again may
    // log a second one.
    for (const auto &c : cases)
        EXPECT_EQ(answersLogged(c.name), 1) << c.name;
}

TEST_F(MCPServerTest, OnlyOrdinaryFilesAreAttachedAndTheyAlwaysWaitForTheUser)
{
    approvals->start();
    const QString fifo = root() + "/pipe";
    // Opening a pipe for reading normally waits until somebody opens it for writing, so the kind
    // of file has to be found out without such an open.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit(), 0600), 0);
    QLocalServer socket;
    ASSERT_TRUE(socket.listen(root() + "/socket"));
    ASSERT_TRUE(QFile::link("/proc/self/environ", root() + "/environment.txt"));
    // The entries under /proc and /sys report themselves as regular files, so the file type alone
    // doesn't give them away. environment.txt looks like a plain text file by name and leads to
    // one of them, so the link has to be followed before judging.
    const QString refused[] = {"/proc/self/environ", root() + "/environment.txt", "/sys/kernel/uevent_seqnum",
                               "/dev/null", "/dev/zero", fifo, root() + "/socket"};
    for (const auto &path : refused) {
        const auto [text, error] = tool("create_draft", {{"to", "dee@example.com"}, {"body", "b"}, {"reason", "r"},
                                                         {"attachments", QJsonArray{path}}});
        EXPECT_TRUE(error) << path.toStdString();
        EXPECT_EQ(text, "Quillbox attaches only ordinary files, not " + path + ".") << path.toStdString();
    }
    EXPECT_TRUE(QDir(MCPFolder::requests()).entryList({"files-*"}, QDir::Dirs).isEmpty());
    EXPECT_TRUE(MCPFolder::pending().isEmpty());

    // An ordinary file, here through a link: with drafts saved without
    // asking, the draft still waits, and the user sees the file.
    QFile note(root() + "/note.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("hello");
    note.close();
    ASSERT_TRUE(QFile::link(root() + "/note.txt", root() + "/link.txt"));
    // With this on, a draft without files would be saved unasked, so the waiting below is due to
    // the attachment alone.
    defaults->set("mcpSavesDraftsWithoutAsking", true);
    // It waits for the user, so it needs a reason; without one, no copy stays behind.
    EXPECT_EQ(tool("create_draft", {{"to", "dee@example.com"}, {"body", "b"}, {"attachments", QJsonArray{root() + "/link.txt"}}}),
              std::make_pair(QString("Give a reason: one sentence the user reads before approving."), true));
    // Here the fault lies in the address, and no copy of the file may stay behind all the same.
    EXPECT_EQ(tool("send_email", {{"to", "nobody"}, {"body", "b"}, {"reason", "r"}, {"attachments", QJsonArray{root() + "/link.txt"}}}),
              std::make_pair(QString("Not an address: nobody."), true));
    EXPECT_TRUE(QDir(MCPFolder::requests()).entryList({"files-*"}, QDir::Dirs).isEmpty());
    // A file named in a form that can't be read is refused, never left out without a word.
    for (const QJsonValue &bad : {QJsonValue(QJsonArray{root() + "/link.txt", 7}), QJsonValue(QJsonArray{QJsonObject{{"path", "x"}}}),
                                 QJsonValue(42), QJsonValue(QJsonObject{{"path", root() + "/link.txt"}})}) {
        // Each form is refused as a whole, also the first, whose path is fine but is followed by a
        // number. Dropping only the bad item would make a draft without a file the agent believes
        // is in it.
        const auto [text, isError] = tool("create_draft", {{"to", "dee@example.com"}, {"body", "b"}, {"reason", "r"}, {"attachments", bad}});
        EXPECT_TRUE(isError) << text.toStdString();
        EXPECT_TRUE(text.contains("each a string")) << text.toStdString();
    }
    EXPECT_TRUE(MCPFolder::pending().isEmpty());
    EXPECT_TRUE(QDir(MCPFolder::requests()).entryList({"files-*"}, QDir::Dirs).isEmpty());
    const auto drafting = start("create_draft", {{"to", "dee@example.com"}, {"body", "b"}, {"reason", "Your notes."},
                                                 {"attachments", QJsonArray{root() + "/link.txt"}}});
    ASSERT_TRUE(waitUntil([&] { return approvals->waiting().size() == 1; }, 3s));
    EXPECT_FALSE(drafting->done);
    EXPECT_GE(shown, 1);
    const auto files = approvals->waiting()[0].compose()->files.value_or(QStringList());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), "note.txt");
    EXPECT_EQ(MCPFolder::readFile(files[0]), QByteArray("hello"));
    // Where the file really lies, the link followed: the card names that folder.
    EXPECT_EQ(approvals->waiting()[0].compose()->fileFolders, QStringList{QFileInfo(root()).canonicalFilePath()});
    // With files and folders filled in, the request must come through its written form unchanged,
    // since that is how it passes from server to application.
    EXPECT_EQ(MCPRequest::decode(approvals->waiting()[0].encode()), approvals->waiting()[0]);
    runTask(approvals->perform(approvals->waiting()[0]));
    ASSERT_TRUE(waitUntil([&] { return drafting->done; }, 3s));
    EXPECT_EQ(drafting->answer, std::make_pair(QString("The user approved it in Quillbox: Saved in Drafts."), false));
}

TEST_F(MCPServerTest, FinishingRemovesOnlyTheServersOwnCopies)
{
    // A request naming a user's own file: it is neither attached nor removed.
    QDir().mkpath(root() + "/home/me/Documents/tax");
    const QString own = root() + "/home/me/Documents/tax/return.pdf";
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF");
    f.close();
    MCPRequest::Compose c;
    c.to = {"dee@example.com"};
    c.body = "Here";
    // Points straight at the user's file. A request made by a tool call would name a copy in a
    // files- folder instead, so the queue must not attach this one even after a yes.
    c.files = QStringList{own};
    auto request = MCPRequest::make("Codex", MCPRequest::Send{c}, "r");
    MCPFolder::saveRequest(request);
    approvals->start();
    runTask(approvals->perform(request));
    const auto answer = MCPFolder::loadAnswer(request.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, MCPAnswer::Outcome::failed);
    EXPECT_EQ(answer->detail, "Quillbox couldn't read the file return.pdf.");
    EXPECT_TRUE(QFileInfo::exists(own));
    // The parent folders are checked too, because for the server's copies the whole files- folder
    // is removed.
    EXPECT_TRUE(QFileInfo::exists(root() + "/home/me"));

    // The server's copies go with the answer.
    QFile attachment(root() + "/note.txt");
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write("hello");
    attachment.close();
    const auto drafting = start("create_draft", {{"to", "dee@example.com"}, {"body", "b"}, {"reason", "r"},
                                                 {"attachments", QJsonArray{root() + "/note.txt"}}});
    ASSERT_TRUE(waitUntil([&] { return approvals->waiting().size() == 1; }, 3s));
    runTask(approvals->perform(approvals->waiting()[0]));
    ASSERT_TRUE(waitUntil([&] { return drafting->done; }, 3s));
    // Whether the draft could be saved doesn't matter here: the copies have to go with either
    // answer.
    EXPECT_TRUE(drafting->answer.first.startsWith("The user approved it in Quillbox")
                || drafting->answer.first.startsWith("The user approved it, but"))
        << drafting->answer.first.toStdString();
    const auto files = QDir(MCPFolder::requests()).entryList({"files-*"}, QDir::Dirs);
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(root() + "/note.txt"));
}

TEST_F(MCPServerTest, AttachmentsComeFromTheMailServerWhenTheDatabaseLacksThem)
{
    DovecotServer &dovecot = DovecotServer::shared();
    ASSERT_TRUE(dovecot.isRunning()) << dovecot.error().toStdString();
    const QString user = dovecot.addUser(QStringLiteral("mcp"));
    // A message with two files, one named to climb out of the folder it is saved in.
    const QByteArray raw = "From: Bob Stone <bob@example.org>\r\n"
                           "To: " + user.toUtf8() + "@example.org\r\n"
                           "Subject: Figures\r\n"
                           "Date: Tue, 15 Dec 2026 10:00:00 +0100\r\n"
                           "Message-ID: <figures@example.org>\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                           "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe figures.\r\n"
                           "--b1\r\nContent-Type: text/csv; name=\"report.csv\"\r\n"
                           "Content-Disposition: attachment; filename=\"report.csv\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n"
                           + base64Lines("q,total\n1,42\n") +
                           "--b1\r\nContent-Type: text/plain; name=\"../../.profile\"\r\n"
                           "Content-Disposition: attachment; filename=\"../../.profile\"\r\n\r\n"
                           "echo hello\r\n"
                           "--b1--\r\n";
    auto other = otherClient(dovecot, user);
    const quint32 uid = appendAll(*other, "INBOX", {raw}).first();
    ASSERT_GT(uid, 0u);

    // The account as the application keeps it, with the message listed and
    // no body in the database, and its password in the keyring.
    MailAccount d = makeAccount("d", user + "@example.org");
    d.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
    prefs->setMailAccounts(prefs->mailAccounts() + QList<MailAccount>{d});
    cache->saveFolders("d", {makeFolder("d/INBOX", "d", MailFolder::Role::inbox, QString("INBOX"))});
    // The uid must be the one the server gave, so that the entry and the stored message are the
    // same. The entry says that there are attachments but lists none, so their names and numbers
    // have to come from the server as well.
    const auto message = makeMessage("d/INBOX", uid, "d", 0, [](MailMessageFields &m) {
        m.subject = "Figures";
        m.from = MailAddress("Bob Stone", "bob@example.org");
        m.hasAttachments = true;
        m.messageID = "<figures@example.org>";
    });
    cache->saveListing(MailCache::Folder{1, 1, {message}, std::nullopt}, "d/INBOX", "d");
    // Saving is queued; without the wait the MCP server could look before the rows are written.
    cache->waitForQueue();
    auto secrets = std::make_shared<InMemorySecretStore>();
    runTask(secrets->write(DovecotServer::password(user), SecretStore::accountPasswordName("d")));

    // The server as the --mcp mode makes it.
    MCPServer::Options options;
    options.fetcher = [secrets](const MCPMail &mail) { return MCPAttachments::serverFetcher(mail, secrets); };
    server = std::make_unique<MCPServer>(options);

    const auto read = tool("read_attachment", {{"message_id", message.id().text()}, {"attachment", "report.csv"}});
    EXPECT_FALSE(read.second) << read.first.toStdString();
    EXPECT_TRUE(read.first.contains("1,42")) << read.first.toStdString();
    // The slashes are taken out of ../../.profile and the dots stay, which gives the five dots
    // before profile.
    EXPECT_EQ(tool("read_attachment", {{"message_id", message.id().text()}, {"attachment", "budget.xlsx"}}).first.toStdString(),
              "No attachment named “budget.xlsx”. It has: 1. report.csv, 2. .....profile.");
    EXPECT_EQ(tool("read_attachment", {{"message_id", message.id().text()}}).first.toStdString(),
              "Say which attachment, by its number or name: 1. report.csv, 2. .....profile.");

    // Saved under a name of its own in the Quillbox folder of Downloads, never above it.
    const auto [saved, error] = tool("download_attachment", {{"message_id", message.id().text()}, {"attachment", 2}});
    ASSERT_FALSE(error) << saved.toStdString();
    const QString path = saved.mid(9, saved.indexOf(". It came") - 9);
    const QFileInfo file(path);
    EXPECT_EQ(file.absolutePath(), MCPAttachments::downloadsFolder()) << path.toStdString();
    // The name shown in lists still begins with dots; the saved one may not, or the file would be
    // hidden.
    EXPECT_FALSE(file.fileName().startsWith('.')) << path.toStdString();
    // The line break before a MIME boundary belongs to the boundary, so the content ends without
    // one.
    EXPECT_EQ(MCPFolder::readFile(path), QByteArray("echo hello"));
    // The place the raw name would have reached, two folders up from the downloads folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(MCPAttachments::downloadsFolder() + "/../../.profile").absoluteFilePath()));
    const auto csv = tool("download_attachment", {{"message_id", message.id().text()}, {"attachment", "REPORT.CSV"}});
    ASSERT_FALSE(csv.second) << csv.first.toStdString();
    EXPECT_TRUE(csv.first.startsWith("Saved to " + MCPAttachments::downloadsFolder() + "/report.csv"));
}

TEST_F(MCPServerTest, ARenewedSignInTheKeyringDoesNotKeepIsToldInTheAnswerAndTheLog)
{
    DovecotServer &dovecot = DovecotServer::shared();
    ASSERT_TRUE(dovecot.isRunning()) << dovecot.error().toStdString();
    LocalWebServer web;
    // For the life of this object token requests go to the local web server. It is declared after
    // web, so it is gone before web is.
    ScopedAddresses addresses(tokenEndpointsOn(web));
    // Google hands a new refresh token with the access token.
    web.serve("/token", R"({"access_token":"g1","expires_in":3600,"token_type":"Bearer","refresh_token":"G2"})");

    // Gmail over IMAP (the switch the application reads): the token is asked
    // for as the session signs in, which the server then refuses.
    prefs->setUsesGmailAPI(false);
    MailAccount g = makeAccount("g", "ann@gmail.com", MailAccount::Kind::gmail);
    g.signIn = MailAccount::SignIn::google;
    // This test adds no such user to Dovecot, so the sign-in fails once the token has been
    // fetched, and the fetch is all the test needs.
    g.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, "ann@gmail.com"};
    prefs->setMailAccounts(prefs->mailAccounts() + QList<MailAccount>{g});
    cache->saveFolders("g", {makeFolder("g/INBOX", "g", MailFolder::Role::inbox, QString("INBOX"))});
    const auto message = makeMessage("g/INBOX", 7, "g", 0, [](MailMessageFields &m) {
        m.subject = "Plans";
        m.hasAttachments = true;
    });
    cache->saveListing(MailCache::Folder{1, 1, {message}, std::nullopt}, "g/INBOX", "g");
    cache->waitForQueue();
    auto secrets = std::make_shared<InMemorySecretStore>();
    // G1 is written before writes are made to fail; the other way round there would be no refresh
    // token to renew with.
    runTask(secrets->write("G1", SecretStore::accountPasswordName("g")));
    secrets->failWritesOf(SecretStore::accountPasswordName("g"));

    MCPServer::Options options;
    options.fetcher = [secrets](const MCPMail &mail) {
        return MCPAttachments::serverFetcher(mail, secrets, {QStringLiteral("google-client"), {}, {}});
    };
    server = std::make_unique<MCPServer>(options);

    const auto [answer, error] = tool("read_attachment", {{"message_id", message.id().text()}, {"attachment", 1}});
    EXPECT_TRUE(error) << answer.toStdString();
    EXPECT_EQ(web.count("/token"), 1);
    const QString told = "The renewed sign-in of " + g.displayName() + " couldn't be saved in the keyring";
    EXPECT_TRUE(answer.contains(told)) << answer.toStdString();
    const auto log = MCPFolder::logEntries(100);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const MCPLogEntry &e) { return e.what.startsWith(told); }));
    // The new token G2 could not be stored, so the old one must still be there and not be lost in
    // the attempt.
    EXPECT_EQ(secrets->items().value(SecretStore::accountPasswordName("g")), u"G1");
}

TEST_F(MCPServerTest, TheDatabaseIsOpenedReadOnlyWhileTheApplicationWrites)
{
    // Opened before the new messages are saved, so the last check shows that an open reader sees
    // rows written after it.
    MCPMail mail;
    EXPECT_THROW(mail.database().execute("CREATE TABLE x (a)"), MailDatabase::Failure);
    // The application goes on writing while the reader reads.
    QList<MailMessage> more;
    for (quint32 uid = 10; uid < 60; ++uid)
        more.append(makeMessage("a/INBOX", uid, "a", 0.1, [uid](MailMessageFields &m) { m.subject = QString("New %1").arg(uid); }));
    cache->saveListing(MailCache::Folder{1, qint64(more.size()), inbox + more, std::nullopt}, "a/INBOX", "a");
    cache->waitForQueue();
    EXPECT_EQ(mail.messages("a/INBOX", 500).size(), inbox.size() + more.size());
}

} // namespace
} // namespace qb::test
