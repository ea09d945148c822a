/*
 * Opens mail.sqlite, brings an older file up to the tables used now, tracks whether the disk is
 * full or the file damaged, and closes everything in a fixed order. The constructor sets up
 * tables, columns and search on the caller's thread, then posts startUp() to the serial queue for
 * the slower filling, pruning and index work. Writes made through write() or transaction() report
 * to noteWritten() or noteFailure(), which keep the shared flags and tell the room watch. When the
 * file can't be opened, m_database stays null and the steps that need it are skipped. Closing runs
 * the other way round: searches and queued jobs end first, then statements go, then connections.
 */
#include "mail/database/MailCache.h"
#include "mail/database/MailCacheSearchIndex.h"

#include "mail/database/MessageAccess.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <sqlite3.h>
#include <sys/statvfs.h>

namespace qb {

namespace {

// Run at each opening, so every statement has IF NOT EXISTS. That also means a table already there
// is not changed: a column added to this text reaches older files only through a step of its own,
// as addDateColumn() and addWindowColumns() do for date, window_floor and window_top.
const char *const schemaScript =
    "CREATE TABLE IF NOT EXISTS folders (id TEXT PRIMARY KEY, account TEXT NOT NULL, position INTEGER NOT NULL, json BLOB NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS folders_account ON folders(account);\n"
    "CREATE TABLE IF NOT EXISTS listings (folder TEXT PRIMARY KEY, account TEXT NOT NULL, uid_validity INTEGER, total INTEGER NOT NULL, modseq INTEGER, window_floor INTEGER, window_top INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, account TEXT NOT NULL, folder TEXT NOT NULL, uid INTEGER NOT NULL, position INTEGER NOT NULL, json BLOB NOT NULL, date REAL);\n"
    "CREATE INDEX IF NOT EXISTS messages_folder ON messages(folder, position);\n"
    "CREATE TABLE IF NOT EXISTS bodies (id TEXT PRIMARY KEY, account TEXT NOT NULL, folder TEXT NOT NULL, json BLOB NOT NULL, saved REAL NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS bodies_folder ON bodies(folder);\n"
    "CREATE TABLE IF NOT EXISTS later (kind TEXT NOT NULL, id TEXT NOT NULL, json BLOB NOT NULL, PRIMARY KEY (kind, id));";

// Picks the most telling text an exception carries. The pointer form of dynamic_cast gives null
// for another type instead of throwing, so each kind is tried in turn and what() is the last
// resort. noteFailure() recognises failures by how this text begins, so nothing may be put in
// front of it.
QString failureText(const std::exception &e)
{
    if (auto f = dynamic_cast<const MailDatabase::Failure *>(&e))
        return f->description();
    if (auto err = dynamic_cast<const Error *>(&e))
        return err->detail().isEmpty() ? err->userMessage() : err->detail();
    return QString::fromUtf8(e.what());
}

// SQLite's words for a damaged file; MailDatabase::Failure carries only the text.
bool saysDamaged(const QString &text)
{
    // Compared by prefix, because details may follow SQLite's words. The schema message is listed
    // by hand since it isn't the general text sqlite3_errstr gives for SQLITE_CORRUPT.
    return text.startsWith(QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)))
        || text.startsWith(QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)))
        || text.startsWith(QLatin1String("malformed database schema"));
}

// The newest messages of a folder are read in the list's order from this
// index, so that the first page of a mailbox is shown before the rest is read.
const char *const dateIndexScript = "CREATE INDEX IF NOT EXISTS messages_date ON messages(folder, date DESC, id)";

} // namespace

// Sorts a failure by its text into disk full, file damaged or neither; the flags are atomic and
// mutable, so const readers can report too. Logging the failure itself, where wanted, is left to
// the caller.
void MailCache::noteFailure(const std::exception &e) const
{
    const QString text = failureText(e);
    // The exchange runs only when the text matches, and returns the earlier value: of many failed
    // writes in a row, the first alone logs and tells the watch, until noteWritten() clears the
    // flag.
    if (text.startsWith(QString::fromUtf8(sqlite3_errstr(SQLITE_FULL))) && !m_full.exchange(true)) {
        qCCritical(lcMail) << "cache: the disk is full; what changes is not kept until there is room";
        tellRoom(true);
    }
    if (!saysDamaged(text) || m_damaged.exchange(true))
        return;
    qCCritical(lcMail).noquote() << "cache: mail.sqlite is damaged, it is left as it is:" << text;
}

