#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MessageSwipe.h"

#include <QList>
#include <QWidget>

namespace qb {

// One sample message row with the buttons a swipe reveals: at the leading
// edge for a swipe to the right, at the trailing edge (first slot outermost)
// for a swipe to the left. A picture only.
class SwipePreview : public QWidget {
    Q_OBJECT
public:
    explicit SwipePreview(bool leading, QWidget *parent = nullptr);
    void setActions(const QList<SwipeAction> &actions);
    // The buttons from left to right: their titles.
    QStringList buttonTitles() const;
    QSize sizeHint() const override { return {520, 54}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_leading;
    QList<SwipeAction> m_actions;
};

} // namespace qb
