// Searches of the full-text index, on the read-only search connection.
#include "mail/database/MailCache.h"
#include "mail/database/MailCacheSearchIndex.h"

#include "platform/base/Logging.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace qb {

namespace {

MailCache::SearchHit hitFromRow(const MailDatabase::Statement &st)
{
    MailCache::SearchHit hit;
    hit.id = st.text(0);
    hit.accountID = st.text(1);
    hit.folderID = st.text(2);
    const qint64 doc = st.optionalInteger(3).value_or(0);
    hit.date = Date::fromSecondsSince1970(double(doc / 1000)); // toward zero
    return hit;
}

// One term of a MATCH text of the search's own form.
struct MatchItem {
    QString filter; // a column or "{...}" set; empty for all columns
    QString phrase; // unquoted
    bool prefix = false;
};

// Parses what MailSearchQuery writes; none for any other text.
std::optional<std::vector<MatchItem>> parseMatchText(const QString &text)
{
    static const QString filters[] = {QStringLiteral("{subject sender recipients}"), QStringLiteral("sender"),
                                      QStringLiteral("recipients"), QStringLiteral("subject")};
    std::vector<MatchItem> items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (true) {
        MatchItem item;
        for (const QString &f : filters) {
            if (QStringView(text).mid(i).startsWith(f) && QStringView(text).mid(i + f.size()).startsWith(u" : ")) {
                item.filter = f;
                i += f.size() + 3;
                break;
            }
        }
        if (i >= n || text[i] != QLatin1Char('"'))
            return std::nullopt;
        ++i;
        while (true) {
            if (i >= n)
                return std::nullopt;
            if (text[i] == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    item.phrase += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            item.phrase += text[i++];
        }
        if (i < n && text[i] == QLatin1Char('*')) {
            item.prefix = true;
            ++i;
        }
        items.push_back(std::move(item));
        if (i == n)
            return items;
        if (text[i] != QLatin1Char(' '))
            return std::nullopt;
        ++i;
    }
}

// Every term under a filter of the header columns alone.
bool namesOnlyHeaderColumns(const QString &matchText)
{
    const auto items = parseMatchText(matchText);
    return items && std::all_of(items->cbegin(), items->cend(), [](const MatchItem &i) { return !i.filter.isEmpty(); });
}

// The header text is the whole text's terms, each under the header fields
// (a field's own stays): on a document with nothing but those fields both
// match alike.
bool sameTermsUnderHeaders(const QString &allColumns, const QString &headerColumns)
{
    const auto all = parseMatchText(allColumns);
    const auto headers = parseMatchText(headerColumns);
    if (!all || !headers || all->size() != headers->size())
        return false;
    for (std::size_t i = 0; i < all->size(); ++i) {
        const MatchItem &a = (*all)[i], &h = (*headers)[i];
        const QString filter = a.filter.isEmpty() ? QStringLiteral("{subject sender recipients}") : a.filter;
        if (filter != h.filter || a.phrase != h.phrase || a.prefix != h.prefix)
            return false;
    }
    return true;
}

// A term left as a prefix (any for a text of another form).
bool hasPrefix(const QString &matchText)
{
    const auto items = parseMatchText(matchText);
    return !items || std::any_of(items->cbegin(), items->cend(), [](const MatchItem &i) { return i.prefix; });
}

QString quotedPhrase(const QString &phrase)
{
    QString p = phrase;
    p.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + p + QLatin1Char('"');
}

// The index's prefix lengths (its `prefix` option): FTS5 reads these from
// an index of their own, without gathering.
constexpr qsizetype indexedPrefixChars = 2;
// More terms than this under one prefix: the prefix is left to FTS5.
constexpr int mostPrefixTerms = 64;

// Ends the search's read transaction however the search ends.
struct ReadTransaction {
    MailDatabase &db;
    explicit ReadTransaction(MailDatabase &d) : db(d) { db.execute(QStringLiteral("BEGIN")); }
    ~ReadTransaction()
    {
        try {
            db.execute(QStringLiteral("COMMIT"));
        } catch (const std::exception &) {
        }
    }
};

} // namespace

// The index's tokenizer (unicode61, diacritics removed), called directly as
// a MATCH phrase is read: the same tokens, without a statement.
class QueryTokenizer {
public:
    explicit QueryTokenizer(sqlite3 *db)
    {
        fts5_api *api = nullptr;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK)
            return;
        sqlite3_bind_pointer(st, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(st);
        sqlite3_finalize(st);
        void *user = nullptr;
        if (!api || api->xFindTokenizer(api, "unicode61", &user, &m_module) != SQLITE_OK)
            return;
        const char *args[] = {"remove_diacritics", "2"};
        if (m_module.xCreate(user, args, 2, &m_tokenizer) != SQLITE_OK)
            m_tokenizer = nullptr;
    }
    ~QueryTokenizer()
    {
        if (m_tokenizer)
            m_module.xDelete(m_tokenizer);
    }
    QueryTokenizer(const QueryTokenizer &) = delete;
    QueryTokenizer &operator=(const QueryTokenizer &) = delete;

