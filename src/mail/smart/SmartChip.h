#pragma once

#include "mail/model/LaterDates.h"
#include "platform/base/Date.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace qb {

// The one mark a row of the message list can carry.
class SmartChip {
public:
    enum class Kind { waiting, noReply, needsReply, backFromSnooze, draft };

    // The user sent this and waits for an answer; a reminder comes at `until`.
    static SmartChip waiting(Date until) { return SmartChip(Kind::waiting, until); }
    // Sent at `since`; the reminder time passed without an answer.
    static SmartChip noReply(Date since) { return SmartChip(Kind::noReply, since); }
    static SmartChip needsReply() { return SmartChip(Kind::needsReply); }
    static SmartChip backFromSnooze() { return SmartChip(Kind::backFromSnooze); }
    static SmartChip draft() { return SmartChip(Kind::draft); }

    Kind kind() const { return m_kind; }
    // The reminder time of `waiting`, the sending time of `noReply`.
    std::optional<Date> date() const;

    // The chip's text, worked out now ("Waiting · Tomorrow at 9:00").
    QString text() const;
    QString text(Date now, const LaterCalendar &calendar) const;

    // How the chip is drawn: its icon (an icon-set name) and its tint.
    enum class Tint { secondaryText, noReply, accent, danger };
    QString icon() const;
    Tint tint() const;
    // The fixed orange of a no-reply chip, the same in light and dark.
    static QColor noReplyColor() { return QColor(234, 88, 12); }
    // The badge's measures for a base size and the application text scale.
    static double iconSide(double size, double textScale) { return size * textScale; }
    static double spacing(double size) { return 0.3 * size; }

    friend bool operator==(const SmartChip &a, const SmartChip &b)
    {
        return a.m_kind == b.m_kind && a.date() == b.date();
    }

private:
    explicit SmartChip(Kind kind, Date date = Date()) : m_kind(kind), m_date(date) {}
    Kind m_kind;
    Date m_date;
};

size_t qHash(const SmartChip &chip, size_t seed = 0) noexcept;

// How long ago `since` was: "3 hours", "2 days" (at least one hour).
QString agoText(Date since, Date now);

// The reminder times offered for a follow-up: tomorrow, in 2 days, in 3
// days and in a week, each at 9:00 in the calendar's time zone.
QList<LaterDates::Choice> followUpChoices(Date from, const LaterCalendar &calendar);

} // namespace qb
