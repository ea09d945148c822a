// The agents' own settings files: the "quillbox" entry is written, found and
// removed, and every other byte of the files stays as it was. TOML results
// are checked with a real TOML parser (npm smol-toml).
#include "mcp/MCPClient.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace qb::test {
namespace {

// The space, the quotes and the backslash make each writer prove its escaping: a path put in raw
// would break the TOML or JSON string or read back changed.
const QString exe = "/opt/Quill \"box\"/bin\\quillbox";

// The TOML text parsed by smol-toml, as JSON; empty when it does not parse.
QJsonObject parseToml(const QString &text)
{
    // Starts one node process for a call, sends the text through its input and reads JSON from its
    // output.
    QProcess node;
    node.setProgram("node");
    node.setArguments({"-e", "const {parse}=require('" + nodeModulesDir() + "/smol-toml');"
                             "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>{try{"
                             "process.stdout.write(JSON.stringify(parse(s)))}catch(e){process.exit(3)}})"});
    node.start();
    node.write(text.toUtf8());
    // The script parses when its input ends. Without this it would go on waiting and the call
    // would use up its 20 seconds.
    node.closeWriteChannel();
    node.waitForFinished(20000);
    // A text that doesn't parse makes the script exit with 3. An empty TOML text also gives an
    // empty object, so callers that take empty for a failure must pass a text with at least one
    // key.
    if (node.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

// The JSON text as JavaScript's own parser reads it (a key given twice: the last wins).
QJsonObject parseJsonAsAgentsDo(const QByteArray &text)
{
    // JSON.parse settles repeated keys, and its result is written out again without them, so Qt
    // reads an object in which the last member has already won.
    QProcess node;
    node.setProgram("node");
    node.setArguments({"-e", "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>{try{"
                             "process.stdout.write(JSON.stringify(JSON.parse(s)))}catch(e){process.exit(3)}})"});
    node.start();
    node.write(text);
    node.closeWriteChannel();
    node.waitForFinished(20000);
    if (node.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

// Every line ends in CRLF.
bool onlyCRLF(const QByteArray &text)
{
    // A line feed at the very start, or one without a carriage return before it, fails the check.
    // Text with no line feed passes.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return true;
}

QString entryCommand(const QJsonObject &toml)
{
    // A level that is missing reads as an empty object in Qt, so a file without the entry gives an
    // empty string rather than an error.
    return toml["mcp_servers"].toObject()["quillbox"].toObject()["command"].toString();
}

TEST(MCPClientTest, RecognisesAgentsByTheNamesTheyGive)
{
    // Case doesn't matter, and the order of the tests does: "codex via claude" goes by its claude
    // part, while "codex-cursor" goes by codex.
    struct Case {
        const char *name;
        std::optional<MCPClient::Kind> kind;
    } cases[] = {{"CLAUDE-CODE", MCPClient::Kind::claudeCode}, {"Claude Code", MCPClient::Kind::claudeCode},
                 {"claude-ai", MCPClient::Kind::claudeDesktop}, {"local-agent-mode-x", MCPClient::Kind::claudeDesktop},
                 {"codex via claude", MCPClient::Kind::claudeDesktop}, {"codex-cursor", MCPClient::Kind::codex},
                 {"Cursor", MCPClient::Kind::cursor}, {"my-agent", std::nullopt}};
    for (const auto &c : cases) {
        const auto r = MCPClient::recognise(c.name);
        EXPECT_EQ(r ? std::optional(r->kind()) : std::nullopt, c.kind) << c.name;
        if (r) {
            // The name shown for a kind must itself be recognised as that same kind.
            EXPECT_EQ(MCPClient::recognise(r->name())->kind(), r->kind());
        }
    }
}

TEST(MCPClientTest, TomlEntryIsReplacedWhateverItsFormAndTheRestKept)
{
    // Another server, a comment and a later table surround the entry, so a replacement that
    // reaches too far on either side is noticed.
    const QString head = "# my settings\nmodel = \"o3\"\n\n[mcp_servers.other]\ncommand = \"other\"\nargs = []\n";
    const QString tail = "\n[profiles.fast]\nmodel = \"mini\"   # fast\n";
    struct Case {
        const char *why;
        QString existing;
    } cases[] = {
        {"a table and its sub-table", "[mcp_servers.quillbox]\ncommand = \"/old\"\n[mcp_servers.quillbox.env]\nA = \"1\"\n"},
        {"dotted keys under the servers table",
         "[mcp_servers]\nquillbox.command = \"/old\"\nquillbox.args = [\n  \"--mcp\",\n]\n"},
        {"an inline table", "[mcp_servers]\nquillbox = { command = \"/old\", args = [\"--mcp\"] }\n"},
        {"a quoted header", "[ mcp_servers . \"quillbox\" ]\ncommand = \"/old\"\n"},
        {"dotted keys at the top", "mcp_servers.quillbox.command = \"/old\"\n"},
    };
    for (const auto &c : cases) {
        // Top-level dotted keys must come before the first header, or they would belong to the
        // table above them. The case is picked by the opening words of its description, so
        // rewording that text changes where the entry goes.
        const QString text = (QString(c.why).startsWith("dotted keys at") ? c.existing + head : head + c.existing) + tail;
        EXPECT_EQ(MCPClient::tomlCommand(text), QString("/old")) << c.why;
        const QString written = MCPClient::tomlWithEntry(text, exe);
        // Parsed by an independent reader first; reading it back with tomlCommand() alone would
        // miss a mistake shared by the writer and the reader.
        const auto parsed = parseToml(written);
        ASSERT_FALSE(parsed.isEmpty()) << c.why << "\n" << written.toStdString();
        EXPECT_EQ(entryCommand(parsed), exe) << c.why;
        EXPECT_EQ(parsed["mcp_servers"].toObject()["other"].toObject()["command"].toString(), "other");
        EXPECT_EQ(parsed["profiles"].toObject()["fast"].toObject()["model"].toString(), "mini");
        // Comments and spacing don't survive parsing, so these are compared in the text itself.
        EXPECT_TRUE(written.contains("# my settings\nmodel = \"o3\"")) << c.why;
        EXPECT_TRUE(written.contains("model = \"mini\"   # fast")) << c.why;
        EXPECT_EQ(MCPClient::tomlCommand(written), exe);
        // Adding the same path again must give the identical text, not a second entry or more
        // blank lines.
        EXPECT_EQ(MCPClient::tomlWithEntry(written, exe), written) << "adding twice";
        EXPECT_FALSE(MCPClient::tomlCommand(MCPClient::tomlWithoutEntry(written)));
    }
    // With nothing but the entry in the file, removing it leaves an empty text. A command outside
    // the servers table, as in the next check, isn't taken for the entry.
    EXPECT_EQ(MCPClient::tomlWithoutEntry("[mcp_servers.quillbox]\ncommand = \"x\"\nargs = [\"--mcp\"]\n"), "");
    EXPECT_FALSE(MCPClient::tomlCommand("command = \"/x\"\n"));
}

TEST(MCPClientTest, TomlServersWrittenInOneInlineTableGetTheEntryInsideIt)
{
    const QString head = "model = \"o3\"\n";
    const QString tail = "\n[profiles.fast]\nmodel = \"mini\"\n";
    // Has a comma, brackets, a comment and a line break inside the value, so finding where a
    // neighbouring entry ends takes more than a search for the next comma or brace.
    const QString other = "other = { command = \"other\", args = [\"a\", # why\n  \"b\"] }";
    struct Case {
        const char *why;
        QString servers;
        // Whether the entry is there before the writing, which decides if the first lookup gives
        // "/old" or nothing.
        bool hadEntry;
    } cases[] = {
        {"the entry and another", "mcp_servers = { quillbox = { command = \"/old\", args = [\"--mcp\"] }, " + other + " }", true},
        {"the entry last", "mcp_servers = { " + other + ", quillbox = { command = \"/old\" } }", true},
        {"the entry as dotted keys", "mcp_servers = { quillbox.command = \"/old\", quillbox.args = [], " + other + " }", true},
        {"another only", "mcp_servers = { " + other + " }", false},
        {"none yet", "mcp_servers = {}", false},
        {"a comment after it", "mcp_servers = { " + other + " } # servers", false},
    };
    for (const auto &c : cases) {
        const QString text = head + c.servers + "\n" + tail;
        // Checks the starting state, so that a case meant to replace an entry can't pass by adding
        // one.
        EXPECT_EQ(MCPClient::tomlCommand(text), c.hadEntry ? std::optional<QString>("/old") : std::nullopt) << c.why;
        const QString written = MCPClient::tomlWithEntry(text, exe);
        const auto parsed = parseToml(written);
        ASSERT_FALSE(parsed.isEmpty()) << c.why << "\n" << written.toStdString();
        EXPECT_EQ(entryCommand(parsed), exe) << c.why;
        // The arguments are written anew with the command: the same single value is expected where
        // the old entry had none or an empty list.
        EXPECT_EQ(parsed["mcp_servers"].toObject()["quillbox"].toObject()["args"].toArray(), QJsonArray{"--mcp"}) << c.why;
        EXPECT_EQ(parsed["profiles"].toObject()["fast"].toObject()["model"].toString(), "mini") << c.why;
        if (c.servers.contains("other =")) {
            EXPECT_EQ(parsed["mcp_servers"].toObject()["other"].toObject()["args"].toArray().size(), 2) << c.why;
        }
        // TOML closes an inline table at its brace, and a later header for the same table would
        // make the file invalid, so the entry has to go inside the braces.
        EXPECT_FALSE(written.contains("[mcp_servers")) << c.why << ": no header after the table was closed";
        EXPECT_EQ(MCPClient::tomlCommand(written), exe) << c.why;
        EXPECT_EQ(MCPClient::tomlWithEntry(written, exe), written) << c.why << ": adding twice";
        const QString removed = MCPClient::tomlWithoutEntry(written);
        const auto without = parseToml(removed);
        // The model key is still in the text after the removal, so an empty result here means that
        // it no longer parses, for instance because of a comma left behind.
        ASSERT_FALSE(without.isEmpty()) << c.why << "\n" << removed.toStdString();
        EXPECT_FALSE(without["mcp_servers"].toObject().contains("quillbox")) << c.why;
        EXPECT_FALSE(MCPClient::tomlCommand(removed)) << c.why;
    }
    // Forms the entry can't go into are left alone and said so.
    for (const QString &refused : {QString("mcp_servers = \"none\"\n"), QString("[[mcp_servers]]\nname = \"x\"\n"),
                                  QString("mcp_servers = { other = { command = \"x\" \n")}) {
        try {
            // Expected to throw before it returns a text; coming back at all is the failure.
            MCPClient::tomlWithEntry(refused, exe);
            ADD_FAILURE() << refused.toStdString();
        } catch (const MCPClient::Problem &p) {
            EXPECT_EQ(p.text(), "Codex's settings file keeps its MCP servers in a form Quillbox can't add to, so "
                                "Quillbox left it as it is. Set it up by hand below.");
        }
    }
}

TEST(MCPClientTest, ALineEndingOfCRLFIsKept)
{
    // The JSON writer is called on an agent object, while the TOML functions are static and need
    // none.
    const MCPClient cursor(MCPClient::Kind::cursor);
    struct Case {
        const char *why;
        // The cases cover new lines put into an existing table, a line rewritten in place, an
        // entry replaced, and a server list that has to be created.
        QString text;
        bool toml;
    } cases[] = {
        {"a TOML table", "model = \"o3\"\r\n\r\n[mcp_servers.other]\r\ncommand = \"other\"\r\n", true},
        {"a TOML inline table", "mcp_servers = { other = { command = \"other\" } }\r\n", true},
        {"a TOML entry to replace", "[mcp_servers.quillbox]\r\ncommand = \"/old\"\r\n\r\n[x]\r\ny = 1\r\n", true},
        {"JSON", "{\r\n  \"mcpServers\": {\r\n    \"other\": {}\r\n  }\r\n}\r\n", false},
        {"JSON without servers", "{\r\n  \"theme\": \"dark\"\r\n}\r\n", false},
    };
    for (const auto &c : cases) {
        const QString written = c.toml ? MCPClient::tomlWithEntry(c.text, exe) : cursor.jsonWithEntry(c.text, exe);
        // One inserted line with a bare line feed is enough to fail, even when the rest of the
        // file kept its endings.
        EXPECT_TRUE(onlyCRLF(written.toUtf8())) << c.why << "\n" << written.toStdString();
        if (c.toml)
            EXPECT_EQ(entryCommand(parseToml(written)), exe) << c.why;
        else
            EXPECT_EQ(MCPClient::jsonCommand(written.toUtf8()), exe) << c.why;
        // Passing no command to jsonWithEntry() takes the entry out.
        const QString removed = c.toml ? MCPClient::tomlWithoutEntry(written) : cursor.jsonWithEntry(written, std::nullopt);
        EXPECT_TRUE(onlyCRLF(removed.toUtf8())) << c.why << "\n" << removed.toStdString();
    }
}

// Points the agents' home folder at the test's own folder, so that the settings of whoever runs
// the tests are not touched.
class MCPClientFilesTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        // Needs root(), so it comes after the base class has set up; the override is cleared again
        // before the base class cleans up.
        MCPClient::setHomeForTests(root());
    }
    void TearDown() override
    {
        MCPClient::setHomeForTests({});
        TempPathsTest::TearDown();
    }
    // Makes the folders on the way and replaces what was in the file. A failed ASSERT here ends
    // this helper, not the test that called it.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A file that can't be opened reads as empty, so a missing file and an empty one look the
        // same to the caller.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(MCPClientFilesTest, JsonSettingsKeepEveryOtherByte)
{
    const MCPClient cursor(MCPClient::Kind::cursor);
    // The uneven spaces and the numbers 2.50 and 3e2 would change if the file were parsed and
    // written out again, so they show that the entry is put into the text in place.
    const QByteArray original = "{\n    \"theme\":   \"dark\",\n    \"mcpServers\": {\n        \"git\": { \"command\": "
                                "\"git-mcp\" }\n    },\n    \"zeta\": [1, 2.50, 3e2]\n}\n";
    write(cursor.settingsFile(), original);
    EXPECT_EQ(cursor.status(exe), MCPClient::Status(MCPClient::NotAdded{}));
    runTask(cursor.add(exe));
    const QByteArray added = read(cursor.settingsFile());
    EXPECT_EQ(cursor.status(exe), MCPClient::Status(MCPClient::Added{}));
    // The entry goes in ahead of the other server and takes the eight-space indent already used at
    // that level.
    EXPECT_TRUE(added.startsWith("{\n    \"theme\":   \"dark\",\n    \"mcpServers\": {\n        \"quillbox\": "));
    EXPECT_TRUE(added.endsWith("\"git\": { \"command\": \"git-mcp\" }\n    },\n    \"zeta\": [1, 2.50, 3e2]\n}\n"));
    // The copy beside the file holds the bytes from before the change.
    EXPECT_EQ(read(cursor.settingsFile() + ".quillbox-backup"), original);
    // An entry with another path counts as another copy, and the status carries the path found in
    // the file.
    EXPECT_EQ(cursor.status("/elsewhere"), MCPClient::Status(MCPClient::OtherCopy{exe}));
    runTask(cursor.remove());
    // Compared byte for byte: the comma and line break that came with the entry must go as well.
    EXPECT_EQ(read(cursor.settingsFile()), original);

    // A file that is no JSON is left alone.
    const MCPClient desktop(MCPClient::Kind::claudeDesktop);
    write(desktop.settingsFile(), "{ not json");
    try {
        runTask(desktop.add(exe));
        ADD_FAILURE();
    } catch (const MCPClient::Problem &p) {
        EXPECT_EQ(p.text(), "Claude Desktop's settings file could not be read, so Quillbox left it as it is. Set it "
                            "up by hand below.");
    }
    // The refusal has to come before anything is written, so the broken text is still there.
    EXPECT_EQ(read(desktop.settingsFile()), "{ not json");
    // A missing file is made with the entry alone.
    QFile::remove(desktop.settingsFile());
    runTask(desktop.add(exe));
    EXPECT_EQ(MCPClient::jsonCommand(read(desktop.settingsFile())), exe);
}

// A settings file that begins with a byte-order mark keeps it: the entry
// goes in, the rest of its bytes stay, and taking it out gives the file back.
TEST_F(MCPClientFilesTest, AByteOrderMarkIsKept)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    // One agent keeps JSON and the other TOML, so the mark is tried with both ways of editing.
    for (const MCPClient::Kind kind : {MCPClient::Kind::cursor, MCPClient::Kind::codex}) {
        const MCPClient client(kind);
        const QByteArray original = kind == MCPClient::Kind::codex ? bom + "model = \"o3\"\n"
                                                                    : bom + "{\n    \"mcpServers\": {\n        \"git\": {}\n    }\n}\n";
        write(client.settingsFile(), original);
        EXPECT_EQ(client.status(exe), MCPClient::Status(MCPClient::NotAdded{})) << client.name().toStdString();
        runTask(client.add(exe));
        const QByteArray added = read(client.settingsFile());
        EXPECT_TRUE(added.startsWith(bom)) << added.toStdString();
        // The mark is three bytes long, so the rest starts at 3. Finding it there again would mean
        // that it was kept in the text and also written in front.
        EXPECT_FALSE(added.mid(3).startsWith(bom)) << "one mark, not two";
        EXPECT_EQ(client.status(exe), MCPClient::Status(MCPClient::Added{})) << client.name().toStdString();
        runTask(client.remove());
        EXPECT_EQ(read(client.settingsFile()), original) << client.name().toStdString();
    }
}

TEST_F(MCPClientFilesTest, AReadOnlyFileIsLeftAsItIsAndWrittenFilesAreTheUsersAlone)
{
    const QByteArray original = "{\"theme\": \"dark\"}\n";
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const struct {
        // Empty means that there is no file before the entry is added.
        QFileDevice::Permissions before;
        bool refused;
    } cases[] = {{QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther, true},
                 {owner | QFileDevice::ReadGroup | QFileDevice::ReadOther, false},
                 {{}, false}};
    const MCPClient cursor(MCPClient::Kind::cursor);
    for (const auto &c : cases) {
        QFile::remove(cursor.settingsFile());
        if (c.before) {
            write(cursor.settingsFile(), original);
            QFile::setPermissions(cursor.settingsFile(), c.before);
        }
        if (c.refused) {
            try {
                runTask(cursor.add(exe));
                ADD_FAILURE() << "a read-only file was written";
            } catch (const MCPClient::Problem &p) {
                EXPECT_EQ(p.text(), "Cursor's settings file is read-only, so Quillbox left it as it is. Set it up by hand below.");
            }
            EXPECT_EQ(read(cursor.settingsFile()), original);
            // The mask leaves out Qt's User bits, 0x0700, which tell what the current user may do.
            // The Owner, Group and Other bits are left, and they match the values that were set.
            EXPECT_EQ(int(QFile::permissions(cursor.settingsFile())) & 0x7077, int(c.before));
            // Gives the owner write access back before the next case removes the file.
            QFile::setPermissions(cursor.settingsFile(), owner);
            continue;
        }
        runTask(cursor.add(exe));
        EXPECT_EQ(MCPClient::jsonCommand(read(cursor.settingsFile())), exe);
        EXPECT_EQ(int(QFile::permissions(cursor.settingsFile())) & 0x7077, int(owner)) << int(c.before);
    }
    // The refusals tell the user to set it up by hand, so there must be steps to show.
    EXPECT_FALSE(cursor.manualSteps().isEmpty());
}

TEST_F(MCPClientFilesTest, AKeyGivenTwiceIsEditedWhereTheAgentReadsIt)
{
    // Parsers keep the last of two members of one name: that is where the entry goes.
    const MCPClient desktop(MCPClient::Kind::claudeDesktop);
    struct Case {
        const char *why;
        QByteArray text;
        std::optional<QString> before;
    } cases[] = {
        {"two server lists", R"({"mcpServers": {"old": {}}, "theme": 1, "mcpServers": {"git": {"command": "git-mcp"}}})",
         std::nullopt},
        {"two entries", R"({"mcpServers": {"quillbox": {"command": "/a"}, "git": {}, "quillbox": {"command": "/b"}}})",
         QString("/b")},
    };
    for (const auto &c : cases) {
        write(desktop.settingsFile(), c.text);
        // The lookup follows the same rule: of "/a" and "/b" it gives the later one.
        EXPECT_EQ(MCPClient::jsonCommand(c.text), c.before) << c.why;
        runTask(desktop.add(exe));
        const auto added = parseJsonAsAgentsDo(read(desktop.settingsFile()));
        ASSERT_FALSE(added.isEmpty()) << c.why;
        EXPECT_EQ(added["mcpServers"].toObject()["quillbox"].toObject()["command"].toString(), exe) << c.why;
        EXPECT_TRUE(added["mcpServers"].toObject().contains("git")) << c.why;
        EXPECT_EQ(desktop.status(exe), MCPClient::Status(MCPClient::Added{})) << c.why;
        runTask(desktop.remove());
        const auto removed = parseJsonAsAgentsDo(read(desktop.settingsFile()));
        ASSERT_FALSE(removed.isEmpty()) << c.why;
        EXPECT_FALSE(removed["mcpServers"].toObject().contains("quillbox")) << c.why;
        // Looks at the raw bytes, since a parser would hide an earlier duplicate. Taking out the
        // last entry alone would bring "/a" back into force.
        EXPECT_FALSE(read(desktop.settingsFile()).contains("quillbox")) << c.why;
        EXPECT_EQ(desktop.status(exe), MCPClient::Status(MCPClient::NotAdded{})) << c.why;
    }
}

TEST_F(MCPClientFilesTest, ACodexFileTheEntryCantGoIntoIsLeftAsItIs)
{
    const MCPClient codex(MCPClient::Kind::codex);
    const QByteArray original = "[[mcp_servers]]\nname = \"x\"\n";
    write(codex.settingsFile(), original);
    // The same form that tomlWithEntry() refuses, here through the file: the error must reach the
    // caller of add().
    EXPECT_THROW(runTask(codex.add(exe)), MCPClient::Problem);
    EXPECT_EQ(read(codex.settingsFile()), original);
    // No backup either: the form is checked before anything is put on disk.
    EXPECT_FALSE(QFileInfo::exists(codex.settingsFile() + ".quillbox-backup"));
}

TEST_F(MCPClientFilesTest, CodexFileGetsTheEntryAtTheEnd)
{
    const MCPClient codex(MCPClient::Kind::codex);
    EXPECT_EQ(codex.settingsFile(), root() + "/.codex/config.toml");
    // Ends in two blank lines, of which one is left between the old text and the new header.
    write(codex.settingsFile(), "model = \"o3\"\n\n\n");
    runTask(codex.add(exe));
    const auto text = QString::fromUtf8(read(codex.settingsFile()));
    EXPECT_TRUE(text.startsWith("model = \"o3\"\n\n[mcp_servers.quillbox]\n"));
    EXPECT_EQ(entryCommand(parseToml(text)), exe);
    EXPECT_EQ(codex.status(exe), MCPClient::Status(MCPClient::Added{}));
    runTask(codex.remove());
    EXPECT_EQ(codex.status(exe), MCPClient::Status(MCPClient::NotAdded{}));
}

TEST_F(MCPClientFilesTest, ClaudeToolFailuresReportItsLastLine)
{
    // This agent is set up by running its own command-line tool, so the test puts a small shell
    // script in the tool's place.
    const MCPClient code(MCPClient::Kind::claudeCode);
    try {
        // Nothing is installed in the temporary home yet, so the first attempt reports that the
        // tool was not found.
        runTask(code.add(exe));
        ADD_FAILURE();
    } catch (const MCPClient::Problem &p) {
        EXPECT_TRUE(p.text().startsWith("Claude Code was not found"));
    }
    // Logs its arguments, then fails for "add" after printing two lines and an empty one, and
    // succeeds for "remove". The second argument is the one that tells them apart.
    write(root() + "/.local/bin/claude", "#!/bin/sh\necho \"$@\" >> \"$HOME_LOG\"\n[ \"$2\" = add ] && { echo first; "
                                         "echo 'second line'; echo; exit 1; }\nexit 0\n");
    QFile::setPermissions(root() + "/.local/bin/claude", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script gets the path of its log through the environment it inherits, so this must be set
    // before the tool is run.
    qputenv("HOME_LOG", (root() + "/log").toLocal8Bit());
    try {
        runTask(code.add(exe));
        ADD_FAILURE();
    } catch (const MCPClient::Problem &p) {
        // The empty line at the end of the output is passed over; the last line with text becomes
        // the message.
        EXPECT_EQ(p.text(), "second line");
    }
    // The old entry is removed before the new one is added, and "--" ends the tool's own options
    // so that --mcp goes to the program. The two lines come from the second attempt, as the first
    // had no script to run.
    EXPECT_EQ(read(root() + "/log"), "mcp remove --scope user quillbox\nmcp add --scope user quillbox -- " + exe.toUtf8()
                                         + " --mcp\n");
}

} // namespace
} // namespace qb::test
