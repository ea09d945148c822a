#include "organizer/LocalCollection.h"
#include "organizer/Note.h"
#include "organizer/Organizer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace qb;
using namespace std::chrono_literals;

namespace {

struct Item {
    QString id;
    QString text;
    // Covers both fields, so the same id with another text counts as a change.
    bool operator==(const Item &) const = default;
    QJsonObject toJson() const { return {{"id", id}, {"text", text}}; }
    static Item fromJson(const QJsonObject &o)
    {
        // Both keys are required. A record without one fails to read, which is how the damage
        // tests lose a record, as with "txet" in place of "text".
        return {json::required<QString>(o, "id"), json::required<QString>(o, "text")};
    }
};

// The helpers go to the disk through QFile, past the collection, so a test can plant damage and
// compare exact bytes.
class LocalCollectionTest : public qb::test::TempPathsTest {
protected:
    // Also the notes file that Organizer writes when its folder is folder(), which the file mode
    // test relies on.
    QString file() const { return LocalCollectionBase::fileNamed("notes.json"); }
    QString folder() const { return QFileInfo(file()).absolutePath(); }
    // No path means the collection's own file. A file that can't be opened gives empty bytes, the
    // same as an empty file.
    QByteArray contents(const QString &path = {}) const
    {
        QFile f(path.isEmpty() ? file() : path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QByteArray &bytes) const
    {
        // Opening for writing cuts the old content off, and the file is closed on return, so a
        // collection built next sees exactly these bytes. A failed ASSERT here leaves only this
        // helper, not the test.
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Matches folders as well as files, which the test with a folder in the file's place needs.
    // The names come without a path, so callers join them to folder().
    QStringList asides() const { return QDir(folder()).entryList({"notes.json.unreadable-*"}); }
};

} // namespace

TEST_F(LocalCollectionTest, MissingFileIsEmptyAndWritesNothingUntilAChange)
{
    LocalCollection<Item> c(file());
    EXPECT_TRUE(c.items().isEmpty());
    EXPECT_FALSE(c.takeLoadProblem().has_value()) << "a first start is no problem";
    // Lets anything the load may have queued run first, so that the missing file isn't just a
    // matter of looking too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(file()));
    c.put({"1", "a"});
    EXPECT_TRUE(c.hasPendingSave());
    c.saveNow();
    EXPECT_FALSE(c.hasPendingSave());
    LocalCollection<Item> again(file());
    EXPECT_EQ(again.items(), (QList<Item>{Item{"1", "a"}}));
}

TEST_F(LocalCollectionTest, PutReplacesInPlaceAndSkipsEqualItems)
{
    LocalCollection<Item> c(file());
    QSignalSpy changed(&c, &LocalCollectionBase::itemsChanged);
    c.put({"1", "a"});
    c.put({"2", "b"});
    // Clears the save the first two puts left waiting; otherwise hasPendingSave couldn't show
    // whether the equal put scheduled one.
    c.saveNow();
    c.put({"1", "a"});
    EXPECT_FALSE(c.hasPendingSave()) << "an equal item schedules no save";
    c.put({"1", "changed"});
    EXPECT_EQ(c.items(), (QList<Item>{{"1", "changed"}, {"2", "b"}}));
    // One signal for each new item and one for the changed text; the equal put sends none.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(c.item(QStringLiteral("2")), (Item{"2", "b"}));
    // Looking up no id gives no item, so an empty selection can be passed on as it is.
    EXPECT_EQ(c.item(std::nullopt), std::nullopt);
}

TEST_F(LocalCollectionTest, RemoveClearsTheSelectionAndIgnoresUnknownIDs)
{
    // Loaded from the file rather than put, so no save is waiting when the unknown id is removed.
    write(R"([{"id": "1", "text": "first"}, {"id": "2", "text": "b"}])");
    LocalCollection<Item> c(file());
    c.remove("unknown");
    EXPECT_FALSE(c.hasPendingSave());
    c.setSelectedID(QStringLiteral("2"));
    c.remove("1");
    EXPECT_EQ(c.items(), (QList<Item>{{"2", "b"}}));
    EXPECT_EQ(c.selectedID(), QStringLiteral("2")) << "another item's selection stays";
    c.remove("2");
    EXPECT_EQ(c.selectedID(), std::nullopt);
    EXPECT_TRUE(c.hasPendingSave());
}

TEST_F(LocalCollectionTest, BurstOfChangesIsWrittenOnceAfterTheDelay)
{
    LocalCollection<Item> c(file());
    c.setSaveDelay(300ms);
    QSignalSpy saved(&c, &LocalCollectionBase::saved);
    // Ten different ids, so each put is a real change; a write for each would give ten signals
    // instead of the one awaited below.
    for (int i = 0; i < 10; ++i)
        c.put({QString::number(i), "x"});
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(c.hasPendingSave());
    ASSERT_TRUE(qb::test::waitUntil([&] { return saved.count() == 1; }, 10s));
    EXPECT_FALSE(c.hasPendingSave()) << "nothing else waits to write";
    // Read as soon as the signal was seen: by then the file must hold all ten.
    EXPECT_EQ(LocalCollection<Item>(file()).items().size(), 10);
    // Saving while a save waits writes at once; the waiting one never runs.
    c.put({"late", "x"});
    c.saveNow();
    // No events run between the call and this check, so saveNow has to write and signal before it
    // returns.
    EXPECT_EQ(saved.count(), 2);
    EXPECT_FALSE(c.hasPendingSave());
}

TEST_F(LocalCollectionTest, SavedFileIsSortedPrettyAndStable)
{
    LocalCollection<Item> c(file());
    c.put({"1", "a"});
    c.saveNow();
    const auto first = contents();
    EXPECT_TRUE(first.contains("\n"));
    EXPECT_LT(first.indexOf("\"id\""), first.indexOf("\"text\""));
    // Nothing changed in between; the bytes must depend on the items alone.
    c.saveNow();
    EXPECT_EQ(contents(), first);
    LocalCollection<Item> empty(LocalCollectionBase::fileNamed("todos.json"));
    // saveNow writes even when nothing was ever put, so the file holds an empty array instead of
    // being absent.
    empty.saveNow();
    QFile f(LocalCollectionBase::fileNamed("todos.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(json::parse(f.readAll()), QJsonValue(QJsonArray()));
}

TEST_F(LocalCollectionTest, ASaveReplacesTheFileWholeUnderAReader)
{
    LocalCollection<Item> c(file());
    c.put({"1", QString(200000, QLatin1Char('a'))});
    c.saveNow();
    const QByteArray before = contents();
    QFile reader(file());
    // Opened before the second save but read after it. A write into the same file would show up
    // here as changed bytes.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    c.put({"2", QString(200000, QLatin1Char('b'))});
    c.scheduleSave();
    QSignalSpy saved(&c, &LocalCollectionBase::saved);
    ASSERT_TRUE(qb::test::waitUntil([&] { return saved.count() == 1; }, 10s));
    // The open file is the old one, whole: the new one was renamed over it.
    EXPECT_EQ(reader.readAll(), before);
    EXPECT_EQ(LocalCollection<Item>(file()).items().size(), 2);
}

TEST_F(LocalCollectionTest, OneBadRecordCostsOnlyItselfAndTheFileIsKeptAside)
{
    const QByteArray damaged =
        R"([{"id": "1", "text": "kept"}, {"id": "2", "txet": "misspelt"}, {"id": "3", "text": "also kept"}])";
    write(damaged);
    LocalCollection<Item> c(file(), "notes");
    EXPECT_EQ(c.items(), (QList<Item>{{"1", "kept"}, {"3", "also kept"}}));
    // Only the record without "text" is lost: three in the file, two read.
    EXPECT_EQ(c.lostRecords(), 1);
    const auto problem = c.takeLoadProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains("notes")) << problem->toStdString();
    EXPECT_FALSE(c.takeLoadProblem().has_value()) << "told once";
    ASSERT_EQ(asides().size(), 1);
    // The copy is byte for byte the damaged file, so the record that didn't read can still be
    // recovered by hand.
    EXPECT_EQ(contents(QDir(folder()).filePath(asides().first())), damaged);
    c.put({"4", "new"});
    c.saveNow();
    // The two kept records and the new one. This file reads whole, so loading it sets nothing more
    // aside.
    EXPECT_EQ(LocalCollection<Item>(file()).items().size(), 3);
    EXPECT_EQ(asides().size(), 1) << "the backup stays as it was";
    EXPECT_EQ(contents(QDir(folder()).filePath(asides().first())), damaged);
}

// Two records of one id (two writers, a merge by hand): which is current
// can't be told, so neither keeps the id and both stay, each under an id of
// its own that every start gives it again; equal copies are one record.
TEST_F(LocalCollectionTest, RecordsSharingAnIdEachKeepAnIdOfTheirOwn)
{
    const QByteArray twice = R"([{"id": "1", "text": "current"}, {"id": "2", "text": "other"}, {"id": "1", "text": "stale"},
                                 {"id": "2", "text": "other"}])";
    write(twice);
    LocalCollection<Item> c(file(), "notes");
    // Four records become three: the two equal copies of "2" fold into one, while the two
    // different texts under "1" both stay.
    ASSERT_EQ(c.items().size(), 3);
    EXPECT_EQ(c.items()[0].text, "current");
    EXPECT_EQ(c.items()[1], (Item{"2", "other"}));
    EXPECT_EQ(c.items()[2].text, "stale");
    EXPECT_NE(c.items()[0].id, "1");
    EXPECT_NE(c.items()[2].id, "1");
    EXPECT_NE(c.items()[0].id, c.items()[2].id);
    EXPECT_EQ(c.lostRecords(), 1) << "the shared id";
    EXPECT_TRUE(c.takeLoadProblem().has_value());
    // Decoding the same bytes afresh must give the same ids, so they can't be random; otherwise a
    // reference to one would break at the next start.
    EXPECT_EQ(CollectionFile::decode<Item>(twice).items, c.items()) << "the same ids again";
    // The file with both is kept as it was, for the id set aside.
    ASSERT_EQ(asides().size(), 1);
    EXPECT_EQ(contents(QDir(folder()).filePath(asides().first())), twice);
    // The id given at the load works like any other: the put replaces the first record in place,
    // and the saved file still has three.
    c.put({c.items()[0].id, "edited"});
    c.saveNow();
    const auto saved = LocalCollection<Item>(file()).items();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].text, "edited");
}

