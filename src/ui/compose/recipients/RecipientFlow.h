#pragma once

#include <QLayout>
#include <QList>

namespace qb {

// Rows of tokens followed by the text field: every item but the last keeps
// its ideal width (at most the row's), the last takes the rest of the row, or
// a row of its own when less than `minFieldWidth` is left beside tokens.
class RecipientFlow : public QLayout
{
    Q_OBJECT
public:
    RecipientFlow(int spacing, int lineSpacing, int minFieldWidth, QWidget *parent = nullptr);
    ~RecipientFlow() override;

    void addItem(QLayoutItem *item) override;
    void insertWidget(int index, QWidget *widget);
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays out within `rect`; moves the items only when `apply`. Answers the
    // height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
    int m_minFieldWidth;
};

} // namespace qb
