/*
 * Builds the settings window: a searchable sidebar on the left and one pane at a time on the
 * right. SettingsSidebar works out, without widgets, which rows a query lists and which pane it
 * moves to. A change of tab or query ends in rebuildSidebar() and then revealMatch(), in that
 * order, because the second reads the listing the first stores in m_sidebar. Clicks and searches
 * both go through choose(), which tells the application where it gave a callback and makes sure
 * this window follows.
 */
#include "ui/settings/SettingsWindow.h"

#include "mail/settings/MailPreferences.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsBlocks.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QAbstractButton>
#include <QTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

constexpr DynamicColor sidebarGround{qRgb(38, 38, 40), qRgb(234, 234, 237)};
constexpr DynamicColor selectedRow{qRgb(70, 70, 74), qRgb(214, 214, 219)};

// One pane in the sidebar: its tile, its title and, while searching, the
// settings of it that matched.
class SidebarRow : public QWidget {
public:
    SidebarRow(SettingsTab tab, const QStringList &matched, bool selected, std::function<void()> pick)
        : m_selected(selected), m_pick(std::move(pick))
    {
        // Built from the raw value, the name is the same in every language, for example
        // sidebarRow_smartInbox.
        setObjectName(QStringLiteral("sidebarRow_") + settingsTab::rawValue(tab));
        setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(8, 5, 8, 5);
        h->setSpacing(8);
        h->addWidget(new SettingsTile(settingsTab::icon(tab), settingsTab::tint(tab)), 0, Qt::AlignTop);
        auto *v = new QVBoxLayout;
        v->setSpacing(1);
        auto *title = new QLabel(settingsTab::title(tab));
        title->setTextFormat(Qt::PlainText);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setFont(kitFont(13, selected ? QFont::DemiBold : QFont::Normal));
        setInk(title, Palette::text);
        v->addWidget(title);
        if (!matched.isEmpty()) {
            auto *second = new QLabel(matched.join(QStringLiteral(" · ")));
            second->setTextFormat(Qt::PlainText);
            second->setObjectName(QStringLiteral("rowMatches"));
            second->setWordWrap(true);
            second->setFont(kitFont(10));
            setInk(second, Palette::secondaryText);
            // At most three lines.
            second->setMaximumHeight(QFontMetrics(second->font()).lineSpacing() * 3 + 2);
            v->addWidget(second);
        }
        h->addLayout(v, 1);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // The pick can end in rebuildSidebar(), which discards this very row while its handler is
        // still running, so nothing may use the row after m_pick().
        if (e->button() == Qt::LeftButton && m_pick)
            m_pick();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_selected)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(selectedRow.resolve(this));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 6, 6);
    }

private:
    bool m_selected;
    std::function<void()> m_pick;
};

} // namespace

// listing() and selectionAfter() both ask here, so a search can't move to the AI pane while the
// sidebar leaves it out.
bool SettingsSidebar::listsAI(AIMode mode)
{
    return mode == AIMode::byok || mode == AIMode::proxyWithBYOK;
}

// Without a search each row is listed with no matches; with one, a row needs a match in its title
// or a label. A query of just spaces and tabs counts as no search.
SettingsSidebar SettingsSidebar::listing(const QString &query, AIMode mode)
{
    SettingsSidebar s;
    const bool searching = settingsSearch::isSearching(query);
    const QStringList words = settingsSearch::sidebarWords(query);
    bool any = false;
    for (const auto &group : settingsTab::groups()) {
        QList<Row> rows;
        for (SettingsTab tab : group) {
            if (tab == SettingsTab::ai && !listsAI(mode))
                continue;
            if (!searching) {
                rows.append(Row{tab, {}});
                continue;
            }
            if (settingsSearch::paneMatches(tab, words)) {
                rows.append(Row{tab, settingsSearch::matchedLabels(tab, words)});
                any = true;
            }
        }
        // A group is added even when the search left it empty; rebuildSidebar() skips the empty
        // ones.
        s.groups.append(rows);
    }
    s.showsEmptyText = searching && !any;
    return s;
}

// Gives a pane only if the selection has to move. Without a search, without a match, or while the
// selected pane still matches, it gives none, so further typing doesn't pull the user off a
// fitting pane. Otherwise it is the first match in enum order, which is also the sidebar's top
// row.
std::optional<SettingsTab> SettingsSidebar::selectionAfter(const QString &query, AIMode mode, SettingsTab selected)
{
    if (!settingsSearch::isSearching(query))
        return std::nullopt;
    const QStringList words = settingsSearch::sidebarWords(query);
    QList<SettingsTab> matching;
    for (SettingsTab tab : settingsTab::all()) {
        if (tab == SettingsTab::ai && !listsAI(mode))
            continue;
        if (settingsSearch::paneMatches(tab, words))
            matching.append(tab);
    }
    if (matching.isEmpty() || matching.contains(selected))
        return std::nullopt;
    return matching.first();
}

