// The full-text index: schema, documents and the whole-index build.
#include "mail/database/MailCacheSearchIndex.h"

#include "mail/database/MessageAccess.h"
#include "mail/database/Parallel.h"
#include "mail/database/StoredMessageDecoder.h"
#include "mail/model/Graphemes.h"
#include "mail/model/MessagePreview.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qb {

namespace {

// Rows a build reads per statement: a write queued meanwhile waits for no
// more than one batch.
constexpr int batchRows = 100;
// A build writes several batches in one transaction, a stretch that gives
// the queue back after this long, and at once when other work waits on the
// queue: writes of the application wait at most one batch. Its connection on
// the queue is the file's only writer (the MCP server's and every other one
// read, and in WAL mode never wait on it); a second copy of the application,
// the one other writer there can be, waits well within its busy time-out.
// Not longer: a stretch's pages stay in the log until it commits, and
// stretches of 2 s made the build at a million messages 5% slower (reads
// look through a larger log) and saved nothing at 100,000, as a commit
// costs what it writes, not itself.
constexpr qint64 stretchMs = 500;
// The merge at the end goes in steps of at most this many pages written,
// in stretches like the batches, so that it holds the write lock no longer.
// A negative step goes on with the one merge of all segments that the first
// began: each segment is merged once, and larger steps cost the same.
constexpr int mergeStepPages = 256;
constexpr qsizetype inListChunk = 400;
// What one document's entry takes in SQLite's sorter while the index of its
// key is made: the record (a header of 3 bytes, the key's 8 and the 6 of a
// document number made of a date) and the sorter's link of 16, rounded up to
// eight bytes. The place index's entries are smaller.
constexpr qint64 sortEntryBytes = 40;
// Stored bodies of a batch decoded on the calling thread alone below this size.
constexpr qsizetype inlineBodyBytes = 64 * 1024;
// FTS5 writes its pending terms out as a new segment whenever they pass
// this many bytes (1 MB by default), and merges segments level by level: a
// whole build in segments that small merges most of its index several times
// over. A stretch's commit writes them out too: while the build lasts, each
// of the two indexes holds at most this much in memory.
constexpr qint64 buildHashBytes = 16 * 1024 * 1024;
constexpr qint64 hashBytesDefault = 1024 * 1024;
// FTS5 merges a level's segments at once when it holds this many (16 by
// default), merging off or not: a build of a few hundred stretches had its
// terms written out three or four times over. The build merges at its end;
// a level merges before only past this many stretches, a merge no larger
// than the default's second level makes.
constexpr int buildCrisisMerge = 256;
constexpr int crisisMergeDefault = 16;
// A build's stretches write the file a few megabytes at a time: the log is
// copied into the file when it passes this many pages (40 MB), not SQLite's
// 4 MB. Not more: every page read past the cache (the mail's rows, FTS5's
// own) is first looked for in the log's index, one table per 4,096 frames,
// and a log of 400 MB made the whole build at a million messages 5% slower
// than the few pages it copies twice.
constexpr int buildCheckpointPages = 10000;
using text::foldDotlessI;

// Every term of the index (a superset: terms of deleted documents stay), so
// that a search can read a typed prefix as the few words it stands for:
// FTS5 gathers a prefix's documents whole before it gives the first.
const char *const termsTableScript = "CREATE TABLE IF NOT EXISTS search_terms (term TEXT PRIMARY KEY) WITHOUT ROWID";
// The header columns again, in an index of their own: a search lists its
// header matches first, and finding the few there are in the whole index
// reads every document that has the words anywhere. No prefix index: the
// searches read prefixes as their terms, and short ones in the whole index.
const char *const headersTableScript =
    "CREATE VIRTUAL TABLE IF NOT EXISTS search_headers USING fts5(subject, sender, recipients, content = '', "
    "tokenize = 'unicode61 remove_diacritics 2')";
// A document with no text beyond its header fields (no preview, no body
// yet) is bare: the whole index answers its header matches as well, so the
// header index leaves it out (most of a headers-only mailbox). `bare` in
// `search_meta` says that some document may be bare.
const char *const bareColumnScript = "ALTER TABLE search_docs ADD COLUMN bare INTEGER NOT NULL DEFAULT 0";
// The form of the stored index: 2 keeps each document's id as a number of
// it (`key`, the id's FNV-1a) and its folder and account as a place of
// `search_places`, so that the documents' two indexes are of numbers, a
// fraction of the cost of indexes of texts to make and to keep. A file of
// form 1 (its documents by id text) has them numbered once at the opening.
constexpr qint64 indexForm = 2;
const char *const placesTableScript =
    "CREATE TABLE IF NOT EXISTS search_places (place INTEGER PRIMARY KEY, folder TEXT NOT NULL, account TEXT NOT NULL, "
    "UNIQUE (folder, account))";
QString documentsTableScript(const char *name)
{
    return QStringLiteral("CREATE TABLE %1 (doc INTEGER PRIMARY KEY, key INTEGER NOT NULL, id TEXT NOT NULL, "
                          "place INTEGER NOT NULL, stamp INTEGER NOT NULL, bare INTEGER NOT NULL DEFAULT 0)")
        .arg(QLatin1String(name));
}
// Documents copied per statement into the header index of an older file.
constexpr int headersChunk = 2000;
// Terms read from the index per statement while the list is filled.
constexpr int termsChunk = 5000;

// SQLite's variable-length integer, as FTS5 writes its pages with: seven
// bits a byte, high first, the ninth byte whole. Its length, or 0 where it
// runs past `end`.
int readVarint(const uchar *p, const uchar *end, quint64 &v)
{
    v = 0;
    for (int i = 0; i < 9 && p + i < end; ++i) {
        if (i == 8) {
            v = (v << 8) | p[i];
            return 9;
        }
        v = (v << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80))
            return i + 1;
    }
    return 0;
}

// The terms that begin on a leaf page of the index, as FTS5 lays one out:
// two bytes (high first) of where its first document id is, two of the
// size of its content, the content, then where each term begins, the first
// from the page's start and each next from the one before. The first term
// of a page is whole, each next one the length it shares with the one
// before, then the rest. The main index's keys begin with '0', the prefix
// indexes' (sorted after them) with '1', '2': `past` says they were met.
// Appended without that byte, end to end, each as where it starts and its
// length; false where the page is not so.
bool appendPageTerms(const uchar *page, qsizetype size, QByteArray &bytes, std::vector<std::pair<qsizetype, qsizetype>> &spans,
                     bool &past)
{
    if (size < 4)
        return false;
    const qsizetype content = (qsizetype(page[2]) << 8) | page[3];
    if (content < 4 || content > size)
        return false;
    const uchar *const contentEnd = page + content;
    const uchar *at = contentEnd;
    QByteArray key;
    quint64 offset = 0;
    bool first = true;
    while (at < page + size) {
        quint64 step = 0;
        const int n = readVarint(at, page + size, step);
        if (!n || step >= quint64(content))
            return false;
        at += n;
        offset += step;
        if (offset < 4 || offset >= quint64(content))
            return false;
        const uchar *term = page + offset;
        quint64 shared = 0, rest = 0;
        if (!first) {
            const int k = readVarint(term, contentEnd, shared);
            if (!k)
                return false;
            term += k;
        }
        const int k = readVarint(term, contentEnd, rest);
        if (!k || shared > quint64(key.size()) || rest > quint64(contentEnd - term - k))
            return false;
        term += k;
        key.truncate(qsizetype(shared));
        key.append(reinterpret_cast<const char *>(term), qsizetype(rest));
        if (key.size() < 2 || key[0] < '0')
            return false;
        if (key[0] != '0') {
            past = true;
            return true;
        }
        spans.emplace_back(bytes.size(), key.size() - 1);
        bytes.append(key.constData() + 1, key.size() - 1);
        first = false;
    }
    return true;
}


// An address as the index holds it: the name, a space where both are
// there, the email.
void appendText(QString &out, QStringView t) { out += t; }
void appendText(QString &out, QLatin1StringView t) { out += t; }

template<typename Text, typename View>
void appendAddressText(Text &out, View name, View email)
{
    appendText(out, name);
    if (!name.empty() && !email.empty())
        appendText(out, QLatin1StringView(" "));
    appendText(out, email);
}

// Every address of the lists in turn, joined by ", ".
template<typename Text, typename Lists, typename Parts>
Text recipientsText(const Lists &lists, Parts parts)
{
    Text out;
    qsizetype size = 0;
    for (const auto *list : lists) {
        for (const auto &a : *list) {
            const auto [name, email] = parts(a);
            size += qsizetype(name.size() + email.size()) + 3;
        }
    }
    out.reserve(size);
    bool first = true;
    for (const auto *list : lists) {
        for (const auto &a : *list) {
            if (!first)
                appendText(out, QLatin1StringView(", "));
            const auto [name, email] = parts(a);
            appendAddressText(out, name, email);
            first = false;
        }
    }
    return out;
}

// The shortest decimal text that reads back as the same double; a whole
// number keeps a trailing ".0". Written into `buf`, which it points into.
std::string_view shortestDecimal(double v, std::array<char, 64> &buf)
{
    char *const start = buf.data(), *const end = start + buf.size() - 2;
    const double mag = std::fabs(v);
    std::to_chars_result r;
    // A whole number of seconds, as most dates are: below 2^53 its shortest
    // fixed form is its digits, which the integer's own writing gives for
    // less. (Zero keeps its sign the double's way.)
    if (v != 0 && mag < 9007199254740992.0 && v == std::trunc(v)) {
        r = std::to_chars(start, end, qint64(v));
        *r.ptr++ = '.';
        *r.ptr++ = '0';
        return std::string_view(start, std::size_t(r.ptr - start));
    }
    if (v == 0 || (mag >= 1e-4 && mag < 1e16))
        r = std::to_chars(start, end, v, std::chars_format::fixed);
    else
        r = std::to_chars(start, end, v, std::chars_format::scientific);
    std::string_view s(start, std::size_t(r.ptr - start));
    if (s.find_first_of(".en") == std::string_view::npos) {
        *r.ptr++ = '.';
        *r.ptr++ = '0';
        s = std::string_view(start, std::size_t(r.ptr - start));
    }
    return s;
}

// FNV-1a over the UTF-8 of texts taken in turn, each as its own UTF-8
// form: the hash of their concatenation, without making it. Pieces meet
// only at ASCII separators, so no pair of surrogates spans two of them.
struct Fnv1a {
    quint64 h = 0xcbf29ce484222325ull;
    void add(char c)
    {
        h ^= quint8(c);
        h *= 0x100000001b3ull;
    }
    void add(QByteArrayView bytes)
    {
        for (char c : bytes)
            add(c);
    }
    void add(double seconds)
    {
        std::array<char, 64> buf;
        const std::string_view text = shortestDecimal(seconds, buf);
        add(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    void add(QStringView s)
    {
        for (const QChar c : s) {
            if (c.unicode() >= 0x80) {
                add(s.toUtf8()); // the rare text beyond ASCII whole
                return;
            }
        }
        for (const QChar c : s)
            add(char(c.unicode()));
    }
};

} // namespace

// The connection's own lock, held over work that makes many calls on it:
// opened for use from several threads, it takes the lock at every call (each
// column read and value bound). Taken again inside, the lock is the
// holder's already and costs next to nothing. Work the holder waits on from
// other threads must not call on the connection; readers on other threads
// wait until it is let go, so it is held over a short run of calls only.
struct ConnectionHold {
    sqlite3_mutex *mutex;
    explicit ConnectionHold(sqlite3 *db) : mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex); }
    ~ConnectionHold() { sqlite3_mutex_leave(mutex); }
    ConnectionHold(const ConnectionHold &) = delete;
    ConnectionHold &operator=(const ConnectionHold &) = delete;
};

MailCacheSearchIndex::MailCacheSearchIndex(MailCache &cache) : m_cache(cache) {}

MailCacheSearchIndex::~MailCacheSearchIndex() = default;

// Terms end to end, each as where it starts and its length: one
// allocation, however many there are.
struct MailCacheSearchIndex::IndexTerms {
    QByteArray bytes;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    std::string_view at(std::size_t i) const { return {bytes.constData() + spans[i].first, std::size_t(spans[i].second)}; }
};

