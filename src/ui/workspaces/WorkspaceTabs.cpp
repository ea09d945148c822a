/*
 * Builds the tab strip at the top of the mail columns and keeps its buttons in step with the
 * model. On each changed() signal, rebuild() reads a fresh list of tabs and matches it to the
 * existing buttons by position. A click goes the other way: it only tells the model, and the strip
 * looks different once the model signals back. Tabs paint themselves from their stored Tab value
 * plus the frame's appearance and the text scale, read at paint time. Margins, the sidebar toggle
 * and the assistant button are settled separately in applyOptions(), while the plus button fades
 * with the pointer.
 */
#include "ui/workspaces/WorkspaceTabs.h"

#include "core/PaletteChoices.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/workspaces/WorkspaceBadge.h"
#include "ui/workspaces/WorkspaceLook.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace qb {

namespace {

constexpr int tabHeight = 28;

bool frameIsDark()
{
    return !PaletteChoices::current().lightFrame();
}

QColor dimGrey(bool dark)
{
    return dark ? QColor(140, 140, 140) : QColor(118, 118, 123);
}

QFont titleFont(bool isOn)
{
    return kitFont(12.5, isOn ? QFont::DemiBold : QFont::Medium);
}

// A small icon button of the strip: the plus button and the sidebar toggle.
class StripIconButton : public QAbstractButton {
public:
    StripIconButton(QString icon, qreal iconPoints, QWidget *parent)
        : QAbstractButton(parent), m_icon(std::move(icon)), m_points(iconPoints)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(tabHeight, tabHeight);
    }
    // 0 hides the button while it keeps its place.
    void setShown(qreal opacity, qreal scale)
    {
        m_opacity = opacity;
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At opacity 0 nothing is painted, but the widget stays visible to Qt, so it still holds
        // its room in the layout and still takes clicks.
        if (m_opacity <= 0)
            return;
        QPainter p(this);
        p.setOpacity(m_opacity);
        // The leading edge below is worked out without m_scale, so only the trailing side moves.
        // At text scale 1 a 13-point icon starts at x = 7.5; with m_scale 0.6 it is 7.8 wide and
        // still starts there, while vertically it stays centred.
        const qreal side = m_points * AppTextSize::current().scale() * m_scale * (isDown() ? 0.95 : 1.0);
        // Shrunk toward its leading edge, as it grows out of the last tab.
        const qreal x = (tabHeight - m_points * AppTextSize::current().scale()) / 2;
        IconSet::paint(p, QRectF(x, (height() - side) / 2, side, side), m_icon, dimGrey(frameIsDark()));
    }

private:
    QString m_icon;
    qreal m_points;
    qreal m_opacity = 1;
    qreal m_scale = 1;
};

} // namespace

// ---- WorkspaceTab ----

WorkspaceTab::WorkspaceTab(const WorkspaceTabsModel::Tab &tab, QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setTab(tab);
}

void WorkspaceTab::setTab(const WorkspaceTabsModel::Tab &tab)
{
    m_tab = tab;
    setText(tab.title);
    setAccessibleName(tab.title);
    setAccessibleDescription(tab.hasArrivals ? tr("New mail") : QString());
    // Whether a tab is on comes from m_tab.isOn alone; the button's own checked state plays no
    // part, so a click cannot turn a tab on ahead of the model.
    setCheckable(false);
    // The title, the mark and the arrival dot all enter sizeHint(), so the layout has to ask
    // again, not just repaint.
    updateGeometry();
    update();
}

QColor WorkspaceTab::accentOf(const std::optional<Workspace> &workspace, bool dark)
{
    if (workspace)
        return workspaces::accent(dark, workspaces::shownTint(*workspace));
    return dark ? QColor(212, 212, 212) : QColor(74, 74, 74);
}

QColor WorkspaceTab::groundOf(const std::optional<Workspace> &workspace, bool dark)
{
    if (workspace)
        return workspaces::ground(dark, workspaces::shownTint(*workspace));
    // The dark ground is translucent white with alpha 30 (0.12 * 255, truncated), so it tints
    // whatever the strip lies on.
    return dark ? QColor(255, 255, 255, int(0.12 * 255)) : QColor(235, 235, 235);
}

QSize WorkspaceTab::sizeHint() const
{
    // These widths mirror the steps of x in paintEvent and must change together with them. A
    // workspace tab with arrivals needs 12 + 16 + 7 + 11 + text + 12, so a title 60.2 wide gives
    // 118.2, rounded up to 119 to keep the last letter from being cut.
    const qreal scale = AppTextSize::current().scale();
    const qreal mark = m_tab.workspace ? 16 : 13 * scale;
    const qreal dot = m_tab.hasArrivals ? 6 + 5 : 0;
    // Measured in the heavier weight so that turning on never widens the tab.
    const qreal text = QFontMetricsF(titleFont(true)).horizontalAdvance(m_tab.title);
    return QSize(int(std::ceil(12 + mark + 7 + dot + text + 12)), tabHeight);
}

void WorkspaceTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = frameIsDark();
    const QColor accent = accentOf(m_tab.workspace, dark);
    QRectF r = QRectF(rect());
    if (isDown()) {
        // Pressed: drawn at 0.95 about its centre.
        p.translate(r.center());
        p.scale(0.95, 0.95);
        p.translate(-r.center());
    }
    const qreal opacity = groundOpacity(m_tab.isOn, m_hovering);
    if (opacity > 0) {
        QColor ground = groundOf(m_tab.workspace, dark);
        // Multiplied rather than set, because a ground can be translucent already: under the
        // pointer the dark grey of All Accounts goes from about 0.12 to 0.07.
        ground.setAlphaF(ground.alphaF() * opacity);
        p.fillPath(roundedPath(r, 9), ground);
    }
    const qreal scale = AppTextSize::current().scale();
    qreal x = 12;
    if (m_tab.workspace) {
        // The badge keeps its 16 points at every text size, whereas the computer icon below grows
        // with the scale; sizeHint() makes the same distinction.
        WorkspaceBadge::paint(p, QRectF(x, (r.height() - 16) / 2, 16, 16), *m_tab.workspace, true, dark);
        x += 16;
    } else {
        const qreal side = 13 * scale;
        IconSet::paint(p, QRectF(x, (r.height() - side) / 2, side, side), IconSet::named("computer"), accent);
        x += side;
    }
    x += 7;
    if (m_tab.hasArrivals) {
        p.setPen(Qt::NoPen);
        p.setBrush(ChoiceColors::accentColor());
        p.drawEllipse(QRectF(x, (r.height() - 6) / 2, 6, 6));
        x += 6 + 5;
    }
    p.setFont(titleFont(m_tab.isOn));
    p.setPen(m_tab.isOn || m_hovering ? accent : dimGrey(dark));
    p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               m_tab.title);
}

void WorkspaceTab::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void WorkspaceTab::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

// ---- WorkspaceTabs ----

WorkspaceTabs::WorkspaceTabs(WorkspaceMail mail, AssistantBarButton::Hooks assistant, QWidget *parent)
    : QWidget(parent), m_model(std::move(mail))
{
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(8);

    auto *toggle = new StripIconButton(rawValue(HugeIcon::sidebar), 15, this);
    toggle->setToolTip(tr("Show Sidebar"));
    toggle->setAccessibleName(tr("Show Sidebar"));
    m_sidebarToggle = toggle;
    // The preferences are looked up at each click and may be null, in which case the click does
    // nothing.
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        if (PreferencesStore *prefs = m_model.mail().preferences())
            prefs->toggleMailSidebar();
    });
    m_row->addWidget(toggle);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFixedHeight(tabHeight);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_area = new QWidget(m_scroll);
    m_area->setAutoFillBackground(false);
    m_tabRow = new QHBoxLayout(m_area);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(4);
    auto *plus = new StripIconButton(IconSet::named("plus-sign"), 13, m_area);
    plus->setToolTip(tr("New Workspace"));
    plus->setAccessibleName(tr("New Workspace"));
    m_plus = plus;
    connect(plus, &QAbstractButton::clicked, this, [this] { m_model.edit(std::nullopt); });
    // The plus button and the stretch are the last items of the row. rebuild() inserts tabs at
    // indexes counted from 0, so they land before the plus button, and the stretch packs
    // everything to the leading side.
    m_tabRow->addWidget(plus);
    m_tabRow->addStretch(1);
    // QScrollArea::setWidget() switches the widget's autoFillBackground on, so it has to be
    // cleared again after this call; the earlier setting alone would not last.
    m_scroll->setWidget(m_area);
    // The scroll area fills the row it is given; the strip shows the frame behind it.
    m_area->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The viewport is watched instead of the single tabs: moving from it onto a child sends it no
    // Leave event, so the plus button stays shown while the pointer crosses the tabs.
    m_scroll->viewport()->installEventFilter(this);
    m_row->addWidget(m_scroll, 1);
    // Without workspaces in use: room that may shrink to nothing.
    m_emptyArea = new QWidget(this);
    // Takes the same stretch as the scroll area. rebuild() shows exactly one of the two, which
    // keeps the bar buttons at the trailing end in both states.
    m_emptyArea->setFixedHeight(tabHeight);
    m_emptyArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->addWidget(m_emptyArea, 1);

    m_assistant = new AssistantBarButton(m_model.mail().preferences(), std::move(assistant), this);
    m_row->addWidget(m_assistant);

    connect(&m_model, &WorkspaceTabsModel::changed, this, &WorkspaceTabs::rebuild);
    if (PreferencesStore *prefs = m_model.mail().preferences())
        connect(prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("usesAI"))
                applyOptions();
        });
    connect(&PaletteChoices::current(), &PaletteChoices::lightFrameChanged, this, [this] {
        for (WorkspaceTab *t : std::as_const(m_tabs))
            t->update();
        m_plus->update();
    });
    // Tab widths depend on the text scale through sizeHint(), so the row must be laid out anew.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        for (WorkspaceTab *t : std::as_const(m_tabs))
            t->updateGeometry();
    });
    // The signals connected above report later changes only, so the first state is set by hand;
    // the last call starts the plus button hidden.
    rebuild();
    applyOptions();
    setHovering(false);
}

