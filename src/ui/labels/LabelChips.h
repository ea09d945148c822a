#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "ui/kit/Appearance.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

namespace qb {

// One chip: a tag icon and a name in the badge look of its colour: a label
// tint (resolved for the appearance), else `colour`, else the muted grey.
struct Chip {
    QString id;
    QString text;
    std::optional<MailLabel::Tint> tint;
    QColor colour;

    QColor resolved(ColorScheme scheme) const;
};

// A chip's ideal size at `size` points and the text scale; never shortened.
QSizeF chipSize(const QString &text, qreal size, double textScale);
// Draws a chip with its top left corner at `topLeft`; returns its rectangle.
QRectF paintChip(QPainter &painter, const QPointF &topLeft, const Chip &chip, qreal size, ColorScheme scheme,
                 double textScale);

// The chips of a row, 4 points apart, centred on one line.
QSizeF chipRowSize(const QList<Chip> &chips, qreal size, double textScale);
void paintChipRow(QPainter &painter, const QRectF &area, const QList<Chip> &chips, qreal size, ColorScheme scheme,
                  double textScale);

// A label's colour dot: a circle 0.56 × the width of `square` across,
// centred in it, so that it lines up with icons of that width.
QRectF labelDotRect(const QRectF &square);
void paintLabelDot(QPainter &painter, const QRectF &square, const QColor &colour);

// How a Gmail label is spoken: a custom folder's decoded path pieces joined
// with " / ", another folder's role title, else its server name.
QString spokenGmailLabelName(const MailFolder &folder);

// A row of chips as a widget; it takes no room when it has none.
class ChipRowView : public QWidget {
    Q_OBJECT
public:
    explicit ChipRowView(qreal size, QWidget *parent = nullptr);
    const QList<Chip> &chips() const { return m_chips; }
    qreal chipPoints() const { return m_size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void setChips(QList<Chip> chips, const QString &spoken);
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Chip> m_chips;
    qreal m_size;
};

// The local labels of a message, in the given order, in their tints.
class LabelChips : public ChipRowView {
    Q_OBJECT
public:
    explicit LabelChips(qreal size, QWidget *parent = nullptr) : ChipRowView(size, parent) {}
    void setLabels(const QList<MailLabel> &labels);
};

// The Gmail labels of a message, in their chosen tints, else the muted grey.
class GmailLabelChips : public ChipRowView {
    Q_OBJECT
public:
    explicit GmailLabelChips(qreal size, QWidget *parent = nullptr) : ChipRowView(size, parent) {}
    void setLabels(const QList<MailFolder> &labels, const QHash<QString, MailLabel::Tint> &tints);
};

} // namespace qb
