// Folders, listings, messages and bodies of the mail cache.
#include "mail/database/MailCache.h"

#include "mail/database/MessageAccess.h"
#include "mail/database/Parallel.h"
#include "mail/database/StoredMessageDecoder.h"
#include "mail/database/TextPool.h"
#include "platform/base/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qb {

namespace {

constexpr qsizetype chunkSize = 400;
// Stored rows held undecoded at once while listings are restored.
constexpr qsizetype restoreBatch = 8192;
// Listings longer than this are written with a larger page cache.
constexpr qsizetype longListingRows = 5000;

QByteArray encodeObject(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Decodes many stored messages on several threads; none for a row that does not decode.
std::vector<std::optional<MailMessage>> decodeAll(const std::vector<QByteArray> &rows, TextPool *pool = nullptr)
{
    std::vector<std::optional<MailMessage>> decoded(rows.size());
    parallelFor(qsizetype(rows.size()), 250, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            decoded[std::size_t(i)] = decodeStoredMessage(rows[std::size_t(i)], pool);
    });
    return decoded;
}

QList<MailMessage> decodeMessages(const std::vector<QByteArray> &rows)
{
    QList<MailMessage> out;
    out.reserve(qsizetype(rows.size()));
    for (auto &m : decodeAll(rows))
        if (m)
            out.append(std::move(*m));
    return out;
}

void removeTree(const QString &path) { QDir(path).removeRecursively(); }

// A stored listing's own row, without its messages; none when there is none.
std::optional<MailCache::Folder> readListingHead(MailDatabase &db, const QString &folderID, const QString &accountID)
{
    MailCache::Folder folder;
    auto st = db.prepare(QStringLiteral("SELECT uid_validity, total, modseq FROM listings WHERE folder = ? AND account = ?"),
                         {folderID, accountID});
    if (!st.step())
        return std::nullopt;
    if (auto v = st.optionalInteger(0))
        folder.uidValidity = quint32(quint64(*v) & 0xffffffffu);
    folder.total = st.optionalInteger(1).value_or(0);
    if (auto m = st.optionalInteger(2))
        folder.highestModSeq = quint64(*m);
    return folder;
}

// The folder's stored message rows in listing order.
template<typename Take>
void forEachStoredRow(MailDatabase &db, const QString &folderID, Take &&take)
{
    auto st = db.prepare(QStringLiteral("SELECT json FROM messages WHERE folder = ? ORDER BY position"), {folderID});
    while (st.step())
        if (auto bytes = st.bytes(0))
            take(std::move(*bytes));
}

} // namespace

std::optional<QString> MailCache::bodyKey(const MailMessage &message)
{
    const auto uid = msg::uid(message);
    if (!uid)
        return std::nullopt;
    return msg::folderID(message) + QLatin1Char('|') + QString::number(*uid);
}

QString MailCache::oldBodyPath(const MailMessage &message) const
{
    return m_root + QLatin1Char('/') + oldName(msg::accountID(message)) + QStringLiteral("/bodies/")
        + oldName(msg::folderID(message)) + QLatin1Char('/') + QString::number(msg::uid(message).value_or(0))
        + QStringLiteral(".json");
}

// ---- folders ----

QList<MailFolder> MailCache::folders(const QString &accountID) const
{
    QList<MailFolder> out;
    if (!m_database)
        return out;
    try {
        // A connection of its own: the shared one, read while the queue is
        // inside a save of the folders, would show the account with none.
        std::unique_ptr<MailDatabase> reader;
        try {
            reader = std::make_unique<MailDatabase>(m_database->path(), true);
        } catch (const std::exception &) {
            reader.reset();
        }
        MailDatabase &db = reader ? *reader : *m_database;
        auto st = db.prepare(QStringLiteral("SELECT json FROM folders WHERE account = ? ORDER BY position"),
                             {accountID});
        while (st.step()) {
            const auto bytes = st.bytes(0);
            if (!bytes)
                continue;
            try {
                out.append(MailFolder::fromJson(json::parseObject(*bytes)));
            } catch (const std::exception &) {
            }
        }
    } catch (const std::exception &e) {
        noteFailure(e);
        return {};
    }
    return out;
}

void MailCache::saveFoldersNow(MailDatabase &db, const QString &accountID, const QList<MailFolder> &folders)
{
    db.run(QStringLiteral("DELETE FROM folders WHERE account = ?"), {accountID});
    auto insert = db.prepare(QStringLiteral("INSERT INTO folders (id, account, position, json) VALUES (?, ?, ?, ?)"));
    qint64 position = 0;
    for (const auto &folder : folders) {
        insert.reset();
        insert.bind({folder.id(), accountID, MailDatabase::Value::integer(position++),
                     MailDatabase::Value::blob(encodeObject(folder.toJson()))});
        insert.step();
    }
}

