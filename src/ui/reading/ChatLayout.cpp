/*
 * Turns a thread into the rows of a chat, gives each bubble its text and draws its outline. rows()
 * makes day headings and bubbles in one pass, and dayTitle() words a heading. Texts go through one
 * shared cache: bubbleTextKey() names an entry, cachedBubbleText() only looks, and bubbleText()
 * makes an absent text and stores it.
 */
#include "ui/reading/ChatLayout.h"

#include "mail/model/MailMessage.h"
#include "mail/text/TextAsync.h"
#include "mail/text/ThreadLayout.h"
#include "ui/kit/Palette.h"
#include "ui/web/MessageWebView.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace qb::ChatLayout {

namespace {

QDate dayOf(Date date, const QTimeZone &zone) { return date.toDateTime().toTimeZone(zone).date(); }

// Where the clocks skip midnight, startOfDay gives the first instant that does exist on that day.
Date startOf(QDate day, const QTimeZone &zone) { return Date::fromDateTime(day.startOfDay(zone)); }

// Main thread only; never emptied: a changed body makes a new key.
QHash<QString, QString> &texts()
{
    static QHash<QString, QString> cache;
    return cache;
}

} // namespace

QString Row::id() const
{
    if (isDay())
        return QStringLiteral("day ") + ThreadLayout::shortestDecimal(day().secondsSinceReferenceDate());
    return bubble().messageID;
}

QList<Row> rows(const QList<MailMessage> &messages, const QSet<QString> &ownAddresses, const LaterCalendar &calendar)
{
    QList<Row> out;
    std::optional<QDate> previousDay;
    QString previousSender;
    qsizetype lastBubble = -1;
    for (const MailMessage &m : messages) {
        const QDate day = dayOf(m->date, calendar.timeZone);
        const QString from = m->from->email.toLower();
        // The sender is lowercased before the lookup, so ownAddresses must hold lower-case
        // addresses.
        const bool mine = ownAddresses.contains(from);
        const QString sender = mine ? QString() : from;
        const bool continues = previousDay && *previousDay == day && previousSender == sender;
        if (!continues) {
            // A run's end shows only once the next message fails to continue it, so the flag is
            // set back on the last bubble, found by index because appending may move the rows. Two
            // of the user's messages and then one of Ann's on one day give: day, opens, closes,
            // opens and closes.
            if (lastBubble >= 0)
                out[lastBubble].bubble().closesRun = true;
            if (!previousDay || *previousDay != day)
                out.append(Row{startOf(day, calendar.timeZone)});
        }
        out.append(Row{Bubble{m.id(), mine, !continues, false}});
        lastBubble = out.size() - 1;
        previousDay = day;
        previousSender = sender;
    }
    if (lastBubble >= 0)
        out[lastBubble].bubble().closesRun = true;
    return out;
}

QString dayTitle(Date day, Date now, const LaterCalendar &calendar)
{
    const QDate d = dayOf(day, calendar.timeZone);
    const QDate today = dayOf(now, calendar.timeZone);
    if (d == today)
        return QCoreApplication::translate("Localizable", "Today");
    // Calendar days count, not hours: at 00:01 a message from 23:59 is already yesterday's.
    if (d == today.addDays(-1))
        return QCoreApplication::translate("Localizable", "Yesterday");
    // The year itself is compared, not the distance: on 2 January, 31 December is shown with its
    // year.
    const QString format = d.year() == today.year() ? QStringLiteral("ddd d MMM") : QStringLiteral("ddd d MMM yyyy");
    return calendar.locale.toString(d, format);
}

std::optional<QString> bubbleTextKey(const MailMessage &message)
{
    if (!message->isBodyLoaded)
        return std::nullopt;
    // -1 keeps a message without HTML apart from one whose HTML is empty, which gives 0.
    const qsizetype html = message->html ? message->html->toUtf8().size() : -1;
    return message.id() + u'|' + QString::number(html) + u'|' + QString::number(message->body.toUtf8().size());
}

std::optional<QString> cachedBubbleText(const MailMessage &message)
{
    const auto key = bubbleTextKey(message);
    if (!key)
        return std::nullopt;
    const auto found = texts().constFind(*key);
    if (found == texts().constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<QString>> bubbleText(MailMessage message)
{
    const auto key = bubbleTextKey(message);
    if (!key)
        co_return std::nullopt;
    if (const auto found = texts().constFind(*key); found != texts().constEnd())
        co_return *found;
    const QString text = co_await TextAsync::messageNewText(message->html, message->body);
    // Other calls may run during the wait, so a text can be made twice for one key; the later
    // insert replaces the earlier.
    texts().insert(*key, text);
    co_return text;
}

LinkedText linkedText(const QString &text)
{
    return linkifiedText(text);
}

void openLink(const QUrl &url, QWidget *parent, const OutsideLinks::Asker &asker, const std::function<void(const QUrl &)> &opener)
{
    openClickedLink(url, parent, asker, opener);
}

size_t qHash(const Bubble &bubble, size_t seed)
{
    return qHashMulti(seed, bubble.messageID, bubble.isMine, bubble.opensRun, bubble.closesRun);
}

size_t qHash(const Row &row, size_t seed)
{
    // The leading 0 or 1 keeps the hashes of days and bubbles apart by kind.
    if (row.isDay())
        return qHashMulti(seed, 0, row.day().secondsSinceReferenceDate());
    return qHashMulti(seed, 1, row.bubble());
}

} // namespace qb::ChatLayout

namespace qb {

// Up to a height of 34 the ends are half circles (20 high gives 10); taller bubbles stay at 17.
qreal ChatBubbleShape::cornerRadius(const QRectF &rect) { return std::min<qreal>(rect.height() / 2, 17); }

// The body leaves tailRoom free on the tail side even without a tail, so the bubbles of a run line
// up. At a width of 100 the user's body spans 0 to 94 and a tail reaches 100; another sender's
// body spans 6 to 100 and the tail reaches 0.
QPainterPath ChatBubbleShape::path(const QRectF &rect) const
{
    const qreal w = rect.width(), h = rect.height(), r = cornerRadius(rect);
    const qreal x0 = rect.left(), y0 = rect.top();
    QPainterPath body;
    body.addRoundedRect(QRectF(x0 + (isMine ? 0 : tailRoom), y0, std::max<qreal>(0, w - tailRoom), h), r, r);
    if (!hasTail)
        return body;
    // Built for the right side; the left side mirrors every x.
    const auto at = [&](qreal x, qreal y) { return QPointF(x0 + (isMine ? x : w - x), y0 + y); };
    QPainterPath tail;
    tail.moveTo(at(w - tailRoom - r, h - r));
    tail.lineTo(at(w - tailRoom, h - r));
    tail.cubicTo(at(w - 6, h - 6), at(w - 4, h - 1), at(w, h));
    tail.cubicTo(at(w - 5, h + 0.2), at(w - 10, h - 2), at(w - 15, h - 3.5));
    tail.closeSubpath();
    // Uniting the two drops the edges inside the overlap, so a stroked outline shows no seam.
    QPainterPath outline = body.united(tail);
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

QColor ChatBubbleShape::mineFill() { return QColor(0, 122, 255); }

QColor ChatBubbleShape::otherFill(bool dark) { return QColor::fromRgb(dark ? Palette::bubble.dark : Palette::bubble.light); }

} // namespace qb