TEST_F(LocalCollectionTest, AFileCutShortKeepsItsWholeRecords)
{
    // The cut falls inside a key of the third record. The brackets, braces and escaped quotes
    // within the texts must not be taken for the end of a record.
    write(R"([{"id": "1", "text": "a, b ] c"}, {"id": "2", "text": "with \"quotes\" and {braces}"}, {"id": "3", "te)");
    LocalCollection<Item> c(file());
    EXPECT_EQ(c.items(), (QList<Item>{{"1", "a, b ] c"}, {"2", "with \"quotes\" and {braces}"}}));
    EXPECT_EQ(c.lostRecords(), 1);
    EXPECT_EQ(asides().size(), 1);
}

TEST_F(LocalCollectionTest, AFileThatIsNoArrayIsKeptAsideAndNotWrittenOver)
{
    write(R"({"not": "an array"})");
    LocalCollection<Item> c(file());
    EXPECT_TRUE(c.items().isEmpty());
    // With no array there are no records to count, so the result is -1, apart from 0 for a file
    // that read whole.
    EXPECT_EQ(c.lostRecords(), -1);
    EXPECT_TRUE(c.takeLoadProblem().has_value());
    c.put({"1", "a"});
    c.saveNow();
    ASSERT_EQ(asides().size(), 1);
    EXPECT_EQ(contents(QDir(folder()).filePath(asides().first())), QByteArray(R"({"not": "an array"})"));
    EXPECT_EQ(LocalCollection<Item>(file()).items().size(), 1);
}

