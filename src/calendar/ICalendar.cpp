/*
 * Turns iCalendar bytes into a tree of components and properties, and reads property values as
 * text, addresses, durations, UTC offsets and instants. Bytes go through unfolding, then decoding,
 * then the component parser; that parser doesn't join folded lines itself, so unfolding has to
 * come first. Values stay raw and escaped in the tree until a reader converts them. Dates are
 * first split into plain clock fields, then placed in a zone: a system zone if the name is known,
 * otherwise an offset worked out from the calendar's own zone definition. Input that can't be read
 * gives nullopt or is passed over, and no state is kept between calls.
 */
#include "calendar/ICalendar.h"

#include "calendar/RecurrenceRule.h"
#include "mail/text/WindowsZones.h"
#include "platform/calendarstore/WallClock.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <limits>

namespace qb::ICalendar {

namespace {

// ASCII digits only, since QChar::isDigit would also take digits of other scripts. An empty view
// is not digits, so callers need no separate check for it.
bool isDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Windows-1252 where it differs from Latin-1; 0 where it has no character.
const char16_t cp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a byte's value is already its Unicode code point, so only that range needs
// the table.
std::optional<QString> fromWindows1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const uchar b = uchar(ch);
        if (b >= 0x80 && b < 0xA0) {
            const char16_t c = cp1252High[b - 0x80];
            // One byte without a character rejects the whole text, and decode() then falls back to
            // UTF-8 with replacement characters.
            if (c == 0)
                return std::nullopt;
            out.append(QChar(c));
        } else {
            out.append(QChar(b));
        }
    }
    return out;
}

// Whether at least one well-formed multi-byte UTF-8 sequence occurs.
bool holdsUtf8Sequence(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x80)
            continue;
        int length = 0;
        uchar low = 0x80, high = 0xBF; // the second byte's range
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // The narrowed ranges follow the UTF-8 standard: after E0 and F0 they shut out
            // overlong forms, after ED the surrogates, and after F4 code points above U+10FFFF.
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }
        // This also keeps the reads below within the array. After a failed try the loop moves on
        // by one byte, not by the whole length, so a good sequence that starts inside a broken one
        // is still found.
        if (length == 0 || i + length > n)
            continue;
        bool whole = uchar(bytes[i + 1]) >= low && uchar(bytes[i + 1]) <= high;
        for (int k = 2; whole && k < length; ++k)
            whole = uchar(bytes[i + k]) >= 0x80 && uchar(bytes[i + k]) <= 0xBF;
        if (whole)
            return true;
    }
    return false;
}

} // namespace

// The length cap doesn't rule out overflow: "9999999999" has 10 characters and passes it, but
// toInt then reports failure and the result is nullopt.
std::optional<int> integer(QStringView text)
{
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Joins folded lines by dropping a line break together with the one space or tab after it. It
// works on bytes, before decoding, because a fold may fall inside a multi-byte character, whose
// halves must meet again before UTF-8 is read.
QByteArray unfold(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\n' && i + 1 < n && (bytes[i + 1] == ' ' || bytes[i + 1] == '\t')) {
            ++i;
            continue;
        }
        if (c == '\r' && i + 2 < n && bytes[i + 1] == '\n' && (bytes[i + 2] == ' ' || bytes[i + 2] == '\t')) {
            i += 2;
            continue;
        }
        out.append(c);
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    QString text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8(bytes);
    // A stray bad byte in UTF-8 text costs only that byte; the whole object
    // is read as Windows-1252 only when nothing in it is UTF-8.
    if (utf8.hasError()) {
        // Stays empty when the text holds some real UTF-8, or when a byte has no Windows-1252
        // character; both cases take the lossy UTF-8 reading.
        std::optional<QString> latin;
        if (!holdsUtf8Sequence(bytes))
            latin = fromWindows1252(bytes);
        text = latin ? *latin : QString::fromUtf8(bytes); // invalid sequences become U+FFFD
    }
    // A byte order mark left in front would become part of the first property's name, as trimming
    // doesn't remove it, and the first BEGIN would go unrecognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Splits one unfolded line into name, parameters and value. For DTSTART;TZID="A:B":20260301T090000
// the name is DTSTART, TZID is A:B, and the value is all that follows the colon after the quote.
// Names are upper-cased so that lookups can compare exactly; values keep their case and escapes.
std::optional<Property> Property::parse(QStringView line)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n && line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':'))
        ++i;
    if (i >= n)
        return std::nullopt;
    Property p;
    p.name = line.left(i).trimmed().toString().toUpper();
    if (p.name.isEmpty())
        return std::nullopt;
    while (i < n) {
        const QChar c = line[i];
        if (c == QLatin1Char(':')) {
            p.value = line.mid(i + 1).toString();
            return p;
        }
        if (c != QLatin1Char(';'))
            return std::nullopt; // right after a closing quote
        ++i;
        const qsizetype nameStart = i;
        while (i < n && line[i] != QLatin1Char('=') && line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':'))
            ++i;
        const QString paramName = line.mid(nameStart, i - nameStart).trimmed().toString().toUpper();
        QStringList values;
        if (i < n && line[i] == QLatin1Char('=')) {
            ++i;
            for (;;) {
                // Inside quotes the characters , ; and : are plain text, so the scan jumps
                // straight to the closing quote.
                if (i < n && line[i] == QLatin1Char('"')) {
                    const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
                    if (close < 0)
                        return std::nullopt; // an unclosed quote
                    values.append(line.mid(i + 1, close - i - 1).toString());
                    i = close + 1;
                } else {
                    const qsizetype start = i;
                    while (i < n && line[i] != QLatin1Char(',') && line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':'))
                        ++i;
                    values.append(line.mid(start, i - start).toString());
                }
                if (i < n && line[i] == QLatin1Char(',')) {
                    ++i;
                    continue;
                }
                break;
            }
        }
        // Several values of one parameter are joined with commas, so a comma that stood inside
        // quotes can no longer be told from a separator. A parameter without "=" is stored with an
        // empty value.
        if (!paramName.isEmpty())
            p.parameters.insert(paramName, values.join(QLatin1Char(',')));
    }
    return std::nullopt; // ended before the value's colon
}

