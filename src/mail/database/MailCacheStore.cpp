// Folders, listings, messages and bodies of the mail cache.
#include "mail/database/MailCache.h"
#include "mail/database/MailCacheSearchIndex.h"

#include "mail/database/MessageAccess.h"
#include "mail/database/Parallel.h"
#include "mail/database/SnapshotReaders.h"
#include "mail/database/StoredMessageDecoder.h"
#include "mail/database/TextPool.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <sqlite3.h>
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
    auto st = db.prepare(QStringLiteral("SELECT uid_validity, total, modseq, window_floor, window_top FROM listings "
                                        "WHERE folder = ? AND account = ?"),
                         {folderID, accountID});
    if (!st.step())
        return std::nullopt;
    if (auto v = st.optionalInteger(0))
        folder.uidValidity = quint32(quint64(*v) & 0xffffffffu);
    folder.total = st.optionalInteger(1).value_or(0);
    if (auto m = st.optionalInteger(2))
        folder.highestModSeq = quint64(*m);
    const auto floor = st.optionalInteger(3);
    const auto top = st.optionalInteger(4);
    if (floor && top && *floor > 0 && *floor <= 0xffffffffll && *top >= *floor && *top <= 0xffffffffll)
        folder.window = std::pair{quint32(*floor), quint32(*top)};
    return folder;
}

// The head of one listing of a restore into `into`; false (and none) when it
// has none or it could not be read, which `failed` is told.
template<typename Failed>
bool takeListingHead(MailDatabase &db, const QPair<QString, QString> &folderAndAccountID,
                     std::optional<MailCache::Folder> &into, Failed &&failed)
{
    try {
        into = readListingHead(db, folderAndAccountID.first, folderAndAccountID.second);
    } catch (const std::exception &e) {
        failed(e);
        into.reset();
    }
    return into.has_value();
}

// The folder's stored message rows in listing order, with their positions;
// `unread` is told of a row whose bytes could not be read.
template<typename Take, typename Unread>
void forEachStoredRow(MailDatabase &db, const QString &folderID, Take &&take, Unread &&unread)
{
    auto st = db.prepare(QStringLiteral("SELECT position, json FROM messages WHERE folder = ? ORDER BY position"),
                         {folderID});
    while (st.step()) {
        if (auto bytes = st.bytes(1))
            take(st.integer(0), std::move(*bytes));
        else
            unread();
    }
}

#ifdef __GLIBC__
// glibc grows a thread's own arena a page at a time, with an mprotect call
// each (its top pad serves the main heap only): ~100,000 calls in a restore
// at a million messages, each one taking the process's memory map lock. A
// few blocks taken from the arena and given straight back leave its heap
// writable that far (their pages handed back to the system, so none stay
// resident): what the share decodes then grows into it without a call.
void growArenaAhead(std::size_t bytes)
{
    // Under the bound from which blocks are mapped on their own (1 MB).
    constexpr std::size_t step = std::size_t(768) << 10;
    std::array<void *, 8> blocks{};
    std::size_t n = 0;
    for (; n < blocks.size() && n * step < bytes; ++n)
        blocks[n] = std::malloc(step);
    while (n > 0)
        std::free(blocks[--n]);
}
#endif

// A restore read on several connections of one snapshot: each folder's rows
// are cut into shares by position, and every thread reads and decodes
// shares in turn, each on a connection of its own. Put together in the
// shares' order, the listings are what one reader gives.
struct ReadShares {
    // At most this many connections read at once: past that the reads
    // mostly wait on each other in the file system.
    static constexpr int mostReaders = 8;
    // Rows of a share: enough that preparing its statement costs next to
    // nothing, few enough that the threads even out at the end: the last
    // share is read by one thread while the others wait (32,768 rows kept
    // two of three cores idle ~80 ms at the end of each read at a million).
    static constexpr qint64 fewestRows = 1024;
    static constexpr qint64 mostRows = 4096;
    static constexpr qint64 sharesPerReader = 32;
    static constexpr qint64 mostShares = 512;   // of one folder

    struct Share {
        std::size_t owner = 0;   // the listing
        std::optional<qint64> from, to;   // positions, `to` included; none: the whole folder
        qint64 expected = 0;   // rows, as far as the positions tell
        std::vector<std::optional<MailMessage>> decoded;
        std::vector<qint64> positions;
        // The keys of the messages decoded, when the read was asked for them.
        std::unique_ptr<MailCache::MessageKeys::Run> keys;
        bool unread = false;   // a row's bytes could not be read
        bool failed = false;   // the rows could not all be read
    };
    std::vector<Share> shares;

    // The first and last position of a folder's rows; none without rows.
    static std::optional<std::pair<qint64, qint64>> positionsOf(MailDatabase &db, const QString &folderID)
    {
        auto st = db.prepare(QStringLiteral("SELECT (SELECT position FROM messages WHERE folder = ?1 ORDER BY position LIMIT 1), "
                                            "(SELECT position FROM messages WHERE folder = ?1 ORDER BY position DESC LIMIT 1)"),
                             {folderID});
        if (!st.step() || st.isNull(0) || st.isNull(1))
            return std::nullopt;
        return std::pair(st.integer(0), st.integer(1));
    }