// Every term of the whole index, read where its segments keep them: the
// leaf pages where terms begin are those the segments' b-tree table lists
// (a page emptied by a merge is gone from the data table), so the list
// costs a read of those pages, where fts5vocab walks every term's documents
// and positions. Sorted, each once; none where a page is not as expected.
std::optional<MailCacheSearchIndex::IndexTerms> MailCacheSearchIndex::readIndexTerms(MailDatabase &db)
{
    // A page's row in the data table: the segment's id above 37 bits, the page below.
    constexpr int segmentShift = 37;
    auto pages = db.prepare(QStringLiteral("SELECT segid, pgno FROM search_idx WHERE term < X'31' ORDER BY segid, term"));
    auto block = db.prepare(QStringLiteral("SELECT block FROM search_data WHERE id = ?"));
    IndexTerms out;
    std::optional<qint64> segment;
    std::size_t segmentStart = 0;
    bool several = false, past = false;
    while (pages.step()) {
        const qint64 id = pages.integer(0), page = pages.integer(1) >> 1;
        if (id != segment) {
            several = segment.has_value();
            segment = id;
            segmentStart = out.spans.size();
            past = false;
        }
        if (past)
            continue;
        if (id < 0 || id > 0xFFFF || page < 1 || page >= (qint64(1) << 31))
            return std::nullopt;
        block.reset();
        if (sqlite3_bind_int64(block.handle(), 1, (id << segmentShift) + page) != SQLITE_OK)
            return std::nullopt;
        if (!block.step())
            continue;
        const auto *data = static_cast<const uchar *>(sqlite3_column_blob(block.handle(), 0));
        const qsizetype size = sqlite3_column_bytes(block.handle(), 0);
        const std::size_t before = out.spans.size();
        if (!data || !appendPageTerms(data, size, out.bytes, out.spans, past))
            return std::nullopt;
        // A segment's terms rise: any other order is a page read wrongly.
        for (std::size_t i = std::max(before, segmentStart + 1); i < out.spans.size(); ++i)
            if (!(out.at(i - 1) < out.at(i)))
                return std::nullopt;
    }
    if (several) {
        const auto view = [&](const std::pair<qsizetype, qsizetype> &span) {
            return std::string_view(out.bytes.constData() + span.first, std::size_t(span.second));
        };
        std::sort(out.spans.begin(), out.spans.end(), [&](const auto &a, const auto &b) { return view(a) < view(b); });
        out.spans.erase(std::unique(out.spans.begin(), out.spans.end(),
                                    [&](const auto &a, const auto &b) { return view(a) == view(b); }),
                        out.spans.end());
    }
    return out;
}

// Every use of a cached statement resets it after its steps (a build
// writes several of them a document), and binds all its values before the
// next: it is reset here only where a read was left under way, and a
// statement a failed step ended is reset by SQLite at the next step.
void MailCache::readyCached(MailDatabase::Statement &st)
{
    if (sqlite3_stmt_busy(st.handle()))
        st.reset();
}

MailDatabase::Statement &MailCache::cachedStatement(SqlLiteral sql)
{
    auto &st = m_statements[StatementKey{sql.text(), -1}];
    if (!st.handle())
        st = m_database->prepare(QString::fromUtf8(sql.text()));
    readyCached(st);
    return st;
}

MailDatabase::Statement &MailCache::cachedInList(SqlLiteral head, qsizetype marks)
{
    auto &st = m_statements[StatementKey{head.text(), marks}];
    if (!st.handle())
        st = m_database->prepare(QString::fromUtf8(head.text()) + MailDatabase::placeholders(marks) + QLatin1Char(')'));
    readyCached(st);
    return st;
}

std::optional<qint64> MailCache::cachedScalar(SqlLiteral sql, const MailDatabase::Values &values)
{
    auto &st = cachedStatement(sql);
    st.bind(values);
    std::optional<qint64> value;
    if (st.step())
        value = st.optionalInteger(0);
    st.reset(); // no read left open between statements
    return value;
}

void MailCache::cachedRun(SqlLiteral sql, const MailDatabase::Values &values)
{
    auto &st = cachedStatement(sql);
    st.bind(values);
    st.step();
    st.reset();
}

bool MailCacheSearchIndex::setUpSearch(MailDatabase &db)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)"));
    std::optional<qint64> form;
    {
        auto st = db.prepare(QStringLiteral("SELECT value FROM search_meta WHERE key = 'version'"));
        if (st.step())
            form = st.optionalInteger(0);
    }
    const bool rebuild = !form || (*form != 1 && *form != indexForm);
    bool hasFolded = false;
    {
        auto st = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info('search')"));
        while (st.step())
            if (st.text(0) == QLatin1String("folded"))
                hasFolded = true;
    }
    if (!rebuild && hasFolded) {
        // An index made before the term list and the header index: they are filled at the opening.
        db.execute(QString::fromUtf8(termsTableScript));
        // Made before bare documents were kept out of the header index: every
        // document is there, as a bare mark of 0 says.
        bool hasDocs = false, hasBare = false;
        {
            auto st = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info('search_docs')"));
            while (st.step()) {
                hasDocs = true;
                hasBare = hasBare || st.text(0) == QLatin1String("bare");
            }
        }
        if (hasDocs && !hasBare)
            db.execute(QString::fromUtf8(bareColumnScript));
        // Documents are looked up by account only when one is removed, rare
        // enough to read the table through: the index cost every write.
        if (db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'search_docs_account'")).step())
            db.execute(QStringLiteral("DROP INDEX search_docs_account"));
        // Form 1 without a document table (none was ever written): the
        // current form's tables, empty.
        const bool numbered = *form == indexForm;
        const bool toNumber = !numbered && hasDocs;
        if (!numbered && !hasDocs) {
            db.transaction([&] {
                db.execute(QString::fromUtf8(placesTableScript));
                db.execute(documentsTableScript("search_docs"));
                makeDocumentIndexes(db);
                db.run(QStringLiteral("UPDATE search_meta SET value = ? WHERE key = 'version'"),
                       {MailDatabase::Value::integer(indexForm)});
            });
            hasDocs = true;
        } else if (numbered) {
            db.execute(QString::fromUtf8(placesTableScript));
            // A first build that ended before it made them again.
            if (hasDocs)
                makeDocumentIndexes(db);
        }
        bool hasHeaders = false;
        {
            auto st = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'search_headers'"));
            hasHeaders = st.step();
        }
        if (!hasHeaders) {
            db.transaction([&] {
                db.execute(QString::fromUtf8(headersTableScript));
                // The copy takes every document, bare or not.
                if (hasDocs)
                    db.execute(QStringLiteral("UPDATE search_docs SET bare = 0 WHERE bare"));
                db.execute(QStringLiteral("DELETE FROM search_meta WHERE key = 'bare'"));
                db.run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('headers', ?), ('headers_upto', ?)"),
                       {MailDatabase::Value::integer(qint64(TermsState::filling)),
                        MailDatabase::Value::integer(std::numeric_limits<qint64>::min())});
            });
        }
        return toNumber;
    }
    makeSearchAnew(db);
    return false;
}

void MailCacheSearchIndex::makeSearchAnew(MailDatabase &db)
{
    db.transaction([&] {
        db.execute(QStringLiteral(
            "DROP TABLE IF EXISTS search;\n"
            "DROP TABLE IF EXISTS search_docs;\n"
            "DROP TABLE IF EXISTS search_places;\n"
            "DROP TABLE IF EXISTS search_terms;\n"
            "DROP TABLE IF EXISTS search_headers;\n"
            "CREATE VIRTUAL TABLE search USING fts5(subject, sender, recipients, preview, body, folded, "
            "tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2');"));
        db.execute(QString::fromUtf8(placesTableScript));
        db.execute(documentsTableScript("search_docs"));
        makeDocumentIndexes(db);
        db.execute(QString::fromUtf8(termsTableScript));
        db.execute(QString::fromUtf8(headersTableScript));
        // The header index is kept from the first document on.
        db.run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('version', ?), ('built', 0), ('terms', 0), "
                              "('headers', 1), ('bare', 0)"),
               {MailDatabase::Value::integer(indexForm)});
    });
}

qint64 MailCache::documentKey(QStringView id)
{
    Fnv1a h;
    h.add(id);
    return qint64(h.h);
}

qint64 MailCache::documentKey(QByteArrayView idUtf8)
{
    Fnv1a h;
    h.add(idUtf8);
    return qint64(h.h);
}

void MailCacheSearchIndex::numberDocuments(MailDatabase &db)
{
    // The key of a stored id.
    const auto key = [](sqlite3_context *context, int, sqlite3_value **values) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
        sqlite3_result_int64(context, MailCache::documentKey(QByteArrayView(bytes, bytes ? sqlite3_value_bytes(values[0]) : 0)));
    };
    if (sqlite3_create_function_v2(db.handle(), "qb_document_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, key,
                                   nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw MailDatabase::Failure(db.lastError());
    const auto unregister = qScopeGuard([&] {
        sqlite3_create_function_v2(db.handle(), "qb_document_key", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    // In one transaction: a file is in one form or the other. Every row
    // keeps its document, texts, stamp and bare mark; the FTS5 tables are
    // not touched.
    db.transaction([&] {
        db.execute(QString::fromUtf8(placesTableScript));
        db.execute(QStringLiteral("INSERT OR IGNORE INTO search_places (folder, account) "
                                  "SELECT DISTINCT folder, account FROM search_docs"));
        db.execute(QStringLiteral("DROP TABLE IF EXISTS search_docs_numbered"));
        db.execute(documentsTableScript("search_docs_numbered"));
        db.execute(QStringLiteral("INSERT INTO search_docs_numbered (doc, key, id, place, stamp, bare) "
                                  "SELECT d.doc, qb_document_key(d.id), d.id, p.place, d.stamp, d.bare FROM search_docs d "
                                  "JOIN search_places p ON p.folder = d.folder AND p.account = d.account ORDER BY d.doc"));
        db.execute(QStringLiteral("DROP TABLE search_docs; ALTER TABLE search_docs_numbered RENAME TO search_docs"));
        makeDocumentIndexes(db);
        db.run(QStringLiteral("UPDATE search_meta SET value = ? WHERE key = 'version'"),
               {MailDatabase::Value::integer(indexForm)});
    });
}

void MailCacheSearchIndex::makeDocumentIndexes(MailDatabase &db)
{
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS search_docs_key ON search_docs(key);"
                              "CREATE INDEX IF NOT EXISTS search_docs_place ON search_docs(place)"));
}

bool MailCacheSearchIndex::sortsInOneRun(qsizetype documents)
{
    return documents * sortEntryBytes <= qint64(indexSortKiB) * 1024;
}

void MailCacheSearchIndex::bringBackDocumentIndexes()
{
    // Only in a transaction of their own: one rolled back would take them
    // with it. Work in a transaction already begun reads the table through.
    if (!m_documentIndexesHeldBack || !m_cache.m_database || !sqlite3_get_autocommit(m_cache.m_database->handle()))
        return;
    // SQLite sorts an index's keys in memory runs as large as the page
    // cache: in the build's wide one a million keys make one run, whose
    // sort misses the processor's caches at every step and took twice as
    // long as runs of a few megabytes merged. Narrowing the cache drops the
    // index's pages the closing merge reads next, though: a build whose keys
    // fit in one such run anyway keeps it wide.
    struct SortCache {
        MailDatabase &db;
        const bool wide;
        SortCache(MailDatabase &d, bool w) : db(d), wide(w) { size(indexSortKiB); }
        ~SortCache() { size(buildCacheKiB); }
        void size(int kib) const
        {
            if (!wide)
                return;
            try {
                db.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kib));
            } catch (const std::exception &) {
            }
        }
    } sortCache(*m_cache.m_database, m_cachePagesBeforeBuild.has_value() && !sortsInOneRun(m_buildRowCount));
    try {
        m_cache.m_database->transaction([&] { makeDocumentIndexes(*m_cache.m_database); });
        m_documentIndexesHeldBack = false;
    } catch (const std::exception &e) {
        // Lookups still find every document, by reading the table through.
        const auto *f = dynamic_cast<const MailDatabase::Failure *>(&e);
        qCWarning(lcMail).noquote() << "cache: could not index the search documents:"
                                    << (f ? f->description() : QString::fromUtf8(e.what()));
    }
}

MailCache::SearchDocument MailCache::makeSearchDocument(const MailMessage &message)
{
    SearchDocument doc;
    const QString subject = msg::subject(message);
    const MailAddress &from = msg::from(message);
    QString sender;
    appendAddressText(sender, QStringView(from.name), QStringView(from.email));
    const auto parts = [](const MailAddress &a) { return std::pair(QStringView(a.name), QStringView(a.email)); };
    const QString recipients = recipientsText<QString>(
        std::array{&msg::to(message), &msg::cc(message), &msg::bcc(message)}, parts);
    const QString preview = msg::displaySnippet(message);
    // The stamp is the hash of the texts joined by 0x1F, then the date.
    const char sep = 0x1F;
    Fnv1a stamp;
    for (const QString *text : std::array<const QString *, 4>{&subject, &sender, &recipients, &preview}) {
        if (!text->isEmpty() && text->back().isHighSurrogate()) {
            stamp = Fnv1a(); // a lone surrogate at a seam: the joined text itself
            stamp.add((subject + QChar(sep) + sender + QChar(sep) + recipients + QChar(sep) + preview + QChar(sep)).toUtf8());
            break;
        }
        stamp.add(QStringView(*text));
        stamp.add(sep);
    }
    stamp.add(msg::date(message).secondsSince1970());
    doc.stamp = qint64(stamp.h);
    doc.subject = foldDotlessI(subject);
    doc.sender = foldDotlessI(sender);
    doc.recipients = foldDotlessI(recipients);
    doc.preview = foldDotlessI(preview);
    return doc;
}

std::optional<QString> MailCache::IndexedMessage::bodyKey() const { return MailCache::bodyKey(folderID, uid); }

MailCache::IndexedMessage MailCache::indexedMessage(const MailMessage &message)
{
    SearchDocument doc = makeSearchDocument(message);
    return {msg::id(message),
            msg::folderID(message),
            QByteArray(),
            msg::uid(message),
            msg::date(message),
            {doc.subject.toUtf8(), doc.sender.toUtf8(), doc.recipients.toUtf8(), doc.preview.toUtf8()},
            doc.stamp};
}