// Builds the tree with a stack of open components: BEGIN pushes, END pops the innermost one
// whatever name it carries, and other lines go to the component on top. Lines that don't parse are
// ignored, as are properties outside a component.
QList<Component> components(const QString &text)
{
    QList<Component> result;
    QList<Component> stack;
    int skipped = 0; // components too deep, or beyond the limit, are passed over whole
    int made = 0;
    int propertyCount = 0;
    auto close = [&] {
        // Moved out before the pop, which destroys the stack's element. The parent is looked up
        // only afterwards, when it has become the new top.
        Component c = std::move(stack.back());
        stack.removeLast();
        if (stack.isEmpty())
            result.append(std::move(c));
        else
            stack.back().components.append(std::move(c));
    };
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        // A line ends at CRLF, or a bare LF; a lone CR is part of the value,
        // so that it can't start a property of its own.
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = n;
        const qsizetype next = end + 1;
        if (end > pos && text[end - 1] == QLatin1Char('\r'))
            --end;
        const QStringView line = QStringView(text).mid(pos, end - pos);
        pos = next;
        if (line.isEmpty() || line.size() > maxLineLength)
            continue;
        const auto p = Property::parse(line);
        if (!p)
            continue;
        if (p->name == QLatin1String("BEGIN")) {
            // A BEGIN within a skipped component is counted too, so that its END is matched with
            // it. With two nested skipped components the count goes 1, 2, 1, 0, and the next END
            // closes the parent as it should.
            if (skipped > 0 || stack.size() >= maxDepth || made >= maxComponents) {
                ++skipped;
                continue;
            }
            ++made;
            stack.append(Component{p->value.trimmed().toUpper(), {}, {}});
        } else if (p->name == QLatin1String("END")) {
            if (skipped > 0)
                --skipped;
            else if (!stack.isEmpty())
                close();
        } else if (skipped == 0 && !stack.isEmpty() && propertyCount < maxProperties) {
            // The count runs over the whole text, not per component. Once the limit is reached
            // further properties are dropped, but BEGIN and END still shape the tree.
            ++propertyCount;
            stack.back().properties.append(*p);
        }
    }
    // Components still open when the text ends are kept with what they hold, the innermost joining
    // its parent first.
    while (!stack.isEmpty())
        close();
    return result;
}

// The first match wins, and `name` must be in upper case, as parse() stores it. The pointer leads
// into `list`, so it is good only while that list lives unchanged.
const Property *property(const QString &name, const QList<Property> &list)
{
    for (const Property &p : list)
        if (p.name == name)
            return &p;
    return nullptr;
}

