/*
 * Exercises a settings store kept in one JSON file: which kinds of value survive a round trip, how
 * lenient and strict reads differ, and what happens when other writers, damage or a full disk get
 * in the way. Tests put several stores or a second process on the same file, or write raw bytes
 * under a store that is already open. Two rules run through them: a write takes in what others
 * have written since the last read, and a damaged file is copied aside before it is replaced.
 * Changes go out either within set() or, after writeInBackground(), later, when flush() is the
 * call that waits for them.
 */
#include "platform/userdefaults/UserDefaults.h"
#include "platform/base/KeptFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using qb::test::TempPathsTest;

namespace {

class UserDefaultsTest : public TempPathsTest {
protected:
    // The lock file and the damaged copies lie beside this file and start with its name, which is
    // why the patterns below look for defaults.json*.
    QString file() const { return root() + QStringLiteral("/defaults.json"); }
};

TEST_F(UserDefaultsTest, ValuesKeepTheirKindsAcrossReopen)
{
    // The length is given because the first byte is zero, at which a plain C string would end.
    const QByteArray bytes("\x00\x01\xff", 3);
    const Date when(789.123456789);
    {
        // This store is gone by the end of the block, so the one opened after it has to read the
        // values from the file.
        UserDefaults d(file());
        d.set("text", QStringLiteral("héllo"));
        d.set("int", 42);
        d.set("big", qint64(9007199254740993LL)); // above 2^53: must stay exact
        d.set("real", 1.0);                         // a real, even when whole
        // JSON has no number for NaN, so the value needs some other form in the file.
        d.set("nan", std::nan(""));
        d.set("flag", true);
        d.set("when", QVariant::fromValue(when));
        d.set("bytes", bytes);
        d.set("list", QStringList{"a", "b"});
        d.set("dict", QVariantMap{{"k", QVariantList{1, "x"}}});
    }
    UserDefaults d(file());
    EXPECT_EQ(d.object("text").typeId(), QMetaType::QString);
    EXPECT_EQ(d.string("text"), QStringLiteral("héllo"));
    // The width of the integer isn't kept: an int goes in and a 64-bit one comes out.
    EXPECT_EQ(d.object("int").typeId(), QMetaType::LongLong);
    // This is 2^53 + 1, which no double can hold; passing through one would turn it into
    // 9007199254740992.
    EXPECT_EQ(d.object("big").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(d.object("real").typeId(), QMetaType::Double);
    EXPECT_TRUE(std::isnan(d.object("nan").toDouble()));
    EXPECT_EQ(d.object("flag").typeId(), QMetaType::Bool);
    ASSERT_TRUE(d.date("when"));
    // Compared for equality, so the date's double must come through the text of the file without
    // losing a bit.
    EXPECT_EQ(d.date("when")->secondsSinceReferenceDate(), when.secondsSinceReferenceDate());
    EXPECT_EQ(d.data("bytes"), bytes);
    EXPECT_EQ(d.stringArray("list"), (QStringList{"a", "b"}));
    const auto dict = d.dictionary("dict");
    ASSERT_TRUE(dict);
    const auto inner = dict->value("k").toList();
    ASSERT_EQ(inner.size(), 2);
    EXPECT_EQ(inner[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(inner[1].toString(), QStringLiteral("x"));
    // Typed reads refuse other kinds.
    EXPECT_FALSE(d.string("int"));
    EXPECT_FALSE(d.stringArray("dict"));
    EXPECT_FALSE(d.data("text"));
}

TEST_F(UserDefaultsTest, TheFileAndItsFolderAreTheUsersAlone)
{
    // Gives the permission bits alone, or -1 for a path that can't be read, which matches no mode
    // expected below.
    const auto mode = [](const QString &p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // With a mask of 022 files would by default be made 0644 and folders 0755, so 0600 and 0700
    // can come only from the store. The mask belongs to the whole process and is put back after
    // the loop.
    const mode_t was = ::umask(022);
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "left loose by an earlier version" : "made now");
        const QString folder = root() + (earlier ? QStringLiteral("/old/Quillbox") : QStringLiteral("/new/Quillbox"));
        const QString path = folder + QStringLiteral("/defaults.json");
        if (earlier) {
            QDir().mkpath(folder);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"({"kept":"yes"})");
            f.close();
            ::chmod(QFile::encodeName(path).constData(), 0644);
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        }
        UserDefaults d(path);
        // Opening alone has to make the folder, or tighten an existing one, before a value is
        // written.
        EXPECT_EQ(mode(folder), 0700);
        if (earlier) {
            EXPECT_EQ(mode(path), 0600) << "tightened when opened";
        }
        d.set("url", QStringLiteral("http://127.0.0.1:8080"));
        // The write replaces the file, so the tightened mode has to be given to the new one too.
        ASSERT_TRUE(d.flush());
        EXPECT_EQ(mode(path), 0600) << "and after it is written again";
    }
    ::umask(was);
}

TEST_F(UserDefaultsTest, RemoveAndUnsupportedTypes)
{
    UserDefaults d(file());
    d.set("a", 1);
    EXPECT_TRUE(d.contains("a"));
    d.remove("a");
    EXPECT_FALSE(d.contains("a"));
    // className() returns a const char *, a type the store doesn't take: set() answers false and
    // the key stays absent.
    EXPECT_FALSE(d.set("b", QVariant::fromValue(QObject::staticMetaObject.className())));
    EXPECT_FALSE(d.contains("b"));
    UserDefaults again(file());
    EXPECT_FALSE(again.contains("a"));
}

// One stored value and what the three lenient reads must make of it.
struct LenientCase {
    const char *name;
    QVariant stored;
    bool asBool;
    qint64 asInt;
    double asReal;
};

TEST_F(UserDefaultsTest, LenientReadsFollowThePlatform)
{
    // Numbers are true unless zero, and the integer read cuts the fraction: 0.5 is true but gives
    // 0. Text is read by the number it starts with, after any blanks, so "  -12.5xyz" gives -12
    // and -12.5. YES and true are true without being numbers. Data and lists give false and 0,
    // whatever they hold.
    const LenientCase cases[] = {
        {"missing", QVariant(), false, 0, 0},
        {"true", true, true, 1, 1},
        {"one", 1, true, 1, 1},
        {"two", 2, true, 2, 2},
        {"half", 0.5, true, 0, 0.5},
        {"YES", QStringLiteral("YES"), true, 0, 0},
        {"NO", QStringLiteral("NO"), false, 0, 0},
        {"true text", QStringLiteral("true"), true, 0, 0},
        {"number text", QStringLiteral("  -12.5xyz"), true, -12, -12.5},
        {"zero text", QStringLiteral("000"), false, 0, 0},
        {"data", QByteArray("1"), false, 0, 0},
        {"list", QVariantList{1}, false, 0, 0},
    };
    UserDefaults d(file());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one key and each replaces the value before it; the row for a missing value
        // comes first, while the key is still unset.
        d.set("k", c.stored);
        EXPECT_EQ(d.boolLenient("k"), c.asBool);
        EXPECT_EQ(d.integerLenient("k"), c.asInt);
        EXPECT_DOUBLE_EQ(d.realLenient("k"), c.asReal);
    }
}

TEST_F(UserDefaultsTest, StrictReadsTakeOnlyExactValues)
{
    UserDefaults d(file());
    d.set("b1", 1);
    d.set("b2", 2);
    d.set("bs", QStringLiteral("YES"));
    d.set("bb", false);
    d.set("i", 12.0);
    d.set("f", 12.5);
    d.set("s", QStringLiteral("18"));
    // Strict reads convert only where nothing is lost: 1 is a bool but 2 is not, and 12.0 is the
    // integer 12 while 12.5 is none. Text is refused even when it spells a number. A refusal gives
    // nullopt, just as an absent key does.
    EXPECT_EQ(d.boolStrict("b1"), true);
    EXPECT_EQ(d.boolStrict("b2"), std::nullopt);
    EXPECT_EQ(d.boolStrict("bs"), std::nullopt);
    EXPECT_EQ(d.boolStrict("bb"), false);
    EXPECT_EQ(d.integerStrict("i"), 12);
    EXPECT_EQ(d.integerStrict("f"), std::nullopt);
    EXPECT_EQ(d.integerStrict("s"), std::nullopt);
    EXPECT_EQ(d.realStrict("b1"), 1.0);
    EXPECT_EQ(d.realStrict("s"), std::nullopt);
    EXPECT_EQ(d.integerStrict("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, TwoStoresOverOneFileLoseNothing)
{
    UserDefaults a(file());
    UserDefaults b(file());
    a.set("fromA", 1);
    b.set("fromB", 2); // b has not reloaded yet: its write must re-read first
    // Now it is a that is behind: it has to take in fromB before it writes, or its older picture
    // of the file would wipe that key out.
    a.set("fromA2", 3);
    UserDefaults c(file());
    EXPECT_EQ(c.keys(), (QStringList{"fromA", "fromA2", "fromB"}));
}

TEST_F(UserDefaultsTest, NoticesTheOtherWritersChangesPerKey)
{
    UserDefaults a(file());
    UserDefaults b(file());
    a.set("same", 1);
    // Set up after the write of "same", so a signal for that key could only come from taking in
    // b's change, which left it alone.
    QSignalSpy spy(&a, &UserDefaults::valueChanged);
    b.set("fromB", QStringLiteral("x"));
    // reload() is not called: a has to notice the other store's write by itself during the wait.
    ASSERT_TRUE(qb::test::waitUntil([&] { return a.contains("fromB"); }));
    EXPECT_EQ(a.string("fromB"), QStringLiteral("x"));
    bool sawOther = false;
    for (const auto &args : spy)
        if (args.at(0).toString() == QLatin1String("fromB"))
            sawOther = true;
    EXPECT_TRUE(sawOther);
    for (const auto &args : spy)
        EXPECT_NE(args.at(0).toString(), QLatin1String("same"));
}

TEST_F(UserDefaultsTest, OwnWriteSignalsOnlyRealChanges)
{
    UserDefaults a(file());
    QSignalSpy spy(&a, &UserDefaults::valueChanged);
    a.set("k", 1);
    a.set("k", 1);
    a.set("k", 2);
    a.remove("k");
    a.remove("k");
    // The three are the first 1, the change to 2 and the removal. Setting 1 again and removing an
    // absent key say nothing.
    EXPECT_EQ(spy.count(), 3);
}

// A write replaces the file by rename, so its inode tells whether one happened.
TEST_F(UserDefaultsTest, AValueTheFileHoldsIsNotWrittenAgain)
{
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(file()).constData(), &st) == 0 ? qint64(st.st_ino) : qint64(-1);
    };
    UserDefaults a(file());
    EXPECT_TRUE(a.remove("absent"));
    EXPECT_EQ(inode(), -1) << "removing what isn't there makes no file";
    ASSERT_TRUE(a.set("k", 1));
    ASSERT_TRUE(a.set("list", QStringList{"x"}));
    const qint64 written = inode();
    ASSERT_NE(written, -1);
    EXPECT_TRUE(a.set("k", 1));
    // Values are compared as they are stored, not by C++ type: an int and a qint64 of 1 are the
    // same, and so are a QStringList and a QVariantList with the same text.
    EXPECT_TRUE(a.set("k", qint64(1)));
    EXPECT_TRUE(a.set("list", QVariantList{QStringLiteral("x")}));
    EXPECT_TRUE(a.remove("absent"));
    EXPECT_EQ(inode(), written);

    // The same value as this store last saw, but another writer changed it
    // since: it is written.
    UserDefaults b(file());
    ASSERT_TRUE(b.set("k", 2));
    EXPECT_TRUE(a.set("k", 1));
    // Read through a fresh store, since a held 1 in memory all along and would say so even if
    // nothing had been written.
    EXPECT_EQ(UserDefaults(file()).integerStrict("k"), 1);
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideBeforeTheFirstWrite)
{
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    UserDefaults d(file());
    // Text that isn't JSON gives an empty store rather than an error, so what was in the file can
    // be saved only by the copy made on writing.
    EXPECT_TRUE(d.keys().isEmpty());
    d.set("k", 1);
    const auto aside = QDir(root()).entryList({"defaults.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile f(root() + "/" + aside.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{ not json"));
    UserDefaults again(file());
    EXPECT_EQ(again.keys(), QStringList{"k"});
}

TEST_F(UserDefaultsTest, EntriesOfUnknownKindSurviveWrites)
{
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An entry wraps its value in an object that names the kind. The kind "uuid" is not known
        // to the store, so the key is hidden from reads, but its JSON has to be carried along when
        // the file is written.
        f.write(R"({"future": {"uuid": "abc"}, "ok": {"integer": 5}})");
    }
    UserDefaults d(file());
    EXPECT_FALSE(d.contains("future"));
    EXPECT_EQ(d.integerStrict("ok"), 5);
    d.set("k", 1);
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"uuid\""));
}

