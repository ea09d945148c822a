#pragma once

#include "ui/kit/Appearance.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/Palette.h"

#include <QPainterPath>
#include <QWidget>

namespace qb {

// The desktop's red, as the draft mark uses it.
inline constexpr DynamicColor systemRed{qRgb(255, 69, 58), qRgb(255, 59, 48)};

// The ground behind tool controls: the card colour in `shape` with a
// one-point border drawn inside it.
void paintToolGround(QPainter &painter, const QPainterPath &shape, const QWidget *widget);

// The application's standard button look: a bordered button on the card
// colour, or (prominent) a button filled with the accent.
struct ButtonLook {
    bool prominent = false;
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
    // The window's controls are active (it is the key window).
    bool active = true;
};
void paintButtonLook(QPainter &painter, const QPainterPath &shape, const QWidget *widget, const ButtonLook &look);
// The colour of a label on that look.
QColor buttonLabelColour(const QWidget *widget, const ButtonLook &look);

// Heights and text sizes of the control sizes.
qreal controlHeight(ControlSize size);
qreal controlTextSize(ControlSize size);

// A one-point line as wide as offered.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget *parent = nullptr, DynamicColor color = Palette::line);
    void setColor(DynamicColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_color;
};

// "Draft" in red on a faint red capsule, never cut or stretched.
class DraftMark : public QWidget {
    Q_OBJECT
public:
    explicit DraftMark(qreal size = 10, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};

// A short text on a grey capsule, on one line, cut with an ellipsis when
// the space is short.
class Pill : public QWidget {
    Q_OBJECT
public:
    explicit Pill(const QString &text = {}, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace qb