    // None when the tokenizer is not there or fails.
    std::optional<QStringList> tokens(const QString &text, bool prefix) const
    {
        if (!m_tokenizer)
            return std::nullopt;
        const QByteArray utf8 = text.toUtf8();
        QStringList out;
        const auto each = [](void *context, int flags, const char *token, int size, int, int) -> int {
            if (!(flags & FTS5_TOKEN_COLOCATED))
                static_cast<QStringList *>(context)->append(QString::fromUtf8(token, size));
            return SQLITE_OK;
        };
        const int flags = FTS5_TOKENIZE_QUERY | (prefix ? FTS5_TOKENIZE_PREFIX : 0);
        if (m_module.xTokenize(m_tokenizer, &out, flags, utf8.constData(), int(utf8.size()), each) != SQLITE_OK)
            return std::nullopt;
        return out;
    }

private:
    fts5_tokenizer m_module{};
    Fts5Tokenizer *m_tokenizer = nullptr;
};

std::optional<QString> MailCache::expandedPrefixes(const QString &matchText, bool *prefixesLeft) const
{
    const auto items = parseMatchText(matchText);
    if (prefixesLeft)
        *prefixesLeft = !items || std::any_of(items->cbegin(), items->cend(), [](const MatchItem &i) { return i.prefix; });
    if (!items)
        return std::nullopt;
    bool left = false;
    MailDatabase &db = *m_searchReader;
    if (!m_queryTokenizer)
        m_queryTokenizer = std::make_shared<QueryTokenizer>(db.handle());
    // Written out again, the tokens must read back the same, else the
    // phrase is left as it is.
    const auto tokensOf = [this](const QString &phrase) -> std::optional<QStringList> {
        const auto tokens = m_queryTokenizer->tokens(phrase, true);
        if (!tokens || tokens->isEmpty() || m_queryTokenizer->tokens(tokens->join(QLatin1Char(' ')), true) != tokens)
            return std::nullopt;
        return tokens;
    };
    bool changed = false;
    QStringList parts;
    for (const MatchItem &item : *items) {
        const QString lead = item.filter.isEmpty() ? QString() : item.filter + QStringLiteral(" : ");
        QString part = lead + quotedPhrase(item.phrase) + (item.prefix ? QStringLiteral("*") : QString());
        if (item.prefix) {
            if (const auto tokens = tokensOf(item.phrase)) {
                const QString last = tokens->last();
                if (last.toUcs4().size() > indexedPrefixChars) {
                    QStringList words;
                    auto &st = m_termsLookup;
                    if (!st.handle())
                        st = db.prepare(QStringLiteral("SELECT term FROM search_terms WHERE term >= ? AND term < ? LIMIT ?"));
                    st.reset();
                    st.bind({last, last + QString::fromUcs4(U"\U0010FFFF"), MailDatabase::Value::integer(mostPrefixTerms + 1)});
                    while (st.step())
                        words.append(st.text(0));
                    st.reset(); // no read left open
                    // No term begins so: the phrase, and so the whole text, matches nothing.
                    if (words.isEmpty())
                        return QString();
                    if (words.size() <= mostPrefixTerms) {
                        const QStringList head = tokens->mid(0, tokens->size() - 1);
                        QStringList phrases;
                        for (const QString &w : std::as_const(words))
                            phrases.append(quotedPhrase((head + QStringList{w}).join(QLatin1Char(' '))));
                        part = lead + QLatin1Char('(') + phrases.join(QStringLiteral(" OR ")) + QLatin1Char(')');
                        changed = true;
                        parts.append(part);
                        continue;
                    }
                }
            }
            left = true;
        }
        parts.append(part);
    }
    if (prefixesLeft)
        *prefixesLeft = left;
    if (!changed)
        return std::nullopt;
    return parts.join(QStringLiteral(" AND "));
}

std::vector<MailCache::SearchHit> MailCache::rankHits(std::vector<RankedCandidate> candidates)
{
    double best = 0;
    bool any = false;
    for (const auto &c : candidates) {
        if (!any || c.score > best)
            best = c.score;
        any = true;
    }
    struct Keyed {
        int headerMiss;
        qint64 band;
        double date;
        SearchHit hit;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(candidates.size());
    for (auto &c : candidates) {
        qint64 band = std::numeric_limits<qint64>::max();
        if (best > 0 && c.score > 0) {
            const double b = std::trunc(std::log2(best / c.score));
            band = std::isfinite(b) ? qint64(b) : std::numeric_limits<qint64>::max();
        }
        keyed.push_back({c.matchesHeaders ? 0 : 1, band, c.hit.date.secondsSinceReferenceDate(), std::move(c.hit)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.headerMiss != b.headerMiss)
            return a.headerMiss < b.headerMiss;
        if (a.band != b.band)
            return a.band < b.band;
        return a.date > b.date;
    });
    std::vector<SearchHit> out;
    out.reserve(keyed.size());
    for (auto &k : keyed)
        out.push_back(std::move(k.hit));
    return out;
}

std::vector<MailCache::SearchHit> MailCache::newestHits(const QString &matchText, int limit) const
{
    return newestHitsIn(QStringLiteral("search"), matchText, limit);
}

std::vector<MailCache::SearchHit> MailCache::newestHitsIn(const QString &table, const QString &matchText, int limit) const
{
    return m_searchReader->query(
        QStringLiteral("SELECT d.id, p.account, p.folder, d.doc FROM %1 JOIN search_docs d ON d.doc = %1.rowid\n"
                       "JOIN search_places p ON p.place = d.place\n"
                       "WHERE %1 MATCH ? ORDER BY %1.rowid DESC LIMIT ?").arg(table),
        {matchText, MailDatabase::Value::integer(limit)}, hitFromRow);
}

void MailCache::newestWithBare(const QString &headerTable, const QString &headerMatch, const QString &allMatch, int limit,
                               std::vector<SearchHit> &first, std::vector<SearchHit> &rest) const
{
    struct Row {
        qint64 doc;
        SearchHit hit;
    };
    const auto n = std::size_t(std::max(limit, 0));
    std::vector<Row> headed;
    if (!headerMatch.isEmpty()) { // empty: no term begins so
        auto st = m_searchReader->prepare(
            QStringLiteral("SELECT d.id, p.account, p.folder, d.doc FROM %1 JOIN search_docs d ON d.doc = %1.rowid\n"
                           "JOIN search_places p ON p.place = d.place\n"
                           "WHERE %1 MATCH ? ORDER BY %1.rowid DESC LIMIT ?").arg(headerTable),
            {headerMatch, MailDatabase::Value::integer(limit)});
        while (st.step())
            headed.push_back({st.integer(3), hitFromRow(st)});
    }
    // One walk of the whole index, newest first: its first `limit` are the
    // rest, and its bare documents are header matches down to the oldest
    // that can still be among the first `limit` of them.
    const bool floored = headed.size() >= n && n > 0;
    const qint64 floor = floored ? headed.back().doc : 0;
    struct Walked {
        qint64 doc;
        SearchHit hit;
        bool headerMatch;
    };
    std::vector<Walked> walked; // the first `limit`, then bare ones alone
    std::size_t restCount = 0, bareCount = 0;
    {
        auto st = m_searchReader->prepare(
            QStringLiteral("SELECT d.id, p.account, p.folder, d.doc, d.bare FROM search JOIN search_docs d ON d.doc = search.rowid\n"
                           "JOIN search_places p ON p.place = d.place\n"
                           "WHERE search MATCH ? ORDER BY search.rowid DESC"),
            {allMatch});
        while (st.step()) {
            const qint64 doc = st.integer(3);
            const bool wanted = bareCount < n && (!floored || doc > floor);
            if (restCount >= n && !wanted)
                break;
            const bool headerMatch = wanted && st.optionalInteger(4) == 1;
            if (restCount < n || headerMatch)
                walked.push_back({doc, hitFromRow(st), headerMatch});
            restCount += restCount < n ? 1 : 0;
            bareCount += headerMatch ? 1 : 0;
        }
    }
    // Both newest first, and they share no document: a bare one is not in
    // the header index.
    first.clear();
    auto h = headed.begin();
    auto b = walked.begin();
    const auto nextBare = [&] {
        while (b != walked.end() && !b->headerMatch)
            ++b;
    };
    nextBare();
    while (first.size() < n && (h != headed.end() || b != walked.end())) {
        if (b == walked.end() || (h != headed.end() && h->doc > b->doc)) {
            first.push_back(std::move(h->hit));
            ++h;
        } else {
            first.push_back(b->hit);
            ++b;
            nextBare();
        }
    }
    if (first.size() >= n)
        return;
    rest.clear();
    for (std::size_t i = 0; i < restCount; ++i)
        rest.push_back(std::move(walked[i].hit));
}

void MailCache::waitForNumberedDocuments() const
{
    // Searches run on worker threads: one that comes while an older file's
    // documents are numbered waits the once, and finds all they find after.
    m_documentsNumbered.wait(false);
}

std::vector<MailCache::SearchHit> MailCache::search(const QString &allColumns, const QString &headerColumns,
                                                    int limit) const
{
    if (!m_searchReader)
        return {};
    waitForNumberedDocuments();
    std::lock_guard lock(m_searchLock);
    try {
        // One snapshot for the term list and the index.
        ReadTransaction snapshot(*m_searchReader);
        // Where the index's terms are listed, prefixes are read as their
        // terms for what only needs the matches (the count, the newest);
        // the ranked order scores the text as typed.
        std::optional<QString> quickAll, quickHeaders;
        // Header matches come from the header index when it is whole and
        // the text names only its columns.
        QString headerTable = QStringLiteral("search");
        // The same for the matches of all columns when every term is under
        // a header field (from:, to:, subject:): counting and listing them
        // there reads only header words. The ranked order scores in the
        // whole index.
        QString matchTable = QStringLiteral("search");
        // Some documents may be bare (in the whole index alone).
        bool bare = false;
        {
            auto &st = m_searchState;
            if (!st.handle())
                st = m_searchReader->prepare(
                    QStringLiteral("SELECT key, value FROM search_meta WHERE key IN ('terms', 'headers', 'bare')"));
            st.reset();
            bool listed = false;
            bool headers = false;
            while (st.step()) {
                const QString key = st.text(0);
                const bool whole = st.optionalInteger(1) == qint64(MailCacheSearchIndex::TermsState::complete);
                if (key == QLatin1String("bare"))
                    bare = st.optionalInteger(1) == 1;
                else
                    (key == QLatin1String("terms") ? listed : headers) = whole;
            }
            st.reset();
            // The header index keeps no prefix index of its own: a prefix
            // left to FTS5 is read in the whole index, which has one.
            bool allPrefixes = hasPrefix(allColumns);
            bool headerPrefixes = hasPrefix(headerColumns);
            if (listed) {
                try {
                    quickAll = expandedPrefixes(allColumns, &allPrefixes);
                    if (headerColumns == allColumns) {
                        quickHeaders = quickAll;
                        headerPrefixes = allPrefixes;
                    } else {
                        quickHeaders = expandedPrefixes(headerColumns, &headerPrefixes);
                    }
                } catch (const std::exception &) {
                    quickAll.reset();
                    quickHeaders.reset();
                    allPrefixes = hasPrefix(allColumns);
                    headerPrefixes = hasPrefix(headerColumns);
                }
            }
            // The header matches of bare documents are their matches of
            // the whole text, which the whole index gives.
            if (headers && !headerPrefixes && namesOnlyHeaderColumns(headerColumns)
                && (!bare || sameTermsUnderHeaders(allColumns, headerColumns)))
                headerTable = QStringLiteral("search_headers");
            if (headers && !bare && !allPrefixes && namesOnlyHeaderColumns(allColumns))
                matchTable = QStringLiteral("search_headers");
        }
        const bool bareHeaderMatches = bare && headerTable == QLatin1String("search_headers");
        // A term that no document has: nothing matches.
        if ((quickAll && quickAll->isEmpty()) || (quickHeaders && quickHeaders->isEmpty() && headerColumns == allColumns))
            return {};
        qint64 count = 0;
        {
            auto st = m_searchReader->prepare(
                QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %1 MATCH ? LIMIT ?)").arg(matchTable),
                {quickAll.value_or(allColumns), MailDatabase::Value::integer(1001)});
            if (st.step())
                count = st.integer(0);
        }
        if (count < 1001) {
            QSet<qint64> headerRows;
            {
                auto st = m_searchReader->prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?").arg(headerTable),
                                                  {quickHeaders.value_or(headerColumns)});
                while (st.step())
                    headerRows.insert(st.integer(0));
            }
            std::vector<RankedCandidate> candidates;
            auto st = m_searchReader->prepare(
                QStringLiteral("SELECT d.id, p.account, p.folder, d.doc, bm25(search, ") + QStringLiteral("10.0, 6.0, 3.0, 2.0, 1.0, 1.0")
                    + QStringLiteral("), d.bare\nFROM search JOIN search_docs d ON d.doc = search.rowid\n"
                                     "JOIN search_places p ON p.place = d.place WHERE search MATCH ?"),
                {allColumns});
            while (st.step()) {
                RankedCandidate c;
                c.hit = hitFromRow(st);
                c.score = st.isNull(4) ? 0.0 : -st.real(4);
                c.matchesHeaders = !st.isNull(3)
                    && (headerRows.contains(st.integer(3)) || (bareHeaderMatches && st.optionalInteger(5) == 1));
                candidates.push_back(std::move(c));
            }
            auto ranked = rankHits(std::move(candidates));
            if (ranked.size() > std::size_t(std::max(limit, 0)))
                ranked.resize(std::size_t(std::max(limit, 0)));
            return ranked;
        }
        std::vector<SearchHit> first, rest;
        if (bareHeaderMatches)
            newestWithBare(headerTable, quickHeaders.value_or(headerColumns), quickAll.value_or(allColumns), limit, first, rest);
        else if (!quickHeaders || !quickHeaders->isEmpty())
            first = newestHitsIn(headerTable, quickHeaders.value_or(headerColumns), limit);
        if (first.size() >= std::size_t(limit))
            return first;
        QSet<QString> seen;
        for (const auto &h : first)
            seen.insert(h.id);
        if (!bareHeaderMatches)
            rest = newestHitsIn(matchTable, quickAll.value_or(allColumns), limit);
        for (const auto &h : rest) {
            if (first.size() >= std::size_t(limit))
                break;
            if (!seen.contains(h.id))
                first.push_back(h);
        }
        return first;
    } catch (const std::exception &e) {
        const auto *f = dynamic_cast<const MailDatabase::Failure *>(&e);
        qCCritical(lcMail).noquote() << "cache: could not search:" << (f ? f->description() : QString::fromUtf8(e.what()));
        noteFailure(e);
        return {};
    }
}

