#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <optional>

namespace qb {

// Sets its items side by side in rows, left to right, starting a new row
// when the next item would pass the right edge, like words in a paragraph.
// Items keep their ideal size; rows are top-aligned.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    FlowLayout(qreal lineSpacing, qreal spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    // The size for items of these ideal sizes and an offered width (none:
    // open, every item in one row).
    static QSizeF measure(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal lineSpacing, qreal spacing);
    // The top-left corners of the items within `bounds`.
    static QList<QPointF> place(const QList<QSizeF> &sizes, const QRectF &bounds, qreal lineSpacing, qreal spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSizeF> sizes() const;
    QList<QLayoutItem *> m_items;
    qreal m_lineSpacing;
    qreal m_spacing;
};

} // namespace qb
