// The agents' own settings files: the "quillbox" entry is written, found and
// removed, and every other byte of the files stays as it was. TOML results
// are checked with a real TOML parser (npm smol-toml).
#include "mcp/MCPClient.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace qb::test {
namespace {

const QString exe = "/opt/Quill \"box\"/bin\\quillbox";

// The TOML text parsed by smol-toml, as JSON; empty when it does not parse.
QJsonObject parseToml(const QString &text)
{
    QProcess node;
    node.setProgram("node");
    node.setArguments({"-e", "const {parse}=require('" + QString(QB_NODE_MODULES) + "/smol-toml');"
                             "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>{try{"
                             "process.stdout.write(JSON.stringify(parse(s)))}catch(e){process.exit(3)}})"});
    node.start();
    node.write(text.toUtf8());
    node.closeWriteChannel();
    node.waitForFinished(20000);
    if (node.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

QString entryCommand(const QJsonObject &toml)
{
    return toml["mcp_servers"].toObject()["quillbox"].toObject()["command"].toString();
}

TEST(MCPClientTest, RecognisesAgentsByTheNamesTheyGive)
{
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
            EXPECT_EQ(MCPClient::recognise(r->name())->kind(), r->kind());
        }
    }
}

TEST(MCPClientTest, TomlEntryIsReplacedWhateverItsFormAndTheRestKept)
{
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
        const QString text = (QString(c.why).startsWith("dotted keys at") ? c.existing + head : head + c.existing) + tail;
        EXPECT_EQ(MCPClient::tomlCommand(text), QString("/old")) << c.why;
        const QString written = MCPClient::tomlWithEntry(text, exe);
        const auto parsed = parseToml(written);
        ASSERT_FALSE(parsed.isEmpty()) << c.why << "\n" << written.toStdString();
        EXPECT_EQ(entryCommand(parsed), exe) << c.why;
        EXPECT_EQ(parsed["mcp_servers"].toObject()["other"].toObject()["command"].toString(), "other");
        EXPECT_EQ(parsed["profiles"].toObject()["fast"].toObject()["model"].toString(), "mini");
        EXPECT_TRUE(written.contains("# my settings\nmodel = \"o3\"")) << c.why;
        EXPECT_TRUE(written.contains("model = \"mini\"   # fast")) << c.why;
        EXPECT_EQ(MCPClient::tomlCommand(written), exe);
        EXPECT_EQ(MCPClient::tomlWithEntry(written, exe), written) << "adding twice";
        EXPECT_FALSE(MCPClient::tomlCommand(MCPClient::tomlWithoutEntry(written)));
    }
    EXPECT_EQ(MCPClient::tomlWithoutEntry("[mcp_servers.quillbox]\ncommand = \"x\"\nargs = [\"--mcp\"]\n"), "");
    EXPECT_FALSE(MCPClient::tomlCommand("command = \"/x\"\n"));
}

class MCPClientFilesTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        MCPClient::setHomeForTests(root());
    }
    void TearDown() override
    {
        MCPClient::setHomeForTests({});
        TempPathsTest::TearDown();
    }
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
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(MCPClientFilesTest, JsonSettingsKeepEveryOtherByte)
{
    const MCPClient cursor(MCPClient::Kind::cursor);
    const QByteArray original = "{\n    \"theme\":   \"dark\",\n    \"mcpServers\": {\n        \"git\": { \"command\": "
                                "\"git-mcp\" }\n    },\n    \"zeta\": [1, 2.50, 3e2]\n}\n";
    write(cursor.settingsFile(), original);
    EXPECT_EQ(cursor.status(exe), MCPClient::Status(MCPClient::NotAdded{}));
    runTask(cursor.add(exe));
    const QByteArray added = read(cursor.settingsFile());
    EXPECT_EQ(cursor.status(exe), MCPClient::Status(MCPClient::Added{}));
    EXPECT_TRUE(added.startsWith("{\n    \"theme\":   \"dark\",\n    \"mcpServers\": {\n        \"quillbox\": "));
    EXPECT_TRUE(added.endsWith("\"git\": { \"command\": \"git-mcp\" }\n    },\n    \"zeta\": [1, 2.50, 3e2]\n}\n"));
    EXPECT_EQ(read(cursor.settingsFile() + ".quillbox-backup"), original);
    EXPECT_EQ(cursor.status("/elsewhere"), MCPClient::Status(MCPClient::OtherCopy{exe}));
    runTask(cursor.remove());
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
    EXPECT_EQ(read(desktop.settingsFile()), "{ not json");
    // A missing file is made with the entry alone.
    QFile::remove(desktop.settingsFile());
    runTask(desktop.add(exe));
    EXPECT_EQ(MCPClient::jsonCommand(read(desktop.settingsFile())), exe);
}

TEST_F(MCPClientFilesTest, CodexFileGetsTheEntryAtTheEnd)
{
    const MCPClient codex(MCPClient::Kind::codex);
    EXPECT_EQ(codex.settingsFile(), root() + "/.codex/config.toml");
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
    const MCPClient code(MCPClient::Kind::claudeCode);
    try {
        runTask(code.add(exe));
        ADD_FAILURE();
    } catch (const MCPClient::Problem &p) {
        EXPECT_TRUE(p.text().startsWith("Claude Code was not found"));
    }
    write(root() + "/.local/bin/claude", "#!/bin/sh\necho \"$@\" >> \"$HOME_LOG\"\n[ \"$2\" = add ] && { echo first; "
                                         "echo 'second line'; echo; exit 1; }\nexit 0\n");
    QFile::setPermissions(root() + "/.local/bin/claude", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME_LOG", (root() + "/log").toLocal8Bit());
    try {
        runTask(code.add(exe));
        ADD_FAILURE();
    } catch (const MCPClient::Problem &p) {
        EXPECT_EQ(p.text(), "second line");
    }
    EXPECT_EQ(read(root() + "/log"), "mcp remove --scope user quillbox\nmcp add --scope user quillbox -- " + exe.toUtf8()
                                         + " --mcp\n");
}

} // namespace
} // namespace qb::test
