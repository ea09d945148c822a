#pragma once

// The small pieces the calendar grids are drawn from: event blocks, all-day
// bars, day numbers and guests' initials, in their calendar's colour.

#include "calendar/CalendarItem.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QRectF>

class QPainter;
class QWidget;

namespace qb::calendarPieces {

QColor opaque(const CalendarColor &c);
// The colour behind an event: 0.3 of it in the dark appearance, 0.17 in the light.
QColor tint(const CalendarColor &c, bool dark);
QColor textTone(const CalendarColor &c, bool dark);

// The colours a block or bar is painted in, opaque: its fill over the card,
// and its text and fainter lines, made darker or lighter where the calendar's
// own tone would not read on the fill. A past or declined block is told by
// its fainter fill; its words read as well as any.
inline constexpr double textContrast = 4.5;
struct BlockColors {
    QColor fill;
    QColor ink;
    QColor faded;
};
BlockColors blockColors(const CalendarColor &color, bool dark, bool dimmed, const QColor &card);
double contrast(const QColor &a, const QColor &b);
QColor legible(const QColor &ink, const QColor &ground, double ratio);

// A text wrapped at its words over at most `lines` lines of that width; the
// last line, or a word wider than a line, ends elided.
QStringList wrappedLines(const QString &text, const QFont &font, double width, int lines);
// The text broken wherever a line is full, for a block too narrow for a
// word: at most `lines` lines, at least one letter each; what does not fit is left out.
QStringList brokenLines(const QString &text, const QFont &font, double width, int lines);
// A block narrower than this shows its title alone, broken across its lines.
inline constexpr double narrowBlock = 48;

// What a block of a given height shows.
struct BlockLines {
    bool compact = false;
    int titleLines = 1;
    bool third = false;    // the meeting's service, else the place
    bool initials = false;
};
BlockLines blockLines(const CalendarItem &item, double height);

// `calendar`: the painter's calendar, taken once per paint (the current one when none).
void paintEventBlock(QPainter &p, const QRectF &rect, const CalendarItem &item, bool selected, bool past, const QWidget *on,
                     const CalendarContext *calendar = nullptr);
void paintAllDayBar(QPainter &p, const QRectF &rect, const CalendarItem &item, bool selected, const QWidget *on);
void paintDayNumber(QPainter &p, const QRectF &rect, Date day, qreal size, const CalendarContext &calendar, const QWidget *on);
void paintInitials(QPainter &p, QPointF topLeft, const QList<CalendarPerson> &people, const CalendarColor &color, const QWidget *on);
bool isDark(const QWidget *on);
// An agenda row: the colour bar, title, time, place and the join button.
void paintAgendaRow(QPainter &p, const QRectF &row, const CalendarItem &item, bool selected, Date now, const QWidget *on,
                    const CalendarContext &calendar);
QRectF agendaJoinRect(const QRectF &row);
// One line of text, elided to the width and centred in the height, laid out
// once and kept for the paints that follow.
void paintTextLine(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color, bool struck);

} // namespace qb::calendarPieces
