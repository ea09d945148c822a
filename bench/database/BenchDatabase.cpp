// Loads a Maildir corpus (bench/make-corpus) into a fresh mail.sqlite through
// the cache's own operations and prints how long the work that touches every
// message takes: storing the listings (newest first, as the store keeps them),
// restoring them as at start, building the full-text index, typical searches
// (warm, each the median of several runs, at 5,000 ids and at a first
// page's 40), and the file's size.
//
// Beside the index build it makes a bare FTS5 insert of the same texts (read
// back from the built index) into a fresh table of the same kind, in one
// transaction, and prints the processor time of the build as a multiple of
// that insert's: what the build spends beyond SQLite's own indexing. The
// insert runs twice: with SQLite's defaults, and set as the build sets its
// index and merged into one segment as the build ends, which is the like
// for like figure.
//
//     bench_database CORPUS_DIR [--work DIR] [--no-bodies] [--threads N]
//
// --index-only builds the index again, and times it and the bare insert
// alone, over the database an earlier run left in --work; with --rounds N,
// N builds, each followed by one insert set as it, and the medians.

#include "common/BenchFigures.h"
#include "mail/database/MailCache.h"
#include "mail/database/MailCacheSearchIndex.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MailSearchQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gmime/gmime.h>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>

using namespace qb;

namespace {

struct Parsed {
    MailMessage message;
    std::optional<RemoteBody> body;
};

struct FolderInput {
    QString accountID;
    QString folderID;
    QString path; // server path, "/" between levels
    QStringList files;
    QList<Parsed> parsed;
};

QString fromUtf8(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

QList<MailAddress> addresses(InternetAddressList *list)
{
    QList<MailAddress> out;
    if (!list)
        return out;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            out.append(MailAddress(fromUtf8(internet_address_get_name(a)),
                                   fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))));
        } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
            out.append(addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a))));
        }
    }
    return out;
}

struct BodyParts {
    std::optional<QString> text;
    std::optional<QString> html;
    bool hasAttachments = false;
};

void collectPart(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *parts = static_cast<BodyParts *>(data);
    if (GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part))) {
        parts->hasAttachments = true;
        return;
    }
    if (!GMIME_IS_TEXT_PART(part))
        return;
    GMimeContentType *type = g_mime_object_get_content_type(part);
    const bool plain = g_mime_content_type_is_type(type, "text", "plain");
    const bool html = g_mime_content_type_is_type(type, "text", "html");
    if ((plain && parts->text) || (html && parts->html) || (!plain && !html))
        return;
    char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    if (!text)
        return;
    (plain ? parts->text : parts->html) = QString::fromUtf8(text);
    g_free(text);
}

std::optional<Parsed> parseFile(const QString &file, const FolderInput &folder, quint32 uid, bool withBody)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = withBody ? f.readAll() : [&] {
        // Headers only: read up to the first empty line.
        QByteArray head;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            head += line;
            if (line == "\r\n" || line == "\n")
                break;
        }
        return head;
    }();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), std::size_t(bytes.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *gm = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!gm)
        return std::nullopt;

    MailMessageFields fields(folder.folderID + QLatin1Char('|') + QString::number(uid), folder.accountID);
    fields.folderID = folder.folderID;
    fields.uid = uid;
    const auto from = addresses(g_mime_message_get_from(gm));
    if (!from.isEmpty())
        fields.from = from.first();
    fields.to = addresses(g_mime_message_get_to(gm));
    fields.cc = addresses(g_mime_message_get_cc(gm));
    fields.replyTo = addresses(g_mime_message_get_reply_to(gm));
    fields.subject = fromUtf8(g_mime_message_get_subject(gm));
    if (GDateTime *date = g_mime_message_get_date(gm))
        fields.date = Date::fromSecondsSince1970(double(g_date_time_to_unix(date)));
    if (const char *mid = g_mime_message_get_message_id(gm))
        fields.messageID = QStringLiteral("<%1>").arg(fromUtf8(mid));
    if (const char *irt = g_mime_object_get_header(GMIME_OBJECT(gm), "In-Reply-To"))
        fields.inReplyTo = fromUtf8(irt).trimmed();
    const QString name = QFileInfo(file).fileName();
    const int flagsAt = name.indexOf(QStringLiteral(":2,"));
    const QString flags = flagsAt >= 0 ? name.mid(flagsAt + 3) : QString();
    fields.isUnread = !flags.contains(QLatin1Char('S'));
    fields.isFlagged = flags.contains(QLatin1Char('F'));

    Parsed parsed{MailMessage(fields), std::nullopt};
    if (withBody) {
        BodyParts parts;
        g_mime_message_foreach(gm, collectPart, &parts);
        RemoteBody body;
        body.text = parts.text;
        body.html = parts.html;
        parsed.body = body;
        // A listed message keeps the server's preview, as a back-end gives it.
        parsed.message.update([&](MailMessageFields &m) {
            m.hasAttachments = parts.hasAttachments;
            m.snippet = parts.text ? parts.text->left(200).simplified() : QString();
        });
    }
    g_object_unref(gm);
    return parsed;
}

