#pragma once

#include "core/SettingOptions.h"

#include <QAbstractButton>

namespace qb {

// The card with which the Smart Inbox pane offers one layout: a small
// schematic of the window in that layout, its title and a line under it.
// The chosen card has an accent border.
class SmartLayoutCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit SmartLayoutCard(SmartInboxLayout layout, QWidget *parent = nullptr);
    SmartInboxLayout layout() const { return m_layout; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    static QString detail(SmartInboxLayout layout);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SmartInboxLayout m_layout;
    bool m_selected = false;
};

} // namespace qb
