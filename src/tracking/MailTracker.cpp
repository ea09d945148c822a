/*
 * Keeps the sent messages that are tracked and the events heard about them, and turns news into
 * lines, an unseen count and notifications. Records come in through addPrepared() and addSynced();
 * events come from checkNow(), which asks the site, and from noticeReceipts(), which reads
 * incoming mail. Both event paths end in record(), which drops known ids, saves, notifies and
 * raises the count. The two lists are held newest first and saved to the cache when there is one.
 * Polling starts with new records and ends by itself once no message with open tracking is recent.
 * The polling loop and checkNow() watch the tracker through a QPointer, as it may be gone after a
 * wait.
 */
#include "tracking/MailTracker.h"

#include "mail/model/MailMessage.h"
#include "settings/PreferencesStore.h"
#include "mail/database/MailCache.h"
#include "mail/model/ValueSupport.h"
#include "mail/text/ContactNames.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"
#include "platform/network/HTTPClient.h"
#include "platform/notifications/NotificationCenter.h"
#include "tracking/TrackingPreparation.h"

#include <cmath>
#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

namespace qb {

// ---- records ----

QJsonObject MailTracker::Tracked::toJson() const
{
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

// The keys must stay the same as in toJson(), or a record written by one cannot be read by the
// other. Only channel may be absent.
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
    t.channel = json::optional<QString>(o, QStringLiteral("channel"));
    return t;
}

// Compares the same eleven fields that toJson() writes. setTracked() relies on this to decide
// whether the list changed, so a field left out here would change without a signal.
bool operator==(const MailTracker::Tracked &a, const MailTracker::Tracked &b)
{
    using value::eq;
    return eq(a.id, b.id) && eq(a.key, b.key) && eq(a.accountID, b.accountID) && eq(a.messageID, b.messageID)
        && eq(a.subject, b.subject) && eq(a.recipients, b.recipients) && eq(a.links, b.links) && a.sentAt == b.sentAt
        && a.asksReceipt == b.asksReceipt && a.tracksOpens == b.tracksOpens && eq(a.channel, b.channel);
}

// Takes in the fields operator== compares, so that equal records get equal hashes. A field that is
// hashed but not compared would break hashed sets of records.
size_t qHash(const MailTracker::Tracked &t, size_t seed)
{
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

// link and from may be absent: an open has no link, and from is filled for receipts found in the
// mail.
MailTracker::Event MailTracker::Event::fromJson(const QJsonObject &o)
{
    Event e;
    e.id = json::required<QString>(o, QStringLiteral("id"));
    e.trackedID = json::required<QString>(o, QStringLiteral("trackedID"));
    e.kind = json::required<Kind>(o, QStringLiteral("kind"));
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

// Uses the same fields as operator== for events, which keeps equal events on equal hashes.
size_t qHash(const MailTracker::Event &e, size_t seed)
{
    return value::hashAll(seed, e.id, e.trackedID, e.kind, e.link, e.at.secondsSinceReferenceDate(), e.via, e.from);
}

// This is the site's form of an event, which differs from Event: the id is a number, link is an
// index into the message's links, and at is in milliseconds. eventFromSite() translates it.
MailTracker::SiteItem MailTracker::SiteItem::fromJson(const QJsonObject &o)
{
    SiteItem item;
    item.id = json::required<qint64>(o, QStringLiteral("id"));
    item.message = json::required<QString>(o, QStringLiteral("message"));
    item.kind = json::required<QString>(o, QStringLiteral("kind"));
    item.link = json::optional<qint64>(o, QStringLiteral("link"));
    item.at = json::required<double>(o, QStringLiteral("at"));
    item.via = json::optional<QString>(o, QStringLiteral("via"));
    return item;
}

// ---- the tracker ----

namespace {

// Newest first. The sort is stable, so records with equal times keep the order they had.
void sortTracked(QList<MailTracker::Tracked> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.sentAt > b.sentAt; });
}

void sortEvents(QList<MailTracker::Event> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.at > b.at; });
}

