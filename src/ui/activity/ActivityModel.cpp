/*
 * Turns the tracker's lines and the stored preferences into what the activity panel and its button
 * show, and turns clicks into hook calls. Signals from the tracker and from three settings leave
 * as one changed() signal, after which a listener reads the getters and rows() afresh, since rows
 * are built on each call and not kept. The model's own changing state is the set of unfolded line
 * ids, which toggle() edits and panelShown() clears. A null tracker is allowed: it gives no rows,
 * a zero count and the offer of settings.
 */
#include "ui/activity/ActivityModel.h"

#include "settings/PreferencesStore.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace qb {

namespace {

// Both the printed times and the day count of relativeTime() pass through here, so calendar days
// are those of the system zone.
QDateTime local(Date at)
{
    return at.toDateTime().toTimeZone(systemZone());
}

// The locale's short time without seconds (some locales keep them in the short form).
QString shortTime(const QLocale &locale, const QTime &time)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds with the separator before them: "h:mm:ss AP" becomes "h:mm AP", and a
    // format without seconds is left as it is.
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(time, format);
}

} // namespace

ActivityModel::ActivityModel(MailTracker *tracker, Hooks hooks, QObject *parent)
    : QObject(parent), m_tracker(tracker), m_hooks(std::move(hooks))
{
    if (!m_tracker)
        return;
    connect(m_tracker, &MailTracker::eventsChanged, this, &ActivityModel::changed);
    connect(m_tracker, &MailTracker::trackedChanged, this, &ActivityModel::changed);
    connect(m_tracker, &MailTracker::isPollingChanged, this, &ActivityModel::changed);
    if (PreferencesStore *prefs = m_tracker->preferences())
        connect(prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            // Other settings stop at this set, so an unrelated preference change does not make the
            // panel rebuild its list.
            static const QSet<QString> shown{QStringLiteral("tracksSentMail"), QStringLiteral("asksReadReceipts"),
                                             QStringLiteral("activityUnseen")};
            if (shown.contains(name))
                Q_EMIT changed();
        });
}

QString ActivityModel::buttonTitle(qint64 unseen)
{
    if (unseen <= 0)
        return tr("Activity");
    return tr("Activity (%1 new)").arg(unseen);
}

std::optional<QString> ActivityModel::badgeText(qint64 unseen)
{
    if (unseen < 1)
        return std::nullopt;
    // 99 gives "99" and 100 gives "99+", which keeps the badge to three characters.
    return unseen < 100 ? QString::number(unseen) : QStringLiteral("99+");
}

qint64 ActivityModel::unseen() const
{
    return m_tracker && m_tracker->preferences() ? m_tracker->preferences()->activityUnseen() : 0;
}

bool ActivityModel::showsList() const
{
    return m_tracker && !m_tracker->events().isEmpty();
}

bool ActivityModel::offersSettings() const
{
    const PreferencesStore *prefs = m_tracker ? m_tracker->preferences() : nullptr;
    // Without preferences neither switch can be read, which counts as tracking being off. With
    // them, one switch being on is enough to withdraw the offer.
    return !prefs || (!prefs->tracksSentMail() && !prefs->asksReadReceipts());
}

QString ActivityModel::emptyMessage() const
{
    if (offersSettings())
        return tr("Turn on tracking to see when the mail you send is opened, which links are clicked, and read "
                  "receipts.");
    return tr("Opens, clicks and read receipts of the mail you send show here.");
}

bool ActivityModel::isPolling() const
{
    return m_tracker && m_tracker->isPolling();
}