QList<FolderInput> findFolders(const QString &corpus)
{
    QList<FolderInput> folders;
    // Absolute, so that folder paths come out relative to their account whatever the working folder.
    for (const auto &account :
         QDir(QDir(corpus).absolutePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QDirIterator it(account.filePath(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList dirs;
        while (it.hasNext())
            dirs << it.next();
        dirs.sort();
        for (const auto &dir : dirs) {
            if (!QFileInfo::exists(dir + QStringLiteral("/cur")))
                continue;
            FolderInput f;
            f.accountID = account.fileName();
            f.path = QDir(account.filePath()).relativeFilePath(dir);
            f.folderID = f.accountID + QLatin1Char('/') + f.path;
            for (const char *sub : {"cur", "new"}) {
                QDir d(dir + QLatin1Char('/') + QLatin1String(sub));
                for (const auto &name : d.entryList(QDir::Files, QDir::Name))
                    f.files << d.filePath(name);
            }
            folders.append(f);
        }
    }
    return folders;
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

double cpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
// Every thread of the process: the build runs on the cache's queue and its helpers.
double processCPUms() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }
double threadCPUms() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }
// The part of it spent in the kernel (writes, reads of the file, syncs).
double systemMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_stime.tv_sec) * 1e3 + double(u.ru_stime.tv_usec) / 1e3;
}
// Bytes the process has handed to write() so far (the log, the file, checkpoints).
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

struct BareInsert {
    double wallMs = 0;
    double cpuMs = 0;
    qint64 rows = 0;
    double optimizeCPUms = 0; // merging the bare index into one segment afterwards, as the build ends
    double systemMs = 0;      // of both, in the kernel
    qint64 written = 0;       // bytes written by the insert, its commit and checkpoint
    qint64 optimizeWritten = 0;
};

