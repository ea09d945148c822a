// The hand-over records and the shared folder: exact JSON forms, refused
// forms, pending and lapsed requests, the log, the process id file, and the
// private folder that neither follows nor plants links.
#include "mcp/MCPFolder.h"
#include "mcp/MCPRecords.h"
#include "platform/base/KeptFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace qb::test {
namespace {

// Sets only the subject and body, so the other fields keep their defaults. Each call makes a
// request with an id of its own, which lets a test save several side by side.
MCPRequest draftRequest()
{
    MCPRequest::Compose c;
    c.subject = "Hi";
    c.body = "Text";
    auto r = MCPRequest::make("Codex", MCPRequest::Draft{c});
    return r;
}

TEST(MCPRecordsTest, RequestsWriteOnlyTheFieldsTheyHaveAndReadBackEqual)
{
    const auto r = draftRequest();
    const auto bytes = r.encode();
    EXPECT_FALSE(bytes.contains('\n'));
    const auto o = QJsonDocument::fromJson(bytes).object();
    // QJsonObject gives its keys sorted, so the expected lists are alphabetical whatever order the
    // encoder uses. The reason is written although none was given.
    EXPECT_EQ(o.keys(), (QStringList{"action", "client", "created", "id", "reason"}));
    const auto payload = o["action"].toObject()["draft"].toObject()["_0"].toObject();
    // The address lists and replyAll are written even at their defaults, while a field such as
    // files leaves no key when it isn't set.
    EXPECT_EQ(payload.keys(), (QStringList{"body", "cc", "replyAll", "subject", "to"}));
    EXPECT_EQ(r.id.size(), 36);
    EXPECT_EQ(r.id, r.id.toUpper());
    EXPECT_EQ(MCPRequest::decode(bytes), r);

    MCPRequest update = MCPRequest::make("Cursor", MCPRequest::Update{{"m1", "m2"}, MCPRequest::Change::markRead});
    // An action is an object with one key naming its kind, and the values inside are numbered: _0
    // holds the message ids and _1 the change.
    const auto u = QJsonDocument::fromJson(update.encode()).object()["action"].toObject()["update"].toObject();
    EXPECT_EQ(u["_1"].toString(), "mark_read");
    EXPECT_EQ(u["_0"].toArray().size(), 2);
    // The summary shows the stored name mark_read with a space, and the noun follows the count: "2
    // messages" but "1 message" below.
    EXPECT_EQ(update.summary(), "mark read 2 messages");
    EXPECT_EQ(MCPRequest::make("x", MCPRequest::Update{{"m"}, MCPRequest::Change::archive}).summary(),
              "archive 1 message");
    EXPECT_TRUE(MCPRequest::decode(update.encode()) == update);
}

TEST(MCPRecordsTest, BadFormsFailTheWholeRecord)
{
    // Everything but the action is valid, so a failure in the cases below can come only from the
    // action put in at %1.
    const QString base = R"({"id":"A","client":"c","created":"2026-01-05T09:30:00Z","reason":"","action":%1})";
    struct Case {
        const char *action;
        const char *why;
    } cases[] = {
        {R"({"draft":{"_0":{"to":[],"subject":"s","body":"b","replyAll":false}}})", "no cc"},
        {R"({"draft":{"_0":{"to":[],"cc":[],"subject":"s","body":"b","replyAll":false}},"send":{}})", "two cases"},
        {R"({})", "no case"},
        {R"({"update":{"_0":["m"]}})", "no change"},
        {R"({"update":{"_0":["m"],"_1":"markRead"}})", "camel-case change"},
    };
    for (const auto &c : cases)
        EXPECT_THROW(MCPRequest::decode(base.arg(QString::fromUtf8(c.action)).toUtf8()), MCPRecordError) << c.why;
    // Caught by hand because the wording of the error matters here, not just its type. ADD_FAILURE
    // covers the path on which nothing is thrown.
    try {
        MCPRequest::decode(base.arg(R"({"note":{"_0":{"text":"t"}},"send":{}})").toUtf8());
        ADD_FAILURE();
    } catch (const MCPRecordError &e) {
        EXPECT_EQ(e.detail(), "Invalid number of keys found, expected one.");
    }
    // An unknown key beside the action is ignored, so only known kinds count towards the one
    // allowed. A null noteID reads like one that isn't there.
    const auto note = MCPRequest::decode(base.arg(R"({"note":{"_0":{"text":"t","noteID":null}},"other":1})").toUtf8());
    EXPECT_TRUE(std::holds_alternative<MCPRequest::Note>(note.action));
    EXPECT_THROW(MCPRequest::decode(QString(base).replace("09:30:00Z", "09:30:00.5Z").arg("{}").toUtf8()),
                 MCPRecordError);
    // The date alone is wrong: a fraction of a second, no zone, no seconds, an offset.
    for (const char *date : {"09:30:00.5Z", "09:30:00", "09:30Z", "09:30:00+01:00"})
        EXPECT_THROW(MCPRequest::decode(QString(base).replace("09:30:00Z", date).arg(R"({"note":{"_0":{"text":"t"}}})").toUtf8()),
                     MCPRecordError)
            << date;
    EXPECT_THROW(MCPAnswer::decode(R"({"id":"A","outcome":"Approved","detail":"","at":"2026-01-05T09:30:00Z"})"),
                 MCPRecordError);
    // An empty detail is still written, so the key is there for a reader that requires it.
    const auto lapsed = MCPAnswer::make("A", MCPAnswer::Outcome::expired, "");
    EXPECT_TRUE(QJsonDocument::fromJson(lapsed.encode()).object().contains("detail"));
}

TEST(MCPRecordsTest, OnlyMovesSpamDeletionsSendsEventsAndFolderRemovalsWait)
{
    // Goes through every change there is. One added later is expected to be done at once unless it
    // is also listed here as waiting.
    for (auto change : MCPRequest::allChanges()) {
        const bool waits = change == MCPRequest::Change::move || change == MCPRequest::Change::spam
            || change == MCPRequest::Change::remove;
        EXPECT_EQ(MCPRequest::make("c", MCPRequest::Update{{"m"}, change}).isDoneAtOnce(std::nullopt), !waits)
            << MCPRequest::rawValue(change).toStdString();
    }
    // Removing a folder has to wait for the user just as deleting messages does.
    MCPRequest::FolderChange remove{MCPRequest::FolderChange::Kind::remove, "a", "f", {}, {}};
    EXPECT_FALSE(MCPRequest::make("c", MCPRequest::Folder{remove}).isDoneAtOnce(std::nullopt));
    EXPECT_TRUE(MCPRequest::make("c", MCPRequest::Note{}).isDoneAtOnce(std::nullopt));
    EXPECT_FALSE(MCPRequest::make("c", MCPRequest::Send{}).isDoneAtOnce(std::nullopt));
    EXPECT_FALSE(MCPRequest::make("c", MCPRequest::Event{}).isDoneAtOnce(std::nullopt));
    // The argument is the setting for saving drafts. Unset lets a draft through at once, and only
    // an explicit false makes it wait.
    EXPECT_TRUE(draftRequest().isDoneAtOnce(std::nullopt));
    EXPECT_FALSE(draftRequest().isDoneAtOnce(false));
    // Files from the computer always wait for the user, whatever the setting says.
    MCPRequest::Compose withFiles;
    withFiles.body = "Text";
    withFiles.files = QStringList{"/r/files-1/0/a.txt"};
    for (const std::optional<bool> saves : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)})
        EXPECT_FALSE(MCPRequest::make("c", MCPRequest::Draft{withFiles}).isDoneAtOnce(saves));
    // A list that is present but empty counts as no files, so the setting decides again.
    withFiles.files = QStringList{};
    EXPECT_TRUE(MCPRequest::make("c", MCPRequest::Draft{withFiles}).isDoneAtOnce(true));
}

