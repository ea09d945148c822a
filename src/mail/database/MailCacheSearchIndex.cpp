// The full-text index: schema, documents and the whole-index build.
#include "mail/database/MailCache.h"

#include "mail/database/MessageAccess.h"
#include "mail/database/StoredMessageDecoder.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QElapsedTimer>
#include <QTextBoundaryFinder>
#include <charconv>
#include <cmath>
#include <thread>

namespace qb {

namespace {

constexpr int batchRows = 100;
using text::foldDotlessI;

// The first `count` user-perceived characters.
QString firstGraphemes(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0, end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

QString addressText(const MailAddress &a)
{
    if (a.name.isEmpty())
        return a.email;
    if (a.email.isEmpty())
        return a.name;
    return a.name + QLatin1Char(' ') + a.email;
}

// The shortest decimal text that reads back as the same double; a whole
// number keeps a trailing ".0".
QString shortestDecimal(double v)
{
    char buf[64];
    const double mag = std::fabs(v);
    std::to_chars_result r;
    if (v == 0 || (mag >= 1e-4 && mag < 1e16))
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    else
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1String("n")))
        s += QStringLiteral(".0");
    return s;
}

qint64 fnv1a(const QByteArray &bytes)
{
    quint64 h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        h ^= quint8(c);
        h *= 0x100000001b3ull;
    }
    return qint64(h);
}

} // namespace

MailDatabase::Statement &MailCache::cachedStatement(const char *sql)
{
    auto &st = m_statements[sql];
    if (!st.handle())
        st = m_database->prepare(QString::fromUtf8(sql));
    st.reset();
    return st;
}

std::optional<qint64> MailCache::cachedScalar(const char *sql, const MailDatabase::Values &values)
{
    auto &st = cachedStatement(sql);
    st.bind(values);
    std::optional<qint64> value;
    if (st.step())
        value = st.optionalInteger(0);
    st.reset(); // no read left open between statements
    return value;
}

void MailCache::cachedRun(const char *sql, const MailDatabase::Values &values)
{
    auto &st = cachedStatement(sql);
    st.bind(values);
    st.step();
    st.reset();
}

void MailCache::setUpSearch(MailDatabase &db)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)"));
    bool rebuild = true;
    {
        auto st = db.prepare(QStringLiteral("SELECT value FROM search_meta WHERE key = 'version'"));
        if (st.step()) {
            const auto v = st.optionalInteger(0);
            rebuild = !v || *v != 1;
        }
    }
    bool hasFolded = false;
    {
        auto st = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info('search')"));
        while (st.step())
            if (st.text(0) == QLatin1String("folded"))
                hasFolded = true;
    }
    if (!rebuild && hasFolded)
        return;
    db.execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        db.execute(QStringLiteral(
            "DROP TABLE IF EXISTS search;\n"
            "DROP TABLE IF EXISTS search_docs;\n"
            "CREATE VIRTUAL TABLE search USING fts5(subject, sender, recipients, preview, body, folded, "
            "tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2');\n"
            "CREATE TABLE search_docs (doc INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, account TEXT NOT NULL, "
            "folder TEXT NOT NULL, stamp INTEGER NOT NULL);\n"
            "CREATE INDEX search_docs_folder ON search_docs(folder);\n"
            "CREATE INDEX search_docs_account ON search_docs(account);"));
        db.run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('version', ?), ('built', 0)"),
               {MailDatabase::Value::integer(1)});
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) {
        }
        throw;
    }
}

