#pragma once

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <functional>
#include <optional>

class QAbstractItemView;
class QStyleOptionViewItem;
class QWidget;

namespace qb {

// Reports a left click anywhere in the widget's window outside the widget,
// after the click has been handled, and ends text editing that was going on
// inside the widget. Never swallows a click. Listens only while on and while
// the widget is in a shown window.
class OutsideClickWatcher : public QObject {
    Q_OBJECT
public:
    OutsideClickWatcher(QWidget *widget, std::function<void()> onClick);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    bool isListening() const { return m_listening; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void outsideClick();

    QWidget *m_widget;
    std::function<void()> m_onClick;
    bool m_on = true;
    bool m_listening = false;
    std::optional<std::pair<quint64, QPointF>> m_lastPress;
};

// Tells when the pointer enters and leaves the widget, and checks again when
// the widget is shown (or resync is called), so a pointer already resting
// over it is reported too; entries and exits are reported once each.
class HoverTracker : public QObject {
    Q_OBJECT
public:
    HoverTracker(QWidget *widget, std::function<void(bool)> onChange);
    bool isInside() const { return m_inside; }
    // Takes the pointer's position now; a change is reported on the next turn.
    void resync();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void set(bool inside, bool deferred);

    QWidget *m_widget;
    std::function<void(bool)> m_onChange;
    bool m_inside = false;
};

// Lists whose rows draw their own highlight: the view's own selection fill
// and focus frame are turned off.
class HiddenTableSelection {
public:
    static void apply(QAbstractItemView *view);
    // From a widget inside a list: the first enclosing view; false without one.
    static bool applyToEnclosing(QWidget *inside);
    // For delegates: the option without the view's selected and focus looks.
    static void strip(QStyleOptionViewItem &option);
};

// Item views here draw no outline around the row a context menu is open on,
// so there is nothing to take away; kept as the one place that would.
// Idempotent; true on the first call only.
bool suppressTableMenuHighlight();

} // namespace qb
