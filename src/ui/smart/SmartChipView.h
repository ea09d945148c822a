#pragma once

#include "mail/smart/SmartChip.h"

#include <QWidget>

namespace qb {

// One smart chip of a message row: the chip's icon and text on the badge
// look in the chip's tint. The text is worked out at every paint, so an age
// or a day word is as fresh as the row's last repaint; the view keeps no
// timer. A row narrower than the badge cuts the text, never wraps it.
class SmartChipView : public QWidget {
    Q_OBJECT
public:
    SmartChipView(SmartChip chip, qreal size, QWidget *parent = nullptr);

    const SmartChip &chip() const { return m_chip; }
    void setChip(const SmartChip &chip);
    qreal size() const { return m_size; }

    // The tint now, in the widget's appearance.
    QColor tint() const;
    // The side of the icon's square and the gap before the text.
    qreal iconSide() const;
    qreal spacing() const { return SmartChip::spacing(m_size); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QSizeF badgeSize(const QString &text) const;

    SmartChip m_chip;
    qreal m_size;
};

} // namespace qb