    // The shares of the listings present, in their order; `spans` gives each
    // one's first and last position (none: no rows, or not known).
    void cut(const std::vector<std::optional<std::pair<qint64, qint64>>> &spans, const std::vector<char> &present,
             int readers)
    {
        qint64 total = 0;
        for (const auto &span : spans)
            if (span)
                total += span->second - span->first + 1;
        const qint64 size = std::clamp<qint64>(total / (qint64(readers) * sharesPerReader), fewestRows, mostRows);
        for (std::size_t at = 0; at < spans.size(); ++at) {
            if (!present[at])
                continue;
            const auto &span = spans[at];
            if (!span || span->second - span->first + 1 <= size) {
                shares.push_back(Share{at, std::nullopt, std::nullopt, span ? span->second - span->first + 1 : 0, {}, {},
                                       {}, false, false});
                continue;
            }
            // Positions far apart (left by many edits) make no more shares than
            // this: most would be empty.
            const qint64 width = std::max(size, (span->second - span->first) / mostShares + 1);
            // The first and last shares open-ended, so that a row outside the
            // span (none, in one snapshot) would still be read.
            for (qint64 from = span->first; from <= span->second; from += width) {
                Share share{at, from == span->first ? std::nullopt : std::optional<qint64>(from),
                            from + width > span->second ? std::nullopt : std::optional<qint64>(from + width - 1),
                            std::min(size, span->second - from + 1), {}, {}, {}, false, false};
                shares.push_back(std::move(share));
            }
        }
    }

    template<typename Failed>
    static void read(MailDatabase &db, const QString &folderID, Share &share, TextPool &pool, bool keepPositions,
                     const MailCache::MessageKeys *keys, Failed &&failed)
    {
        QString sql = QStringLiteral("SELECT position, json FROM messages WHERE folder = ?");
        MailDatabase::Values values{folderID};
        if (share.from) {
            sql += QStringLiteral(" AND position >= ?");
            values.append(MailDatabase::Value::integer(*share.from));
        }
        if (share.to) {
            sql += QStringLiteral(" AND position <= ?");
            values.append(MailDatabase::Value::integer(*share.to));
        }
        sql += QStringLiteral(" ORDER BY position");
        // Room for the share's rows at once, rather than grown through copies
        // freed among the messages decoded meanwhile.
        share.decoded.reserve(std::size_t(share.expected));
        if (keepPositions)
            share.positions.reserve(std::size_t(share.expected));
        if (keys)
            share.keys = keys->run(share.expected);
#ifdef __GLIBC__
        // About what a message decoded holds apart from the pooled texts.
        growArenaAhead(std::size_t(share.expected) * 512);
#endif
        try {
            auto st = db.prepare(sql, values);
            while (st.step()) {
                const void *p = sqlite3_column_blob(st.handle(), 1);
                const int n = sqlite3_column_bytes(st.handle(), 1);
                if (!p && n > 0) {
                    share.unread = true;
                    continue;
                }
                // The row's bytes as SQLite holds them, valid until the next step.
                const QByteArray bytes = QByteArray::fromRawData(static_cast<const char *>(p), p ? n : 0);
                share.decoded.push_back(decodeStoredMessage(bytes, &pool));
                // Made now, while the message is still in this core's cache.
                if (share.keys && share.decoded.back())
                    share.keys->add(*share.decoded.back());
                if (keepPositions)
                    share.positions.push_back(st.integer(0));
            }
        } catch (const std::exception &e) {
            failed(e);
            share.failed = true;
            share.decoded = {};
            share.positions = {};
            share.keys.reset();
        }
    }
};

// The longest run of `keys` (in their order) that rises strictly: true for
// its members. Those rows keep their places; the others are placed around them.
std::vector<char> longestRisingRun(const std::vector<qint64> &keys)
{
    std::vector<char> in(keys.size(), 0);
    if (std::is_sorted(keys.begin(), keys.end(), std::less_equal<>())
        && std::adjacent_find(keys.begin(), keys.end()) == keys.end()) {
        std::fill(in.begin(), in.end(), 1);
        return in;
    }
    std::vector<std::size_t> tails; // index of the smallest tail of each length
    std::vector<std::ptrdiff_t> before(keys.size(), -1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), keys[i],
                                         [&](std::size_t t, qint64 key) { return keys[t] < key; });
        if (at != tails.begin())
            before[i] = std::ptrdiff_t(*(at - 1));
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    for (std::ptrdiff_t i = tails.empty() ? -1 : std::ptrdiff_t(tails.back()); i >= 0; i = before[std::size_t(i)])
        in[std::size_t(i)] = 1;
    return in;
}

} // namespace

std::optional<QString> MailCache::bodyKey(const MailMessage &message) { return bodyKey(msg::folderID(message), msg::uid(message)); }

std::optional<QString> MailCache::bodyKey(const QString &folderID, std::optional<quint32> uid)
{
    if (!uid)
        return std::nullopt;
    return folderID + QLatin1Char('|') + QString::number(*uid);
}

QString MailCache::oldBodyPath(const MailMessage &message) const
{
    return m_root + QLatin1Char('/') + oldName(msg::accountID(message)) + QStringLiteral("/bodies/")
        + oldName(msg::folderID(message)) + QLatin1Char('/') + QString::number(msg::uid(message).value_or(0))
        + QStringLiteral(".json");
}

