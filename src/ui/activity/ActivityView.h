#pragma once

#include "ui/activity/ActivityModel.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace qb {

class Spinner;

// The rows of the activity panel, painted in one widget: the kind's disc,
// the line's words and time, the fold of a line's times and its entries.
// A click on a row opens its message; one on the fold unfolds the times.
class ActivityList : public QWidget {
    Q_OBJECT
public:
    explicit ActivityList(ActivityModel *model, QWidget *parent = nullptr);

    void reload();
    const QList<ActivityModel::Row> &rows() const { return m_rows; }

    struct Placed {
        QRect row;      // the whole row with its times block
        QRect button;   // the part that opens the message
        QRect toggle;   // empty without a times block
    };
    // Where each row lies at the widget's width.
    QList<Placed> placement() const { return m_placed; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static QColor kindColor(MailTracker::Event::Kind kind);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QList<Placed> place(int width) const;

    ActivityModel *m_model;
    QList<ActivityModel::Row> m_rows;
    QList<Placed> m_placed;
};

// The activity panel: "Activity" with the check-now control (a spinner while
// the tracker asks), then the empty state or the list of lines. 380 × 440.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    explicit ActivityView(ActivityModel *model, QWidget *parent = nullptr);

    ActivityModel *model() const { return m_model; }
    ActivityList *list() const { return m_list; }
    QAbstractButton *checkNowButton() const { return m_checkNow; }
    QAbstractButton *settingsButton() const { return m_settings; }
    QLabel *emptyMessage() const { return m_message; }
    bool showsList() const;

    QSize sizeHint() const override { return {380, 440}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ActivityModel *m_model;
    QAbstractButton *m_checkNow = nullptr;
    Spinner *m_spinner = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_message = nullptr;
    QAbstractButton *m_settings = nullptr;
    QScrollArea *m_scroll = nullptr;
    ActivityList *m_list = nullptr;
};

} // namespace qb
