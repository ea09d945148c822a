#include "ui/sidebar/SidebarDelegate.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RowStyles.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/window/FrameLook.h"

#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

using Kind = SidebarModel::Kind;
using Chevron = SidebarModel::Chevron;

Kind kindOf(const QModelIndex &index)
{
    return Kind(index.data(SidebarModel::KindRole).toInt());
}

} // namespace

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (kindOf(index) == Kind::header) {
        const int gap = index.data(SidebarModel::FirstRole).toBool() ? 0 : headingGap;
        return {option.rect.width(), int(scaled(headingHeight)) + gap};
    }
    return {option.rect.width(), std::max(rowHeight, int(scaled(rowHeight)))};
}

QRectF SidebarDelegate::chevronRect(const QRect &row, const QModelIndex &index)
{
    const auto chevron = Chevron(index.data(SidebarModel::ChevronRole).toInt());
    if (chevron == Chevron::none)
        return {};
    if (kindOf(index) == Kind::header)
        return QRectF(row.right() - 26 - sidePadding + 1, row.bottom() - 26 + 1, 26, 26);
    if (index.data(SidebarModel::InlineChevronRole).toBool())
        return QRectF(row.right() - 26 - 4 + 1, row.center().y() - 13 + 0.5, 26, 26);
    // In the margin, just in front of the folder icon.
    const qreal indent = index.data(SidebarModel::IndentRole).toReal();
    return QRectF(row.left() + sidePadding + indent - 18, row.center().y() - 12 + 0.5, 16, 24);
}

void SidebarDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const QColor text = FrameLook::frameText();
    const QColor dim = FrameLook::frameDim();
    const Kind kind = kindOf(index);
    const auto chevron = Chevron(index.data(SidebarModel::ChevronRole).toInt());
    const QString key = index.data(SidebarModel::KeyRole).toString();

    if (kind == Kind::header) {
        if (!dropKey.isEmpty() && dropKey == key) {
            QPainterPath line;
            line.addRoundedRect(QRectF(r.left() + 6, r.bottom() - int(scaled(headingHeight)) + 1, r.width() - 12, 2), 1, 1);
            p->fillPath(line, ChoiceColors::accentColor());
        }
        QFont f = kitFont(11, QFont::Medium);
        f.setLetterSpacing(QFont::PercentageSpacing, 104);
        p->setFont(f);
        p->setPen(SidebarHeading::colour());
        const QRect line(r.left() + sidePadding, r.bottom() - int(scaled(headingHeight)) + 1, r.width() - 2 * sidePadding,
                         int(scaled(headingHeight)));
        p->drawText(line, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        if (chevron != Chevron::none) {
            const QRectF box = chevronRect(r, index);
            const qreal s = scaled(11);
            IconSet::paint(*p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                           chevron == Chevron::open ? QStringLiteral("arrow-up-01") : QStringLiteral("arrow-down-01"), dim);
        }
        p->restore();
        return;
    }

    const bool muted = index.data(SidebarModel::MutedRole).toBool();
    const bool selected = index.data(SidebarModel::SelectedRole).toBool();
    const bool hovered = (option.state & QStyle::State_MouseOver) && !muted;
    const bool pressed = !pressedKey.isEmpty() && pressedKey == key;
    const QRectF row = QRectF(r).adjusted(0, 1, 0, -1);
    SidebarRowStyle::paint(*p, row, SidebarRowStyle::highlightStrength(selected, pressed, hovered));

    const qreal indent = index.data(SidebarModel::IndentRole).toReal();
    qreal x = r.left() + sidePadding + indent;
    const qreal cy = r.center().y() + 0.5;
    const qreal icon = scaled(16);
    const QColor ink = muted ? dim : text;
    const QColor tint = index.data(SidebarModel::TintRole).value<QColor>();

    if (kind == Kind::label || kind == Kind::labelGroup) {
        const QColor dot = kind == Kind::label && tint.isValid() ? tint : dim;
        p->setPen(Qt::NoPen);
        p->setBrush(dot);
        const qreal d = 10;
        p->drawEllipse(QRectF(x + (16 - d) / 2, cy - d / 2, d, d));
        x += 16 + 10;
    } else {
        const QString name = index.data(SidebarModel::IconRole).toString();
        const QColor iconTint = tint.isValid() ? tint : (name == QLatin1String("tag-01") ? dim : ink);
        if (!name.isEmpty())
            IconSet::paint(*p, QRectF(x, cy - icon / 2, icon, icon), name, iconTint);
        x += icon + (kind == Kind::folder ? 2 + 8 : 10);
    }

    qreal right = r.right() - sidePadding;
    if (chevron != Chevron::none) {
        const QRectF box = chevronRect(r, index);
        const bool inLine = index.data(SidebarModel::InlineChevronRole).toBool() || kind == Kind::account
                            || kind == Kind::mailbox;
        if (inLine) {
            const qreal s = scaled(13);
            IconSet::paint(*p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                           chevron == Chevron::open ? QStringLiteral("arrow-up-01") : QStringLiteral("arrow-down-01"), dim);
            right = box.left() - 2;
        } else {
            const qreal s = scaled(9);
            p->save();
            p->translate(box.center());
            if (chevron == Chevron::folded)
                p->rotate(-90);
            IconSet::paint(*p, QRectF(-s / 2, -s / 2, s, s), QStringLiteral("arrow-down-01"), dim);
            p->restore();
        }
    }

    const int status = index.data(SidebarModel::StatusRole).toInt();
    const QString count = index.data(SidebarModel::CountRole).toString();
    QFont countFont = kitFont(12);
    p->setFont(countFont);
    const qreal countWidth = count.isEmpty() ? 0 : QFontMetricsF(countFont).horizontalAdvance(count);
    if (!count.isEmpty()) {
        p->setPen(dim);
        p->drawText(QRectF(right - countWidth, r.top(), countWidth, r.height()), Qt::AlignVCenter | Qt::AlignRight, count);
        right -= countWidth + 4;
    }

    const bool asking = index.data(SidebarModel::AskingRole).toBool();
    QFont f = kitFont(13, asking ? QFont::DemiBold : QFont::Normal);
    p->setFont(f);
    p->setPen(ink);
    const QString title = index.data(Qt::DisplayRole).toString();
    const qreal statusRoom = status ? scaled(13) + 6 : 0;
    const qreal room = std::max<qreal>(0, right - x - statusRoom);
    const QString shown = QFontMetricsF(f).elidedText(title, Qt::ElideRight, room);
    p->drawText(QRectF(x, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (status) {
        const qreal s = scaled(13);
        const qreal sx = x + QFontMetricsF(f).horizontalAdvance(shown) + 6;
        const QRectF box(sx, cy - s / 2, s, s);
        if (status == 2) {
            IconSet::paint(*p, box, QStringLiteral("alert-circle"), dim);
        } else {
            QPen arc(dim, 1.6);
            arc.setCapStyle(Qt::RoundCap);
            p->setPen(arc);
            p->setBrush(Qt::NoBrush);
            p->drawArc(box.adjusted(1.5, 1.5, -1.5, -1.5), 90 * 16, 270 * 16);
        }
    }

    if (!dropKey.isEmpty() && dropKey == key && (kind == Kind::account || kind == Kind::mailbox)) {
        QPainterPath line;
        line.addRoundedRect(QRectF(r.left() + 6, r.top(), r.width() - 12, 2), 1, 1);
        p->fillPath(line, ChoiceColors::accentColor());
    }
    p->restore();
}

} // namespace qb