// The texts of the built index inserted into a fresh FTS5 table with the
// same columns and options, in rising rowid order and one transaction, as
// plainly as SQLite takes them, and written through to the file. Reading
// the texts back is not counted. `asTheBuild` gives the table and the
// connection what the build gives its own while it writes (no merging,
// larger segments, a wider page cache), so that the insert and its merge
// into one segment are what SQLite's indexing costs for the build's end state.
BareInsert bareInsert(const QString &builtFile, const QString &bareFile, bool asTheBuild)
{
    MailDatabase source(builtFile, true);
    MailDatabase bare(bareFile, false);
    bare.execute(QStringLiteral("DROP TABLE IF EXISTS search"));
    bare.execute(QStringLiteral("CREATE VIRTUAL TABLE search USING fts5(subject, sender, recipients, preview, body, folded, "
                                "tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2')"));
    if (asTheBuild) {
        MailCacheSearchIndex::setIndexForBuild(bare, QStringLiteral("search"));
        bare.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(MailCacheSearchIndex::buildCacheKiB));
        bare.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 10000"));
    }
    struct Texts {
        qint64 rowid;
        QByteArray columns[6];
    };
    BareInsert out;
    QElapsedTimer wall;
    auto timedPart = [&](auto &&work) {
        wall.restart();
        const double cpu = threadCPUms(), system = systemMs(RUSAGE_THREAD);
        const qint64 written = bytesWritten();
        work();
        out.cpuMs += threadCPUms() - cpu;
        out.systemMs += systemMs(RUSAGE_THREAD) - system;
        out.wallMs += msSince(wall);
        out.written += bytesWritten() - written;
    };
    timedPart([&] { bare.execute(QStringLiteral("BEGIN IMMEDIATE")); });
    auto insert = bare.prepare(QStringLiteral(
        "INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    std::optional<qint64> after;
    while (true) {
        std::vector<Texts> chunk;
        {
            auto read = source.prepare(
                QStringLiteral("SELECT rowid, subject, sender, recipients, preview, body, folded FROM search "
                               "WHERE rowid > ? ORDER BY rowid LIMIT 2000"),
                {MailDatabase::Value::integer(after.value_or(std::numeric_limits<qint64>::min()))});
            while (read.step()) {
                Texts t;
                t.rowid = read.integer(0);
                for (int c = 0; c < 6; ++c)
                    t.columns[c] = read.bytes(c + 1).value_or(QByteArray());
                chunk.push_back(std::move(t));
            }
        }
        if (chunk.empty())
            break;
        after = chunk.back().rowid;
        out.rows += qint64(chunk.size());
        timedPart([&] {
            for (const Texts &t : chunk) {
                sqlite3_stmt *st = insert.handle();
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, t.rowid);
                for (int c = 0; c < 6; ++c)
                    sqlite3_bind_text(st, c + 2, t.columns[c].constData(), int(t.columns[c].size()), SQLITE_STATIC);
                if (sqlite3_step(st) != SQLITE_DONE)
                    throw MailDatabase::Failure(bare.lastError());
            }
        });
    }
    insert.finalize();
    // Written through to the file, as the build's closing leaves it.
    timedPart([&] {
        bare.execute(QStringLiteral("COMMIT"));
        bare.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    });
    const double cpu = threadCPUms(), system = systemMs(RUSAGE_THREAD);
    const qint64 written = bytesWritten();
    bare.run(QStringLiteral("INSERT INTO search (search) VALUES ('optimize')"));
    bare.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    out.optimizeCPUms = threadCPUms() - cpu;
    out.systemMs += systemMs(RUSAGE_THREAD) - system;
    out.optimizeWritten = bytesWritten() - written;
    return out;
}


// The searches timed, in order: typical ones, then the corpus's probe words.
QStringList benchQueries(const QString &corpus, QHash<QString, qint64> *expected)
{
    QStringList queries = {
        QStringLiteral("invoice"),                 // one word
        QStringLiteral("meeting"),
        QStringLiteral("deadline"),
        QStringLiteral("postmortem"),
        QStringLiteral("invoice payment"),         // two words
        QStringLiteral("build release"),
        QStringLiteral("from:alex"),               // a sender
        QStringLiteral("from:samira"),
        QStringLiteral("inv"),                     // prefixes
        QStringLiteral("postm"),
        QStringLiteral("re"),
        QStringLiteral("\"kernel dev\""),          // phrases
        QStringLiteral("\"photo club\""),
        QStringLiteral("café"),                    // diacritics
        QStringLiteral("zurich"),
        QStringLiteral("réunion"),
        QStringLiteral("Größe"),
        QStringLiteral("会議"),
        QStringLiteral("xyzzyplughfrotz"),         // no hits
        QStringLiteral("subject:qwertyuiopasdf"),
    };
    // The probe words the corpus was written with, and how many messages hold each.
    {
        QFile f(corpus + QStringLiteral("/corpus.json"));
        if (f.open(QIODevice::ReadOnly)) {
            const auto probes = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("probe_words")).toObject();
            for (auto it = probes.begin(); it != probes.end(); ++it) {
                expected->insert(it.key(), it.value().toInteger());
                if (!queries.contains(it.key(), Qt::CaseInsensitive))
                    queries.append(it.key());
            }
        }
    }
    return queries;
}