QList<Property> properties(const QString &name, const QList<Property> &list)
{
    QList<Property> found;
    for (const Property &p : list)
        if (p.name == name)
            found.append(p);
    return found;
}

// Works in one pass from left to right, so an escaped backslash can't pair with the letter after
// it: \\n gives a backslash and an n, while \n gives a line break. Any other escaped character
// stands for itself.
QString unescape(const QString &value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        // A lone backslash at the very end escapes nothing and is dropped.
        if (i + 1 >= value.size())
            break;
        const QChar next = value[++i];
        out.append(next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next);
    }
    return out;
}

// A property that is absent and one that is blank after unescaping and trimming look the same to
// the caller: both give nullopt.
std::optional<QString> text(const QString &name, const QList<Property> &list)
{
    const Property *p = property(name, list);
    if (!p)
        return std::nullopt;
    const QString t = unescape(p->value).trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

namespace {

// The one address a mailto URI names: its query (headers, bodies, files
// to attach) is no part of it, and anything but one address is none.
QString oneAddress(const QString &value)
{
    QString a = value.trimmed();
    if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        a = a.mid(7);
        // The query is cut off before percent-decoding, so that an encoded question mark inside
        // the address isn't taken for the start of a query.
        if (const qsizetype query = a.indexOf(QLatin1Char('?')); query >= 0)
            a.truncate(query);
        a = QUrl::fromPercentEncoding(a.toUtf8()).trimmed();
    }
    // The parsed address must equal the whole input and carry no name; this is what turns away
    // lists and text around an address.
    const auto parsed = MailAddress::parse(a);
    return parsed && parsed->email == a && parsed->name.isEmpty() ? a : QString();
}

} // namespace

// The value comes first, and the EMAIL parameter is tried only when the value holds no single
// address. Without either there is no result, even if CN gives a name.
std::optional<MailAddress> address(const QHash<QString, QString> &parameters, const QString &value)
{
    QString a = oneAddress(value);
    if (a.isEmpty())
        a = oneAddress(parameters.value(QStringLiteral("EMAIL")));
    if (a.isEmpty())
        return std::nullopt;
    QString name = parameters.value(QStringLiteral("CN")).trimmed();
    // A display name that only repeats the address tells nothing, so it is left empty.
    if (name.compare(a, Qt::CaseInsensitive) == 0)
        name.clear();
    return MailAddress(name, a);
}

// Days and seconds are summed apart, so that a caller can treat a day as a calendar day and not as
// 86400 seconds. "-P1DT2H" gives days -1 and seconds -7200; "P2W" gives 14 days; "PT1H30M" gives
// 5400 seconds.
std::optional<Duration> duration(const QString &raw)
{
    QString v = raw.trimmed().toUpper();
    qint64 sign = 1;
    if (v.startsWith(QLatin1Char('-'))) {
        sign = -1;
        v.remove(0, 1);
    } else if (v.startsWith(QLatin1Char('+'))) {
        v.remove(0, 1);
    }
    if (v.size() < 2 || v[0] != QLatin1Char('P'))
        return std::nullopt;
    Duration d;
    bool timePart = false;
    bool designated = false;
    QString pending;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c.isDigit() && c.unicode() < 128) {
            pending.append(c);
            continue;
        }
        if (c == QLatin1Char('T')) {
            timePart = true;
            continue;
        }
        // A designator needs a number before it, and 12 digits at most keep toLongLong within
        // range.
        if (pending.isEmpty() || pending.size() > 12)
            return std::nullopt;
        const qint64 number = pending.toLongLong();
        pending.clear();
        qint64 factor = 0;
        qint64 *target = nullptr;
        // The T decides which designators are allowed: W and D before it, H, M and S after it. An
        // M before the T, which would mean months, is therefore rejected.
        if (!timePart && c == QLatin1Char('W')) {
            factor = 7;
            target = &d.days;
        } else if (!timePart && c == QLatin1Char('D')) {
            factor = 1;
            target = &d.days;
        } else if (timePart && c == QLatin1Char('H')) {
            factor = 3600;
            target = &d.seconds;
        } else if (timePart && c == QLatin1Char('M')) {
            factor = 60;
            target = &d.seconds;
        } else if (timePart && c == QLatin1Char('S')) {
            factor = 1;
            target = &d.seconds;
        } else {
            return std::nullopt;
        }
        // Repeated designators add up, so both the product and the running sum are checked for
        // overflow.
        qint64 part = 0;
        if (__builtin_mul_overflow(number, factor, &part) || __builtin_add_overflow(*target, part, target))
            return std::nullopt;
        designated = true;
    }
    // Rejects digits left without a designator, as in "P5", and forms without a number, as in
    // "PT".
    if (!pending.isEmpty() || !designated)
        return std::nullopt;
    // The sign covers the whole duration. It is applied last, to sums of non-negative parts, so
    // negating them can't overflow.
    d.days *= sign;
    d.seconds *= sign;
    return d;
}

