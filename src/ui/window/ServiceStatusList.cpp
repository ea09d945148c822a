/*
 * Draws a card of mail service health: a headline, a strip of history pills per service, notes on
 * services in trouble and the age of the last check. Texts and geometry come from one pass,
 * layout(), which runs afresh for painting, for the size hint and for hit-testing, so a click or
 * tooltip finds a row where it was painted. The data is read from the monitor and the store's
 * accounts in that pass, and the monitor's signals resize and repaint the card. Showing the card
 * starts a refresh if the data is stale. Without a monitor just the title and a headline remain.
 */
#include "ui/window/ServiceStatusList.h"

#include "platform/base/StartTask.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/PlainText.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "ui/window/WebLinks.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace qb {

namespace {

const QColor background(38, 38, 38);
const QColor primary(237, 237, 237);
const QColor secondary(168, 168, 168);
constexpr qreal padding = 14;
constexpr qreal nameBox = 84;
constexpr qreal pillWidth = 4;
constexpr qreal pillHeight = 16;
constexpr qreal pillGap = 2;

// Gaps lie only between pills, so three pills would take 3 * 4 + 2 * 2 = 16. paintEvent()
// subtracts this from a row's right edge to find where the first pill starts.
qreal stripWidth()
{
    return ServiceStatus::pillCount * pillWidth + (ServiceStatus::pillCount - 1) * pillGap;
}

QColor headlineColor(ServiceStatus::State state)
{
    switch (state) {
    case ServiceStatus::State::degraded: return QColor(251, 191, 36);
    case ServiceStatus::State::down: return QColor(248, 113, 113);
    // Any state besides degraded and down is green, so a state added later stays green until it
    // gets a case here.
    default: return QColor(74, 222, 128);
    }
}

} // namespace

// One pass of measurements. rows[i] belongs to lines[i] and noteRects[i] to notes[i], so each pair
// has to be filled together. Without lines, rows and axis stay empty; without a check time,
// checked stays empty, and paintEvent() skips them on that basis.
struct ServiceStatusList::Layout {
    QList<ServiceStatusMonitor::Line> lines;
    Headline headline;
    QRectF title, headlineRect;
    QList<QRectF> rows;
    QRectF axis;
    QStringList notes;
    QList<QRectF> noteRects;
    QString checked;
    QRectF checkedRect;
    qreal height = 0;
};

ServiceStatusList::ServiceStatusList(ServiceStatusMonitor *monitor, MailStore *store, QWidget *parent)
    : QWidget(parent), m_monitor(monitor), m_store(store)
{
    m_openPage = [](const QUrl &url) { openWebLink(url); };
    // Qt then no longer clears the widget before painting, so paintEvent() has to fill the whole
    // rect itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    followTextScale(this);
    if (m_monitor) {
        // Rows and notes may have come or gone, so the new size hint is announced and applied.
        // update() is still needed for changes that leave the size alone, such as a pill's new
        // color.
        auto relayout = [this] {
            updateGeometry();
            adjustSize();
            update();
        };
        connect(m_monitor, &ServiceStatusMonitor::servicesChanged, this, relayout);
        connect(m_monitor, &ServiceStatusMonitor::checkedAtChanged, this, relayout);
    }
}

// Keeps the order of the lines. headline() narrows the result to the user's own services while
// notes() takes it whole, so with two services in trouble, one of them the user's, the headline is
// about one and two notes appear below.
QList<ServiceStatusMonitor::Line> ServiceStatusList::troubled(const QList<ServiceStatusMonitor::Line> &lines)
{
    QList<ServiceStatusMonitor::Line> out;
    for (const auto &l : lines)
        if (l.service.status == ServiceStatus::State::degraded || l.service.status == ServiceStatus::State::down)
            out.append(l);
    return out;
}

ServiceStatusList::Headline ServiceStatusList::headline(const QList<ServiceStatusMonitor::Line> &lines,
                                                         ServiceStatus::State overall, const std::optional<Date> &checkedAt)
{
    // Without lines the check time tells two cases apart: set, a check has been made and brought
    // nothing to show; unset, none has finished yet.
    if (lines.isEmpty())
        return {checkedAt ? tr("Couldn't reach the status pages.") : tr("Checking…"), secondary};
    QList<ServiceStatusMonitor::Line> mine;
    for (const auto &l : troubled(lines))
        if (l.isYours)
            mine.append(l);
    const QColor color = headlineColor(overall);
    if ((overall == ServiceStatus::State::degraded || overall == ServiceStatus::State::down) && !mine.isEmpty()) {
        // For a single service the wording follows the overall state, not the line's own. From two
        // on the text gives just their number, and only the color still tells down from degraded.
        if (mine.size() == 1) {
            const QString name = mine.first().service.name;
            return {overall == ServiceStatus::State::down
                        ? tr("%1 is down", "The status panel's headline; the placeholder is a mail service.").arg(name)
                        : tr("%1 has issues", "The status panel's headline; the placeholder is a mail service.").arg(name),
                    color};
        }
        return {tr("%1 services have issues", "The status panel's headline.").arg(mine.size()), color};
    }
    return {tr("All operational", "The status panel's headline: every service of the user's accounts works."), color};
}

