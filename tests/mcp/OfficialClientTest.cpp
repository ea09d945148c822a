// The official MCP client (Node.js, @modelcontextprotocol/sdk) starts
// `quillbox --mcp` over stdio with an explicit environment and calls every
// tool, while this process plays the running application: its approval
// queue performs the requests over a real mail store, and the "user"
// approves the send and turns the rest down.
#include "MCPFixture.h"
#include "TestMovies.h"
#include "mail/store/StoredMessages.h"
#include "app/mail/LibraryMail.h"
#include "calendar/CalendarBook.h"
#include "mcp/MCPApprovals.h"
#include "mcp/MCPAttachments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

namespace qb::test {
namespace {

class OfficialClientTest : public MCPTest {
protected:
    // Runs the calls through the official client against `quillbox --mcp`
    // and gives what it printed; empty when the client failed.
    QJsonObject runClient(const QJsonArray &calls)
    {
        QJsonObject env{{"QUILLBOX_ROOT", root()}, {"HOME", root() + "/home"}, {"PATH", qEnvironmentVariable("PATH")},
                        {"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", root() + "/run"}};
        QFile plan(root() + "/plan.json");
        EXPECT_TRUE(plan.open(QIODevice::WriteOnly));
        plan.write(QJsonDocument(QJsonObject{{"env", env}, {"calls", calls}}).toJson());
        plan.close();

        QProcess node;
        node.setWorkingDirectory(nodeModulesDir() + "/..");
        node.setProcessChannelMode(QProcess::SeparateChannels);
        auto nodeEnv = QProcessEnvironment::systemEnvironment();
        nodeEnv.insert("QB_NODE_MODULES", nodeModulesDir());
        node.setProcessEnvironment(nodeEnv);
        node.start("node", {sourceDir() + "/tests/mcp/mcp-client.mjs", quillboxExecutable(), plan.fileName()});
        if (!node.waitForStarted()) {
            ADD_FAILURE() << "node did not start";
            return {};
        }
        if (!waitUntil([&] { return node.state() == QProcess::NotRunning; }, 200s)) {
            ADD_FAILURE() << "the client did not finish";
            return {};
        }
        const auto err = node.readAllStandardError();
        if (node.exitCode() != 0) {
            ADD_FAILURE() << err.toStdString();
            return {};
        }
        return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    }
};

TEST_F(OfficialClientTest, EveryToolAnswersThroughTheRealClient)
{
    fill();
    QFile attachment(root() + "/agenda.txt");
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write("1. Numbers\n");
    attachment.close();
    // The cached copy of the attachment, as an earlier download left it.
    const auto att = MailAttachment{"2", "report.csv", "text/csv", std::nullopt, 24};
    QDir().mkpath(QFileInfo(MCPAttachments::cacheFile(att, inbox[0])).absolutePath());
    QFile cached(MCPAttachments::cacheFile(att, inbox[0]));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write("q,total\n1,42\n");
    cached.close();

    // The application's notes, which the server reads and the queue writes.
    LocalCollection<Note> notes(MCPFolder::dataRoot() + "/notes.json");
    Note shopping = Note::make(QString::fromUtf8("Shopping\n☐ milk"), Date::now());
    shopping.id = "n1";
    notes.put(shopping);
    notes.saveNow();
    MCPApprovals::Host host{[this] { return LibraryMail(store.get()).approvals; }, {}, {}, {}};
    host.notes = [&notes] { return &notes; };
    host.addEvent = [](const MCPRequest::EventWrite &) -> QString { throw MCPApprovals::Failure("not expected: events are turned down"); };
    // The server process, with no session bus, reads our own calendar files
    // under the test's folder: the application said they are its calendars.
    defaults->set(QString::fromLatin1(CalendarBook::storeKey), QStringLiteral("local"));
    MCPApprovals approvals(host);
    approvals.lookEvery = std::chrono::milliseconds(200);
    approvals.start();
    // The user looks at waiting requests now and then: sends are approved,
    // everything else is turned down. The send is approved only once the
    // server has answered the reading calls that came after it, which it
    // can do only if the waiting send does not hold them up.
    auto othersAnswered = [] {
        const auto log = MCPFolder::logEntries(200);
        return std::any_of(log.begin(), log.end(), [](const MCPLogEntry &e) { return e.what == "Listed the labels"; });
    };
    QTimer user;
    user.setInterval(300);
    QObject::connect(&user, &QTimer::timeout, [&] {
        const auto waiting = approvals.waiting(); // answering changes the list
        for (const auto &r : waiting) {
            if (approvals.isDoing(r.id))
                continue;
            if (std::holds_alternative<MCPRequest::Send>(r.action)) {
                if (othersAnswered())
                    approvals.perform(r);
            } else {
                approvals.finish(r, MCPAnswer::Outcome::rejected, "");
            }
        }
    });
    user.start();

    auto call = [](const char *name, QJsonObject args = {}) {
        return QJsonObject{{"name", name}, {"arguments", args}};
    };
    const QJsonArray calls{
        call("send_email", {{"to", "Dee <dee@example.com>"}, {"body", "See you at 5."}, {"reason", "Confirming."}}),
        call("list_accounts"),
        call("list_messages", {{"limit", 5}}),
        call("search_mail", {{"query", "report"}}),
        call("read_message", {{"message_id", inbox[0].id().text()}}),
        call("read_thread", {{"message_id", inbox[0].id().text()}}),
        call("list_labels"),
        call("list_notes"),
        call("read_note", {{"note_id", "n1"}}),
        call("write_note", {{"text", "Call Bob"}}),
        call("write_note", {{"note_id", "n1"}, {"todos", QJsonArray{"eggs"}}}),
        call("list_events"),
        call("add_event", {{"title", "Review"}, {"start", "2030-01-02T10:00"}, {"reason", "From Bob's mail."}}),
        call("read_attachment", {{"message_id", inbox[0].id().text()}, {"attachment", "1"}}),
        call("download_attachment", {{"message_id", inbox[0].id().text()}, {"attachment", "report.csv"}}),
        call("create_draft", {{"to", "dee@example.com"}, {"body", "Draft text"}, {"reason", "The agenda you asked for."},
                              {"attachments", QJsonArray{root() + "/agenda.txt"}}}),
        call("update_messages", {{"message_ids", QJsonArray{inbox[1].id().text()}}, {"action", "star"}}),
        call("create_folder", {{"account_id", "a"}, {"name", "Receipts"}}),
        call("rename_folder", {{"folder_id", "a/Projects"}, {"name", "Plans"}}),
        call("delete_folder", {{"folder_id", "b/Projects"}, {"reason", "Empty."}}),
        call("get_request_status", {{"request_id", "00000000-0000-0000-0000-000000000000"}}),
    };
    const auto out = runClient(calls);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out["server"].toObject()["name"].toString(), "quillbox");
    EXPECT_TRUE(out["instructions"].toString().startsWith("Quillbox is the user's"));
    EXPECT_EQ(out["tools"].toArray().size(), 20);