MailCache::SearchDocument MailCache::makeSearchDocument(const MailMessage &message)
{
    SearchDocument doc;
    const QString subject = msg::subject(message);
    const QString sender = addressText(msg::from(message));
    QString recipients;
    bool first = true;
    for (const auto *list : {&msg::to(message), &msg::cc(message), &msg::bcc(message)}) {
        for (const auto &a : *list) {
            if (!first)
                recipients += QStringLiteral(", ");
            recipients += addressText(a);
            first = false;
        }
    }
    const QString preview = msg::displaySnippet(message);
    const QChar sep(0x1F);
    const QString stamped = subject + sep + sender + sep + recipients + sep + preview + sep
        + shortestDecimal(msg::date(message).secondsSince1970());
    doc.stamp = fnv1a(stamped.toUtf8());
    doc.subject = foldDotlessI(subject);
    doc.sender = foldDotlessI(sender);
    doc.recipients = foldDotlessI(recipients);
    doc.preview = foldDotlessI(preview);
    return doc;
}

QString MailCache::searchBodyText(const std::optional<QString> &text, const std::optional<QString> &html)
{
    QString body = text::trimmedWhitespaceAndNewlines(text.value_or(QString()));
    if (body.isEmpty() && html && !html->isEmpty())
        body = msg::flatTextFromHTML(firstGraphemes(*html, 300000));
    return firstGraphemes(body, 16000);
}

qint64 MailCache::documentIDWindowStart(Date date)
{
    const double s = std::floor(std::clamp(date.secondsSince1970(), -100000000000.0, 100000000000.0));
    return qint64(s) * 1000;
}

std::optional<qint64> MailCache::searchDocumentID(const QString &messageID)
{
    auto &st = cachedStatement("SELECT doc FROM search_docs WHERE id = ?");
    st.bind({messageID});
    std::optional<qint64> doc;
    if (st.step())
        doc = st.integer(0);
    st.reset();
    return doc;
}

void MailCache::deleteSearchDocument(qint64 doc)
{
    cachedRun("DELETE FROM search WHERE rowid = ?", {MailDatabase::Value::integer(doc)});
    cachedRun("DELETE FROM search_docs WHERE doc = ?", {MailDatabase::Value::integer(doc)});
}

QHash<QString, QString> MailCache::storedBodyTexts(const QStringList &keys)
{
    // Read in one statement per chunk, then decode and flatten on several
    // threads: HTML bodies make this the costly part of indexing.
    QList<QPair<QString, QByteArray>> rows;
    for (qsizetype start = 0; start < keys.size(); start += 400) {
        const auto chunk = keys.mid(start, 400);
        MailDatabase::Values values;
        QString marks;
        for (const auto &k : chunk) {
            values.append(k);
            marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        }
        auto st = m_database->prepare(QStringLiteral("SELECT id, json FROM bodies WHERE id IN (") + marks + QLatin1Char(')'), values);
        while (st.step())
            if (auto bytes = st.bytes(1))
                rows.append({st.text(0), std::move(*bytes)});
    }
    std::vector<QString> texts(std::size_t(rows.size()));
    auto work = [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            try {
                const auto body = RemoteBody::fromJson(json::parseObject(rows[i].second));
                texts[std::size_t(i)] = searchBodyText(body.text, body.html);
            } catch (const std::exception &) {
            }
        }
    };
    const qsizetype n = rows.size();
    const qsizetype threads = n < 16 ? 1 : std::min<qsizetype>(8, std::max<qsizetype>(1, std::thread::hardware_concurrency()));
    if (threads <= 1) {
        work(0, n);
    } else {
        std::vector<std::thread> pool;
        const qsizetype per = (n + threads - 1) / threads;
        for (qsizetype t = 0; t < threads; ++t)
            if (t * per < n)
                pool.emplace_back(work, t * per, std::min(n, (t + 1) * per));
        for (auto &th : pool)
            th.join();
    }
    QHash<QString, QString> out;
    for (qsizetype i = 0; i < n; ++i)
        out.insert(rows[i].first, std::move(texts[std::size_t(i)]));
    return out;
}

