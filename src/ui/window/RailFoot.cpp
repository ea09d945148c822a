/*
 * Builds the small round controls of the window frame and the foot that groups some of them under
 * the sidebar. Each control keeps a reference to the FrameContext it is given, so the context must
 * outlive the widgets. Signals from the shell, the store and the preferences lead to a refresh,
 * which reads the state afresh and asks for a repaint; a click changes the shared state or opens a
 * popup. The foot holds the appearance switch and the menu knob below an optional row of screen
 * buttons, while the status knob stands on its own. Icons are drawn through one shared helper.
 */
#include "ui/window/RailFoot.h"

#include "core/AppearanceController.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "settings/PreferencesStore.h"
#include "ui/window/FrameTasks.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PopUpMenu.h"
#include "ui/kit/QuickTip.h"
#include "ui/window/FrameLook.h"
#include "ui/window/FrameShell.h"
#include "ui/window/RailButton.h"
#include "ui/window/ServiceStatusList.h"
#include "ui/window/StandardMenu.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEasingCurve>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>

namespace qb {

// The parameter is called isScaled here because the name scaled would hide the scaled() function
// that the first line calls.
void paintRailIcon(QPainter &painter, const QRectF &square, const QString &name, const QColor &tint, qreal points,
                   bool isScaled, qreal opacity)
{
    const qreal side = isScaled ? scaled(points) : points;
    // Centres the icon box on the square's middle. A 28-point square at 0,0 with an unscaled
    // 13-point icon has its centre at 14, so the box starts at 7.5 and ends at 20.5.
    const QRectF box(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    painter.save();
    // Multiplied with the painter's own opacity, so a caller that already draws faded stays faded.
    // The save and restore around it keep the change from reaching later drawing.
    painter.setOpacity(painter.opacity() * opacity);
    IconSet::paint(painter, box, name, tint);
    painter.restore();
}

// ---- the service-status knob ----

namespace {

// The status card in a popup beside the knob. A click outside closes it and
// is not passed on, so the knob's next click does not reopen it at once.
class StatusPopover : public QFrame {
public:
    StatusPopover(FrameContext &context, QWidget *parent) : QFrame(parent, Qt::Popup)
    {
        setAttribute(Qt::WA_NoMouseReplay);
        // Closing also deletes the card. The knob therefore holds it in a QPointer, which turns
        // null by itself, and builds a new card for the next opening.
        setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Ties the popup's size to the layout's size hint, so the card grows and shrinks with the
        // list inside it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        m_list = new ServiceStatusList(context.serviceStatus, context.store, this);
        layout->addWidget(m_list);
    }
    ServiceStatusList *list() const { return m_list; }

private:
    ServiceStatusList *m_list;
};

} // namespace

ServiceStatusKnob::ServiceStatusKnob(FrameContext &context, QWidget *parent) : QAbstractButton(parent), m_context(context)
{
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    followTextScale(this);
    followPaletteChoices(this);
    // The monitor is optional. Without it there is nothing to follow, and state() answers "up".
    if (m_context.serviceStatus)
        connect(m_context.serviceStatus, &ServiceStatusMonitor::servicesChanged, this, &ServiceStatusKnob::refresh);
    // The overall state is worked out from the account list as well as the services, so changes in
    // the store must refresh the knob too.
    followStore(*m_context.storeSignals, this, {MailStore::Property::accounts, MailStore::Property::folders}, [this] { refresh(); });
    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!isOpen()); });
    refresh();
}

ServiceStatus::State ServiceStatusKnob::state() const
{
    if (!m_context.serviceStatus)
        return ServiceStatus::State::up;
    return ServiceStatusMonitor::overall(m_context.serviceStatus->services(), m_context.store->directory().accounts());
}

bool ServiceStatusKnob::hasStatus(const FrameContext &context)
{
    return context.serviceStatus && context.serviceStatus->url();
}

