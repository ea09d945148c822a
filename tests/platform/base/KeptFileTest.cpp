// Files the app keeps are replaced whole or not at all: a disk that fills
// part way through a write, or at the flush, or one that drops bytes it said
// it took, leaves the old file as it was.

#include "platform/base/KeptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

QByteArray bytesAt(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

mode_t modeAt(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A disk with `room` bytes left: a write past it takes what fits, the next fails.
FileWrites diskWithRoom(std::size_t room)
{
    auto left = std::make_shared<std::size_t>(room);
    FileWrites w;
    w.write = [left](int fd, const char *data, std::size_t size) -> ssize_t {
        if (*left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(size, *left);
        *left -= n;
        return ::write(fd, data, n);
    };
    return w;
}

} // namespace

TEST(KeptFileTest, AFailedWriteLeavesTheOldFileByteForByte)
{
    const QByteArray old = "{\n    \"accounts\": \"Ann and Ben\"\n}\n";
    const QByteArray replacement(64 * 1024, 'n');
    FileWrites noFlush;
    noFlush.sync = [](int) {
        errno = ENOSPC;
        return -1;
    };
    FileWrites takesNothing;
    takesNothing.write = [](int, const char *, std::size_t) -> ssize_t { return 0; };
    // Says it took everything, keeps a tenth: what QSaveFile trusted on a full disk.
    FileWrites drops;
    drops.write = [](int fd, const char *data, std::size_t size) -> ssize_t {
        const auto wrote = ::write(fd, data, std::max<std::size_t>(1, size / 10));
        return wrote < 0 ? wrote : ssize_t(size);
    };
    const FileWrites fullAtOnce = diskWithRoom(0);
    const FileWrites fullPartWay = diskWithRoom(5000);
    const struct {
        const char *what;
        const FileWrites *writes;
        bool full;
    } cases[] = {
        {"full at the first byte", &fullAtOnce, true},
        {"full part way", &fullPartWay, true},
        {"a write takes nothing", &takesNothing, true},
        {"no room at the flush", &noFlush, true},
        {"bytes dropped unsaid", &drops, false},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        put(path, old);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        const KeptFileOutcome outcome = writeKeptFile(path, replacement, {false, c.writes});
        EXPECT_FALSE(outcome.written()) << c.what;
        EXPECT_EQ(outcome.diskFull(), c.full) << c.what << ": " << outcome.reason.toStdString();
        EXPECT_FALSE(outcome.reason.isEmpty()) << c.what;
        EXPECT_EQ(bytesAt(path), old) << c.what;
        EXPECT_EQ(modeAt(path), mode_t(0640)) << c.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"})
            << c.what << ": the new file was left behind";
    }
}

TEST(KeptFileTest, AWholeWriteReplacesTheFileKeepingItsModeOrMakingItPrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.json"));
    put(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QByteArray bytes(100000, 'x');
    ASSERT_TRUE(writeKeptFile(path, bytes).written());
    EXPECT_EQ(bytesAt(path), bytes);
    EXPECT_EQ(modeAt(path), mode_t(0640));

    ASSERT_TRUE(writeKeptFile(path, "mine", {true}).written());
    EXPECT_EQ(bytesAt(path), QByteArray("mine"));
    EXPECT_EQ(modeAt(path), mode_t(0600));

    const QString fresh = dir.filePath(QStringLiteral("fresh.json"));
    const mode_t before = ::umask(0);
    const bool written = writeKeptFile(fresh, "", {true}).written();
    ::umask(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(QFileInfo(fresh).size(), 0);
    EXPECT_EQ(modeAt(fresh), mode_t(0600));

    // A link is replaced, never written through.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    put(elsewhere, "theirs");
    const QString link = dir.filePath(QStringLiteral("link.json"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(writeKeptFile(link, "ours").written());
    EXPECT_EQ(bytesAt(elsewhere), QByteArray("theirs"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(bytesAt(link), QByteArray("ours"));

    // A name as long as the folder allows.
    const QString longest = dir.filePath(QString(250, QLatin1Char('n')) + QStringLiteral(".eml"));
    ASSERT_TRUE(writeKeptFile(longest, "whole").written());
    EXPECT_EQ(bytesAt(longest), QByteArray("whole"));

    const KeptFileOutcome nowhere = writeKeptFile(dir.filePath(QStringLiteral("no folder/x.json")), "x");
    EXPECT_FALSE(nowhere.written());
    EXPECT_EQ(nowhere.error, ENOENT);
}

// The one loop every write of whole bytes goes through: a signal is gone on
// from, a full pipe waited for, and a write that takes nothing is a full disk.
TEST(KeptFileTest, EveryByteIsWrittenThroughSignalsAndFullPipes)
{
    int signalled = 0;
    FileWrites interrupted;
    interrupted.write = [&signalled](int fd, const char *data, std::size_t size) -> ssize_t {
        if (signalled++ % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(size, 3));
    };
    FileWrites nothingTaken;
    nothingTaken.write = [](int, const char *, std::size_t) -> ssize_t { return 0; };

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(writeEveryByte(ends[1], QByteArray("interrupted"), &interrupted), 0);
    char back[11];
    ASSERT_EQ(::read(ends[0], back, sizeof back), ssize_t(sizeof back));
    EXPECT_EQ(QByteArray(back, sizeof back), QByteArray("interrupted"));
    EXPECT_EQ(writeEveryByte(ends[1], QByteArray("x"), &nothingTaken), ENOSPC);

    // A megabyte into a pipe that holds far less and would block: written
    // whole as the other end reads.
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    const QByteArray big(1 << 20, 'q');
    QByteArray got;
    std::thread reader([&] {
        char chunk[8192];
        while (got.size() < big.size()) {
            const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            got.append(chunk, n);
        }
    });
    EXPECT_EQ(writeEveryByte(ends[1], big), 0);
    reader.join();
    EXPECT_EQ(got, big);
    ::close(ends[0]);
    ::close(ends[1]);
}