void MailCache::insertSearchDocument(const SearchDocument &document, const MailMessage &message,
                                     const QString &folderID, const QString &accountID,
                                     const std::optional<QString> &precomputedBody)
{
    const double seconds = msg::date(message).secondsSince1970();
    std::optional<qint64> id;
    if (!std::isnan(seconds)) {
        const qint64 start = documentIDWindowStart(msg::date(message));
        const auto max = cachedScalar("SELECT max(doc) FROM search_docs WHERE doc BETWEEN ? AND ?",
                                      {MailDatabase::Value::integer(start), MailDatabase::Value::integer(start + 999)});
        if (!max)
            id = start;
        else if (*max + 1 <= start + 999)
            id = *max + 1;
    }
    if (!id) // a full window (or no date): after every other document
        id = cachedScalar("SELECT max(doc) FROM search_docs", {}).value_or(0) + 1;
    QString bodyText;
    if (precomputedBody)
        bodyText = *precomputedBody;
    else if (const auto key = bodyKey(message))
        bodyText = storedBodyTexts(QStringList{*key}).value(*key);
    const QString folded = text::hasDotlessI(bodyText) ? foldDotlessI(bodyText) : QString();
    cachedRun("INSERT INTO search_docs (doc, id, account, folder, stamp) VALUES (?, ?, ?, ?, ?)",
              {MailDatabase::Value::integer(*id), msg::id(message), accountID, folderID,
               MailDatabase::Value::integer(document.stamp)});
    cachedRun("INSERT INTO search (rowid, subject, sender, recipients, preview, body, folded) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {MailDatabase::Value::integer(*id), document.subject, document.sender, document.recipients, document.preview,
               bodyText, folded});
}

void MailCache::updateSearchDocuments(const QList<MailMessage> &messages, const QString &folderID,
                                      const QString &accountID, bool removeStale)
{
    struct Entry {
        qint64 doc;
        qint64 stamp;
    };
    QHash<QString, Entry> existing;
    {
        auto st = m_database->prepare(QStringLiteral("SELECT id, doc, stamp FROM search_docs WHERE folder = ?"), {folderID});
        while (st.step()) {
            if (st.isNull(0) || st.isNull(1))
                continue;
            existing.insert(st.text(0), Entry{st.integer(1), st.optionalInteger(2).value_or(0)});
        }
    }
    // Which messages get a new document, so that their body texts can be
    // prepared together before the writes.
    std::vector<SearchDocument> documents;
    documents.reserve(std::size_t(messages.size()));
    QStringList keys;
    {
        QSet<QString> taken;
        for (const auto &message : messages) {
            documents.push_back(makeSearchDocument(message));
            const auto it = existing.constFind(msg::id(message));
            bool inserts = true;
            if (it != existing.constEnd() && !taken.contains(it.key())) {
                taken.insert(it.key());
                inserts = it->stamp != documents.back().stamp;
            }
            if (inserts)
                if (const auto key = bodyKey(message))
                    keys.append(*key);
        }
    }
    const auto bodyTexts = keys.isEmpty() ? QHash<QString, QString>() : storedBodyTexts(keys);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const auto &message = messages[i];
        const auto &document = documents[std::size_t(i)];
        const QString id = msg::id(message);
        const auto it = existing.find(id);
        if (it != existing.end()) {
            const Entry entry = *it;
            existing.erase(it);
            if (entry.stamp == document.stamp)
                continue;
            deleteSearchDocument(entry.doc);
        } else if (const auto other = searchDocumentID(id)) {
            deleteSearchDocument(*other);
        }
        const auto key = bodyKey(message);
        insertSearchDocument(document, message, folderID, accountID,
                             key ? bodyTexts.value(*key) : QString());
    }
    if (removeStale)
        for (const auto &entry : std::as_const(existing))
            deleteSearchDocument(entry.doc);
}

