/*
 * Wraps one SQLite connection and the statements prepared on it, turning failed opens, prepares,
 * binds and steps into thrown Failures that carry SQLite's message. The constructor waits for
 * closes still running in the background, readies the folder and files, then opens the connection.
 * A statement from prepare() is stepped until it returns false, its columns are read between
 * steps, and it is reset before new values are bound. SQLite reads bound texts and blobs in place,
 * so each statement keeps their bytes in m_bound for as long as SQLite may look at them.
 */
#include "mail/database/MailDatabase.h"

#include "mail/model/Graphemes.h"
#include "platform/base/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace qb {

MailDatabase::Failure::Failure(QString description)
    : Error(QCoreApplication::translate("MailDatabase", "The mail database could not be used."), description),
      m_description(std::move(description))
{
}

QString MailDatabase::placeholders(qsizetype n)
{
    QString s;
    // Room for n marks and n - 1 commas: for n = 3 the result "?,?,?" takes 5 of the 6 characters
    // reserved. Zero gives an empty text, and SQLite accepts the empty list "IN ()".
    s.reserve(n * 2);
    for (qsizetype i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(',');
        s += QLatin1Char('?');
    }
    return s;
}

MailDatabase::Values MailDatabase::textValues(const QStringList &texts)
{
    Values values;
    values.reserve(texts.size());
    // The order is kept, so the first text goes to the first mark of placeholders().
    for (const auto &t : texts)
        values.append(t);
    return values;
}

QString MailDatabase::failureText(const QString &message, const QString &sql)
{
    // The SQL goes in with its "?" marks; the values bound to them are not added.
    return message + QStringLiteral(" in ") + firstGraphemes(sql, 80);
}

QString MailDatabase::lastError() const
{
    // SQLite keeps only the message of the latest call on the connection, so callers read it
    // before they finalize or run anything else.
    if (!m_handle)
        return QStringLiteral("no connection");
    return QString::fromUtf8(sqlite3_errmsg(m_handle));
}

namespace {

// The closes under way, joined at the process's end by the static's
// destructor when nobody waited for them before.
struct ClosesBehind {
    std::mutex mutex;
    std::vector<std::thread> threads;

    ~ClosesBehind() { join(); }
    void join()
    {
        // The threads are taken out under the lock and joined outside it, so closeBehind() is not
        // held up while a slow close finishes. A thread added after the swap waits for the next
        // join().
        std::vector<std::thread> running;
        {
            const std::lock_guard lock(mutex);
            running.swap(threads);
        }
        for (std::thread &t : running)
            t.join();
    }
};

ClosesBehind &closesBehind()
{
    static ClosesBehind closes;
    return closes;
}

} // namespace

void MailDatabase::closeBehind(std::unique_ptr<MailDatabase> database)
{
    if (!database)
        return;
    ClosesBehind &closes = closesBehind();
    const std::lock_guard lock(closes.mutex);
    // The thread owns the database, and its reset() runs the destructor that closes the
    // connection. The lambda is mutable because reset() changes the captured pointer.
    closes.threads.emplace_back([database = std::move(database)]() mutable { database.reset(); });
}

void MailDatabase::waitForClosesBehind()
{
    closesBehind().join();
}

MailDatabase::MailDatabase(const QString &path, bool readOnly) : m_path(path), m_readOnly(readOnly)
{
    // A close still checkpointing the same file would find this connection
    // open and leave its log behind.
    waitForClosesBehind();
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath() also succeeds when the folder is already there. A read-only open goes through this
    // step too.
    if (!QDir().mkpath(folder))
        throw Error(QCoreApplication::translate("MailDatabase", "A folder for the mail database could not be made."),
                    QStringLiteral("could not create the folder of the database"));
    if (!readOnly) {
        // The user's mail, readable by the user alone. SQLite gives the
        // -wal and -shm files it makes the database's own mode.
        AppPaths::privateFolder(folder);
        // The files SQLite keeps beside the database can hold the same mail and may remain from an
        // earlier run.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            AppPaths::privateFile(path + QLatin1String(suffix));
        // Mode 0600 counts only when this call creates the file; an existing one keeps its content
        // and mode. A failure here is passed over, since opening the connection below reports it.
        const int made = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
    }

    // Nothing reads SQLite's memory statistics, and keeping them takes a
    // process-wide lock at every allocation and free: off before the first
    // connection (a no-op once SQLite has begun).
    static const bool untracked = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(untracked);
    sqlite3 *db = nullptr;
    // Without the create flag, a read-only open of a missing file fails instead of making an empty
    // database.
    const int flags = readOnly ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX)
                               : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK || !db) {
        // SQLite usually hands back a handle even when the open fails. It holds the message, which
        // is read before the close, and it must be closed all the same.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("could not open");
        if (db)
            sqlite3_close(db);
        throw Failure(message);
    }
    m_handle = db;
    sqlite3_busy_timeout(m_handle, 3000);
    if (readOnly)
        return;
    try {
        execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        // With WAL, NORMAL syncs at checkpoints rather than at each commit: a power cut may lose
        // the latest commits but does not corrupt the database.
        execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // This setting belongs to the connection, not the file, so each writable open has to make
        // it again.
        execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle is closed here.
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw;
    }
}