void MailCache::noteWritten() const
{
    // Keeps the ordinary write cheap: the file system is asked only while the disk counts as full.
    if (!m_full.load())
        return;
    // One small write can fit where the next won't: room again means some to spare.
    constexpr qint64 spare = 4 * 1024 * 1024;
    struct statvfs disk {};
    // Free space is the blocks open to ordinary users times the fragment size. With 4096-byte
    // fragments, 1000 blocks make 4,096,000 bytes, below the 4,194,304 wanted, so the flag stays;
    // 1024 blocks are just enough. If statvfs fails, the write that went through is taken as proof
    // of room.
    if (::statvfs(QFile::encodeName(m_root).constData(), &disk) == 0 && qint64(disk.f_bavail) * qint64(disk.f_frsize) < spare)
        return;
    // Another thread may have cleared the flag since the load above; only the one that really
    // changes it tells the watch.
    if (!m_full.exchange(false))
        return;
    qCInfo(lcMail) << "cache: there is room on the disk again";
    tellRoom(false);
}

void MailCache::tellRoom(bool full) const
{
    // Held through the call, so once setRoomWatch() returns, the earlier watch is neither running
    // nor called again. The watch must therefore not call setRoomWatch() itself: the mutex is not
    // recursive and would deadlock.
    const std::lock_guard lock(m_roomWatchLock);
    if (m_roomWatch)
        m_roomWatch(full);
}

void MailCache::setRoomWatch(std::function<void(bool full)> watch)
{
    const std::lock_guard lock(m_roomWatchLock);
    m_roomWatch = std::move(watch);
}

// ---- the listing record ----

QJsonObject MailCache::Folder::toJson() const
{
    // The keys of a restore are left out, being worked out from the messages and not part of the
    // listing. The window is written as both ends or not at all.
    QJsonObject o;
    json::put(o, QStringLiteral("uidValidity"), uidValidity);
    json::put(o, QStringLiteral("total"), total);
    json::put(o, QStringLiteral("messages"), messages);
    json::put(o, QStringLiteral("highestModSeq"), highestModSeq);
    if (window) {
        json::put(o, QStringLiteral("windowFloor"), window->first);
        json::put(o, QStringLiteral("windowTop"), window->second);
    }
    return o;
}

MailCache::Folder MailCache::Folder::fromJson(const QJsonObject &o)
{
    Folder f;
    f.uidValidity = json::optional<quint32>(o, QStringLiteral("uidValidity"));
    f.total = json::required<qint64>(o, QStringLiteral("total"));
    f.messages = json::required<QList<MailMessage>>(o, QStringLiteral("messages"));
    f.highestModSeq = json::optional<quint64>(o, QStringLiteral("highestModSeq"));
    const auto floor = json::optional<quint32>(o, QStringLiteral("windowFloor"));
    const auto top = json::optional<quint32>(o, QStringLiteral("windowTop"));
    // A window needs both ends; a record with only one of them is read as having none.
    if (floor && top)
        f.window = std::pair{*floor, *top};
    return f;
}

bool operator==(const MailCache::Folder &a, const MailCache::Folder &b)
{
    // The cheap fields come first, so the message lists are compared only when all else agrees.
    // `keys` is not compared: a listing restored with keys equals the same one without.
    return a.uidValidity == b.uidValidity && a.total == b.total && a.highestModSeq == b.highestModSeq
        && a.window == b.window && a.messages == b.messages;
}

size_t qHash(const MailCache::SearchHit &hit, size_t seed)
{
    // Takes in the same four fields the defaulted == compares; a field added to one belongs in the
    // other, or equal hits could hash apart.
    return qHashMulti(seed, hit.id, hit.accountID, hit.folderID, hit.date.secondsSinceReferenceDate());
}

// ---- opening ----

QString MailCache::defaultRoot()
{
    // The application's support folder is already the application's own folder.
    return AppPaths::applicationSupport() + QStringLiteral("/Mail");
}

std::unique_ptr<MailCache> MailCache::make(bool indexesForSearch)
{
    // Closing behind is chosen here and not in the constructor, so a cache built directly closes
    // its file within its destructor unless closeFileBehind() is called on it.
    auto cache = std::make_unique<MailCache>(defaultRoot(), indexesForSearch);
    cache->closeFileBehind();
    return cache;
}

