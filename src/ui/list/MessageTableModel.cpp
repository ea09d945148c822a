#include "ui/list/MessageTableModel.h"

#include "mail/store/GrowthRoom.h"
#include "mail/text/ContactNames.h"
#include "platform/base/WorkPools.h"
#include "ui/kit/ListDates.h"
#include "ui/list/MessageListRows.h"
#include "ui/window/MessageDrag.h"

#include <QMimeData>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QSize>
#include <algorithm>

namespace qb {

namespace {

// Items kept for drawn rows; past this many the cache starts again.
constexpr int keptItems = 4000;

// Consecutive runs of sorted indexes, as (first, last).
QList<QPair<int, int>> runs(QList<int> sorted)
{
    QList<QPair<int, int>> out;
    for (int i : sorted) {
        if (!out.isEmpty() && out.last().second + 1 == i)
            out.last().second = i;
        else
            out.append({i, i});
    }
    return out;
}

} // namespace

MessageTableModel::MessageTableModel(MessageListRows *rows, QObject *parent) : QAbstractListModel(parent), m_rows(rows)
{
}

QHash<Mailbox, ListPlace> &MessageTableModel::savedPlaces()
{
    static QHash<Mailbox, ListPlace> places;
    return places;
}

void MessageTableModel::apply()
{
    if (!m_rows)
        return;
    const ListContent &c = m_rows->shownContent();
    // The same content again (a selection change that left the rows alone).
    if (c.generation == m_appliedGeneration && m_mailbox && *m_mailbox == c.mailbox)
        return;
    m_appliedGeneration = c.generation;
    QList<int> heights;
    heights.reserve(c.rows.size());
    for (const ListRow &r : c.rows)
        heights.append(r.height);
    QPointer<MessageListRows> rows(m_rows);
    applyRows(c.mailbox, c.ids, heights, c.showsOlder, [rows](int row) {
        return rows ? rows->item(row) : MessageListItem(QString(), MailMessage(MailMessageFields({}, {})), {},
                                                        MailMessage(MailMessageFields({}, {})));
    });
}

const MessageListItem &MessageTableModel::item(int row) const
{
    const QString &id = m_ids.at(row);
    auto it = m_built.constFind(id);
    if (it == m_built.constEnd()) {
        if (m_built.size() >= keptItems)
            m_built.clear();
        // Mid-change a row index may not be the builder's index yet; after
        // it the rows are the builder's.
        const int at = !m_applying || m_targetIDs.value(row) == id ? row : int(m_targetIDs.indexOf(id));
        it = m_built.insert(id, m_make(at));
    }
    return *it;
}

void MessageTableModel::reset(const QStringList &ids, const QList<int> &heights, bool showsOlder)
{
    beginResetModel();
    // A list of its own: shared, the builder would copy every id when it
    // next brings its list up to date, and this one again on its first
    // insert. A long one is copied away from the GUI thread, the builder's
    // shared meanwhile (and only read, here and there).
    m_ids = ids;
    if (m_ids.size() < 4096)
        m_ids.detach();
    else
        QtConcurrent::run(&longJobs(), [shared = m_ids] {
            QStringList own = shared;
            own.detach();
            // New mail goes in at the top.
            makeFrontRoom(own);
            return own;
        }).then(this, [this, shared = m_ids](QStringList own) {
            // Changed since (a change copies a shared list first): kept.
            if (m_ids.constData() == shared.constData() && m_ids.size() == shared.size())
                m_ids = std::move(own);
        });
    m_heights = heights;
    m_showsOlder = showsOlder;
    m_built.clear();
    endResetModel();
    ++m_resets;
}

void MessageTableModel::setFooter(bool shows)
{
    if (shows == m_showsOlder)
        return;
    const int at = int(m_ids.size());
    if (shows) {
        beginInsertRows({}, at, at);
        m_showsOlder = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, at, at);
        m_showsOlder = false;
        endRemoveRows();
    }
}

