/*
 * Shows the smart categories as a row of tabs with unread counts and lets a click choose one. The
 * model turns store and preference signals into changed() and works out the tabs afresh on each
 * call, while the widget keeps only the highlight's position and the index it was last placed for.
 * A click goes through choose() to the store, and the highlight moves when changed() comes back to
 * follow(). Painting, labels and hit testing all take their geometry from tabRect(), so they agree
 * on where a tab lies.
 */
#include "ui/list/SmartTabs.h"

#include "settings/PreferencesStore.h"
#include "mail/settings/SmartInboxSettings.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/SmartInbox.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"

#include <QEasingCurve>
#include <algorithm>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace qb {

SmartTabsModel::SmartTabsModel(MailStore *store, Mailbox mailbox, QObject *parent)
    : QObject(parent), m_store(store), m_mailbox(std::move(mailbox))
{
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p == MailStore::Property::smartFilter || p == MailStore::Property::accountScope)
            emit changed();
    });
    connect(&store->storeSignals(), &StoreSignals::messagesTickChanged, this, &SmartTabsModel::changed);
    if (PreferencesStore *prefs = store->preferences())
        connect(prefs, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            // The workspace, its accounts and the paused ones decide whose mail counts.
            static const QStringList told{QStringLiteral("smartCategoriesOff"), QStringLiteral("smartInboxLayout"),
                                          QStringLiteral("activeWorkspaceID"), QStringLiteral("workspaces"),
                                          QStringLiteral("pausedAccounts")};
            if (told.contains(name))
                emit changed();
        });
}

QList<SmartTabsModel::Tab> SmartTabsModel::tabs() const
{
    QList<Tab> out;
    if (!m_store || !m_store->preferences())
        return out;
    const auto counts = m_store->smartInbox().smartCounts(m_mailbox);
    const auto current = m_store->lists().smartCategory(m_mailbox);
    for (const MailCategory &c : m_store->preferences()->area<SmartInboxSettings>()->smartCategories()) {
        Tab tab{c, c.title(), 0, false};
        // A category missing from the counts keeps 0, which the strip shows as no number.
        if (const auto it = counts.unread.find(c.value()); it != counts.unread.end())
            tab.unread = it->second;
        // With no filter, or one of another kind, no tab is selected.
        tab.selected = current && current->kind == MailStore::SmartFilter::Kind::category && current->category == c;
        out.append(tab);
    }
    return out;
}

int SmartTabsModel::highlightIndex() const
{
    const QList<Tab> all = tabs();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].selected)
            return i;
    // With no tab selected the highlight rests under the first one; highlightVisible() decides
    // whether it is drawn there.
    return 0;
}

bool SmartTabsModel::highlightVisible() const
{
    // A list without any filter still shows the highlight; only a filter that is not a category
    // hides it.
    const auto current = m_store ? m_store->lists().smartCategory(m_mailbox) : std::nullopt;
    return !current || current->kind == MailStore::SmartFilter::Kind::category;
}

void SmartTabsModel::choose(MailCategory category)
{
    if (m_store)
        m_store->smartInbox().smartFilterMailbox(MailStore::SmartFilter::ofCategory(category));
}

QRectF SmartTabsModel::highlightRect(QSizeF row, int count, int index)
{
    // A count of 0 is taken as 1 to keep the division valid, and gives the whole row. With 5 tabs
    // in a row of 500 the gaps take 8, each tab is 98.4 wide, and index 2 starts at 200.8.
    const int n = std::max(count, 1);
    const qreal w = (row.width() - (n - 1) * 2.0) / n;
    return {index * (w + 2), 0, w, row.height()};
}

QList<QRectF> SmartTabsModel::fittedRects(QSizeF row, const QList<qreal> &needs)
{
    const int n = int(needs.size());
    QList<QRectF> rects;
    qreal total = 0;
    for (qreal need : needs)
        total += need;
    const qreal room = row.width() - (n - 1) * 2.0;
    // Has to come before the divisions by n below.
    if (n == 0)
        return rects;
    if (total > room) {
        // Too little room: the tabs that need less than an equal share keep
        // what they need, and the rest share what is left equally; with
        // every tab wanting more, that is an equal share each.
        QList<qreal> sorted = needs;
        std::sort(sorted.begin(), sorted.end());
        qreal left = room;
        qreal level = room / n;
        // Goes from the smallest need up, handing out what fits under an equal share of the rest.
        // Needs of 120, 40 and 100 with 200 of room: 40 is under 66.7 and leaves 160, then 100 is
        // over 80, so the level is 80 and the widths become 80, 40 and 80. As the needs add up to
        // more than the room, the loop breaks before it runs out of tabs, and the level is the cap
        // for those left.
        for (int i = 0; i < n; ++i) {
            level = left / (n - i);
            if (sorted[i] > level)
                break;
            left -= sorted[i];
        }
        qreal x = 0;
        // Uses the needs in tab order; the sorted copy served only to find the level.
        for (qreal need : needs) {
            const qreal w = std::min(need, level);
            rects.append(QRectF(x, 0, w, row.height()));
            x += w + 2;
        }
        return rects;
    }
    // With 300 of room and needs of 60, 80 and 100, the spare 60 gives each tab 20 more: 80, 100
    // and 120.
    const qreal share = (room - total) / n;
    qreal x = 0;
    for (qreal need : needs) {
        rects.append(QRectF(x, 0, need + share, row.height()));
        x += need + share + 2;
    }
    return rects;
}