// The host as the link writes it (QUrl lowers it); none without one.
std::optional<QString> writtenHost(const QString &link)
{
    const QUrl url(link);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const auto scheme = link.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url.host();
    QString authority = link.mid(scheme + 3);
    const auto end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    // The user part goes before the search for a colon, since "user:word@host" has a colon of its
    // own.
    if (const auto at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);
    // An IPv6 address in brackets is full of colons, so it is returned up to its closing bracket
    // before the port is looked for.
    if (authority.startsWith(QLatin1Char('[')))
        return authority.left(authority.indexOf(QLatin1Char(']')) + 1);
    if (const auto colon = authority.indexOf(QLatin1Char(':')); colon >= 0)
        authority.truncate(colon);
    return authority.isEmpty() ? std::optional<QString>(url.host()) : authority;
}

// The one recipient's name: a contact's, the display name, or the address.
std::optional<QString> recipientName(const MailTracker::Tracked &tracked)
{
    // With several recipients nobody can tell which of them opened the message, so no name is
    // given and the callers use wording without one.
    if (tracked.recipients.size() != 1)
        return std::nullopt;
    const MailAddress &to = tracked.recipients.first();
    if (const auto known = ContactNames::name(to.email))
        return *known;
    return to.name.isEmpty() ? to.email : to.name;
}

QString quoted(const QString &format, const QString &a)
{
    return format.arg(a);
}

// Requests to the tracking service carry no stored cookies, cache or credentials.
void makeEphemeral(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
}

} // namespace

MailTracker::MailTracker(PreferencesStore *preferences, MailCache *cache, Site site, QObject *parent, Date now)
    : OutgoingTracker(parent), transport(std::make_shared<URLSessionHTTPClient>()), m_preferences(preferences),
      m_cache(cache), m_site(std::move(site))
{
    notify = [this](const QString &title, const QString &body, const QString &eventID) {
        postNotification(title, body, eventID);
    };
    if (!m_cache)
        return;
    // The lists are filled directly and not through setTracked() and setEvents(), so no signal
    // goes out during construction.
    m_tracked = m_cache->loadLater<Tracked>(MailCache::LaterKind::tracked);
    sortTracked(m_tracked);
    // Events past the horizon are not taken into memory. Nothing here removes them from the cache.
    const Date cutoff(now.secondsSinceReferenceDate() - eventHorizonSeconds);
    for (auto &event : m_cache->loadLater<Event>(MailCache::LaterKind::activity))
        if (event.at > cutoff)
            m_events.append(std::move(event));
    sortEvents(m_events);
}

MailTracker::~MailTracker() = default;

std::optional<MailTracker::Tracked> MailTracker::trackedMessage(const QString &id) const
{
    // Returns a copy, so the caller's record stays valid when m_tracked is replaced.
    for (const auto &t : m_tracked)
        if (t.id == id)
            return t;
    return std::nullopt;
}

void MailTracker::setTracked(QList<Tracked> tracked)
{
    // An equal list is no change and sends no signal. Otherwise the new list is in place before
    // the signal, so a slot that reads it back sees the new state.
    if (tracked == m_tracked)
        return;
    m_tracked = std::move(tracked);
    Q_EMIT trackedChanged();
}

void MailTracker::setEvents(QList<Event> events)
{
    if (events == m_events)
        return;
    m_events = std::move(events);
    Q_EMIT eventsChanged();
}

void MailTracker::setIsPolling(bool polling)
{
    if (polling == m_isPolling)
        return;
    m_isPolling = polling;
    Q_EMIT isPollingChanged();
}

void MailTracker::setNotificationCenter(NotificationCenter *center)
{
    m_center = center;
}

void MailTracker::addSynced(const QList<Tracked> &records)
{
    // The id alone decides: a record whose id is already held is passed over, even if its other
    // fields differ.
    QSet<QString> known;
    for (const auto &t : m_tracked)
        known.insert(t.id);
    QList<Tracked> fresh;
    for (const auto &record : records) {
        if (known.contains(record.id))
            continue;
        known.insert(record.id); // the same record twice in one delivery is taken once
        fresh.append(record);
    }
    if (fresh.isEmpty())
        return;
    // Saved before the list changes, so by the time trackedChanged goes out the new records have
    // been handed to the cache.
    if (m_cache)
        for (const auto &record : std::as_const(fresh))
            m_cache->saveLaterBlocking(record, MailCache::LaterKind::tracked, record.id);
    QList<Tracked> list = m_tracked;
    list.append(fresh);
    sortTracked(list);
    setTracked(std::move(list));
    startPolling();
}