void row(const QString &what, const QString &value)
{
    std::printf("| %-46s | %18s |\n", what.toUtf8().constData(), value.toUtf8().constData());
}

QString ms(double v) { return QString::number(v, 'f', v < 10 ? 2 : 0) + QStringLiteral(" ms"); }
QString mb(qint64 bytes) { return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1); }

struct IndexFigures {
    double wallMs = 0;
    double cpuMs = 0;
    double systemMs = 0;
    qint64 written = 0;
    BareInsert bare;      // SQLite's defaults
    BareInsert bareBuilt; // set as the build sets its index
    BareInsert firstBareBuilt; // of those, the first, timed right after the build
    int bareRuns = 0;     // of it, the least kept
};

constexpr int bareBuiltRuns = 2;

// The whole-index build over what `root` holds, then the bare insert of its
// texts: with SQLite's defaults where `withDefaults`, and `bareRuns` times set
// as the build sets its index, the least of them kept.
IndexFigures timeIndexBuild(const QString &root, const QString &workDir, int bareRuns = bareBuiltRuns, bool withDefaults = true)
{
    IndexFigures out;
    out.bareRuns = bareRuns;
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = processCPUms(), systemStart = systemMs(RUSAGE_SELF);
    const qint64 writtenStart = bytesWritten();
    auto cache = std::make_unique<MailCache>(root, true);
    // Polled rather than waited for on the queue: a job waiting there ends
    // the build's stretch early.
    while (!cache->searchIndexReady())
        QThread::msleep(5);
    out.wallMs = msSince(clock);
    cache.reset(); // closing writes the log through to the file
    out.cpuMs = processCPUms() - cpuStart;
    out.systemMs = systemMs(RUSAGE_SELF) - systemStart;
    out.written = bytesWritten() - writtenStart;
    const QString bareFile = workDir + QStringLiteral("/bare.sqlite");
    const auto removeBare = [&] {
        for (const auto &suffix : {"", "-wal", "-shm"})
            QFile::remove(bareFile + QLatin1String(suffix));
    };
    if (withDefaults) {
        out.bare = bareInsert(root + QStringLiteral("/mail.sqlite"), bareFile, false);
        removeBare();
    }
    // The divisor of the multiple swings most run to run: the least of a few.
    for (int run = 0; run < bareRuns; ++run) {
        const BareInsert built = bareInsert(root + QStringLiteral("/mail.sqlite"), bareFile, true);
        if (run == 0)
            out.firstBareBuilt = built;
        if (run == 0 || built.cpuMs + built.optimizeCPUms < out.bareBuilt.cpuMs + out.bareBuilt.optimizeCPUms)
            out.bareBuilt = built;
        removeBare();
    }
    return out;
}