namespace {

// A text of well-formed UTF-8 with the dotless i folded, as `foldDotlessI`
// folds it: "ı" is these two bytes, which stand for nothing else there.
// Its length after.
qsizetype foldUtf8InPlace(char *data, qsizetype size)
{
    const char *const end = data + size;
    const char *found = static_cast<const char *>(std::memchr(data, 0xC4, std::size_t(size)));
    while (found && (found + 1 == end || quint8(found[1]) != 0xB1))
        found = static_cast<const char *>(std::memchr(found + 1, 0xC4, std::size_t(end - found - 1)));
    if (!found)
        return size;
    qsizetype to = found - data;
    for (qsizetype from = to; from < size; ++from) {
        if (quint8(data[from]) == 0xC4 && from + 1 < size && quint8(data[from + 1]) == 0xB1) {
            data[to++] = 'i';
            ++from;
        } else {
            data[to++] = data[from];
        }
    }
    return to;
}

} // namespace

namespace {

// The rows of a build in the form the model writes them, read in one pass:
// each key is the next one expected, each value of the one kind that form
// gives it. Anything else stands aside for the decoder of stored messages,
// which reads every form; what is read here is what it reads.
class PlainRow {
public:
    explicit PlainRow(const QByteArray &json) : p(json.constData()), end(json.constData() + json.size()) {}

    std::optional<StoredIndexFields> fields()
    {
        StoredIndexFields out;
        if (!read(out))
            return std::nullopt;
        return out;
    }
    // The same into `out`, whose lists keep their room from row to row.
    bool read(StoredIndexFields &out)
    {
        // The keys in the order the model's JSON sorts them; those it may
        // leave out are tried and passed by where they are not.
        out.uid.reset();
        for (auto *list : {&out.to, &out.cc, &out.bcc})
            list->clear();
        std::string_view skipped;
        const auto text = [&] { return null() || string(skipped); };
        const auto flagOrNull = [&] { return null() || flag(); };
        const auto uidOrNull = [&] {
            if (null())
                return true;
            quint32 v = 0;
            if (!uid(v))
                return false;
            out.uid = v;
            return true;
        };
        const bool read = word("{\"accountID\":") && string(skipped) && word(",\"attachments\":[]")
            && word(",\"bcc\":") && addresses(&out.bcc) && word(",\"body\":") && string(out.body)
            && word(",\"cc\":") && addresses(&out.cc) && word(",\"date\":") && date(out.date)
            && word(",\"folderID\":") && string(out.folderID) && word(",\"from\":") && address(out.from)
            && (!word(",\"gmailLabels\":") || null()) && word(",\"hasAttachments\":") && flag()
            && (!word(",\"html\":") || text()) && word(",\"id\":") && string(out.id)
            && (!word(",\"inReplyTo\":") || text()) && word(",\"isBodyLoaded\":") && flag()
            && word(",\"isFlagged\":") && flag() && word(",\"isUnread\":") && flag()
            && (!word(",\"listHeadersRead\":") || flagOrNull()) && (!word(",\"messageID\":") || text())
            && word(",\"replyTo\":") && addresses(nullptr) && word(",\"snippet\":") && string(out.snippet)
            && word(",\"subject\":") && string(out.subject) && word(",\"to\":") && addresses(&out.to)
            && (!word(",\"traits\":") || null()) && (!word(",\"uid\":") || uidOrNull())
            && (!word(",\"unsubscribe\":") || null()) && word("}") && p == end;
        return read;
    }

private:
    const char *p, *end;

    bool take(char c)
    {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // Of a length known here, so that the comparison is a few words'.
    template<std::size_t N>
    bool word(const char (&w)[N])
    {
        constexpr std::size_t n = N - 1;
        if (std::size_t(end - p) >= n && same<n>(p, w)) {
            p += n;
            return true;
        }
        return false;
    }
    // Eight (or four) bytes at a time, the last load overlapping the
    // others: most keys were a call to memcmp each.
    template<std::size_t n>
    static bool same(const char *a, const char *b)
    {
        const auto load = [](const char *at, auto v) {
            std::memcpy(&v, at, sizeof v);
            return v;
        };
        if constexpr (n < 4) {
            return std::memcmp(a, b, n) == 0;
        } else if constexpr (n < 8) {
            return load(a, quint32()) == load(b, quint32()) && load(a + n - 4, quint32()) == load(b + n - 4, quint32());
        } else {
            for (std::size_t i = 0; i + 8 <= n; i += 8)
                if (load(a + i, quint64()) != load(b + i, quint64()))
                    return false;
            return n % 8 == 0 || load(a + n - 8, quint64()) == load(b + n - 8, quint64());
        }
    }
    bool null() { return word("null"); }
    bool flag() { return word("true") || word("false"); }

    // A text without escapes or control characters, in well-formed UTF-8.
    bool string(std::string_view &out)
    {
        if (p >= end || *p != '"')
            return false;
        const char *const start = p + 1;
        const char *q = start;
        bool high = false;
        while (true) {
#ifdef __SSE2__
            // Sixteen bytes at a time to the next quote, backslash or control
            // character, noting bytes beyond ASCII on the way: a name in
            // another script stopped here at each of its bytes.
            if (end - q >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
                const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                                  control);
                const unsigned at = unsigned(_mm_movemask_epi8(stop)), beyond = unsigned(_mm_movemask_epi8(v));
                if (!at) {
                    high = high || beyond;
                    q += 16;
                    continue;
                }
                const int n = std::countr_zero(at);
                high = high || (beyond & ((1u << n) - 1));
                q += n;
            }
#endif
            if (q >= end)
                return false;
            const auto c = quint8(*q);
            if (c == '"')
                break;
            if (c == '\\' || c < 0x20)
                return false;
            high = high || c >= 0x80;
            ++q;
        }
        out = std::string_view(start, std::size_t(q - start));
        p = q + 1;
        return !high || isWellFormedUtf8(out);
    }

    // {"email":…,"name":…}, either way round, both there.
    bool address(StoredIndexFields::Address &out)
    {
        if (!take('{'))
            return false;
        if (word("\"email\":"))
            return string(out.email) && word(",\"name\":") && string(out.name) && take('}');
        if (word("\"name\":"))
            return string(out.name) && word(",\"email\":") && string(out.email) && take('}');
        return false;
    }
    bool addresses(std::vector<StoredIndexFields::Address> *into)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            StoredIndexFields::Address a;
            if (!address(a))
                return false;
            if (into)
                into->push_back(a);
        } while (take(','));
        return take(']');
    }

    // A number as JSON writes it: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
    bool numberText(std::string_view &out)
    {
        const char *const start = p;
        const auto digits = [&] {
            const char *d = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            return p - d;
        };
        take('-');
        if (!take('0') && digits() == 0)
            return false;
        if (take('.') && digits() == 0)
            return false;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (digits() == 0)
                return false;
        }
        out = std::string_view(start, std::size_t(p - start));
        return true;
    }
    bool date(double &out)
    {
        std::string_view text;
        if (!numberText(text))
            return false;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
        return r.ec == std::errc() && r.ptr == text.data() + text.size();
    }
    bool uid(quint32 &out)
    {
        std::string_view text;
        if (!numberText(text))
            return false;
        for (char c : text)
            if (c < '0' || c > '9')
                return false;
        quint64 v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > 4294967295ull)
            return false;
        out = quint32(v);
        return true;
    }
};

} // namespace

std::optional<StoredIndexFields> MailCache::plainIndexFields(const QByteArray &json) { return PlainRow(json).fields(); }

namespace {

// Stored bodies made into their texts, each written where its pair says.
// Flattening long HTML is what is worth other threads: a batch of short
// bodies (a headers-only mailbox stores an empty one for each message)
// costs less here than waking them.
template<typename Into, typename Text>
void flattenBodies(const std::vector<std::pair<Into *, const QByteArray *>> &bodies, Text &&text)
{
    qsizetype bytes = 0;
    for (const auto &body : bodies)
        bytes += body.second->size();
    parallelFor(qsizetype(bodies.size()), bytes < inlineBodyBytes ? qsizetype(bodies.size()) : 2,
                [&](qsizetype begin, qsizetype end) {
                    for (qsizetype i = begin; i < end; ++i)
                        *bodies[std::size_t(i)].first = text(*bodies[std::size_t(i)].second);
                });
}

// Documents go in rising id order, and ids follow date windows: by window,
// undated (none) last.
bool windowBefore(const std::optional<qint64> &a, const std::optional<qint64> &b)
{
    if (a.has_value() != b.has_value())
        return a.has_value();
    return a && *a < *b;
}

} // namespace

namespace {

// As `indexedMessage`; without `idText`, `id` is left null wherever
// `idUtf8` holds the id.
std::optional<MailCache::IndexedMessage> indexedFields(const StoredIndexFields &f, const QString &folderID, bool idText)
{
    using IndexedMessage = MailCache::IndexedMessage;
    // The rules of `makeSearchDocument`, on the row's own UTF-8: valid and
    // without escapes, it is what each text made of it gives back.
    using Address = StoredIndexFields::Address;
    // A text made of UTF-8 leaves out a byte-order mark at its start.
    // (Three bytes compared in place: a call per address added up.)
    const auto marked = [](std::string_view t) {
        return t.size() >= 3 && t[0] == '\xEF' && t[1] == '\xBB' && t[2] == '\xBF';
    };
    if (marked(f.subject) || marked(f.from.name) || marked(f.from.email))
        return std::nullopt;
    for (const auto *list : {&f.to, &f.cc, &f.bcc})
        for (const Address &a : *list)
            if (marked(a.name) || marked(a.email))
                return std::nullopt;
    IndexedMessage out;
    if (idText || marked(f.id))
        out.id = QString::fromUtf8(f.id.data(), qsizetype(f.id.size()));
    out.folderID = folderID;
    out.uid = f.uid;
    out.date = Date(f.date);
    // Each text written once, at its length, where the document keeps it.
    const auto copy = [](char *&at, std::string_view t) {
        if (!t.empty())
            std::memcpy(at, t.data(), t.size());
        at += t.size();
    };
    const auto addressSize = [](const Address &a) {
        return qsizetype(a.name.size() + a.email.size()) + (!a.name.empty() && !a.email.empty() ? 1 : 0);
    };
    const auto writeAddress = [&](char *&at, const Address &a) {
        copy(at, a.name);
        if (!a.name.empty() && !a.email.empty())
            *at++ = ' ';
        copy(at, a.email);
    };
    // The id (its UTF-8, what the id's text gives back) and the three header
    // texts, folded, in one block that their arrays share, each ended by a
    // zero byte as an array of its own is.
    const bool idBytes = !marked(f.id);
    const qsizetype idSize = idBytes ? qsizetype(f.id.size()) : 0;
    const qsizetype subjectSize = qsizetype(f.subject.size());
    const qsizetype senderSize = addressSize(f.from);
    qsizetype recipientsSize = 0, recipientsCount = 0;
    for (const auto *list : {&f.to, &f.cc, &f.bcc}) {
        for (const Address &a : *list)
            recipientsSize += addressSize(a);
        recipientsCount += qsizetype(list->size());
    }
    if (recipientsCount > 0)
        recipientsSize += 2 * (recipientsCount - 1);
    QByteArray block(idSize + subjectSize + senderSize + recipientsSize + 4, Qt::Uninitialized);
    char *const base = block.data();
    char *at = base;
    if (idBytes)
        copy(at, f.id);
    *at++ = 0;
    char *const subject = at;
    copy(at, f.subject);
    *at++ = 0;
    char *const sender = at;
    writeAddress(at, f.from);
    *at++ = 0;
    char *const recipients = at;
    bool first = true;
    for (const auto *list : {&f.to, &f.cc, &f.bcc}) {
        for (const Address &a : *list) {
            if (!first) {
                *at++ = ',';
                *at++ = ' ';
            }
            writeAddress(at, a);
            first = false;
        }
    }
    *at++ = 0;
    QByteArray preview, previewFolded;
    if (f.snippet.empty() && f.body.empty()) {
        // Most of a headers-only mailbox: made once.
        static const QByteArray none = messagePreview(QString(), QString()).toUtf8();
        static const QByteArray noneFolded = foldDotlessI(messagePreview(QString(), QString())).toUtf8();
        preview = none;
        previewFolded = noneFolded;
    } else {
        const QString text = messagePreview(QString::fromUtf8(f.snippet.data(), qsizetype(f.snippet.size())),
                                            QString::fromUtf8(f.body.data(), qsizetype(f.body.size())));
        if (!text.isEmpty() && text.back().isHighSurrogate())
            return std::nullopt; // the stamp's seam rule: the message's own path
        preview = text.toUtf8();
        previewFolded = foldDotlessI(text).toUtf8();
    }
    const char sep = 0x1F;
    Fnv1a stamp;
    for (const QByteArrayView text : {QByteArrayView(subject, subjectSize), QByteArrayView(sender, senderSize),
                                      QByteArrayView(recipients, recipientsSize), QByteArrayView(preview)}) {
        stamp.add(text);
        stamp.add(sep);
    }
    stamp.add(out.date.secondsSince1970());
    out.stamp = qint64(stamp.h);
    // An array over a part of the block, holding the block.
    const auto part = [&](char *text, qsizetype size) {
        QByteArray::DataPointer shared = block.data_ptr();
        shared.ptr = text;
        shared.size = size;
        return QByteArray(std::move(shared));
    };
    const auto folded = [&](char *text, qsizetype size) {
        size = foldUtf8InPlace(text, size);
        text[size] = 0;
        return part(text, size);
    };
    if (idBytes)
        out.idUtf8 = part(base, idSize);
    out.texts = {folded(subject, subjectSize), folded(sender, senderSize),
                 recipientsCount > 0 ? folded(recipients, recipientsSize) : QByteArray(), std::move(previewFolded)};
    return out;
}

} // namespace