// Adds nothing to TempPathsTest; it only gives the folder tests a group name of their own.
class MCPFolderTest : public TempPathsTest {};

TEST_F(MCPFolderTest, PendingListsUnansweredRequestsOldestFirst)
{
    auto late = draftRequest();
    auto early = draftRequest();
    // An hour older by its own date yet saved second, so the expected order can come only from the
    // created field and not from the order of saving.
    early.created = late.created.addingSeconds(-3600);
    auto answered = draftRequest();
    MCPFolder::saveRequest(late);
    MCPFolder::saveRequest(early);
    MCPFolder::saveRequest(answered);
    MCPFolder::saveAnswer(MCPAnswer::make(answered.id, MCPAnswer::Outcome::approved, "Done."));
    // A broken answer leaves its request pending; odd names are no requests.
    QFile broken(*MCPFolder::answerFile(late.id));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{");
    broken.close();
    QFile odd(MCPFolder::requests() + "/notes.JSON");
    ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
    odd.close();
    const auto pending = MCPFolder::pending();
    // An ASSERT and not an EXPECT, because the lines below index into the list.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].id, early.id);
    EXPECT_EQ(pending[1].id, late.id);
    // Names that could lead out of the folder get no path at all. An id in lower case is accepted,
    // although ids are made in upper case.
    EXPECT_FALSE(MCPFolder::requestFile("../x"));
    EXPECT_FALSE(MCPFolder::requestFile("A/B"));
    EXPECT_TRUE(MCPFolder::requestFile(early.id.toLower()));
}

TEST_F(MCPFolderTest, FilesArePrivateAndLinksAreNeverFollowed)
{
    const auto r = draftRequest();
    MCPFolder::saveRequest(r);
    struct stat st{};
    // Only the owner may enter the folder or read the file: 0700 for the one and 0600 for the
    // other.
    ASSERT_EQ(::stat(MCPFolder::requests().toLocal8Bit(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(MCPFolder::requestFile(r.id)->toLocal8Bit(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link planted where the answer goes: the answer replaces the link and
    // the file it pointed at stays untouched.
    const QString victim = root() + "/victim.txt";
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("precious");
    v.close();
    // QFile::link takes the target first, so the link stands at the answer's path and points to
    // the victim file.
    ASSERT_TRUE(QFile::link(victim, *MCPFolder::answerFile(r.id)));
    EXPECT_FALSE(MCPFolder::loadAnswer(r.id)); // a link is never read
    MCPFolder::saveAnswer(MCPAnswer::make(r.id, MCPAnswer::Outcome::rejected, ""));
    // Writing through the link would leave it in place and overwrite the victim. A plain file
    // here, together with the unchanged text below, shows that the answer took the link's place.
    EXPECT_FALSE(QFileInfo(*MCPFolder::answerFile(r.id)).isSymLink());
    EXPECT_TRUE(MCPFolder::loadAnswer(r.id));
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), "precious");
}

TEST_F(MCPFolderTest, SweepRemovesEntriesOlderThanADay)
{
    const auto r = draftRequest();
    MCPFolder::saveRequest(r);
    QDir().mkpath(MCPFolder::requests() + "/files-X/0");
    const Date now = Date::now();
    // Sets a file's times back by the given seconds. Call it after the last write to the path,
    // since a write, or a new entry in a folder, would make it fresh again.
    auto age = [&](const QString &path, double seconds) {
        struct utimbuf times{};
        times.actime = times.modtime = time_t(now.secondsSince1970() - seconds);
        ::utime(path.toLocal8Bit(), &times);
    };
    // A day is 86400 seconds, so the request is one second too old and the folder has 400 seconds
    // left. The sweep gets the same now, so the test's own running time doesn't matter.
    age(*MCPFolder::requestFile(r.id), 86401);
    age(MCPFolder::requests() + "/files-X", 86000);
    MCPFolder::removeStale(now);
    EXPECT_FALSE(QFileInfo::exists(*MCPFolder::requestFile(r.id)));
    EXPECT_TRUE(QFileInfo::exists(MCPFolder::requests() + "/files-X"));
}

TEST_F(MCPFolderTest, LogKeepsWholeLinesAndTrimsToTheLastThousand)
{
    // The text has a line break in it, yet it must come back as one entry and not split in two.
    MCPFolder::addLog("first\nline", "Codex");
    auto entries = MCPFolder::logEntries(10);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].what, "first\nline");
    const QString long_(600, QChar('x'));
    for (int i = 0; i < 1100; ++i)
        MCPFolder::addLog(long_ + QString::number(i), "Codex");
    // Asks for more than can be kept, so the bound below tests the trimming and not the limit
    // passed in.
    entries = MCPFolder::logEntries(5000);
    EXPECT_LE(entries.size(), 1000);
    // The newest entry comes first, and trimming takes away the oldest ones.
    EXPECT_EQ(entries.first().what, long_ + "1099");
}

TEST_F(MCPFolderTest, AnAgentsLongTextIsCutInTheLogAtAWholeCharacter)
{
    // A 2 MB query and a client name of any length; an emoji across the cut stays whole.
    // "Searched for “" is 14 characters: the emoji (four code units) lies across the cut.
    const QString query = QString(MCPFolder::logTextLimit - 17, QChar('q')) + QString::fromUtf8("👍🏽")
        + QString(2 * 1024 * 1024, QChar('z'));
    // The emoji starts three units before the limit. Cutting one unit short of the limit to leave
    // room for "…" would fall between the thumb and its skin tone, so the cut must move back
    // before both.
    MCPFolder::addLog("Searched for “" + query + "”", QString(5000, QChar('c')));
    const auto entries = MCPFolder::logEntries(1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_LE(entries[0].what.size(), MCPFolder::logTextLimit);
    EXPECT_TRUE(entries[0].what.startsWith("Searched for “qqq"));
    EXPECT_TRUE(entries[0].what.endsWith(QString::fromUtf8("…")));
    EXPECT_TRUE(entries[0].what.endsWith(QString::fromUtf8("q…"))) << "no part of the emoji is left";
    EXPECT_LE(entries[0].client.size(), MCPFolder::logClientLimit);
    // The limit counts UTF-16 units and the file counts bytes, hence the factor. The point is that
    // the 2 MB query never reaches the disk.
    EXPECT_LT(QFileInfo(MCPFolder::logFile()).size(), 4 * MCPFolder::logTextLimit);
    EXPECT_EQ(MCPFolder::cutText("short", 10), "short");
}

TEST_F(MCPFolderTest, ProcessIdFileNamesOnlyALiveProcess)
{
    // There is no process id file yet, and that reads as not running rather than as an error. The
    // test's own process then stands in as one sure to be alive.
    EXPECT_FALSE(MCPFolder::appIsRunning());
    MCPFolder::writePid(::getpid());
    EXPECT_EQ(MCPFolder::readFile(MCPFolder::pidFile()), QByteArray::number(::getpid()));
    EXPECT_TRUE(MCPFolder::appIsRunning());
    // Blanks around the number are allowed. Refused are zero and negative numbers, which POSIX
    // calls such as kill take for process groups, and also trailing letters, empty text and a
    // number too large for a process id.
    EXPECT_EQ(MCPFolder::parsePid(" 4242\n"), 4242);
    for (const char *bad : {"0", "-7", "12a", "", "99999999999"})
        EXPECT_FALSE(MCPFolder::parsePid(bad)) << bad;
}

TEST_F(MCPFolderTest, TheProcessIdIsWrittenWithoutWaitingOnTheDisk)
{
    // The app writes it on the GUI thread as its mail comes back; a flush
    // behind a busy disk held the window 40-230 ms there.
    int flushes = 0;
    FileWrites counted;
    // Still flushes for real, so a write that does call it behaves as usual and is only counted.
    counted.sync = [&flushes](int fd) {
        ++flushes;
        return ::fsync(fd);
    };
    MCPFolder::writePid(::getpid(), &counted);
    EXPECT_EQ(flushes, 0);
    EXPECT_EQ(MCPFolder::readFile(MCPFolder::pidFile()), QByteArray::number(::getpid()));
    EXPECT_TRUE(MCPFolder::appIsRunning());
    EXPECT_EQ(QFileInfo(MCPFolder::pidFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
    // Written again whole, nothing left beside it.
    MCPFolder::writePid(4242, &counted);
    // The new content may be shorter than the old, so the exact comparison also shows that no
    // digits of the earlier id are left at the end.
    EXPECT_EQ(MCPFolder::readFile(MCPFolder::pidFile()), QByteArray("4242"));
    // Hidden files are listed too, so a temporary file whose name starts with a dot would also be
    // noticed.
    EXPECT_EQ(QDir(QFileInfo(MCPFolder::pidFile()).path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList{});
}

} // namespace
} // namespace qb::test
