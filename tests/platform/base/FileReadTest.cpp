// Reading an open file to its end, as the MCP server reads the files an
// agent names and its own folder's records.

#include "platform/base/FileRead.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace qb;

namespace {

void ignoreSignal(int) {}

} // namespace

TEST(FileReadTest, ReadsToTheEndWithinTheLimit)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("f")));
    const QByteArray bytes(200'000, 'x');   // more than one read's buffer
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    struct Case {
        qint64 limit;
        FileRead::Outcome outcome;
    };
    for (const Case &c : {Case{bytes.size(), FileRead::Outcome::read}, Case{bytes.size() - 1, FileRead::Outcome::tooLarge}}) {
        const int fd = ::open(path.constData(), O_RDONLY);
        const FileRead read = FileRead::toEnd(fd, c.limit);
        ::close(fd);
        EXPECT_EQ(read.outcome, c.outcome) << c.limit;
        EXPECT_EQ(read.bytes, c.outcome == FileRead::Outcome::read ? bytes : QByteArray()) << c.limit;
    }
    EXPECT_EQ(FileRead::toEnd(-1, 10).outcome, FileRead::Outcome::unreadable);
}

// A signal that breaks off a read (one without SA_RESTART) loses nothing.
TEST(FileReadTest, ReadsOnAfterASignal)
{
    struct sigaction action{}, before{};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pthread_t reader = ::pthread_self();
    std::atomic<bool> reading = false;
    std::thread writer([&] {
        while (!reading)
            std::this_thread::yield();
        // Signals while the reader waits on the empty pipe, then the bytes.
        for (int i = 0; i < 50; ++i) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(::write(fds[1], "after", 5), 5);
        ::close(fds[1]);
    });
    reading = true;
    const FileRead read = FileRead::toEnd(fds[0], 100);
    writer.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(read.outcome, FileRead::Outcome::read);
    EXPECT_EQ(read.bytes, QByteArray("after"));
}
