/*
 * Reads and writes the Date header. parseDateHeader trims the value, tries the quick parser for
 * the common form and passes whatever that one declines to GMime. The quick parser answers only
 * when it has recognised every part up to the zone, so declining costs time but no dates. Both
 * parsers return the sender's local time with its UTC offset, and formatDateHeader writes that
 * same form.
 */
#include "platform/mime/DateHeader.h"

#include "platform/mime/GMimeSupport.h"

#include <QLocale>

namespace qb::mime {
namespace {

// The form nearly every mailer writes, "Tue, 15 Dec 2026 10:00:00 +0100 (CET)",
// read without GMime's allocations: a FETCH of many envelopes reads one date
// each. Anything else (two-digit years, zone names, odd offsets) is left to
// GMime, so both give the same answer wherever this one answers.
std::optional<QDateTime> parseCommonDate(QByteArrayView t)
{
    qsizetype i = 0;
    auto skipWs = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
            ++i;
    };
    // Takes at most maxDigits digits and stops behind them; callers needing an exact width compare
    // i with its earlier value, as the year and the zone do.
    auto num = [&](int maxDigits, int &out) {
        const qsizetype start = i;
        int n = 0;
        while (i < t.size() && i - start < maxDigits && t[i] >= '0' && t[i] <= '9')
            n = n * 10 + (t[i++] - '0');
        out = n;
        return i > start;
    };
    skipWs();
    // A comma in fourth place marks a weekday, which is skipped unread; "15 Dec 2026" has none
    // there and starts at the day.
    if (i + 4 <= t.size() && t[i + 3] == ',') {
        i += 4;
        skipWs();
    }
    int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
    if (!num(2, day))
        return std::nullopt;
    skipWs();
    if (i + 3 > t.size())
        return std::nullopt;
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    int month = 0;
    for (int k = 0; k < 12 && !month; ++k)
        if (t.sliced(i, 3).compare(QByteArrayView(months[k], 3), Qt::CaseInsensitive) == 0)
            month = k + 1;
    if (!month)
        return std::nullopt;
    i += 3;
    if (i >= t.size() || (t[i] != ' ' && t[i] != '\t'))
        return std::nullopt; // "Decem..." or "Dec2026": GMime's business
    skipWs();
    const qsizetype yearStart = i;
    if (!num(4, year) || i - yearStart != 4)
        return std::nullopt;
    skipWs();
    // The bounds test guards t[i++], which also consumes the colon.
    if (!num(2, hh) || i >= t.size() || t[i++] != ':' || !num(2, mm))
        return std::nullopt;
    if (i < t.size() && t[i] == ':') {
        ++i;
        if (!num(2, ss))
            return std::nullopt;
    }
    // A blank must end the time, so "10:00:00+0100", a third digit of seconds or a missing zone is
    // left to GMime.
    if (i >= t.size() || (t[i] != ' ' && t[i] != '\t'))
        return std::nullopt;
    skipWs();
    int offset = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        const int sign = t[i] == '-' ? -1 : 1;
        ++i;
        const qsizetype zs = i;
        int z = 0;
        // Read as one number, "+0575" has 75 minutes and is declined, as is anything above 1400.
        if (!num(4, z) || i - zs != 4 || z % 100 >= 60 || z > 1400)
            return std::nullopt;
        if (i < t.size() && t[i] != ' ' && t[i] != '\t' && t[i] != '(')
            return std::nullopt; // "+01000": not a zone this path can vouch for
        // "-0330" gives z = 330, so -(3 * 3600 + 30 * 60) = -12600 seconds.
        offset = sign * ((z / 100) * 3600 + (z % 100) * 60);
    } else {
        const QByteArrayView zone = t.sliced(i);
        auto isZone = [&](QByteArrayView name) {
            // The name must end the text or be followed by a space. "UTC" begins with "UT" but
            // fails that test there and matches its own entry, and "GMT+1" matches none.
            return zone.startsWith(name) && (zone.size() == name.size() || zone[name.size()] == ' ');
        };
        if (!isZone("GMT") && !isZone("UT") && !isZone("UTC"))
            return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hh, mm, ss);
    // Digits alone allow 31 Feb or 25:00, which Qt marks invalid here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

std::optional<QDateTime> parseWithGMime(QByteArrayView value)
{
    QByteArray z = value.toByteArray();
    // GMime takes a C string; a NUL inside would cut the date short.
    z.replace('\0', ' ');
    detail::ensureGMime();
    GDateTime *dt = g_mime_utils_header_decode_date(z.constData());
    if (!dt)
        return std::nullopt;
    const qint64 secs = g_date_time_to_unix(dt);
    // The offset comes in microseconds: 3600000000 / 1000000 = 3600 seconds for +0100. dt may be
    // released only after this read.
    const int offset = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    g_date_time_unref(dt);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
}

} // namespace

std::optional<QDateTime> parseDateHeader(QByteArrayView value)
{
    const QByteArrayView trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (auto d = parseCommonDate(trimmed))
        return d;
    return parseWithGMime(trimmed);
}

namespace detail {
// Trims and rejects empty input as parseDateHeader does, but skips the quick parser.
std::optional<QDateTime> parseDateHeaderWithGMime(QByteArrayView value)
{
    const QByteArrayView trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return parseWithGMime(trimmed);
}
} // namespace detail

QByteArray formatDateHeader(const QDateTime &whenIn)
{
    // An invalid time is replaced by the present one, so the result is always a full date.
    const QDateTime when = whenIn.isValid() ? whenIn : QDateTime::currentDateTime();
    const int offset = when.offsetFromUtc() / 60;
    // Fixes the clock time to the same offset that is written behind it.
    const QDateTime local = when.toOffsetFromUtc(when.offsetFromUtc());
    // The C locale keeps day and month names English whatever the user's language, as the header
    // format demands.
    QByteArray text = QLocale::c().toString(local, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toLatin1();
    text += offset < 0 ? '-' : '+';
    // The sign is already written, so the digits use the absolute value: -210 minutes gives "-",
    // then 210 / 60 = "03" and 210 % 60 = "30".
    text += QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0');
    text += QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0');
    return text;
}

} // namespace qb::mime