std::optional<MailCache::IndexedMessage> MailCache::indexedMessage(const StoredIndexFields &f, const QString &folderID)
{
    return indexedFields(f, folderID, true);
}

QString MailCache::searchBodyText(const std::optional<QString> &text, const std::optional<QString> &html)
{
    QString body = text::trimmedWhitespaceAndNewlines(text.value_or(QString()));
    if (body.isEmpty() && html && !html->isEmpty())
        body = msg::flatTextFromHTML(firstGraphemes(*html, 300000));
    return firstGraphemes(body, 16000);
}

QString MailCache::foldedBodyText(const QString &bodyText)
{
    return text::hasDotlessI(bodyText) ? foldDotlessI(bodyText) : QString();
}

void MailCacheSearchIndex::fillSearchBody(MailDatabase &db, const QString &messageID, const RemoteBody &body)
{
    const auto doc = searchDocumentID(messageID);
    if (!doc)
        return;
    const QString text = MailCache::searchBodyText(body.text, body.html);
    const QString folded = MailCache::foldedBodyText(text);
    db.run(QStringLiteral("UPDATE search SET body = ?, folded = ? WHERE rowid = ?"),
           {text, folded, MailDatabase::Value::integer(*doc)});
    // A bare document with a body now needs its header texts in the header index.
    if (!text.isEmpty() && m_cache.cachedScalar("SELECT bare FROM search_docs WHERE doc = ?", {MailDatabase::Value::integer(*doc)}) == 1) {
        m_cache.cachedRun("INSERT INTO search_headers (rowid, subject, sender, recipients) "
                  "SELECT rowid, subject, sender, recipients FROM search WHERE rowid = ?",
                  {MailDatabase::Value::integer(*doc)});
        m_cache.cachedRun("UPDATE search_docs SET bare = 0 WHERE doc = ?", {MailDatabase::Value::integer(*doc)});
    }
    if (searchTermsState() != TermsState::none) {
        noteNewTerms({QString(), QString(), QString(), QString(), text, folded});
        keepNewTerms();
    }
}

qint64 MailCache::documentIDWindowStart(Date date)
{
    const double s = std::floor(std::clamp(date.secondsSince1970(), -100000000000.0, 100000000000.0));
    return qint64(s) * 1000;
}

std::optional<qint64> MailCacheSearchIndex::searchDocumentID(const QString &messageID)
{
    auto &st = m_cache.cachedStatement("SELECT doc FROM search_docs WHERE key = ? AND id = ?");
    st.bind({MailDatabase::Value::integer(MailCache::documentKey(messageID)), messageID});
    std::optional<qint64> doc;
    if (st.step())
        doc = st.integer(0);
    st.reset();
    return doc;
}

std::optional<qint64> MailCacheSearchIndex::headersKeptUpTo()
{
    const auto state = m_cache.cachedScalar("SELECT value FROM search_meta WHERE key = 'headers'", {});
    if (state == qint64(TermsState::complete))
        return std::numeric_limits<qint64>::max();
    if (state == qint64(TermsState::filling))
        return m_cache.cachedScalar("SELECT value FROM search_meta WHERE key = 'headers_upto'", {});
    return std::nullopt;
}

void MailCacheSearchIndex::forgetSearchHeaders(const QString &docs, const MailDatabase::Values &values)
{
    const auto upTo = headersKeptUpTo();
    if (!upTo)
        return;
    // A contentless index forgets a row given the texts it was made of.
    MailDatabase::Values all = values;
    all.append(MailDatabase::Value::integer(*upTo));
    m_cache.m_database->run(QStringLiteral("INSERT INTO search_headers (search_headers, rowid, subject, sender, recipients) "
                                   "SELECT 'delete', s.rowid, s.subject, s.sender, s.recipients FROM search s "
                                   "JOIN search_docs d ON d.doc = s.rowid WHERE s.rowid IN (")
                        + docs + QStringLiteral(") AND s.rowid <= ? AND NOT d.bare"),
                    all);
}

void MailCacheSearchIndex::deleteSearchDocuments(std::vector<qint64> docs)
{
    if (docs.empty())
        return;
    if (!m_pendingDocuments.empty())
        writePendingDocuments(); // a document may be one of them
    // FTS5 writes its pending terms out as a new segment at each statement
    // of the transaction that follows: one document at a time made a
    // segment each, and merging a thousand of them soon rewrote the whole
    // index (hundreds of megabytes for one archived screenful). A chunk at a
    // time makes a segment per chunk, in rising rowid order.
    std::sort(docs.begin(), docs.end());
    docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
    const auto upTo = headersKeptUpTo();
    for (std::size_t start = 0; start < docs.size(); start += std::size_t(inListChunk)) {
        const std::size_t end = std::min(docs.size(), start + std::size_t(inListChunk));
        MailDatabase::Values chunk;
        MailDatabase::Values headed;
        chunk.reserve(qsizetype(end - start));
        for (std::size_t i = start; i < end; ++i) {
            chunk.append(MailDatabase::Value::integer(docs[i]));
            if (upTo && docs[i] <= *upTo)
                headed.append(chunk.back());
        }
        if (!headed.isEmpty()) {
            auto &st = m_cache.cachedInList("INSERT INTO search_headers (search_headers, rowid, subject, sender, recipients) "
                                            "SELECT 'delete', s.rowid, s.subject, s.sender, s.recipients FROM search s "
                                            "JOIN search_docs d ON d.doc = s.rowid WHERE NOT d.bare AND s.rowid IN (",
                                            headed.size());
            st.bind(headed);
            st.step();
            st.reset();
        }
        for (const SqlLiteral sql : {SqlLiteral("DELETE FROM search WHERE rowid IN ("),
                                     SqlLiteral("DELETE FROM search_docs WHERE doc IN (")}) {
            auto &st = m_cache.cachedInList(sql, chunk.size());
            st.bind(chunk);
            st.step();
            st.reset();
        }
    }
}

QHash<QString, QString> MailCacheSearchIndex::storedBodyTexts(const QStringList &keys)
{
    // Read in one statement per chunk, then decode and flatten on several
    // threads: HTML bodies make this the costly part of indexing.
    QList<QPair<QString, QByteArray>> rows;
    for (qsizetype start = 0; start < keys.size(); start += inListChunk) {
        const auto chunk = keys.mid(start, inListChunk);
        auto &st = m_cache.cachedInList("SELECT id, json FROM bodies WHERE id IN (", chunk.size());
        st.bind(MailDatabase::textValues(chunk));
        while (st.step())
            if (auto bytes = st.bytes(1))
                rows.append({st.text(0), std::move(*bytes)});
        st.reset();
    }
    std::vector<QString> texts(std::size_t(rows.size()));
    parallelFor(rows.size(), 2, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            texts[std::size_t(i)] = storedBodyText(rows[i].second);
    });
    QHash<QString, QString> out;
    for (qsizetype i = 0; i < rows.size(); ++i)
        out.insert(rows[i].first, std::move(texts[std::size_t(i)]));
    return out;
}

QString MailCacheSearchIndex::storedBodyText(const QByteArray &json)
{
    if (const auto body = decodeStoredBodyTexts(json))
        return MailCache::searchBodyText(body->text, body->html);
    return QString();
}

qint64 MailCacheSearchIndex::placeOf(const QString &folderID, const QString &accountID)
{
    // The same few folders and accounts over and over: held here, not
    // copied, and known by where their texts lie.
    const auto same = [](const QString &a, const QString &b) { return a.constData() == b.constData() && a.size() == b.size(); };
    if (m_lastPlaceAt < m_lastPlaces.size() && same(m_lastPlaces[m_lastPlaceAt].folder, folderID)
        && m_lastPlaces[m_lastPlaceAt].account == accountID)
        return m_lastPlaces[m_lastPlaceAt].place;
    for (std::size_t i = 0; i < m_lastPlaces.size(); ++i) {
        if (same(m_lastPlaces[i].folder, folderID) && same(m_lastPlaces[i].account, accountID)) {
            m_lastPlaceAt = i;
            return m_lastPlaces[i].place;
        }
    }
    const auto known = m_places.constFind(std::pair(folderID, accountID));
    qint64 place = 0;
    if (known != m_places.constEnd()) {
        place = *known;
    } else {
        m_cache.cachedRun("INSERT OR IGNORE INTO search_places (folder, account) VALUES (?, ?)", {folderID, accountID});
        const auto found = m_cache.cachedScalar("SELECT place FROM search_places WHERE folder = ? AND account = ?", {folderID, accountID});
        if (!found)
            throw MailDatabase::Failure(m_cache.m_database->lastError());
        place = *found;
        m_places.insert(std::pair(folderID, accountID), place);
    }
    constexpr std::size_t lastPlacesKept = 64;
    if (m_lastPlaces.size() < lastPlacesKept) {
        m_lastPlaceAt = m_lastPlaces.size();
        m_lastPlaces.push_back(LastPlace{folderID, accountID, place});
    } else {
        m_lastPlaceAt = (m_lastPlaceAt + 1) % lastPlacesKept;
        m_lastPlaces[m_lastPlaceAt] = LastPlace{folderID, accountID, place};
    }
    return place;
}

void MailCacheSearchIndex::forgetPlaces()
{
    m_places.clear();
    m_lastPlaces.clear();
    m_lastPlaceAt = 0;
}

void MailCacheSearchIndex::insertSearchDocument(IndexedMessage message, const QString &folderID, const QString &accountID,
                                     const std::optional<QString> &precomputedBody, std::optional<qint64> knownKey)
{
    const double seconds = message.date.secondsSince1970();
    std::optional<qint64> id;
    if (!std::isnan(seconds)) {
        const qint64 start = MailCache::documentIDWindowStart(message.date);
        if (m_documentTop && (!m_documentTop->max || *m_documentTop->max < start)) {
            id = start; // every document is below the window
        } else if (m_documentTop && *m_documentTop->max <= start + 999) {
            // The highest document is in the window: it is the window's highest.
            if (*m_documentTop->max < start + 999)
                id = *m_documentTop->max + 1;
        } else {
            if (!m_pendingDocumentRows.empty())
                writePendingDocumentRows(); // the window's documents may be among them
            const auto max = m_cache.cachedScalar("SELECT max(doc) FROM search_docs WHERE doc BETWEEN ? AND ?",
                                          {MailDatabase::Value::integer(start), MailDatabase::Value::integer(start + 999)});
            if (!max)
                id = start;
            else if (*max + 1 <= start + 999)
                id = *max + 1;
        }
    }
    if (!id) { // a full window (or no date): after every other document
        if (!m_documentTop && !m_pendingDocumentRows.empty())
            writePendingDocumentRows();
        const auto max = m_documentTop ? m_documentTop->max : m_cache.cachedScalar("SELECT max(doc) FROM search_docs", {});
        id = max.value_or(0) + 1;
    }
    if (m_documentTop && (!m_documentTop->max || *m_documentTop->max < *id))
        m_documentTop->max = *id;
    QString bodyText;
    if (precomputedBody)
        bodyText = *precomputedBody;
    else if (const auto key = message.bodyKey())
        bodyText = storedBodyTexts(QStringList{*key}).value(*key);
    // Only where the header index is whole: one being copied takes every document.
    const bool bare = m_headersUpTo == std::numeric_limits<qint64>::max() && message.texts[3].isEmpty() && bodyText.isEmpty();
    const qint64 place = placeOf(folderID, accountID);
    QByteArray messageID = message.idUtf8.isNull() ? message.id.toUtf8() : std::move(message.idUtf8);
    const qint64 key = knownKey ? *knownKey : MailCache::documentKey(QByteArrayView(messageID));
    if (m_deferDocuments) {
        m_pendingDocumentRows.push_back(PendingDocumentRow{*id, std::move(messageID), key, place, message.stamp, bare});
    } else {
        // Bound where the bytes lie, as the document's texts are.
        auto &st = m_cache.cachedStatement("INSERT INTO search_docs (doc, key, id, place, stamp, bare) VALUES (?, ?, ?, ?, ?, ?)");
        sqlite3_stmt *h = st.handle();
        int rc = sqlite3_bind_int64(h, 1, *id);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(h, 2, key);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(h, 3, messageID.constData(), int(messageID.size()), SQLITE_STATIC);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(h, 4, place);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(h, 5, message.stamp);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(h, 6, bare ? 1 : 0);
        if (rc != SQLITE_OK) {
            st.reset();
            throw MailDatabase::Failure(m_cache.m_database->lastError());
        }
        st.step();
        st.reset();
    }
    if (bare && !m_bareNoted) {
        m_cache.cachedRun("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('bare', 1)", {});
        m_bareNoted = true;
    }
    QString folded = MailCache::foldedBodyText(bodyText);
    PendingDocument row{*id, std::move(message.texts), std::move(bodyText), std::move(folded), bare};
    if (m_deferDocuments)
        m_pendingDocuments.push_back(std::move(row));
    else
        writeSearchRow(row);
}