// ---- folders ----

std::unique_ptr<MailDatabase> MailCache::ownReader() const
{
    try {
        return std::make_unique<MailDatabase>(m_database->path(), true);
    } catch (const std::exception &) {
        return nullptr;
    }
}

QList<MailFolder> MailCache::folders(const QString &accountID) const
{
    QList<MailFolder> out;
    if (!m_database)
        return out;
    try {
        // A connection of its own: the shared one, read while the queue is
        // inside a save of the folders, would show the account with none.
        const std::unique_ptr<MailDatabase> reader = ownReader();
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
        forEachStoredRow(db, folderID, [&](qint64, QByteArray &&bytes) { rows.push_back(std::move(bytes)); }, [] {});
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
    return readListings(folderAndAccountIDs, nullptr, nullptr);
}

std::vector<std::optional<MailCache::Folder>>
MailCache::readListings(const QList<QPair<QString, QString>> &folderAndAccountIDs,
                        std::vector<std::pair<QString, StoredRows>> *rows, quint64 *turn, TextPool *texts,
                        const MessageKeys *keys) const
{
    std::vector<std::optional<Folder>> out(std::size_t(folderAndAccountIDs.size()));
    if (!m_database)
        return out;
    // Everything the reading uses (the connection, the rows, the pool) is gone
    // before the pages are handed back below.
    {
        // Read before the snapshot begins: a write noted later may be missing from it.
        if (turn)
            *turn = rowWriteTurn();
        // Connections of its own so that the whole restore reads one snapshot
        // in read transactions beside the writes of the queue; several, each
        // read by a thread of its own, where the cores allow.
        std::optional<SnapshotReaders> readers;
        try {
            readers.emplace(SnapshotReaders::open(m_database->path(), std::min(usableCores(), ReadShares::mostReaders)));
        } catch (const std::exception &) {
            readers.reset();
        }
        MailDatabase &db = readers ? readers->at(0) : *m_database;
        // What the rows hold is known only from a snapshot, and only where every row decoded.
        const bool keepRows = rows && readers;
        std::vector<StoredRows> stored(keepRows ? out.size() : 0);
        std::vector<char> whole(keepRows ? out.size() : 0, 1);
        // One pool for the whole read, or the restore's: what recurs in many
        // folders is held once.
        TextPool ownPool;
        TextPool &pool = texts ? *texts : ownPool;
        if (readers && readers->size() > 1) {
            readInShares(*readers, folderAndAccountIDs, out, pool, keepRows ? &stored : nullptr, whole, keys);
        } else {
            // Rows are decoded a batch at a time as they are read, never all held
            // undecoded at once: one batch decodes on the pool's threads while
            // this thread reads the next. A batch spans folders so that many
            // small folders still share the threads.
            struct Batch {
                std::vector<QByteArray> rows;
                std::vector<std::size_t> owners;   // the listing of each row
                std::vector<qint64> positions;
                std::vector<std::optional<MailMessage>> decoded;
            };
            const auto freshBatch = [&] {
                auto b = std::make_unique<Batch>();
                b->rows.reserve(std::size_t(restoreBatch));
                b->owners.reserve(std::size_t(restoreBatch));
                b->positions.reserve(keepRows ? std::size_t(restoreBatch) : 0);
                return b;
            };
            std::unique_ptr<Batch> batch = freshBatch();
            std::unique_ptr<Batch> decoding;
            SlicesUnderway underway;
            // A listing whose rows can't all be read: rows of it still decoding are dropped.
            std::vector<char> failed(out.size(), 0);
            // Waits for the batch decoding and takes its messages in, in the rows' order.
            const auto finishDecoding = [&] {
                if (!decoding)
                    return;
                underway.wait();
                Batch &b = *decoding;
                for (std::size_t k = 0; k < b.decoded.size(); ++k) {
                    const std::size_t at = b.owners[k];
                    if (failed[at])
                        continue;
                    if (!b.decoded[k]) {
                        if (keepRows)
                            whole[at] = 0;
                        continue;
                    }
                    if (keepRows && whole[at])
                        stored[at].positions.push_back(b.positions[k]);
                    out[at]->messages.append(std::move(*b.decoded[k]));
                }
                decoding.reset();
            };
            const auto startDecoding = [&] {
                finishDecoding();
                if (batch->rows.empty())
                    return;
                decoding = std::exchange(batch, freshBatch());
                Batch *b = decoding.get();
                b->decoded.resize(b->rows.size());
                underway = SlicesUnderway(qsizetype(b->rows.size()), 250, [b, &pool](qsizetype begin, qsizetype end) {
                    for (qsizetype i = begin; i < end; ++i)
                        b->decoded[std::size_t(i)] = decodeStoredMessage(b->rows[std::size_t(i)], &pool);
                });
            };
            for (qsizetype i = 0; i < folderAndAccountIDs.size(); ++i) {
                const auto at = std::size_t(i);
                if (!takeListingHead(db, folderAndAccountIDs[i], out[at], [this](const std::exception &e) { noteFailure(e); }))
                    continue;
                try {
                    forEachStoredRow(
                        db, folderAndAccountIDs[i].first,
                        [&](qint64 position, QByteArray &&bytes) {
                            batch->rows.push_back(std::move(bytes));
                            batch->owners.push_back(at);
                            if (keepRows)
                                batch->positions.push_back(position);
                            if (qsizetype(batch->rows.size()) >= restoreBatch)
                                startDecoding();
                        },
                        [&] {
                            if (keepRows)
                                whole[at] = 0;
                        });
                } catch (const std::exception &e) {
                    // A listing whose rows can't all be read is taken in empty, as one read alone.
                    noteFailure(e);
                    while (!batch->owners.empty() && batch->owners.back() == at) {
                        batch->owners.pop_back();
                        batch->rows.pop_back();
                        if (keepRows)
                            batch->positions.pop_back();
                    }
                    failed[at] = 1;
                    out[at]->messages.clear();
                    if (keepRows)
                        whole[at] = 0;
                }
            }
            startDecoding();
            finishDecoding();
        }
        if (readers)
            readers->close();
        for (std::size_t at = 0; at < stored.size(); ++at) {
            if (!out[at] || !whole[at])
                continue;
            StoredRows &r = stored[at];
            r.messages.assign(out[at]->messages.cbegin(), out[at]->messages.cend());
            r.accountID = folderAndAccountIDs[qsizetype(at)].second;
            bool byIndex = true;
            for (std::size_t k = 0; k < r.positions.size() && byIndex; ++k)
                byIndex = r.positions[k] == qint64(k);
            if (byIndex)
                r.positions = {};
            // Grown a row at a time: kept for the whole session, without the room grown ahead.
            r.messages.shrink_to_fit();
            r.positions.shrink_to_fit();
            rows->emplace_back(folderAndAccountIDs[qsizetype(at)].first, std::move(r));
        }
    }
#ifdef __GLIBC__
    // The rows, the pool and the decoders' scratch were freed on this and the
    // pool's threads; hand those pages back rather than keep them resident.
    malloc_trim(0);
#endif
    return out;
}

void MailCache::readInShares(const SnapshotReaders &readers, const QList<QPair<QString, QString>> &folderAndAccountIDs,
                             std::vector<std::optional<Folder>> &out, TextPool &pool, std::vector<StoredRows> *stored,
                             std::vector<char> &whole, const MessageKeys *keys) const
{
    MailDatabase &db = readers.at(0);
    // Each connection reads its rows once: a small page cache does, and its
    // pages, freed at the end among the messages decoded meanwhile, would
    // otherwise stay resident as holes between them.
    for (int r = 0; r < readers.size(); ++r) {
        try {
            readers.at(r).execute(QStringLiteral("PRAGMA cache_size = -256"));
        } catch (const std::exception &) {
        }
    }
    std::vector<char> present(out.size(), 0);
    std::vector<std::optional<std::pair<qint64, qint64>>> spans(out.size());
    for (qsizetype i = 0; i < folderAndAccountIDs.size(); ++i) {
        const auto at = std::size_t(i);
        if (!takeListingHead(db, folderAndAccountIDs[i], out[at], [this](const std::exception &e) { noteFailure(e); }))
            continue;
        present[at] = 1;
        try {
            spans[at] = ReadShares::positionsOf(db, folderAndAccountIDs[i].first);
        } catch (const std::exception &) {
            // Read as one share: its own read says what fails.
        }
    }
    ReadShares plan;
    plan.cut(spans, present, readers.size());
    const bool keepPositions = stored != nullptr;
    std::atomic<std::size_t> next{0};
    std::vector<std::function<void()>> jobs;
    for (int r = 0; r < readers.size(); ++r) {
        jobs.push_back([&, r] {
            MailDatabase &mine = readers.at(r);
            for (std::size_t k = next++; k < plan.shares.size(); k = next++) {
                ReadShares::Share &share = plan.shares[k];
                ReadShares::read(mine, folderAndAccountIDs[qsizetype(share.owner)].first, share, pool, keepPositions,
                                 keys, [this](const std::exception &e) { noteFailure(e); });
            }
        });
    }
    runTogether(jobs);
    // A listing whose rows can't all be read is taken in empty, as one read alone.
    std::vector<char> failed(out.size(), 0);
    std::vector<qsizetype> counts(out.size(), 0);
    for (const ReadShares::Share &share : plan.shares) {
        failed[share.owner] = failed[share.owner] || share.failed;
        counts[share.owner] += qsizetype(share.decoded.size());
    }
    for (std::size_t at = 0; at < out.size(); ++at) {
        if (!present[at])
            continue;
        if (failed[at]) {
            if (stored)
                whole[at] = 0;
            continue;
        }
        out[at]->messages.reserve(counts[at]);
    }
    for (ReadShares::Share &share : plan.shares) {
        const std::size_t at = share.owner;
        if (failed[at])
            continue;
        if (stored && share.unread)
            whole[at] = 0;
        // The share's keys cover the messages it decoded, which follow.
        if (share.keys) {
            const auto decoded = qsizetype(std::count_if(share.decoded.cbegin(), share.decoded.cend(),
                                                         [](const auto &m) { return m.has_value(); }));
            out[at]->keys.push_back(Folder::KeyRun{std::move(share.keys), decoded});
        }
        for (std::size_t k = 0; k < share.decoded.size(); ++k) {
            if (!share.decoded[k]) {
                if (stored)
                    whole[at] = 0;
                continue;
            }
            if (stored && whole[at])
                (*stored)[at].positions.push_back(share.positions[k]);
            out[at]->messages.append(std::move(*share.decoded[k]));
        }
        share = {};
    }
}

QCoro::Task<std::vector<std::optional<MailCache::Folder>>>
MailCache::restoreListings(QList<QPair<QString, QString>> folderAndAccountIDs, std::shared_ptr<TextPool> texts,
                           std::shared_ptr<const MessageKeys> keys)
{
    // A worker of its own: the cache queue may be busy building the index.
    // Below the GUI thread, as the decoding it feeds is: the window's first
    // paint comes while it reads.
    auto worker = std::make_shared<SerialWorker>(QStringLiteral("mail-cache-restore"), SerialWorker::Priority::background);
    std::erase_if(m_restoreWorkers, [](const std::weak_ptr<SerialWorker> &w) { return w.expired(); });
    m_restoreWorkers.push_back(worker);
    auto job = [this, folderAndAccountIDs, texts, keys] {
        std::vector<std::pair<QString, StoredRows>> rows;
        quint64 turn = 0;
        auto read = readListings(folderAndAccountIDs, &rows, &turn, texts.get(), keys.get());
        // What was read is what the rows hold: the next save of each writes only what differs.
        if (!rows.empty() && !m_closing)
            m_queue->post([this, rows = std::move(rows), turn]() mutable { takeStoredRows(std::move(rows), turn); });
        return read;
    };
    auto result = co_await worker->run(std::move(job));
    co_return result;
}

quint64 MailCache::rowWriteTurn() const
{
    const std::lock_guard lock(m_rowWritesLock);
    return m_rowWrites;
}

void MailCache::noteRowsWritten(const QStringList &folderIDs, bool allFolders)
{
    const std::lock_guard lock(m_rowWritesLock);
    const quint64 now = ++m_rowWrites;
    if (allFolders)
        m_allRowsWrittenAt = now;
    for (const QString &id : folderIDs)
        m_rowsWrittenAt.insert(id, now);
}

bool MailCache::storedRowsStillHold()
{
    std::optional<qint64> version;
    try {
        if (m_database)
            version = dataVersion(*m_database);
    } catch (const std::exception &) {
    }
    if (version && *version == m_dataVersion)
        return true;
    m_dataVersion = version.value_or(-1);
    m_storedRows.clear();
    return false;
}

void MailCache::takeStoredRows(std::vector<std::pair<QString, StoredRows>> rows, quint64 turn)
{
    if (!storedRowsStillHold() || m_closing)
        return;
    const std::lock_guard lock(m_rowWritesLock);
    if (m_allRowsWrittenAt > turn)
        return;
    // Moved in: QHash::insert copies, a million message handles at a restore.
    for (auto &[folderID, stored] : rows)
        if (m_rowsWrittenAt.value(folderID, 0) <= turn)
            m_storedRows.emplace(folderID, std::move(stored));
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

QCoro::Task<std::optional<std::vector<MailMessage>>> MailCache::restoreNewest(QStringList folderIDs, qsizetype count,
                                                                              std::shared_ptr<Wakeup> read)
{
    auto worker = std::make_shared<SerialWorker>(QStringLiteral("mail-cache-page"));
    std::erase_if(m_restoreWorkers, [](const std::weak_ptr<SerialWorker> &w) { return w.expired(); });
    m_restoreWorkers.push_back(worker);
    auto job = [this, folderIDs, count] { return newestMessages(folderIDs, count); };
    // Not a conditional expression in the call: g++ 12 then passed the
    // callee a new wakeup instead of this one.
    if (!read)
        read = Wakeup::create();
    auto result = co_await worker->run(std::move(job), read);
    co_return result;
}

bool MailCache::saveListingNow(MailDatabase &db, const Folder &folder, const QString &folderID,
                               const QString &accountID, bool withSearch, const StoredRows *stored,
                               StoredRows *written, QSet<QString> *displaced)
{
    bool renumbered = false;
    // Bodies are keyed by folder and UID: once the UID validity changes the
    // same key names another message, so the folder's bodies go.
    if (folder.uidValidity) {
        std::optional<qint64> storedValidity;
        auto st = db.prepare(QStringLiteral("SELECT uid_validity FROM listings WHERE folder = ?"), {folderID});
        if (st.step())
            storedValidity = st.optionalInteger(0);
        st.finalize();
        if (storedValidity && quint32(quint64(*storedValidity) & 0xffffffffu) != *folder.uidValidity) {
            renumbered = true;
            db.run(QStringLiteral("DELETE FROM bodies WHERE folder = ?"), {folderID});
            if (withSearch)
                db.run(QStringLiteral("UPDATE search SET body = '', folded = '' WHERE rowid IN (SELECT doc FROM search_docs "
                                      "WHERE place IN (SELECT place FROM search_places WHERE folder = ?))"),
                       {folderID});
        }
    }
    db.run(QStringLiteral("INSERT OR REPLACE INTO listings (folder, account, uid_validity, total, modseq, window_floor, "
                          "window_top) VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {folderID, accountID,
            folder.uidValidity ? MailDatabase::Value::integer(qint64(*folder.uidValidity)) : MailDatabase::Value::null(),
            MailDatabase::Value::integer(folder.total),
            folder.highestModSeq ? MailDatabase::Value::integer(qint64(*folder.highestModSeq))
                                 : MailDatabase::Value::null(),
            folder.window ? MailDatabase::Value::integer(qint64(folder.window->first)) : MailDatabase::Value::null(),
            folder.window ? MailDatabase::Value::integer(qint64(folder.window->second)) : MailDatabase::Value::null()});
    // A new UID validity numbers every message anew: the folder is written whole.
    if (!(stored && written && displaced && !renumbered && stored->accountID == accountID
          && writeChangedRows(folder, folderID, accountID, withSearch, *stored, *written, *displaced)))
        writeWholeListing(db, folder, folderID, accountID, withSearch, written, displaced);
    return renumbered;
}

void MailCache::writeWholeListing(MailDatabase &db, const Folder &folder, const QString &folderID,
                                  const QString &accountID, bool withSearch, StoredRows *written,
                                  QSet<QString> *displaced)
{
    // A message of another folder listed here moves its row here: that
    // folder's rows are then no longer what was known of them.
    if (displaced && !(m_storedRows.isEmpty() || (m_storedRows.size() == 1 && m_storedRows.contains(folderID)))) {
        for (qsizetype start = 0; start < folder.messages.size(); start += chunkSize) {
            MailDatabase::Values values{folderID};
            const qsizetype end = std::min(folder.messages.size(), start + chunkSize);
            for (qsizetype i = start; i < end; ++i)
                values.append(msg::id(folder.messages[i]));
            auto st = db.prepare(QStringLiteral("SELECT DISTINCT folder FROM messages WHERE folder != ? AND id IN (")
                                     + MailDatabase::placeholders(end - start) + QLatin1Char(')'),
                                 values);
            while (st.step())
                displaced->insert(st.text(0));
        }
    }
    db.run(QStringLiteral("DELETE FROM messages WHERE folder = ?"), {folderID});
    m_rowCounts.whole = true;
    m_rowCounts.removed = db.changes();
    auto insert = db.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO messages (id, account, folder, uid, position, json, date) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    qint64 position = 0;
    // A message whose record can't be written (a date that is no number) is
    // left out rather than failing the whole listing; the next listing from
    // the server brings it again.
    QList<MailMessage> rows;
    std::vector<qint64> positions;
    rows.reserve(folder.messages.size());
    positions.reserve(written ? std::size_t(folder.messages.size()) : 0);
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
                     MailDatabase::Value::integer(position), MailDatabase::Value::blob(bytes),
                     MailDatabase::Value::real(msg::date(message).secondsSince1970())});
        insert.step();
        if (written)
            positions.push_back(position);
        ++position;
        rows.append(message);
    }
    insert.finalize();
    m_rowCounts.written = rows.size();
    if (withSearch)
        m_searchIndex->updateSearchDocuments(rows, folderID, accountID, true);
    if (!written)
        return;
    // A message listed twice keeps its later row.
    QHash<QString, qsizetype> last;
    last.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        last.insert(rows[i].id(), i);
    written->accountID = accountID;
    written->messages.clear();
    written->positions.clear();
    written->messages.reserve(std::size_t(last.size()));
    const bool twice = last.size() != rows.size();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (twice && last.value(rows[i].id()) != i)
            continue;
        written->messages.push_back(rows[i]);
        if (twice)
            written->positions.push_back(positions[std::size_t(i)]);
    }
}

