#pragma once

#include "ui/activity/ActivityModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>

class QFrame;

namespace qb {

class ActivityView;

// The bell on the window frame with the red count of unseen events; a click
// opens the activity panel hanging below it, another closes it.
class ActivityButton : public QAbstractButton {
    Q_OBJECT
public:
    ActivityButton(MailTracker *tracker, ActivityModel::Hooks hooks, QWidget *parent = nullptr);
    ~ActivityButton() override;

    ActivityModel *model() const { return m_model; }
    bool isOpen() const { return m_open; }
    // The panel while it is open, else none.
    ActivityView *panel() const;
    QString title() const { return ActivityModel::buttonTitle(m_model->unseen()); }

    // Opens the panel (an open one stays open): for requests from elsewhere.
    void openPanel();
    void closePanel();

    // The bell's colour by the frame's lightness and whether the panel is open.
    static QColor bellColor(bool open, bool lightFrame);
    // The badge's box beside the button's circle.
    QRectF badgeRect() const;
    // Where the bell is drawn in the circle.
    QRectF bellRect() const;
    qreal badgeScale() const { return m_badgeScale; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void toggleOpen();
    void countChanged();
    QRectF circleRect() const;

    ActivityModel *m_model;
    QPointer<QFrame> m_popup;
    bool m_open = false;
    bool m_hovering = false;
    qint64 m_shownCount = 0;
    qreal m_badgeScale = 0;
    QVariantAnimation m_badge;
};

} // namespace qb
