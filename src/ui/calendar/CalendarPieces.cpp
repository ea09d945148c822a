#include "ui/calendar/CalendarPieces.h"

#include "calendar/CalendarFormats.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <cmath>

namespace qb::calendarPieces {

bool isDark(const QWidget *on) { return schemeOf(on) == ColorScheme::dark; }

QColor opaque(const CalendarColor &c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

QColor tint(const CalendarColor &c, bool dark)
{
    QColor t = opaque(c);
    t.setAlphaF(dark ? 0.3f : 0.17f);
    return t;
}

QColor textTone(const CalendarColor &c, bool dark) { return opaque(c.textTone(dark)); }

BlockLines blockLines(const CalendarItem &item, double height)
{
    BlockLines b;
    b.compact = height < 34;
    if (b.compact)
        return b;
    b.titleLines = height > 70 ? 2 : 1;
    const bool hasThird = item.meetingLink().has_value() || item.location.has_value();
    b.third = height > 58 && hasThird;
    b.initials = !item.otherGuests().isEmpty() && (hasThird ? height > 84 : height > 54);
    return b;
}

namespace {

// Laid-out texts, kept across paints: a step or a scroll draws the same
// titles and times again, and shaping them is most of a block's cost.
struct TextKey {
    QString text;
    QFont font;
    int width = 0; // quarter points
    int lines = 1;
    bool operator==(const TextKey &) const = default;
};

size_t qHash(const TextKey &k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.width, k.lines); }

const QStaticText &laidOut(const TextKey &key)
{
    static QHash<TextKey, QStaticText> cache;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() >= 4096)
        cache.clear();
    const double width = key.width / 4.0;
    QStaticText text;
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    if (key.lines <= 1) {
        text.setText(QFontMetricsF(key.font).elidedText(key.text, Qt::ElideRight, width));
    } else {
        text.setText(key.text);
        text.setTextWidth(width);
    }
    text.prepare(QTransform(), key.font);
    return *cache.insert(key, text);
}

void drawText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color, bool struck, int lines = 1)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    QFont f = font;
    f.setStrikeOut(struck);
    p.setFont(f);
    p.setPen(color);
    const QStaticText &laid = laidOut(TextKey{text, f, int(std::ceil(rect.width() * 4)), std::max(1, lines)});
    if (lines <= 1) {
        p.drawStaticText(rect.topLeft(), laid);
        return;
    }
    // Wrapped lines past the rectangle stay hidden, as a clipped drawText has it.
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    p.drawStaticText(rect.topLeft(), laid);
    p.restore();
}

// The tint laid over the card as one opaque colour: one fill instead of two.
QColor over(const QColor &ground, const QColor &tint)
{
    const float a = tint.alphaF();
    return QColor::fromRgbF(ground.redF() * (1 - a) + tint.redF() * a, ground.greenF() * (1 - a) + tint.greenF() * a,
                            ground.blueF() * (1 - a) + tint.blueF() * a);
}

} // namespace

void paintTextLine(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color, bool struck)
{
    const qreal height = QFontMetricsF(font).height();
    drawText(p, QRectF(rect.left(), rect.top() + (rect.height() - height) / 2, rect.width(), height), text, font, color, struck);
}