void MailCache::saveFolders(const QString &accountID, const QList<MailFolder> &folders)
{
    m_queue->post([this, accountID, folders] {
        transaction("folders of an account",
                    [&](MailDatabase &db) { saveFoldersNow(db, accountID, folders); });
    });
}

// ---- listings ----

std::optional<MailCache::Folder> MailCache::readListing(MailDatabase &db, const QString &folderID,
                                                        const QString &accountID,
                                                        std::vector<QByteArray> *rawMessages) const
{
    std::optional<Folder> folder = readListingHead(db, folderID, accountID);
    if (!folder)
        return std::nullopt;
    std::vector<QByteArray> local;
    auto &rows = rawMessages ? *rawMessages : local;
    try {
        forEachStoredRow(db, folderID, [&](QByteArray &&bytes) { rows.push_back(std::move(bytes)); });
    } catch (const std::exception &e) {
        noteFailure(e);
        rows.clear();
    }
    if (!rawMessages)
        folder->messages = decodeMessages(rows);
    return folder;
}

std::optional<MailCache::Folder> MailCache::listing(const QString &folderID, const QString &accountID) const
{
    if (!m_database)
        return std::nullopt;
    try {
        return readListing(*m_database, folderID, accountID, nullptr);
    } catch (const std::exception &e) {
        noteFailure(e);
        return std::nullopt;
    }
}

std::vector<std::optional<MailCache::Folder>>
MailCache::listings(const QList<QPair<QString, QString>> &folderAndAccountIDs) const
{
    std::vector<std::optional<Folder>> out(std::size_t(folderAndAccountIDs.size()));
    if (!m_database)
        return out;
    // Everything the reading uses (the connection, the rows, the pool) is gone
    // before the pages are handed back below.
    {
        // A connection of its own so that the whole restore reads one snapshot
        // in one read transaction, beside the writes of the queue.
        std::unique_ptr<MailDatabase> reader;
        try {
            reader = std::make_unique<MailDatabase>(m_database->path(), true);
            reader->execute(QStringLiteral("BEGIN"));
        } catch (const std::exception &) {
            reader.reset();
        }
        MailDatabase &db = reader ? *reader : *m_database;
        // Rows are decoded a batch at a time as they are read, never all held
        // undecoded at once; a batch spans folders so that many small folders
        // still share the threads.
        std::vector<QByteArray> batch;
        std::vector<std::size_t> owners;   // the listing of each row in the batch
        batch.reserve(std::size_t(restoreBatch));
        owners.reserve(std::size_t(restoreBatch));
        // One pool for the whole restore: what recurs in many folders is held once.
        TextPool pool;
        const auto decodeBatch = [&] {
            auto decoded = decodeAll(batch, &pool);
            for (std::size_t k = 0; k < decoded.size(); ++k)
                if (decoded[k])
                    out[owners[k]]->messages.append(std::move(*decoded[k]));
            batch.clear();
            owners.clear();
        };
        for (qsizetype i = 0; i < folderAndAccountIDs.size(); ++i) {
            const auto at = std::size_t(i);
            try {
                out[at] = readListingHead(db, folderAndAccountIDs[i].first, folderAndAccountIDs[i].second);
            } catch (const std::exception &e) {
                noteFailure(e);
                out[at].reset();
            }
            if (!out[at])
                continue;
            try {
                forEachStoredRow(db, folderAndAccountIDs[i].first, [&](QByteArray &&bytes) {
                    batch.push_back(std::move(bytes));
                    owners.push_back(at);
                    if (qsizetype(batch.size()) >= restoreBatch)
                        decodeBatch();
                });
            } catch (const std::exception &e) {
                // A listing whose rows can't all be read is taken in empty, as one read alone.
                noteFailure(e);
                while (!owners.empty() && owners.back() == at) {
                    owners.pop_back();
                    batch.pop_back();
                }
                out[at]->messages.clear();
            }
        }
        decodeBatch();
        if (reader) {
            try {
                reader->execute(QStringLiteral("COMMIT"));
            } catch (const std::exception &) {
            }
        }
    }
#ifdef __GLIBC__
    // The rows, the pool and the decoders' scratch were freed on this and the
    // pool's threads; hand those pages back rather than keep them resident.
    malloc_trim(0);
#endif
    return out;
}

