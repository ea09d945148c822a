/*
 * Paints and wires round icon buttons, menu buttons and the capsule that groups them. A group
 * writes its item side into a dynamic property on each widget it takes in, and the button reads
 * that property when it sizes or paints itself, so one class serves both grouped and alone without
 * knowing its parent. A menu button reuses the same painting and overrides just the ground and the
 * icon size used when alone. The ground of a group or round menu is painted by the container,
 * beneath the button lying on it.
 */
#include "ui/kit/ToolButtons.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/SmallLooks.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>

namespace qb {

const char *ToolGroup::itemSideProperty = "qbToolItemSide";

ToolButton::ToolButton(const QString &title, HugeIcon icon, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_icon(icon)
{
    setAccessibleName(title);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab reaches the button but a click doesn't take focus, so the widget being worked in keeps
    // it.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint on enter and leave; paintEvent() reads underMouse() and could otherwise
    // show a stale hover fill.
    setAttribute(Qt::WA_Hover);
    quickTip(this, title);
    followTextScale(this);
}

void ToolButton::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    quickTip(this, title);
}

void ToolButton::setTint(std::optional<QColor> tint)
{
    m_tint = tint;
    update();
}

QColor ToolButton::tint() const
{
    return m_tint.value_or(Palette::text.resolve(this));
}

std::optional<int> ToolButton::itemSide() const
{
    const QVariant side = property(ToolGroup::itemSideProperty);
    if (!side.isValid())
        return std::nullopt;
    return side.toInt();
}

qreal ToolButton::standaloneIconSide() const
{
    return scaled(16);
}

qreal ToolButton::iconSide() const
{
    // In a group of 30 the icon is 15 before text scaling, in one of 36 it is 16; a ToolMenu's own
    // icon size counts only outside a group.
    if (const auto side = itemSide())
        return scaled(*side < 36 ? 15 : 16);
    return standaloneIconSide();
}

QSizeF ToolButton::iconBox() const
{
    // The box grows with the text scale; the outer frame stays.
    const qreal s = iconSide();
    return {s, s};
}

QSize ToolButton::sizeHint() const
{
    const int side = itemSide().value_or(36);
    return {side, side};
}

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (const auto side = itemSide()) {
        // Accessory-bar look: a circle of side - 6, filled only while hovered or pressed.
        const qreal d = *side - 6;
        // A side of 30 gives a circle 24 across, centred with 3 to spare on each edge.
        const QRectF circle(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        if (isEnabled() && (isDown() || underMouse())) {
            QPainterPath path;
            path.addEllipse(circle);
            p.fillPath(path, isDown() ? Palette::selectedFill.resolve(this) : Palette::hoverFill.resolve(this));
        }
    } else if (drawsStandaloneGround()) {
        QPainterPath path;
        path.addEllipse(r.adjusted(1, 1, -1, -1));
        paintButtonLook(p, path, this, ButtonLook{false, isEnabled(), underMouse(), isDown(), true});
    }
    const qreal s = iconSide();
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    // A button or menu that can't be used now looks it.
    if (!isEnabled())
        p.setOpacity(0.35);
    IconSet::paint(p, box, m_icon, tint());
}

ToolMenu::ToolMenu(const QString &title, HugeIcon icon, qreal iconSize, QWidget *parent, const QString &label)
    : ToolButton(title, icon, parent), m_menu(new QMenu(this)), m_iconSize(iconSize)
{
    // The base constructor has already named the button after its title; a label replaces that
    // name while the tip keeps the title.
    if (!label.isEmpty())
        setAccessibleName(label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Menus are mostly filled as they open: let their fillers run first,
        // so that only a menu with nothing in it stays shut.
        emit m_menu->aboutToShow();
        if (m_menu->isEmpty())
            return;
        // Filled already: the popup's own announcement would fill it twice.
        const QSignalBlocker filled(m_menu);
        // popup() returns while the menu is still open, so the blocker lifts as this handler ends
        // and later signals such as triggered get through.
        m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

qreal ToolMenu::standaloneIconSide() const
{
    return scaled(m_iconSize);
}

RoundMenu::RoundMenu(const QString &title, HugeIcon icon, qreal iconSize, ControlSize size, QWidget *parent,
                     const QString &label)
    : QWidget(parent), m_menu(new ToolMenu(title, icon, iconSize, this, label)), m_size(size)
{
    const int d = diameter(size);
    setFixedSize(d, d);
    m_menu->setGeometry(0, 0, d, d);
}

int RoundMenu::diameter(ControlSize size)
{
    switch (size) {
    case ControlSize::large: return 28;
    case ControlSize::extraLarge: return 36;
    default: return 24;
    }
}

QSize RoundMenu::sizeHint() const
{
    const int d = diameter(m_size);
    return {d, d};
}

void RoundMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPainterPath path;
    path.addEllipse(QRectF(rect()));
    paintToolGround(p, path, this);
}

ToolGroup::ToolGroup(bool small, QWidget *parent) : QWidget(parent), m_small(small), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followPaletteChoices(this);
}

void ToolGroup::addItem(QWidget *item)
{
    // The property drives a ToolButton's icon and hover circle; the fixed size holds other kinds
    // of widget to the same square.
    item->setProperty(itemSideProperty, itemSide());
    item->setFixedSize(itemSide(), itemSide());
    m_layout->addWidget(item);
}

void ToolGroup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintToolGround(p, capsulePath(QRectF(rect())), this);
}

} // namespace qb
