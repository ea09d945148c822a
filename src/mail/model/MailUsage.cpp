/*
 * Counts named events under a lock and turns the totals into a sorted, shortened set of report
 * entries. Names containing "(" are operations: they alone set the last thing asked and add to the
 * overall total.
 */
#include "mail/model/MailUsage.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qb {

MailUsage::MailUsage() : m_since(Date::now()) {}

void MailUsage::count(const QString &name, qint64 amount)
{
    QMutexLocker locker(&m_lock);
    m_counts[name] += amount;
    // "body(uid:in:)" is remembered as "body"; a name without a parenthesis leaves the last one
    // standing.
    const qsizetype paren = name.indexOf(QLatin1Char('('));
    if (paren >= 0)
        m_lastAsked = name.left(paren);
}

std::optional<QString> MailUsage::lastAsked() const
{
    QMutexLocker locker(&m_lock);
    return m_lastAsked;
}

std::map<QString, qint64> MailUsage::snapshot() const
{
    std::map<QString, qint64> counts;
    {
        // Only the copy is made under the lock, so counting isn't held up by the sorting.
        QMutexLocker locker(&m_lock);
        counts = m_counts;
    }
    std::vector<std::pair<QString, qint64>> pairs(counts.begin(), counts.end());
    std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
        // Highest count first; ties go by name, so the choice of twelve is stable.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });

    std::map<QString, qint64> out;
    for (std::size_t i = 0; i < pairs.size() && i < 12; ++i) {
        const auto &[name, n] = pairs[i];
        const qsizetype paren = name.indexOf(QLatin1Char('('));
        out[QStringLiteral("asked_") + (paren >= 0 ? name.left(paren) : name)] = n;
    }
    qint64 inAll = 0;
    // Runs over all counters, so these reach the report even from below the top twelve.
    for (const auto &[name, n] : pairs) {
        if (name.startsWith(QLatin1String("fresh_")) || name == u"limit_refusals")
            out[QStringLiteral("asked_") + name] = n;
        if (name.contains(QLatin1Char('(')))
            inAll += n;
    }
    out[QStringLiteral("asked_in_all")] = inAll;
    // Whole minutes, rounded down: 119 seconds give 1.
    out[QStringLiteral("asked_minutes")] = qint64(std::trunc(Date::now().secondsSince(m_since) / 60.0));
    return out;
}

} // namespace qb