// The plain tip stands for the normal state and any other state is spelled out. The accessible
// name, by contrast, includes the state even when it is "up".
QString ServiceStatusKnob::tipText(ServiceStatus::State state)
{
    if (state == ServiceStatus::State::up)
        return tr("Mail service status");
    return accessibleText(state);
}

QString ServiceStatusKnob::accessibleText(ServiceStatus::State state)
{
    return tr("Mail service status: %1").arg(ServiceStatus::label(state));
}

void ServiceStatusKnob::refresh()
{
    const auto s = state();
    quickTip(this, tipText(s));
    setAccessibleName(accessibleText(s));
    update();
}

// Both tests are needed: after close() the card is deleted only later, by the event loop, so for a
// while the pointer is still set although the card is already hidden.
bool ServiceStatusKnob::isOpen() const
{
    return m_popover && m_popover->isVisible();
}

void ServiceStatusKnob::setOpen(bool open)
{
    // Past this check, a request to close means the card is visible, so m_popover can be used
    // below without a null test.
    if (open == isOpen())
        return;
    if (!open) {
        m_popover->close();
        return;
    }
    auto *popover = new StatusPopover(m_context, this);
    m_popover = popover;
    // The card has not been shown yet, so its size must be settled here: the placing below reads
    // its width and height.
    popover->adjustSize();
    // To the right of the knob, kept on its screen.
    QPoint at = mapToGlobal(QPoint(width() + 8, height() / 2 - popover->height() / 2));
    // Moves the card back when it would pass the screen's edge. With a top of 0, a bottom of 1079
    // and a card 300 high, y may run from 0 to 779, so 900 becomes 779. The inner std::max covers
    // a card larger than the screen: std::clamp needs its lower bound not to exceed the upper one,
    // and the card then starts at the top edge.
    if (const QScreen *screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - popover->height())));
        at.setX(std::min(at.x(), std::max(avail.left(), avail.right() - popover->width())));
    }
    popover->move(at);
    popover->show();
}

void ServiceStatusKnob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(1, 1, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(ChoiceColors::sidebarHighlightColor());
    p.drawEllipse(circle);
    paintRailIcon(p, circle, rawValue(HugeIcon::searchServers), FrameLook::frameDim(), 13);
    // The circle ends at x 29 and begins at y 1, so the dot covers x 23 to 30 and y 0 to 7. That
    // is exactly the top right corner of the 30-point size hint; a larger dot or offset would be
    // cut off.
    const QRectF dot(circle.right() - 7 + 1, circle.top() - 1, 7, 7);
    p.setBrush(ServiceStatus::color(state()));
    p.drawEllipse(dot);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ChoiceColors::sidebarDimColor(), 1.5));
    // Half the 1.5-point pen lies outside the path it strokes. Pulling the path in by 0.75 keeps
    // the ring's outer edge on the dot's edge.
    p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
}

// ---- the appearance switch ----

namespace {

// The side of one button and of the thumb, and the margin around the row, in points. Button
// places, thumb offsets and the size hint are all derived from these two.
constexpr qreal cell = 24;
constexpr qreal pad = 2;

// One position of the switch. It paints only its icon; the track and the thumb are painted by the
// parent, and show through because child widgets are drawn over their parent.
class SwitchButton : public QAbstractButton {
public:
    SwitchButton(HugeIcon icon, const QString &title, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(int(cell), int(cell));
        setAccessibleName(title);
        quickTip(this, title);
    }
    // Set by AppearanceSwitch::refresh(), which must also call update(), since writing the field
    // repaints nothing.
    bool current = false;

protected:
    // Takes clicks only within the circle that fits the cell. The limit is 24 * 24 / 4 = 144, a
    // radius of 12: the point 3,3 lies 9 and 9 from the centre, gives 162 and misses.
    bool hitButton(const QPoint &pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= cell * cell / 4;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRailIcon(p, rect(), rawValue(m_icon), current ? ChoiceColors::sidebarColor() : FrameLook::frameDim(), 13);
    }

private:
    HugeIcon m_icon;
};

} // namespace