// Another writer's change that keeps the file's inode, size and time (an
// inode reused within one clock tick looks the same) must still be seen.
TEST_F(UserDefaultsTest, ChangeKeepingSizeAndTimeIsNotLost)
{
    UserDefaults a(file());
    a.set("k", 1);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &before), 0);
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Relies on the file having one space after the colon. Swapping the digit 1 for 2 changes
        // the value without changing the length.
        const qsizetype at = bytes.indexOf("\"integer\": 1");
        ASSERT_GE(at, 0);
        bytes[at + qsizetype(strlen("\"integer\": "))] = '2';
        // Writing the same number of bytes over the old ones, in the same open file, keeps both
        // inode and size.
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts the access and modification times back to the nanosecond. The inode's change time can't
    // be set this way and does move.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file()).constData(), times, 0), 0);

    a.reload();
    EXPECT_EQ(a.integerStrict("k"), 2);
    // Writing another key has to carry the 2 along and not bring back the 1 that this store wrote
    // itself.
    a.set("other", 1);
    UserDefaults check(file());
    EXPECT_EQ(check.integerStrict("k"), 2);
    EXPECT_EQ(check.integerStrict("other"), 1);
}

// Damaged files as a crash or a full disk leaves them: nothing readable is
// invented, and the damaged bytes are kept aside, never overwritten.
TEST_F(UserDefaultsTest, DamagedFilesAreKeptAsideWhole)
{
    const QByteArray whole = R"({"a": {"integer": 1}, "b": {"string": "x"}})";
    // Half of the text ends inside the JSON and can't be parsed. The array is valid JSON but still
    // counts as damaged, because the top level has to be an object.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut short", whole.left(whole.size() / 2)},
        {"not an object", R"([{"integer": 1}])"},
        {"zero bytes in place of text", QByteArray(16, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears away the copies of the row before as well, so that the count of one below speaks
        // for this row alone.
        for (const auto &name : QDir(root()).entryList({"defaults.json*"}))
            QFile::remove(root() + "/" + name);
        {
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        UserDefaults d(file());
        EXPECT_TRUE(d.keys().isEmpty());
        EXPECT_TRUE(d.set("k", 1));
        EXPECT_TRUE(d.set("k2", 2)); // the second write must not set the new file aside
        const auto aside = QDir(root()).entryList({"defaults.json.unreadable-*"});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(root() + "/" + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Holds for the empty file too: it gets a copy of its own, with nothing in it.
        EXPECT_EQ(kept.readAll(), c.bytes);
        UserDefaults again(file());
        EXPECT_EQ(again.keys(), (QStringList{"k", "k2"}));
    }
}

// A file damaged while both are running is kept aside once, and a copy set
// aside earlier in the same second is not replaced.
TEST_F(UserDefaultsTest, EarlierCopiesKeptAsideSurvive)
{
    UserDefaults d(file());
    d.set("k", 1);
    // The two texts differ so that the copies can be told apart afterwards by what they contain.
    for (const QByteArray &damage : {QByteArray("{ first"), QByteArray("{ second")}) {
        {
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(damage);
        }
        d.reload();
        EXPECT_EQ(d.integerStrict("k"), 1) << "what was read before is kept in memory";
        // Memory already holds 1 but the damaged file doesn't, so this must not be skipped as
        // unchanged: it is the write that sets the damage aside and makes the file whole again.
        d.set("k", 1);
    }
    QStringList kept;
    for (const auto &name : QDir(root()).entryList({"defaults.json.unreadable-*"})) {
        QFile f(root() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        kept.append(QString::fromLatin1(f.readAll()));
    }
    // The copies are listed by name, which needn't follow the order of the damage, so their
    // contents are sorted before comparing.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"{ first", "{ second"}));
    UserDefaults again(file());
    EXPECT_EQ(again.integerStrict("k"), 1);
}

// Two processes: this binary re-run as a child that writes its own keys
// while the parent writes others.
TEST(UserDefaultsChild, Writer)
{
    // The variable both carries the path and marks the run as a child; in an ordinary run of the
    // tests it is unset and the test is skipped.
    const auto path = qEnvironmentVariable("QB_DEFAULTS_CHILD_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "only run as the child of TwoProcessesLoseNothing";
    UserDefaults d(path);
    // Only the presence of the variable counts, not its value.
    if (qEnvironmentVariableIsSet("QB_DEFAULTS_CHILD_BEHIND"))
        d.writeInBackground();
    for (int i = 0; i < 100; ++i)
        d.set(QStringLiteral("child.%1").arg(i), i);
}

TEST_F(UserDefaultsTest, TwoProcessesLoseNothing)
{
    // Each writing at once, and each writing in the background (written
    // when the store goes at the latest).
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "in the background" : "at once");
        // Clears the keys of the first round, which would otherwise let the second pass without
        // writing anything.
        QFile::remove(file());
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QB_DEFAULTS_CHILD_FILE", file());
        if (behind)
            env.insert("QB_DEFAULTS_CHILD_BEHIND", "1");
        child.setProcessEnvironment(env);
        // The filter limits the child to the Writer test, and the environment set above gets it
        // past its skip.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UserDefaultsChild.Writer"});
        ASSERT_TRUE(child.waitForStarted());
        {
            UserDefaults d(file());
            if (behind)
                d.writeInBackground();
            for (int i = 0; i < 100; ++i) {
                d.set(QStringLiteral("parent.%1").arg(i), i);
                // A key just set has to read back at once, whether or not it has reached the file
                // and whatever the child has written in between.
                EXPECT_EQ(d.integerStrict(QStringLiteral("parent.%1").arg(i)), i);
            }
        }
        // The parent's store went with the block above and the child is waited for here, so both
        // have written their last change before the check opens the file.
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        UserDefaults check(file());
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(check.integerStrict(QStringLiteral("parent.%1").arg(i)), i);
            EXPECT_EQ(check.integerStrict(QStringLiteral("child.%1").arg(i)), i);
        }
    }
}

// A change not yet written (the writer waits for the other process's lock)
// stays over what a read of the file says, and goes into the file as it is
// then, beside the other process's change.
TEST_F(UserDefaultsTest, AChangeWaitingToBeWrittenStaysOverTheFile)
{
    UserDefaults a(file());
    // Written at once, so the file exists before the store is switched to writing in the
    // background.
    a.set("k", 0);
    a.writeInBackground();
    // Takes the lock the store's writer needs, as another process would. A flock() lock belongs to
    // the open file and not to the process, so it holds off a writer in this same process too.
    const int lock = ::open(QFile::encodeName(file() + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    QSignalSpy spy(&a, &UserDefaults::valueChanged);
    EXPECT_TRUE(a.set("k", 1));
    // The store has never seen this key, but the removal must still be remembered, as the key
    // turns up in the file below. Nothing changes for readers yet, so the signal count stays at
    // one.
    EXPECT_TRUE(a.remove("gone"));
    EXPECT_EQ(a.integerStrict("k"), 1);
    ASSERT_EQ(spy.count(), 1);
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"k": {"integer": 0}, "gone": {"integer": 3}, "other": {"integer": 5}})");
    }
    a.reload();
    EXPECT_EQ(a.integerStrict("k"), 1);
    EXPECT_FALSE(a.contains("gone"));
    EXPECT_EQ(a.integerStrict("other"), 5);
    QStringList announced;
    for (const auto &args : spy)
        announced.append(args.at(0).toString());
    // "k" was announced by set() and "other" by the reload. "gone" is not announced, because the
    // waiting removal hides it.
    EXPECT_EQ(announced, (QStringList{"k", "other"}));
    ::flock(lock, LOCK_UN);
    ::close(lock);
    // Comes after the unlock, since the writer can't finish while the lock is held.
    EXPECT_TRUE(a.flush());
    UserDefaults check(file());
    EXPECT_EQ(check.keys(), (QStringList{"k", "other"}));
    EXPECT_EQ(check.integerStrict("k"), 1);
}

// Written in the background, a damaged file is kept aside as a write at
// once keeps it, and what this process holds replaces it.
TEST_F(UserDefaultsTest, AWriteInTheBackgroundKeepsADamagedFileAside)
{
    {
        UserDefaults before(file());
        before.set("kept", 1);
    }
    // Reads "kept" while the file is still whole. Once the damage is done, memory is the one place
    // that still has it.
    UserDefaults d(file());
    d.writeInBackground();
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ damaged");
    }
    d.set("k", 2);
    EXPECT_TRUE(d.flush());
    const auto aside = QDir(root()).entryList({"defaults.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(root() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ damaged"));
    UserDefaults again(file());
    // "kept" is back although only "k" was set: the new file is written from all that memory
    // holds, not just from the last change.
    EXPECT_EQ(again.keys(), (QStringList{"k", "kept"}));
}