void MailCache::indexFolderBatch(const QString &folderID, const QString &accountID, int offset, int &read)
{
    read = 0;
    std::vector<QByteArray> rows;
    {
        auto st = m_database->prepare(QStringLiteral("SELECT json FROM messages WHERE folder = ? ORDER BY position LIMIT ? OFFSET ?"),
                                      {folderID, MailDatabase::Value::integer(batchRows), MailDatabase::Value::integer(offset)});
        while (st.step())
            rows.push_back(st.bytes(0).value_or(QByteArray()));
    }
    read = int(rows.size());
    QList<MailMessage> messages;
    for (const auto &bytes : rows)
        if (auto m = decodeStoredMessage(bytes))
            messages.append(std::move(*m));
    m_database->execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        updateSearchDocuments(messages, folderID, accountID, false);
        m_database->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            m_database->execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) {
        }
        throw;
    }
}

void MailCache::optimizeSearchIndex(MailDatabase &db)
{
    db.run(QStringLiteral("INSERT INTO search (search) VALUES ('optimize')"));
    db.run(QStringLiteral("INSERT OR REPLACE INTO search_meta (key, value) VALUES ('built', 1)"));
}

void MailCache::startSearchIndex()
{
    if (!m_database) {
        m_indexReady = true;
        return;
    }
    try {
        auto st = m_database->prepare(QStringLiteral("SELECT value FROM search_meta WHERE key = 'built'"));
        if (st.step() && st.optionalInteger(0) == 1) {
            m_indexReady = true;
            return;
        }
    } catch (const std::exception &) {
    }
    BuildState state;
    try {
        auto st = m_database->prepare(QStringLiteral("SELECT folder, account FROM listings"));
        while (st.step())
            state.pairs.append({st.text(0), st.text(1)});
    } catch (const std::exception &) {
        state.pairs.clear();
    }
    // Merging segments while the whole index is written is wasted work: the
    // build ends with 'optimize', which merges everything once. Checkpoints
    // are spaced out for the same reason. Both return to normal at the end.
    try {
        m_database->run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('automerge', 0)"));
        m_database->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 10000"));
    } catch (const std::exception &) {
    }
    QElapsedTimer clock;
    clock.start();
    state.startNs = clock.msecsSinceReference() * 1000000;
    buildSearchIndex(std::move(state));
}

void MailCache::buildSearchIndex(BuildState state)
{
    if (m_closing)
        return;
    if (state.index < state.pairs.size()) {
        const auto &[folderID, accountID] = state.pairs.at(state.index);
        int read = 0;
        try {
            indexFolderBatch(folderID, accountID, state.offset, read);
        } catch (const std::exception &e) {
            state.failed = true;
            const auto *f = dynamic_cast<const MailDatabase::Failure *>(&e);
            qCCritical(lcMail).noquote() << QStringLiteral("cache: could not write %1: %2")
                                                .arg(QStringLiteral("the search index"),
                                                     f ? f->description() : QString::fromUtf8(e.what()));
            noteFailure(e);
        }
        if (read == batchRows) {
            state.offset += batchRows;
        } else {
            ++state.index;
            state.offset = 0;
        }
        state.total += read;
        // Back onto the queue, so that other writes run between batches.
        m_queue->post([this, state = std::move(state)]() mutable { buildSearchIndex(std::move(state)); });
        return;
    }
    // A batch that could not be written (another process held the file past
    // the busy time-out) leaves `built` at 0, so the next opening fills the gap.
    write("the search index", [failed = state.failed](MailDatabase &db) {
        if (failed)
            db.run(QStringLiteral("INSERT INTO search (search) VALUES ('optimize')"));
        else
            optimizeSearchIndex(db);
    });
    try {
        m_database->run(QStringLiteral("INSERT INTO search (search, rank) VALUES ('automerge', 4)"));
        m_database->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 1000"));
    } catch (const std::exception &) {
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 seconds = (clock.msecsSinceReference() * 1000000 - state.startNs) / 1000000000;
    qCInfo(lcMail).noquote() << QStringLiteral("cache: search index made over %1 messages in %2 s")
                                    .arg(state.total)
                                    .arg(seconds);
    m_indexReady = true;
}

} // namespace qb