void paintInitials(QPainter &p, QPointF topLeft, const QList<CalendarPerson> &people, const CalendarColor &color, const QWidget *on)
{
    const bool dark = isDark(on);
    const QColor card = ChoiceColors::cardColor().resolve(on);
    qreal x = topLeft.x();
    const qreal side = 17;
    QFont f = kitFont(9, QFont::DemiBold);
    for (qsizetype i = 0; i < people.size() && i < 5; ++i) {
        const QRectF badge(x, topLeft.y(), side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(tint(color, dark));
        p.drawEllipse(badge.adjusted(-1.5, -1.5, 1.5, 1.5));
        p.setBrush(card);
        p.drawEllipse(badge);
        p.setBrush(tint(color, dark));
        p.drawEllipse(badge);
        QString letter = people[i].displayName().left(1).toUpper();
        if (letter.isEmpty())
            letter = QStringLiteral("?");
        p.setFont(f);
        p.setPen(textTone(color, dark));
        p.drawText(badge, Qt::AlignCenter, letter);
        x += side - 4;
    }
    if (people.size() >= 6) {
        p.setPen(textTone(color, dark));
        p.setFont(f);
        p.drawText(QRectF(x + 7, topLeft.y(), 40, side), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+") + QString::number(people.size() - 5));
    }
}

void paintEventBlock(QPainter &p, const QRectF &rect, const CalendarItem &item, bool selected, bool past, const QWidget *on,
                     const CalendarContext *calendar)
{
    const bool dark = isDark(on);
    const bool struck = item.isDeclinedOrCancelled();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (past || item.myStatus == CalendarPerson::Status::declined)
        p.setOpacity(0.55);
    p.setPen(selected ? QPen(opaque(item.color), 2) : QPen(Qt::NoPen));
    p.setBrush(over(ChoiceColors::cardColor().resolve(on), tint(item.color, dark)));
    p.drawRoundedRect(rect, 7, 7);
    // The text stays inside the block's padding, clear of its rounded corners: a rectangle clips it (a path clip costs far more).
    p.setClipRect(rect.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    const QColor ink = textTone(item.color, dark);
    const BlockLines lines = blockLines(item, rect.height());
    const std::optional<CalendarContext> own = calendar ? std::nullopt : std::optional<CalendarContext>(CalendarContext::current());
    const CalendarContext &c = calendar ? *calendar : *own;
    if (lines.compact) {
        const QRectF inner = rect.adjusted(7, 2, -7, -2);
        QFont title = kitFont(11, QFont::DemiBold);
        const QString time = calendarFormats::time(item.start, c);
        QFont small = kitFont(10);
        const qreal timeWidth = QFontMetricsF(small).horizontalAdvance(time);
        drawText(p, QRectF(inner.left(), inner.top(), std::max(0.0, inner.width() - timeWidth - 4), inner.height()), item.title, title, ink, struck);
        QColor faded = ink;
        faded.setAlphaF(0.8f);
        drawText(p, QRectF(inner.right() - timeWidth, inner.top() + 1, timeWidth, inner.height()), time, small, faded, struck);
    } else {
        const QRectF inner = rect.adjusted(7, 5, -7, -5);
        qreal y = inner.top();
        QFont title = kitFont(12, QFont::DemiBold);
        const qreal titleHeight = QFontMetricsF(title).lineSpacing() * lines.titleLines;
        drawText(p, QRectF(inner.left(), y, inner.width(), titleHeight), item.title, title, ink, struck, lines.titleLines);
        y += titleHeight + 1;
        QFont body = kitFont(11);
        QColor faded = ink;
        faded.setAlphaF(0.85f);
        drawText(p, QRectF(inner.left(), y, inner.width(), QFontMetricsF(body).lineSpacing()), item.timeText(c), body, faded, struck);
        y += QFontMetricsF(body).lineSpacing() + 1;
        if (lines.third) {
            const auto link = item.meetingLink();
            faded.setAlphaF(0.75f);
            drawText(p, QRectF(inner.left(), y, inner.width(), QFontMetricsF(body).lineSpacing()), link ? link->service : item.location.value_or(QString()),
                     body, faded, struck);
            y += QFontMetricsF(body).lineSpacing() + 1;
        }
        if (lines.initials)
            paintInitials(p, QPointF(inner.left() + 1.5, y + 3), item.otherGuests(), item.color, on);
    }
    p.restore();
}

void paintAllDayBar(QPainter &p, const QRectF &rect, const CalendarItem &item, bool selected, const QWidget *on)
{
    const bool dark = isDark(on);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, 5, 5);
    p.fillPath(shape, tint(item.color, dark));
    if (selected)
        p.strokePath(shape, QPen(opaque(item.color), 1.5));
    drawText(p, rect.adjusted(7, (rect.height() - QFontMetricsF(kitFont(11, QFont::Medium)).height()) / 2, -7, 0), item.title,
             kitFont(11, QFont::Medium), textTone(item.color, dark), item.isDeclinedOrCancelled());
    p.restore();
}

void paintDayNumber(QPainter &p, const QRectF &rect, Date day, qreal size, const CalendarContext &calendar, const QWidget *on)
{
    const bool today = calendar.sameDay(day, Date::now());
    const qreal side = 1.9 * size;
    const QRectF frame(rect.left(), rect.top() + (rect.height() - side) / 2, std::max(side, rect.width() < side ? side : side), side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (today) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::text.resolve(on));
        p.drawEllipse(frame);
    }
    QFont f = kitFont(size, today ? QFont::DemiBold : QFont::Normal);
    f.setStyleHint(QFont::Monospace);
    p.setFont(f);
    p.setPen(today ? ChoiceColors::cardColor().resolve(on) : Palette::text.resolve(on));
    p.drawText(frame, Qt::AlignCenter, QString::number(calendar.dayOf(day).day()));
    p.restore();
}

} // namespace qb::calendarPieces
