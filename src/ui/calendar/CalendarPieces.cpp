/*
 * Paints the event blocks, all-day bars, agenda rows, day numbers and initials of the calendar
 * views, and works out their colours and line breaks. A block's colours come first: the calendar
 * colour is tinted over the card to an opaque fill, then the ink is shifted until it reads on that
 * fill. The block's height and width then decide which lines are drawn, and its single lines of
 * text go through one cache of laid-out texts shared by the painters that use it. The painters of
 * blocks, bars, rows and day numbers save the painter's state and restore it before they return.
 */
#include "ui/calendar/CalendarPieces.h"

#include "ui/kit/Avatar.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "ui/kit/IconSet.h"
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

// What fits is decided by height alone, with strict limits. With a place and guests, a block 60
// high gets one title line and the place, while one 90 high gets two title lines, the place and
// the initials. Below 34 the other fields keep their defaults.
BlockLines blockLines(const CalendarItem &item, double height)
{
    BlockLines b;
    b.compact = height < 34;
    if (b.compact)
        return b;
    b.titleLines = height > 70 ? 2 : 1;
    const bool hasThird = item.meetingLink().has_value() || item.location.has_value();
    b.third = height > 58 && hasThird;
    // Asks hasThird, not b.third: with a place set, a block 56 high shows neither the place (needs
    // over 58) nor the initials (needs over 84), while without one the same block has room for the
    // initials.
    b.initials = !item.otherGuests().isEmpty() && (hasThird ? height > 84 : height > 54);
    return b;
}

namespace {

// Laid-out texts, kept across paints: a step or a scroll draws the same
// titles and times again, and shaping them is most of a block's cost.
struct TextKey {
    QString text;
    QFont font;
    // Whole quarters keep tiny differences of width from filling the cache: 100.3 becomes
    // ceil(401.2) = 402, which is laid out as 100.5.
    int width = 0; // quarter points
    int lines = 1;
    bool operator==(const TextKey &) const = default;
};

// Has to take in no field that operator== leaves out, or equal keys would miss each other in the
// cache.
size_t qHash(const TextKey &k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.width, k.lines); }

// The reference points into the hash, so it holds only until the next call that inserts or clears:
// draw with it at once. The cache has no lock and belongs to the one thread that paints.
const QStaticText &laidOut(const TextKey &key)
{
    static QHash<TextKey, QStaticText> cache;
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Emptied as a whole before the insert, so it never holds more than 4096 texts; those still in
    // use are laid out again at their next paint.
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
    // Lays the text out now for an untransformed painter. The font has to be the one the painter
    // draws with, or Qt would do the layout again; drawText sets the same font that it puts in the
    // key.
    text.prepare(QTransform(), key.font);
    return *cache.insert(key, text);
}

// The lines drawn.
int drawText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color, bool struck, int lines = 1)
{
    // Zero tells the caller that nothing was drawn, which is why paintEventBlock still counts one
    // line for an empty title.
    if (text.isEmpty() || rect.width() <= 0)
        return 0;
    QFont f = font;
    // The strike is part of the font and so of the cache key: a struck and an unstruck text of the
    // same words are kept apart.
    f.setStrikeOut(struck);
    p.setFont(f);
    p.setPen(color);
    if (lines <= 1) {
        // A static text is placed by its top left corner, not by its baseline, so the rectangle's
        // top is used as it is.
        p.drawStaticText(rect.topLeft(), laidOut(TextKey{text, f, int(std::ceil(rect.width() * 4)), 1}));
        return 1;
    }
    // Wrapped at words, the last line elided: never cut inside a word.
    const qreal spacing = QFontMetricsF(f).lineSpacing();
    qreal y = rect.top();
    const QStringList wrapped = wrappedLines(text, f, rect.width(), lines);
    for (const QString &line : wrapped) {
        p.drawStaticText(QPointF(rect.left(), y), laidOut(TextKey{line, f, int(std::ceil(rect.width() * 4)), 1}));
        y += spacing;
    }
    // May be fewer than `lines`: the caller moves on by what was drawn, not by what was allowed.
    return int(wrapped.size());
}

// The tint laid over the card as one opaque colour: one fill instead of two.
QColor over(const QColor &ground, const QColor &tint)
{
    // Each channel is ground * (1 - a) + tint * a. A white ground at 1.0 under a tint of 0.2 with
    // alpha 0.17 gives 0.83 + 0.034 = 0.864.
    const float a = tint.alphaF();
    return QColor::fromRgbF(ground.redF() * (1 - a) + tint.redF() * a, ground.greenF() * (1 - a) + tint.greenF() * a,
                            ground.blueF() * (1 - a) + tint.blueF() * a);
}