QStringList ServiceStatusList::notes(const QList<ServiceStatusMonitor::Line> &lines)
{
    QStringList out;
    for (const auto &l : troubled(lines))
        out.append(l.service.name + QStringLiteral(": ") + l.service.note.value_or(ServiceStatus::label(l.service.status)));
    return out;
}

QString ServiceStatusList::checkedText(Date checkedAt, Date now)
{
    // Whole units, rounded down: 59 seconds give "now", 60 one minute, 3599 still 59 minutes, 3600
    // one hour and 172799 one day. A check time later than now gives a negative number, which also
    // reads "now".
    const qint64 seconds = qint64(now.secondsSince(checkedAt));
    QString when;
    if (seconds < 60)
        when = tr("now");
    else if (seconds < 3600)
        when = tr("%n minute(s) ago", nullptr, int(seconds / 60));
    else if (seconds < 86400)
        when = tr("%n hour(s) ago", nullptr, int(seconds / 3600));
    else
        when = tr("%n day(s) ago", nullptr, int(seconds / 86400));
    return tr("Checked %1").arg(when);
}

QColor ServiceStatusList::pillColor(const ServiceStatus::Pill &pill)
{
    // A pill without a state gets a gray a little lighter than the card's background, so the strip
    // keeps its full length where no state is known.
    return pill.state ? ServiceStatus::color(*pill.state) : QColor(58, 58, 58);
}

QList<ServiceStatusMonitor::Line> ServiceStatusList::currentLines() const
{
    if (!m_monitor)
        return {};
    return ServiceStatusMonitor::lines(m_monitor->services(), m_store ? m_store->directory().accounts() : QList<MailAccount>());
}

// Goes from top to bottom with y as the next free position. Each block after the header adds its
// own gap in front of itself, so a block that is left out leaves no hole: without notes, the check
// time follows 12 below the axis.
ServiceStatusList::Layout ServiceStatusList::layout() const
{
    Layout l;
    l.lines = currentLines();
    const auto services = m_monitor ? m_monitor->services() : QList<ServiceStatus>();
    const auto accounts = m_store ? m_store->directory().accounts() : QList<MailAccount>();
    const auto checkedAt = m_monitor ? m_monitor->checkedAt() : std::nullopt;
    l.headline = headline(l.lines, ServiceStatusMonitor::overall(services, accounts), checkedAt);

    const qreal inner = cardWidth - 2 * padding;
    qreal y = padding;
    const QFontMetricsF titleFm(kitFont(13, QFont::DemiBold)), headFm(kitFont(12, QFont::Medium));
    const qreal headerHeight = std::max(titleFm.height(), headFm.height());
    l.title = QRectF(padding, y, inner, headerHeight);
    // Both share one rect here; paintEvent() narrows the headline's once it has measured the
    // translated title.
    l.headlineRect = l.title;
    y += headerHeight;

    if (!l.lines.isEmpty()) {
        y += 12;
        const qreal rowHeight = std::max(pillHeight, QFontMetricsF(kitFont(12, QFont::Medium)).height());
        for (int i = 0; i < l.lines.size(); ++i) {
            if (i > 0)
                y += 9;
            l.rows.append(QRectF(padding, y, inner, rowHeight));
            y += rowHeight;
        }
        y += 9;
        const qreal axisHeight = QFontMetricsF(kitFont(10)).height();
        // Starts 8 past the 84 wide name box and ends at the rows' right edge: 106 + 220 = 326,
        // the same as 14 + 312.
        l.axis = QRectF(padding + 92, y, inner - 92, axisHeight);
        y += axisHeight;
    }

    const QFontMetricsF noteFm(kitFont(11));
    l.notes = notes(l.lines);
    for (const auto &note : l.notes) {
        y += 12;
        // 10000 is only room to wrap in; the measured height is what counts. Font, width and word
        // wrap have to match what paintEvent() draws with, or the text would not fit its rect.
        const QRectF r = noteFm.boundingRect(QRectF(padding, y, inner, 10000), Qt::TextWordWrap, note);
        l.noteRects.append(QRectF(padding, y, inner, r.height()));
        y += r.height();
    }
    if (checkedAt) {
        y += 12;
        l.checked = checkedText(*checkedAt, Date::now());
        l.checkedRect = QRectF(padding, y, inner, noteFm.height());
        y += noteFm.height();
    }
    l.height = y + padding;
    return l;
}