QCoro::Task<std::vector<std::optional<MailCache::Folder>>>
MailCache::restoreListings(QList<QPair<QString, QString>> folderAndAccountIDs)
{
    // A worker of its own: the cache queue may be busy building the index.
    auto worker = std::make_shared<SerialWorker>(QStringLiteral("mail-cache-restore"));
    std::erase_if(m_restoreWorkers, [](const std::weak_ptr<SerialWorker> &w) { return w.expired(); });
    m_restoreWorkers.push_back(worker);
    auto job = [this, folderAndAccountIDs] { return listings(folderAndAccountIDs); };
    auto result = co_await worker->run(std::move(job));
    co_return result;
}

std::optional<std::vector<MailMessage>> MailCache::newestMessages(const QStringList &folderIDs, qsizetype count) const
{
    if (!m_database)
        return std::nullopt;
    struct Row {
        double date = 0;
        QString id;
        QByteArray bytes;
    };
    std::vector<Row> rows;
    try {
        // Its own connection and read transaction, so that the folders are read in one snapshot.
        MailDatabase db(m_database->path(), true);
        db.execute(QStringLiteral("BEGIN"));
        auto index = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'messages_date'"));
        if (!index.step())
            return std::nullopt;
        index.finalize();
        for (const QString &folderID : folderIDs) {
            // A message stored without its date would be missed by the index's order.
            auto undated = db.prepare(QStringLiteral("SELECT 1 FROM messages WHERE folder = ? AND date IS NULL LIMIT 1"),
                                      {folderID});
            if (undated.step())
                return std::nullopt;
            undated.finalize();
            auto st = db.prepare(QStringLiteral("SELECT date, id, json FROM messages INDEXED BY messages_date "
                                                "WHERE folder = ? ORDER BY date DESC, id LIMIT ?"),
                                 {folderID, MailDatabase::Value::integer(count)});
            while (st.step()) {
                auto bytes = st.bytes(2);
                if (!bytes)
                    return std::nullopt;
                rows.push_back({st.real(0), st.text(1), std::move(*bytes)});
            }
        }
        db.execute(QStringLiteral("COMMIT"));
    } catch (const std::exception &e) {
        noteFailure(e);
        return std::nullopt;
    }
    // The folders' newest in the order of the lists: newest first, then by id.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.id < b.id;
    });
    if (qsizetype(rows.size()) > count)
        rows.resize(std::size_t(count));
    std::vector<QByteArray> blobs;
    blobs.reserve(rows.size());
    for (Row &r : rows)
        blobs.push_back(std::move(r.bytes));
    std::vector<MailMessage> out;
    out.reserve(blobs.size());
    // One that does not decode is left out, as the whole restore leaves it out.
    for (auto &m : decodeAll(blobs))
        if (m)
            out.push_back(std::move(*m));
    return out;
}

QCoro::Task<std::optional<std::vector<MailMessage>>> MailCache::restoreNewest(QStringList folderIDs, qsizetype count)
{
    auto worker = std::make_shared<SerialWorker>(QStringLiteral("mail-cache-page"));
    std::erase_if(m_restoreWorkers, [](const std::weak_ptr<SerialWorker> &w) { return w.expired(); });
    m_restoreWorkers.push_back(worker);
    auto job = [this, folderIDs, count] { return newestMessages(folderIDs, count); };
    auto result = co_await worker->run(std::move(job));
    co_return result;
}

