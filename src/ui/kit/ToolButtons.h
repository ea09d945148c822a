#pragma once

#include "ui/kit/HugeIcon.h"
#include "ui/kit/KitDrawing.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <optional>

class QHBoxLayout;
class QMenu;

namespace qb {

// A round icon button with a hover tip. Alone it is a circular bordered
// button 36 points across; inside a ToolGroup it is a borderless item of the
// group's side, clipped to a circle. Dimmed to 0.35 when disabled.
class ToolButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolButton(const QString &title, HugeIcon icon, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // A new hover tip; the accessible name stays.
    void setTitle(const QString &title);
    HugeIcon hugeIcon() const { return m_icon; }
    // No tint: the primary text colour.
    void setTint(std::optional<QColor> tint);
    QColor tint() const;

    // The side of the group's items, or none when the button stands alone.
    std::optional<int> itemSide() const;
    // The box the icon is fitted into, and the icon's own size.
    QSizeF iconBox() const;
    qreal iconSide() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual bool drawsStandaloneGround() const { return true; }
    virtual qreal standaloneIconSide() const;


private:
    QString m_title;
    HugeIcon m_icon;
    std::optional<QColor> m_tint;
};

// A round icon button that opens a menu. Its icon never dims; alone it is a
// borderless 36-point square.
class ToolMenu : public ToolButton {
    Q_OBJECT
public:
    ToolMenu(const QString &title, HugeIcon icon, qreal iconSize, QWidget *parent = nullptr,
             const QString &label = QString());
    // The menu's items; the menu belongs to the button.
    QMenu *menu() const { return m_menu; }
    qreal iconSize() const { return m_iconSize; }

protected:
    bool drawsStandaloneGround() const override { return false; }
    qreal standaloneIconSide() const override;

private:
    QMenu *m_menu;
    qreal m_iconSize;
};

// A ToolMenu in a round ground: 28 across for the large control size, 36 for
// extra large, 24 otherwise.
class RoundMenu : public QWidget {
    Q_OBJECT
public:
    RoundMenu(const QString &title, HugeIcon icon, qreal iconSize, ControlSize size, QWidget *parent = nullptr,
              const QString &label = QString());
    static int diameter(ControlSize size);
    ToolMenu *toolMenu() const { return m_menu; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ToolMenu *m_menu;
    ControlSize m_size;
};

// A capsule holding tool buttons and menus side by side; it makes them
// smaller and borderless (items of 36, or 30 in a small group).
class ToolGroup : public QWidget {
    Q_OBJECT
public:
    explicit ToolGroup(bool small = false, QWidget *parent = nullptr);
    bool isSmall() const { return m_small; }
    int itemSide() const { return m_small ? 30 : 36; }
    // Adds a control that sits in the group like a tool button.
    void addItem(QWidget *item);

    static const char *itemSideProperty;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_small;
    QHBoxLayout *m_layout;
};

} // namespace qb