void MessageTableModel::applyRows(const Mailbox &mailbox, const QStringList &ids, const QList<int> &heights,
                                  bool showsOlder, const std::function<MessageListItem(int)> &make)
{
    m_make = make;
    // Held for the change only: the builder brings its next ids up to date
    // from its own list, in place, when nothing else holds it.
    m_targetIDs = ids;
    m_applying = true;
    const auto applied = qScopeGuard([this] {
        m_targetIDs = QStringList();
        m_applying = false;
    });
    // A new mailbox: leave the old one's place behind and show the new one's.
    if (!m_mailbox || !(*m_mailbox == mailbox)) {
        if (m_mailbox && currentPlace) {
            if (const auto place = currentPlace())
                savedPlaces().insert(*m_mailbox, *place);
            else
                savedPlaces().remove(*m_mailbox);
        }
        m_mailbox = mailbox;
        reset(ids, heights, showsOlder);
        const auto saved = savedPlaces().constFind(mailbox);
        if (!(saved != savedPlaces().constEnd() && restorePlace && restorePlace(*saved)) && scrollToTop)
            scrollToTop();
        if (changed)
            changed(false);
        return;
    }
    // What the two lists share at both ends is left alone: the difference
    // is worked out on the rest, so a change costs what it touches, not
    // every row of a long list.
    const qsizetype n = m_ids.size();
    const qsizetype m = ids.size();
    const qsizetype both = std::min(n, m);
    qsizetype p = 0;
    while (p < both && sameRowID(m_ids[p], ids[p]))
        ++p;
    qsizetype q = 0;
    while (q < both - p && sameRowID(m_ids[n - 1 - q], ids[m - 1 - q]))
        ++q;
    if (p == n && p == m) {
        refreshKept(heights);
        setFooter(showsOlder);
        if (changed)
            changed(true);
        return;
    }
    // Views, not copies: a copy of a long middle visits every id's storage.
    const std::span<const QString> oldMiddle(m_ids.constData() + p, std::size_t(n - p - q));
    const std::span<const QString> newMiddle(ids.constData() + p, std::size_t(m - p - q));

    // How big the change is, before working out its difference: counted
    // over a short middle; a long one (a row moved from far down) goes to
    // the difference at once, which stops past the limit itself. Ids are
    // unique in a list, so those at the shared ends count in neither.
    std::optional<RowDifference> difference;
    const qsizetype grown = qsizetype(newMiddle.size()) - qsizetype(oldMiddle.size());
    if (grown <= changeLimit && -grown <= changeLimit) {
        bool small = true;
        if (oldMiddle.size() + newMiddle.size() <= 4 * changeLimit) {
            const QSet<QString> oldSet(oldMiddle.begin(), oldMiddle.end());
            qsizetype arrivals = 0;
            for (const QString &id : newMiddle)
                arrivals += oldSet.contains(id) ? 0 : 1;
            const qsizetype departures = qsizetype(oldMiddle.size()) - (qsizetype(newMiddle.size()) - arrivals);
            small = arrivals + departures <= changeLimit;
        }
        if (small)
            difference = rowDifference(oldMiddle, newMiddle, changeLimit);
    }
    const std::optional<ListPlace> place = currentPlace ? currentPlace() : std::nullopt;
    if (!difference) {
        reset(ids, heights, showsOlder);
        if (place && restorePlace)
            restorePlace(*place);
        if (changed)
            changed(false);
        return;
    }
    // The rows that leave, named before the view over the old ids goes stale.
    QStringList leaving;
    for (int r : difference->removals)
        leaving.append(oldMiddle[std::size_t(r)]);
    QSet<int> removals;
    QSet<int> insertions;
    for (int r : difference->removals)
        removals.insert(r + int(p));
    for (int s : difference->insertions)
        insertions.insert(s + int(p));
    const RowChange change = RowChange::split(m_ids, ids, removals, insertions, place);
    // Where the anchor row will stand, for putting the place back.
    std::optional<ListPlace> after = place;
    if (after) {
        const qsizetype i = after->row >= 0 && after->row < n && sameRowID(m_ids[after->row], after->id)
            ? after->row
            : m_ids.indexOf(after->id);
        after->row = int(RowChange::anchorAfter(m_ids, ids, removals, insertions, i, after->id));
    }
    m_lastAnimated = !m_animating.isValid() || m_animating.elapsed() >= 350;
    if (m_lastAnimated)
        m_animating.start();

    // Old indexes from the bottom up, so each stays valid when removed.
    QList<int> gone = (change.removed + change.removedAbove).values();
    std::sort(gone.begin(), gone.end());
    const auto goneRuns = runs(gone);
    for (auto it = goneRuns.crbegin(); it != goneRuns.crend(); ++it) {
        beginRemoveRows({}, it->first, it->second);
        m_ids.remove(it->first, it->second - it->first + 1);
        m_heights.remove(it->first, it->second - it->first + 1);
        endRemoveRows();
    }
    // New indexes from the top down.
    QList<int> come = (change.insertedAbove + change.arrived + change.inserted).values();
    std::sort(come.begin(), come.end());
    for (const auto &[first, last] : runs(come)) {
        beginInsertRows({}, first, last);
        for (int i = first; i <= last; ++i) {
            m_ids.insert(i, ids[i]);
            m_heights.insert(i, heights[i]);
        }
        endInsertRows();
    }
    for (const QString &id : std::as_const(leaving))
        m_built.remove(id);
    // Kept rows are refreshed (and re-measured) before the place is put
    // back, so that a heading moving above it does not shift what is shown.
    const bool remeasure = refreshKept(heights);
    setFooter(showsOlder);
    if (after && (change.keepsPlace || remeasure) && restorePlace)
        restorePlace(*after);
    if (changed)
        changed(false);
}

