/*
 * Gives a message row's mark its words, icon and tint, and works out the times that go with it:
 * how long ago a message was sent, and when a follow-up reminder can come. The look depends on the
 * chip's kind alone, while the waiting and no-reply texts also use its date. Those texts are
 * measured against `now`, so the same chip can read differently later and its text must be asked
 * for again.
 */
#include "mail/smart/SmartChip.h"

#include "mail/model/Localized.h"

#include <cmath>

namespace qb {

// Equality and qHash() read the date through here, so the unused date inside the other kinds plays
// no part in either.
std::optional<Date> SmartChip::date() const
{
    if (m_kind == Kind::waiting || m_kind == Kind::noReply)
        return m_date;
    return std::nullopt;
}

QString SmartChip::text() const { return text(Date::now(), LaterCalendar{}); }

QString SmartChip::text(Date now, const LaterCalendar &calendar) const
{
    switch (m_kind) {
    case Kind::waiting:
        return localized("Waiting · %@", "Waiting · %@",
                         "The placeholder is when the reminder comes: “Tomorrow at 9:00”.",
                         {LaterDates::title(m_date, now, calendar)});
    case Kind::noReply:
        return localized("No reply · %@", "No reply · %@",
                         "The placeholder is how long ago the message was sent: “3 days”.", {agoText(m_date, now)});
    case Kind::needsReply:
        return localized("Needs Reply", "Needs Reply", "The Smart Inbox's mail that asks the user something.");
    case Kind::backFromSnooze: return localized("Back from Snooze");
    case Kind::draft: return localized("Draft", "Draft", "A row's mark: a message not sent yet.");
    }
    return {};
}

QString SmartChip::icon() const
{
    switch (m_kind) {
    case Kind::waiting:
    case Kind::noReply:
    case Kind::backFromSnooze: return QStringLiteral("alarm-clock");
    case Kind::needsReply: return QStringLiteral("mail-reply-01");
    case Kind::draft: return QStringLiteral("mail-edit-01");
    }
    return {};
}

SmartChip::Tint SmartChip::tint() const
{
    switch (m_kind) {
    case Kind::waiting:
    case Kind::backFromSnooze: return Tint::secondaryText;
    case Kind::noReply: return Tint::noReply;
    case Kind::needsReply: return Tint::accent;
    case Kind::draft: return Tint::danger;
    }
    return Tint::secondaryText;
}

size_t qHash(const SmartChip &chip, size_t seed) noexcept
{
    // Uses what operator== compares, the kind and date(), so equal chips get equal hashes.
    const auto date = chip.date();
    return qHashMulti(seed, int(chip.kind()), date ? date->secondsSinceReferenceDate() : 0.0);
}

QString agoText(Date since, Date now)
{
    // Part hours are cut off: 90 minutes is 1.5 and gives 1. Less than an hour, or a `since` that
    // lies after `now`, is raised to 1.
    const double hours = std::trunc(now.secondsSince(since) / 3600.0);
    // Bounded so that a date from another age still gives a number.
    const qint64 count = qint64(std::clamp(hours, 1.0, 1e12));
    if (count > 23) {
        // Whole days, cut off too: 24 to 47 hours give "1 day", 48 give "2 days".
        const qint64 days = count / 24;
        if (days == 1)
            return localized("1 day", "1 day", "How long ago, in days.");
        return localized("%lld days", "%lld days", "How long ago, in days.", {QString::number(days)});
    }
    if (count == 1)
        return localized("1 hour", "1 hour", "How long ago, in hours.");
    return localized("%lld hours", "%lld hours", "How long ago, in hours.", {QString::number(count)});
}

QList<LaterDates::Choice> followUpChoices(Date from, const LaterCalendar &calendar)
{
    const struct {
        int days;
        const char *title;
    } steps[] = {{1, "Tomorrow"}, {2, "In 2 Days"}, {3, "In 3 Days"}, {7, "In a Week"}};
    // Days are counted from the date in the calendar's zone. At 23:30 UTC on the 1st, a zone one
    // hour ahead already has the 2nd, so "Tomorrow" is the 3rd there.
    const QDate start = from.toDateTime().toTimeZone(calendar.timeZone).date();
    QList<LaterDates::Choice> out;
    for (const auto &step : steps) {
        // A day that cannot be represented is skipped, so the list can hold fewer than four
        // choices.
        const QDate day = start.addDays(step.days);
        if (!day.isValid())
            continue;
        // A 9:00 that the clock skips that day becomes the next time that
        // exists; one it passes twice is taken the first time.
        QDateTime at(day, QTime(9, 0), calendar.timeZone);
        if (!at.isValid())
            continue;
        out.append({localized(step.title), Date::fromDateTime(at)});
    }
    return out;
}

} // namespace qb