// Escape works in two steps: the first press empties a filled search field, the next closes the
// window. Escape with a modifier is passed on like other keys.
void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!query().isEmpty())
        setQuery(QString());
    else
        close();
}

SettingsWindow::SettingsWindow(SettingsContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QCoreApplication::translate("Settings", "Settings"));
    setFont(kitFont(13));
    // 210 for the sidebar and 600 for the pane; taller, never lower than 600.
    setFixedWidth(810);
    setMinimumHeight(600);
    resize(810, 700);

    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto *side = new QWidget;
    side->setObjectName(QStringLiteral("settingsSidebar"));
    side->setFixedWidth(210);
    setGround(side, sidebarGround);
    side->setAutoFillBackground(true);
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(10, 12, 10, 10);
    sv->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("settingsSearch"));
    m_search->setPlaceholderText(QCoreApplication::translate("Settings", "Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setFont(kitFont(12));
    sv->addWidget(m_search);
    auto *listScroll = new QScrollArea;
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setWidgetResizable(true);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("settingsList"));
    setGround(m_list, sidebarGround);
    m_list->setAutoFillBackground(true);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(1);
    listScroll->setWidget(m_list);
    setGround(listScroll->viewport(), sidebarGround);
    sv->addWidget(listScroll, 1);
    h->addWidget(side);

    auto *detail = new QWidget;
    auto *dv = new QVBoxLayout(detail);
    dv->setContentsMargins(0, 0, 0, 0);
    dv->setSpacing(0);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("paneTitle"));
    m_title->setFont(kitFont(15, QFont::DemiBold));
    m_title->setContentsMargins(22, 14, 22, 4);
    setInk(m_title, Palette::text);
    dv->addWidget(m_title);
    m_detail = new QScrollArea;
    m_detail->setObjectName(QStringLiteral("settingsDetail"));
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setWidgetResizable(true);
    m_detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dv->addWidget(m_detail, 1);
    detail->setFixedWidth(600);
    h->addWidget(detail);

    connect(m_search, &QLineEdit::textChanged, this, &SettingsWindow::queryChanged);
    if (m_context.preferences)
        connect(m_context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == QLatin1String("usesCustomColors") || name == QLatin1String("accent"))
                retint();
        });
    // Rows set their fonts once, when they are made, so a new text scale needs new rows.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        setFont(kitFont(13));
        rebuildSidebar();
    });
    retint();
    // This comes last because showTab() fills the title, the scroll area and the list made above.
    // Without a tab callback the window opens on General.
    showTab(m_context.tab ? m_context.tab() : SettingsTab::general);
}

SettingsWindow::~SettingsWindow() = default;

SettingsPane *SettingsWindow::pane() const
{
    return m_pane;
}

void SettingsWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(schemeOf(this) == ColorScheme::dark ? qRgb(30, 30, 32) : qRgb(242, 242, 244)));
}

QString SettingsWindow::query() const
{
    return m_search->text();
}

void SettingsWindow::setQuery(const QString &query)
{
    // QLineEdit also signals a change made by code, so this runs queryChanged() just as typing
    // does; setting the same text again does nothing.
    m_search->setText(query);
}

// A pane already shown is kept with its controls, not built again. The sidebar is rebuilt in any
// case, to move the highlight.
void SettingsWindow::showTab(SettingsTab tab)
{
    if (!m_pane || tab != m_shown)
        buildPane(tab);
    m_shown = tab;
    rebuildSidebar();
    revealMatch();
}

// If the application's callback leads back to showTab() at once, m_shown already equals the tab
// and the last test does nothing; if not, that test shows it. Either way the window is on the tab
// when this returns.
void SettingsWindow::choose(SettingsTab tab)
{
    if (m_context.setTab)
        m_context.setTab(tab);
    else
        showTab(tab);
    // The application tells the window back; a window on its own follows itself.
    if (m_shown != tab)
        showTab(tab);
}

void SettingsWindow::buildPane(SettingsTab tab)
{
    m_shown = tab;
    m_title->setText(settingsTab::title(tab));
    if (m_pane)
        m_pane->deleteLater();
    m_pane = makeSettingsPane(tab, m_context);
    // A short pane keeps its sections together at the top of a tall window.
    if (auto *column = qobject_cast<QVBoxLayout *>(m_pane->layout()))
        column->addStretch(1);
    // Refreshed before it goes into the scroll area, the pane first appears with the stored
    // values.
    m_pane->refresh();
    m_detail->setWidget(m_pane);
}