int WorkspaceTabs::leadingPadding(bool besideWindowButtons, qreal buttonSpacing)
{
    // With the default spacing of 20 this gives 2 * 20 + 14 + 17 + 17 - 10 = 78.
    return besideWindowButtons ? int(2 * buttonSpacing + 14 + 17 + 17 - 10) : 0;
}

QSize WorkspaceTabs::sizeHint() const
{
    // 5 above, the 28-point row, 10 below, with or without tabs.
    return QSize(QWidget::sizeHint().width(), 5 + tabHeight + 10);
}

void WorkspaceTabs::rebuild()
{
    const QList<WorkspaceTabsModel::Tab> tabs = m_model.tabs();
    // Buttons are matched by index, not by workspace. Going from four tabs to two deletes the last
    // two and gives the first two new contents if they differ; deleting a button also takes it out
    // of the layout.
    while (m_tabs.size() > tabs.size())
        delete m_tabs.takeLast();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (i < m_tabs.size()) {
            if (m_tabs[i]->tab() != tabs[i])
                m_tabs[i]->setTab(tabs[i]);
            continue;
        }
        auto *button = new WorkspaceTab(tabs[i], m_area);
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // The tab is read at the time of the click, since a reused button may stand for
            // another workspace than when it was connected. The id is copied into the argument, so
            // it stays valid even if the switch leads to rebuild() and replaces this button's tab.
            const auto &w = button->tab().workspace;
            m_model.choose(w ? std::optional<QString>(w->id) : std::nullopt);
        });
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this, [this, button](const QPoint &at) {
            // All Accounts has no menu and yields null. popup() returns at once, so the menu is
            // left to delete itself when it closes.
            if (QMenu *menu = makeTabMenu(button)) {
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(button->mapToGlobal(at));
            }
        });
        m_tabRow->insertWidget(int(i), button);
        button->show();
        m_tabs.append(button);
    }
    const bool shows = m_model.showsTabs();
    m_scroll->setVisible(shows);
    m_emptyArea->setVisible(!shows);
}

void WorkspaceTabs::addBarWidget(QWidget *widget)
{
    widget->setParent(this);
    // Inserting at the assistant's current index keeps the order of the calls: adding A and then B
    // gives A, B, assistant. The strip becomes the widget's parent and so its owner.
    m_row->insertWidget(m_row->indexOf(m_assistant), widget, 0, Qt::AlignVCenter);
}

QMenu *WorkspaceTabs::makeTabMenu(WorkspaceTab *tab)
{
    // A copy, which the action then captures: the menu edits the workspace it was opened for even
    // if the button is given another tab meanwhile.
    const auto workspace = tab->tab().workspace;
    if (!workspace)
        return nullptr;
    auto *menu = new QMenu(tab);
    menu->addAction(tr("Edit Workspace…"), this, [this, workspace] { m_model.edit(workspace); });
    return menu;
}

void WorkspaceTabs::applyOptions()
{
    // A property that was never set reads as false, so until the frame sets them there is no
    // leading room and no sidebar toggle.
    const bool beside = property("besideWindowButtons").toBool();
    m_row->setContentsMargins(leadingPadding(beside), 5, 0, 10);
    m_sidebarToggle->setVisible(property("showsSidebarToggle").toBool());
    const PreferencesStore *prefs = m_model.mail().preferences();
    m_assistant->setVisible(prefs && prefs->usesAI());
}

void WorkspaceTabs::setHovering(bool hovering)
{
    m_hovering = hovering;
    // The cast holds because the constructor creates m_plus as a StripIconButton, a type known
    // only inside this file and therefore stored under its base class.
    static_cast<StripIconButton *>(m_plus)->setShown(hovering ? 1.0 : 0.0, hovering ? 1.0 : 0.6);
}

bool WorkspaceTabs::event(QEvent *event)
{
    // Setting a dynamic property sends this event. applyOptions() only reads properties of the
    // strip, so it does not set off another one.
    if (event->type() == QEvent::DynamicPropertyChange)
        applyOptions();
    return QWidget::event(event);
}

bool WorkspaceTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Enter)
            setHovering(true);
        else if (event->type() == QEvent::Leave)
            setHovering(false);
    }
    // The event is only observed and passed on, so the scroll area still gets it.
    return QWidget::eventFilter(watched, event);
}

} // namespace qb
