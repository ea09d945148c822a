#include "ui/conversation/LazyColumn.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

LazyColumn::LazyColumn(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &LazyColumn::realize);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void LazyColumn::setArea(QScrollArea *area)
{
    m_area = area;
    if (!area)
        return;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        scheduleRealize();
        emit viewChanged();
    });
    area->viewport()->installEventFilter(this);
}

bool LazyColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        scheduleRealize();
        emit viewChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::scheduleRealize()
{
    // A burst of scroll steps is answered once. A zero timer rather than
    // a posted call: the turns then take their place among the other
    // timers (animations, spinners) instead of running ahead of them.
    if (!m_turn.isActive())
        m_turn.start();
}

void LazyColumn::setItem(Item item)
{
    const auto found = m_index.constFind(item.id);
    if (found == m_index.constEnd())
        return;
    Slot &slot = m_slots[*found];
    if (!slot.made && slot.box)
        slot.box->setFixedHeight(std::max(1, item.estimatedHeight));
    slot.item = std::move(item);
    scheduleRealize();
}

void LazyColumn::setItems(QList<Item> items)
{
    QHash<QString, Slot> kept;
    for (Slot &slot : m_slots)
        kept.insert(slot.item.id, slot);
    QList<Slot> next;
    QHash<QString, int> index;
    for (Item &item : items) {
        if (index.contains(item.id))
            continue;   // the first row of an id wins
        Slot slot;
        if (auto found = kept.find(item.id); found != kept.end() && found->box) {
            slot = *found;
            kept.erase(found);
        } else {
            slot.box = new QWidget(this);
            auto *inner = new QVBoxLayout(slot.box);
            inner->setContentsMargins(0, 0, 0, 0);
            inner->setSpacing(0);
            slot.box->setFixedHeight(std::max(1, item.estimatedHeight));
        }
        slot.item = std::move(item);
        index.insert(slot.item.id, int(next.size()));
        next.append(slot);
    }
    for (const Slot &gone : std::as_const(kept))
        delete gone.box.data();
    // The layout in the new order, without making anything.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    for (const Slot &slot : next)
        m_layout->addWidget(slot.box);
    m_layout->addStretch(1);
    m_slots = std::move(next);
    m_index = std::move(index);
    scheduleRealize();
}

QWidget *LazyColumn::widget(const QString &id) const
{
    const auto found = m_index.constFind(id);
    return found == m_index.constEnd() ? nullptr : m_slots[*found].made.data();
}

QWidget *LazyColumn::slot(const QString &id) const
{
    const auto found = m_index.constFind(id);
    return found == m_index.constEnd() ? nullptr : m_slots[*found].box.data();
}

QStringList LazyColumn::ids() const
{
    QStringList out;
    for (const Slot &slot : m_slots)
        out.append(slot.item.id);
    return out;
}

int LazyColumn::madeCount() const
{
    int n = 0;
    for (const Slot &slot : m_slots)
        n += slot.made ? 1 : 0;
    return n;
}

QList<int> LazyColumn::tops() const
{
    // From the rows' own heights rather than their geometry: a column not
    // laid out yet (just made, or changed in this turn) has none to give.
    QList<int> out;
    out.reserve(m_slots.size());
    int y = m_area && m_area->widget() ? mapTo(m_area->widget(), QPoint(0, 0)).y() : 0;
    for (const Slot &slot : m_slots) {
        out.append(y);
        if (!slot.box)
            continue;
        y += slot.made ? std::max(slot.box->height(), slot.box->sizeHint().height()) : slot.box->minimumHeight();
    }
    return out;
}

void LazyColumn::realize()
{
    if (makeNear(kTurnBudgetMs))
        scheduleRealize();
}

void LazyColumn::realizeAll()
{
    makeNear(-1);
}

bool LazyColumn::makeNear(int budgetMs)
{
    if (!m_area || !m_area->viewport()->isVisible() || m_area->viewport()->height() <= 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    const int viewTop = m_area->verticalScrollBar()->value();
    const int viewBottom = viewTop + m_area->viewport()->height();
    const QList<int> at = tops();
    // The rows due, nearest to the visible part first: what is on screen is
    // made before what is only near it.
    QList<std::pair<int, qsizetype>> due;
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        const Slot &slot = m_slots[i];
        if (slot.made || !slot.box || !slot.item.make)
            continue;
        const int y = at[i], bottom = y + slot.box->minimumHeight();
        const int distance = bottom < viewTop ? viewTop - bottom : (y > viewBottom ? y - viewBottom : 0);
        if (distance <= kMargin)
            due.append({distance, i});
    }
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    bool madeAny = false;
    qsizetype done = 0;
    for (; done < due.size(); ++done) {
        if (madeAny && budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
        Slot &slot = m_slots[due[done].second];
        QWidget *widget = slot.item.make();
        if (!widget)
            continue;
        slot.made = widget;
        slot.box->layout()->addWidget(widget);
        // Shown now rather than by the layout's queued show, so that its
        // polish and layout count against this turn's budget.
        if (slot.box->isVisible())
            widget->show();
        slot.box->setMinimumHeight(0);
        slot.box->setMaximumHeight(QWIDGETSIZE_MAX);
        madeAny = true;
        emit made(slot.item.id, widget);
    }
    if (madeAny)
        emit viewChanged();
    // Rows made above the view move the rest: what is left is measured again next turn.
    return done < due.size();
}

int LazyColumn::rowTop(const QString &id) const
{
    const auto found = m_index.constFind(id);
    if (found == m_index.constEnd())
        return -1;
    return tops().value(*found, -1);
}

QList<std::pair<QString, int>> LazyColumn::rowTops() const
{
    const QList<int> at = tops();
    QList<std::pair<QString, int>> out;
    out.reserve(m_slots.size());
    for (qsizetype i = 0; i < m_slots.size(); ++i)
        out.append({m_slots[i].item.id, at[i]});
    return out;
}

void LazyColumn::scrollToRow(const QString &id)
{
    if (!m_area || !m_index.contains(id))
        return;
    m_area->verticalScrollBar()->setValue(rowTop(id));
    realizeAll();
    // What was made above may have moved the row: settle on it once more.
    if (m_area->widget()->layout())
        m_area->widget()->layout()->activate();
    m_area->verticalScrollBar()->setValue(rowTop(id));
}

} // namespace qb
