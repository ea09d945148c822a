#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>

class QAbstractItemView;
class QWidget;

namespace qb {

class FocusRingView;

// The keyboard focus made visible: a ring in the accent colour around the
// control that holds the focus while the keyboard moves it (Tab, Shift+Tab,
// a shortcut, the arrow keys), in light and dark alike. In a list or a tree
// the ring goes round the current row. A click hides it again: the pointer
// shows where it is by itself. One for the application, installed once at
// start (and by tests that look at it).
//
// A control shapes its ring with two properties: "focusRingRadius" (a
// number; a capsule's half height when not set for round buttons) and, in
// views, "focusRingInset" (the row's inset from the view's sides). One with
// "drawsOwnFocusRing" set gets none.
class FocusRings : public QObject {
    Q_OBJECT
public:
    static FocusRings &install();
    static FocusRings *installed();

    // The control the ring is round now (none while hidden), and the ring's
    // rectangle in that control's coordinates.
    QWidget *ringed() const;
    QRectF ringRect() const;
    bool showsRing() const { return ringed() != nullptr; }

    // The ring's look, for controls that draw one themselves.
    static constexpr qreal width = 3;
    static QColor colour();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusRings();
    void focusChanged(QWidget *old, QWidget *now);
    void setKeyboard(bool keyboard);
    void refresh();
    void place();
    void watch(QWidget *widget);
    static bool takesRing(const QWidget *widget);

    bool m_keyboard = false;
    bool m_tabbed = false;   // the last key was Tab or Shift+Tab
    QPointer<QWidget> m_focus;
    QPointer<QAbstractItemView> m_view;
    QPointer<FocusRingView> m_ring;
    QList<QMetaObject::Connection> m_viewWatch;
};

} // namespace qb
