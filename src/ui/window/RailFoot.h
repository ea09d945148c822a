#pragma once

#include "ui/window/FrameViews.h"
#include "ui/window/ServiceStatus.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QBoxLayout;
#include <QMenu>
class QMenu;
class QVariantAnimation;

namespace qb {

class PopUpMenuAnchor;
class RailButton;
class ServiceStatusList;

// The round knob with the mail services' overall state as a coloured dot;
// a click opens the status card beside it, the next click closes it.
class ServiceStatusKnob : public QAbstractButton {
    Q_OBJECT
public:
    explicit ServiceStatusKnob(FrameContext &context, QWidget *parent = nullptr);

    ServiceStatus::State state() const;
    // Whether there is a status to show: a monitor with a status address.
    // Without one the knob stays hidden rather than wait forever.
    static bool hasStatus(const FrameContext &context);
    static QString tipText(ServiceStatus::State state);
    static QString accessibleText(ServiceStatus::State state);
    bool isOpen() const;
    QWidget *popover() const { return m_popover; }
    void setOpen(bool open);

    QSize sizeHint() const override { return {30, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    FrameContext &m_context;
    QPointer<QWidget> m_popover;
};

// Light, Dark and Custom colours as three round buttons with a thumb under
// the chosen one; side by side or stacked.
class AppearanceSwitch : public QWidget {
    Q_OBJECT
public:
    enum class Position { light = 0, dark = 1, custom = 2 };

    AppearanceSwitch(FrameContext &context, bool horizontal, QWidget *parent = nullptr);

    static Position position(const FrameContext &context);
    Position position() const { return position(m_context); }
    // A button's action: Light and Dark set the appearance (and leave custom
    // colours); Custom turns custom colours on when there are any, else
    // opens the Appearance settings.
    void choose(Position position);
    // The thumb's offset along the switch: 0, 24 or 48 points once settled.
    qreal thumbOffset() const { return m_thumb; }
    QAbstractButton *button(Position position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh(bool animated);
    FrameContext &m_context;
    bool m_horizontal;
    QList<QAbstractButton *> m_buttons;
    qreal m_thumb = 0;
    QVariantAnimation *m_slide;
};

// The round settings knob: opens the application menu at its place; shows
// the update sign when an update is found and its owner asks for the sign.
class MenuKnob : public QAbstractButton {
    Q_OBJECT
public:
    MenuKnob(FrameContext &context, bool showsUpdateSign, std::function<void()> addAccount, QWidget *parent = nullptr);

    bool showsSign() const;
    QString tipText() const;
    // Builds the application menu and pops it up at the knob; nothing when
    // the knob is not on screen.
    void open();
    QMenu *openMenu() const { return m_menu; }

    QSize sizeHint() const override { return {28, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    FrameContext &m_context;
    bool m_showsUpdateSign;
    std::function<void()> m_addAccount;
    QPointer<PopUpMenuAnchor> m_anchor;
    QPointer<QMenu> m_menu;
    QPointer<QWidget> m_sign;
};

// The foot the sidebar shows while the rail is hidden: the screen buttons
// (when asked for), then the appearance switch and the settings knob.
class RailFoot : public QWidget {
    Q_OBJECT
public:
    RailFoot(FrameContext &context, bool showsScreens, bool showsUpdateSign, std::function<void()> addAccount,
             QWidget *parent = nullptr);

    QList<RailButton *> screenButtons() const { return m_screenButtons; }
    AppearanceSwitch *appearanceSwitch() const { return m_switch; }
    MenuKnob *menuKnob() const { return m_knob; }

private:
    void rebuildScreens();
    FrameContext &m_context;
    bool m_showsScreens;
    QBoxLayout *m_screenRow = nullptr;
    QList<RailButton *> m_screenButtons;
    AppearanceSwitch *m_switch;
    MenuKnob *m_knob;
};

// Draws a line icon fitted into a square of `points` × the text scale (or
// exactly `points` when not scaled), centred in `square`.
void paintRailIcon(QPainter &painter, const QRectF &square, const QString &name, const QColor &tint, qreal points,
                   bool scaled = true, qreal opacity = 1);

} // namespace qb
