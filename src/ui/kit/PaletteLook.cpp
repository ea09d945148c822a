/*
 * Draws and colours the parts that palettes have in common. Painted parts resolve their colours at
 * each paint from the widget they are given, while key hints are real child widgets that hold on
 * to their colours. Those need restyle() after they are built and again after each change of
 * appearance; the "tint" property on a label is what links the two.
 */
#include "ui/kit/PaletteLook.h"

#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace PaletteLook {

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-point inset puts the one-point border on whole pixels; on the bare rectangle,
    // antialiasing would smear it over two and the widget's edge would cut half of it off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(path, ChoiceColors::cardColor().resolve(this));
    p.setPen(QPen(Palette::border.resolve(this), 1));
    p.drawPath(path);
}

void Card::mousePressEvent(QMouseEvent *event)
{
    // A click on the card never reaches the backdrop behind it.
    event->accept();
}

QWidget *keyHint(const QString &cap, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new KeyCap(cap, 10, std::nullopt, box));
    auto *label = new QLabel(text, box);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(11));
    // Only marks the label; its colour comes when restyle() finds the property.
    label->setProperty("tint", QStringLiteral("tertiary"));
    row->addWidget(label);
    return box;
}

void paintSelection(QPainter &p, const QRectF &row, const QWidget *on)
{
    QPainterPath path;
    path.addRoundedRect(row, 10, 10);
    p.fillPath(path, Palette::highlightFill.resolve(on));
}

// The cap is the text's width plus 10, but at least 20: text 7 wide gives 20, text 24 wide gives
// 34. The returned left edge lets the caller end the row's other content before it. Pen, brush and
// font are restored for the caller.
qreal paintKeyCap(QPainter &p, const QString &cap, qreal right, qreal centreY, const QWidget *on)
{
    const QFont capFont = kitFont(10);
    const qreal w = std::max<qreal>(QFontMetricsF(capFont).horizontalAdvance(cap) + 10, 20);
    const QRectF capRect(right - w, centreY - 9, w, 18);
    p.save();
    p.setPen(QPen(Palette::tertiaryText.resolve(on), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(capRect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(capFont);
    p.drawText(capRect, Qt::AlignCenter, cap);
    p.restore();
    return capRect.left();
}

// Searches all descendants of `root`. Key caps get the tertiary colour whether or not they carry a
// tint; labels without one are left alone, and an unknown tint counts as tertiary.
void restyle(QWidget *root)
{
    const QColor tertiary = Palette::tertiaryText.resolve(root);
    for (KeyCap *cap : root->findChildren<KeyCap *>())
        cap->setForeground(tertiary);
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QString tint = label->property("tint").toString();
        if (tint.isEmpty())
            continue;
        // Starts from the label's own palette so that its other roles survive.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, tint == QLatin1String("secondary") ? Palette::secondaryText.resolve(root)
                                         : tint == QLatin1String("primary") ? Palette::text.resolve(root)
                                                                            : tertiary);
        label->setPalette(p);
    }
}

} // namespace PaletteLook

} // namespace qb
