/*
 * Finds dates and times written in English text and turns them into moments with their place in
 * that text. matches is the entry: dates collects days and times collects clock readings, both as
 * offsets into the same string, and near decides which pairs stand close enough to be one mention.
 * A date without a time is set at noon, and a time without a date falls on today or tomorrow.
 * Several patterns can find the same words, so the order of the passes and the overlap checks
 * decide which reading stays.
 */
#include "calendar/DateDetector.h"

#include <QRegularExpression>

namespace qb {

namespace {

// Must hold exactly one capturing group: the patterns built from it read the day and year by group
// number, and another group would shift them.
const char *const monthPattern =
    "(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)";
const char *const weekdayPattern =
    "(mon(?:day)?|tue(?:s(?:day)?)?|wed(?:nesday)?|thu(?:rs(?:day)?)?|fri(?:day)?|sat(?:urday)?|sun(?:day)?)";

int monthNumber(const QString &name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Three letters tell the months apart, so "Sept" and "September" both give 9. 0 means no
    // month.
    const QString n = name.left(3).toLower();
    for (int i = 0; i < 12; ++i)
        if (n == QLatin1String(names[i]))
            return i + 1;
    return 0;
}

int weekdayNumber(const QString &name) // Qt: 1 Monday ... 7 Sunday
{
    static const char *const names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    const QString n = name.left(3).toLower();
    for (int i = 0; i < 7; ++i)
        if (n == QLatin1String(names[i]))
            return i + 1;
    return 0;
}

struct Found {
    qsizetype position;
    qsizetype length;
    // Invalid while a weekday waits to be joined with the written date beside it.
    QDate day;
};

struct FoundTime {
    qsizetype position;
    qsizetype length;
    QTime time;
    // Seconds from the start to a written end time, otherwise 0.
    double duration = 0;
};

// Runs one pass for each way of writing a date, then sorts and merges the finds. The weekday pass
// must stay last, because it looks in `found` for a date beside the weekday.
QList<Found> dates(const QString &text, QDate today)
{
    QList<Found> found;
    auto add = [&](const QRegularExpressionMatch &m, QDate d) {
        // QDate refuses days that don't exist, so 2026-02-30 is dropped here.
        if (d.isValid())
            found.append({m.capturedStart(0), m.capturedLength(0), d});
    };
    static const QRegularExpression iso(QStringLiteral("\\b(\\d{4})-(\\d{2})-(\\d{2})\\b"));
    for (auto it = iso.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        add(m, QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()));
    }
    static const QRegularExpression monthFirst(
        QStringLiteral("\\b%1\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?(?:,?\\s+(\\d{4}))?\\b").arg(QLatin1String(monthPattern)),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dayFirst(
        QStringLiteral("\\b(\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?%1\\.?(?:,?\\s+(\\d{4}))?\\b").arg(QLatin1String(monthPattern)),
        QRegularExpression::CaseInsensitiveOption);
    auto withYear = [&](int month, int day, const QString &year) {
        if (!year.isEmpty())
            return QDate(year.toInt(), month, day);
        // A date without a year is this year's, or next year's once it lies more than a day back.
        // On 27 November 2026, "26 Nov" stays in 2026 and "25 Nov" goes to 2027.
        QDate d(today.year(), month, day);
        if (d.isValid() && d < today.addDays(-1))
            d = QDate(today.year() + 1, month, day);
        return d;
    };
    for (auto it = monthFirst.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        add(m, withYear(monthNumber(m.captured(1)), m.captured(2).toInt(), m.captured(3)));
    }
    for (auto it = dayFirst.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        add(m, withYear(monthNumber(m.captured(2)), m.captured(1).toInt(), m.captured(3)));
    }
    // 03/04/2026 reads as 3 April; 11/27/2026 has no month 27, so it falls back to 27 November.
    static const QRegularExpression numeric(QStringLiteral("\\b(\\d{1,2})/(\\d{1,2})/(\\d{4})\\b"));
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int a = m.captured(1).toInt(), b = m.captured(2).toInt();
        // Day first unless that is no date, as most of the world writes it.
        QDate d(m.captured(3).toInt(), b, a);
        if (!d.isValid())
            d = QDate(m.captured(3).toInt(), a, b);
        add(m, d);
    }
    // The scan meets "day after tomorrow" at its first word and goes on behind the match, so the
    // "tomorrow" inside it is not found a second time.
    static const QRegularExpression relative(QStringLiteral("\\b(today|tonight|tomorrow|day after tomorrow)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (auto it = relative.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString w = m.captured(1).toLower();
        add(m, today.addDays(w == QLatin1String("tomorrow") ? 1 : w.startsWith(QLatin1String("day after")) ? 2 : 0));
    }
    static const QRegularExpression weekday(QStringLiteral("\\b(?:(next|this|on)\\s+)?%1\\b").arg(QLatin1String(weekdayPattern)),
                                            QRegularExpression::CaseInsensitiveOption);
    for (auto it = weekday.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int target = weekdayNumber(m.captured(2));
        // Days until that weekday, 0 when it is today: from a Friday (5), Monday (1) gives (1 - 5
        // + 7) % 7 = 3. "next" changes the result only when it would be today, so "next Monday" is
        // also 3 days off.
        int ahead = (target - today.dayOfWeek() + 7) % 7;
        if (m.captured(1).compare(QLatin1String("next"), Qt::CaseInsensitive) == 0 && ahead == 0)
            ahead = 7;
        // A weekday right before a written date belongs to that date.
        bool partOfDate = false;
        // A gap of two characters leaves room for the comma and space in "Friday, 27 November".
        for (const Found &f : found)
            if (f.position >= m.capturedEnd(0) && f.position - m.capturedEnd(0) <= 2)
                partOfDate = true;
        if (!partOfDate)
            add(m, today.addDays(ahead));
        else
            found.append({m.capturedStart(0), m.capturedLength(0), QDate()}); // joined below
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.position < b.position; });
    // Join a weekday with the date it names, and drop overlaps.
    QList<Found> joined;
    for (const Found &f : found) {
        // Widens the weekday's entry over the date: a weekday at 0 and a date at 8 with length 11
        // become one find of length 8 + 11 - 0 = 19. The written date decides the day; the weekday
        // is not compared with it.
        if (!joined.isEmpty() && !joined.last().day.isValid() && f.day.isValid()) {
            Found &w = joined.last();
            w.length = f.position + f.length - w.position;
            w.day = f.day;
            continue;
        }
        // Of two overlapping finds, the one that begins earlier in the text stays.
        if (!joined.isEmpty() && f.position < joined.last().position + joined.last().length)
            continue;
        joined.append(f);
    }
    joined.removeIf([](const Found &f) { return !f.day.isValid(); });
    return joined;
}

// Makes a 24-hour time from the written parts: 12 pm stays 12, 12 am becomes 0, and "p.m." counts
// as "pm". With `guess`, an unmarked hour from 1 to 7 moves to the afternoon, so 3 gives 15:00
// while 8 stays 8:00. Hours past 23 or minutes past 59 give none.
std::optional<QTime> clock(const QString &h, const QString &m, const QString &ampm, bool guess)
{
    int hour = h.toInt();
    const int minute = m.isEmpty() ? 0 : m.toInt();
    const QString p = ampm.toLower().remove(QLatin1Char('.'));
    if (p == QLatin1String("pm") && hour < 12)
        hour += 12;
    else if (p == QLatin1String("am") && hour == 12)
        hour = 0;
    else if (p.isEmpty() && guess && hour >= 1 && hour <= 7)
        hour += 12; // "at 3" is a meeting in the afternoon
    const QTime t(hour, minute);
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

QList<FoundTime> times(const QString &text)
{
    QList<FoundTime> found;
    // Ranges are found first so that the single pass can skip the numbers they cover. A mark after
    // the end time is required, which keeps a bare "3-4" from being read as times.
    static const QRegularExpression range(
        QStringLiteral("\\b(\\d{1,2})(?:[:.](\\d{2}))?\\s*(am|pm|a\\.m\\.|p\\.m\\.)?\\s*(?:-|\\x{2013}|to)\\s*(\\d{1,2})(?:[:.](\\d{2}))?\\s*(am|pm|a\\.m\\.|p\\.m\\.)"),
        QRegularExpression::CaseInsensitiveOption);
    // The look-ahead at the end refuses a number followed by a digit, slash or hyphen, such as the
    // 27 and the 11 of 27/11/2026.
    static const QRegularExpression single(
        QStringLiteral("(?:\\bat\\s+)?\\b(\\d{1,2})(?:([:.])(\\d{2}))?\\s*(am|pm|a\\.m\\.|p\\.m\\.)?(?![\\d/-])"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression words(QStringLiteral("\\b(?:at\\s+)?(noon|midnight)\\b"), QRegularExpression::CaseInsensitiveOption);
    for (auto it = range.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString endMark = m.captured(6);
        // The start borrows the end's mark when it has none: "3-4 pm" is 15:00 to 16:00, a
        // duration of 3600. An end not later than the start leaves the duration at 0.
        const auto from = clock(m.captured(1), m.captured(2), m.captured(3).isEmpty() ? endMark : m.captured(3), false);
        const auto to = clock(m.captured(4), m.captured(5), endMark, false);
        if (from && to)
            found.append({m.capturedStart(0), m.capturedLength(0), *from, double(from->secsTo(*to) > 0 ? from->secsTo(*to) : 0)});
    }
    for (auto it = single.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const bool hasAt = m.captured(0).startsWith(QLatin1String("at"), Qt::CaseInsensitive);
        const bool hasMinutes = !m.captured(3).isEmpty();
        const bool hasMark = !m.captured(4).isEmpty();
        // A bare number is a time only after "at" or with minutes or a mark.
        if (!hasAt && !hasMinutes && !hasMark)
            continue;
        // Two stretches overlap when each begins before the other ends.
        if (std::any_of(found.begin(), found.end(), [&](const FoundTime &f) {
                return m.capturedStart(0) < f.position + f.length && f.position < m.capturedEnd(0);
            }))
            continue;
        // The afternoon guess applies to "at" with a bare hour; with minutes written, "at 3:15"
        // stays 3:15.
        if (const auto t = clock(m.captured(1), m.captured(3), m.captured(4), hasAt && !hasMinutes))
            found.append({m.capturedStart(0), m.capturedLength(0), *t, 0});
    }
    for (auto it = words.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found.append({m.capturedStart(0), m.capturedLength(0), m.captured(1).toLower() == QLatin1String("noon") ? QTime(12, 0) : QTime(0, 0), 0});
    }
    std::sort(found.begin(), found.end(), [](const FoundTime &a, const FoundTime &b) { return a.position < b.position; });
    return found;
}

bool near(const QString &text, qsizetype from, qsizetype to)
{
    // Pieces that overlap or stand in the other order are refused, so the caller can try both
    // orders.
    if (to < from)
        return false;
    // The gap must be blank or one of these joiners. The patterns for single times take in a
    // leading "at" themselves, but a range does not, so in "tomorrow at 3-4 pm" the "at" is left
    // in the gap.
    const QString between = text.mid(from, to - from).trimmed().toLower();
    return between.isEmpty() || between == QLatin1String(",") || between == QLatin1String("at") || between == QLatin1String(", at")
        || between == QLatin1String("-") || between == QLatin1String("\u2013") || between == QLatin1String("on")
        || between == QLatin1String("from");
}

} // namespace

QList<DateDetector::Match> DateDetector::matches(const QString &text, Date now, const CalendarContext &calendar)
{
    const QDate today = calendar.dayOf(now);
    QList<Found> ds = dates(text, today);
    QList<FoundTime> ts = times(text);
    QList<bool> usedTime(ts.size(), false);
    QList<Match> out;
    for (const Found &d : ds) {
        Match m{d.position, d.length, Date(), 0};
        // Noon stands when no time adjoins the date.
        QTime time(12, 0);
        // Takes the first free time beside the date, in text order, and marks it so that it serves
        // no second date and does not return below as a time alone. In "tomorrow at 3 pm" the date
        // covers 0 to 8 and the time 9 to 16 with a blank between, giving one match of length 16
        // at 15:00.
        for (int i = 0; i < ts.size(); ++i) {
            if (usedTime[i])
                continue;
            const FoundTime &t = ts[i];
            const bool after = near(text, d.position + d.length, t.position);
            const bool before = near(text, t.position + t.length, d.position);
            if (after || before) {
                usedTime[i] = true;
                time = t.time;
                m.duration = t.duration;
                const qsizetype start = std::min(d.position, t.position);
                const qsizetype end = std::max(d.position + d.length, t.position + t.length);
                m.position = start;
                m.length = end - start;
                break;
            }
        }
        if (auto at = calendar.at(d.day, time))
            m.date = *at, out.append(m);
    }
    // A time alone is today's (tomorrow's when it has passed).
    for (int i = 0; i < ts.size(); ++i) {
        if (usedTime[i])
            continue;
        const FoundTime &t = ts[i];
        auto at = calendar.at(today, t.time);
        // A time equal to `now` still counts as today's.
        if (at && *at < now)
            at = calendar.at(today.addDays(1), t.time);
        if (at)
            out.append({t.position, t.length, *at, t.duration});
    }
    // Matches with a date were added before the lone times, so text order is restored here.
    std::sort(out.begin(), out.end(), [](const Match &a, const Match &b) { return a.position < b.position; });
    return out;
}

} // namespace qb
