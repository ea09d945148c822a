/*
 * Shows events as a scrolling list under day headings. setContent flattens days and events into
 * one run of entries, each with its own vertical offset, and a single child widget both paints the
 * entries and matches clicks against those offsets. rowRect is the geometry that painting and
 * clicking share, so the two agree. A click leaves through the selected signal or the URL
 * callback; the highlight itself moves only when setContent is next given a selected ID.
 */
#include "ui/calendar/CalendarAgendaList.h"

#include "calendar/CalendarContext.h"
#include "calendar/CalendarFormats.h"
#include "calendar/CalendarLayout.h"
#include "mail/model/Localized.h"
#include "ui/calendar/CalendarPieces.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace qb {

// The rows, painted as far as they are seen.
class AgendaRows : public QWidget {
public:
    // The list is kept as its own pointer, since setWidget moves this widget under the scroll
    // area's viewport and its parent is then no longer the list.
    explicit AgendaRows(CalendarAgendaList *owner) : QWidget(owner), m_owner(owner) {}

    QSize sizeHint() const override
    {
        const auto &e = m_owner->m_entries;
        // Offsets only grow, so the last entry ends the content. One day with two events has tops
        // 0, 34 and 100; the bottom is 100 + 66 = 166 and the hint is 182 high.
        const double bottom = e.isEmpty() ? 0 : e.last().top + (e.last().item ? CalendarAgendaList::rowHeight : CalendarAgendaList::dayHeight);
        return QSize(300, int(std::ceil(bottom)) + 16);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CalendarContext c = CalendarContext::current();
        const Date now = Date::now();
        const auto &entries = m_owner->m_entries;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto &e = entries[i];
            const double height = e.item ? CalendarAgendaList::rowHeight : CalendarAgendaList::dayHeight;
            // Entries wholly outside the exposed area are skipped, so the cost of painting follows
            // what is seen, not the length of the list.
            if (e.top > event->rect().bottom() || e.top + height < event->rect().top())
                continue;
            if (!e.item) {
                const bool today = c.sameDay(e.day, now);
                p.setFont(kitFont(12, QFont::DemiBold));
                p.setPen(today ? ChoiceColors::accentColor() : Palette::secondaryText.resolve(this));
                p.drawText(QRectF(16, e.top + 12, width() - 32, 18), Qt::AlignLeft | Qt::AlignVCenter,
                           calendarFormats::date(e.day, calendarFormats::Template::abbreviatedDate, c));
                p.fillRect(QRectF(16, e.top + dayLine, width() - 32, 1), Palette::line.resolve(this));
                continue;
            }
            calendarPieces::paintAgendaRow(p, m_owner->rowRect(i), *e.item, m_owner->m_selectedID == e.item->occurrenceKey(), now, this, c);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const auto &entries = m_owner->m_entries;
        // The index counts headings too, because rowRect expects a position in the full entry
        // list.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (!entries[i].item)
                continue;
            const QRectF row = m_owner->rowRect(i);
            // The click area is a little larger than the painted row. For an entry at top 34 it
            // runs from 38 to 100, and the next row's begins at 104, so neighbours never overlap.
            if (!row.adjusted(-8, -4, 8, 4).contains(event->position()))
                continue;
            const CalendarItem &item = *entries[i].item;
            const auto link = item.meetingLink();
            // The join area counts only while the event has a link and has not ended; otherwise
            // the click falls through and selects the row. A join click never selects.
            if (link && item.end > Date::now() && calendarPieces::agendaJoinRect(row).contains(event->position())) {
                if (m_owner->m_openURL)
                    m_owner->m_openURL(link->url);
                return;
            }
            emit m_owner->selected(item);
            return;
        }
    }

private:
    static constexpr double dayLine = 32;
    CalendarAgendaList *m_owner;
};

CalendarAgendaList::CalendarAgendaList(std::function<void(const QUrl &)> openURL, QWidget *parent)
    : QScrollArea(parent), m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("calendarAgenda"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    m_rows = new AgendaRows(this);
    m_rows->setAutoFillBackground(false);
    setWidget(m_rows);
    // A child of the viewport rather than of the rows, so it does not scroll with them; created
    // after setWidget, it is stacked above them.
    m_nothing = new QLabel(localized("No Events"), viewport());
    m_nothing->setTextFormat(Qt::PlainText);
    m_nothing->setFont(kitFont(16, QFont::DemiBold));
    setInk(m_nothing, Palette::secondaryText);
    m_nothing->hide();
}

QRectF CalendarAgendaList::rowRect(qsizetype entry) const
{
    // An index outside the list is answered as if its entry began at 0.
    const double top = entry >= 0 && entry < m_entries.size() ? m_entries[entry].top : 0;
    return QRectF(24, top + 8, m_rows->width() - 48, rowHeight - 12);
}

void CalendarAgendaList::setContent(const QList<Date> &days, const QList<CalendarItem> &items, const std::optional<QString> &selectedID)
{
    const CalendarContext c = CalendarContext::current();
    QList<Entry> entries;
    double top = 0;
    for (Date day : days) {
        // A day without events gets no heading and takes no height.
        const QList<CalendarItem> of = CalendarLayout::dayItems(items, day, c);
        if (of.isEmpty())
            continue;
        entries.append({day, std::nullopt, top});
        top += dayHeight;
        for (const CalendarItem &i : of) {
            entries.append({day, i, top});
            top += rowHeight;
        }
    }
    // Compared before the move below. A change of selection alone leaves the entries equal, which
    // skips the new layout but not the repaint.
    const bool same = entries == m_entries;
    m_entries = std::move(entries);
    m_selectedID = selectedID;
    m_nothing->setVisible(m_entries.isEmpty());
    m_nothing->adjustSize();
    m_nothing->move((viewport()->width() - m_nothing->width()) / 2, 80);
    if (!same) {
        m_rows->updateGeometry();
        m_rows->adjustSize();
    }
    m_rows->update();
}

void CalendarAgendaList::scrollToDay(Date day)
{
    const CalendarContext c = CalendarContext::current();
    const QDate want = c.dayOf(day);
    // The first match is the nearest day only if setContent was given its days in ascending order.
    // Calendar days are compared, not moments, so the time within the day doesn't matter.
    for (const Entry &e : std::as_const(m_entries))
        if (!e.item && c.dayOf(e.day) >= want) {
            // The scroll bar clamps to a range that follows the rows' size, so they are sized
            // before the value is set.
            m_rows->adjustSize();
            verticalScrollBar()->setValue(int(e.top));
            return;
        }
    // No heading on or after the day: show the end of the list.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

int CalendarAgendaList::scrollPosition() const { return verticalScrollBar()->value(); }

} // namespace qb