AppearanceSwitch::AppearanceSwitch(FrameContext &context, bool horizontal, QWidget *parent)
    : QWidget(parent), m_context(context), m_horizontal(horizontal), m_slide(new QVariantAnimation(this))
{
    setAccessibleName(tr("Appearance"));
    followTextScale(this);
    followPaletteChoices(this);
    // Must stay in the order of the Position values: button() and refresh() use a position's
    // number as the index into m_buttons, which is filled in this order.
    const struct {
        HugeIcon icon;
        QString title;
        Position position;
    } rows[] = {
        {HugeIcon::lightBackground, tr("Light"), Position::light},
        {HugeIcon::darkBackground, tr("Dark"), Position::dark},
        {HugeIcon::appearance, tr("Custom colours"), Position::custom},
    };
    for (const auto &row : rows) {
        auto *b = new SwitchButton(row.icon, row.title, this);
        // Gives 2, 26 and 50 for the three positions, the same places the thumb takes when it
        // rests at 0, 24 and 48 and the margin is added in paintEvent().
        const qreal along = pad + cell * int(row.position);
        b->move(horizontal ? QPoint(int(along), int(pad)) : QPoint(int(pad), int(along)));
        // A copy for the lambda, because the table ends with the constructor while the click
        // handler lives on.
        const Position position = row.position;
        connect(b, &QAbstractButton::clicked, this, [this, position] { choose(position); });
        m_buttons.append(b);
    }
    m_slide->setDuration(250);
    // This curve runs a little past its end before settling, so during a slide m_thumb can briefly
    // lie below 0 or above 48.
    m_slide->setEasingCurve(QEasingCurve::OutBack);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_thumb = v.toReal();
        update();
    });
    if (m_context.appearance)
        connect(m_context.appearance, &AppearanceController::colorSchemeChanged, this, [this] { refresh(true); });
    connect(m_context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("usesCustomColors") || name == QLatin1String("appearance"))
            refresh(true);
    });
    // The first placing jumps straight to the current position, with no slide from 0.
    refresh(false);
}

// Custom colours win over the light or dark scheme. Without an appearance controller the answer is
// light.
AppearanceSwitch::Position AppearanceSwitch::position(const FrameContext &context)
{
    if (context.preferences->usesCustomColors())
        return Position::custom;
    if (context.appearance && context.appearance->colorScheme() == ColorScheme::dark)
        return Position::dark;
    return Position::light;
}

void AppearanceSwitch::choose(Position position)
{
    auto &prefs = *m_context.preferences;
    switch (position) {
    case Position::light:
        // Custom colours must go off as well, since position() would otherwise keep answering
        // custom whatever the appearance is.
        prefs.setUsesCustomColors(false);
        prefs.setAppearance(AppearanceMode::light);
        break;
    case Position::dark:
        prefs.setUsesCustomColors(false);
        prefs.setAppearance(AppearanceMode::dark);
        break;
    case Position::custom:
        if (prefs.hasCustomColors())
            prefs.setUsesCustomColors(true);
        else
            m_context.shell->openSettings(QStringLiteral("appearance"));
        break;
    }
    // The position is read afresh instead of taken from the argument. When Custom only opened the
    // settings, the thumb thus stays with the choice still in force.
    refresh(true);
}

// Null if the position has no button.
QAbstractButton *AppearanceSwitch::button(Position position) const
{
    return m_buttons.value(int(position));
}

void AppearanceSwitch::refresh(bool animated)
{
    const Position current = position();
    for (int i = 0; i < m_buttons.size(); ++i) {
        // The cast holds because the constructor puts nothing but SwitchButton objects into the
        // list.
        auto *b = static_cast<SwitchButton *>(m_buttons[i]);
        b->current = i == int(current);
        b->update();
    }
    const qreal target = cell * int(current);
    // A slide still running would go on writing m_thumb and undo the direct placing below.
    m_slide->stop();
    // Slides only when it can be seen, is wanted and has a way to go. qFuzzyCompare() compares
    // relative to the values and is no use against 0, the offset of Light, so both sides are
    // raised by 1.
    if (animated && isVisible() && !MotionSettings::current().reducesAnimations() && !qFuzzyCompare(target + 1, m_thumb + 1)) {
        // Starting from the thumb's present place lets a second click in mid-slide carry on from
        // there without a jump.
        m_slide->setStartValue(m_thumb);
        m_slide->setEndValue(target);
        m_slide->start();
    } else {
        m_thumb = target;
        update();
    }
}

