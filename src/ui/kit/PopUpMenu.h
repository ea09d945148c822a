#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;

namespace qb {

// The anchor of a full menu opened from a button: it lies behind the button
// (as wide and high), shows the sidebar's highlight while the menu is open,
// and places the menu against the button, at least as wide as it.
class PopUpMenuAnchor : public QWidget {
    Q_OBJECT
public:
    PopUpMenuAnchor(QWidget *button, qreal cornerRadius = 8);
    void setCornerRadius(qreal radius);
    bool isHighlighted() const { return m_highlighted; }

    // Highlights at once, then on the next turn opens `menu` under the
    // anchor (`below`) or above it; nothing when the anchor has left its
    // window by then. The highlight goes when the menu closes.
    void popUp(QMenu *menu, bool below);

    // The menu's top-left corner (screen coordinates, y growing down): 6
    // points under the anchor, or with its lower edge 6 points above it.
    static QPoint menuPosition(const QRect &anchor, const QSize &menu, bool below);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHighlighted(bool on);
    QPointer<QWidget> m_button;
    qreal m_radius;
    bool m_highlighted = false;
};

// What the owner of a menu button keeps: the anchor, once one registered.
struct PopUpMenu {
    QPointer<PopUpMenuAnchor> anchor;
};

} // namespace qb
