#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace qb {

class NotchAlerts;

// The panel's content: the black shape hanging from the top edge, and in it
// a toast, the message list with its buttons, a code, an event, the sending
// bar or the drop zone, as the controller's state says. Painted; the
// buttons are areas of the painting.
class NotchAlertView : public QWidget {
    Q_OBJECT
public:
    explicit NotchAlertView(NotchAlerts *alerts, QWidget *parent = nullptr);

    // The shape's rectangle in this widget for the controller's state.
    QRectF shapeRect() const;
    // The buttons laid out now, by title (tests).
    QStringList buttonTitles() const;
    // Presses the button of that title; false when none shows.
    bool press(const QString &title);
    // Whether the view shapes its window to the black shape (the panel's own view).
    void setShapesWindow(bool shapes) { m_shapesWindow = shapes; }
    // The quick reply field under the open row; hidden without one.
    QLineEdit *replyField() const { return m_reply; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Button {
        QRectF rect;
        QString title;
        QColor tint;
        bool prominent = false;
        std::function<void()> action;
    };
    struct Layout {
        QRectF shape;
        QList<Button> buttons;
    };
    Layout layout() const;
    void paintContent(QPainter &p, const Layout &l);

    void placeReplyField();
    void updateMask();

    QPointer<NotchAlerts> m_alerts;
    QLineEdit *m_reply;
    bool m_inside = false;
    bool m_shapesWindow = false;
};

} // namespace qb