MailCacheSearchIndex::DocumentTexts MailCacheSearchIndex::documentTexts(const PendingDocument &row)
{
    return {row.headers[0], row.headers[1], row.headers[2], row.headers[3], row.body.toUtf8(), row.folded.toUtf8()};
}

void MailCacheSearchIndex::writeSearchRow(const PendingDocument &row)
{
    const DocumentTexts texts = documentTexts(row);
    writeSearchRow(row.id, {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]}, row.bare);
}

void MailCacheSearchIndex::writeSearchRow(qint64 id, const DocumentTextViews &texts, bool bare)
{
    // Both indexes, and the term list, take the same bytes, bound where they
    // lie: each statement is reset before they go (a step that fails
    // finishes its statement). A text with no bytes is bound as an empty
    // text, as a stored column reads back, never as NULL.
    const auto insert = [&](MailDatabase::Statement &st, int count) {
        sqlite3_stmt *h = st.handle();
        int rc = sqlite3_bind_int64(h, 1, id);
        for (int c = 0; c < count && rc == SQLITE_OK; ++c) {
            const QByteArrayView text = texts[std::size_t(c)];
            rc = sqlite3_bind_text(h, c + 2, text.data() ? text.data() : "", int(text.size()), SQLITE_STATIC);
        }
        if (rc != SQLITE_OK) {
            st.reset();
            throw MailDatabase::Failure(m_cache.m_database->lastError());
        }
        st.step();
        st.reset();
    };
    // Texts with no bytes at the end (a headers-only message's preview,
    // body and folded body) are the statement's own empty texts: each bound
    // value is a call on the connection, under its lock, per document.
    if (!texts[5].isEmpty())
        insert(m_cache.cachedStatement("INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) VALUES (?, ?, ?, ?, ?, ?, ?)"),
               6);
    else if (!texts[4].isEmpty())
        insert(m_cache.cachedStatement("INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) VALUES (?, ?, ?, ?, ?, ?, '')"),
               5);
    else if (!texts[3].isEmpty())
        insert(m_cache.cachedStatement("INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) VALUES (?, ?, ?, ?, ?, '', '')"),
               4);
    else
        insert(m_cache.cachedStatement("INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) VALUES (?, ?, ?, ?, '', '', '')"),
               3);
    if (m_termsKept) {
        using Value = MailDatabase::Value;
        const auto utf8 = [](QByteArrayView text) { return Value::utf8(QByteArray::fromRawData(text.data(), text.size())); };
        noteNewTerms({utf8(texts[0]), utf8(texts[1]), utf8(texts[2]), utf8(texts[3]), utf8(texts[4]), utf8(texts[5])});
    }
    if (m_headersUpTo && id <= *m_headersUpTo && !bare)
        insert(m_cache.cachedStatement("INSERT INTO search_headers (rowid, subject, sender, recipients) VALUES (?, ?, ?, ?)"), 3);
}

void MailCacheSearchIndex::writePendingDocumentRows()
{
    // A statement of many rows costs little more than one of a single row:
    // a few lengths of it, the largest first. OR FAIL, as a statement that
    // may undo part of its rows opens a savepoint, and FTS5 writes its
    // pending terms out at every savepoint: a segment a batch. A failure
    // rolls the build's whole transaction back anyway.
    // A run of rows all bare, or all not, has the flag written by the
    // statement: one value fewer bound per row (a call on the connection).
    // The statements are known by their row's form.
    static const char *const head = "INSERT OR FAIL INTO search_docs (doc, key, id, place, stamp, bare) VALUES ";
    static const char *const anyRow = "(?, ?, ?, ?, ?, ?)";
    static const char *const bareRow = "(?, ?, ?, ?, ?, 1)";
    static const char *const keptRow = "(?, ?, ?, ?, ?, 0)";
    constexpr std::array<qsizetype, 4> lengths{64, 16, 4, 1};
    const ConnectionHold hold(m_cache.m_database->handle());
    std::size_t at = 0;
    for (const qsizetype rows : lengths) {
        while (m_pendingDocumentRows.size() - at >= std::size_t(rows)) {
            const auto run = m_pendingDocumentRows.begin() + qsizetype(at);
            const auto bareAs = [&](bool bare) {
                return std::all_of(run, run + rows, [&](const PendingDocumentRow &row) { return row.bare == bare; });
            };
            const char *const form = bareAs(true) ? bareRow : bareAs(false) ? keptRow : anyRow;
            const int values = form == anyRow ? 6 : 5;
            auto &st = m_cache.m_statements[StatementKey{form, rows}];
            if (!st.handle()) {
                QString sql = QString::fromLatin1(head);
                for (qsizetype i = 0; i < rows; ++i)
                    sql += (i ? QStringLiteral(", ") : QString()) + QString::fromLatin1(form);
                st = m_cache.m_database->prepare(sql);
            }
            MailCache::readyCached(st);
            sqlite3_stmt *h = st.handle();
            int rc = SQLITE_OK;
            for (qsizetype r = 0; r < rows && rc == SQLITE_OK; ++r) {
                const PendingDocumentRow &row = m_pendingDocumentRows[at + std::size_t(r)];
                const int first = int(r) * values + 1;
                rc = sqlite3_bind_int64(h, first, row.id);
                if (rc == SQLITE_OK)
                    rc = sqlite3_bind_int64(h, first + 1, row.key);
                if (rc == SQLITE_OK)
                    rc = sqlite3_bind_text(h, first + 2, row.messageID.constData(), int(row.messageID.size()), SQLITE_STATIC);
                if (rc == SQLITE_OK)
                    rc = sqlite3_bind_int64(h, first + 3, row.place);
                if (rc == SQLITE_OK)
                    rc = sqlite3_bind_int64(h, first + 4, row.stamp);
                if (rc == SQLITE_OK && values == 6)
                    rc = sqlite3_bind_int64(h, first + 5, row.bare ? 1 : 0);
            }
            if (rc != SQLITE_OK) {
                st.reset();
                throw MailDatabase::Failure(m_cache.m_database->lastError());
            }
            st.step();
            st.reset();
            at += std::size_t(rows);
        }
    }
    m_pendingDocumentRows.clear();
}

void MailCacheSearchIndex::writePendingDocuments()
{
    if (!m_pendingDocumentRows.empty())
        writePendingDocumentRows();
    // FTS5 writes its pending terms out whenever a lower rowid follows a
    // higher one: a batch's documents go in in rising id order, and the
    // build's batches follow the dates, so a stretch's make one run.
    // A build's batch comes in rising order already: sorting moves every document.
    const auto byID = [](const PendingDocument &a, const PendingDocument &b) { return a.id < b.id; };
    if (!std::is_sorted(m_pendingDocuments.begin(), m_pendingDocuments.end(), byID))
        std::stable_sort(m_pendingDocuments.begin(), m_pendingDocuments.end(), byID);
    // The bodies made into UTF-8 on several threads where they are worth
    // it, then every row written in order from where its bytes lie: a batch
    // without bodies (mail listed, none read yet) converts nothing.
    qsizetype bodyChars = 0;
    for (const PendingDocument &row : m_pendingDocuments)
        bodyChars += row.body.size() + row.folded.size();
    std::vector<std::array<QByteArray, 2>> bodies;
    if (bodyChars > 0) {
        bodies.resize(m_pendingDocuments.size());
        const qsizetype perThread = bodyChars < inlineBodyBytes ? std::max<qsizetype>(1, qsizetype(bodies.size())) : 256;
        parallelFor(qsizetype(bodies.size()), perThread, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                const PendingDocument &row = m_pendingDocuments[std::size_t(i)];
                bodies[std::size_t(i)] = {row.body.toUtf8(), row.folded.toUtf8()};
            }
        });
    }
    // A batch of long bodies takes a while to write: the lock is let go
    // between runs of rows, so a body read meanwhile waits for one run.
    constexpr std::size_t rowsHeld = 256;
    const std::size_t count = m_pendingDocuments.size();
    for (std::size_t at = 0; at < count; at += rowsHeld) {
        const ConnectionHold hold(m_cache.m_database->handle());
        for (std::size_t i = at; i < std::min(count, at + rowsHeld); ++i) {
            const PendingDocument &row = m_pendingDocuments[i];
            DocumentTextViews texts{row.headers[0], row.headers[1], row.headers[2], row.headers[3], {}, {}};
            if (!bodies.empty()) {
                texts[4] = bodies[i][0];
                texts[5] = bodies[i][1];
            }
            writeSearchRow(row.id, texts, row.bare);
        }
    }
    m_pendingDocuments.clear();
    if (m_termsKept)
        keepNewTerms();
}

MailCacheSearchIndex::TermsState MailCacheSearchIndex::searchTermsState()
{
    const auto v = m_cache.cachedScalar("SELECT value FROM search_meta WHERE key = 'terms'", {});
    if (v == qint64(TermsState::complete))
        return TermsState::complete;
    if (v == qint64(TermsState::filling))
        return TermsState::filling;
    return TermsState::none;
}

void MailCacheSearchIndex::noteNewTerms(const MailDatabase::Values &texts)
{
    if (!m_newTermsTable) {
        m_cache.m_database->execute(QStringLiteral(
            "CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_new USING fts5(subject, sender, recipients, preview, body, folded, "
            "tokenize = 'unicode61 remove_diacritics 2');\n"
            "CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_new_terms USING fts5vocab(temp, search_new, row);"));
        m_newTermsTable = true;
    }
    MailDatabase::Values values = texts;
    while (values.size() < 6)
        values.append(QString());
    m_cache.cachedRun("INSERT INTO temp.search_new (subject, sender, recipients, preview, body, folded) VALUES (?, ?, ?, ?, ?, ?)",
              values);
    m_newTermsPending = true;
}

void MailCacheSearchIndex::keepNewTerms()
{
    if (!m_newTermsPending)
        return;
    m_cache.cachedRun("INSERT OR IGNORE INTO search_terms (term) SELECT term FROM temp.search_new_terms", {});
    m_cache.cachedRun("DELETE FROM temp.search_new", {});
    m_newTermsPending = false;
}

void MailCacheSearchIndex::fillSearchTerms(std::optional<QString> after)
{
    if (m_cache.m_closing || !m_cache.m_database) {
        m_indexReady = true;
        return;
    }
    if (!after) {
        if (!fillSearchHeaders()) {
            m_cache.m_queue->post([this] { fillSearchTerms(std::nullopt); });
            return;
        }
        try {
            if (searchTermsState() == TermsState::complete) {
                m_indexReady = true;
                return;
            }
        } catch (const std::exception &e) {
            m_cache.noteFailure(e);
        }
    }
    // Begun, the list is kept up to date by every write; the terms already
    // in the index are then read in order, a chunk per statement, in
    // stretches that give way to queued work like the build's.
    bool done = false;
    try {
        if (!after) {
            m_cache.m_database->transaction([&] {
                m_cache.m_database->run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('terms', ?)"),
                                {MailDatabase::Value::integer(qint64(TermsState::filling))});
                // At once, from the index's own pages, where they read as expected.
                m_indexTerms.reset();
                m_indexTermsNext = 0;
                try {
                    if (auto terms = readIndexTerms(*m_cache.m_database))
                        m_indexTerms = std::make_shared<const IndexTerms>(std::move(*terms));
                } catch (const std::exception &) {
                }
            });
            if (!m_indexTerms)
                m_cache.m_database->execute(QStringLiteral(
                    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_vocabulary USING fts5vocab(main, search, row)"));
            after = QString();
        }
        QElapsedTimer clock;
        clock.start();
        m_cache.m_database->transaction([&] {
            do {
                if (m_indexTerms) {
                    // Many terms to a statement: a statement's step and reset
                    // cost more than its row.
                    static const char *const head = "INSERT OR IGNORE INTO search_terms (term) VALUES ";
                    const IndexTerms &terms = *m_indexTerms;
                    const std::size_t end = std::min(terms.spans.size(), m_indexTermsNext + std::size_t(termsChunk));
                    for (const std::size_t rows : {std::size_t(64), std::size_t(1)}) {
                        auto &insert = m_cache.m_statements[StatementKey{head, qsizetype(rows)}];
                        while (end - m_indexTermsNext >= rows) {
                            if (!insert.handle()) {
                                QString sql = QString::fromLatin1(head);
                                for (std::size_t i = 0; i < rows; ++i)
                                    sql += i ? QStringLiteral(", (?)") : QStringLiteral("(?)");
                                insert = m_cache.m_database->prepare(sql);
                            }
                            MailCache::readyCached(insert);
                            int rc = SQLITE_OK;
                            for (std::size_t r = 0; r < rows && rc == SQLITE_OK; ++r) {
                                const std::string_view term = terms.at(m_indexTermsNext + r);
                                rc = sqlite3_bind_text(insert.handle(), int(r) + 1, term.data(), int(term.size()), SQLITE_STATIC);
                            }
                            if (rc != SQLITE_OK) {
                                insert.reset();
                                throw MailDatabase::Failure(m_cache.m_database->lastError());
                            }
                            insert.step();
                            insert.reset();
                            m_indexTermsNext += rows;
                        }
                    }
                    done = m_indexTermsNext == terms.spans.size();
                    continue;
                }
                QStringList terms;
                {
                    auto st = m_cache.m_database->prepare(QStringLiteral("SELECT term FROM temp.search_vocabulary WHERE term > ?"),
                                                  {*after});
                    while (terms.size() < termsChunk && st.step())
                        terms.append(st.text(0));
                }
                auto &insert = m_cache.cachedStatement("INSERT OR IGNORE INTO search_terms (term) VALUES (?)");
                for (const QString &t : std::as_const(terms)) {
                    insert.bind({t});
                    insert.step();
                    insert.reset();
                }
                done = terms.size() < termsChunk;
                if (!terms.isEmpty())
                    after = terms.last();
            } while (!done && clock.elapsed() < stretchMs && m_cache.m_queue->waitingJobs() == 0 && !m_cache.m_closing);
            if (done)
                m_cache.m_database->run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('terms', ?)"),
                                {MailDatabase::Value::integer(qint64(TermsState::complete))});
        });
    } catch (const std::exception &e) {
        // Searches go on without the list; the next opening fills it again.
        const auto *f = dynamic_cast<const MailDatabase::Failure *>(&e);
        qCWarning(lcMail).noquote() << "cache: could not list the search terms:"
                                    << (f ? f->description() : QString::fromUtf8(e.what()));
        m_cache.noteFailure(e);
        done = true;
    }
    if (!done) {
        m_cache.m_queue->post([this, after] { fillSearchTerms(after); });
        return;
    }
    m_indexTerms.reset();
    m_indexReady = true;
}