    QHash<QString, QJsonObject> byName;
    for (const auto &c : out["calls"].toArray())
        byName.insert(c.toObject()["name"].toString(), c.toObject());
    ASSERT_EQ(byName.size(), 20) << "write_note twice";
    auto text = [&](const char *name) {
        return byName[name]["content"].toArray()[0].toObject()["text"].toString();
    };
    auto failed = [&](const char *name) { return byName[name]["isError"].toBool(); };
    for (const char *reading : {"list_accounts", "list_messages", "search_mail", "read_message", "read_thread",
                                "list_labels", "list_notes", "list_events", "read_attachment", "download_attachment"})
        EXPECT_FALSE(failed(reading)) << reading << ": " << text(reading).toStdString();
    EXPECT_TRUE(text("read_message").contains("Quarterly report"));
    EXPECT_TRUE(text("read_attachment").contains("1,42"));
    EXPECT_TRUE(text("download_attachment").startsWith("Saved to " + root() + "/Downloads/Quillbox/report.csv"));
    EXPECT_TRUE(text("list_notes").contains("note_id: n1\ntitle: Shopping\n")) << text("list_notes").toStdString();
    EXPECT_TRUE(text("read_note").startsWith("note_id: n1\nchanged: ")) << text("read_note").toStdString();
    // The note's text is enclosed as mail is: agents and mail write in notes too.
    EXPECT_TRUE(text("read_note").contains(QString::fromUtf8("\">\nShopping\n☐ milk\n</email_content nonce=\"")))
        << text("read_note").toStdString();
    EXPECT_EQ(text("get_request_status"), "No such request.");
    EXPECT_TRUE(text("send_email").startsWith("The user approved it in Quillbox: Sending now, from a@example.com."))
        << text("send_email").toStdString();
    EXPECT_FALSE(failed("send_email"));
    EXPECT_TRUE(text("delete_folder").startsWith("The user turned it down in Quillbox."));
    // A draft with a file from this computer waited for the user, who turned it down.
    EXPECT_TRUE(text("create_draft").startsWith("The user turned it down in Quillbox.")) << text("create_draft").toStdString();
    // An event waits for the user like any change, who turned it down; the calendar is read directly.
    EXPECT_TRUE(text("add_event").startsWith("The user turned it down in Quillbox.")) << text("add_event").toStdString();
    EXPECT_TRUE(text("list_events").startsWith("No events between ")) << text("list_events").toStdString();
    EXPECT_EQ(text("update_messages"), "Done in Quillbox: Done for 1 message. The user can undo it there.");
    // Notes are written at once, into the application's collection.
    EXPECT_FALSE(failed("write_note")) << text("write_note").toStdString();
    EXPECT_TRUE(text("write_note").contains(QString::fromUtf8("Added to the note “Shopping”."))) << text("write_note").toStdString();
    EXPECT_EQ(notes.item(QString("n1"))->text, QString::fromUtf8("Shopping\n☐ milk\n☐ eggs"));
    ASSERT_EQ(notes.items().size(), 2);
    EXPECT_EQ(notes.items().last().text, "Call Bob");
    EXPECT_TRUE(store->storedMessages().find(inbox[1].id()) && (*store->storedMessages().find(inbox[1].id()))->isFlagged);
    // The send waited for the user while the other calls were answered.
    EXPECT_LT(byName["list_labels"]["ms"].toDouble(), byName["send_email"]["ms"].toDouble());
    // Every request got exactly one answer; the copies of attached files are gone.
    EXPECT_TRUE(MCPFolder::pending().isEmpty());
    EXPECT_TRUE(QDir(MCPFolder::requests()).entryList({"files-*"}, QDir::Dirs).isEmpty());
}

TEST_F(OfficialClientTest, AVideosStillReachesTheAgentAsAnImage)
{
    fill();
    auto movie = encode(Movie{"libx264", "mp4", {64, 48}, 8, middleGreen()});
    if (!movie)
        movie = encode(Movie{"mpeg4", "mp4", {64, 48}, 8, middleGreen()});
    ASSERT_TRUE(movie);
    RemoteBody body;
    body.text = "The clip from Friday.";
    const MailAttachment clip{"2", "friday.mp4", "video/mp4", std::nullopt, qint64(movie->size())};
    body.attachments = {clip};
    cache->saveBody(body, other[0], Date::now());
    cache->waitForQueue();
    QDir().mkpath(QFileInfo(MCPAttachments::cacheFile(clip, other[0])).absolutePath());
    QFile cached(MCPAttachments::cacheFile(clip, other[0]));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write(*movie);
    cached.close();

    const QJsonArray calls{QJsonObject{{"name", "read_attachment"},
                                       {"arguments", QJsonObject{{"message_id", other[0].id().text()}}}}};
    const auto out = runClient(calls);
    ASSERT_EQ(out["calls"].toArray().size(), 1);
    const auto answer = out["calls"].toArray()[0].toObject();
    EXPECT_FALSE(answer["isError"].toBool());
    const auto content = answer["content"].toArray();
    ASSERT_EQ(content.size(), 2) << QJsonDocument(answer).toJson().toStdString();
    const QString text = content[0].toObject()["text"].toString();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("The video “friday.mp4” attached to “Lunch” from Cy")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("0:03, ")) << text.toStdString();
    const auto image = content[1].toObject();
    EXPECT_EQ(image["type"].toString(), "image");
    EXPECT_EQ(image["mimeType"].toString(), "image/jpeg");
    const QImage still = QImage::fromData(QByteArray::fromBase64(image["data"].toString().toLatin1()), "JPEG");
    ASSERT_EQ(still.size(), QSize(64, 48));
    EXPECT_TRUE(near(still.pixelColor(32, 30), Qt::green));
}

} // namespace
} // namespace qb::test