QList<QRectF> ServiceStatusList::rowRects() const
{
    return layout().rows;
}

QSize ServiceStatusList::sizeHint() const
{
    return QSize(cardWidth, int(std::ceil(layout().height)));
}

// The lines are read again here, so an index taken from an earlier layout is checked against the
// current ones.
void ServiceStatusList::openRow(int index)
{
    const auto lines = currentLines();
    if (index < 0 || index >= lines.size())
        return;
    // The page comes from the remote document: only a web page is opened.
    if (const auto link = webLink(lines[index].service.page); link && m_openPage)
        m_openPage(*link);
}

void ServiceStatusList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The lines also depend on the store's accounts, whose changes trigger no relayout here, so
    // the size is taken again on each showing.
    adjustSize();
    // The monitor is a parameter and not a capture: the lambda object is gone after this
    // statement, while a coroutine keeps its parameters in its own frame. The QPointer covers a
    // monitor deleted before the task starts.
    startTask([](QPointer<ServiceStatusMonitor> monitor) -> QCoro::Task<void> {
        if (monitor)
            co_await monitor->refreshIfStale();
    }(m_monitor));
}

void ServiceStatusList::mouseReleaseEvent(QMouseEvent *event)
{
    // Rows lie 9 apart; a release in such a gap, or on the title or the notes, goes on to QWidget.
    const auto rows = rowRects();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].contains(event->position())) {
            openRow(i);
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

bool ServiceStatusList::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // One layout gives both the rect and the line, so the index fits both. Outside the rows an
        // old tooltip is hidden, and the event still counts as handled.
        const auto l = layout();
        for (int i = 0; i < l.rows.size(); ++i) {
            if (l.rows[i].contains(help->pos())) {
                QToolTip::showText(help->globalPos(), plainToolTip(ServiceStatus::label(l.lines[i].service.status)), this);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ServiceStatusList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background);
    const Layout l = layout();

    p.setFont(kitFont(13, QFont::DemiBold));
    p.setPen(primary);
    const QString title = tr("Mail Service Status");
    p.drawText(l.title, Qt::AlignLeft | Qt::AlignTop, title);
    const qreal titleWidth = QFontMetricsF(p.font()).horizontalAdvance(title);
    p.setFont(kitFont(12, QFont::Medium));
    p.setPen(l.headline.color);
    // Leaves 8 after the title. The headline is elided to the remaining width, so a long service
    // name is shortened instead of running into the title.
    QRectF head = l.headlineRect.adjusted(titleWidth + 8, 0, 0, 0);
    const QFontMetricsF headFm(p.font());
    // Both texts sit on the title's baseline.
    head.moveTop(l.title.top() + QFontMetricsF(kitFont(13, QFont::DemiBold)).ascent() - headFm.ascent());
    p.drawText(head, Qt::AlignRight | Qt::AlignTop, headFm.elidedText(l.headline.text, Qt::ElideRight, head.width()));

    for (int i = 0; i < l.rows.size(); ++i) {
        const QRectF row = l.rows[i];
        const auto &service = l.lines[i].service;
        p.setFont(kitFont(12, QFont::Medium));
        p.setPen(primary);
        const QRectF name(row.left(), row.top(), nameBox, row.height());
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(p.font()).elidedText(service.name, Qt::ElideRight, nameBox));
        // Chosen so that the last pill ends at the row's right edge, where the axis says "now".
        // This relies on pills() giving pillCount entries, oldest first.
        qreal x = row.right() - stripWidth();
        const qreal top = row.center().y() - pillHeight / 2;
        for (const auto &pill : service.pills()) {
            p.fillPath(roundedPath(QRectF(x, top, pillWidth, pillHeight), 2), pillColor(pill));
            x += pillWidth + pillGap;
        }
    }
    if (!l.rows.isEmpty()) {
        p.setFont(kitFont(10));
        p.setPen(secondary);
        p.drawText(l.axis, Qt::AlignLeft | Qt::AlignVCenter, tr("12 hours"));
        p.drawText(l.axis, Qt::AlignRight | Qt::AlignVCenter, tr("now", "The right end of the status panel's 12-hour pills."));
    }
    p.setFont(kitFont(11));
    p.setPen(primary);
    for (int i = 0; i < l.notes.size(); ++i)
        p.drawText(l.noteRects[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, l.notes[i]);
    if (!l.checked.isEmpty()) {
        p.setPen(secondary);
        p.drawText(l.checkedRect, Qt::AlignLeft | Qt::AlignTop, l.checked);
    }
}

} // namespace qb