std::vector<MailCache::SearchHit> MailCache::search(const MailSearchQuery &query, int limit) const
{
    const auto all = query.ftsText(false);
    const auto headers = query.ftsText(true);
    if (!all || !headers)
        return {};
    return search(*all, *headers, limit);
}

QHash<QString, QString> MailCache::searchBodies(const QStringList &messageIDs) const
{
    QHash<QString, QString> out;
    if (!m_searchReader || messageIDs.isEmpty())
        return out;
    waitForNumberedDocuments();
    try {
        // By the ids' keys; another id of the same key is left out by its text.
        MailDatabase::Values keys;
        keys.reserve(messageIDs.size());
        for (const QString &id : messageIDs)
            keys.append(MailDatabase::Value::integer(documentKey(id)));
        const QSet<QString> wanted(messageIDs.cbegin(), messageIDs.cend());
        auto st = m_searchReader->prepare(
            QStringLiteral("SELECT d.id, s.body FROM search_docs d JOIN search s ON s.rowid = d.doc WHERE d.key IN (")
                + MailDatabase::placeholders(messageIDs.size()) + QLatin1Char(')'),
            keys);
        while (st.step()) {
            const QString body = st.text(1);
            const QString id = st.text(0);
            if (!body.isEmpty() && wanted.contains(id))
                out.insert(id, body);
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

} // namespace qb