void MailTracker::addPrepared(const Tracked &record)
{
    QList<Tracked> list = m_tracked;
    // Put first without sorting, as a message just prepared is taken to be the newest. Unlike
    // addSynced(), this does not look for a known id, so the caller must pass a new record.
    list.prepend(record);
    setTracked(std::move(list));
    if (m_cache)
        m_cache->saveLaterBlocking(record, MailCache::LaterKind::tracked, record.id);
    startPolling();
}

// ---- lines and words ----

QString MailTracker::lineKey(const Event &event)
{
    // Events with the same key share one line. Opens fold together per message and clicks per
    // message and link, while a receipt has its own id as key and stays alone. Two opens of "m1"
    // both give "open|m1", and a click without a known link gives "click|m1|".
    switch (event.kind) {
    case Event::Kind::open: return QStringLiteral("open|") + event.trackedID;
    case Event::Kind::click:
        return QStringLiteral("click|") + event.trackedID + QLatin1Char('|') + event.link.value_or(QString());
    case Event::Kind::receipt: return event.id;
    }
    return event.id;
}

QList<MailTracker::Line> MailTracker::lines() const
{
    const Date cutoff = now().addingSeconds(-recentSeconds);
    // Maps a line's key to its position in the list. A position stays right when the list grows,
    // where a pointer might not.
    QHash<QString, qsizetype> index;
    QList<Line> lines;
    // The events are newest first, so the first one met for a key heads its line and sets its
    // place. Opens at 12:00 and 9:00 with a click at 10:00 give the open line with a count of 2,
    // then the click line with 1.
    for (const Event &e : m_events) {
        if (!(e.at > cutoff))
            continue;
        const QString key = lineKey(e);
        if (const auto it = index.constFind(key); it != index.cend()) {
            Line &line = lines[*it];
            ++line.count;
            line.events.append(e);
            continue;
        }
        // Lines past the limit are still counted into, so their keys are kept;
        // only the first hundred are handed out.
        index.insert(key, lines.size());
        lines.append(Line{e, 1, {e}});
    }
    if (lines.size() > lineLimit)
        lines.resize(lineLimit);
    return lines;
}

QString MailTracker::eventTitle(const Event &event)
{
    switch (event.kind) {
    case Event::Kind::open: return tr("Opened");
    case Event::Kind::click: return tr("Link clicked");
    case Event::Kind::receipt: return tr("Read receipt");
    }
    return {};
}

QString MailTracker::timesText(const QString &text, qint64 count)
{
    // A single event, or a count of zero, leaves the text without a number.
    if (count < 2)
        return text;
    return tr("%1 · %2 times").arg(text).arg(count);
}

QString MailTracker::eventText(const Event &event, const Tracked &tracked, qint64 count)
{
    const QString subject = tracked.subject.isEmpty() ? tr("No Subject") : tracked.subject;
    const auto name = recipientName(tracked);
    switch (event.kind) {
    case Event::Kind::open: {
        QString text = name ? tr("%1 opened “%2”").arg(*name, subject) : quoted(tr("“%1” was opened"), subject);
        text = timesText(text, count);
        // Such an open may have happened without a reader, so the text says so. The note goes on
        // after the count and therefore stands at the end.
        if (event.via == QLatin1String("apple"))
            text = tr("%1 (Apple Mail may open mail by itself)").arg(text);
        return text;
    }
    case Event::Kind::click: {
        QString text = name ? tr("%1 clicked a link in “%2”").arg(*name, subject)
                            : quoted(tr("A link in “%1” was clicked"), subject);
        // The link is missing when the site's index did not fit the message's links, and the host
        // is then left out.
        if (event.link)
            if (const auto host = writtenHost(*event.link))
                text += QStringLiteral(" (") + *host + QLatin1Char(')');
        return timesText(text, count);
    }
    case Event::Kind::receipt: {
        std::optional<QString> reader;
        // The sender of the receipt is the one who read the message, which also works with several
        // recipients. A receipt from the site has no sender, so the sole recipient's name is used
        // if there is one.
        if (event.from) {
            if (const auto known = ContactNames::name(event.from->email))
                reader = *known;
            else
                reader = event.from->name.isEmpty() ? event.from->email : event.from->name;
        } else {
            reader = name;
        }
        return reader ? tr("%1 read “%2”").arg(*reader, subject) : quoted(tr("The recipient read “%1”"), subject);
    }
    }
    return {};
}

