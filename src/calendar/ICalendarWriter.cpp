/*
 * Cleans single values and turns finished lines into the text of an iCalendar object. Callers pass
 * each value through the function for its kind while building a line, then hand the lines to
 * object(), which folds and ends them. Free text is repaired by escaping or dropping characters,
 * while an address, link or recurrence value that doesn't hold up comes back as none, and the
 * caller decides what that means. No state is kept between calls.
 */
#include "calendar/ICalendarWriter.h"

#include "calendar/ICalendar.h"
#include "mail/model/MailAddress.h"
#include "platform/calendarstore/WallClock.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <cmath>

namespace qb::ICalendarWriter {

namespace {

// Tab counts too, being below 0x20. U+2028 and U+2029 lie outside the control ranges but separate
// lines and paragraphs, so they are listed on their own.
bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0) || c == QChar(0x2028) || c == QChar(0x2029); }

} // namespace

QString withoutControls(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value)
        if (!isControl(c))
            out.append(c);
    return out;
}

QString escapeText(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char(';'))
            out += QStringLiteral("\\;");
        else if (c == QLatin1Char(','))
            out += QStringLiteral("\\,");
        else if (c == QLatin1Char('\r') && i + 1 < value.size() && value[i + 1] == QLatin1Char('\n')) {
            // CR LF is one break, so both characters are used up for a single \n. A lone CR falls
            // through to the last branch and is dropped there.
            out += QStringLiteral("\\n");
            ++i;
        } else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (!isControl(c))
            out.append(c);
    }
    return out;
}

QString quotedParameter(const QString &value)
{
    QString v = withoutControls(value);
    v.replace(QLatin1Char('"'), QLatin1Char('\''));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

std::optional<QString> mailAddress(const QString &address)
{
    const QString a = address.trimmed();
    if (a.isEmpty() || a.size() > 320 || a.contains(QLatin1Char('"')) || a.contains(QLatin1Char(':')))
        return std::nullopt;
    for (QChar c : a)
        if (isControl(c) || c.isSpace())
            return std::nullopt;
    const auto parsed = MailAddress::parse(a);
    // The parser has to give back the very text it was given: what it would take apart or rewrite
    // is refused, not written in changed form.
    if (!parsed || parsed->email != a)
        return std::nullopt;
    return a;
}

std::optional<QString> link(const QString &text)
{
    const QString t = withoutControls(text).trimmed();
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // Full encoding leaves ASCII only, so reading the bytes as Latin-1 loses nothing.
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

std::optional<QString> recurrenceID(const QString &text)
{
    const auto w = ICalendar::WallClock::parse(text);
    if (!w || !w->date().isValid() || (w->hasTime && !w->time().isValid()))
        return std::nullopt;
    // Zero padding keeps the fixed widths: 2025, 3 and 9 become 20250309.
    QString out = QStringLiteral("%1%2%3").arg(w->year, 4, 10, QLatin1Char('0')).arg(w->month, 2, 10, QLatin1Char('0')).arg(w->day, 2, 10, QLatin1Char('0'));
    if (w->hasTime)
        out += QStringLiteral("T%1%2%3").arg(w->hour, 2, 10, QLatin1Char('0')).arg(w->minute, 2, 10, QLatin1Char('0')).arg(w->second, 2, 10, QLatin1Char('0'));
    if (w->isUTC)
        out += QLatin1Char('Z');
    return out;
}

QString fold(const QString &line)
{
    if (line.toUtf8().size() < 76)
        return line;
    QStringList pieces;
    QString current;
    qsizetype currentBytes = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype from = 0;
    while (from < line.size()) {
        qsizetype to = graphemes.toNextBoundary();
        // Without a further boundary the rest goes as one piece, so the loop moves on each time
        // and ends.
        if (to < 0 || to <= from)
            to = line.size();
        const QString ch = line.mid(from, to - from);
        const qsizetype bytes = ch.toUtf8().size();
        // Later pieces begin with the space that marks a continuation, which counts towards their
        // 75 octets: 100 ASCII letters split into 75 and 25.
        const qsizetype limit = pieces.isEmpty() ? 75 : 74;
        // A cluster larger than the limit stays whole; the test on current keeps an empty piece
        // from being written before it.
        if (currentBytes + bytes > limit && !current.isEmpty()) {
            pieces.append(current);
            current.clear();
            currentBytes = 0;
        }
        current += ch;
        currentBytes += bytes;
        from = to;
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces.join(QStringLiteral("\r\n "));
}

QString object(const QStringList &lines)
{
    QString out;
    for (const QString &l : lines)
        out += fold(l) + QStringLiteral("\r\n");
    return out;
}

QString utcStamp(Date d)
{
    // Rounding down drops the fraction alike on both sides of the reference date: -0.5 becomes -1,
    // not 0.
    return wallclock::reading(Date(std::floor(d.secondsSinceReferenceDate())), QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString dateStamp(Date d)
{
    return wallclock::reading(d, systemZone()).date().toString(QStringLiteral("yyyyMMdd"));
}

} // namespace qb::ICalendarWriter