MailCache::MailCache(const QString &root, bool indexesForSearch)
    : m_root(root), m_searchWork(std::make_unique<QThreadPool>()),
      m_searchIndex(std::make_unique<MailCacheSearchIndex>(*this)),
      m_queue(std::make_unique<SerialWorker>(QStringLiteral("mail-cache")))
{
    m_searchWork->setObjectName(QStringLiteral("searches"));
    m_searchWork->setMaxThreadCount(1);
    const QString path = m_root + QLatin1Char('/') + QLatin1String(fileName);
    try {
        // False opens for reading and writing, true (as for the search reader below) read-only. If
        // this throws, the pointer stays null and the cache goes on without a file.
        m_database = std::make_unique<MailDatabase>(path, false);
    } catch (const std::exception &e) {
        qCCritical(lcMail).noquote() << "cache: could not open mail.sqlite under" << priv(m_root);
        noteFailure(e);
    }
    bool startIndex = false;
    if (m_database) {
        try {
            m_database->execute(QString::fromUtf8(schemaScript));
        } catch (const std::exception &e) {
            qCCritical(lcMail).noquote() << "cache: could not make the tables:" << failureText(e);
            noteFailure(e);
        }
        addDateColumn();
        addWindowColumns();
        if (indexesForSearch) {
            try {
                // The result says whether an older file's documents still need numbering.
                // m_documentsNumbered is its opposite, which searches wait on, so both must be set
                // before startUp() is posted. If this throws, startIndex stays false and no index
                // is built.
                m_documentsToNumber = MailCacheSearchIndex::setUpSearch(*m_database);
                m_documentsNumbered = !m_documentsToNumber;
                m_indexesForSearch = true;
                startIndex = true;
                try {
                    MailCacheSearchIndex::restoreMergingAfterAnInterruptedBuild(*m_database);
                } catch (const std::exception &e) {
                    noteFailure(e);
                }
                try {
                    // Opened only once the tables and the search set-up are in place. Failing here
                    // costs the search reader alone; the index is still kept up over the main
                    // connection.
                    m_searchReader = std::make_unique<MailDatabase>(path, true);
                    try {
                        // A negative cache_size counts KiB: 16384 KiB is 16 MiB of pages. If it is
                        // refused, the connection works on with SQLite's default.
                        m_searchReader->execute(QStringLiteral("PRAGMA cache_size = -16384"));
                    } catch (const std::exception &) {
                    }
                } catch (const std::exception &) {
                    m_searchReader.reset();
                }
            } catch (const std::exception &e) {
                qCCritical(lcMail).noquote() << "cache: no search index:" << failureText(e);
            }
        }
    }
    // With no build to wait for, the index must be called ready here, or searchIndexReady() would
    // stay false for the life of the cache.
    if (!startIndex)
        m_searchIndex->setReady();
    importOldFiles();
    // What other connections commit from here on changes this counter: rows
    // known to this cache are then no longer trusted.
    if (m_database) {
        try {
            // SQLite does not move this counter for commits of the connection that asks, so the
            // cache's own writes leave it alone. -1 stands for a value that could not be read.
            auto st = m_database->prepare(QStringLiteral("PRAGMA data_version"));
            if (st.step())
                m_dataVersion = st.optionalInteger(0).value_or(-1);
        } catch (const std::exception &e) {
            noteFailure(e);
        }
    }
    // Posted last, since the job reads members set above from another thread. Capturing `this`
    // holds because the destructor runs the queue out before the members go.
    m_queue->post([this, startIndex] { startUp(startIndex); });
}

