/*
 * Builds a label without a parent, so the caller must place or delete it; its colour is resolved
 * once, when it is made.
 */
#include "ui/kit/KitLabel.h"

#include "ui/kit/KitFont.h"

#include <QLabel>

namespace qb {

QLabel *plainKitLabel(const QString &text, qreal size, QFont::Weight weight, DynamicColor colour, QWidget *near)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    setKitPointSize(f, size);
    f.setWeight(weight);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:%1").arg(colour.resolve(near).name()));
    return label;
}

} // namespace qb