bool MailCacheSearchIndex::fillSearchHeaders()
{
    // In rising document order, a chunk per statement, in stretches; a
    // document written meanwhile is kept by its write when the copy has
    // passed it, else copied with the rest.
    bool done = false;
    try {
        QElapsedTimer clock;
        clock.start();
        m_cache.m_database->transaction([&] {
            do {
                const auto upTo = headersKeptUpTo();
                if (!upTo || *upTo == std::numeric_limits<qint64>::max()) {
                    done = true;
                    break;
                }
                const auto last = m_cache.cachedScalar(
                    "SELECT max(rowid) FROM (SELECT rowid FROM search WHERE rowid > ? ORDER BY rowid LIMIT ?)",
                    {MailDatabase::Value::integer(*upTo), MailDatabase::Value::integer(headersChunk)});
                if (!last) {
                    m_cache.m_database->run(QStringLiteral("INSERT INTO search_headers (search_headers) VALUES ('optimize')"));
                    m_cache.m_database->run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('headers', ?)"),
                                    {MailDatabase::Value::integer(qint64(TermsState::complete))});
                    done = true;
                    break;
                }
                m_cache.m_database->run(QStringLiteral("INSERT INTO search_headers (rowid, subject, sender, recipients) "
                                               "SELECT rowid, subject, sender, recipients FROM search WHERE rowid > ? AND rowid <= ?"),
                                {MailDatabase::Value::integer(*upTo), MailDatabase::Value::integer(*last)});
                m_cache.m_database->run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('headers_upto', ?)"),
                                {MailDatabase::Value::integer(*last)});
            } while (clock.elapsed() < stretchMs && m_cache.m_queue->waitingJobs() == 0 && !m_cache.m_closing);
        });
    } catch (const std::exception &e) {
        const auto *f = dynamic_cast<const MailDatabase::Failure *>(&e);
        qCWarning(lcMail).noquote() << "cache: could not copy the header index:"
                                    << (f ? f->description() : QString::fromUtf8(e.what()));
        m_cache.noteFailure(e);
        done = true; // searches go on without it; the next opening goes on with the copy
    }
    return done;
}

void MailCacheSearchIndex::updateSearchDocuments(const QList<MailMessage> &messages, const QString &folderID,
                                      const QString &accountID, bool removeStale)
{
    // The same texts over and over: shared, not copied.
    QStringList folderIDs, accountIDs;
    folderIDs.reserve(messages.size());
    accountIDs.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        folderIDs.append(folderID);
        accountIDs.append(accountID);
    }
    updateSearchDocuments(messages, folderIDs, accountIDs, removeStale ? std::optional(folderID) : std::nullopt);
}

void MailCacheSearchIndex::updateSearchDocuments(const QList<MailMessage> &messages, const QStringList &folderIDs,
                                      const QStringList &accountIDs, const std::optional<QString> &staleIn)
{
    std::vector<IndexedMessage> indexed(std::size_t(messages.size()));
    parallelFor(messages.size(), 32, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            indexed[std::size_t(i)] = MailCache::indexedMessage(messages[i]);
    });
    updateSearchDocuments(std::move(indexed), folderIDs, accountIDs, staleIn);
}

void MailCacheSearchIndex::updateSearchDocuments(std::vector<IndexedMessage> messages, const QStringList &folderIDs,
                                      const QStringList &accountIDs, const std::optional<QString> &staleIn,
                                      const std::vector<BodyRow> *bodyRows, bool unindexed)
{
    if (!unindexed)
        m_buildOverEmptyIndex = false; // documents now come from elsewhere too
    m_termsKept = searchTermsState() != TermsState::none;
    m_headersUpTo = headersKeptUpTo();
    m_bareNoted = false;
    struct Existing {
        qint64 doc;
        qint64 stamp;
        QString folder;
    };
    // The documents of the listed messages, wherever they were written. Only
    // these ids are read, so that a build batch costs what the batch holds,
    // not what its folder holds.
    QStringList ids;
    ids.reserve(qsizetype(messages.size()));
    for (const auto &message : messages)
        ids.append(message.id);
    // The places found are this call's own: a transaction rolled back, or
    // another process's removal, may have taken any found before.
    forgetPlaces();
    QHash<QString, Existing> existing;
    for (qsizetype start = 0; !unindexed && start < ids.size(); start += inListChunk) {
        // By the ids' keys: another id of the same key is read too, and left
        // out by its text below.
        const auto chunk = ids.mid(start, inListChunk);
        MailDatabase::Values keys;
        keys.reserve(chunk.size());
        for (const QString &id : chunk)
            keys.append(MailDatabase::Value::integer(MailCache::documentKey(id)));
        auto &st = m_cache.cachedInList("SELECT d.id, d.doc, d.stamp, p.folder FROM search_docs d JOIN search_places p ON p.place = d.place "
                                "WHERE d.key IN (",
                                chunk.size());
        st.bind(keys);
        while (st.step()) {
            if (st.isNull(0) || st.isNull(1))
                continue;
            existing.insert(st.text(0), Existing{st.integer(1), st.optionalInteger(2).value_or(0), st.text(3)});
        }
        st.reset();
    }

    // What changes: documents to delete, and messages to index anew. A
    // document of this folder whose stamp still matches stays as it is; a
    // message listed twice keeps the later occurrence.
    struct Insert {
        qsizetype index;
        std::optional<qint64> windowStart; // none: no usable date
        bool dropped = false;
        std::optional<QString> body; // none: looked up by the message's key
    };
    std::vector<qint64> deletions;
    std::vector<Insert> inserts;
    QHash<QString, qint64> kept;
    QHash<QString, std::size_t> planned;
    for (qsizetype i = 0; i < qsizetype(messages.size()); ++i) {
        const auto &message = messages[std::size_t(i)];
        const QString &id = ids[i];
        if (const auto it = existing.find(id); it != existing.end()) {
            const Existing entry = *it;
            existing.erase(it);
            if (entry.folder == folderIDs[i] && entry.stamp == message.stamp) {
                kept.insert(id, entry.doc);
                continue;
            }
            deletions.push_back(entry.doc);
        } else if (const auto k = kept.find(id); k != kept.end()) {
            deletions.push_back(*k);
            kept.erase(k);
        } else if (const auto p = planned.constFind(id); p != planned.constEnd()) {
            inserts[*p].dropped = true;
        }
        const double seconds = message.date.secondsSince1970();
        planned.insert(id, inserts.size());
        inserts.push_back(Insert{i, std::isnan(seconds) ? std::nullopt : std::optional(MailCache::documentIDWindowStart(message.date))});
    }
    if (staleIn) {
        const QSet<QString> listed(ids.cbegin(), ids.cend());
        auto st = m_cache.m_database->prepare(
            QStringLiteral("SELECT id, doc FROM search_docs WHERE place IN (SELECT place FROM search_places WHERE folder = ?)"),
            {*staleIn});
        while (st.step())
            if (!st.isNull(1) && !listed.contains(st.text(0)))
                deletions.push_back(st.integer(1));
    }
    std::erase_if(inserts, [](const Insert &insert) { return insert.dropped; });

    // Body texts of the new documents, prepared together before the writes:
    // those read beside their rows decoded here, the others looked up by key.
    QStringList keys;
    std::vector<std::pair<std::optional<QString> *, const QByteArray *>> readBodies;
    for (auto &insert : inserts) {
        if (bodyRows && (*bodyRows)[std::size_t(insert.index)].read) {
            const auto &json = (*bodyRows)[std::size_t(insert.index)].json;
            if (json)
                readBodies.emplace_back(&insert.body, &*json);
            else
                insert.body = QString();
        } else if (const auto key = messages[std::size_t(insert.index)].bodyKey()) {
            keys.append(*key);
        }
    }
    flattenBodies(readBodies, storedBodyText);
    const auto bodyTexts = keys.isEmpty() ? QHash<QString, QString>() : storedBodyTexts(keys);

    // FTS5 writes out its pending terms whenever a lower rowid follows a
    // higher one, and listings come newest first: write in rising document
    // id order. Ids follow date windows, so order by window (undated last),
    // keeping the list order within a window.
    deleteSearchDocuments(std::move(deletions));
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](const Insert &a, const Insert &b) { return windowBefore(a.windowStart, b.windowStart); });
    // Read once here, after the deletions, and kept by each insert below:
    // dated documents mostly go above every other (a build goes in date
    // order, new mail is the newest), and their windows need no look.
    struct Top {
        MailCacheSearchIndex &cache;
        ~Top() { cache.m_documentTop.reset(); }
    } top{*this};
    if (!inserts.empty())
        m_documentTop = DocumentTop{m_cache.cachedScalar("SELECT max(doc) FROM search_docs", {})};
    for (const auto &insert : inserts) {
        auto &message = messages[std::size_t(insert.index)]; // one insert each
        if (insert.body) {
            insertSearchDocument(std::move(message), folderIDs[insert.index], accountIDs[insert.index], insert.body);
            continue;
        }
        const auto key = message.bodyKey();
        insertSearchDocument(std::move(message), folderIDs[insert.index], accountIDs[insert.index],
                             key ? bodyTexts.value(*key) : QString());
    }
    if (m_termsKept)
        keepNewTerms();
}

std::shared_ptr<const MailCacheSearchIndex::BuildRows> MailCacheSearchIndex::readBuildRows(MailDatabase &db)
{
    auto out = std::make_shared<BuildRows>();
    {
        auto st = db.prepare(QStringLiteral("SELECT folder FROM listings"));
        while (st.step())
            out->folders.insert(st.text(0));
    }
    // Through the date index where there is one: it holds both columns.
    // Sorted by the date's order as an unsigned integer (undated last, as
    // their documents go after every other), then by row.
    struct Dated {
        quint64 order;
        qint64 row;
    };
    const auto orderOf = [](std::optional<double> date) {
        if (!date || std::isnan(*date))
            return std::numeric_limits<quint64>::max();
        const auto bits = std::bit_cast<quint64>(*date == 0 ? 0.0 : *date); // -0 is 0
        return bits >> 63 ? ~bits : bits | (quint64(1) << 63);
    };
    std::vector<Dated> dated;
    {
        auto st = db.prepare(QStringLiteral("SELECT rowid, date FROM messages"));
        sqlite3_stmt *h = st.handle();
        // The lock held over a run of rows' reads at a time.
        for (bool more = true; more;) {
            const ConnectionHold hold(db.handle());
            for (int n = 0; n < 4096 && (more = st.step()); ++n) {
                // The date's type and value of one call on the statement (each takes the lock).
                sqlite3_value *date = sqlite3_column_value(h, 1);
                const bool undated = sqlite3_value_type(date) == SQLITE_NULL;
                dated.push_back({orderOf(undated ? std::nullopt : std::optional(sqlite3_value_double(date))), sqlite3_column_int64(h, 0)});
            }
        }
    }
    std::sort(dated.begin(), dated.end(), [](const Dated &a, const Dated &b) {
        return a.order != b.order ? a.order < b.order : a.row < b.row;
    });
    out->rows.reserve(dated.size());
    for (const Dated &d : dated)
        out->rows.push_back(d.row);
    return out;
}