bool MailCache::writeChangedRows(const Folder &folder, const QString &folderID,
                                 const QString &accountID, bool withSearch, const StoredRows &stored,
                                 StoredRows &written, QSet<QString> &displaced)
{
    const QList<MailMessage> &listed = folder.messages;
    // The rows both hold at either end, the very same messages in the same
    // order, are matched by their places: a change of a few rows of a big
    // folder (a thousand archived from the top of an inbox) hashes only the
    // rows between. (An id is stored once: it is the rows' key.)
    const qsizetype n = listed.size();
    const auto m = qsizetype(stored.messages.size());
    const qsizetype both = std::min(n, m);
    qsizetype head = 0;
    while (head < both && stored.messages[std::size_t(head)].sharesStorageWith(listed[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < both - head && stored.messages[std::size_t(m - 1 - tail)].sharesStorageWith(listed[n - 1 - tail]))
        ++tail;
    // Keyed by the rows' own ids: no text is made for each of a big folder's rows.
    QHash<CompactText, qsizetype> before;
    before.reserve(m - head - tail);
    for (qsizetype j = head; j < m - tail; ++j)
        before.insert(stored.messages[std::size_t(j)].id(), j);

    struct Entry {
        qsizetype listed;
        qsizetype stored;   // -1: a new row
        bool same;          // the stored row holds this very message
        qint64 position = 0;
        QString elsewhere;  // a new row's folder until now
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(listed.size()));
    // A message listed twice keeps the later of its places that can be
    // written: only a whole write tells which that is (false, nothing
    // written). The stored rows hold each id once, so a second place is a
    // stored row taken twice, a new row twice, or a new row of an id that a
    // row of the shared ends holds, as the folder of its row tells. Asked
    // so, only the rows between the ends are hashed (every id of a big
    // folder was, after each archive).
    std::vector<char> taken(std::size_t(m), 0);
    QSet<CompactText> fresh;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (i < head || i >= n - tail) {
            entries.push_back(Entry{i, i < head ? i : i - n + m, true});
            continue;
        }
        const qsizetype j = before.value(listed[i].id(), -1);
        const bool same = j >= 0 && stored.messages[std::size_t(j)] == listed[i];
        entries.push_back(Entry{i, j, same});
        if (j >= 0) {
            if (std::exchange(taken[std::size_t(j)], 1))
                return false;
            continue;
        }
        if (fresh.contains(listed[i].id()))
            return false;
        fresh.insert(listed[i].id());
        auto &st = cachedStatement("SELECT folder FROM messages WHERE id = ?");
        st.bind({msg::id(listed[i])});
        if (st.step())
            entries.back().elsewhere = st.text(0);
        st.reset();
        if (entries.back().elsewhere == folderID)
            return false;
    }
    // Rows that keep their order keep their positions; the rest go between them.
    std::vector<qint64> keys;
    std::vector<std::size_t> keyed;
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].stored >= 0) {
            keys.push_back(stored.positionAt(std::size_t(entries[k].stored)));
            keyed.push_back(k);
        }
    std::vector<char> anchor(entries.size(), 0);
    {
        const std::vector<char> run = longestRisingRun(keys);
        for (std::size_t t = 0; t < keyed.size(); ++t)
            if (run[t]) {
                anchor[keyed[t]] = 1;
                entries[keyed[t]].position = keys[t];
            }
    }
    bool room = true;
    for (std::size_t k = 0; k < entries.size() && room;) {
        if (anchor[k]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < entries.size() && !anchor[end])
            ++end;
        const auto count = qint64(end - k);
        const bool hasAfter = k > 0, hasBelow = end < entries.size();
        const qint64 after = hasAfter ? entries[k - 1].position : 0;
        const qint64 below = hasBelow ? entries[end].position : 0;
        for (qint64 t = 0; t < count; ++t) {
            qint64 &p = entries[k + std::size_t(t)].position;
            if (!hasAfter && !hasBelow)
                p = t;
            else if (!hasAfter)
                p = below - count + t;
            else if (!hasBelow)
                p = after + 1 + t;
            else if (below - after > count)
                p = after + qint64((__int128(below - after) * (t + 1)) / (count + 1));
            else
                room = false;
        }
        k = end;
    }
    if (!room) // no gap wide enough: every row is placed anew
        for (std::size_t k = 0; k < entries.size(); ++k)
            entries[k].position = qint64(k);

    std::vector<char> kept(stored.messages.size(), 0);
    QList<MailMessage> changed;
    QStringList gone;
    written.accountID = accountID;
    written.messages.clear();
    written.positions.clear();
    written.messages.reserve(entries.size());
    written.positions.reserve(entries.size());
    for (const Entry &e : entries) {
        const MailMessage &message = listed[e.listed];
        if (e.same) {
            kept[std::size_t(e.stored)] = 1;
            if (e.position != stored.positionAt(std::size_t(e.stored))) {
                cachedRun("UPDATE messages SET position = ? WHERE id = ?",
                          {MailDatabase::Value::integer(e.position), msg::id(message)});
                ++m_rowCounts.placed;
            }
        } else {
            QByteArray bytes;
            try {
                bytes = encodeObject(message.toJson());
            } catch (const EncodingError &err) {
                qCWarning(lcMail).noquote() << "cache: a message was left out of a folder's listing:" << err.what();
                continue; // its stored row, if any, goes with the others left out
            }
            if (e.stored >= 0)
                kept[std::size_t(e.stored)] = 1;
            else if (!e.elsewhere.isEmpty())
                displaced.insert(e.elsewhere);
            cachedRun("INSERT OR REPLACE INTO messages (id, account, folder, uid, position, json, date) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {msg::id(message), accountID, folderID,
                       MailDatabase::Value::integer(qint64(msg::uid(message).value_or(0))),
                       MailDatabase::Value::integer(e.position), MailDatabase::Value::blob(bytes),
                       MailDatabase::Value::real(msg::date(message).secondsSince1970())});
            changed.append(message);
            ++m_rowCounts.written;
        }
        written.messages.push_back(message);
        written.positions.push_back(e.position);
    }
    for (std::size_t j = 0; j < stored.messages.size(); ++j)
        if (!kept[j]) {
            gone.append(stored.messages[j].id());
            cachedRun("DELETE FROM messages WHERE id = ? AND folder = ?", {gone.back(), folderID});
            ++m_rowCounts.removed;
        }
    bool byIndex = true;
    for (std::size_t k = 0; k < written.positions.size() && byIndex; ++k)
        byIndex = written.positions[k] == qint64(k);
    if (byIndex)
        written.positions = {};
    if (!withSearch)
        return true;
    // While the whole index is built a folder's documents may be missing:
    // they are made for every listed message, as a whole write makes them.
    if (m_searchIndex->building() || !m_searchIndex->ready()) {
        QList<MailMessage> all;
        all.reserve(qsizetype(written.messages.size()));
        for (const MailMessage &m : written.messages)
            all.append(m);
        m_searchIndex->updateSearchDocuments(all, folderID, accountID, true);
        return true;
    }
    std::vector<qint64> docs;
    for (const QString &id : std::as_const(gone))
        if (const auto doc = cachedScalar("SELECT doc FROM search_docs WHERE key = ? AND id = ? AND place IN "
                                          "(SELECT place FROM search_places WHERE folder = ?)",
                                          {MailDatabase::Value::integer(documentKey(id)), id, folderID}))
            docs.push_back(*doc);
    m_searchIndex->deleteSearchDocuments(std::move(docs));
    // Only where the text changed is a document made anew: the stamp says.
    if (!changed.isEmpty())
        m_searchIndex->updateSearchDocuments(changed, folderID, accountID, false);
    return true;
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
        const StoredRows *stored = nullptr;
        if (storedRowsStillHold())
            if (const auto it = m_storedRows.constFind(folderID); it != m_storedRows.constEnd())
                stored = &*it;
        bool renumbered = false;
        // A long listing written whole spreads its rows and index entries
        // over many pages: with the default page cache each insert reads
        // back and spills pages. Rows written one by one touch few.
        bool widened = false;
        qint64 pages = 0;
        if (!stored && folder.messages.size() > longListingRows && m_database) {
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
        StoredRows written;
        QSet<QString> displaced;
        m_rowCounts = {};
        QElapsedTimer clock;
        clock.start();
        const bool saved = transaction("a folder's listing", [&](MailDatabase &db) {
            renumbered = saveListingNow(db, folder, folderID, accountID, m_indexesForSearch, stored, &written,
                                        &displaced);
        });
        for (const QString &id : std::as_const(displaced))
            m_storedRows.remove(id);
        // Rolled back: the next save writes the folder whole.
        if (saved)
            m_storedRows.emplace(folderID, std::move(written));
        else
            m_storedRows.remove(folderID);
        noteRowsWritten(QStringList(displaced.cbegin(), displaced.cend()) << folderID);
        qCDebug(lcMail).noquote() << QStringLiteral("cache: a listing of %1 messages saved %2 in %3 ms: %4 rows written, %5 removed, %6 placed anew")
                                         .arg(folder.messages.size())
                                         .arg(m_rowCounts.whole ? QStringLiteral("whole") : QStringLiteral("by its changes"))
                                         .arg(clock.elapsed())
                                         .arg(m_rowCounts.written)
                                         .arg(m_rowCounts.removed)
                                         .arg(m_rowCounts.placed);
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
        // The log is written back into the file here, while nothing else
        // waits, rather than when the connection closes at quit.
        if (saved && !m_searchIndex->building() && m_queue->waitingJobs() == 0) {
            try {
                m_database->execute(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
            } catch (const std::exception &) {
            }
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
                m_searchIndex->fillSearchBody(db, msg::id(message), body);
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
                if (m_indexesForSearch) {
                    // By the ids' keys, then their texts.
                    MailDatabase::Values keyed;
                    keyed.reserve(2 * chunk.size());
                    for (const QString &id : chunk)
                        keyed.append(MailDatabase::Value::integer(documentKey(id)));
                    keyed.append(ids);
                    db.run(QStringLiteral("UPDATE search SET body = '', folded = '' WHERE rowid IN (SELECT doc FROM "
                                          "search_docs WHERE key IN (")
                               + MailDatabase::placeholders(chunk.size()) + QStringLiteral(") AND id IN (")
                               + MailDatabase::placeholders(chunk.size()) + QStringLiteral(") AND id NOT IN (SELECT id FROM bodies))"),
                           keyed);
                }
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
                const QString docs = QStringLiteral(
                    "SELECT doc FROM search_docs WHERE place IN (SELECT place FROM search_places WHERE account = ?)");
                m_searchIndex->forgetSearchHeaders(docs, {accountID});
                db.run(QStringLiteral("DELETE FROM search WHERE rowid IN (%1)").arg(docs), {accountID});
                db.run(QStringLiteral("DELETE FROM search_docs WHERE place IN (SELECT place FROM search_places WHERE account = ?)"),
                       {accountID});
                db.run(QStringLiteral("DELETE FROM search_places WHERE account = ?"), {accountID});
            }
        });
        for (auto it = m_storedRows.begin(); it != m_storedRows.end();)
            it = it->accountID == accountID ? m_storedRows.erase(it) : std::next(it);
        noteRowsWritten({}, true);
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
                const QString docs = QStringLiteral(
                    "SELECT doc FROM search_docs WHERE place IN (SELECT place FROM search_places WHERE folder = ?)");
                m_searchIndex->forgetSearchHeaders(docs, {folderID});
                db.run(QStringLiteral("DELETE FROM search WHERE rowid IN (%1)").arg(docs), {folderID});
                db.run(QStringLiteral("DELETE FROM search_docs WHERE place IN (SELECT place FROM search_places WHERE folder = ?)"),
                       {folderID});
                db.run(QStringLiteral("DELETE FROM search_places WHERE folder = ?"), {folderID});
            }
        });
        m_storedRows.remove(folderID);
        noteRowsWritten({folderID});
        removeTree(m_root + QLatin1Char('/') + oldName(accountID) + QStringLiteral("/bodies/") + oldName(folderID));
    });
}

} // namespace qb