// ---- the strip ----

namespace {

constexpr qreal tabHeight = 26;

} // namespace

SmartTabs::SmartTabs(MailStore *store, Mailbox mailbox, QWidget *parent)
    : QWidget(parent), m_model(new SmartTabsModel(store, std::move(mailbox), this)), m_slide(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    // A spring's settle in about a third of a second.
    m_slide->setDuration(300);
    // This curve runs a little past its end value and comes back, so the highlight's edge is
    // briefly beyond the target.
    m_slide->setEasingCurve(QEasingCurve::OutBack);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &x) {
        m_highlightX = x.toReal();
        update();
    });
    connect(m_model, &SmartTabsModel::changed, this, &SmartTabs::follow);
    follow();
}

QSize SmartTabs::sizeHint() const
{
    // The height is 38: the tabs with 2 points of ground above and below, then 8 free points under
    // it.
    return {500, int(2 + tabHeight + 2 + 8)};
}

// A strip 500 wide has its row from 16 to 484, which is 468 wide.
QRectF SmartTabs::rowRect() const
{
    // 14 points at the sides and 8 below, then 2 inside the rounded ground.
    return QRectF(14 + 2, 2, width() - 2 * 14 - 4, tabHeight);
}

QRectF SmartTabs::tabRect(int index) const
{
    const QRectF row = rowRect();
    // A title and its count are measured in the selected (bolder) face, so
    // choosing a tab never shifts the row.
    const QFontMetricsF title(kitFont(12, QFont::DemiBold));
    const QFontMetricsF number(kitFont(10.5, QFont::DemiBold));
    const QLocale locale;
    QList<qreal> texts;
    qreal total = 0;
    for (const SmartTabsModel::Tab &tab : m_model->tabs()) {
        texts.append(title.horizontalAdvance(tab.title)
                     + (tab.unread > 0 ? 5 + number.horizontalAdvance(locale.toString(tab.unread)) : 0));
        total += texts.last();
    }
    // Roomy padding when the row allows it, a tight one before any title
    // has to give way.
    const qreal room = row.width() - (texts.size() - 1) * 2.0;
    // Five tabs in a row of 468 have 460 of room. Texts of 300 in total come to 380 with the roomy
    // padding and keep it; texts of 390 would come to 470, so they get the tight one.
    const qreal padding = total + 16 * texts.size() <= room ? 16 : 6;
    QList<qreal> needs;
    for (qreal text : std::as_const(texts))
        needs.append(text + padding);
    const QList<QRectF> rects = SmartTabsModel::fittedRects(row.size(), needs);
    // Stands in for an index without a tab, so that follow() has a target even when there are no
    // tabs: index 0 then gets the whole row. A negative index counts as 0.
    if (index < 0 || index >= rects.size())
        return SmartTabsModel::highlightRect(row.size(), int(rects.size()), std::max(index, 0)).translated(row.topLeft());
    return rects[index].translated(row.topLeft());
}

void SmartTabs::resizeEvent(QResizeEvent *event)
{
    // A running slide heads for a position in the old width. It has to be stopped before follow(),
    // which leaves the position alone during a slide; the index of -1 makes follow() place the
    // highlight without a new slide.
    m_slide->stop();
    m_shownIndex = -1;
    follow();
    QWidget::resizeEvent(event);
}

// Brings the highlight to the current tab. It slides only when the index differs from a known
// earlier one, the strip is visible and animations are not reduced; the call from the constructor
// finds -1 and so places it directly.
void SmartTabs::follow()
{
    const int index = m_model->highlightIndex();
    const qreal target = tabRect(index).left();
    if (index != m_shownIndex && m_shownIndex >= 0 && isVisible() && !MotionSettings::current().reducesAnimations()) {
        m_slide->stop();
        // Starts from where the highlight is now, so a choice made in the middle of a slide
        // carries on without a jump.
        m_slide->setStartValue(m_highlightX);
        m_slide->setEndValue(target);
        m_slide->start();
    } else if (m_slide->state() != QAbstractAnimation::Running) {
        // Also reached when the tab stays the same but its place moved, for instance because an
        // unread count grew and changed the widths.
        m_highlightX = target;
    }
    m_shownIndex = index;
    update();
}