void MailCacheSearchIndex::indexBatch(const BuildRows &rows, qsizetype from, int &read)
{
    const ConnectionHold hold(m_cache.m_database->handle());
    const qsizetype end = std::min<qsizetype>(qsizetype(rows.rows.size()), from + batchRows);
    read = int(end - from);
    // Called outside a build's transaction, it learns everything afresh.
    BuildTransaction alone;
    BuildTransaction &once = m_buildTransaction ? *m_buildTransaction : alone;
    if (!m_buildTransaction)
        forgetPlaces();
    if (!once.fileChecked) {
        buildStillOverEmptyIndex();
        once.fileChecked = true;
    }
    const bool unindexed = m_buildOverEmptyIndex;
    struct Row {
        QString folder, account;
        qint64 uid = 0;
        std::optional<QByteArray> body; // the body stored under the row's folder and UID
        std::optional<IndexedMessage> decoded;
        qint64 key = 0; // documentKey of the decoded id, once the duplicates are looked for
        bool found = false;
    };
    // The batch's rows in the build's order; a row of the statement finds
    // its place by its rowid among them, sorted.
    std::vector<Row> taken(static_cast<std::size_t>(read));
    std::vector<std::pair<qint64, int>> places;
    places.reserve(std::size_t(read));
    for (qsizetype i = from; i < end; ++i)
        places.emplace_back(rows.rows[std::size_t(i)], int(i - from));
    std::sort(places.begin(), places.end());
    // With no body stored at all (mail listed, none read yet), no row's
    // folder and UID name one.
    if (!once.anyBody)
        once.anyBody = m_cache.cachedScalar("SELECT EXISTS (SELECT 1 FROM bodies)", {}) == 1;
    const bool anyBody = *once.anyBody;
    {
        // A row gone since the build began was let go of with its documents.
        // Its body comes in the same statement: a lookup per batch by key
        // cost more than the (mostly empty) bodies themselves. With no body
        // stored the join is skipped: it makes each row's key text only to
        // find nothing. The UID then names no body either, and is not read.
        // The batch's rowids as a list of values walked in turn: an IN list
        // sorts them into a table of its own first, a batch at a time.
        const char *const head = anyBody ? "SELECT m.rowid, m.folder, m.account, m.json, ifnull(m.uid, -1), b.json FROM "
                                           "(VALUES ... ) AS r CROSS JOIN messages m ON m.rowid = r.column1 "
                                           "LEFT JOIN bodies b ON b.id = m.folder || '|' || m.uid"
                                         : "SELECT m.rowid, m.folder, m.account, m.json FROM "
                                           "(VALUES ... ) AS r CROSS JOIN messages m ON m.rowid = r.column1";
        // Through the build's own reader where there is one: it sees what
        // this connection's transaction sees (this connection holds the only
        // write lock, and writes no message itself).
        MailDatabase &source = m_buildReader ? *m_buildReader->db : *m_cache.m_database;
        auto &statements = m_buildReader ? m_buildReader->statements : m_cache.m_statements;
        auto &st = statements[StatementKey{head, read}];
        if (!st.handle()) {
            QString marks;
            for (int i = 0; i < read; ++i)
                marks += i ? QStringLiteral(", (?)") : QStringLiteral("(?)");
            st = source.prepare(QString::fromLatin1(head).replace(QStringLiteral("..."), marks));
        }
        MailCache::readyCached(st);
        // Its read ends with the batch, however the batch ends: one left
        // open would keep checkpoints from going past it.
        const auto endRead = qScopeGuard([&st] { sqlite3_reset(st.handle()); });
        const ConnectionHold sourceHold(source.handle());
        sqlite3_stmt *h = st.handle();
        // In rowid order: a row stored right after the one before is the
        // next entry of the same leaf, where a lookup in date order went
        // down the table from its root for each row.
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (sqlite3_bind_int64(h, int(i) + 1, places[i].first) != SQLITE_OK) {
                st.reset();
                throw MailDatabase::Failure(source.lastError());
            }
        }
        // A batch's rows come from a few folders of a few accounts, in turns:
        // one text each, and one look at whether the folder is still listed.
        using Recurring = BuildTransaction::RowText;
        // A column's bytes where SQLite holds them, in one call on the
        // statement (each takes the connection's lock), as a blob: a text
        // is given back ended by a zero byte, copied out of its page for it.
        const auto columnBytes = [&](int column) {
            sqlite3_value *v = sqlite3_column_value(h, column);
            const auto *data = static_cast<const char *>(sqlite3_value_blob(v));
            return std::string_view(data ? data : "", std::size_t(sqlite3_value_bytes(v)));
        };
        const auto recurring = [&](int column, std::vector<Recurring> &seen, std::size_t &last) {
            const std::string_view value = columnBytes(column);
            const auto same = [&](const Recurring &r) { return std::string_view(r.utf8.constData(), std::size_t(r.utf8.size())) == value; };
            if (last < seen.size() && same(seen[last]))
                return false;
            for (last = 0; last < seen.size(); ++last)
                if (same(seen[last]))
                    return false;
            Recurring made;
            made.utf8 = QByteArray(value.data(), qsizetype(value.size()));
            made.text = QString::fromUtf8(made.utf8);
            seen.push_back(std::move(made));
            return true;
        };
        std::vector<Recurring> &folders = once.folders, &accounts = once.accounts;
        std::size_t folderAt = 0, accountAt = 0;
        // Each stored message is read where SQLite holds it (until the next
        // step): only the fields a document is made of, where the row holds
        // them plainly, into lists kept for the batch; the whole message
        // where it does not. Decoded here, on the queue's thread: a row is
        // small, and handing rows to other threads cost a copy of each and
        // more time than the decoding took.
        StoredIndexFields plain;
        while (st.step()) {
            if (recurring(1, folders, folderAt))
                folders[folderAt].listed = rows.folders.contains(folders[folderAt].text);
            const Recurring &folder = folders[folderAt];
            if (!folder.listed)
                continue; // a folder let go of since the build began
            recurring(2, accounts, accountAt);
            const Recurring &account = accounts[accountAt];
            const qint64 rowid = sqlite3_column_int64(h, 0);
            const auto place = std::lower_bound(places.begin(), places.end(), std::pair<qint64, int>(rowid, -1));
            if (place == places.end() || place->first != rowid)
                continue;
            const std::string_view stored = columnBytes(3);
            const QByteArray json = QByteArray::fromRawData(stored.data(), qsizetype(stored.size()));
            Row &row = taken[std::size_t(place->second)];
            std::optional<StoredIndexFields> general;
            const StoredIndexFields *fields = nullptr;
            if (PlainRow(json).read(plain))
                fields = &plain;
            else if ((general = decodeStoredIndexFields(json)))
                fields = &*general;
            if (fields) {
                const std::string_view folderBytes(folder.utf8.constData(), std::size_t(folder.utf8.size()));
                row.decoded = indexedFields(*fields,
                                            fields->folderID == folderBytes
                                                ? folder.text
                                                : QString::fromUtf8(fields->folderID.data(), qsizetype(fields->folderID.size())),
                                            !unindexed);
            }
            if (!row.decoded) {
                if (const auto message = decodeStoredMessage(QByteArray(json.constData(), json.size())))
                    row.decoded = MailCache::indexedMessage(*message);
            }
            row.folder = folder.text;
            row.account = account.text;
            // No body row reads as none, not as an empty text to decode.
            if (anyBody) {
                row.uid = sqlite3_column_int64(h, 4);
                if (sqlite3_column_type(h, 5) != SQLITE_NULL)
                    row.body = st.bytes(5);
            }
            row.found = true;
        }
        st.reset();
    }
    // The body read beside the row is the message's own only where the
    // message's key is the row's folder and UID. With no body stored, none
    // is any message's.
    const auto own = [](const Row &row) {
        const auto uid = row.decoded->uid;
        return uid && qint64(*uid) == row.uid && row.decoded->folderID == row.folder;
    };
    std::erase_if(taken, [](const Row &row) { return !row.found || !row.decoded; });
    if (!unindexed) {
        std::vector<IndexedMessage> messages;
        QStringList folderIDs, accountIDs;
        std::vector<BodyRow> bodies;
        messages.reserve(taken.size());
        bodies.reserve(taken.size());
        for (Row &row : taken) {
            bodies.push_back(!anyBody ? BodyRow{true, std::nullopt} : own(row) ? BodyRow{true, std::move(row.body)} : BodyRow{});
            messages.push_back(std::move(*row.decoded));
            folderIDs.append(row.folder);
            accountIDs.append(row.account);
        }
        m_documentTop.reset();
        once.top.reset(); // documents may go now, and others be looked up
        updateSearchDocuments(std::move(messages), folderIDs, accountIDs, std::nullopt, &bodies, false);
        return;
    }

    // Over an index with no document but the build's own, as
    // updateSearchDocuments writes messages known to have none, without
    // the lists and lookups it keeps for those that may.
    if (!once.termsKept)
        once.termsKept = searchTermsState() != TermsState::none;
    if (!once.headersUpTo)
        once.headersUpTo = headersKeptUpTo();
    m_termsKept = *once.termsKept;
    m_headersUpTo = *once.headersUpTo;
    m_bareNoted = once.bareNoted;
    // A message of two rows (its id twice) keeps the later one. Looked for
    // by the ids' document keys, sorted: the texts are compared only where
    // two meet. A row read plainly has its id in UTF-8 alone. The keys go
    // on into the documents' rows.
    {
        const auto sameID = [](const IndexedMessage &a, const IndexedMessage &b) {
            if (!a.idUtf8.isNull() && !b.idUtf8.isNull())
                return a.idUtf8 == b.idUtf8;
            const auto text = [](const IndexedMessage &m) { return m.id.isNull() ? QString::fromUtf8(m.idUtf8) : m.id; };
            return text(a) == text(b);
        };
        std::vector<std::pair<qint64, std::size_t>> byKey(taken.size());
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const IndexedMessage &m = *taken[i].decoded;
            taken[i].key = m.idUtf8.isNull() ? MailCache::documentKey(QStringView(m.id)) : MailCache::documentKey(QByteArrayView(m.idUtf8));
            byKey[i] = {taken[i].key, i};
        }
        std::sort(byKey.begin(), byKey.end());
        // Sorted by key, then by place: those after a row in its key's run come later.
        bool twice = false;
        for (std::size_t i = 0; i + 1 < byKey.size(); ++i) {
            for (std::size_t k = i + 1; k < byKey.size() && byKey[k].first == byKey[i].first; ++k) {
                Row &earlier = taken[byKey[i].second];
                if (sameID(*earlier.decoded, *taken[byKey[k].second].decoded)) {
                    earlier.found = false;
                    twice = true;
                    break;
                }
            }
        }
        if (twice)
            std::erase_if(taken, [](const Row &row) { return !row.found; });
    }
    // Body texts prepared together before the writes: those read beside
    // their rows decoded here, the others looked up by key.
    std::vector<QString> bodyTexts(taken.size());
    QStringList keys;
    std::vector<std::pair<std::size_t, QString>> keyed;
    std::vector<std::pair<QString *, const QByteArray *>> readBodies;
    for (std::size_t i = 0; anyBody && i < taken.size(); ++i) {
        Row &row = taken[i];
        if (own(row)) {
            if (row.body)
                readBodies.emplace_back(&bodyTexts[i], &*row.body);
        } else if (auto key = row.decoded->bodyKey()) {
            keys.append(*key);
            keyed.emplace_back(i, std::move(*key));
        }
    }
    flattenBodies(readBodies, storedBodyText);
    if (!keys.isEmpty()) {
        const auto byKey = storedBodyTexts(keys);
        for (const auto &[at, key] : keyed)
            bodyTexts[at] = byKey.value(key);
    }
    // In rising document id order: by date window, undated last, the
    // build's order within a window (its rows come so already).
    std::vector<std::size_t> order(taken.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::vector<std::optional<qint64>> windows(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const Date date = taken[i].decoded->date;
        if (!std::isnan(date.secondsSince1970()))
            windows[i] = MailCache::documentIDWindowStart(date);
    }
    const auto before = [&](std::size_t a, std::size_t b) { return windowBefore(windows[a], windows[b]); };
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::stable_sort(order.begin(), order.end(), before);
    struct Top {
        MailCacheSearchIndex &cache;
        BuildTransaction &once;
        ~Top()
        {
            once.top = cache.m_documentTop;
            once.bareNoted = cache.m_bareNoted;
            cache.m_documentTop.reset();
        }
    } top{*this, once};
    if (!taken.empty()) {
        if (!once.top)
            once.top = DocumentTop{m_cache.cachedScalar("SELECT max(doc) FROM search_docs", {})};
        m_documentTop = once.top;
    }
    for (const std::size_t i : order)
        insertSearchDocument(std::move(*taken[i].decoded), taken[i].folder, taken[i].account, bodyTexts[i], taken[i].key);
    if (m_termsKept)
        keepNewTerms();
}

bool MailCacheSearchIndex::buildStillOverEmptyIndex()
{
    if (m_buildOverEmptyIndex && m_cache.cachedScalar("PRAGMA data_version", {}) != m_fileVersion) {
        m_buildOverEmptyIndex = false; // another process has written to the file
        bringBackDocumentIndexes();
    }
    return m_buildOverEmptyIndex;
}

void MailCacheSearchIndex::narrowCacheAfterBuild()
{
    m_buildHeapHold.reset();
    if (!m_cachePagesBeforeBuild || !m_cache.m_database)
        return;
    try {
        m_cache.m_database->execute(QStringLiteral("PRAGMA cache_size = %1").arg(*m_cachePagesBeforeBuild));
    } catch (const std::exception &) {
    }
    m_cachePagesBeforeBuild.reset();
}