MailCache::~MailCache()
{
    // Comes first because a running search uses the search connection, its statements and the
    // tokenizer, all taken down below.
    m_searchWork->waitForDone();
    m_closing = true;
    // A restore whose caller went away (its task left waiting) still reads
    // through this cache on its own thread: let it end first.
    for (const auto &w : m_restoreWorkers)
        if (const auto worker = w.lock())
            worker->runBlocking([] {});
    // A build step that started before `m_closing` was set queues the next
    // step when it ends: let it end while the queue still exists. Steps that
    // start later see `m_closing` and queue nothing.
    m_queue->runBlocking([] {});
    // From here no queue job can run, so the queue-only members below may be touched from this
    // thread.
    m_queue.reset(); // runs what is queued
    // Asked after the last job has ended, when the answer can't change any more, and before the
    // index object that knows it is destroyed.
    const bool building = m_searchIndex->building();
    m_searchIndex.reset();
    // These statements were prepared on m_database and have to be finalized before that connection
    // closes; the two search statements below stand in the same relation to m_searchReader.
    m_statements.clear();
    // The rows known hold messages the store may have let go of already:
    // freeing a million of them would hold the quit.
    if (!m_storedRows.isEmpty())
        lettingGo().start([rows = std::make_shared<QHash<QString, StoredRows>>(std::move(m_storedRows))]() mutable {
            leftToTheSystem(rows);
        });
    if (building && m_database) {
        // The build turned the index's background merging off for itself.
        try {
            MailCacheSearchIndex::restoreIndexUpkeep(*m_database);
        } catch (const std::exception &e) {
            noteFailure(e);
        }
    }
    // Made over the search connection.
    m_queryTokenizer.reset();
    m_searchState.finalize();
    m_termsLookup.finalize();
    m_searchReader.reset();
    if (m_closesFileBehind)
        MailDatabase::closeBehind(std::move(m_database));
    else
        m_database.reset();
}

bool MailCache::searchIndexReady() const { return m_searchIndex->ready(); }

QCoro::Task<void> MailCache::flush()
{
    auto job = [] {};
    // The job does nothing: the worker runs its jobs one after another, so when this one has run,
    // those queued earlier have too.
    co_await m_queue->run(std::move(job));
}

void MailCache::waitForQueue()
{
    m_queue->runBlocking([] {});
}

// Turns any exception from `work` into a logged failure and false, so queued jobs need no handling
// of their own. It opens no transaction: statements that went through before a failing one stay,
// and work that must be whole belongs in transaction().
bool MailCache::write(const char *name, const std::function<void(MailDatabase &)> &work)
{
    if (!m_database)
        return false;
    if (m_searchIndex->holdsBackDocumentIndexes())
        m_searchIndex->bringBackDocumentIndexes(); // the work may look documents up by id or folder
    try {
        work(*m_database);
        noteWritten();
        return true;
    } catch (const std::exception &e) {
        qCCritical(lcMail).noquote() << QStringLiteral("cache: could not write %1: %2")
                                            .arg(QString::fromUtf8(name), failureText(e));
        noteFailure(e);
        return false;
    }
}

bool MailCache::transaction(const char *name, const std::function<void(MailDatabase &)> &work)
{
    // The transaction sits inside write(), so an exception first rolls it back and then reaches
    // the catch there, and noteWritten() runs only after the commit.
    return write(name, [&](MailDatabase &db) { db.transaction([&] { work(db); }); });
}

// ---- start-up work ----

void MailCache::startUp(bool startIndex)
{
    // The order matters. Numbering precedes any job that touches a search document; old bodies are
    // imported before the pruning and the repair, so that both see them as well; the index build
    // starts last.
    if (!m_database)
        return;
    // Taking the flag and clearing it in one step keeps the numbering to one run.
    if (std::exchange(m_documentsToNumber, false))
        numberOlderDocuments();
    importOldBodies();
    if (m_datesToFill)
        fillDates();
    write("the pruning", [this](MailDatabase &db) { removeOrphanBodies(db); });
    repairVersion();
    if (startIndex)
        m_searchIndex->startSearchIndex();
}

void MailCache::numberOlderDocuments()
{
    // Once, before any other work of the queue reads or writes a document.
    QElapsedTimer clock;
    clock.start();
    try {
        MailCacheSearchIndex::numberDocuments(*m_database);
        qCInfo(lcMail).noquote() << QStringLiteral("cache: the search index's documents numbered in %1 ms").arg(clock.elapsed());
    } catch (const std::exception &e) {
        // Rolled back whole: the index is made anew rather than kept in a
        // form nothing reads any more (the mail itself is untouched).
        qCWarning(lcMail).noquote() << "cache: could not number the search index's documents, made anew:" << failureText(e);
        noteFailure(e);
        try {
            MailCacheSearchIndex::makeSearchAnew(*m_database);
        } catch (const std::exception &again) {
            noteFailure(again);
        }
    }
    // Set after a failure too, since searches block until it is true. The store has to come before
    // notify_all(), or a woken thread would see the old value and sleep on.
    m_documentsNumbered = true;
    m_documentsNumbered.notify_all();
}

