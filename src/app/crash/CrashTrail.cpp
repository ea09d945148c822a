/*
 * Keeps one small JSON mark of the current screen and state in the user defaults, and turns the
 * mark a previous run left into report properties. start() moves the stored mark to the last-run
 * key before save() overwrites it, so that order must stay. record() works on a copy and saves
 * real changes alone; the static enter() and leave() reach the trail that makeCurrent()
 * registered. Reading the last run's mark needs no trail object, just the defaults.
 */
#include "app/crash/CrashTrail.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace qb {

namespace {

// Returns a reference to the static pointer, so callers can assign through it as well as read it.
// It owns nothing: the destructor has to clear it.
CrashTrail *&currentTrail()
{
    static CrashTrail *trail = nullptr;
    return trail;
}

// Cuts toward zero, so 59.9 gives 59 and -0.5 gives 0.
std::optional<qint64> truncated(double value)
{
    // Converting a double beyond qint64's range is undefined behaviour. The limits sit just inside
    // 2^63 (about 9.22e18), and NaN and the infinities are refused too.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        return std::nullopt;
    return qint64(std::trunc(value));
}

} // namespace

QByteArray CrashTrail::Mark::encoded() const
{
    const QJsonObject o{
        {QStringLiteral("screen"), screen},
        {QStringLiteral("state"), state},
        {QStringLiteral("at"), at.secondsSinceReferenceDate()},
        {QStringLiteral("launchedAt"), launchedAt.secondsSinceReferenceDate()},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CrashTrail::Mark> CrashTrail::Mark::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto screen = o.value(QStringLiteral("screen"));
    const auto state = o.value(QStringLiteral("state"));
    const auto at = o.value(QStringLiteral("at"));
    const auto launched = o.value(QStringLiteral("launchedAt"));
    // A missing key reads as an undefined value and fails these checks, so a partly written mark
    // gives none at all.
    if (!screen.isString() || !state.isString() || !at.isDouble() || !launched.isDouble())
        return std::nullopt;
    return Mark{screen.toString(), state.toString(), Date(at.toDouble()), Date(launched.toDouble())};
}

CrashTrail::CrashTrail(UserDefaults *defaults, std::function<Date()> now, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_now(std::move(now))
{
}

CrashTrail::~CrashTrail()
{
    // Another trail may have been made current since; its registration must survive this one's
    // end.
    if (currentTrail() == this)
        currentTrail() = nullptr;
}

UserDefaults *CrashTrail::defaultsStore() const
{
    return m_defaults;
}

CrashTrail *CrashTrail::current()
{
    return currentTrail();
}

void CrashTrail::makeCurrent()
{
    currentTrail() = this;
}

void CrashTrail::start()
{
    // The mark doubles as the "started" flag. A second pass would copy this run's own mark over
    // the previous run's.
    if (m_mark || !m_defaults)
        return;
    const QString current = QString::fromLatin1(currentKey);
    const QString lastRun = QString::fromLatin1(lastRunKey);
    // When the previous run left nothing, an older last-run mark goes too, or it would be reported
    // again as the last run's.
    if (const auto bytes = m_defaults->data(current))
        m_defaults->set(lastRun, *bytes);
    else
        m_defaults->remove(lastRun);
    const Date t = m_now();
    m_mark = Mark{QStringLiteral("unknown"), QStringLiteral("unknown"), t, t};
    save();
}

void CrashTrail::record(const std::optional<QString> &screen, const std::optional<QString> &state)
{
    // Recording may come before start(). Without defaults the mark stays empty and the change is
    // dropped.
    start();
    if (!m_mark)
        return;
    Mark next = *m_mark;
    if (screen)
        next.screen = *screen;
    if (state)
        next.state = *state;
    // Nothing changed, so nothing is written and `at` keeps the moment of the last real change.
    if (next.screen == m_mark->screen && next.state == m_mark->state)
        return;
    next.at = m_now();
    m_mark = next;
    save();
}

void CrashTrail::save()
{
    if (!m_mark || !m_defaults)
        return;
    const QByteArray bytes = m_mark->encoded();
    if (bytes.isEmpty())
        return;
    m_defaults->set(QString::fromLatin1(currentKey), bytes);
    if (onSave)
        onSave(bytes);
}

void CrashTrail::enter(const QString &screen)
{
    if (auto *trail = current())
        trail->record(screen, std::nullopt);
}

void CrashTrail::leave(const QString &screen)
{
    auto *trail = current();
    if (!trail || !trail->m_mark)
        return;
    // If "compose" was entered before "mail" left, the mark already says "compose" and must not
    // fall back to "after:mail".
    if (trail->m_mark->screen == screen)
        trail->record(QStringLiteral("after:") + screen, std::nullopt);
}

QVariantMap CrashTrail::propertiesOf(const Mark &mark, Date now)
{
    // A mark with dates no trail writes gives zeros rather than nonsense.
    const qint64 runSeconds = truncated(mark.at.secondsSince(mark.launchedAt)).value_or(0);
    // Whole minutes: a mark 150 seconds old gives 2.
    const qint64 ageMinutes = truncated(now.secondsSince(mark.at) / 60.0).value_or(0);
    return {
        {QStringLiteral("crash_screen"), mark.screen},
        {QStringLiteral("crash_state"), mark.state},
        {QStringLiteral("crash_run_seconds"), runSeconds},
        {QStringLiteral("crash_mark_age_minutes"), ageMinutes},
    };
}

std::optional<CrashTrail::Mark> CrashTrail::lastRun(UserDefaults &defaults)
{
    const auto bytes = defaults.data(QString::fromLatin1(lastRunKey));
    if (!bytes)
        return std::nullopt;
    return Mark::decode(*bytes);
}

QVariantMap CrashTrail::lastRunProperties(UserDefaults &defaults, Date now)
{
    const auto mark = lastRun(defaults);
    return mark ? propertiesOf(*mark, now) : QVariantMap();
}

} // namespace qb