MailDatabase::~MailDatabase()
{
    // The v2 close accepts statements not yet finalized and keeps the connection alive until the
    // last one is. A Statement still holds a plain pointer to this object for its error texts, so
    // it must not be stepped or bound afterwards.
    if (m_handle)
        sqlite3_close_v2(m_handle);
}

void MailDatabase::execute(const QString &sql)
{
    char *error = nullptr;
    // Execution stops at the first statement that fails; those before it stay done unless a
    // transaction surrounds them. SQLite allocates the error text, so it is copied and then freed
    // on both paths.
    const int rc = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        QString message = error ? QString::fromUtf8(error) : QStringLiteral("failed");
        sqlite3_free(error);
        throw Failure(failureText(message, sql));
    }
    sqlite3_free(error);
}

MailDatabase::Statement MailDatabase::prepare(const QString &sql, const Values &values)
{
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_handle, sql.toUtf8().constData(), -1, &stmt, nullptr);
    // Blank SQL or a lone comment compiles to no statement without an error, hence the second
    // test. Only the first statement of the text is compiled; what follows it is ignored.
    if (rc != SQLITE_OK || !stmt)
        throw Failure(failureText(lastError(), sql));
    Statement st(this, stmt, sql);
    st.bind(values);
    return st;
}

void MailDatabase::run(const QString &sql, const Values &values)
{
    auto st = prepare(sql, values);
    // One step completes a statement that returns no rows; the destructor then finalizes it.
    st.step();
}

void MailDatabase::transaction(const std::function<void()> &work)
{
    // IMMEDIATE takes the write lock now, so waiting for another writer happens before any work is
    // done. Calls cannot be nested: SQLite refuses a BEGIN inside a transaction, and that failure
    // leaves from here without a rollback of the outer one.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        work();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite may already have rolled back by itself, as it can on a full disk, and then
        // ROLLBACK fails. Dropping that error lets the throw below pass on the first one.
        try {
            execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) {
        }
        throw;
    }
}

qint64 MailDatabase::changes() const { return sqlite3_changes64(m_handle); }

// ---- Statement ----

MailDatabase::Statement::Statement(MailDatabase *db, sqlite3_stmt *stmt, QString sql)
    : m_db(db), m_stmt(stmt), m_sql(std::move(sql))
{
}

// The source is left without a statement, so its destructor finalizes nothing. Moving m_bound does
// not move the bytes themselves, so the pointers SQLite holds stay valid.
MailDatabase::Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)), m_sql(std::move(other.m_sql)),
      m_bound(std::move(other.m_bound))
{
}

MailDatabase::Statement &MailDatabase::Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        finalize();
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_sql = std::move(other.m_sql);
        m_bound = std::move(other.m_bound);
    }
    return *this;
}

MailDatabase::Statement::~Statement() { finalize(); }

void MailDatabase::Statement::finalize()
{
    // The statement goes before the bytes it may read. A second call finds no statement, and m_sql
    // stays for the message of a later step().
    if (m_stmt)
        sqlite3_finalize(std::exchange(m_stmt, nullptr));
    m_bound.clear();
}