QSize AppearanceSwitch::sizeHint() const
{
    // 3 * 24 + 2 * 2 = 76 along the switch and 24 + 2 * 2 = 28 across it; a stacked switch swaps
    // the two.
    const int along = int(3 * cell + 2 * pad), across = int(cell + 2 * pad);
    return m_horizontal ? QSize(along, across) : QSize(across, along);
}

void AppearanceSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsulePath(QRectF(rect())), ChoiceColors::sidebarHighlightColor());
    const QPointF origin = m_horizontal ? QPointF(pad + m_thumb, pad) : QPointF(pad, pad + m_thumb);
    p.setPen(Qt::NoPen);
    // The thumb contrasts with the frame: near black on a light one, near white on a dark one.
    p.setBrush(FrameLook::lightFrame() ? QColor(29, 29, 31) : QColor(237, 237, 237));
    p.drawEllipse(QRectF(origin, QSizeF(cell, cell)));
}

// ---- the settings knob ----

MenuKnob::MenuKnob(FrameContext &context, bool showsUpdateSign, std::function<void()> addAccount, QWidget *parent)
    : QAbstractButton(parent), m_context(context), m_showsUpdateSign(showsUpdateSign), m_addAccount(std::move(addAccount))
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Menu"));
    followTextScale(this);
    followPaletteChoices(this);
    connect(m_context.shell, &FrameShell::updatesChanged, this, &MenuKnob::refresh);
    connect(this, &QAbstractButton::clicked, this, &MenuKnob::open);
    refresh();
}

bool MenuKnob::showsSign() const
{
    return m_showsUpdateSign && m_context.shell->updateAvailable();
}

QString MenuKnob::tipText() const
{
    if (!showsSign())
        return tr("Settings");
    return m_context.shell->updateReadyToInstall() ? tr("Settings (restart to update)") : tr("Settings (an update is ready)");
}

void MenuKnob::refresh()
{
    quickTip(this, tipText());
    // The sign widget is made once, when first needed, and then only shown or hidden. The maker
    // may be unset or return null; paintEvent() then draws an arrow in its place.
    if (showsSign() && !m_sign && m_context.makeUpdateSign) {
        m_sign = m_context.makeUpdateSign(this);
        if (m_sign)
            m_sign->move((width() - m_sign->width()) / 2, (height() - m_sign->height()) / 2);
    }
    if (m_sign)
        m_sign->setVisible(showsSign());
    update();
}

void MenuKnob::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Made at the first showing, when the knob has its parent, and kept for later ones. Until then
    // open() does nothing.
    if (!m_anchor && parentWidget())
        m_anchor = new PopUpMenuAnchor(this, 14);
}

void MenuKnob::open()
{
    if (!m_anchor || !isVisible())
        return;
    if (m_menu)
        m_menu->deleteLater();
    m_menu = StandardMenu::make(m_context, m_addAccount, this);
    // The lambda needs its own guarded pointer: by the time this menu hides, m_menu may already
    // hold a newer one, which must not be deleted in its stead.
    QPointer<QMenu> menu = m_menu;
    // deleteLater() leaves the menu alive while it finishes the hiding it is just announcing.
    connect(m_menu, &QMenu::aboutToHide, this, [menu] {
        if (menu)
            menu->deleteLater();
    });
    m_anchor->popUp(m_menu, false);
}

