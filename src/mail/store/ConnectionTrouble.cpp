/*
 * Keeps one run of failed listings per account and turns the runs worth telling into a single
 * status line. Failures and recoveries change the runs and then go through update(), which
 * rebuilds the line, arms one timer for the nearest grace to end and signals only when the text
 * differs.
 */
#include "mail/store/ConnectionTrouble.h"

#include "mail/model/Localized.h"

namespace qb {

ConnectionTrouble::ConnectionTrouble(std::function<bool(const QString &)> isPresent, QObject *parent)
    : QObject(parent), m_isPresent(std::move(isPresent))
{
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &ConnectionTrouble::update);
}

void ConnectionTrouble::failed(const QString &accountID, const QString &host, bool offline)
{
    auto it = m_runs.find(accountID);
    if (it == m_runs.end()) {
        // Later failures keep the run's start and its place in the order; only count, host and
        // offline state are renewed.
        it = m_runs.insert(accountID, Run{0, ContinuousClock::now(), {}, false});
        m_order.append(accountID);
    }
    ++it->count;
    it->host = host;
    it->offline = offline;
    update();
}

void ConnectionTrouble::cleared(const QString &accountID)
{
    if (!m_runs.remove(accountID))
        return;
    m_order.removeOne(accountID);
    update();
}

void ConnectionTrouble::clear()
{
    if (m_runs.isEmpty())
        return;
    m_runs.clear();
    m_order.clear();
    update();
}

bool ConnectionTrouble::isTold(const Run &run, ContinuousClock::time_point now) const
{
    // With the 2000 ms grace, a lone failure is told from 2000 ms on, but a second one at 500 ms
    // tells it at once.
    return run.count >= 2 || now - run.since >= m_grace;
}

QString ConnectionTrouble::line(const std::optional<QSet<QString>> &accounts) const
{
    const auto now = ContinuousClock::now();
    QStringList hosts;
    bool offline = false;
    for (const QString &id : m_order) {
        const Run &run = m_runs[id];
        if (!isTold(run, now) || (m_isPresent && !m_isPresent(id)) || (accounts && !accounts->contains(id)))
            continue;
        offline = offline || run.offline;
        // Accounts sharing a server name it once.
        if (!hosts.contains(run.host))
            hosts.append(run.host);
    }
    if (hosts.isEmpty())
        return {};
    // With no network at all no server can be reached: that is what is worth saying.
    if (offline)
        return localized("You're offline. What is here stays; the app tries again when the network is back.");
    return localized("Can't reach %@ right now; trying again…", {hosts.join(QStringLiteral(", "))});
}

void ConnectionTrouble::update()
{
    const QString now = line();
    // The next run still in its grace is looked at again when the grace is up.
    const auto at = ContinuousClock::now();
    std::optional<ContinuousClock::duration> wait;
    for (const Run &run : std::as_const(m_runs))
        if (!isTold(run, at)) {
            const auto left = run.since + m_grace - at;
            if (!wait || left < *wait)
                wait = left;
        }
    // The cast drops fractions of a millisecond, so one is added: 1500.4 ms left waits 1501, not
    // 1500, which would end just inside the grace.
    if (wait)
        m_due.start(int(std::chrono::duration_cast<std::chrono::milliseconds>(*wait).count()) + 1);
    else
        m_due.stop();
    if (now == m_told)
        return;
    // Stored before the signal, so a slot that leads back here compares with the new line.
    m_told = now;
    emit lineChanged();
}

} // namespace qb
