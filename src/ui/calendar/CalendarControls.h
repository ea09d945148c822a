#pragma once

// The buttons of the calendar views: capsules with an icon and a title,
// plain or prominent, round icon buttons, and the segments of a choice.

#include <QPushButton>
#include <QRectF>
#include <algorithm>
#include <optional>

namespace qb {

class CalendarPill : public QPushButton {
    Q_OBJECT
public:
    enum class Look { plain, prominent, destructive, link };
    CalendarPill(const QString &title, const QString &icon = {}, Look look = Look::plain, QWidget *parent = nullptr, qreal fontSize = 12);
    void setBusy(bool busy);
    QString iconName() const { return m_icon; }
    QSize sizeHint() const override;
    // A link may be narrower than its text, which is then elided.
    QSize minimumSizeHint() const override { return m_look == Look::link ? QSize(std::min(40, sizeHint().width()), sizeHint().height()) : sizeHint(); }
    // Where the label is drawn.
    QRectF textRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    Look m_look;
    qreal m_fontSize;
    bool m_busy = false;
    bool m_hover = false;
};

class CalendarRoundButton : public QPushButton {
    Q_OBJECT
public:
    CalendarRoundButton(const QString &icon, const QString &tip, QWidget *parent = nullptr, bool mirrored = false, qreal iconSize = 13);
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_mirrored;
    qreal m_iconSize;
};

// One segment of a row of choices: the chosen one is a raised capsule on
// the row's shared track, which the segments draw piece by piece.
class CalendarSegment : public QPushButton {
    Q_OBJECT
public:
    enum class Place { first, middle, last };
    CalendarSegment(const QString &title, Place place, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Place m_place;
};

} // namespace qb