std::optional<QString> MailTracker::proxyName(const Event &event)
{
    // Clicks and receipts give no proxy, whatever their via says.
    if (event.kind != Event::Kind::open)
        return std::nullopt;
    if (event.via == QLatin1String("apple"))
        return tr("Apple Mail Privacy Protection");
    if (event.via == QLatin1String("google"))
        return QStringLiteral("Gmail");
    return std::nullopt;
}

void MailTracker::recountUnseen()
{
    if (!m_preferences)
        return;
    const double seen = m_preferences->activitySeenAt();
    QSet<QString> keys;
    qint64 count = 0;
    // Goes from the oldest event to the newest, so a line is judged by its first event, as in
    // record(). If a message was opened at 100 and 300 and the list last looked at at 200, the key
    // is met at 100, which is not after 200, and the later open is skipped: nothing is unseen.
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
        const QString key = lineKey(*it);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        if (it->at.secondsSince1970() > seen)
            ++count;
    }
    // This may only lower the stored number. Raising it is left to record().
    if (count < m_preferences->activityUnseen())
        m_preferences->setActivityUnseen(count);
}

void MailTracker::postNotification(const QString &title, const QString &body, const QString &eventID)
{
    if (!m_center)
        return;
    NotificationRequest request;
    // Built from the event's id, so different events get different notifications. The shared
    // thread identifier puts them in one group, and userInfo carries the id back when one is acted
    // on.
    request.identifier = QStringLiteral("activity-") + eventID;
    request.content.title = title;
    request.content.body = body;
    request.content.threadIdentifier = QStringLiteral("activity");
    request.content.userInfo.insert(QStringLiteral("activity"), eventID);
    m_center->add(std::move(request));
}

// ---- preparing ----

QCoro::Task<OutgoingMessage> MailTracker::prepare(OutgoingMessage message, MailAccount account)
{
    TrackingPreparation::Options o;
    o.tracker = this;
    o.preferences = m_preferences;
    o.site = m_site;
    o.channel = channel;
    o.transport = transport;
    o.now = now;
    // The preparation outlives this call's suspension; the tracker is told only while it exists.
    auto preparation = std::make_shared<TrackingPreparation>(std::move(o));
    // The message and the account were taken by value and are moved on, because a reference could
    // dangle once the coroutine is suspended.
    OutgoingMessage out = co_await preparation->prepare(std::move(message), std::move(account));
    co_return out;
}

// ---- events ----

bool MailTracker::hasRecentOpenTracking() const
{
    // The same test picks the messages in checkNow(), so polling goes on just as long as there is
    // something to ask about.
    const Date cutoff = now().addingSeconds(-recentSeconds);
    return std::any_of(m_tracked.cbegin(), m_tracked.cend(),
                       [&](const Tracked &t) { return t.tracksOpens && t.sentAt > cutoff; });
}

void MailTracker::startPolling()
{
    // Keeps it to one loop at a time, so it can be called after each new record.
    if (!m_polling.isFinished())
        return;
    // The loop gets a weak pointer and not `this`, so a loop that is asleep does not reach into a
    // tracker that is gone.
    m_polling = TaskHandle::spawn([weak = QPointer<MailTracker>(this)](CancellationToken token) {
        return pollingLoop(weak, token);
    });
}

QCoro::Task<void> MailTracker::pollingLoop(QPointer<MailTracker> tracker, CancellationToken token)
{
    while (true) {
        if (token.isCancelled() || !tracker)
            co_return;
        QCoro::Task<bool> pass = tracker->pollingPass();
        const bool goOn = co_await pass;
        // The tracker may have been destroyed during the pass, so it is checked again before
        // pollingNap is read.
        if (!goOn || !tracker)
            co_return;
        // Copied before the wait, after which the tracker may no longer exist. The top of the loop
        // then checks both the token and the tracker.
        const auto nap = tracker->pollingNap;
        co_await napOn(ClockKind::Monotonic, nap, token);
    }
}