void MailCache::addDateColumn()
{
    try {
        bool has = false;
        auto st = m_database->prepare(QStringLiteral("PRAGMA table_info(messages)"));
        // Column 1 of each table_info row is the column's name. The loop reads to the end, so the
        // statement is done before the table is altered.
        while (st.step())
            has = has || st.text(1) == QLatin1String("date");
        st.finalize();
        if (!has)
            m_database->execute(QStringLiteral("ALTER TABLE messages ADD COLUMN date REAL"));
        // Filled and indexed on the queue: in a large file that takes seconds.
        auto index = m_database->prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'messages_date'"));
        // The missing index, not the missing column, is the sign that dates need filling:
        // fillDates() makes the index in the same transaction as the filling, so an interrupted
        // run leaves none and is repeated at the next opening. A new file takes this path too,
        // with no rows to fill.
        m_datesToFill = !index.step();
    } catch (const std::exception &e) {
        // Without the column or its index the mailboxes are restored whole, as before.
        qCWarning(lcMail).noquote() << "cache: no date index:" << failureText(e);
        noteFailure(e);
    }
}

void MailCache::addWindowColumns()
{
    try {
        bool has = false;
        auto st = m_database->prepare(QStringLiteral("PRAGMA table_info(listings)"));
        while (st.step())
            has = has || st.text(1) == QLatin1String("window_floor");
        st.finalize();
        if (!has) {
            // Added without a default, so rows already there hold NULL in both.
            m_database->execute(QStringLiteral("ALTER TABLE listings ADD COLUMN window_floor INTEGER"));
            m_database->execute(QStringLiteral("ALTER TABLE listings ADD COLUMN window_top INTEGER"));
        }
    } catch (const std::exception &e) {
        qCWarning(lcMail).noquote() << "cache: no window columns:" << failureText(e);
        noteFailure(e);
    }
}

void MailCache::fillDates()
{
    transaction("the messages' dates", [](MailDatabase &db) {
        // The json column is a BLOB, so it is cast to text before json_extract reads it. A message
        // without a date keeps NULL. The index follows the update, which then needn't maintain it
        // row by row.
        db.run(QStringLiteral("UPDATE messages SET date = json_extract(CAST(json AS TEXT), '$.date') WHERE date IS NULL"));
        db.run(QString::fromUtf8(dateIndexScript));
    });
}

void MailCache::removeOrphanBodies(MailDatabase &db)
{
    // Bodies have no foreign key to messages, so nothing in the tables removes a body along with
    // its message; this sweep does.
    db.run(QStringLiteral("DELETE FROM bodies WHERE id NOT IN (SELECT id FROM messages)"));
}

void MailCache::repairVersion()
{
    if (!m_database)
        return;
    try {
        auto st = m_database->prepare(QStringLiteral("PRAGMA user_version"));
        // SQLite starts user_version at 0, so 1 or more means the repair has been done. If the
        // read fails, the repair simply runs.
        if (st.step() && st.optionalInteger(0).value_or(0) >= 1)
            return;
    } catch (const std::exception &) {
    }
    write("the misread Japanese bodies", [](MailDatabase &db) {
        // The first test looks for the escape character as JSON spells it, six plain characters,
        // followed by $B, which starts Japanese characters in ISO-2022-JP. The second counts
        // U+201A by how much shorter the text gets without it: 1000 characters against 996 makes 4
        // and the body goes, while 3 would stay.
        db.run(QStringLiteral("DELETE FROM bodies WHERE instr(CAST(json AS TEXT), '\\u001b$B') > 0\n"
                              "OR length(CAST(json AS TEXT)) - length(replace(CAST(json AS TEXT), '\u201A', '')) >= 4"));
        // Set after the deletion, so that a failure there leaves the version as it was and the
        // repair is tried again at the next opening.
        db.run(QStringLiteral("PRAGMA user_version = 1"));
    });
}

// ---- the older file layout ----

QString MailCache::oldName(const QString &text)
{
    // SHA-256 gives 32 bytes; the 16 kept become 32 hex digits, the length oldAccountFolders()
    // looks for.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

QStringList MailCache::oldAccountFolders() const
{
    QStringList out;
    QDir dir(m_root);
    if (!dir.exists())
        return out;
    // A folder is taken by the length of its name alone, in no set order; the digits themselves
    // are not checked.
    for (const auto &info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort))
        if (info.fileName().size() == 32)
            out << info.fileName();
    return out;
}

} // namespace qb