// A share of 0 gives `from` and 1 gives `to`; any alpha that `to` had is replaced by the share.
QColor mixed(const QColor &from, const QColor &to, double share)
{
    QColor t = to;
    t.setAlphaF(float(share));
    return over(from, t);
}

// The relative luminance of WCAG, 0 for black to 1 for white: the sRGB channels are made linear
// first, then weighted by how bright the eye sees them.
double luminance(const QColor &c)
{
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

// The order of the two colours doesn't matter. Equal colours give 1, black and white give 1.05 /
// 0.05 = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legible(const QColor &ink, const QColor &ground, double ratio)
{
    // Toward black on a light ground, toward white on a dark one, until it reads.
    const QColor end = luminance(ground) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor c = ink;
    // Mixes from `ink` afresh at each step, 5% further each time, so the shares don't pile up; an
    // ink that already reads comes back unchanged. The split at 0.18 leaves 4.5 within reach on
    // either side: there black gives 0.23 / 0.05 = 4.6 and white 1.05 / 0.23 = 4.57. A higher
    // ratio may end at plain black or white without being met.
    for (int step = 1; step <= 20 && contrast(c, ground) < ratio; ++step)
        c = mixed(ink, end, step / 20.0);
    return c;
}

BlockColors blockColors(const CalendarColor &color, bool dark, bool dimmed, const QColor &card)
{
    BlockColors b;
    const QColor full = over(card, tint(color, dark));
    // Dimmed (past or declined) the fill fades toward the card, as at 0.55
    // opacity, while the text stays readable.
    b.fill = dimmed ? mixed(card, full, 0.55) : full;
    const double ratio = textContrast;
    const QColor tone = textTone(color, dark);
    // Judged against the final fill, so the fill has to be settled first. The dimmed tone is mixed
    // toward the fill and then brought back as far as the ratio asks.
    b.ink = legible(dimmed ? mixed(b.fill, tone, 0.55) : tone, b.fill, ratio);
    b.faded = legible(mixed(b.fill, b.ink, 0.85), b.fill, ratio);
    return b;
}

QStringList wrappedLines(const QString &text, const QFont &font, double width, int lines)
{
    const QFontMetricsF m(font);
    // Line breaks and runs of spaces become single spaces here, so a text of nothing but blanks
    // yields no lines at all.
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList out;
    qsizetype next = 0;
    while (next < words.size() && out.size() < lines) {
        // Known before the line is filled, because the last line takes all the words that are left
        // and elides them together. With two lines and room for "Team lunch", the text "Team lunch
        // at noon" gives "Team lunch" and "at noon".
        const bool last = out.size() == lines - 1;
        QString line = words[next];
        if (m.horizontalAdvance(line) > width || last) {
            // The last line, or a word wider than a line: the rest, elided.
            out.append(m.elidedText(words.mid(next).join(QLatin1Char(' ')), Qt::ElideRight, width));
            return out;
        }
        ++next;
        while (next < words.size() && m.horizontalAdvance(line + QLatin1Char(' ') + words[next]) <= width)
            line += QLatin1Char(' ') + words[next++];
        out.append(line);
    }
    return out;
}

QStringList brokenLines(const QString &text, const QFont &font, double width, int lines)
{
    const QFontMetricsF m(font);
    const QString all = text.simplified();
    QStringList out;
    qsizetype at = 0;
    while (at < all.size() && out.size() < lines) {
        // Taking one character before measuring keeps the loop moving even when the width is less
        // than a letter.
        qsizetype end = at + 1;
        while (end < all.size() && m.horizontalAdvance(all.mid(at, end + 1 - at)) <= width)
            ++end;
        // A letter and its combining marks or surrogate stay together.
        while (end < all.size() && (all.at(end).isMark() || all.at(end).isLowSurrogate()))
            ++end;
        // With room for four letters "Standup" becomes "Stan" and "dup". Blanks at a break are
        // dropped from both lines, here and in the skip below.
        out.append(all.mid(at, end - at).trimmed());
        at = end;
        while (at < all.size() && all.at(at) == QLatin1Char(' '))
            ++at;
    }
    return out;
}

// drawText starts at the top of its rectangle, so the centring is done here by moving that top
// down by half of the spare height.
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
        // Three discs: a ring 1.5 wider all round, then the card's colour to hide the badge
        // underneath, then the tint. Without the middle one the overlapping tints would add up.
        p.drawEllipse(badge.adjusted(-1.5, -1.5, 1.5, 1.5));
        p.setBrush(card);
        p.drawEllipse(badge);
        p.setBrush(tint(color, dark));
        p.drawEllipse(badge);
        QString letter = Avatar::initialsOf(people[i].displayName(), 1);
        if (letter.isEmpty())
            letter = QStringLiteral("?");
        p.setFont(f);
        p.setPen(textTone(color, dark));
        p.drawText(badge, Qt::AlignCenter, letter);
        // Each badge covers 4 of the one before it, so they stand 13 apart.
        x += side - 4;
    }
    // Six people give five badges and "+1". By then x is 65 past the start while the fifth badge
    // ends at 69, so the count at x + 7 begins 3 clear of it.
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
    // Struck and dimmed are separate: an event that is merely past fades without a line through
    // it.
    const bool dimmed = past || item.myStatus == CalendarPerson::Status::declined;
    const BlockColors colors = blockColors(item.color, dark, dimmed, ChoiceColors::cardColor().resolve(on));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor edge = opaque(item.color);
    if (dimmed)
        edge.setAlphaF(0.55f);
    p.setPen(selected ? QPen(edge, 2) : QPen(Qt::NoPen));
    p.setBrush(colors.fill);
    p.drawRoundedRect(rect, 7, 7);
    // The text stays inside the block's padding, clear of its rounded corners: a rectangle clips it (a path clip costs far more).
    p.setClipRect(rect.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    const QColor ink = colors.ink;
    const BlockLines lines = blockLines(item, rect.height());
    // Holds the current calendar when the caller gave none, so that `c` can refer to either
    // without a copy. It has to live as long as `c`.
    const std::optional<CalendarContext> own = calendar ? std::nullopt : std::optional<CalendarContext>(CalendarContext::current());
    const CalendarContext &c = calendar ? *calendar : *own;
    if (rect.width() < narrowBlock) {
        // Events side by side in a narrow day: the title alone, broken
        // across the lines the block has (its tip tells the rest).
        const QRectF inner = rect.adjusted(3, lines.compact ? 2 : 4, -3, -2);
        const QFont title = kitFont(11, QFont::DemiBold);
        const qreal spacing = QFontMetricsF(title).lineSpacing();
        // At least one line, even in a block lower than the line itself; the clip cuts what sticks
        // out.
        const int fit = std::max(1, int(inner.height() / spacing));
        qreal y = inner.top();
        for (const QString &line : brokenLines(item.title, title, inner.width(), fit)) {
            // The 3 extra points keep drawText from eliding a line that brokenLines has already
            // measured to the full width.
            drawText(p, QRectF(inner.left(), y, inner.width() + 3, spacing), line, title, ink, struck);
            y += spacing;
        }
        p.restore();
        return;
    }
    if (lines.compact) {
        const QRectF inner = rect.adjusted(7, 2, -7, -2);
        QFont title = kitFont(11, QFont::DemiBold);
        const QString time = calendarFormats::time(item.start, c);
        QFont small = kitFont(10);
        // Measured first, as the title gets what the time leaves: in a block 100 wide the inner
        // width is 86, and a time of 30 leaves 86 - 30 - 4 = 52.
        const qreal timeWidth = QFontMetricsF(small).horizontalAdvance(time);
        // The time only beside a few letters of the title, never over them.
        const bool timed = inner.width() - timeWidth - 4 >= 3 * QFontMetricsF(title).averageCharWidth();
        drawText(p, QRectF(inner.left(), inner.top(), timed ? inner.width() - timeWidth - 4 : inner.width(), inner.height()), item.title,
                 title, ink, struck);
        if (timed)
            drawText(p, QRectF(inner.right() - timeWidth, inner.top() + 1, timeWidth, inner.height()), time, small, colors.faded, struck);
    } else {
        const QRectF inner = rect.adjusted(7, 5, -7, -5);
        qreal y = inner.top();
        QFont title = kitFont(12, QFont::DemiBold);
        const qreal titleHeight = QFontMetricsF(title).lineSpacing() * lines.titleLines;
        const int used = drawText(p, QRectF(inner.left(), y, inner.width(), titleHeight), item.title, title, ink, struck, lines.titleLines);
        // A title that fits one line leaves no empty line under it.
        y += QFontMetricsF(title).lineSpacing() * std::max(1, used) + 1;
        QFont body = kitFont(11);
        const QColor faded = colors.faded;
        drawText(p, QRectF(inner.left(), y, inner.width(), QFontMetricsF(body).lineSpacing()), item.timeText(c), body, faded, struck);
        y += QFontMetricsF(body).lineSpacing() + 1;
        if (lines.third) {
            // The meeting's service goes before the place when the event has both.
            const auto link = item.meetingLink();
            drawText(p, QRectF(inner.left(), y, inner.width(), QFontMetricsF(body).lineSpacing()), link ? link->service : item.location.value_or(QString()),
                     body, faded, struck);
            y += QFontMetricsF(body).lineSpacing() + 1;
        }
        // Moved in by 1.5, the width of the ring around a badge, so that the ring starts at the
        // text's left edge.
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
    // Passes false for dimmed: a bar keeps its full fill, and a declined event is told by the
    // strike alone.
    const BlockColors colors = blockColors(item.color, dark, false, ChoiceColors::cardColor().resolve(on));
    p.fillPath(shape, colors.fill);
    if (selected)
        p.strokePath(shape, QPen(opaque(item.color), 1.5));
    drawText(p, rect.adjusted(7, (rect.height() - QFontMetricsF(kitFont(11, QFont::Medium)).height()) / 2, -7, 0), item.title,
             kitFont(11, QFont::Medium), colors.ink, item.isDeclinedOrCancelled());
    p.restore();
}

void paintDayNumber(QPainter &p, const QRectF &rect, Date day, qreal size, const CalendarContext &calendar, const QWidget *on)
{
    // Compared as days of the given calendar, not as equal moments.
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

// Shared with whoever needs to know where the button lies, so the painted capsule and this
// rectangle can't drift apart.
QRectF agendaJoinRect(const QRectF &row) { return QRectF(row.right() - 70, row.top() + 8, 70, 24); }

void paintAgendaRow(QPainter &p, const QRectF &row, const CalendarItem &item, bool selected, Date now, const QWidget *on,
                    const CalendarContext &calendar)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath ground;
        ground.addRoundedRect(row.adjusted(-8, -4, 8, 4), 8, 8);
        p.fillPath(ground, Palette::highlightFill.resolve(on));
    }
    const bool ended = item.end < now;
    // Set after the selection's ground is painted, so that stays at full strength while the bar,
    // texts and button fade. An event that ends exactly now hasn't ended yet.
    if (ended || item.myStatus == CalendarPerson::Status::declined)
        p.setOpacity(0.55);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(row.left(), row.top(), 4, row.height() - 6), 2, 2);
    p.fillPath(bar, opaque(item.color));
    const auto link = item.meetingLink();
    const bool joins = link && !ended;
    // The 80 are the button's 70 and a gap of 10: in a row 300 wide the text has 206 and ends at
    // 220, and the button begins at 230.
    const double textWidth = row.width() - 14 - (joins ? 80 : 0);
    QFont title = kitFont(14, QFont::Medium);
    title.setStrikeOut(item.isDeclinedOrCancelled());
    p.setFont(title);
    p.setPen(Palette::text.resolve(on));
    p.drawText(QRectF(row.left() + 14, row.top(), textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(item.title, Qt::ElideRight, textWidth));
    p.setFont(kitFont(12));
    p.setPen(Palette::secondaryText.resolve(on));
    p.drawText(QRectF(row.left() + 14, row.top() + 20, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, item.timeText(calendar));
    // A meeting link takes precedence here too: with one, the place is left out even after the
    // event has ended and no button is drawn.
    if (item.location && !link) {
        p.setPen(Palette::tertiaryText.resolve(on));
        p.drawText(QRectF(row.left() + 14, row.top() + 38, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(*item.location, Qt::ElideRight, textWidth));
    }
    if (joins) {
        const QRectF j = agendaJoinRect(row);
        QPainterPath capsule;
        capsule.addRoundedRect(j, 12, 12);
        p.fillPath(capsule, Palette::pillFill.resolve(on));
        p.strokePath(capsule, QPen(Palette::border.resolve(on), 1));
        IconSet::paint(p, QRectF(j.left() + 10, j.center().y() - scaled(13) / 2, scaled(13), scaled(13)), QStringLiteral("video-01"),
                       Palette::text.resolve(on));
        p.setFont(kitFont(12, QFont::Medium));
        p.setPen(Palette::text.resolve(on));
        p.drawText(j.adjusted(10 + scaled(13) + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, localized("Join"));
    }
    p.restore();
}

} // namespace qb::calendarPieces
