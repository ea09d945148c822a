#pragma once

#include "ui/kit/HugeIcon.h"
#include "ui/kit/Appearance.h"

#include <QAbstractButton>
#include <optional>

namespace qb {

// The small borderless icon button of formatting and tool bars: a hover
// and pressed ground from the accessory-bar look, a tint, an optional on
// state shown in the accent colour (a toggle that only reports clicks: its
// state changes when the owner sets it), at least 22 x 22, clipped to a
// circle or to its rectangle.
class GhostButton : public QAbstractButton {
    Q_OBJECT
public:
    GhostButton(HugeIcon icon, QWidget *parent = nullptr, bool isRound = false);
    void setTint(DynamicColor tint);
    void setOn(std::optional<bool> on);
    std::optional<bool> isOn() const { return m_on; }
    QColor labelColour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HugeIcon m_icon;
    bool m_round;
    DynamicColor m_tint;
    std::optional<bool> m_on;
};

} // namespace qb