// Only passes the choice on. A release in the gap between two tabs or in the margins hits no tab
// and goes to the base class.
void SmartTabs::mouseReleaseEvent(QMouseEvent *event)
{
    const QList<SmartTabsModel::Tab> tabs = m_model->tabs();
    for (int i = 0; i < tabs.size(); ++i)
        if (tabRect(i).contains(event->position())) {
            m_model->choose(tabs[i].category);
            return;
        }
    QWidget::mouseReleaseEvent(event);
}

void SmartTabs::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ground = rowRect().adjusted(-2, -2, 2, 2);
    QPainterPath groundPath;
    groundPath.addRoundedRect(ground, 9, 9);
    p.fillPath(groundPath, Palette::pillFill.resolve(this));

    const QList<SmartTabsModel::Tab> tabs = m_model->tabs();
    if (m_model->highlightVisible()) {
        QRectF h = tabRect(m_model->highlightIndex());
        // The size is already that of the chosen tab; only the left edge follows the animation.
        h.moveLeft(m_highlightX);
        QPainterPath shadow;
        shadow.addRoundedRect(h.translated(0, 1), 7, 7);
        p.fillPath(shadow, QColor(0, 0, 0, int(0.12 * 255)));
        QPainterPath card;
        card.addRoundedRect(h, 7, 7);
        p.fillPath(card, ChoiceColors::cardColor().resolve(this));
    }
    for (int i = 0; i < tabs.size(); ++i) {
        const SmartTabsModel::Tab &tab = tabs[i];
        const Label shown = label(i);
        p.setFont(kitFont(12, tab.selected ? QFont::DemiBold : QFont::Normal));
        p.setPen(tab.selected ? Palette::text.resolve(this) : Palette::tertiaryText.resolve(this));
        p.drawText(shown.titleRect, Qt::AlignVCenter | Qt::AlignLeft, shown.title);
        if (!shown.count.isEmpty()) {
            p.setFont(kitFont(10.5, QFont::DemiBold));
            p.setPen(ChoiceColors::accentColor());
            p.drawText(shown.countRect, Qt::AlignVCenter | Qt::AlignLeft, shown.count);
        }
    }
}

// Splits a tab's rectangle into title and count; an index without a tab gives an empty label.
SmartTabs::Label SmartTabs::label(int index) const
{
    const QList<SmartTabsModel::Tab> tabs = m_model->tabs();
    if (index < 0 || index >= tabs.size())
        return {};
    const SmartTabsModel::Tab &tab = tabs[index];
    const QRectF r = tabRect(index);
    // Measured in the weight paintEvent() draws with, unlike tabRect(), which reserves room for
    // the bolder face in every tab.
    const QFontMetricsF title(kitFont(12, tab.selected ? QFont::DemiBold : QFont::Normal));
    const QFontMetricsF number(kitFont(10.5, QFont::DemiBold));
    Label out;
    out.count = tab.unread > 0 ? QLocale().toString(tab.unread) : QString();
    // Widths are rounded up so that the drawn text is not cut by a fraction of a point.
    const qreal countWidth = out.count.isEmpty() ? 0 : std::ceil(number.horizontalAdvance(out.count));
    const qreal gap = out.count.isEmpty() ? 0 : 5;
    // The count keeps its place; the title gives way before it, inside the
    // tab's own edges, so neither runs into the next tab.
    const QRectF inner = r.adjusted(3, 0, -3, 0);
    const qreal room = std::max<qreal>(0, inner.width() - countWidth - gap);
    out.title = title.elidedText(tab.title, Qt::ElideRight, room);
    if (std::ceil(title.horizontalAdvance(out.title)) > room)
        out.title.clear();   // not even the ellipsis fits
    const qreal titleWidth = std::ceil(title.horizontalAdvance(out.title));
    const qreal block = titleWidth + gap + countWidth;
    // Centres title, gap and count as one block: 50, 5 and 13 make 68, which in 94 of inner width
    // starts 13 in. A block wider than the inner width starts at its left edge.
    const qreal left = inner.left() + std::max<qreal>(0, (inner.width() - block) / 2);
    out.titleRect = QRectF(left, r.top(), titleWidth, r.height());
    out.countRect = QRectF(out.titleRect.right() + gap, r.top(), countWidth, r.height());
    return out;
}

} // namespace qb
