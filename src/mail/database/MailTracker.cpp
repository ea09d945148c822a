/*
 * Holds the tracked messages and their events in memory, loads both from the cache at construction
 * and turns them to and from JSON. New records arrive through addSynced() or addPrepared(), which
 * hand them to the cache, pass the new list to setTracked() and then ask for polling to start.
 * setTracked() emits trackedChanged only when the list differs, so the comparison operators decide
 * what counts as a change.
 */
#include "mail/database/MailTracker.h"

#include "mail/database/MailCache.h"
#include "mail/model/ValueSupport.h"

#include <QSet>
#include <algorithm>

namespace qb {

// ---- records ----

QJsonObject MailTracker::Tracked::toJson() const
{
    // The names are those fromJson() reads, so a renamed one has to change in both.
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("key"), key);
    json::put(o, QStringLiteral("accountID"), accountID);
    json::put(o, QStringLiteral("messageID"), messageID);
    json::put(o, QStringLiteral("subject"), subject);
    json::put(o, QStringLiteral("recipients"), recipients);
    json::put(o, QStringLiteral("links"), links);
    json::put(o, QStringLiteral("sentAt"), sentAt);
    json::put(o, QStringLiteral("asksReceipt"), asksReceipt);
    json::put(o, QStringLiteral("tracksOpens"), tracksOpens);
    json::put(o, QStringLiteral("channel"), channel);
    return o;
}

MailTracker::Tracked MailTracker::Tracked::fromJson(const QJsonObject &o)
{
    Tracked t;
    t.id = json::required<QString>(o, QStringLiteral("id"));
    t.key = json::required<QString>(o, QStringLiteral("key"));
    t.accountID = json::required<QString>(o, QStringLiteral("accountID"));
    t.messageID = json::required<QString>(o, QStringLiteral("messageID"));
    t.subject = json::required<QString>(o, QStringLiteral("subject"));
    t.recipients = json::required<QList<MailAddress>>(o, QStringLiteral("recipients"));
    t.links = json::required<QStringList>(o, QStringLiteral("links"));
    t.sentAt = json::required<Date>(o, QStringLiteral("sentAt"));
    t.asksReceipt = json::required<bool>(o, QStringLiteral("asksReceipt"));
    t.tracksOpens = json::required<bool>(o, QStringLiteral("tracksOpens"));
    // The one field read as optional; the others are asked for as required.
    t.channel = json::optional<QString>(o, QStringLiteral("channel"));
    return t;
}

// setTracked() relies on this to notice a change. A field added to Tracked but not compared here
// could change without the new list being taken or the signal sent.
bool operator==(const MailTracker::Tracked &a, const MailTracker::Tracked &b)
{
    using value::eq;
    return eq(a.id, b.id) && eq(a.key, b.key) && eq(a.accountID, b.accountID) && eq(a.messageID, b.messageID)
        && eq(a.subject, b.subject) && eq(a.recipients, b.recipients) && eq(a.links, b.links) && a.sentAt == b.sentAt
        && a.asksReceipt == b.asksReceipt && a.tracksOpens == b.tracksOpens && eq(a.channel, b.channel);
}

size_t qHash(const MailTracker::Tracked &t, size_t seed)
{
    // Uses the same fields as operator==, so equal records hash alike. A field hashed here but not
    // compared there would break that.
    return value::hashAll(seed, t.id, t.key, t.accountID, t.messageID, t.subject, t.recipients, t.links,
                          t.sentAt.secondsSinceReferenceDate(), int(t.asksReceipt), int(t.tracksOpens), t.channel);
}

QJsonObject MailTracker::Event::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("trackedID"), trackedID);
    json::put(o, QStringLiteral("kind"), kind);
    json::put(o, QStringLiteral("link"), link);
    json::put(o, QStringLiteral("at"), at);
    json::put(o, QStringLiteral("via"), via);
    json::put(o, QStringLiteral("from"), from);
    return o;
}

MailTracker::Event MailTracker::Event::fromJson(const QJsonObject &o)
{
    Event e;
    e.id = json::required<QString>(o, QStringLiteral("id"));
    e.trackedID = json::required<QString>(o, QStringLiteral("trackedID"));
    e.kind = json::required<Kind>(o, QStringLiteral("kind"));
    // An event may come without a link, and likewise without a sender below.
    e.link = json::optional<QString>(o, QStringLiteral("link"));
    e.at = json::required<Date>(o, QStringLiteral("at"));
    e.via = json::required<QString>(o, QStringLiteral("via"));
    e.from = json::optional<MailAddress>(o, QStringLiteral("from"));
    return e;
}

