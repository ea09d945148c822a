/*
 * Keeps requests and their answers as files in a folder private to the user, with a log, a list of
 * answered ids and the app's process id beside it. A request saved under its id stays in pending
 * until an answer with the same id can be read; removeStale later clears out whatever has lain in
 * the folder for more than a day. Ids become file names only after requestFile accepts their form.
 * The functions hold no state between calls: everything is read afresh from disk, so separate
 * processes see the same picture.
 */
#include "mcp/MCPFolder.h"

#include "platform/base/AppPaths.h"
#include "platform/base/FileRead.h"
#include "platform/base/KeptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::MCPFolder {

namespace {

// Holds an exclusive lock on "<log>.lock" while appending or trimming, so a
// trim in one process never drops a line the other is appending.
class LogLock {
public:
    // The lock has a file of its own, so it stays in place when clearLog unlinks the log. The MCP
    // folder must exist beforehand, since open creates the file but not its folder. flock waits
    // until another holder lets go.
    LogLock()
    {
        m_fd = ::open((logFile() + QStringLiteral(".lock")).toLocal8Bit().constData(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~LogLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }

private:
    // Stays -1 when the lock file could not be opened, which tells the destructor there is nothing
    // to release.
    int m_fd = -1;
};

// Runs with LogLock held, because it reads the whole log and writes it back: a line appended
// between the two steps would be lost.
void trimLog()
{
    struct stat st{};
    if (::lstat(logFile().toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // The size is tested first, so most appends cost one lstat and no reading. A log of many short
    // lines may hold more than 1000 of them until it passes 512000 bytes.
    if (st.st_size <= 512000)
        return;
    const auto bytes = readFile(logFile(), 1 << 30);
    if (!bytes)
        return;
    auto pieces = bytes->split('\n');
    pieces.removeAll(QByteArray());
    if (pieces.size() > 1000)
        pieces = pieces.mid(pieces.size() - 1000);
    // The closing newline matters: the next append would otherwise run on from the last kept entry
    // and spoil both.
    writeAtomically(logFile(), pieces.join('\n') + '\n');
}

} // namespace

QString dataRoot()
{
    return AppPaths::applicationSupport();
}

QString mcp()
{
    return dataRoot() + QStringLiteral("/MCP");
}

QString requests()
{
    return mcp() + QStringLiteral("/Requests");
}

QString logFile()
{
    return mcp() + QStringLiteral("/log.json");
}

QString pidFile()
{
    return mcp() + QStringLiteral("/app.pid");
}

// Makes the folder if needed, then judges what is really there: lstat does not follow a link, so a
// link to a folder is refused, as is a folder owned by another user. The result of mkpath is not
// needed, since a folder that could not be made fails the lstat.
bool makePrivateFolder(const QString &path)
{
    QDir().mkpath(path);
    struct stat st{};
    const auto local = path.toLocal8Bit();
    if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Narrows a folder that already existed with wider rights, such as 0755, to its owner alone.
    if ((st.st_mode & 0777) != 0700)
        ::chmod(local.constData(), 0700);
    return true;
}

bool ensureRequests()
{
    // The outer folder comes first: mkpath on the inner one would create it too, but without
    // checking its owner and rights.
    return makePrivateFolder(mcp()) && makePrivateFolder(requests());
}

// The gate for ids that come from outside: only hex digits grouped 8-4-4-4-12 are put into a path,
// so an id with a slash or dots gives none. The letter case is kept in the file name, whereas the
// list of answered ids is in lower case.
std::optional<QString> requestFile(const QString &id)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!uuid.match(id).hasMatch())
        return std::nullopt;
    return requests() + QLatin1Char('/') + id + QStringLiteral(".json");
}

std::optional<QString> answerFile(const QString &id)
{
    if (!requestFile(id))
        return std::nullopt;
    return requests() + QLatin1Char('/') + id + QStringLiteral(".answer.json");
}

std::optional<QByteArray> readFile(const QString &path, qint64 limit)
{
    // O_NOFOLLOW makes a link at the end of the path fail to open, and O_NONBLOCK keeps the open
    // from hanging on a named pipe that has no writer.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Type and size are taken from the open descriptor, not the path, so they describe the very
    // file that is read even if the name is replaced meanwhile.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    FileRead read = FileRead::toEnd(fd, limit);
    ::close(fd);
    if (read.outcome != FileRead::Outcome::read)
        return std::nullopt;
    return std::move(read.bytes);
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    return writeKeptFile(path, bytes, {true}).written();
}

void saveRequest(const MCPRequest &request)
{
    if (!ensureRequests())
        throw Error(QStringLiteral("Quillbox could not make its requests folder."), requests());
    const auto file = requestFile(request.id);
    if (!file)
        throw Error(QStringLiteral("The request has no usable id."), request.id);
    if (!writeAtomically(*file, request.encode()))
        throw Error(QStringLiteral("Quillbox could not write the request."), *file);
}

bool saveAnswer(const MCPAnswer &answer)
{
    ensureRequests();
    const auto file = answerFile(answer.id);
    return file && writeAtomically(*file, answer.encode());
}

namespace {

std::optional<QString> startedFile(const QString &id)
{
    if (!requestFile(id))
        return std::nullopt;
    return requests() + QLatin1Char('/') + id + QStringLiteral(".started");
}

} // namespace

// The mark is the presence of an empty file; wasStarted looks only for its name and never reads
// it.
bool markStarted(const QString &id)
{
    ensureRequests();
    const auto file = startedFile(id);
    return file && writeAtomically(*file, QByteArray());
}

bool wasStarted(const QString &id)
{
    const auto file = startedFile(id);
    struct stat st{};
    return file && ::lstat(file->toLocal8Bit().constData(), &st) == 0;
}

namespace {

QString seenFile()
{
    return mcp() + QStringLiteral("/seen");
}

// Two hours in seconds. An entry noted at 1000 still counts at 8199 and has lapsed at 8200.
constexpr double seenLapse = 7200;

QByteArray outcomeToken(std::optional<MCPAnswer::Outcome> outcome)
{
    return outcome ? MCPAnswer::rawValue(*outcome).toLatin1() : QByteArrayLiteral("unknown");
}

// "<id> <seconds since 2001> <outcome>" a line, the entries still in force.
// Lines of two words were written by older builds for every request shown,
// answered or not: they say nothing of an answer.
QHash<QString, std::pair<double, std::optional<MCPAnswer::Outcome>>> readSeen(Date now)
{
    QHash<QString, std::pair<double, std::optional<MCPAnswer::Outcome>>> out;
    QFile file(seenFile());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = file.read(4 * 1024 * 1024);
    for (const QByteArray &line : bytes.split('\n')) {
        const auto parts = line.trimmed().split(' ');
        if (parts.size() != 3)
            continue;
        bool ok = false;
        const double when = parts[1].toDouble(&ok);
        const QString id = QString::fromLatin1(parts[0]).toLower();
        std::optional<MCPAnswer::Outcome> outcome;
        // "unknown" is a valid entry without an outcome, whereas any other word that
        // outcomeFromRaw does not recognise drops the line.
        if (parts[2] != "unknown") {
            outcome = MCPAnswer::outcomeFromRaw(QString::fromLatin1(parts[2]));
            ok = ok && outcome;
        }
        if (ok && requestFile(id) && now.secondsSinceReferenceDate() - when < seenLapse)
            out.insert(id, {when, outcome});
    }
    return out;
}

} // namespace

// Keys are ids in lower case, so look them up that way. A key with an empty value means answered
// with an unknown outcome, which differs from a missing key.
QHash<QString, std::optional<MCPAnswer::Outcome>> answeredRequests(Date now)
{
    QHash<QString, std::optional<MCPAnswer::Outcome>> out;
    const auto seen = readSeen(now);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        out.insert(it.key(), it.value().second);
    return out;
}

bool noteAnswered(const QString &id, std::optional<MCPAnswer::Outcome> outcome, Date now)
{
    if (!requestFile(id))
        return false;
    // The file is rewritten from the entries still in force, so lapsed and unreadable lines
    // disappear here. Noting an id again replaces its time and outcome.
    auto seen = readSeen(now);
    seen.insert(id.toLower(), {now.secondsSinceReferenceDate(), outcome});
    QByteArray bytes;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        bytes += it.key().toLatin1() + ' ' + QByteArray::number(it.value().first, 'f', 0) + ' '
            + outcomeToken(it.value().second) + '\n';
    makePrivateFolder(mcp());
    return writeAtomically(seenFile(), bytes);
}

std::optional<MCPRequest> loadRequest(const QString &id)
{
    const auto file = requestFile(id);
    if (!file)
        return std::nullopt;
    const auto bytes = readFile(*file);
    if (!bytes)
        return std::nullopt;
    try {
        return MCPRequest::decode(*bytes);
    } catch (const Error &) {
        return std::nullopt;
    }
}

std::optional<MCPAnswer> loadAnswer(const QString &id)
{
    const auto file = answerFile(id);
    if (!file)
        return std::nullopt;
    const auto bytes = readFile(*file);
    if (!bytes)
        return std::nullopt;
    try {
        return MCPAnswer::decode(*bytes);
    } catch (const Error &) {
        return std::nullopt;
    }
}

QList<MCPRequest> pending()
{
    QList<MCPRequest> out;
    QDir dir(requests());
    if (!dir.exists())
        return out;
    const auto names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const auto &name : names) {
        // Answers end in ".json" as well, so they need the second test; the ".started" marks
        // already fail the first.
        if (!name.endsWith(QLatin1String(".json")) || name.endsWith(QLatin1String(".answer.json")))
            continue;
        const auto bytes = readFile(dir.filePath(name));
        if (!bytes)
            continue;
        std::optional<MCPRequest> request;
        try {
            request = MCPRequest::decode(*bytes);
        } catch (const Error &) {
            continue;
        }
        // The answer is looked up by the id inside the request, not by the file name. An answer
        // that cannot be decoded counts as none, so its request stays pending.
        if (loadAnswer(request->id))
            continue;
        out.append(std::move(*request));
    }
    // Oldest first; being stable, the sort leaves requests with equal times in the name order of
    // the listing.
    std::stable_sort(out.begin(), out.end(), [](const MCPRequest &a, const MCPRequest &b) { return a.created < b.created; });
    return out;
}

void removeStale(Date now)
{
    QDir dir(requests());
    if (!dir.exists())
        return;
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    for (const auto &info : entries) {
        struct stat st{};
        // If lstat fails, the age comes out as zero and the entry is kept for a later pass.
        Date changed = now;
        if (::lstat(info.absoluteFilePath().toLocal8Bit().constData(), &st) == 0)
            changed = Date::fromSecondsSince1970(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
        if (now.secondsSince(changed) <= 86400)
            continue;
        // A link to a folder is removed as a link; going into it would delete files outside the
        // requests folder.
        if (info.isDir() && !info.isSymLink())
            QDir(info.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(info.absoluteFilePath());
    }
}

// Cuts to at most `limit` UTF-16 units, the "…" included, without splitting a visible character.
// With limit 10 and a text of 12 units the cut is tried at 9; if a character spans units 8 and 9,
// it moves back to 8 and the result has 9 units.
QString cutText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // Room for the "…"; only the head of a long text is looked at.
    const QString head = text.left(limit + 16);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    characters.setPosition(limit - 1);
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    const qsizetype at = std::max<qsizetype>(0, characters.position());
    return head.left(at) + QStringLiteral("…");
}

void addLog(const QString &what, const QString &client)
{
    const auto line = MCPLogEntry::make(cutText(client, logClientLimit), cutText(what, logTextLimit)).encode() + '\n';
    makePrivateFolder(mcp());
    // Held to the end of the function, so the append and the trim count as one step for other
    // processes. It comes after makePrivateFolder because the lock file lives in that folder.
    LogLock lock;
    const int fd = ::open(logFile().toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return;
    writeEveryByte(fd, line);
    ::close(fd);
    trimLog();
}

// Newest first: with limit 3, the lines A B C D give D, C, B. The limit is applied before
// decoding, so lines that cannot be decoded are skipped and leave fewer entries than asked for.
QList<MCPLogEntry> logEntries(int limit)
{
    QList<MCPLogEntry> out;
    const auto bytes = readFile(logFile(), 1 << 30);
    if (!bytes || limit <= 0)
        return out;
    auto pieces = bytes->split('\n');
    pieces.removeAll(QByteArray());
    if (pieces.size() > limit)
        pieces = pieces.mid(pieces.size() - limit);
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
        try {
            out.append(MCPLogEntry::decode(*it));
        } catch (const Error &) {
        }
    }
    return out;
}

void clearLog()
{
    ::unlink(logFile().toLocal8Bit().constData());
}

void writePid(qint64 pid, const FileWrites *writes)
{
    makePrivateFolder(mcp());
    KeptFileWrite how;
    how.privateToUser = true;
    how.writes = writes;
    how.flushed = false;
    writeKeptFile(pidFile(), QByteArray::number(pid), how);
}

// Takes a decimal number with spaces around it and an optional sign: "+42" and a newline gives 42.
// The form admits "-5", but the range test refuses it, as it does zero and anything beyond
// 2147483647.
std::optional<qint32> parsePid(const QByteArray &text)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = QString::fromUtf8(text).trimmed();
    if (!form.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const auto value = t.toLongLong(&ok);
    if (!ok || value <= 0 || value > 2147483647LL)
        return std::nullopt;
    return qint32(value);
}

bool appIsRunning()
{
    const auto bytes = readFile(pidFile(), 4096);
    if (!bytes)
        return false;
    const auto pid = parsePid(*bytes);
    // Signal 0 delivers nothing and only asks whether the process could be signalled. The pid must
    // be positive here, since kill takes zero and negative numbers to mean groups of processes.
    return pid && ::kill(pid_t(*pid), 0) == 0;
}

} // namespace qb::MCPFolder