void printIndex(const IndexFigures &index)
{
    const BareInsert &bare = index.bare;
    row(QStringLiteral("build the full-text index"), ms(index.wallMs));
    row(QStringLiteral("  processor time, file closed (all threads)"), ms(index.cpuMs));
    row(QStringLiteral("    of it in the kernel"), ms(index.systemMs));
    row(QStringLiteral("  bytes written"), mb(index.written));
    row(QStringLiteral("bare FTS5 insert of the same %1 texts").arg(bare.rows), ms(bare.wallMs));
    row(QStringLiteral("  processor time, file written"), ms(bare.cpuMs));
    row(QStringLiteral("  bytes written"), mb(bare.written));
    const auto multiple = [](double a, double b) { return b > 0 ? QString::number(a / b, 'f', 2) + QStringLiteral("x") : QStringLiteral("-"); };
    row(QStringLiteral("build / bare insert, processor time"), multiple(index.cpuMs, bare.cpuMs));
    row(QStringLiteral("  then merged into one segment as the build is"), ms(bare.optimizeCPUms));
    row(QStringLiteral("build / bare insert and merge, processor time"), multiple(index.cpuMs, bare.cpuMs + bare.optimizeCPUms));
    // Like with like: the same end state (one segment), the index set as the build sets it.
    const BareInsert &built = index.bareBuilt;
    row(QStringLiteral("bare insert set as the build sets its index"), ms(built.wallMs));
    row(QStringLiteral("  the least of runs"), QString::number(index.bareRuns));
    row(QStringLiteral("  processor time, file written"), ms(built.cpuMs));
    row(QStringLiteral("  then merged into one segment"), ms(built.optimizeCPUms));
    row(QStringLiteral("    of both in the kernel"), ms(built.systemMs));
    row(QStringLiteral("  bytes written, with the merge"), mb(built.written + built.optimizeWritten));
    row(QStringLiteral("build / that insert and merge"), multiple(index.cpuMs, built.cpuMs + built.optimizeCPUms));
}

// The goal of the build's cost beyond SQLite's own indexing: the build at
// most 1.3 times the insert set as it (and merged as it ends), each round's
// build beside an insert of its own, the median of the rounds' multiples.
constexpr double indexGoal = 1.3;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of one build and one bare insert set as it, one after the other:
// each side is timed as often and under the same load as the other, where
// the least of several divisors beside one build would lean the multiple
// against the build.
// Prints the rounds and the median multiple beside its goal; whether it was met.
bool printIndexRounds(const std::vector<IndexFigures> &rounds)
{
    std::vector<double> builds, inserts, multiples;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const IndexFigures &r = rounds[i];
        const double insert = r.bareBuilt.cpuMs + r.bareBuilt.optimizeCPUms;
        builds.push_back(r.cpuMs);
        inserts.push_back(insert);
        multiples.push_back(insert > 0 ? r.cpuMs / insert : 0);
        row(QStringLiteral("round %1: build / insert and merge").arg(i + 1),
            QStringLiteral("%1 / %2 ms").arg(qint64(r.cpuMs)).arg(qint64(insert)));
        row(QStringLiteral("  multiple"), QString::number(multiples.back(), 'f', 2) + QStringLiteral("x"));
    }
    row(QStringLiteral("build, processor time: median of %1").arg(rounds.size()), ms(median(builds)));
    row(QStringLiteral("insert and merge set as the build: median"), ms(median(inserts)));
    const double m = median(multiples);
    row(QStringLiteral("median of the rounds' multiples"), QString::number(m, 'f', 2) + QStringLiteral("x"));
    row(QStringLiteral("  goal: build within %1x the insert").arg(indexGoal, 0, 'f', 1),
        m <= indexGoal ? QStringLiteral("met") : QStringLiteral("missed"));
    return m <= indexGoal;
}

// The index dropped (not timed): an index without its version is made at the opening.
void dropIndex(const QString &root)
{
    MailDatabase db(root + QStringLiteral("/mail.sqlite"), false);
    db.execute(QStringLiteral("DROP TABLE IF EXISTS search; DROP TABLE IF EXISTS search_docs; "
                              "DROP TABLE IF EXISTS search_terms; DROP TABLE IF EXISTS search_headers; "
                              "DROP TABLE IF EXISTS search_places; DELETE FROM search_meta; VACUUM"));
}

// One more round: the index dropped, built again and one insert set as it
// beside it; SQLite's defaults only when asked.
IndexFigures indexRound(const QString &root, const QString &workDir, bool withDefaults)
{
    dropIndex(root);
    return timeIndexBuild(root, workDir, 1, withDefaults);
}