bool operator==(const MailTracker::Event &a, const MailTracker::Event &b)
{
    using value::eq;
    return eq(a.id, b.id) && eq(a.trackedID, b.trackedID) && a.kind == b.kind && eq(a.link, b.link) && a.at == b.at
        && eq(a.via, b.via) && eq(a.from, b.from);
}

size_t qHash(const MailTracker::Event &e, size_t seed)
{
    // As with Tracked, what is hashed must stay within what operator== compares.
    return value::hashAll(seed, e.id, e.trackedID, e.kind, e.link, e.at.secondsSinceReferenceDate(), e.via, e.from);
}

// ---- the tracker ----

namespace {

void sortTracked(QList<MailTracker::Tracked> &list)
{
    // Newest first, with records of equal time kept in their order: times 5, 9, 5 become 9, then
    // the first 5, then the second.
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.sentAt > b.sentAt; });
}

} // namespace

MailTracker::MailTracker(MailCache *cache, Date now, QObject *parent) : QObject(parent), m_cache(cache)
{
    // Without a cache both lists start empty and the tracker works in memory alone; the methods
    // that save test the pointer again.
    if (!m_cache)
        return;
    m_tracked = m_cache->loadLater<Tracked>(MailCache::LaterKind::tracked);
    sortTracked(m_tracked);
    // Only events are limited by age, not tracked messages. Were the horizon 300 seconds and now
    // 1000, the cutoff would be 700: an event at 700 is left out, one at 701 is kept. Older events
    // are merely not taken into memory; nothing is removed from the cache here.
    const Date cutoff(now.secondsSinceReferenceDate() - eventHorizonSeconds);
    for (auto &event : m_cache->loadLater<Event>(MailCache::LaterKind::activity))
        if (event.at > cutoff)
            m_events.append(std::move(event));
    std::stable_sort(m_events.begin(), m_events.end(), [](const auto &a, const auto &b) { return a.at > b.at; });
}

std::optional<MailTracker::Tracked> MailTracker::trackedMessage(const QString &id) const
{
    // A linear search that returns a copy, so the caller's record does not follow later changes to
    // the list.
    for (const auto &t : m_tracked)
        if (t.id == id)
            return t;
    return std::nullopt;
}

void MailTracker::setTracked(QList<Tracked> tracked)
{
    // Order counts too: the same records in another order are a change. The list is neither sorted
    // nor saved here, which is left to the callers.
    if (tracked == m_tracked)
        return;
    m_tracked = std::move(tracked);
    Q_EMIT trackedChanged();
}

void MailTracker::addSynced(const QList<Tracked> &records)
{
    QSet<QString> known;
    for (const auto &t : m_tracked)
        known.insert(t.id);
    QList<Tracked> fresh;
    for (const auto &record : records) {
        // A known id is skipped even when other fields differ, so a delivery never overwrites a
        // record already held.
        if (known.contains(record.id))
            continue;
        known.insert(record.id); // the same record twice in one delivery is taken once
        fresh.append(record);
    }
    // With nothing new there is no save, no signal and no attempt to start polling.
    if (fresh.isEmpty())
        return;
    if (m_cache)
        for (const auto &record : std::as_const(fresh))
            m_cache->saveLaterBlocking(record, MailCache::LaterKind::tracked, record.id);
    // Built as a copy because setTracked() compares it with m_tracked; changing m_tracked in place
    // would make the two equal and suppress the signal.
    QList<Tracked> list = m_tracked;
    list.append(fresh);
    sortTracked(list);
    setTracked(std::move(list));
    startPolling();
}

void MailTracker::addPrepared(const Tracked &record)
{
    QList<Tracked> list = m_tracked;
    // Placed in front without sorting, which keeps the list newest first as long as this record
    // has the latest sentAt.
    list.prepend(record);
    setTracked(std::move(list));
    if (m_cache)
        m_cache->saveLaterBlocking(record, MailCache::LaterKind::tracked, record.id);
    startPolling();
}

void MailTracker::startPolling()
{
    // Does nothing while no poller is set, so a later call can still start it.
    if (m_polling || !m_poller)
        return;
    // Set before the call, so a poller that leads back here returns at the test above instead of
    // starting twice.
    m_polling = true;
    m_poller();
}

} // namespace qb
