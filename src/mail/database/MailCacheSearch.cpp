// Searches of the full-text index, on the read-only search connection.
#include "mail/database/MailCache.h"

#include "platform/base/Logging.h"

#include <cmath>
#include <limits>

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

} // namespace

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
    return m_searchReader->query(
        QStringLiteral("SELECT d.id, d.account, d.folder, d.doc FROM search JOIN search_docs d ON d.doc = search.rowid\n"
                       "WHERE search MATCH ? ORDER BY search.rowid DESC LIMIT ?"),
        {matchText, MailDatabase::Value::integer(limit)}, hitFromRow);
}

std::vector<MailCache::SearchHit> MailCache::search(const QString &allColumns, const QString &headerColumns,
                                                    int limit) const
{
    if (!m_searchReader)
        return {};
    try {
        qint64 count = 0;
        {
            auto st = m_searchReader->prepare(
                QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM search WHERE search MATCH ? LIMIT ?)"),
                {allColumns, MailDatabase::Value::integer(1001)});
            if (st.step())
                count = st.integer(0);
        }
        if (count < 1001) {
            QSet<qint64> headerRows;
            {
                auto st = m_searchReader->prepare(QStringLiteral("SELECT rowid FROM search WHERE search MATCH ?"),
                                                  {headerColumns});
                while (st.step())
                    headerRows.insert(st.integer(0));
            }
            std::vector<RankedCandidate> candidates;
            auto st = m_searchReader->prepare(
                QStringLiteral("SELECT d.id, d.account, d.folder, d.doc, bm25(search, ") + QStringLiteral("10.0, 6.0, 3.0, 2.0, 1.0, 1.0")
                    + QStringLiteral(")\nFROM search JOIN search_docs d ON d.doc = search.rowid WHERE search MATCH ?"),
                {allColumns});
            while (st.step()) {
                RankedCandidate c;
                c.hit = hitFromRow(st);
                c.score = st.isNull(4) ? 0.0 : -st.real(4);
                c.matchesHeaders = !st.isNull(3) && headerRows.contains(st.integer(3));
                candidates.push_back(std::move(c));
            }
            auto ranked = rankHits(std::move(candidates));
            if (ranked.size() > std::size_t(std::max(limit, 0)))
                ranked.resize(std::size_t(std::max(limit, 0)));
            return ranked;
        }
        auto first = newestHits(headerColumns, limit);
        if (first.size() >= std::size_t(limit))
            return first;
        QSet<QString> seen;
        for (const auto &h : first)
            seen.insert(h.id);
        const auto rest = newestHits(allColumns, limit);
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
    try {
        auto st = m_searchReader->prepare(
            QStringLiteral("SELECT d.id, s.body FROM search_docs d JOIN search s ON s.rowid = d.doc WHERE d.id IN (")
                + MailDatabase::placeholders(messageIDs.size()) + QLatin1Char(')'),
            MailDatabase::textValues(messageIDs));
        while (st.step()) {
            const QString body = st.text(1);
            if (!body.isEmpty())
                out.insert(st.text(0), body);
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

} // namespace qb