TEST_F(LocalCollectionTest, ASecondUnreadableFileInTheSameSecondIsKeptToo)
{
    write("first damage");
    {
        // This load sets "first damage" aside, and the save then puts a readable file in its
        // place.
        LocalCollection<Item> c(file());
        c.put({"1", "a"});
        c.saveNow();
    }
    // The names of this second and the next are taken already.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Names carry the UTC time to the second. Both this second and the next are occupied because
    // the clock may tick over before the load below.
    for (const auto &at : {now, now.addSecs(1)}) {
        QFile taken(file() + ".unreadable-" + at.toString("yyyyMMdd-HHmmss"));
        // The first copy may already have this very name; opening it for writing would empty it
        // and lose "first damage".
        if (!taken.exists()) {
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        }
    }
    write("second damage");
    LocalCollection<Item> c(file());
    c.put({"2", "b"});
    c.saveNow();
    EXPECT_EQ(LocalCollection<Item>(file()).items(), (QList<Item>{{"2", "b"}}));
    // The name chosen for the second copy can't be foretold, so the copies are told apart by
    // content; the empty placeholders are in the list too.
    QStringList kept;
    for (const auto &name : asides())
        kept.append(QString::fromUtf8(contents(QDir(folder()).filePath(name))));
    EXPECT_TRUE(kept.contains("first damage"));
    EXPECT_TRUE(kept.contains("second damage"));
}