// Here a day does count as 86400 seconds. Both bounds are inclusive, and a total too large for 64
// bits counts as outside. With a limit of 86400, one day passes and one day and one second does
// not.
bool durationWithin(const Duration &d, qint64 limit)
{
    qint64 days = 0;
    qint64 total = 0;
    if (__builtin_mul_overflow(d.days, qint64(86400), &days) || __builtin_add_overflow(days, d.seconds, &total))
        return false;
    return total >= -limit && total <= limit;
}

// Splits the text into fields without checking their ranges: month 13 gets through here and is
// refused when dateIn() builds the date. "20260301T0930Z" gives 2026, 3, 1, 9, 30, second 0,
// marked as UTC.
std::optional<WallClock> WallClock::parse(const QString &raw)
{
    QString t = raw.trimmed().toUpper();
    WallClock w;
    if (t.endsWith(QLatin1Char('Z'))) {
        w.isUTC = true;
        t.chop(1);
    }
    const QStringList pieces = t.split(QLatin1Char('T'));
    if (pieces.first().size() != 8 || !isDigits(pieces.first()))
        return std::nullopt;
    w.year = pieces.first().left(4).toInt();
    w.month = pieces.first().mid(4, 2).toInt();
    w.day = pieces.first().mid(6, 2).toInt();
    if (pieces.size() >= 2) {
        w.hasTime = true;
        const QString &time = pieces[1];
        if (time.size() < 4 || !isDigits(time))
            return std::nullopt;
        w.hour = time.left(2).toInt();
        w.minute = time.mid(2, 2).toInt();
        w.second = time.size() >= 6 ? time.mid(4, 2).toInt() : 0;
    }
    return w;
}

// Tries the name as a Windows zone name, then as a system id, then by its tail, since some
// calendars put a path of their own before the id.
std::optional<QTimeZone> systemZone(const QString &value)
{
    if (auto iana = ianaZoneForWindowsName(value))
        if (auto z = wallclock::zoneNamed(*iana))
            return z;
    if (!value.contains(QLatin1Char(' ')))
        if (QTimeZone::isTimeZoneIdAvailable(value.toUtf8()))
            return QTimeZone(value.toUtf8());
    const QStringList pieces = value.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    auto known = [](const QString &id) -> std::optional<QTimeZone> {
        if (QTimeZone::isTimeZoneIdAvailable(id.toUtf8()))
            return QTimeZone(id.toUtf8());
        return std::nullopt;
    };
    // The longer tail goes first, for ids of three parts such as America/Argentina/Buenos_Aires.
    // For "/x/y/Europe/Paris" the tail y/Europe/Paris is unknown, and the next step finds
    // Europe/Paris.
    if (pieces.size() >= 4)
        if (auto z = known(pieces.mid(pieces.size() - 3).join(QLatin1Char('/'))))
            return z;
    if (pieces.size() >= 3)
        if (auto z = known(pieces.mid(pieces.size() - 2).join(QLatin1Char('/'))))
            return z;
    return std::nullopt;
}

// The sign is required, and the digits are HHMM or HHMMSS. "-0530" gives -(5 * 3600 + 30 * 60) =
// -19800 seconds.
std::optional<int> utcOffset(const QString &raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty() || (t[0] != QLatin1Char('+') && t[0] != QLatin1Char('-')))
        return std::nullopt;
    const QString rest = t.mid(1);
    if ((rest.size() != 4 && rest.size() != 6) || !isDigits(rest))
        return std::nullopt;
    const int seconds = rest.left(2).toInt() * 3600 + rest.mid(2, 2).toInt() * 60 + (rest.size() == 6 ? rest.mid(4, 2).toInt() : 0);
    return t[0] == QLatin1Char('-') ? -seconds : seconds;
}