void SettingsWindow::queryChanged()
{
    const SettingsTab selected = m_context.tab ? m_context.tab() : m_shown;
    if (auto next = SettingsSidebar::selectionAfter(query(), m_context.aiMode, selected))
        choose(*next);
    // When the selection stays, choose() isn't called, and this alone brings the rows and their
    // matches up to the new text.
    rebuildSidebar();
    revealMatch();
}

// Scrolls to the control whose text is the first matched label of the shown pane. It reads
// m_sidebar, so rebuildSidebar() must have run for the current query. A pane found by its title
// alone has no matched label and stays where it is.
void SettingsWindow::revealMatch()
{
    if (!m_pane || !settingsSearch::isSearching(query()))
        return;
    QStringList matched;
    for (const auto &group : m_sidebar.groups)
        for (const auto &row : group)
            if (row.tab == m_shown)
                matched = row.matched;
    if (matched.isEmpty())
        return;
    const auto textOf = [](const QWidget *w) {
        if (const auto *label = qobject_cast<const QLabel *>(w))
            return label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            return button->text();
        return QString();
    };
    // The pane's rows in the order they are built: the first that carries
    // the first label found.
    QPointer<QWidget> found;
    // The whole text must equal the label, apart from case and outer white space. isHidden() also
    // works before the window is open, when isVisible() would be false for every row.
    for (QWidget *w : m_pane->findChildren<QWidget *>())
        if (textOf(w).trimmed().compare(matched.constFirst(), Qt::CaseInsensitive) == 0 && !w->isHidden()) {
            found = w;
            break;
        }
    if (!found)
        return;
    // Once the pane has its height in the scroll area.
    const auto scroll = [this, found] {
        // When the delayed call runs, the pane may have been replaced: a deleted widget makes the
        // QPointer null, and the ancestor test rules out one from another pane. The margin keeps
        // the row off the edge, by 200 pixels in a viewport 600 high.
        if (found && m_pane && m_pane->isAncestorOf(found))
            m_detail->ensureWidgetVisible(found, 0, m_detail->viewport()->height() / 3);
    };
    // Activating the layout places the rows now, so the first scroll has positions to go by. The
    // second runs from the event loop, after pending layout work can have changed them.
    if (QLayout *layout = m_pane->layout())
        layout->activate();
    scroll();
    QTimer::singleShot(0, this, scroll);
}

void SettingsWindow::rebuildSidebar()
{
    m_sidebar = SettingsSidebar::listing(query(), m_context.aiMode);
    // takeAt() hands over the layout item but leaves its widget alive, so each is disposed of
    // separately; a spacing item has no widget. A row may be the one whose click led here, so it
    // must outlive this call.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            discardLater(w);
        delete item;
    }
    bool first = true;
    for (const auto &group : m_sidebar.groups) {
        if (group.isEmpty())
            continue;
        // The gap goes before each listed group but the first, so a search that empties the top
        // group leaves no gap above the rows.
        if (!first)
            m_listLayout->addSpacing(12);
        first = false;
        for (const auto &row : group) {
            // A copy for the lambda to hold: row refers into m_sidebar, which the next rebuild
            // replaces.
            const SettingsTab tab = row.tab;
            m_listLayout->addWidget(new SidebarRow(tab, row.matched, tab == m_shown, [this, tab] { choose(tab); }));
        }
    }
    if (m_sidebar.showsEmptyText) {
        auto *none = new QLabel(QCoreApplication::translate("Settings", "No setting is called that."));
        none->setTextFormat(Qt::PlainText);
        none->setObjectName(QStringLiteral("noSetting"));
        none->setWordWrap(true);
        none->setFont(kitFont(12));
        none->setContentsMargins(8, 6, 8, 0);
        setInk(none, Palette::secondaryText);
        m_listLayout->addWidget(none);
    }
    m_listLayout->addStretch(1);
}

void SettingsWindow::retint()
{
    // With custom colours the window takes the user's accent; else the desktop's.
    QPalette p = palette();
    // The desktop's colour is read from QApplication, because the window's own palette may still
    // hold an accent set earlier.
    if (m_context.preferences && m_context.preferences->usesCustomColors())
        p.setColor(QPalette::Highlight, ChoiceColors::accentColor());
    else
        p.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Highlight));
    setPalette(p);
}

} // namespace qb
