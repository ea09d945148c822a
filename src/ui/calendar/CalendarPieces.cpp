#include "ui/calendar/CalendarPieces.h"

#include "calendar/CalendarFormats.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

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

void drawText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color, bool struck, int lines = 1)
{
    QFont f = font;
    f.setStrikeOut(struck);
    p.setFont(f);
    p.setPen(color);
    const QFontMetricsF m(f);
    if (lines <= 1) {
        p.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m.elidedText(text, Qt::ElideRight, rect.width()));
        return;
    }
    p.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace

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

void paintEventBlock(QPainter &p, const QRectF &rect, const CalendarItem &item, bool selected, bool past, const QWidget *on)
{
    const bool dark = isDark(on);
    const bool struck = item.isDeclinedOrCancelled();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (past || item.myStatus == CalendarPerson::Status::declined)
        p.setOpacity(0.55);
    QPainterPath shape;
    shape.addRoundedRect(rect, 7, 7);
    p.fillPath(shape, ChoiceColors::cardColor().resolve(on));
    p.fillPath(shape, tint(item.color, dark));
    if (selected)
        p.strokePath(shape, QPen(opaque(item.color), 2));
    // The text stays inside the block's padding, clear of its rounded corners: a rectangle clips it (a path clip costs far more).
    p.setClipRect(rect.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    const QColor ink = textTone(item.color, dark);
    const BlockLines lines = blockLines(item, rect.height());
    const CalendarContext c = CalendarContext::current();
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
