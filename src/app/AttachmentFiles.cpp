/*
 * Reads files into attachments under one shared size limit, and sorts those it can't take by
 * reason. The public readers differ in how they open a file: by path with links followed, or
 * relative to an open folder with links refused. Both ways end in readOpened, which checks the
 * descriptor, and collect keeps the budget across the files. The coroutines run this work on the
 * waitingJobs pool, while readInFolderNow and readSmallFileInFolder block their caller.
 */
#include "app/AttachmentFiles.h"

#include "platform/base/FileRead.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::AttachmentFiles {

namespace {

enum class Status { ok, tooLarge, unreadable };

struct FileResult {
    // Unreadable by default, so `return {}` is the failure result throughout.
    Status status = Status::unreadable;
    QByteArray data;
};

// Owns one descriptor and closes it on leaving the scope. It can't be copied, as two owners would
// close the same number twice; a negative value from a failed open is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads an opened file when it is a regular file within `budget` bytes.
// O_NONBLOCK at opening keeps a pipe from hanging the open itself.
FileResult readOpened(int fd, qint64 budget)
{
    if (fd < 0)
        return {};
    // Checked on the open descriptor, not the path, so the file examined is the one read even if
    // the path is replaced meanwhile.
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    if (st.st_size > budget)
        return {Status::tooLarge, {}};
    // The file may grow while it is read: the budget holds to the end.
    FileRead read = FileRead::toEnd(fd, budget);
    switch (read.outcome) {
    case FileRead::Outcome::read: return {Status::ok, std::move(read.bytes)};
    case FileRead::Outcome::tooLarge: return {Status::tooLarge, {}};
    case FileRead::Outcome::unreadable: break;
    }
    return {};
}

constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Each name ends in exactly one of the three lists, in the order given. Only files taken use up
// the budget: with a limit of 25,000,000, files of 10, 20 and 5 million bytes give the first (15
// million left), refuse the second and still take the third.
Outcome collect(const QStringList &names, qint64 limit, const std::function<FileResult(const QString &, qint64)> &readOne)
{
    Outcome outcome;
    qint64 left = limit;
    for (const auto &name : names) {
        auto result = readOne(name, left);
        const QString fileName = QFileInfo(name).fileName();
        switch (result.status) {
        case Status::ok: {
            left -= result.data.size();
            OutgoingAttachment a;
            a.filename = fileName;
            a.mimeType = mimeTypeForName(fileName);
            a.data = std::move(result.data);
            outcome.attachments.append(std::move(a));
            break;
        }
        case Status::tooLarge:
            outcome.tooLarge.append(fileName);
            break;
        case Status::unreadable:
            outcome.unreadable.append(fileName);
            break;
        }
    }
    return outcome;
}

FileResult readInside(int folderFd, const QString &name, qint64 budget)
{
    if (folderFd < 0 || !isPlainFileName(name))
        return {};
    // Opened relative to the folder's descriptor, so all names come from the same folder even if
    // its path is changed between two files. O_NOFOLLOW makes the open fail on a link.
    Fd fd(::openat(folderFd, QFile::encodeName(name).constData(), openFlags | O_NOFOLLOW));
    return readOpened(fd.get(), budget);
}

int openFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW);
}

} // namespace

bool isPlainFileName(const QString &name)
{
    // A null character is refused too, since the system call would end the name there and open
    // another file.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

QString mimeTypeForName(const QString &name)
{
    static const QString fallback = QStringLiteral("application/octet-stream");
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot alone makes no extension, nor does a final one: ".profile" and "notes." both
    // get the fallback.
    if (dot <= 0 || dot == name.size() - 1)
        return fallback;
    static const QMimeDatabase db;
    // Only the text after the last dot counts: "a.tar.gz" is looked up as "file.gz". The fixed
    // stem keeps the rest of the name from matching a pattern of its own.
    const auto type = db.mimeTypeForFile(QStringLiteral("file.") + name.mid(dot + 1), QMimeDatabase::MatchExtension);
    return type.isDefault() || !type.isValid() ? fallback : type.name();
}

QCoro::Task<Outcome> read(QStringList paths, qint64 limit)
{
    // The job has its own copies of the arguments, so it doesn't depend on the coroutine's frame
    // while it runs on another thread.
    auto reading = QtConcurrent::run(&waitingJobs(), [paths, limit] {
        return collect(paths, limit, [](const QString &path, qint64 budget) {
            Fd fd(::open(QFile::encodeName(path).constData(), openFlags));
            return readOpened(fd.get(), budget);
        });
    });
    co_return co_await reading;
}

Outcome readInFolderNow(const QString &folder, const QStringList &names, qint64 limit)
{
    // If the folder can't be opened, every name is reported as unreadable.
    Fd dir(openFolder(folder));
    return collect(names, limit, [&dir](const QString &name, qint64 budget) { return readInside(dir.get(), name, budget); });
}

QCoro::Task<Outcome> readInFolder(QString folder, QStringList names, qint64 limit)
{
    auto reading = QtConcurrent::run(&waitingJobs(), [folder, names, limit] { return readInFolderNow(folder, names, limit); });
    co_return co_await reading;
}

std::optional<QByteArray> readSmallFileInFolder(const QString &folder, const QString &name, qint64 limit)
{
    Fd dir(openFolder(folder));
    auto result = readInside(dir.get(), name, limit);
    if (result.status != Status::ok)
        return std::nullopt;
    return std::move(result.data);
}

} // namespace qb::AttachmentFiles