bool MailCache::saveListingNow(MailDatabase &db, const Folder &folder, const QString &folderID,
                               const QString &accountID, bool withSearch)
{
    bool renumbered = false;
    // Bodies are keyed by folder and UID: once the UID validity changes the
    // same key names another message, so the folder's bodies go.
    if (folder.uidValidity) {
        std::optional<qint64> stored;
        auto st = db.prepare(QStringLiteral("SELECT uid_validity FROM listings WHERE folder = ?"), {folderID});
        if (st.step())
            stored = st.optionalInteger(0);
        st.finalize();
        if (stored && quint32(quint64(*stored) & 0xffffffffu) != *folder.uidValidity) {
            renumbered = true;
            db.run(QStringLiteral("DELETE FROM bodies WHERE folder = ?"), {folderID});
            if (withSearch)
                db.run(QStringLiteral("UPDATE search SET body = '', folded = '' WHERE rowid IN "
                                      "(SELECT doc FROM search_docs WHERE folder = ?)"),
                       {folderID});
        }
    }
    db.run(QStringLiteral("INSERT OR REPLACE INTO listings (folder, account, uid_validity, total, modseq) VALUES (?, ?, ?, ?, ?)"),
           {folderID, accountID,
            folder.uidValidity ? MailDatabase::Value::integer(qint64(*folder.uidValidity)) : MailDatabase::Value::null(),
            MailDatabase::Value::integer(folder.total),
            folder.highestModSeq ? MailDatabase::Value::integer(qint64(*folder.highestModSeq))
                                 : MailDatabase::Value::null()});
    db.run(QStringLiteral("DELETE FROM messages WHERE folder = ?"), {folderID});
    auto insert = db.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO messages (id, account, folder, uid, position, json, date) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    qint64 position = 0;
    // A message whose record can't be written (a date that is no number) is
    // left out rather than failing the whole listing; the next listing from
    // the server brings it again.
    QList<MailMessage> written;
    written.reserve(folder.messages.size());
    for (const auto &message : folder.messages) {
        QByteArray bytes;
        try {
            bytes = encodeObject(message.toJson());
        } catch (const EncodingError &e) {
            qCWarning(lcMail).noquote() << "cache: a message was left out of a folder's listing:" << e.what();
            continue;
        }
        insert.reset();
        insert.bind({msg::id(message), accountID, folderID, MailDatabase::Value::integer(qint64(msg::uid(message).value_or(0))),
                     MailDatabase::Value::integer(position++), MailDatabase::Value::blob(bytes),
                     MailDatabase::Value::real(msg::date(message).secondsSinceReferenceDate())});
        insert.step();
        written.append(message);
    }
    insert.finalize();
    if (withSearch)
        updateSearchDocuments(written, folderID, accountID, true);
    return renumbered;
}

void MailCache::saveListing(const Folder &folder, const QString &folderID, const QString &accountID)
{
    // Each save holds the whole listing: one still waiting when a newer one of
    // the same folder is queued writes nothing the newer one does not.
    const quint64 turn = ++m_listingsQueued;
    auto &newest = m_newestListing[folderID];
    if (!newest)
        newest = std::make_shared<std::atomic<quint64>>(0);
    newest->store(turn);
    m_queue->post([this, folder, folderID, accountID, turn, newest] {
        if (newest->load() != turn)
            return;
        bool renumbered = false;
        // A long listing's rows and index entries are spread over many pages:
        // with the default page cache each insert reads back and spills pages.
        bool widened = false;
        qint64 pages = 0;
        if (folder.messages.size() > longListingRows && m_database) {
            try {
                auto st = m_database->prepare(QStringLiteral("PRAGMA cache_size"));
                if (st.step()) {
                    if (const std::optional<qint64> size = st.optionalInteger(0)) {
                        pages = *size;
                        widened = true;
                    }
                }
                st.finalize();
                if (widened)
                    m_database->execute(QStringLiteral("PRAGMA cache_size = -65536"));
            } catch (const std::exception &) {
                widened = false;
            }
        }
        const bool saved = transaction("a folder's listing", [&](MailDatabase &db) {
            renumbered = saveListingNow(db, folder, folderID, accountID, m_indexesForSearch);
        });
        if (widened) {
            try {
                m_database->execute(QStringLiteral("PRAGMA cache_size = %1").arg(pages));
            } catch (const std::exception &) {
            }
#ifdef __GLIBC__
            // The cache's pages go back with the larger size: hand them back, not keep them resident.
            malloc_trim(0);
#endif
        }
        // Body files of the older layout that were not taken in yet are keyed
        // the same way and would be found for the new messages.
        if (saved && renumbered)
            removeTree(m_root + QLatin1Char('/') + oldName(accountID) + QStringLiteral("/bodies/") + oldName(folderID));
    });
}

// ---- bodies ----