namespace {

// The point where clock fields become an instant and impossible dates or times are turned away. It
// doesn't look at isUTC, so the caller must pass the right zone; a date without a time reads as
// midnight.
std::optional<Date> dateIn(const WallClock &w, const QTimeZone &zone)
{
    const QDate day = w.date();
    const QTime time = w.hasTime ? w.time() : QTime(0, 0);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return wallclock::instant(day, time, zone);
}

} // namespace

// Reads the digits as wall time in `zone` even when the text ends in Z.
std::optional<Date> wallDate(const QString &text, const QTimeZone &zone)
{
    auto w = WallClock::parse(text);
    if (!w)
        return std::nullopt;
    w->isUTC = false;
    return dateIn(*w, zone);
}

// Finds the day in `year` on which a yearly zone rule takes effect, using its first month and
// first weekday. The result is the wall time set down as if it were UTC, so it may be compared
// only with instants made the same way, as zoneOffset() does.
std::optional<Date> onset(const RecurrenceRule &rule, int year, const WallClock &start)
{
    if (rule.months.isEmpty())
        return std::nullopt;
    const int month = rule.months.first();
    const QDate first(year, month, 1);
    if (!first.isValid())
        return std::nullopt;
    const int n = first.daysInMonth();
    // Qt counts Monday as 1 to Sunday as 7; this shifts it to Sunday 1 to Saturday 7, the
    // numbering the weekday comparison below relies on.
    const int w = first.dayOfWeek() % 7 + 1; // 1 Sunday
    int day = 0;
    if (!rule.days.isEmpty()) {
        QList<int> candidates;
        for (int d = 1; d <= n; ++d)
            if (((w - 2 + d) % 7 + 7) % 7 + 1 == rule.days.first().weekday)
                candidates.append(d);
        std::optional<int> position = rule.days.first().ordinal;
        if (!position && !rule.setPositions.isEmpty())
            position = rule.setPositions.first();
        if (position) {
            // A negative position counts from the end. In March 2026 the Sundays are 1, 8, 15, 22
            // and 29: position 2 gives index 1, the 8th, and -1 gives index 5 - 1 = 4, the 29th.
            // Position 0 lands past the end and is refused.
            const qsizetype index = *position >= 1 ? *position - 1 : candidates.size() + *position;
            if (index < 0 || index >= candidates.size())
                return std::nullopt;
            day = candidates.at(index);
        } else {
            // With no position, the month days narrow the choice: a Sunday among days 8 to 14 is
            // the first candidate found in that list.
            for (int c : candidates)
                if (rule.monthDays.contains(c)) {
                    day = c;
                    break;
                }
            if (day == 0)
                return std::nullopt;
        }
    } else if (!rule.monthDays.isEmpty()) {
        const int m = rule.monthDays.first();
        // Negative days count back from the month's end: -1 in a month of 31 days gives 31 - 1 + 1
        // = 31. Day 0 gives 32, which the validity check below refuses.
        day = m >= 1 ? m : n + m + 1;
    } else {
        return std::nullopt;
    }
    const QDate d(year, month, day);
    if (!d.isValid())
        return std::nullopt;
    // QTime doesn't accept second 60, so a leap second is lowered to 59.
    return wallclock::instant(d, QTime(start.hour, start.minute, std::min(start.second, 59)), QTimeZone::utc());
}