// A disk that fills part way through a write while `full`: the first bytes
// go, the rest fail for want of room.
struct FillingDisk {
    std::atomic<bool> full = false;
    // While full is off this is a plain write(). Once it is on, the first call takes at most 7
    // bytes and returns that short count, and later calls fail with ENOSPC. A writer therefore
    // meets a short write first and the error only when it tries to go on. The lambda holds the
    // address of this object, which has to outlive the stores that were given its writes.
    FileWrites writes{[this](int fd, const char *data, std::size_t size) -> ssize_t {
                          if (!full)
                              return ::write(fd, data, size);
                          if (taken) {
                              errno = ENOSPC;
                              return -1;
                          }
                          taken = true;
                          return ::write(fd, data, std::min<std::size_t>(size, 7));
                      },
                      {}};
    std::atomic<bool> taken = false;
    // taken is cleared before full goes on, so a writer on another thread that sees the disk full
    // still gets its one short write.
    void fill()
    {
        taken = false;
        full = true;
    }
};

// "(none)" tells a file that can't be opened from an empty one when contents are compared.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// The settings on a disk that fills: the file keeps what it held, byte for
// byte, the change stays in memory and goes out once there is room.
TEST_F(UserDefaultsTest, AFullDiskLeavesTheSettingsFileAsItWas)
{
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "written in the background" : "written at once");
        for (const auto &name : QDir(root()).entryList({"defaults.json*"}))
            QFile::remove(root() + "/" + name);
        FillingDisk disk;
        {
            // The disk still has room here, so this store gives the file the contents that must
            // survive.
            UserDefaults d(file(), nullptr, &disk.writes);
            d.set("accounts", QStringList{"ann@example.com", "ben@example.com"});
            d.set("theme", QStringLiteral("dark"));
        }
        const QByteArray before = bytesOf(file());
        ASSERT_TRUE(before.contains("ben@example.com"));
        UserDefaults d(file(), nullptr, &disk.writes);
        QSignalSpy told(&d, &UserDefaults::diskFullChanged);
        if (behind)
            d.writeInBackground();
        disk.fill();
        const bool set = d.set("newMail", 3);
        // Writing at once, set() itself reports the failure. In the background set() returns
        // before the write is tried, so it is flush() that has to report it.
        EXPECT_TRUE(behind ? !d.flush() : !set);
        EXPECT_TRUE(d.diskIsFull());
        EXPECT_EQ(bytesOf(file()), before);
        // What did fit on the disk must not stay behind in a temporary file, hidden or not.
        EXPECT_TRUE(QDir(root()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(d.integerStrict("newMail"), 3);
        {
            UserDefaults reader(file());
            EXPECT_EQ(reader.keys(), (QStringList{"accounts", "theme"}));
        }
        disk.full = false;
        // Setting a different key has to bring out newMail as well, which has been waiting in
        // memory since the disk filled.
        EXPECT_TRUE(d.set("theme", QStringLiteral("light")));
        EXPECT_TRUE(d.flush());
        EXPECT_FALSE(d.diskIsFull());
        if (!behind) { // told on the writer's own thread otherwise
            // One signal when the disk filled and one when a write got through again, carrying
            // true and then false.
            ASSERT_EQ(told.size(), 2);
            EXPECT_TRUE(told[0][0].toBool());
            EXPECT_FALSE(told[1][0].toBool());
        }
        UserDefaults after(file());
        EXPECT_EQ(after.keys(), (QStringList{"accounts", "newMail", "theme"}));
        EXPECT_EQ(after.string("theme"), QStringLiteral("light"));
    }
}