namespace {

// The bytes of a text up to its first NUL, as SQLite reads a text given
// without its length; never a null pointer, which SQLite would bind as NULL.
int textLength(const QByteArray &utf8)
{
    // For the five bytes "ab", NUL, "cd" the length is 2; with no NUL it is the full size.
    const auto *end = static_cast<const char *>(std::memchr(utf8.constData(), 0, std::size_t(utf8.size())));
    return int(end ? end - utf8.constData() : utf8.size());
}

// Bytes that stay as they are while a statement holds them: shared where
// they have storage of their own, copied where they are borrowed (raw data).
QByteArray heldBytes(const QByteArray &bytes)
{
    // data_ptr() only looks: nothing detaches.
    if (!bytes.isEmpty() && !const_cast<QByteArray &>(bytes).data_ptr().d_ptr())
        return QByteArray(bytes.constData(), bytes.size());
    // The copy shares the storage, so a later write through the caller's array detaches to new
    // storage and leaves these bytes alone.
    return bytes;
}

} // namespace

void MailDatabase::Statement::bind(const Values &values)
{
    // SQLite numbers parameters from 1. Too many values fail as out of range; marks left without a
    // value are NULL in a new statement. A statement already stepped must be reset first, or
    // SQLite refuses the binding.
    int index = 1;
    for (const auto &value : values) {
        int rc = SQLITE_OK;
        // Bound in place: the statement holds the bytes until its bindings are cleared.
        const auto bindText = [&](QByteArray utf8) {
            // Measured before the move on the next line empties utf8.
            const int n = textLength(utf8);
            rc = sqlite3_bind_text(m_stmt, index, m_bound.emplace_back(std::move(utf8)).constData(), n, SQLITE_STATIC);
        };
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, qint64>) {
                    rc = sqlite3_bind_int64(m_stmt, index, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    rc = sqlite3_bind_double(m_stmt, index, v);
                } else if constexpr (std::is_same_v<T, QString>) {
                    bindText(v.toUtf8());
                } else if constexpr (std::is_same_v<T, Value::Utf8>) {
                    bindText(heldBytes(v.bytes));
                } else if constexpr (std::is_same_v<T, QByteArray>) {
                    // A zero-length blob, not NULL, for empty bytes.
                    if (v.isEmpty())
                        rc = sqlite3_bind_zeroblob(m_stmt, index, 0);
                    else
                        rc = sqlite3_bind_blob(m_stmt, index, m_bound.emplace_back(heldBytes(v)).constData(),
                                               int(v.size()), SQLITE_STATIC);
                } else {
                    rc = sqlite3_bind_null(m_stmt, index);
                }
            },
            value.variant());
        if (rc != SQLITE_OK) {
            // The message is taken first, because finalizing can replace the connection's last
            // error.
            const QString text = failureText(m_db->lastError(), m_sql);
            finalize();
            throw Failure(text);
        }
        ++index;
    }
}

bool MailDatabase::Statement::step()
{
    if (!m_stmt)
        throw Failure(failureText(QStringLiteral("statement already finished"), m_sql));
    // Reaching the end keeps the statement for another round of reset() and bind(). An error
    // finalizes it, so a further step() throws as already finished.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString text = failureText(m_db->lastError(), m_sql);
    finalize();
    throw Failure(text);
}

void MailDatabase::Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    // Released only after the bindings are cleared, when SQLite no longer points at the bytes.
    m_bound.clear();
}

// Columns count from 0 and can be read only after step() returned true. NULL reads as 0 here;
// optionalInteger() tells the two apart.
qint64 MailDatabase::Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::optional<qint64> MailDatabase::Statement::optionalInteger(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(m_stmt, column);
}

double MailDatabase::Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QString MailDatabase::Statement::text(int column) const
{
    // The text is asked for before its length, so the byte count is that of the UTF-8 form.
    // SQLite's pointer lasts only until the next step or conversion, so the result is a copy. NULL
    // gives a null QString, an empty text an empty one that is not null.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return {};
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QByteArray> MailDatabase::Statement::bytes(int column) const
{
    const void *p = sqlite3_column_blob(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    if (p)
        return QByteArray(static_cast<const char *>(p), n);
    // SQLite gives a null pointer for NULL and for a zero-length blob alike, both with length 0. A
    // null pointer with a length above 0 means the bytes could not be had.
    if (n == 0)
        return QByteArray();
    return std::nullopt;
}

bool MailDatabase::Statement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

} // namespace qb
