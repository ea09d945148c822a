/*
 * Runs a calendar search for typed text and lists the matches in a scroll area. setQuery() stores
 * the text, raises a generation number and restarts a short timer; the timer calls run(), which
 * awaits the book's answer and takes it only if the generation has not moved on. The accepted list
 * goes into m_found, which SearchRows reads straight from its owner to size itself, to paint and
 * to find the row under a click. A click either opens a meeting link through the callback or emits
 * selected().
 */
#include "ui/calendar/CalendarSearchResults.h"

#include "platform/base/StartTask.h"
#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "ui/calendar/CalendarPieces.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

// The rows, painted as far as they are seen.
class SearchRows : public QWidget {
public:
    static constexpr int rowHeight = 86;
    explicit SearchRows(CalendarSearchResults *owner) : QWidget(owner), m_owner(owner) {}

    QSize sizeHint() const override { return QSize(300, int(m_owner->m_found.size()) * rowHeight + 16); }

    // Has to stay the same rectangle that paintEvent() hands to paintAgendaRow(), or clicks would
    // miss the join area as painted.
    QRectF joinRect(int index) const { return calendarPieces::agendaJoinRect(QRectF(16, index * rowHeight + 28, width() - 32, rowHeight - 34)); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CalendarContext c = CalendarContext::current();
        const Date now = Date::now();
        const auto &found = m_owner->m_found;
        // Starts at the first row the dirty area touches: a top of 200 gives 200 / 86 = 2, so rows
        // 0 and 1 are skipped.
        for (int i = int(event->rect().top() / rowHeight); i < found.size() && i * rowHeight < event->rect().bottom(); ++i) {
            const CalendarItem &item = found[i];
            const double top = i * rowHeight;
            const bool ended = item.end < now;
            p.setFont(kitFont(11, QFont::DemiBold));
            p.setPen(ended ? Palette::tertiaryText.resolve(this) : Palette::secondaryText.resolve(this));
            p.drawText(QRectF(16, top + 10, width() - 32, 14), Qt::AlignLeft | Qt::AlignVCenter,
                       calendarFormats::date(item.start, calendarFormats::Template::abbreviatedDate, c));
            calendarPieces::paintAgendaRow(p, QRectF(16, top + 28, width() - 32, rowHeight - 34), item, false, now, this, c);
        }
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        const int i = int(e->position().y() / rowHeight);
        const auto &found = m_owner->m_found;
        if (i < 0 || i >= found.size())
            return;
        const auto link = found[i].meetingLink();
        // The link counts only until the event has ended; after that a click there selects the row
        // like any other spot. Without a callback the click is still used up.
        if (link && found[i].end > Date::now() && joinRect(i).contains(e->position())) {
            if (m_owner->m_openURL)
                m_owner->m_openURL(link->url);
            return;
        }
        emit m_owner->selected(found[i]);
    }

private:
    CalendarSearchResults *m_owner;
};

CalendarSearchResults::CalendarSearchResults(CalendarBook &book, std::function<void(const QUrl &)> openURL, QWidget *parent)
    : QScrollArea(parent), m_book(book), m_openURL(std::move(openURL))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    m_rows = new SearchRows(this);
    m_rows->setAutoFillBackground(false);
    setWidget(m_rows);
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(250);
    connect(m_pause, &QTimer::timeout, this, &CalendarSearchResults::run);
    m_spinner = new Spinner(viewport(), ControlSize::small);
    m_spinner->hide();
    m_nothing = new QWidget(viewport());
    auto *column = new QVBoxLayout(m_nothing);
    auto *icon = new QLabel(m_nothing);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(IconSet::pixmap(QStringLiteral("search-01"), QSizeF(scaled(36), scaled(36)), Palette::tertiaryText.resolve(this), devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(localized("No Events"), m_nothing);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(16, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = new QLabel(m_nothing);
    // The sentence quotes what was typed, so plain text keeps markup in it from being rendered.
    text->setTextFormat(Qt::PlainText);
    // run() finds this label by its name, since the icon and the title are QLabels too.
    text->setObjectName(QStringLiteral("nothingText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    setInk(text, Palette::secondaryText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    m_nothing->hide();
}

QString CalendarSearchResults::nothingText(const QString &query)
{
    return localized("No event from the last year or the next two mentions \u201c%@\u201d.", {query});
}

void CalendarSearchResults::setPause(std::chrono::milliseconds pause) { m_pause->setInterval(int(pause.count())); }

void CalendarSearchResults::setQuery(const QString &query)
{
    // The same text is ignored while it is pending or has matches, but a search that came back
    // empty can be repeated.
    if (query == m_query && (m_pause->isActive() || m_searching || !m_found.isEmpty()))
        return;
    m_query = query;
    m_searching = true;
    // Raised before the pause, so an answer still on its way for the older text no longer counts.
    ++m_generation;
    m_pause->start();
    // Earlier matches stay on view until the new answer arrives; the spinner shows only when there
    // are none.
    m_spinner->setVisible(m_found.isEmpty());
    m_nothing->hide();
    m_spinner->move((viewport()->width() - m_spinner->sizeHint().width()) / 2, 60);
}

void CalendarSearchResults::run()
{
    const int generation = m_generation;
    QPointer<CalendarSearchResults> self(this);
    QCoro::Task<QList<CalendarItem>> searching = m_book.search(m_query);
    // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
    // captures would be gone with this temporary lambda once it suspends.
    startTask([](QCoro::Task<QList<CalendarItem>> t, QPointer<CalendarSearchResults> self, int generation) -> QCoro::Task<void> {
        QList<CalendarItem> found = co_await std::move(t);
        // The widget may have been destroyed during the wait, which leaves the QPointer null, so
        // that is tested before the generation is read.
        if (!self || generation != self->m_generation)
            co_return;
        self->m_found = found;
        self->m_searching = false;
        self->m_spinner->hide();
        // sizeHint() counts m_found, so the resize has to follow the assignment above.
        self->m_rows->updateGeometry();
        self->m_rows->adjustSize();
        self->m_rows->update();
        const bool nothing = found.isEmpty();
        self->m_nothing->setVisible(nothing);
        if (nothing) {
            self->m_nothing->findChild<QLabel *>(QStringLiteral("nothingText"))->setText(nothingText(self->m_query));
            // The width is fixed before adjustSize(), because the wrapped text's height depends on
            // it. A viewport of 300 gives 268, one of 500 gives 360.
            self->m_nothing->setFixedWidth(std::min(360, self->viewport()->width() - 32));
            self->m_nothing->adjustSize();
            self->m_nothing->move((self->viewport()->width() - self->m_nothing->width()) / 2, 80);
        }
        emit self->searched();
    }(std::move(searching), self, generation));
}

} // namespace qb