// Picks the offset in force at `clock` from a zone definition's STANDARD and DAYLIGHT parts: the
// part with the latest onset not after the clock wins. The clock, the starts and the onsets are
// all wall times set down as UTC, so they can be compared before the offset is known.
std::optional<int> zoneOffset(const QList<Component> &observances, const WallClock &clock)
{
    const auto target = dateIn(WallClock{clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second, clock.hasTime, false},
                               QTimeZone::utc());
    if (!target)
        return std::nullopt;
    const int year = clock.year;
    std::optional<std::pair<Date, int>> latest, earliest;
    for (const Component &o : observances) {
        if ((o.name != QLatin1String("STANDARD") && o.name != QLatin1String("DAYLIGHT")) || o.properties.isEmpty())
            continue;
        const Property *to = property(QStringLiteral("TZOFFSETTO"), o.properties);
        const auto after = to ? utcOffset(to->value) : std::nullopt;
        if (!after)
            continue;
        const Property *dtstart = property(QStringLiteral("DTSTART"), o.properties);
        const auto startClock = dtstart ? WallClock::parse(dtstart->value) : std::nullopt;
        const auto start = startClock ? dateIn(WallClock{startClock->year, startClock->month, startClock->day, startClock->hour,
                                                          startClock->minute, startClock->second, startClock->hasTime, false},
                                               QTimeZone::utc())
                                      : std::nullopt;
        if (!start)
            continue;
        QList<Date> onsets{*start};
        if (const Property *rrule = property(QStringLiteral("RRULE"), o.properties)) {
            const auto rule = RecurrenceRule::parse(rrule->value, [](const QString &t) { return wallDate(t, QTimeZone::utc()); });
            // The previous year is needed because early in a year the last change lies in the year
            // before: for 15 January 2026, an onset in November 2025 decides. Onsets before the
            // part's own start or after its UNTIL don't count.
            if (rule && rule->frequency == RecurrenceRule::Frequency::yearly)
                for (int y : {year - 1, year})
                    if (auto on = onset(*rule, y, *startClock); on && !(*on < *start) && (!rule->until || !(*on > *rule->until)))
                        onsets.append(*on);
        }
        for (Date on : onsets)
            if (!(on > *target) && (!latest || on > latest->first))
                latest = std::pair<Date, int>(on, *after);
        // Remembered for clocks before every onset: the earliest part's offset from before its
        // change applies there, or its own offset if the former is missing.
        if (!earliest || *start < earliest->first) {
            const Property *from = property(QStringLiteral("TZOFFSETFROM"), o.properties);
            const auto before = from ? utcOffset(from->value) : std::nullopt;
            earliest = std::pair<Date, int>(*start, before.value_or(*after));
        }
    }
    if (latest)
        return latest->second;
    if (earliest)
        return earliest->second;
    return std::nullopt;
}

// System zones come before the calendar's own definition. A zone built from the definition has the
// fixed offset of this one clock time, so it must not be reused for another date, which may fall
// on the other side of a change.
std::optional<QTimeZone> zone(const QString &tzid, const WallClock &clock, const Zones &zones)
{
    const QString id = tzid.trimmed();
    if (auto z = systemZone(id))
        return z;
    const auto definition = zones.definitions.constFind(id);
    if (definition == zones.definitions.constEnd())
        return std::nullopt;
    const auto offset = zoneOffset(definition->components, clock);
    if (!offset || std::abs(*offset) > 14 * 3600)
        return std::nullopt;
    QTimeZone fixed(*offset);
    return fixed.isValid() ? std::optional<QTimeZone>(fixed) : std::nullopt;
}

// The forms are tried in order: a plain date, a UTC time, a time with a TZID, and a time without a
// zone. The last member of the result is set only when the value itself settled the zone.
std::optional<Time> time(const Property &property, const Zones &zones)
{
    const auto w = WallClock::parse(property.value);
    if (!w)
        return std::nullopt;
    if (property.parameters.value(QStringLiteral("VALUE")).toUpper() == QLatin1String("DATE") || !w->hasTime) {
        auto d = dateIn(*w, zones.local);
        if (!d)
            return std::nullopt;
        return Time{*d, true, std::nullopt};
    }
    if (w->isUTC) {
        auto d = dateIn(*w, QTimeZone::utc());
        if (!d)
            return std::nullopt;
        return Time{*d, false, QTimeZone::utc()};
    }
    if (property.parameters.contains(QStringLiteral("TZID")))
        if (auto z = zone(property.parameters.value(QStringLiteral("TZID")), *w, zones)) {
            auto d = dateIn(*w, *z);
            if (!d)
                return std::nullopt;
            return Time{*d, false, *z};
        }
    // A TZID that can't be resolved ends up here too: the time is read in the local zone, and the
    // result names no zone.
    auto d = dateIn(*w, zones.local);
    if (!d)
        return std::nullopt;
    return Time{*d, false, std::nullopt};
}

std::optional<Date> untilDate(const QString &text, const std::optional<QTimeZone> &startZone, const Zones &zones)
{
    auto w = WallClock::parse(text);
    if (!w)
        return std::nullopt;
    if (w->isUTC)
        return dateIn(*w, QTimeZone::utc());
    // A bare date as the end takes in that whole day, so an occurrence at 15:00 on it still falls
    // before the limit of 23:59:59.
    if (!w->hasTime) {
        w->hasTime = true;
        w->hour = 23;
        w->minute = 59;
        w->second = 59;
    }
    return dateIn(*w, startZone.value_or(zones.local));
}

} // namespace qb::ICalendar