TEST_F(LocalCollectionTest, FileThatCannotBeOpenedIsSetAsideNotReplaced)
{
    // Something that exists but cannot be read as a file (as root no file
    // mode stops a read, so a folder stands in for a file of another owner).
    ASSERT_TRUE(QDir().mkpath(file()));
    {
        QFile inside(file() + "/inside");
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    }
    LocalCollection<Item> c(file());
    EXPECT_TRUE(c.items().isEmpty());
    EXPECT_TRUE(c.takeLoadProblem().has_value());
    c.put({"1", "a"});
    c.saveNow();
    ASSERT_EQ(asides().size(), 1);
    // The folder was moved with what it held, which also freed the path for the new file.
    EXPECT_TRUE(QFile::exists(QDir(folder()).filePath(asides().first()) + "/inside"));
    EXPECT_EQ(LocalCollection<Item>(file()).items().size(), 1);
}

// A file that did not read is marked before anything writes over it, and the
// mark outlives every later start until the missing records came back and a
// write holding them reached the file; a file that can't be marked is not
// written over.
TEST_F(LocalCollectionTest, AFileThatDidNotReadStaysMarkedUntilItsRecordsCameBack)
{
    const QString mark = file() + ".missing";
    // Two degrees of damage: nothing readable at all, and one record of two lost. Both must leave
    // the same mark.
    for (const QByteArray &damaged : {QByteArray("{ not json"), QByteArray(R"([{"id": "1", "text": "kept"}, {"id": 2}])")}) {
        SCOPED_TRACE(damaged.toStdString());
        // Removed before each round, so that the mark found below can only come from this load.
        QFile::remove(mark);
        write(damaged);
        {
            LocalCollection<Item> c(file());
            EXPECT_TRUE(c.mayMissRecords());
            EXPECT_TRUE(QFile::exists(mark)) << "marked at the load, before any write";
            // This save replaces the damaged bytes with a whole file, so from here on only the
            // mark remembers that records are missing.
            c.put({"9", "new"});
            c.saveNow();
        }
        {
            LocalCollection<Item> c(file());
            EXPECT_EQ(c.lostRecords(), 0) << "the file reads whole now";
            EXPECT_TRUE(c.mayMissRecords()) << "a later start";
            c.setSaveDelay(0ms);
            // The call alone must not clear the mark: the collection loaded next from the same
            // file still finds it, because no write has happened yet.
            c.missingRecordsCameBack();
            // Gone only with a write that holds what came back.
            LocalCollection<Item> meanwhile(file());
            EXPECT_TRUE(meanwhile.mayMissRecords());
            c.put({"2", "came back"});
            QSignalSpy saved(&c, &LocalCollectionBase::saved);
            // At least one rather than exactly one, as the call above and the put may each lead to
            // a write.
            ASSERT_TRUE(qb::test::waitUntil([&] { return saved.count() >= 1; }, 10s));
            EXPECT_FALSE(c.mayMissRecords());
        }
        EXPECT_FALSE(QFile::exists(mark));
        EXPECT_FALSE(LocalCollection<Item>(file()).mayMissRecords());
    }
    // Told with nothing to write, it writes the file once to let the mark go.
    write("{ not json");
    {
        LocalCollection<Item> c(file());
        c.setSaveDelay(0ms);
        // No put follows, so the write awaited here has to come from this call itself.
        c.missingRecordsCameBack();
        QSignalSpy saved(&c, &LocalCollectionBase::saved);
        ASSERT_TRUE(qb::test::waitUntil([&] { return saved.count() >= 1; }, 10s));
        EXPECT_FALSE(c.mayMissRecords());
        EXPECT_FALSE(QFile::exists(mark));
    }
    // A whole file is never marked.
    EXPECT_FALSE(LocalCollection<Item>(file()).mayMissRecords());
    // No mark can be made (a folder in its place): the damaged file stays.
    write("{ not json");
    // A folder at this path keeps a file of that name from being made. The mark of the round
    // before is gone by now, so mkpath finds the path free.
    ASSERT_TRUE(QDir().mkpath(mark));
    {
        LocalCollection<Item> c(file());
        EXPECT_TRUE(c.mayMissRecords());
        c.put({"1", "a"});
        // The save must leave the disk alone here: the new item stays in memory, since writing it
        // would destroy the damaged file with no mark to tell of it.
        c.saveNow();
    }
    EXPECT_EQ(contents(), QByteArray("{ not json"));
}

