// The one writer of new private files: the attachment cache and the files
// the message view saves both write through it.

#include "platform/base/Error.h"
#include "platform/base/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits, and a path that can't be read gives 0, which no expected mode here equals.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The marker text keeps a file that can't be opened from passing for an empty one.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(PrivateFileTest, WritesANewFileForItsOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const mode_t before = ::umask(0);   // a lax umask must not open the file to others
    // The result is held until the umask is put back: the mask belongs to the whole process, and a
    // failed ASSERT returns from the test at once.
    const bool written = PrivateFile::writeNew(path, "hello", QStringLiteral("failed"));
    ::umask(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(contents(path), QByteArray("hello"));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    ASSERT_TRUE(PrivateFile::writeNew(dir.filePath(QStringLiteral("empty")), {}, QStringLiteral("failed")));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("empty"))).size(), 0);
}

TEST(PrivateFileTest, LeavesWhatIsThereAlone)
{
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("taken"));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    // Nothing is ever made at this path, so the link dangles. A plain creating open would follow
    // it and make the target; the last check below would then find that file.
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const struct {
        const char *what;
        QString path;
    } cases[] = {{"a file", taken}, {"a link to nothing", link}};
    // A name already taken is an ordinary false, not an Error, even when it is a link that leads
    // nowhere.
    for (const auto &c : cases)
        EXPECT_FALSE(PrivateFile::writeNew(c.path, "new", QStringLiteral("failed"))) << c.what;
    EXPECT_EQ(contents(taken), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(target)) << "written through the link";
}

TEST(PrivateFileTest, AFailedWriteRemovesTheFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString unwritable = dir.filePath(QStringLiteral("no such folder/a"));
    try {
        PrivateFile::writeNew(unwritable, "x", QStringLiteral("The file couldn't be saved."));
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.userMessage(), QStringLiteral("The file couldn't be saved."));
        EXPECT_TRUE(e.detail().startsWith(u"file could not be made")) << e.detail().toStdString();
    }
    // A file size limit makes the write itself fail part of the way.
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops, so the old one can be restored without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString path = dir.filePath(QStringLiteral("big"));
    bool threw = false;
    try {
        // 10000 bytes against a limit of 4096: the file is already made and can hold its first
        // 4096 bytes when writing fails.
        PrivateFile::writeNew(path, QByteArray(10000, 'x'), QStringLiteral("failed"));
    } catch (const Error &e) {
        // Noted here and checked only after the limit and the handler are restored, since both
        // hold for the whole process.
        threw = true;
        EXPECT_TRUE(e.detail().startsWith(u"file could not be written")) << e.detail().toStdString();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_FALSE(QFileInfo::exists(path)) << "a half-written file stays";
}