void MenuKnob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 28, 28);
    p.setPen(Qt::NoPen);
    const bool sign = showsSign();
    p.setBrush(sign ? ChoiceColors::accentColor() : ChoiceColors::sidebarHighlightColor());
    p.drawEllipse(circle);
    // The arrow is drawn only when no sign widget exists. Otherwise the settings icon is painted,
    // and a visible sign lies over it as a child widget.
    if (sign && !m_sign)
        paintRailIcon(p, circle, rawValue(HugeIcon::arrowUp), Qt::white, 13, false);
    else
        paintRailIcon(p, circle, rawValue(HugeIcon::settings), FrameLook::frameDim(), 13);
}

// ---- the foot under the sidebar ----

RailFoot::RailFoot(FrameContext &context, bool showsScreens, bool showsUpdateSign, std::function<void()> addAccount,
                   QWidget *parent)
    : QWidget(parent), m_context(context), m_showsScreens(showsScreens)
{
    FrameLook::applyFrameScheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // When the screens are not asked for, m_screenRow stays null and none of these signals are
    // connected.
    if (showsScreens) {
        m_screenRow = new QHBoxLayout;
        m_screenRow->setSpacing(4);
        // The buttons' own side margin lines their squares up with the row below.
        m_screenRow->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_screenRow);
        rebuildScreens();
        // The buttons take their selected state when they are built, so a change of screen builds
        // the row anew.
        connect(m_context.shell, &FrameShell::screenChanged, this, &RailFoot::rebuildScreens);
        connect(m_context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("railHiddenScreens"))
                rebuildScreens();
        });
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_switch = new AppearanceSwitch(context, true, this);
    // addAccount is moved into the knob and must not be used after this line.
    m_knob = new MenuKnob(context, showsUpdateSign, std::move(addAccount), this);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_knob, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

void RailFoot::rebuildScreens()
{
    if (!m_screenRow)
        return;
    // takeAt() hands over the layout item, which must be deleted here. The button itself goes
    // through deleteLater(), because this can run inside that button's own click: the click sets
    // the screen, and screenChanged leads back here. The closing stretch is an item without a
    // widget, hence the test.
    while (QLayoutItem *item = m_screenRow->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_screenButtons.clear();
    struct Row {
        Screen screen;
        QString title;
        HugeIcon icon;
    };
    const QList<Row> rows{
        {Screen::mail, tr("All Inboxes"), HugeIcon::allInboxes},
        {Screen::contacts, tr("Contacts"), HugeIcon::contacts},
        {Screen::notes, tr("Notes"), HugeIcon::notes},
        {Screen::templates, tr("Templates"), HugeIcon::templates},
        {Screen::calendar, tr("Calendar"), HugeIcon::calendar},
    };
    const QStringList hidden = m_context.preferences->railHiddenScreens();
    for (const auto &row : rows) {
        // Mail stays in the row even if the hidden list names it.
        if (row.screen != Screen::mail && hidden.contains(screenKey(row.screen)))
            continue;
        // Copied because the painter lambda is called long after the local table is gone.
        const QString name = rawValue(row.icon);
        auto *b = new RailButton(row.title, [name](QPainter &p, const QRectF &square, const QColor &tint, bool) {
            paintRailIcon(p, square, name, tint, 18);
        }, this);
        b->setSelected(m_context.shell->screen() == row.screen);
        const Screen screen = row.screen;
        connect(b, &QAbstractButton::clicked, this, [this, screen] {
            // All Inboxes again only from the mail itself; back from another
            // screen the mail is as it was left.
            const bool again = m_context.shell->screen() == Screen::mail;
            // The previous screen has to be read before this call, which changes it. The call may
            // also rebuild the row, but the clicked button is then only marked for deletion, so
            // the captured values still hold below.
            m_context.shell->setScreen(screen);
            if (screen == Screen::mail && again)
                m_context.store->listState().selectMailbox(Mailbox::allInboxes());
        });
        m_screenRow->addWidget(b);
        m_screenButtons.append(b);
    }
    // Keeps the buttons together at the leading edge. It is taken out with them at the next
    // rebuild.
    m_screenRow->addStretch(1);
}

} // namespace qb