QString ActivityModel::absoluteTime(Date at)
{
    const QLocale locale;
    const QDateTime dt = local(at);
    return locale.toString(dt.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") + shortTime(locale, dt.time());
}

QString ActivityModel::relativeTime(Date at, Date now)
{
    const double seconds = now.secondsSince(at);
    if (seconds < 0)
        return tr("in the future");
    if (seconds < 60)
        return tr("now");
    // English plurals by hand: without a loaded translation "%n" leaves "(s)" standing.
    const auto count = [](int n, const char *one, const char *many) { return n == 1 ? tr(one) : tr(many).arg(n); };
    if (seconds < 3600)
        return count(int(seconds / 60), "1 minute ago", "%1 minutes ago");
    if (seconds < 86400)
        return count(int(seconds / 3600), "1 hour ago", "%1 hours ago");
    // Calendar days, not spans of 24 hours: an event at 23:30 on Monday seen at 00:30 on Wednesday
    // is 25 hours old yet gives "2 days ago".
    const int days = int(local(now).date().toJulianDay() - local(at).date().toJulianDay());
    if (days <= 1)
        return tr("yesterday");
    if (days < 7)
        return count(days, "1 day ago", "%1 days ago");
    // Whole-number division rounds down: 20 days give "2 weeks ago" and 59 days "1 month ago".
    // Months are the largest unit, so 400 days give "13 months ago".
    if (days < 31)
        return count(days / 7, "1 week ago", "%1 weeks ago");
    return count(days / 30, "1 month ago", "%1 months ago");
}

QString ActivityModel::entryTime(Date at)
{
    const QLocale locale;
    const QDateTime dt = local(at);
    return locale.toString(dt.date(), QStringLiteral("ddd d MMM")) + QStringLiteral(", ") + shortTime(locale, dt.time());
}

ActivityModel::Row ActivityModel::row(const MailTracker::Line &line) const
{
    using Kind = MailTracker::Event::Kind;
    Row r;
    r.id = line.id();
    r.kind = line.event.kind;
    r.count = line.count;
    // When the tracker has no message under this id, the row gets the event's bare title and no
    // sent message, so activate() opens nothing for it.
    const auto tracked = m_tracker ? m_tracker->trackedMessage(line.event.trackedID) : std::nullopt;
    if (tracked) {
        r.text = MailTracker::eventText(line.event, *tracked, line.count);
        if (m_hooks.findSentMessage && tracked->messageID.size() > 0)
            r.sentMessageID = m_hooks.findSentMessage(tracked->accountID, tracked->messageID);
    } else {
        r.text = MailTracker::eventTitle(line.event);
    }
    r.help = r.sentMessageID ? tr("Open the message") : QString();
    r.time = absoluteTime(line.event.at) + QStringLiteral(" · ") + relativeTime(line.event.at, now());
    r.expanded = isExpanded(r.id);
    if (line.count >= 2) {
        if (r.expanded)
            r.toggleText = tr("Hide times");
        else if (line.event.kind == Kind::click)
            r.toggleText = tr("All %1 clicks").arg(line.count);
        else
            r.toggleText = tr("All %1 opens").arg(line.count);
        if (r.expanded)
            for (const auto &e : line.events)
                r.entries.append(Entry{e.id, e.kind, entryTime(e.at), MailTracker::proxyName(e)});
    }
    return r;
}

QList<ActivityModel::Row> ActivityModel::rows() const
{
    QList<Row> out;
    if (!m_tracker)
        return out;
    const auto lines = m_tracker->lines();
    for (qsizetype i = 0; i < lines.size() && i < rowLimit; ++i)
        out.append(row(lines[i]));
    return out;
}

void ActivityModel::toggle(const QString &lineID)
{
    if (!m_expanded.remove(lineID))
        m_expanded.insert(lineID);
    Q_EMIT changed();
}

void ActivityModel::activate(const QString &lineID)
{
    if (!m_tracker)
        return;
    for (const auto &line : m_tracker->lines()) {
        if (line.id() != lineID)
            continue;
        // Building the row again looks the sent message up at the time of the click, not as last
        // painted. The row is a local copy, so its id outlives the close() hook.
        const Row r = row(line);
        if (!r.sentMessageID)
            return;
        if (m_hooks.close)
            m_hooks.close();
        if (m_hooks.openMessage)
            m_hooks.openMessage(*r.sentMessageID);
        return;
    }
}

void ActivityModel::pressSettings()
{
    if (m_hooks.close)
        m_hooks.close();
    if (m_hooks.openTrackingSettings)
        m_hooks.openTrackingSettings();
}

void ActivityModel::checkNow()
{
    if (!m_tracker)
        return;
    // The panel does not wait; the spinner follows the tracker.
    TaskHandle::spawn([tracker = m_tracker](CancellationToken) -> QCoro::Task<void> {
        // The task holds its own copy of the QPointer, so a tracker destroyed before the task
        // starts reads as null here.
        if (tracker)
            co_await tracker->checkNow();
    });
}

void ActivityModel::markSeen(PreferencesStore &preferences, Date now)
{
    preferences.setActivityUnseen(0);
    // The larger value wins, so the seen time does not move back when the clock does: 2000 stored
    // and 1500 now leaves 2000.
    preferences.setActivitySeenAt(std::max(preferences.activitySeenAt(), now.secondsSince1970()));
}

void ActivityModel::panelShown()
{
    // Folding comes before changed(), so a listener that reads rows() again finds the lines
    // folded.
    m_expanded.clear();
    if (m_tracker && m_tracker->preferences())
        markSeen(*m_tracker->preferences(), now());
    Q_EMIT changed();
}

} // namespace qb
