/*
 * Watches widgets from outside through event filters, and turns off the selection look of item
 * views. OutsideClickWatcher keeps a filter on its widget, and adds one on the whole application
 * only while it is on and the widget is visible; its filter judges a press, and outsideClick()
 * reacts on a later turn of the event loop. HoverTracker sends both pointer events and position
 * checks through set(), which drops repeats. Both filters return false throughout, so the events
 * go on to their targets.
 */
#include "ui/kit/Watchers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QWidget>

namespace qb {

// The widget is also the parent, so it deletes the watcher along with itself. The closing
// refresh() covers a widget that is already visible and will send no Show event.
OutsideClickWatcher::OutsideClickWatcher(QWidget *widget, std::function<void()> onClick)
    : QObject(widget), m_widget(widget), m_onClick(std::move(onClick))
{
    widget->installEventFilter(this);
    refresh();
}

void OutsideClickWatcher::setOn(bool on)
{
    m_on = on;
    refresh();
}

void OutsideClickWatcher::refresh()
{
    const bool listen = m_on && m_widget->isVisible();
    if (listen == m_listening)
        return;
    m_listening = listen;
    if (listen)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool OutsideClickWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // Has to come before the m_listening test: the Show that starts the listening arrives while
    // that flag is still false.
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        refresh();
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress || !m_listening)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    auto *target = qobject_cast<QWidget *>(watched);
    // The cast also drops deliveries to objects that are not widgets, such as the native window's
    // own object.
    if (mouse->button() != Qt::LeftButton || !target || target->window() != m_widget->window())
        return false;
    // A press travels up from the widget under the pointer (as copies); look once per press.
    if (m_lastPress && mouse->timestamp() == m_lastPress->first && mouse->globalPosition() == m_lastPress->second)
        return false;
    // Noted before the inside tests, so that a press first seen on a child of the widget is
    // settled there and its later copies to outer parents are not judged again.
    m_lastPress = std::pair(mouse->timestamp(), mouse->globalPosition());
    // A press on the widget itself is inside, even when taking the focus
    // has just moved it from under the pointer.
    if (target == m_widget || m_widget->isAncestorOf(target))
        return false;
    const QPoint local = m_widget->mapFromGlobal(mouse->globalPosition().toPoint());
    if (m_widget->rect().contains(local))
        return false;
    // Waits for the event loop so that the press reaches its target first.
    QPointer<OutsideClickWatcher> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->outsideClick();
    });
    return false;
}

void OutsideClickWatcher::outsideClick()
{
    if (QWidget *focus = m_widget->window()->focusWidget()) {
        const QRect focusRect(focus->mapTo(m_widget->window(), QPoint(0, 0)), focus->size());
        const QRect mine(m_widget->mapTo(m_widget->window(), QPoint(0, 0)), m_widget->size());
        // Goes by position, not parentage: an editor laid over the widget loses the focus too if
        // its centre lies within. Both rectangles are in window coordinates.
        if (mine.contains(focusRect.center()))
            focus->clearFocus();
    }
    if (m_onClick)
        m_onClick();
}

HoverTracker::HoverTracker(QWidget *widget, std::function<void(bool)> onChange)
    : QObject(widget), m_widget(widget), m_onChange(std::move(onChange))
{
    widget->installEventFilter(this);
}

// Reports only a change of m_inside, so an Enter after resync() has already found the pointer
// stays silent. A deferred report reads m_inside when it runs, not when it was queued.
void HoverTracker::set(bool inside, bool deferred)
{
    if (inside == m_inside)
        return;
    m_inside = inside;
    if (!deferred) {
        if (m_onChange)
            m_onChange(inside);
        return;
    }
    QPointer<HoverTracker> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_onChange)
            self->m_onChange(self->m_inside);
    });
}

void HoverTracker::resync()
{
    // A hidden widget or an inactive application counts as outside, wherever the pointer is.
    const bool inside = m_widget->isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive
        && m_widget->visibleRegion().contains(m_widget->mapFromGlobal(QCursor::pos()));
    set(inside, true);
}

bool HoverTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::Enter: set(true, false); break;
    case QEvent::Leave: set(false, false); break;
    // The widget can come, go or shift under a pointer that rests, so the position is checked
    // afresh.
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize: resync(); break;
    default: break;
    }
    return false;
}

void HiddenTableSelection::apply(QAbstractItemView *view)
{
    QPalette palette = view->palette();
    // Both groups are changed so that the fill stays away when the window loses activation, and
    // selected text keeps the colour of ordinary text.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, Qt::transparent);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    view->setPalette(palette);
    view->setAttribute(Qt::WA_MacShowFocusRect, false);
    suppressTableMenuHighlight();
}

bool HiddenTableSelection::applyToEnclosing(QWidget *inside)
{
    // The search begins at the parent, so a view passed in is not itself a match.
    for (QWidget *w = inside ? inside->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            apply(view);
            return true;
        }
    }
    return false;
}

void HiddenTableSelection::strip(QStyleOptionViewItem &option)
{
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
}

bool suppressTableMenuHighlight()
{
    static bool done = false;
    if (done)
        return false;
    done = true;
    return true;
}

} // namespace qb