QCoro::Task<bool> MailTracker::pollingPass()
{
    // False ends the loop. A later record starts it again through startPolling().
    if (!hasRecentOpenTracking())
        co_return false;
    // The loop wakes more often than it asks, and each pass decides whether a request is due. With
    // the last one 50 seconds ago, a program in front asks now, while one in the background waits
    // until 120 seconds have passed.
    const auto interval = isInFront() ? std::chrono::seconds(20) : std::chrono::seconds(120);
    if (lastPoll && monotonicNow() - *lastPoll < interval)
        co_return true;
    // The tracker may be gone when this returns, so nothing of it may be used afterwards.
    co_await checkNow();
    co_return true;
}

QCoro::Task<void> MailTracker::checkNow()
{
    // One request at a time. A second call returns at once and does not wait for the first.
    if (m_isPolling)
        co_return;
    setIsPolling(true);
    // Set before the request, so a failed one also waits the full interval before the next pass
    // tries again.
    lastPoll = monotonicNow();
    const QPointer<MailTracker> self(this);
    // Whatever happens, the spinner goes when the request is over.
    const auto done = qScopeGuard([self] {
        if (self)
            self->setIsPolling(false);
    });

    const Date cutoff = now().addingSeconds(-recentSeconds);
    QJsonArray messages;
    for (const Tracked &t : std::as_const(m_tracked))
        if (t.tracksOpens && t.sentAt > cutoff)
            messages.append(QJsonObject{{QStringLiteral("id"), t.id}, {QStringLiteral("key"), t.key}});
    if (messages.isEmpty())
        co_return;
    const auto address = m_site ? m_site(QStringLiteral("api/track/events")) : std::nullopt;
    if (!address)
        co_return;
    // The highest site number already held, sent so that the site knows how far this side has got.
    // The ids "s7", "s12" and "rabc" give 12, as receipts found in the mail start with "r" and do
    // not count.
    qint64 after = 0;
    for (const Event &e : std::as_const(m_events)) {
        if (!e.id.startsWith(QLatin1Char('s')))
            continue;
        const QStringView digits = QStringView(e.id).mid(1);
        // Checked by hand because toLongLong() would also take a sign, as in "s-5", and isDigit()
        // alone would accept digits of other scripts.
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
            continue;
        bool ok = false;
        // A number too large for 64 bits leaves ok false and is passed over.
        const qint64 n = digits.toLongLong(&ok);
        if (ok)
            after = std::max(after, n);
    }

    HTTPRequest request;
    request.request = QNetworkRequest(*address);
    request.request.setTransferTimeout(20000);
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    makeEphemeral(request.request);
    request.method = "POST";
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("after"), after}})
                       .toJson(QJsonDocument::Compact);
    // Holds the client for the length of the wait, even if the tracker goes away or gets another
    // transport meanwhile.
    const std::shared_ptr<HTTPClient> client = transport;
    HTTPResponse response;
    try {
        response = co_await client->send(std::move(request));
    } catch (const std::exception &e) {
        qCInfo(lcApp).noquote() << QStringLiteral("tracking: could not ask for events: %1").arg(userMessageOf(e));
        co_return;
    }
    // From here on members are used again, so the tracker must still exist.
    if (!self)
        co_return;
    if (response.status != 200) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("tracking: the site answered %1 when asked for events").arg(response.status);
        co_return;
    }
    // The whole answer is read before anything is recorded. One item that is not an object drops
    // the batch, and since `after` comes from recorded events, the next request starts from the
    // same number.
    QList<SiteItem> items;
    try {
        const QJsonObject answer = json::parseObject(response.body);
        const QJsonValue list = answer.value(QStringLiteral("events"));
        if (!list.isArray())
            throw DecodingError(QStringLiteral("events: missing or not a list"));
        for (const QJsonValue &item : list.toArray()) {
            if (!item.isObject())
                throw DecodingError(QStringLiteral("events: an item is not an object"));
            items.append(SiteItem::fromJson(item.toObject()));
        }
    } catch (const DecodingError &e) {
        qCInfo(lcApp).noquote() << QStringLiteral("tracking: could not ask for events: %1").arg(userMessageOf(e));
        co_return;
    }
    QList<Event> fresh;
    // Items for an unknown message or of an unknown kind yield nothing and are left out, while the
    // others go on.
    for (const SiteItem &item : std::as_const(items))
        if (auto e = eventFromSite(item))
            fresh.append(std::move(*e));
    record(fresh);
}