std::optional<RemoteBody> MailCache::body(const MailMessage &message) const
{
    const auto key = bodyKey(message);
    if (!key)
        return std::nullopt;
    if (m_database) {
        try {
            auto st = m_database->prepare(QStringLiteral("SELECT json FROM bodies WHERE id = ?"), {*key});
            if (st.step()) {
                if (auto bytes = st.bytes(0))
                    return RemoteBody::fromJson(json::parseObject(*bytes));
            }
        } catch (const MailDatabase::Failure &e) {
            noteFailure(e);
        } catch (const std::exception &) {
        }
    }
    QFile file(oldBodyPath(message));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return RemoteBody::fromJson(json::parseObject(file.readAll()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QSet<QString> MailCache::idsWithBodies(const QList<MailMessage> &messages) const
{
    QSet<QString> result;
    if (!m_database || messages.isEmpty())
        return result;
    QList<QPair<QString, const MailMessage *>> entries;
    for (const auto &m : messages)
        if (auto key = bodyKey(m))
            entries.append({*key, &m});
    for (qsizetype start = 0; start < entries.size(); start += chunkSize) {
        const auto chunk = entries.mid(start, chunkSize);
        MailDatabase::Values values;
        QHash<QString, QStringList> idsByKey;
        for (const auto &[key, m] : chunk) {
            values.append(key);
            idsByKey[key].append(msg::id(*m));
        }
        try {
            auto st = m_database->prepare(QStringLiteral("SELECT id FROM bodies WHERE id IN (") + MailDatabase::placeholders(chunk.size())
                                              + QLatin1Char(')'),
                                          values);
            while (st.step())
                for (const auto &id : idsByKey.value(st.text(0)))
                    result.insert(id);
        } catch (const std::exception &e) {
            noteFailure(e);
        }
    }
    for (const auto &[key, m] : entries)
        if (!result.contains(msg::id(*m)) && QFileInfo::exists(oldBodyPath(*m)))
            result.insert(msg::id(*m));
    return result;
}

void MailCache::saveBody(const RemoteBody &body, const MailMessage &message, Date savedAt)
{
    const auto key = bodyKey(message);
    if (!key)
        return;
    m_queue->post([this, body, message, savedAt, key = *key] {
        write("a body", [&](MailDatabase &db) {
            const QByteArray bytes = encodeObject(body.toJson());
            db.run(QStringLiteral("INSERT OR REPLACE INTO bodies (id, account, folder, json, saved) VALUES (?, ?, ?, ?, ?)"),
                   {key, msg::accountID(message), msg::folderID(message), MailDatabase::Value::blob(bytes),
                    MailDatabase::Value::real(savedAt.secondsSince1970())});
            if (m_indexesForSearch)
                fillSearchBody(db, msg::id(message), body);
        });
    });
}

void MailCache::pruneBodies(const QStringList &messageIDs, Date cutoff)
{
    if (messageIDs.isEmpty())
        return;
    m_queue->post([this, messageIDs, cutoff] {
        // Only upkeep: at quit it waits for a later run rather than holding the quit.
        if (m_closing)
            return;
        write("the old bodies", [&](MailDatabase &db) {
            for (qsizetype start = 0; start < messageIDs.size() && !m_closing; start += chunkSize) {
                const auto chunk = messageIDs.mid(start, chunkSize);
                const auto ids = MailDatabase::textValues(chunk);
                MailDatabase::Values values{MailDatabase::Value::real(cutoff.secondsSince1970())};
                values.append(ids);
                db.run(QStringLiteral("DELETE FROM bodies WHERE saved < ? AND id IN (") + MailDatabase::placeholders(chunk.size())
                           + QLatin1Char(')'),
                       values);
                if (m_indexesForSearch)
                    db.run(QStringLiteral("UPDATE search SET body = '', folded = '' WHERE rowid IN (SELECT doc FROM "
                                          "search_docs WHERE id IN (")
                               + MailDatabase::placeholders(chunk.size()) + QStringLiteral(") AND id NOT IN (SELECT id FROM bodies))"),
                           ids);
            }
        });
    });
}

// ---- removal ----

void MailCache::removeAccount(const QString &accountID)
{
    m_queue->post([this, accountID] {
        transaction("an account", [&](MailDatabase &db) {
            for (const char *table : {"folders", "listings", "messages", "bodies"})
                db.run(QStringLiteral("DELETE FROM %1 WHERE account = ?").arg(QLatin1String(table)), {accountID});
            if (m_indexesForSearch) {
                db.run(QStringLiteral("DELETE FROM search WHERE rowid IN (SELECT doc FROM search_docs WHERE account = ?)"),
                       {accountID});
                db.run(QStringLiteral("DELETE FROM search_docs WHERE account = ?"), {accountID});
            }
        });
        removeTree(m_root + QLatin1Char('/') + oldName(accountID));
    });
}

void MailCache::removeFolder(const QString &folderID, const QString &accountID)
{
    m_queue->post([this, folderID, accountID] {
        transaction("a folder", [&](MailDatabase &db) {
            for (const char *table : {"listings", "messages", "bodies"})
                db.run(QStringLiteral("DELETE FROM %1 WHERE folder = ?").arg(QLatin1String(table)), {folderID});
            if (m_indexesForSearch) {
                db.run(QStringLiteral("DELETE FROM search WHERE rowid IN (SELECT doc FROM search_docs WHERE folder = ?)"),
                       {folderID});
                db.run(QStringLiteral("DELETE FROM search_docs WHERE folder = ?"), {folderID});
            }
        });
        removeTree(m_root + QLatin1Char('/') + oldName(accountID) + QStringLiteral("/bodies/") + oldName(folderID));
    });
}

} // namespace qb