TEST_F(LocalCollectionTest, WithoutAFileNothingIsReadOrWritten)
{
    // Without a path the collection lives in memory only; put and saveNow must still work.
    LocalCollection<Item> c(std::nullopt);
    c.put({"1", "a"});
    c.saveNow();
    EXPECT_EQ(c.items().size(), 1);
}

TEST_F(LocalCollectionTest, QuittingWritesAllThreeAtOnce)
{
    Organizer::Options options;
    options.folder = folder();
    {
        Organizer o(options);
        o.notes().put(Note::make("kept at quit"));
        o.keepAsTemplate("Dear team");
        EXPECT_TRUE(o.notes().hasPendingSave());
        o.saveAll();
        EXPECT_FALSE(o.notes().hasPendingSave());
    }
    Organizer again(options);
    ASSERT_EQ(again.notes().items().size(), 1);
    EXPECT_EQ(again.notes().items().first().text, "kept at quit");
    EXPECT_EQ(again.templates().items().size(), 1);
    EXPECT_TRUE(QFile::exists(QDir(folder()).filePath("todos.json")));
    EXPECT_FALSE(again.notes().selectedID().has_value()) << "every start begins with no selection";
}

TEST_F(LocalCollectionTest, TheFilesAreTheUsersAloneWhateverTheUmask)
{
    // Gives the permission bits alone, or -1 when stat fails, so a missing file can't pass for
    // 0600.
    const auto mode = [](const QString &p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // Under 022 a file created with the usual 0666 ends up 0644, so 0600 shows that the code asks
    // for it. The umask belongs to the whole process; it is put back before the first ASSERT of
    // this body, which could otherwise leave early and pass 022 on to later tests.
    const mode_t was = ::umask(022);
    Organizer::Options options;
    options.folder = folder();
    {
        Organizer o(options);
        o.notes().put(Note::make("a note"));
        o.keepAsTemplate("Dear team");
        o.saveAll();
    }
    for (const char *name : {"notes.json", "templates.json", "todos.json"})
        EXPECT_EQ(mode(QDir(folder()).filePath(name)), 0600) << name << " made now";

    // Left open by an earlier version: tightened when written again, and
    // so is the copy kept aside of a file that didn't read whole.
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    {
        Organizer o(options);
        o.notes().put(Note::make("another"));
        o.saveAll();
    }
    EXPECT_EQ(mode(file()), 0600) << "written again";
    // One whole record and one cut short, so the load sets a copy aside. Writing into the existing
    // file keeps its 0600, hence the chmod that follows: both the copy and the rewritten file have
    // to start from 0644.
    write("[{\"id\":\"1\",\"text\":\"a\"},{\"id\":");
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    {
        LocalCollection<Item> c(file());
        c.put({"2", "b"});
        c.saveNow();
    }
    ::umask(was);
    ASSERT_EQ(asides().size(), 1);
    EXPECT_EQ(mode(QDir(folder()).filePath(asides().first())), 0600) << "the copy kept aside";
    EXPECT_EQ(mode(file()), 0600);
}