std::optional<MailTracker::Event> MailTracker::eventFromSite(const SiteItem &item) const
{
    const auto tracked = trackedMessage(item.message);
    if (!tracked)
        return std::nullopt;
    Event e;
    if (item.kind == QLatin1String("open"))
        e.kind = Event::Kind::open;
    else if (item.kind == QLatin1String("click"))
        e.kind = Event::Kind::click;
    else if (item.kind == QLatin1String("receipt"))
        e.kind = Event::Kind::receipt;
    else
        return std::nullopt;
    // The "s" keeps these ids apart from the "r" ids of receipts found in the mail, and checkNow()
    // reads the number back from it.
    e.id = QStringLiteral("s") + QString::number(item.id);
    e.trackedID = item.message;
    // The index comes from outside, so it is checked first: with three links, 0 to 2 are good. For
    // another value the event is kept without a link.
    if (item.link && *item.link >= 0 && *item.link < tracked->links.size())
        e.link = tracked->links.at(qsizetype(*item.link));
    // A time after the event was heard of comes from a wrong clock, and
    // would keep it first in the list for good.
    const Date heard = Date::now();
    // The site counts in milliseconds, so 1700000000000 becomes 1700000000 seconds. A value that
    // is not finite is replaced by the time the event was heard of.
    e.at = std::isfinite(item.at) ? std::min(Date::fromSecondsSince1970(item.at / 1000.0), heard) : heard;
    e.via = item.via.value_or(QStringLiteral("direct"));
    return e;
}

std::optional<QString> MailTracker::receiptSubject(const QString &subject)
{
    // Two forms are known: a word for "read" in one of several languages before a colon, and
    // "Return receipt (displayed) - ". Letter case does not matter, also outside ASCII.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^(?:read|gelesen|lu|leído|letto|lido|gelezen|okundu|прочитано|已读)\\s*:\\s*(.+)$"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("^return receipt \\((?:displayed|read)\\)\\s*-\\s*(.+)$"),
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption),
    };
    for (const auto &pattern : patterns) {
        const auto match = pattern.match(subject);
        if (!match.hasMatch())
            continue;
        const QString whole = match.captured(0);
        // The first colon or hyphen ends the prefix, and later ones belong to the subject. "Read:
        // Plan - B" is cut at the colon and gives "Plan - B".
        const auto cut = whole.indexOf(QRegularExpression(QStringLiteral("[:-]")));
        QString rest = whole.mid(cut + 1);
        auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        qsizetype from = 0, to = rest.size();
        while (from < to && isBlank(rest.at(from)))
            ++from;
        while (to > from && isBlank(rest.at(to - 1)))
            --to;
        return rest.mid(from, to - from);
    }
    return std::nullopt;
}

void MailTracker::noticeReceipts(const QList<MailMessage> &messages)
{
    // These point into m_tracked, so that list must not change while they are in use.
    QList<const Tracked *> asking;
    for (const Tracked &t : std::as_const(m_tracked))
        if (t.asksReceipt)
            asking.append(&t);
    if (asking.isEmpty())
        return;
    QSet<QString> known;
    for (const Event &e : std::as_const(m_events))
        known.insert(e.id);
    QList<Event> fresh;
    for (const MailMessage &m : messages) {
        const auto original = receiptSubject(m->subject);
        if (!original)
            continue;
        const QString sender = m->from->email.toLower();
        // Both the subject and the sender must fit, so a mail that merely starts with "Read:" is
        // not taken for a receipt. As m_tracked is newest first, the latest message wins when
        // several share a subject and a recipient.
        const auto receipted = std::find_if(asking.cbegin(), asking.cend(), [&](const Tracked *t) {
            return t->subject.compare(*original, Qt::CaseInsensitive) == 0
                   && std::any_of(t->recipients.cbegin(), t->recipients.cend(),
                                  [&](const MailAddress &a) { return a.email.toLower() == sender; });
        });
        if (receipted == asking.cend())
            continue;
        Event e;
        // Derived from the receipt mail's own id, so the same mail handed in again is recognised
        // and not counted twice.
        e.id = QStringLiteral("r") + m.id();
        if (known.contains(e.id))
            continue;
        known.insert(e.id);
        e.trackedID = (*receipted)->id;
        e.kind = Event::Kind::receipt;
        e.at = m->date;
        e.via = QStringLiteral("direct");
        e.from = m->from;
        fresh.append(std::move(e));
    }
    record(fresh);
}

