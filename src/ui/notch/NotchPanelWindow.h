#pragma once

#include "notch/NotchAlerts.h"
#include "ui/notch/NotchBlocks.h"

#include <QWidget>

namespace qb {

class NotchAlertView;

// The panel as a window of the desktop: frameless, above other windows, at
// the top centre of the screen. X11 and Wayland give a window no way to stay
// out of screen captures, so the panel shows in them.
class NotchPanelWindow : public QWidget, public NotchPanel {
    Q_OBJECT
public:
    explicit NotchPanelWindow(NotchAlerts *alerts, NotchViewContext context = {}, QWidget *parent = nullptr);

    NotchAlertView *view() const { return m_view; }

    // For a drag the desktop reports outside the window's own drag events
    // (global coordinates): which target is under the pointer, and the drag
    // passing over the panel or leaving it.
    std::optional<NotchAlerts::DropTarget> dropTargetAt(QPoint global) const;
    void dragMovedTo(QPoint global);
    void dragLeft();

    // NotchPanel
    void setFrame(const QRect &frame) override { setGeometry(frame); }
    void orderFront() override;
    void orderOut() override { hide(); }
    bool isVisible() const override { return QWidget::isVisible(); }
    QRect frame() const override { return geometry(); }
    void setAllowsKey(bool allows) override;

private:
    NotchAlertView *m_view;
};

} // namespace qb
