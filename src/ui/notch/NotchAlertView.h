#pragma once

#include "notch/NotchAlerts.h"
#include "ui/notch/NotchBlocks.h"
#include "ui/notch/NotchShape.h"

#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QLineEdit;
class QTimer;

class QPainterPath;

namespace qb {

struct NotchScene;

// The panel's root view: one black shape that sits on the notch while
// closed and grows out of it into a toast or the open panel, holding what
// the controller's state calls for (a waiting send, the drop zone, a
// tracking event, a login code, new mail or the empty inbox). Painted, with
// a real text field for the quick reply; takes files dropped on it.
class NotchAlertView : public QWidget {
    Q_OBJECT
public:
    enum class Content { nothing, sendingView, dropZone, activity, code, toastRow, messageList, messageCard, inboxZero };

    explicit NotchAlertView(NotchAlerts *alerts, NotchViewContext context = {}, QWidget *parent = nullptr);
    ~NotchAlertView() override;

    // What the shape holds for a state, tried in this order: a send from the
    // composer, the drop zone, an event, a code, mail, the empty inbox.
    static Content content(NotchAlerts::State state, const NotchAlert &alert, const std::optional<NotchSending> &sending);
    // The outline's radii and flare for a state.
    static NotchShape shape(NotchAlerts::State state, bool hasNotch);
    // The content's insets: left and right, top, bottom.
    static QMarginsF padding(NotchAlerts::State state, bool hasNotch, double notchHeight, bool showsCode);

    // The shape's rectangle once its springs have settled.
    QRectF shapeRect() const;
    // The clickable elements on show, by name (a button's title, or
    // "row:<id>", "open:<id>", "code:<id>", "circle:<title>:<id>", ...).
    QStringList elementNames() const;
    bool isElementEnabled(const QString &name) const;
    QString tooltip(const QString &name) const;
    // Clicks the element; false when it is not on show or disabled.
    bool press(const QString &name);
    // The elements still fading out, with their opacity now.
    QList<std::pair<QString, double>> leavingElements() const;
    // The pointer rests on a list row (none: on no row).
    void hoverRow(const std::optional<QString> &messageID);
    QLineEdit *replyField() const { return m_reply; }
    const NotchViewContext &context() const { return m_context; }

    // For the drag watcher as well as the drag events: a drag over `point`
    // (this view's coordinates) targets a person, the zone or nothing.
    std::optional<NotchAlerts::DropTarget> dropTargetAt(QPointF point) const;
    void dragMovedTo(QPointF point);
    void dragLeft();
    // Files dropped at `point`: handed on for a person or the drop zone;
    // false when the panel takes no drop there.
    bool dropAt(QPointF point, const QList<QUrl> &files);
    // Whether the view shapes its window to the black shape (the panel's own view).
    void setShapesWindow(bool shapes) { m_shapesWindow = shapes; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Layout;
    Layout build() const;
    double now() const;
    void placeReplyField(const NotchScene &scene);
    void updateMask(const QRectF &shape, const QPainterPath &outline);
    void refresh();
    std::optional<NotchMessage> replyMessage() const;
    // Content that has just left (the whole content of a state the panel
    // left, or a row gone from the list) fades where it was.
    void noteShown(const NotchScene &scene, NotchAlerts::State state);
    struct Leaving;

    QPointer<NotchAlerts> m_alerts;
    NotchViewContext m_context;
    mutable NotchMotion m_motion;
    QLineEdit *m_reply;
    QTimer *m_frames;
    std::optional<NotchMessage> m_replyFor;
    std::optional<QString> m_hoverRow;
    QString m_pressed;
    std::optional<NotchAlerts::DropTarget> m_dragTarget;
    bool m_inside = false;
    bool m_shapesWindow = false;
    std::unique_ptr<Leaving> m_leaving;
};

} // namespace qb
