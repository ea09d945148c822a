#pragma once

#include <QAbstractButton>
#include <QWidget>

class QAbstractItemView;
class QHBoxLayout;
class QVariantAnimation;

namespace qb {

// A section title of the sidebar: 11-point medium text, slightly spread,
// in a grey that follows the frame's lightness.
class SidebarHeading : public QWidget {
    Q_OBJECT
public:
    explicit SidebarHeading(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    static QColor colour();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The background of a sidebar row: the sidebar's highlight under a selected
// or pressed row, half of it under a hovered one.
class SidebarRowStyle {
public:
    // The highlight's opacity for a row's state (0 for none).
    static qreal highlightStrength(bool selected, bool pressed, bool hovered);
    static void paint(QPainter &painter, const QRectF &rect, qreal strength);
};

// A sidebar row: a button 32 points high with 8 points of side padding whose
// whole area takes clicks and hover; `content` is laid in it.
class SidebarRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarRowButton(QWidget *content = nullptr, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    qreal strength() const { return m_strength; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void restate(int durationMs);
    bool m_selected = false;
    bool m_hovered = false;
    qreal m_strength = 0;
    qreal m_pressScale = 1;
    QHBoxLayout *m_layout;
    QVariantAnimation *m_fill;
    QVariantAnimation *m_press;
};

// The row highlight of card lists drawn by item delegates: a rounded fill,
// 10 points in from the sides, for the selected or hovered row.
class RowBackground {
public:
    static void paint(QPainter &painter, const QRect &row, bool selected, bool hovered, const QWidget *widget);
    // Makes a view ready for it: hover tracking on, its own selection hidden.
    static void prepare(QAbstractItemView *view);
};

} // namespace qb