void MailCacheSearchIndex::openBuildReader()
{
    // Without it the build reads through its own connection, as well.
    try {
        auto db = std::make_unique<MailDatabase>(m_cache.m_database->path(), true);
        m_buildReader.emplace();
        m_buildReader->db = std::move(db);
    } catch (const std::exception &) {
        m_buildReader.reset();
    }
}

void MailCacheSearchIndex::optimizeSearchIndex(MailDatabase &db)
{
    db.run(QStringLiteral("INSERT INTO search (search) VALUES ('optimize')"));
    // One segment left in each reads fastest.
    db.run(QStringLiteral("INSERT INTO search_headers (search_headers) VALUES ('optimize')"));
    db.run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('built', 1)"));
}

void MailCacheSearchIndex::restoreIndexUpkeep(MailDatabase &db)
{
    db.run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('automerge', ?)"),
           {MailDatabase::Value::integer(automergeDefault)});
    db.run(QStringLiteral("INSERT INTO search_headers (search_headers, rank) VALUES ('automerge', ?)"),
           {MailDatabase::Value::integer(automergeDefault)});
    db.run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('hashsize', ?)"),
           {MailDatabase::Value::integer(hashBytesDefault)});
    db.run(QStringLiteral("INSERT INTO search_headers (search_headers, rank) VALUES ('hashsize', ?)"),
           {MailDatabase::Value::integer(hashBytesDefault)});
    db.run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('crisismerge', ?)"),
           {MailDatabase::Value::integer(crisisMergeDefault)});
    db.run(QStringLiteral("INSERT INTO search_headers (search_headers, rank) VALUES ('crisismerge', ?)"),
           {MailDatabase::Value::integer(crisisMergeDefault)});
    db.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 1000"));
}

void MailCacheSearchIndex::setIndexForBuild(MailDatabase &db, const QString &table)
{
    // The table's name is the code's own, never outside text.
    db.run(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('automerge', 0)").arg(table));
    db.run(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('hashsize', ?)").arg(table),
           {MailDatabase::Value::integer(buildHashBytes)});
    db.run(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('crisismerge', ?)").arg(table),
           {MailDatabase::Value::integer(buildCrisisMerge)});
}

void MailCacheSearchIndex::restoreMergingAfterAnInterruptedBuild(MailDatabase &db)
{
    // FTS5 keeps the setting in its config table; no row means the default.
    bool turnedOff = false;
    for (const char *sql : {"SELECT v FROM search_config WHERE k = 'automerge'",
                            "SELECT v FROM search_headers_config WHERE k = 'automerge'"}) {
        auto st = db.prepare(QString::fromUtf8(sql));
        turnedOff = turnedOff || (st.step() && st.optionalInteger(0) != automergeDefault);
    }
    if (turnedOff)
        restoreIndexUpkeep(db);
}

namespace {

// The build's page cache fills on this thread's own heap, which the C
// library extends by a system call for each page of the cache it takes
// (the main thread's heap grows by a margin at a time). Room for the cache
// and the index's pending terms, made once ahead in pieces below the size
// that would be mapped on its own and given back at once, is then taken
// without them. It spans two of the C library's heaps (64 MB each), and one
// left empty is unmapped: the last piece is kept until the build ends, so
// that its heap keeps its room.
void *reserveBuildHeap(int kib)
{
    constexpr int pieceKiB = 120; // the C library maps 128 KB and more on its own
    constexpr std::size_t piece = pieceKiB * 1024 - 64;
    std::vector<void *> pieces;
    pieces.reserve(std::size_t(kib / pieceKiB));
    for (int i = 0; i < kib / pieceKiB; ++i)
        if (void *p = std::malloc(piece))
            pieces.push_back(p);
    if (pieces.empty())
        return nullptr;
    void *kept = pieces.back();
    pieces.pop_back();
    for (void *p : pieces)
        std::free(p);
    return kept;
}

} // namespace

void MailCacheSearchIndex::startSearchIndex()
{
    if (!m_cache.m_database || m_cache.m_closing) {
        m_indexReady = true;
        return;
    }
    try {
        auto st = m_cache.m_database->prepare(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'"));
        if (st.step() && st.optionalInteger(0) == 1) {
            st.finalize();
            if (searchTermsState() == TermsState::complete && headersKeptUpTo() == std::numeric_limits<qint64>::max())
                m_indexReady = true;
            else
                fillSearchTerms(std::nullopt);
            return;
        }
    } catch (const std::exception &) {
    }
    BuildState state;
    try {
        state.rows = readBuildRows(*m_cache.m_database);
    } catch (const std::exception &) {
        state.rows = std::make_shared<BuildRows>();
    }
    m_buildRowCount = qsizetype(state.rows->rows.size());
    // A first build (or one after the index was made anew) finds no
    // document to replace: its batches skip looking for them. The version
    // is read first, so that another process's documents written after it
    // change it.
    m_buildOverEmptyIndex = false;
    try {
        if (const auto version = m_cache.cachedScalar("PRAGMA data_version", {})) {
            m_fileVersion = *version;
            m_buildOverEmptyIndex = !m_cache.cachedScalar("SELECT 1 FROM search_docs LIMIT 1", {});
        }
    } catch (const std::exception &) {
    }
    try {
        if (m_buildOverEmptyIndex) {
            // Held back before either goes: one dropped alone is made again too.
            m_documentIndexesHeldBack = true;
            m_cache.m_database->execute(QStringLiteral("DROP INDEX IF EXISTS search_docs_key; DROP INDEX IF EXISTS search_docs_place"));
        }
    } catch (const std::exception &) {
    }
    // Merging segments while the whole index is written is wasted work: the
    // build ends by merging everything once. Checkpoints are spaced out for
    // the same reason. Both return to normal at the end, when the cache
    // closes first, or at the next opening after a crash.
    try {
        // One commit for all of them.
        m_cache.m_database->transaction([&] {
            setIndexForBuild(*m_cache.m_database, QStringLiteral("search"));
            setIndexForBuild(*m_cache.m_database, QStringLiteral("search_headers"));
        });
        m_cache.m_database->execute(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(buildCheckpointPages));
    } catch (const std::exception &) {
    }
    // The documents' rows and index entries land all over a large file:
    // with the default page cache every insert reads back and spills pages,
    // more the larger the mail. A wider cache for the build alone.
    try {
        auto st = m_cache.m_database->prepare(QStringLiteral("PRAGMA cache_size"));
        if (st.step())
            m_cachePagesBeforeBuild = st.optionalInteger(0);
        st.finalize();
        if (m_cachePagesBeforeBuild) {
            // No memory mapping of the file: a read error there would end the
            // process instead of failing the build.
            m_cache.m_database->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(buildCacheKiB));
            m_buildHeapHold.reset(reserveBuildHeap(buildCacheKiB + int(2 * buildHashBytes / 1024)));
        }
    } catch (const std::exception &) {
        m_cachePagesBeforeBuild.reset();
    }
    openBuildReader();
    m_building = true;
    QElapsedTimer clock;
    clock.start();
    state.startNs = clock.msecsSinceReference() * 1000000;
    buildSearchIndex(std::move(state));
}

void MailCacheSearchIndex::buildSearchIndex(BuildState state)
{
    // What the batches learn of the file, kept while one transaction of
    // them lasts and forgotten with it, committed or rolled back.
    struct BuildTransactionHold {
        MailCacheSearchIndex &cache;
        explicit BuildTransactionHold(MailCacheSearchIndex &c) : cache(c)
        {
            cache.m_buildTransaction.emplace();
            cache.forgetPlaces();
        }
        ~BuildTransactionHold()
        {
            cache.m_buildTransaction.reset();
            cache.forgetPlaces();
        }
    };
    if (m_cache.m_closing)
        return;
    const auto left = [](const BuildState &s) { return s.next < qsizetype(s.rows->rows.size()); };
    if (left(state)) {
        // Between stretches, where the document indexes can be made again
        // if another process has written meanwhile.
        try {
            buildStillOverEmptyIndex();
        } catch (const std::exception &) {
        }
        if (!m_buildOverEmptyIndex)
            bringBackDocumentIndexes();
        const auto advance = [](BuildState &s, int read) {
            s.next += std::max(read, 1);
            s.total += read;
        };
        if (state.singly > 0) {
            // One batch in a transaction of its own: a batch that cannot be
            // written costs only itself.
            --state.singly;
            int read = 0;
            try {
                m_cache.m_database->transaction([&] {
                    const BuildTransactionHold once(*this);
                    indexBatch(*state.rows, state.next, read);
                });
            } catch (const std::exception &e) {
                state.failed = true;
                const auto *f = dynamic_cast<const MailDatabase::Failure *>(&e);
                qCCritical(lcMail).noquote() << QStringLiteral("cache: could not write %1: %2")
                                                    .arg(QStringLiteral("the search index"),
                                                         f ? f->description() : QString::fromUtf8(e.what()));
                m_cache.noteFailure(e);
            }
            advance(state, read);
        } else {
            const BuildState start = state;
            int batches = 0;
            QElapsedTimer clock;
            clock.start();
            // Each batch's documents go into the index as the batch ends, in
            // rising id order (FTS5 takes a transaction's rows as one run
            // while they rise): their texts are still in the processor's
            // caches, and a write queued meanwhile waits for one batch, not
            // for every document of the stretch.
            struct Deferring {
                MailCacheSearchIndex &cache;
                explicit Deferring(MailCacheSearchIndex &c) : cache(c) { cache.m_deferDocuments = true; }
                ~Deferring()
                {
                    cache.m_deferDocuments = false;
                    cache.m_pendingDocuments.clear();
                    cache.m_pendingDocumentRows.clear();
                }
            };
            try {
                Deferring deferring(*this);
                m_cache.m_database->transaction([&] {
                    const BuildTransactionHold once(*this);
                    do {
                        int read = 0;
                        ++batches;
                        indexBatch(*state.rows, state.next, read);
                        writePendingDocuments();
                        advance(state, read);
                    } while (left(state) && clock.elapsed() < stretchMs
                             && m_cache.m_queue->waitingJobs() == 0 && !m_cache.m_closing);
                });
            } catch (const std::exception &) {
                // Rolled back whole (or never begun): its batches are written
                // again one by one.
                state = start;
                state.singly = std::max(batches, 1);
            }
        }
        // Back onto the queue, so that other writes run between stretches.
        m_cache.m_queue->post([this, state = std::move(state)]() mutable { buildSearchIndex(std::move(state)); });
        return;
    }
    bringBackDocumentIndexes();
    // Every document is written: the segments of both indexes are merged
    // into one a stretch at a time, so that the closing 'optimize' has
    // nothing left to do while it holds the write lock. A merge step that
    // writes nothing (fewer than two changes) means one segment is left.
    bool merging = false;
    try {
        QElapsedTimer clock;
        clock.start();
        m_cache.m_database->transaction([&] {
            do {
                const qint64 before = sqlite3_total_changes64(m_cache.m_database->handle());
                if (state.merged == 0)
                    m_cache.m_database->run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('merge', ?)"),
                                    {MailDatabase::Value::integer(-mergeStepPages)});
                else
                    m_cache.m_database->run(QStringLiteral("INSERT INTO search_headers (search_headers, rank) VALUES ('merge', ?)"),
                                    {MailDatabase::Value::integer(-mergeStepPages)});
                if (sqlite3_total_changes64(m_cache.m_database->handle()) - before < 2)
                    ++state.merged;
                merging = state.merged < 2;
            } while (merging && clock.elapsed() < stretchMs && m_cache.m_queue->waitingJobs() == 0 && !m_cache.m_closing);
        });
    } catch (const std::exception &e) {
        // The closing 'optimize' merges what is left in one go.
        merging = false;
        const auto *f = dynamic_cast<const MailDatabase::Failure *>(&e);
        qCWarning(lcMail).noquote() << "cache: could not merge the search index:"
                                    << (f ? f->description() : QString::fromUtf8(e.what()));
        m_cache.noteFailure(e);
    }
    if (merging) {
        m_cache.m_queue->post([this, state = std::move(state)]() mutable { buildSearchIndex(std::move(state)); });
        return;
    }
    // A batch that could not be written (another process held the file past
    // the busy time-out) leaves `built` at 0, so the next opening fills the gap.
    // Merging comes back on in the same transaction that marks the index
    // built, so that no ending leaves one without the other.
    const bool finished = m_cache.write("the search index", [failed = state.failed](MailDatabase &db) {
        db.transaction([&] {
            restoreIndexUpkeep(db);
            if (failed)
                db.run(QStringLiteral("INSERT INTO search (search) VALUES ('optimize')"));
            else
                optimizeSearchIndex(db);
        });
    });
    if (!finished) {
        // Merging stays off when the write above failed: try once more on its own.
        try {
            restoreIndexUpkeep(*m_cache.m_database);
        } catch (const std::exception &e) {
            m_cache.noteFailure(e);
        }
    }
    m_building = false;
    m_buildOverEmptyIndex = false;
    m_buildReader.reset();
    narrowCacheAfterBuild();
    QElapsedTimer clock;
    clock.start();
    const qint64 seconds = (clock.msecsSinceReference() * 1000000 - state.startNs) / 1000000000;
    qCInfo(lcMail).noquote() << QStringLiteral("cache: search index made over %1 messages in %2 s")
                                    .arg(state.total)
                                    .arg(seconds);
    fillSearchTerms(std::nullopt);
}

} // namespace qb