bool MessageTableModel::refreshKept(const QList<int> &heights)
{
    // Rows are made when drawn: the kept ones are dropped and drawn again,
    // rather than every made row made anew and compared. (A new row's
    // height is already the new one; a kept row's may have changed.)
    const bool remeasure = m_heights != heights;
    m_heights = heights;
    if (!m_built.isEmpty() || remeasure) {
        m_built.clear();
        if (!m_ids.isEmpty())
            emit dataChanged(index(0), index(int(m_ids.size()) - 1));
    }
    if (remeasure)
        emit heightsChanged();
    return remeasure;
}

int MessageTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_ids.size()) + (m_showsOlder ? 1 : 0);
}

QString MessageTableModel::spokenRow(const MessageListItem &item)
{
    // What the row shows, in the order a person reads it: its marks, the
    // sender, the subject, the date and what the row stands for.
    QStringList parts;
    const MailMessage &m = item.message;
    if (m->isUnread)
        parts << tr("Unread");
    if (m->isFlagged)
        parts << tr("Flagged");
    if (item.isPinned)
        parts << tr("Pinned");
    const auto known = ContactNames::name(m->from->email);
    parts << (known ? *known : m->from->name.isEmpty() ? m->from->email : m->from->name);
    parts << (m->subject.isEmpty() ? tr("(No Subject)") : m->subject);
    parts << (item.later ? LaterDates::title(*item.later, Date::now(), LaterCalendar()) : listDateText(m->date));
    if (item.count > 1)
        parts << tr("%n messages", nullptr, item.count);
    if (m->hasAttachments)
        parts << tr("Has attachments");
    if (item.accountName)
        parts << *item.accountName;
    return parts.join(QStringLiteral(", "));
}

QVariant MessageTableModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row >= rowCount())
        return {};
    const bool message = isMessageRow(row);
    switch (role) {
    case Qt::SizeHintRole: return QSize(1, height(row));
    case HeightRole: return height(row);
    case FooterRole: return !message;
    case IDRole: return message ? QVariant(m_ids[row]) : QVariant();
    case Qt::DisplayRole:
        if (!message)
            return tr("Older messages");
        return item(row).message->subject.text();
    case Qt::AccessibleTextRole:
        if (!message)
            return tr("Older messages");
        return spokenRow(item(row));
    default: return {};
    }
}

Qt::ItemFlags MessageTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!isMessageRow(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList MessageTableModel::mimeTypes() const
{
    return {MessageDrag::mime};
}

QMimeData *MessageTableModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList ids;
    QList<int> rows;
    for (const QModelIndex &i : indexes)
        if (isMessageRow(i.row()))
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        for (const QString &id : item(row).ids)
            if (!ids.contains(id))
                ids.append(id);
    if (ids.isEmpty())
        return nullptr;
    return MessageDrag::make(ids);
}

} // namespace qb
