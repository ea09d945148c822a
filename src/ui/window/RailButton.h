#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace qb {

// The square button of the rail and its foot: an icon in a 36-point square,
// a filled rounded square when selected (half strength while hovered or
// pressed), an unread badge over its top-trailing corner, and its title as
// hover tip and accessible name. Optionally a drag source and drop target
// for account reordering.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    // Draws the icon into the square in the given colour.
    using IconPainter = std::function<void(QPainter &painter, const QRectF &square, const QColor &tint, bool selected)>;

    RailButton(const QString &title, IconPainter icon, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    qint64 count() const { return m_count; }
    void setCount(qint64 count);
    void setIconPainter(IconPainter icon);
    bool isHovered() const { return m_hovered; }

    // The badge's text: none below 1, "99+" from 100 up.
    static QString badgeText(qint64 count);
    static QString tipText(const QString &title, qint64 count);
    static QString accessibleText(const QString &title, qint64 count);

    // The icon colour for the selection, by the frame's lightness.
    static QColor iconColor(bool selected);
    // The 36-point square, and the badge's capsule (empty without a badge).
    QRectF squareRect() const;
    QRectF badgeRect() const;
    // The square's fill: full highlight when selected, half while hovered or pressed.
    QColor fillColor() const;

    // Account reordering: the text a drag carries, the drop handler (true
    // when it took the drop) and hover changes; the accent line over the top edge.
    void setDragText(const std::optional<QString> &text) { m_dragText = text; }
    void setDropHandlers(std::function<bool(const QStringList &)> drop, std::function<void(bool)> targeted);
    void setDropLine(bool on);
    bool showsDropLine() const { return m_dropLine; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void refreshTexts();

    QString m_title;
    IconPainter m_icon;
    bool m_selected = false;
    qint64 m_count = 0;
    bool m_hovered = false;
    bool m_dropLine = false;
    std::optional<QString> m_dragText;
    std::optional<QPoint> m_pressAt;
    std::function<bool(const QStringList &)> m_drop;
    std::function<void(bool)> m_targeted;
};

} // namespace qb