struct SearchFigures {
    int limit = 0;
    std::vector<double> times;
    QStringList hitCounts;
    double median = 0;
    double p95 = 0;
};

std::vector<SearchFigures> timeSearches(const MailCache &cache, const QString &corpus)
{
    // ---- typical searches ----
    // Every query runs once to warm the page cache, then `searchRuns` times;
    // a query's figure is the median of its runs.
    QHash<QString, qint64> expected;
    const QStringList queries = benchQueries(corpus, &expected);
    constexpr int searchRuns = 5;
    // Timed at two limits: the 5,000 ids of a full result list, and the 40
    // of a first page (what the search field shows while the user types).
    std::vector<SearchFigures> searches{{5000}, {40}};
    for (SearchFigures &s : searches) {
        for (const auto &q : queries) {
            const auto query = MailSearchQuery::parse(q);
            auto hits = cache.search(query, s.limit);
            std::vector<double> runs;
            for (int run = 0; run < searchRuns; ++run) {
                QElapsedTimer t;
                t.start();
                hits = cache.search(query, s.limit);
                runs.push_back(msSince(t));
            }
            std::sort(runs.begin(), runs.end());
            s.times.push_back(runs[runs.size() / 2]);
            QString count = QString::number(hits.size());
            if (expected.contains(q))
                count += QStringLiteral(" of %1 holding it").arg(expected.value(q));
            s.hitCounts << QStringLiteral("%1=%2 (%3)").arg(q, count, ms(s.times.back()));
        }
        auto sorted = s.times;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        s.median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        s.p95 = sorted[std::size_t(std::ceil(0.95 * double(n))) - 1];
    }
    return searches;
}

// Whether the first page's median search met its goal (under 1 ms).
bool searchesMet(const std::vector<SearchFigures> &searches)
{
    return searches.empty() || searches.back().limit != 40 || searches.back().median < 1;
}

void printSearches(const std::vector<SearchFigures> &searches)
{
    for (const SearchFigures &s : searches) {
        row(QStringLiteral("search, %1 ids: median of %2 (warm)").arg(s.limit).arg(s.times.size()), ms(s.median));
        row(QStringLiteral("search, %1 ids: 95th percentile of %2 (warm)").arg(s.limit).arg(s.times.size()), ms(s.p95));
    }
    if (searches.back().limit == 40)
        row(QStringLiteral("  goal at 40 ids: median"), QStringLiteral("< 1 ms, %1")
            .arg(searches.back().median < 1 ? QStringLiteral("met") : QStringLiteral("missed")));
}

