#pragma once

#include "ui/kit/Palette.h"

#include <QAbstractButton>
#include <QString>

namespace qb {

// A plain button of one icon, drawn in `tint` and centred in a square frame;
// sizes in points, the icon's times the app text scale.
class PlainIconButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainIconButton(const QString &image, qreal iconSide, int frameSide, DynamicColor tint, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_frame, m_frame}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_image;
    qreal m_iconSide;
    int m_frame;
    DynamicColor m_tint;
};

// A plain button of a text alone, in `ink`.
class PlainTextButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainTextButton(const QString &text, qreal points, DynamicColor ink, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_points;
    DynamicColor m_ink;
};

// The accent dot on a menu button whose filters are on: 7 points across at
// the top trailing corner, 6 in from each edge. It takes no clicks.
class FilterDot : public QWidget {
    Q_OBJECT
public:
    explicit FilterDot(QWidget *button);
    static constexpr int side = 7;
    static constexpr int inset = 6;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
};

} // namespace qb