void MailTracker::record(const QList<Event> &events)
{
    // Ids are checked here for both sources, since checkNow() passes on its events unfiltered.
    QSet<QString> known;
    for (const Event &e : std::as_const(m_events))
        known.insert(e.id);
    QList<Event> fresh;
    for (const Event &e : events) {
        if (known.contains(e.id))
            continue;
        known.insert(e.id); // one event given twice in a batch is taken once
        fresh.append(e);
    }
    if (fresh.isEmpty())
        return;
    // seenKeys holds the lines that already exist. active holds the messages with some event other
    // than an open by way of "apple", which may happen without a reader and so does not count as a
    // first sign of life.
    QSet<QString> seenKeys;
    QSet<QString> active;
    for (const Event &e : std::as_const(m_events)) {
        seenKeys.insert(lineKey(e));
        if (!(e.kind == Event::Kind::open && e.via == QLatin1String("apple")))
            active.insert(e.trackedID);
    }
    // Oldest first, so that the earliest event of a batch opens its line and gets the `first`
    // mark, and notifications come in the order things happened.
    std::stable_sort(fresh.begin(), fresh.end(), [](const Event &a, const Event &b) { return a.at < b.at; });
    // Without preferences an event after 1970 counts as new and notifications are on.
    const double seenAt = m_preferences ? m_preferences->activitySeenAt() : 0;
    const bool notifies = m_preferences ? m_preferences->notifiesActivity() : true;
    qint64 unseen = 0;
    const QPointer<MailTracker> self(this);
    for (const Event &e : std::as_const(fresh)) {
        if (m_cache)
            m_cache->saveLaterBlocking(e, MailCache::LaterKind::activity, e.id);
        bool first = false;
        // If a message gets an "apple" open and then a click, the click is still the first.
        if (!(e.kind == Event::Kind::open && e.via == QLatin1String("apple"))) {
            first = !active.contains(e.trackedID);
            active.insert(e.trackedID);
        }
        const QString key = lineKey(e);
        // An event that joins an existing line has been saved and will be listed, but is neither
        // counted nor announced: the second open of a message is silent.
        if (seenKeys.contains(key))
            continue;
        seenKeys.insert(key);
        // The key was noted just above, so a line that begins before the last look stays silent
        // for its later events too, which agrees with recountUnseen().
        if (!(e.at.secondsSince1970() > seenAt))
            continue;
        ++unseen;
        if (!notifies)
            continue;
        const auto tracked = trackedMessage(e.trackedID);
        if (!tracked)
            continue;
        // Skipped when a push is to announce the event, so it is not announced twice. Receipts are
        // not put to this test. The event has been counted as unseen by now, whatever the checks
        // from here on decide.
        if (e.kind != Event::Kind::receipt && arrivesAsPush && arrivesAsPush(*tracked))
            continue;
        // An unset route lets the event through, and one that returns false stops the notification
        // alone.
        if (route && !route(e, *tracked, first))
            continue;
        if (notify)
            notify(eventTitle(e), eventText(e, *tracked, 1), e.id);
        // The callbacks run outside code that may destroy the tracker, so this is checked before
        // another member is touched.
        if (!self)
            return;
    }
    // The list is put together after the loop from the current m_events, so eventsChanged goes out
    // once for the whole batch and after its notifications.
    QList<Event> all = m_events + fresh;
    sortEvents(all);
    setEvents(std::move(all));
    if (m_preferences && unseen > 0)
        m_preferences->setActivityUnseen(m_preferences->activityUnseen() + unseen);
}

} // namespace qb