void printSearchLines(const std::vector<SearchFigures> &searches)
{
    for (const SearchFigures &s : searches)
        std::printf("\nsearches at %d ids: %s\n", s.limit, s.hitCounts.join(QStringLiteral(", ")).toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString corpus, workDir;
    bool withBodies = true;
    bool printQueries = false;
    bool searchesOnly = false;
    bool indexOnly = false;
    // The full run times the build in three rounds, each beside an insert
    // of its own, so that the multiple beside its goal is no one round's.
    std::optional<int> askedRounds;
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--work") && i + 1 < args.size())
            workDir = args[++i];
        else if (args[i] == QLatin1String("--searches-only"))
            searchesOnly = true;
        else if (args[i] == QLatin1String("--index-only"))
            indexOnly = true;
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            askedRounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--print-queries"))
            printQueries = true;
        else if (args[i] == QLatin1String("--no-bodies"))
            withBodies = false;
        else if (args[i] == QLatin1String("--threads") && i + 1 < args.size())
            threads = std::max(1, args[++i].toInt());
        else
            corpus = args[i];
    }
    if (corpus.isEmpty() || !QFileInfo(corpus).isDir()) {
        std::fprintf(stderr, "usage: bench_database CORPUS_DIR [--work DIR] [--no-bodies] [--threads N] [--print-queries] [--searches-only] [--index-only [--rounds N]]\n"
                             "  make a corpus with: bench/make-corpus --out CORPUS_DIR --count 100000\n");
        return 2;
    }
    if (printQueries) {
        // For bench/database/run-peers: the same queries, one a line.
        QHash<QString, qint64> expected;
        for (const QString &q : benchQueries(corpus, &expected))
            std::printf("%s\n", q.toUtf8().constData());
        return 0;
    }
    QTemporaryDir temp;
    if (workDir.isEmpty())
        workDir = temp.path();
    const QString root = workDir + QStringLiteral("/Mail");
    if (searchesOnly) {
        // Only the searches, over the database an earlier run left in --work.
        if (!QFileInfo::exists(root + QStringLiteral("/mail.sqlite"))) {
            std::fprintf(stderr, "bench_database: --searches-only needs --work with an earlier run's database\n");
            return 2;
        }
        auto cache = std::make_unique<MailCache>(root, true);
        while (!cache->searchIndexReady())
            QThread::msleep(5);
        const auto searches = timeSearches(*cache, corpus);
        std::printf("\nmail database searches over %s; cores %s\n\n", root.toUtf8().constData(), qb::bench::coresUsed().toUtf8().constData());
        printSearches(searches);
        printSearchLines(searches);
        return searchesMet(searches) ? 0 : 1;
    }
    if (indexOnly) {
        const int rounds = askedRounds.value_or(1);
        const QString file = root + QStringLiteral("/mail.sqlite");
        if (!QFileInfo::exists(file)) {
            std::fprintf(stderr, "bench_database: --index-only needs --work with an earlier run's database\n");
            return 2;
        }
        std::vector<IndexFigures> figures;
        for (int round = 0; round < rounds; ++round) {
            // In rounds, one insert set as the build beside each build; SQLite's defaults once.
            if (rounds > 1) {
                figures.push_back(indexRound(root, workDir, round == 0));
            } else {
                dropIndex(root);
                figures.push_back(timeIndexBuild(root, workDir));
            }
        }
        std::printf("\nmail database index build over %s; cores %s; load %s\n\n", root.toUtf8().constData(),
                    qb::bench::coresUsed().toUtf8().constData(), qb::bench::loadAverage().toUtf8().constData());
        printIndex(figures.front());
        return printIndexRounds(figures) ? 0 : 1;
    }
    QDir(root).removeRecursively();

    g_mime_init();

    // ---- read the corpus (not timed as cache work) ----
    QElapsedTimer parseClock;
    parseClock.start();
    auto folders = findFolders(corpus);
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (qsizetype i = next++; i < folders.size(); i = next++) {
                auto &folder = folders[i];
                quint32 uid = 0;
                for (const auto &file : std::as_const(folder.files))
                    if (auto p = parseFile(file, folder, ++uid, withBodies))
                        folder.parsed.append(std::move(*p));
            }
        });
    }
    for (auto &th : pool)
        th.join();
    qsizetype total = 0;
    QSet<QString> accounts;
    for (const auto &f : folders) {
        total += f.parsed.size();
        accounts.insert(f.accountID);
    }
    const double parseMs = msSince(parseClock);

    // ---- store the folder lists and listings ----
    QElapsedTimer clock;
    double storeMs = 0, bodiesMs = 0;
    QList<QPair<QString, QString>> pairs;
    {
        MailCache cache(root, false);
        cache.waitForQueue();
        clock.start();
        for (const auto &account : accounts) {
            QList<MailFolder> list;
            for (const auto &f : folders)
                if (f.accountID == account)
                    list.append(MailFolder(f.folderID, account, f.path.section(QLatin1Char('/'), -1),
                                           f.path == QLatin1String("INBOX") ? MailFolder::Role::inbox : MailFolder::Role::custom,
                                           f.path, QStringLiteral("/")));
            cache.saveFolders(account, list);
        }
        for (const auto &f : folders) {
            MailCache::Folder listing;
            listing.uidValidity = 1;
            listing.total = f.parsed.size();
            listing.messages.reserve(f.parsed.size());
            for (const auto &p : f.parsed)
                listing.messages.append(p.message);
            // Newest first, as the store keeps a folder's listing.
            std::stable_sort(listing.messages.begin(), listing.messages.end(),
                             [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
            cache.saveListing(listing, f.folderID, f.accountID);
            pairs.append({f.folderID, f.accountID});
        }
        cache.waitForQueue();
        storeMs = msSince(clock);
        if (withBodies) {
            clock.restart();
            const Date now = Date::now();
            for (const auto &f : folders)
                for (const auto &p : f.parsed)
                    if (p.body)
                        cache.saveBody(*p.body, p.message, now);
            cache.waitForQueue();
            bodiesMs = msSince(clock);
        }
    }
    folders.clear(); // the parsed messages are not needed any more

    const IndexFigures index = timeIndexBuild(root, workDir);
    // The first build's round: its first insert set as it, as every later round has one.
    std::vector<IndexFigures> indexRounds{index};
    indexRounds.front().bareBuilt = index.firstBareBuilt;
    for (int round = 1; round < askedRounds.value_or(3); ++round)
        indexRounds.push_back(indexRound(root, workDir, false));
    auto cache = std::make_unique<MailCache>(root, true);

    // ---- restore as at start (index built, file warm) ----
    std::vector<double> restores;
    qsizetype restored = 0;
    for (int round = 0; round < 3; ++round) {
        cache.reset();
        cache = std::make_unique<MailCache>(root, true);
        clock.restart();
        qsizetype n = 0;
        qsizetype folderRows = 0;
        for (const auto &account : accounts) // the folder lists come first, as at start
            folderRows += cache->folders(account).size();
        Q_UNUSED(folderRows);
        const auto listings = cache->listings(pairs);
        for (const auto &l : listings)
            n += l ? l->messages.size() : 0;
        restores.push_back(msSince(clock));
        restored = n;
    }
    std::sort(restores.begin(), restores.end());

    const std::vector<SearchFigures> searches = timeSearches(*cache, corpus);
    cache.reset();

    qint64 fileSize = 0;
    for (const auto &suffix : {"", "-wal", "-shm"})
        fileSize += QFileInfo(root + QStringLiteral("/mail.sqlite") + QLatin1String(suffix)).size();

    std::printf("\nmail database benchmark: %lld messages, %lld folders, %lld accounts%s; cores %s; load %s\n\n", qint64(total),
                qint64(pairs.size()), qint64(accounts.size()), withBodies ? ", with bodies" : ", headers only",
                qb::bench::coresUsed().toUtf8().constData(), qb::bench::loadAverage().toUtf8().constData());
    std::printf("| %-46s | %18s |\n|%s|%s|\n", "measure", "value", QByteArray(48, '-').constData(),
                QByteArray(20, '-').constData());
    row(QStringLiteral("reading the corpus (not cache work)"), ms(parseMs));
    row(QStringLiteral("store all listings"), ms(storeMs));
    if (withBodies)
        row(QStringLiteral("store all bodies"), ms(bodiesMs));
    row(QStringLiteral("restore all listings (best of 3)"), ms(restores.front()));
    row(QStringLiteral("restore all listings (worst of 3)"), ms(restores.back()));
    row(QStringLiteral("messages restored"), QString::number(restored));
    printIndex(index);
    const bool indexMet = printIndexRounds(indexRounds);
    printSearches(searches);
    row(QStringLiteral("database file size"), QStringLiteral("%1 MB").arg(double(fileSize) / 1e6, 0, 'f', 1));
    printSearchLines(searches);
    // A missed goal fails the run (exit status 1; bench/common/bench-mail keeps the database all the same).
    return indexMet && searchesMet(searches) ? 0 : 1;
}