// An emptied or cut-short settings file is not a first run while a copy set
// aside earlier still holds the settings.
TEST_F(UserDefaultsTest, AnEmptiedFileGivesWayToTheCopySetAside)
{
    const QByteArray whole = R"({"accounts": {"array": [{"string": "ann@example.com"}]}, "theme": {"string": "dark"}})";
    // The first 30 bytes end inside the accounts entry, so not even one setting can be read from
    // them.
    for (const QByteArray &damaged : {QByteArray(), whole.left(30)}) {
        SCOPED_TRACE(damaged.isEmpty() ? "empty" : "cut short");
        for (const auto &name : QDir(root()).entryList({"defaults.json*"}))
            QFile::remove(root() + "/" + name);
        // A failed assertion in here leaves only the lambda, not the test.
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            QFile f(root() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // The names carry dates. The newest copy is empty and the oldest is damaged, so the store
        // has to look past the newest and settle on the one between them, which can be read whole.
        put("defaults.json.unreadable-20260101-101010", "{ older damage");
        put("defaults.json.unreadable-20261231-235959", whole);
        put("defaults.json.unreadable-20270102-080000", QByteArray());
        put("defaults.json", damaged);
        UserDefaults d(file());
        EXPECT_EQ(d.keys(), (QStringList{"accounts", "theme"}));
        EXPECT_FALSE(d.flush()) << "the file lacks them until written";
        // Up to here the recovered settings are only in memory; this write puts them into the file
        // together with the new key.
        EXPECT_TRUE(d.set("newMail", 1));
        UserDefaults again(file());
        EXPECT_EQ(again.keys(), (QStringList{"accounts", "newMail", "theme"}));
        EXPECT_EQ(again.string("theme"), QStringLiteral("dark"));
    }
}

} // namespace
