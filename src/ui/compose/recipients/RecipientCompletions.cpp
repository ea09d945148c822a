/*
 * Shows a floating list of recipients beside a field while the field keeps the keyboard.
 * RecipientCompletions owns the one panel, built at the first show() and reused, and
 * CompletionList inside it paints the rows and turns a press into a call of the pick function.
 * While the list is open, an event filter on the application closes it at a press or scroll
 * elsewhere. Leaving the application merely hides the panel, and the kept owner lets it come back;
 * close() forgets the owner and removes the filter.
 */
#include "ui/compose/recipients/RecipientCompletions.h"

#include "ui/compose/recipients/RecipientPill.h"
#include "mail/model/MailAddress.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/WindowShape.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace qb {

CompletionList::CompletionList(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void CompletionList::setContent(const QStringList &items, int highlighted, std::function<void(int)> pick)
{
    m_items = items;
    m_highlighted = highlighted;
    m_pick = std::move(pick);
    // The size hint depends on the number of items, so layouts are told along with the repaint.
    updateGeometry();
    update();
}

QSize CompletionList::sizeHint() const
{
    return {width, int(m_items.size()) * rowHeight + 2 * padding};
}

int CompletionList::rowAt(const QPoint &point) const
{
    // The top edge is tested before the division, which rounds toward zero: a point just above the
    // first row would otherwise count as row 0.
    if (point.x() < padding || point.x() >= width - padding || point.y() < padding)
        return -1;
    const int row = (point.y() - padding) / rowHeight;
    // The padding below the last row gives an index past the end and so counts as no row.
    return row < m_items.size() ? row : -1;
}

QString CompletionList::titleFor(const QString &item)
{
    return RecipientPill::labelFor(item);
}

void CompletionList::paintEvent(QPaintEvent *)
{
    // The panel is one window kept for the program's life: it follows the
    // application's appearance, not the palette it was made with.
    const ColorScheme scheme = schemeOf(QGuiApplication::palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward, so that the one-pixel border lies within the widget instead of being
    // cut at its edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, 10, 10);
    p.fillPath(outline, ChoiceColors::cardColor().resolve(scheme));
    p.setPen(QPen(Palette::border.resolve(scheme), 1));
    p.drawPath(outline);

    const QFont titleFont = kitFont(13);
    const QFont addressFont = kitFont(11);
    const QColor primary = Palette::text.resolve(scheme);
    const QColor secondary = Palette::secondaryText.resolve(scheme);
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF row(padding, padding + i * rowHeight, width - 2 * padding, rowHeight);
        if (i == m_highlighted) {
            QPainterPath mark;
            mark.addRoundedRect(row, 6, 6);
            p.fillPath(mark, Palette::selectedFill.resolve(scheme));
        }
        const QString &item = m_items[i];
        const auto parsed = MailAddress::parse(item);
        const QString title = titleFor(item);
        // The address gets a column of its own only when the entry also has a name.
        const QString address = parsed && !parsed->name.isEmpty() ? parsed->email : QString();
        const qreal left = row.left() + 10;
        const qreal room = row.width() - 20;
        const QFontMetricsF titleMetrics(titleFont);
        // Beside an address the title gets at most 60 percent of the room. With 300 of room a long
        // title is cut at 180, and after the gap of 6 the address has 114 left.
        const qreal titleWidth = std::min(titleMetrics.horizontalAdvance(title), address.isEmpty() ? room : room * 0.6);
        p.setFont(titleFont);
        p.setPen(primary);
        p.drawText(QRectF(left, row.top(), titleWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));
        if (!address.isEmpty()) {
            const qreal x = left + titleWidth + 6;
            const qreal w = std::max<qreal>(0, row.right() - 10 - x);
            p.setFont(addressFont);
            p.setPen(secondary);
            p.drawText(QRectF(x, row.top(), w, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(addressFont).elidedText(address, Qt::ElideRight, w));
        }
    }
}

void CompletionList::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // A press on the padding picks nothing but is still accepted, so it doesn't travel on to the
    // panel.
    if (row >= 0 && m_pick)
        m_pick(row);
    event->accept();
}

RecipientCompletions &RecipientCompletions::shared()
{
    // Lives as long as the application object; the panel with it.
    static RecipientCompletions *instance = [] {
        auto *made = new RecipientCompletions;
        if (QCoreApplication::instance())
            made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *instance;
}

RecipientCompletions::RecipientCompletions()
{
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &RecipientCompletions::applicationStateChanged);
}

bool RecipientCompletions::isShowing() const
{
    return m_panel && m_panel->isVisible();
}

QPoint RecipientCompletions::placement(const QRect &anchor, const QSize &size, const QRect &visible)
{
    int x = anchor.left();
    // Top plus height, because QRect::bottom() is one pixel less. A field at 100 with a height of
    // 24 puts the list at 128.
    int y = anchor.top() + anchor.height() + 4;
    // Without a known screen there is nothing to fit into, so the list stays below the field.
    if (visible.isEmpty())
        return {x, y};
    // Too low for the screen: above the field instead.
    if (y + size.height() > visible.top() + visible.height())
        y = anchor.top() - 4 - size.height();
    x = std::max(x, visible.left() + 4);
    // The right edge is applied last and wins: on a screen 1920 wide starting at 0, a list of 300
    // goes no further than 1616. One wider than the screen runs out on the left.
    x = std::min(x, visible.left() + visible.width() - size.width() - 4);
    return {x, y};
}

void RecipientCompletions::show(const QStringList &items, int highlighted, QWidget *anchor, std::function<void(int)> pick)
{
    // A hidden field has no useful place on the screen; a list already open is left as it is.
    if (!anchor || !anchor->isVisible() || !anchor->window() || !anchor->window()->isVisible())
        return;
    if (!m_panel) {
        // Never the key window: typing stays in the recipient field.
        auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                                                     | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setAttribute(Qt::WA_TranslucentBackground);
        panel->setFocusPolicy(Qt::NoFocus);
        panel->setObjectName(QStringLiteral("recipientCompletions"));
        cutCornersWithoutCompositor(panel, 10);
        m_list = new CompletionList(panel);
        m_panel = panel;
        // The panel is a top-level widget without a parent, so nothing deletes it by ownership;
        // this ties its end to this object's.
        connect(this, &QObject::destroyed, panel, &QObject::deleteLater);
    }
    m_owner = anchor;
    m_list->setContent(items, highlighted, std::move(pick));
    // Asked for after setContent(), since the height follows from the new items.
    const QSize size = m_list->sizeHint();
    m_list->resize(size);
    m_panel->resize(size);
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    m_panel->move(placement(anchorRect, size, visible));
    // A fresh show replaces any pending return from an inactive application.
    m_hiddenWhileInactive = false;
    if (!m_panel->isVisible())
        m_panel->show();
    m_panel->update();
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
}

void RecipientCompletions::close()
{
    // Without an owner, coming back to the application can't reopen a list that was closed.
    m_owner = nullptr;
    m_hiddenWhileInactive = false;
    if (m_panel)
        m_panel->hide();
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
}

bool RecipientCompletions::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: {
        // A click or scroll anywhere but the panel closes it and still does
        // its own work.
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *window = qobject_cast<QWindow *>(watched);
        // The application's filter sees a press first at the native window and then at the widget
        // under it, so both kinds must be recognized as the panel's own. Otherwise a press on a
        // row would close the list before it could pick.
        const bool inPanel = m_panel && ((widget && widget->window() == m_panel)
                                         || (window && window == m_panel->windowHandle()));
        if (!inPanel && (widget || window))
            close();
        break;
    }
    default:
        break;
    }
    // The event is never consumed, so the click that closes the list also reaches its target.
    return false;
}

void RecipientCompletions::applicationStateChanged(Qt::ApplicationState state)
{
    if (!m_panel)
        return;
    // Only a panel that was visible is marked for return; one that close() has hidden stays
    // hidden. The owner and the event filter stay in place meanwhile.
    if (state != Qt::ApplicationActive && m_panel->isVisible()) {
        m_panel->hide();
        m_hiddenWhileInactive = true;
    } else if (state == Qt::ApplicationActive && m_hiddenWhileInactive && m_owner) {
        m_hiddenWhileInactive = false;
        m_panel->show();
    }
}

} // namespace qb
