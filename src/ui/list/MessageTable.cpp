/*
 * Shows the message list in a row view whose delegate paints the rows, and turns pointer, key and
 * wheel input into requests to the row source and the store. A change in the row source runs
 * applyContent, which has the model take the new rows, then brings the delegate's settings, the
 * faces and fonts, the selection and the footer in line. The user's own selection travels the
 * other way, through selectionChanged, and m_changing keeps the two directions from feeding each
 * other. Hover is kept twice, as m_hovered here and hoveredRow in the delegate, and setHoveredRow
 * brings both together. Hover buttons and horizontal swipes end in perform.
 */
#include "ui/list/MessageTable.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/settings/ListSettings.h"
#include "mail/model/Localized.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/OlderMail.h"
#include "mail/store/ReadState.h"
#include "mail/store/MessageActions.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTableModel.h"
#include "ui/list/PullToRefresh.h"
#include "ui/kit/NotionistAvatar.h"
#include "ui/menus/MoveToMenu.h"
#include "ui/menus/RowMenu.h"
#include "ui/window/WebLinks.h"

#include <QApplication>
#include <cmath>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace qb {

// `rows` and its store must exist here, since both are connected to without a check; later methods
// test m_rows or store() before use. The model and the delegate are children of the table and go
// with it.
MessageTable::MessageTable(MessageListRows *rows, QWidget *parent)
    : RowListView(parent), m_rows(rows), m_model(new MessageTableModel(rows, this)),
      m_delegate(new MessageRowDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without tracking, move events would come only while a button is held, and rows would not
    // light up under a passing pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Messages"));

    m_model->currentPlace = [this] { return currentPlace(); };
    m_model->restorePlace = [this](const ListPlace &place) { return restorePlace(place); };
    m_model->scrollToTop = [this] {
        layOutPending();
        verticalScrollBar()->setValue(0);
    };
    // With the same ids the hovered number still means the same message, so only its buttons are
    // rebuilt. Otherwise row 3 may now be another message: m_hovered is cleared first, or
    // setHoveredRow would see 3 again, return early and keep the old message's buttons.
    m_model->changed = [this](bool sameIDs) {
        if (sameIDs) {
            if (m_hovered)
                m_delegate->hoverItems = hoverItems(*m_hovered);
            viewport()->update();
        } else {
            m_hovered.reset();
            updateHover();
        }
    };
    connect(m_model, &MessageTableModel::heightsChanged, this, &MessageTable::rowHeightsChanged);
    // A moment later, not at once: a zero timer is a posted call, which runs
    // before the paint the change waits on.
    m_nearPrepare.setSingleShot(true);
    m_nearPrepare.setInterval(1);
    connect(&m_nearPrepare, &QTimer::timeout, this, &MessageTable::prepareNear);
    m_hoverPrepare.setSingleShot(true);
    m_hoverPrepare.setInterval(hoverPauseMs);
    // Runs once the pointer has rested on a row for hoverPauseMs. A try dropped because the list
    // scrolled within scrollQuietMs is not repeated; the next change of the hovered row arms the
    // timer again.
    connect(&m_hoverPrepare, &QTimer::timeout, this, [this] {
        if (m_lastScrolled.isValid() && m_lastScrolled.elapsed() <= scrollQuietMs)
            return;
        if (!m_hovered || !m_model->isMessageRow(*m_hovered) || !prepareHovered)
            return;
        const MailMessage opens = m_model->item(*m_hovered).opens;
        // Nothing is prepared for a message whose body is not loaded yet or that has no HTML.
        if (!opens->isBodyLoaded || !opens->html)
            return;
        prepareHovered(opens, false);
    });
    m_pull = new PullToRefresh(this);
    m_pullIndicator = new PullIndicator(this);
    m_pull->onRefresh = [this] {
        ++m_pullRefreshes;
        if (m_rows)
            m_rows->refresh();
    };
    connect(m_pull, &PullToRefresh::changed, this, &MessageTable::layOutPull);
    connect(rows, &MessageListRows::contentChanged, this, &MessageTable::applyContent);
    // Rows drawn before their faces were made are drawn again with them.
    connect(&NotionistFaces::shared(), &NotionistFaces::made, this, [this] {
        if (m_delegate->takePlaceholders())
            viewport()->update();
    });
    connect(&rows->store()->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p != MailStore::Property::loadingOlder || !store())
            return;
        // A mailbox can draw on several source folders; one of them still loading is enough for
        // the spinner.
        bool loading = false;
        for (const QString &f : store()->listState().sourceFolders(store()->listState().selectedMailbox()))
            loading = loading || store()->folderSyncState().loadingOlder().contains(f);
        m_delegate->loadingOlder = loading;
        // The footer is the row just past the messages: with 50 ids the messages are rows 0 to 49
        // and the footer is row 50.
        if (m_model->showsOlder())
            viewport()->update(visualRect(m_model->index(int(m_model->ids().size()))));
    });
    connect(rows, &MessageListRows::selectionChanged, this, [this] {
        // The content follows first when the selection is part of its key.
        applyContent();
    });
    // The signals above tell of later changes only, so the rows already there are taken in now.
    applyContent();
}

MessageTable::~MessageTable() = default;

// Fills `out` for `count` rows starting at `first`; the caller's array must have room for that
// many.
void MessageTable::rowHeights(int first, int count, int *out) const
{
    for (int i = 0; i < count; ++i)
        out[i] = m_model->height(first + i);
}

MailStore *MessageTable::store() const
{
    return m_rows ? m_rows->store() : nullptr;
}

// The one place where new content reaches the view. The steps build on each other: rows first,
// then the measures and faces that depend on them, then the selection, which needs the new row
// numbers, and last the footer check, which needs the new layout.
void MessageTable::applyContent()
{
    if (!m_rows)
        return;
    // The model's changes can alter the view's selection; the flag stops selectionChanged from
    // reporting that as a choice by the user.
    m_changing = true;
    m_model->apply();
    m_changing = false;
    const PreferencesStore *prefs = store() ? store()->preferences() : nullptr;
    // The width on the right that belongs to the row's menu; zero turns it off for an empty list
    // and for rows of more than one line.
    m_delegate->moreWidth = !m_model->ids().isEmpty() && m_rows->shownContent().oneLine ? 40 : 0;
    m_delegate->stripWidth =
        prefs && prefs->area<ListSettings>()->listShowsAvatars() && prefs->area<ListSettings>()->listAvatarSize() == ListAvatarSize::large ? 50 : 42;
    // The faces and fonts of the rows in sight are made before their first
    // paint; the faces of those just below them a turn later, so that the
    // paint that follows a change does not wait on rows it does not draw.
    {
        // The row at the top edge of the viewport; an empty list has none there, and row 0 stands
        // in.
        const QModelIndex top = indexAt(QPoint(1, 0));
        const int first = top.isValid() ? top.row() : 0;
        QList<MessageListItem> shown;
        for (int row = first, end = first + rowsInSight(first); row < end; ++row)
            shown.append(m_model->item(row));
        m_delegate->prepareAvatars(shown, this);
        m_delegate->prepareFonts(shown);
        // A timer already running is left alone, so a stream of changes cannot keep putting the
        // work off.
        if (!m_nearPrepare.isActive())
            m_nearPrepare.start();
    }
    applySelection();
    // The mark holds only while the row count is the one it was set at. Asked at 200 rows and now
    // at 400, it becomes -1 and nearEnd may ask again.
    m_askedForMoreAt = m_askedForMoreAt == model()->rowCount() ? m_askedForMoreAt : -1;
    // With the footer gone, its next appearance counts as a new one and asks for older mail again.
    if (!m_model->showsOlder())
        m_footerSeen = false;
    layOutPending();
    footerShown();
}

// Counts message rows from `first` until their heights fill the viewport, at most nearRows. With a
// viewport 200 high and rows of 76, the sums 76, 152 and 228 give 3 rows. The footer ends the
// count, so an empty list gives 0.
int MessageTable::rowsInSight(int first) const
{
    // At least the first: a view not yet laid out shows it once it is.
    int row = first;
    for (int height = 0; row - first < nearRows && m_model->isMessageRow(row)
                         && (row == first || height < viewport()->height());
         ++row)
        height += m_model->height(row);
    return row - first;
}

void MessageTable::prepareNear()
{
    // The top row is read afresh, because the list may have scrolled while the timer ran.
    const QModelIndex top = indexAt(QPoint(1, 0));
    const int first = top.isValid() ? top.row() : 0;
    QList<MessageListItem> near;
    // Takes up where the rows in sight end and stops nearRows after the first, so both batches
    // together stay within nearRows.
    for (int row = first + rowsInSight(first); row - first < nearRows && m_model->isMessageRow(row); ++row)
        near.append(m_model->item(row));
    m_delegate->prepareAvatars(near, this);
}

// Brings the view level with a row source that is still growing, so that input acts on its present
// content. Applying can move rows, which is why mousePressEvent calls this before it looks up the
// row under the pointer.
void MessageTable::catchUp()
{
    if (!m_rows || !m_rows->growing())
        return;
    m_rows->content();
    applyContent();
}

// Carries the row source's selection into the view, and leaves the view alone when both already
// agree.
void MessageTable::applySelection()
{
    if (!m_rows)
        return;
    // Runs of rows, compared with the view's own ranges: Select All over a
    // long list is one range, never a list of every row.
    QList<QPair<int, int>> wanted = m_rows->selectedRuns();
    const int shown = int(m_model->ids().size());
    // Runs can reach past the rows shown. With 50 rows, the runs 3–5, 40–80 and 90–95 become 3–5
    // and 40–49. Cutting only the last run relies on the runs coming in ascending order.
    wanted.removeIf([&](const QPair<int, int> &r) { return r.first >= shown; });
    if (!wanted.isEmpty())
        wanted.last().second = std::min(wanted.last().second, shown - 1);
    QItemSelectionModel *model = selectionModel();
    QList<QPair<int, int>> now;
    for (const QItemSelectionRange &r : model->selection())
        if (r.isValid())
            now.append({r.top(), r.bottom()});
    // The view may hold one stretch of rows as several ranges in any order. Sorting and joining
    // those that touch or overlap makes them comparable: 7–9, 2–4 and 5–6 become 2–9.
    std::sort(now.begin(), now.end());
    QList<QPair<int, int>> merged;
    for (const auto &r : std::as_const(now)) {
        if (!merged.isEmpty() && merged.last().second + 1 >= r.first)
            merged.last().second = std::max(merged.last().second, r.second);
        else
            merged.append(r);
    }
    // Leaving here also skips the scrollTo below, so a content change that keeps the selection
    // does not pull the list back to the selected row.
    if (merged == wanted)
        return;
    QItemSelection selection;
    int count = 0;
    for (const auto &[first, last] : std::as_const(wanted)) {
        selection.select(m_model->index(first), m_model->index(last));
        count += last - first + 1;
    }
    // The selection comes from the row source, so selectionChanged must not send it back there.
    m_changing = true;
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    // A single selected row also becomes the current one, where keyboard moves start, and is
    // scrolled into sight. NoUpdate keeps the selection just set as it is.
    if (count == 1) {
        const QModelIndex only = m_model->index(wanted.first().first);
        model->setCurrentIndex(only, QItemSelectionModel::NoUpdate);
        scrollTo(only);
    }
    m_changing = false;
}

// The footer can lie inside a selected range but has no id, so it is left out.
QSet<QString> MessageTable::selectedIDs() const
{
    QSet<QString> out;
    const QStringList &ids = m_model->ids();
    for (const QItemSelectionRange &r : selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (m_model->isMessageRow(row))
                out.insert(ids[row]);
    return out;
}

// Passes on a selection the user made. While m_changing is set the change came from this class,
// and only the base class hears of it.
void MessageTable::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    RowListView::selectionChanged(selected, deselected);
    if (m_changing || !m_rows)
        return;
    // Drawn at once, before the store's work.
    viewport()->repaint();
    m_rows->select(selectedIDs());
}

// Names the top row and how far it is scrolled off: a row whose top lies at -30 gives an offset of
// 30. restorePlace reverses this.
std::optional<ListPlace> MessageTable::currentPlace() const
{
    const QModelIndex top = indexAt(QPoint(1, 0));
    if (!top.isValid() || !m_model->isMessageRow(top.row()))
        return std::nullopt;
    const QRect rect = visualRect(top);
    const int offset = -rect.top();
    // With the first row at most one pixel off the top, there is no place worth keeping.
    if (top.row() == 0 && offset <= 1)
        return std::nullopt;
    return ListPlace{m_model->ids()[top.row()], offset, top.row()};
}

// Returns false and leaves the scrolling alone when the row is gone.
bool MessageTable::restorePlace(const ListPlace &place)
{
    const QStringList &ids = m_model->ids();
    // The remembered row number is tried first; only when another message stands there now is the
    // id looked up.
    const int row = place.row >= 0 && place.row < ids.size() && sameRowID(ids[place.row], place.id)
        ? place.row
        : m_model->rowOf(place.id);
    if (row < 0)
        return false;
    // Bringing the row tops up to date costs one pass over the heights.
    layOutPending();
    // The row's top plus the offset is the scroll value: a row at 760 with an offset of 30 gives
    // 790, which puts its top at -30 again.
    verticalScrollBar()->setValue(rectForRow(row).top() + place.offset);
    return true;
}

// Rows move under a pointer that stands still, and no mouse event tells of it, so hover is worked
// out again here. The time noted also holds back the hover preparation.
void MessageTable::scrollContentsBy(int dx, int dy)
{
    RowListView::scrollContentsBy(dx, dy);
    m_lastScrolled.start();
    updateHover();
    nearEnd();
    footerShown();
}

void MessageTable::nearEnd()
{
    // Rows still being shaped come on their own.
    if (!m_rows || !m_rows->shownContent().hasMore || m_rows->growing())
        return;
    const int rows = model()->rowCount();
    if (rows == 0 || m_askedForMoreAt == rows)
        return;
    QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
    // No row at the bottom edge means the rows end above it, which counts as being at the end.
    const int end = bottom.isValid() ? bottom.row() + 1 : rows;
    // With 200 rows, more are asked for once row 139 reaches the bottom edge. The count is noted
    // before the call, so the same 200 rows ask only once.
    if (end >= rows - 60) {
        m_askedForMoreAt = rows;
        m_rows->moreRows();
    }
}

void MessageTable::footerShown()
{
    const int footer = int(m_model->ids().size());
    if (!m_model->showsOlder()) {
        m_footerSeen = false;
        return;
    }
    // Scrolling the footer out and back does not clear m_footerSeen; applyContent does when the
    // footer goes away.
    if (m_footerSeen || !viewport()->rect().intersects(visualRect(m_model->index(footer))))
        return;
    // The footer came into view: older mail is asked for once, by itself.
    m_footerSeen = true;
    ++m_olderAsks;
    if (MailStore *s = store())
        startTask(s->olderMail().extendList(s->listState().selectedMailbox(), false));
}

// Finds the hovered row from the real cursor position, for changes that come without a mouse
// event. For 600 ms after the last step of a swipe no row is hovered.
void MessageTable::updateHover()
{
    if (!isVisible() || !window() || (m_swipeBegan.isValid() && m_swipeBegan.elapsed() <= 600)) {
        setHoveredRow(std::nullopt);
        return;
    }
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(at)) {
        setHoveredRow(std::nullopt);
        return;
    }
    const QModelIndex index = indexAt(at);
    setHoveredRow(index.isValid() && m_model->isMessageRow(index.row()) ? std::optional<int>(index.row()) : std::nullopt);
}

// Both copies of the hover state are compared, because the model's `changed` callback clears only
// m_hovered: if the delegate still holds row 3, a call with no row must go on and clear it. Only
// the old and the new row are repainted.
void MessageTable::setHoveredRow(std::optional<int> row)
{
    if (row == m_hovered && m_delegate->hoveredRow == row.value_or(-1))
        return;
    const std::optional<int> old = m_hovered;
    m_hovered = row;
    m_delegate->hoveredRow = row.value_or(-1);
    m_delegate->hoverItems = row ? hoverItems(*row) : QList<RowHoverItem>();
    if (old)
        viewport()->update(visualRect(m_model->index(*old)));
    if (row)
        viewport()->update(visualRect(m_model->index(*row)));
    armHoverPrepare();
}

// Stopping first restarts the wait with each new row, so a pointer sweeping over the list prepares
// nothing until it rests. Selected rows are left out.
void MessageTable::armHoverPrepare()
{
    m_hoverPrepare.stop();
    if (!m_hovered || !m_model->isMessageRow(*m_hovered))
        return;
    if (selectionModel()->isRowSelected(*m_hovered, {}))
        return;
    m_hoverPrepare.start();
}

// Builds the buttons for one row from the hover settings and what the row's message allows. The
// list is empty for the footer or when hover actions are switched off.
QList<RowHoverItem> MessageTable::hoverItems(int row)
{
    QList<RowHoverItem> out;
    const PreferencesStore *prefs = store() ? store()->preferences() : nullptr;
    if (!prefs || !m_model->isMessageRow(row) || !prefs->area<ListSettings>()->listHoverActions())
        return out;
    const MessageListItem &item = m_model->item(row);
    QPointer<MessageTable> self(this);
    const QString id = item.id;
    for (const MessageSwipe::Action action : MessageSwipe::actionsForSettings(prefs->area<ListSettings>()->hoverActions(), item.swipe)) {
        const MessageSwipe::Look look = MessageSwipe::look(action);
        RowHoverItem hover;
        hover.title = look.title;
        hover.icon = look.icon;
        hover.isDestructive = action == MessageSwipe::Action::delete_ || action == MessageSwipe::Action::deleteForGood;
        // The button holds the message's id, not its row, since rows may have moved by the time it
        // is pressed; a message no longer listed does nothing. The guarded pointer covers a button
        // that outlives the table.
        hover.run = [self, action, id] {
            if (!self)
                return;
            const int at = self->m_model->rowOf(id);
            if (at >= 0)
                self->perform(action, at);
        };
        out.append(hover);
    }
    return out;
}

// Applies one action to every message the row stands for. A swipe and a hover button take the same
// way here, so both are reported under the name "swiped".
void MessageTable::perform(MessageSwipe::Action action, int row)
{
    MailStore *s = store();
    if (!s || !m_model->isMessageRow(row))
        return;
    // A copy, because the actions below can change the model while the ids are still in use.
    const QStringList ids = m_model->item(row).ids;
    if (s->hooks().onAnalytics)
        s->hooks().onAnalytics(QStringLiteral("swiped"), {{QStringLiteral("action"), MessageSwipe::rawValue(action)}});
    using A = MessageSwipe::Action;
    switch (action) {
    case A::read: startTask(s->actions().mark(MessageMark::read, true, ids)); break;
    case A::unread: startTask(s->actions().mark(MessageMark::read, false, ids)); break;
    case A::star: startTask(s->actions().mark(MessageMark::star, true, ids)); break;
    case A::unstar: startTask(s->actions().mark(MessageMark::star, false, ids)); break;
    case A::pin: startTask(s->actions().mark(MessageMark::pin, true, ids)); break;
    case A::unpin: startTask(s->actions().mark(MessageMark::pin, false, ids)); break;
    case A::archive: startTask(s->actions().perform(MessageAction::archive, ids)); break;
    case A::delete_:
    case A::deleteForGood: m_rows->deleteMessages(ids); break;
    case A::spam: startTask(s->actions().perform(MessageAction::spam, ids)); break;
    case A::snooze: {
        // The later times under the row, as the row menu's Snooze offers them.
        auto *menu = new QMenu(this);
        // popup() returns at once, so the menu must delete itself; otherwise each one opened would
        // stay until its parent, the table, goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        addSnoozeItems(menu, s, ids);
        popUnderRow(menu, row);
        break;
    }
    case A::needsReply: s->smartInbox().setNeedsReply(true, ids); break;
    case A::replied: s->smartInbox().setNeedsReply(false, ids); break;
    case A::move:
        // The Move To menu pops up under the row.
        if (const auto accountID = m_model->item(row).accountID)
            if (const auto account = s->directory().account(*accountID)) {
                QMenu *menu = MoveTo::makeMenu(s, *account, ids, rowMenuHooks.openMovePalette, this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                popUnderRow(menu, row);
            }
        break;
    case A::reminder: {
        // A reminder for the row's newest message the store still holds.
        std::optional<MailMessage> newest;
        // Messages the store no longer holds are passed over; on equal dates the earlier one in
        // the list stays.
        for (const QString &id : ids)
            if (const auto m = s->message(id); m && (!newest || (*m)->date > (*newest)->date))
                newest = *m;
        if (!newest)
            break;
        if (rowMenuHooks.addToReminders) {
            rowMenuHooks.addToReminders(newest->id());
        } else {
            MailStore::Notice notice;
            notice.text = localized("“%@” isn’t available yet.", {localized("Add to Reminders")});
            notice.kind = MailStore::Notice::Kind::info;
            s->notices().setNotice(notice);
        }
        break;
    }
    }
}

// popup() takes screen coordinates, so the row's lower edge, 16 in from the left, is mapped out of
// the viewport first.
void MessageTable::popUnderRow(QMenu *menu, int row)
{
    const QRect at = visualRect(m_model->index(row, 0));
    menu->popup(viewport()->mapToGlobal(QPoint(at.left() + 16, at.bottom())));
}

// One click clears the star of a whole conversation: with three messages of which two are starred,
// those two are changed. If the store finds none starred, the row's own message is used, so the
// request is never empty.
void MessageTable::removeStar(int row)
{
    MailStore *s = store();
    if (!s || !m_model->isMessageRow(row))
        return;
    const MessageListItem &item = m_model->item(row);
    const QString own = item.message.id();
    QStringList ids;
    if (item.count < 2) {
        ids << own;
    } else {
        for (const QStringList &members : s->marks().conversationMembers({own}))
            for (const QString &id : members)
                if (const auto m = s->message(id); m && (*m)->isFlagged)
                    ids << id;
        if (ids.isEmpty())
            ids << own;
    }
    startTask(s->actions().mark(MessageMark::star, false, ids));
}

// Gives null for the footer or without a store. The caller shows the menu and sees to its
// deletion.
QMenu *MessageTable::rowMenu(int row, QWidget *parent)
{
    catchUp();
    MailStore *s = store();
    if (!s || !m_model->isMessageRow(row))
        return nullptr;
    const MessageListItem &item = m_model->item(row);
    // The row alone when it is the whole selection or lies outside it; else
    // every message of the selected rows.
    const QSet<QString> selected = selectedIDs();
    // With A and B selected, the menu on A covers the messages of both, while the menu on an
    // unselected C covers C alone.
    const bool alone = !selected.contains(item.id) || selected == QSet<QString>{item.id};
    const QSet<QString> ids = alone ? QSet<QString>(item.ids.cbegin(), item.ids.cend()) : s->listState().conversationMemberIDs(selected);
    // One row: its message, or for a conversation the message a reply goes to.
    std::optional<QString> primary;
    if (alone && !s->listState().groupsConversations()) {
        primary = item.message.id();
    } else if (alone) {
        const QString shown = item.message.id();
        // Read through const: a write access would copy the store's shared list.
        const QList<Conversation> conversations = s->lists().conversations(s->listState().selectedMailbox());
        // The conversation is matched by the row's id or by holding the message the row shows.
        // Without a match, as with several rows, `primary` stays empty.
        for (const Conversation &c : conversations)
            if (c.id == item.id || std::any_of(c.messages.cbegin(), c.messages.cend(),
                                               [&](const MailMessage &m) { return m.id() == shown; })) {
                primary = replyTarget(*s, c);
                break;
            }
    }
    // Worked on as a copy, so the fallbacks filled in below do not stick to the table's own hooks.
    // They hold a guarded pointer because the menu stays open after this method returns.
    RowMenuHooks hooks = rowMenuHooks;
    QPointer<MessageListRows> rows(m_rows);
    if (!hooks.deleteMessages)
        hooks.deleteMessages = [rows](const QStringList &ids) {
            if (rows)
                rows->deleteMessages(ids);
        };
    // Filled in only when the row source can compose, so that otherwise the hook stays unset for
    // the menu to see. It is tested again when run, as it may be gone by then.
    if (!hooks.compose && m_rows && m_rows->compose)
        hooks.compose = [rows](const Draft &draft, bool startsUnsaved) {
            if (rows && rows->compose)
                rows->compose(draft, startsUnsaved);
        };
    return messageContextMenu(s, ids, primary, hooks, parent);
}

void MessageTable::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    QMenu *menu = rowMenu(index.row(), this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MessageTable::keyPressEvent(QKeyEvent *event)
{
    catchUp();
    // Keys on the numeric pad carry their own modifier; with it removed, the pad's Enter and
    // Delete match the tests for no modifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        if (m_rows)
            m_rows->deleteSelection();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        // The view can select only the rows it holds, so with more to come in an ungrouped list
        // the row source selects instead.
        if (m_rows && m_rows->content().hasMore && !m_rows->content().groups)
            m_rows->selectAll();
        else
            selectAll();
        event->accept();
        return;
    }
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (m_rows && !selectedIDs().isEmpty())
            m_rows->open(selectedIDs());
        event->accept();
        return;
    }
    RowListView::keyPressEvent(event);
}

// Offers the press to the footer and the row's painted controls first. A press they take never
// reaches the base class, so it neither changes the selection nor starts a drag.
void MessageTable::mousePressEvent(QMouseEvent *event)
{
    m_pressHandled = false;
    catchUp();
    const QModelIndex index = indexAt(event->position().toPoint());
    // The one valid row that is not a message is the footer. A click asks each time, passing true
    // where footerShown passes false.
    if (event->button() == Qt::LeftButton && index.isValid() && !m_model->isMessageRow(index.row())) {
        // The older-messages footer.
        if (MailStore *s = store())
            startTask(s->olderMail().extendList(s->listState().selectedMailbox(), true));
        m_pressHandled = true;
        return;
    }
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const int row = index.row();
        const MessageListItem &item = m_model->item(row);
        const bool hovered = m_hovered == row;
        const auto hit = m_delegate->hitTest(visualRect(index), item, hovered, event->position().toPoint());
        using K = MessageRowDelegate::HitKind;
        switch (hit.kind) {
        case K::hoverButton:
            if (hit.index < m_delegate->hoverItems.size() && m_delegate->hoverItems[hit.index].run)
                m_delegate->hoverItems[hit.index].run();
            m_pressHandled = true;
            return;
        case K::star:
            removeStar(row);
            m_pressHandled = true;
            return;
        case K::loginCode:
            if (item.loginCode) {
                // Pill 0 is the code when there is one, and any other pill is the link. With a
                // code and a link, pill 1 opens the link; with a link alone, pill 0 does.
                if (hit.index == 0 && item.loginCode->code) {
                    QApplication::clipboard()->setText(*item.loginCode->code);
                    if (MailStore *s = store())
                        s->notices().noticeCopied(*item.loginCode->code);
                } else if (item.loginCode->link) {
                    // Mail's links open by the same rules everywhere: web pages only.
                    openWebLink(*item.loginCode->link, openLink);
                }
            }
            m_pressHandled = true;
            return;
        case K::more:
            if (QMenu *menu = rowMenu(row, this)) {
                menu->setAttribute(Qt::WA_DeleteOnClose);
                const QRect r = visualRect(index);
                // right() is the last pixel inside the row, hence the 1: with right() at 399 and a
                // width of 40, the menu opens at 360, the left edge of that area.
                menu->popup(viewport()->mapToGlobal(QPoint(r.right() + 1 - m_delegate->moreWidth, r.bottom())));
                m_pressHandled = true;
                return;
            }
            break;
        case K::none: break;
        }
    }
    RowListView::mousePressEvent(event);
}

// The release that belongs to a press handled above is swallowed too, since the base class never
// saw that press.
void MessageTable::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressHandled) {
        m_pressHandled = false;
        return;
    }
    RowListView::mouseReleaseEvent(event);
}

void MessageTable::mouseMoveEvent(QMouseEvent *event)
{
    RowListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    setHoveredRow(index.isValid() && m_model->isMessageRow(index.row()) ? std::optional<int>(index.row()) : std::nullopt);
}

void MessageTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!m_rows || !index.isValid() || !m_model->isMessageRow(index.row()) || m_pressHandled)
        return;
    const QString id = m_model->ids()[index.row()];
    QSet<QString> ids = selectedIDs();
    if (!ids.contains(id))
        ids = {id};
    // A row outside the selection opens alone; one inside it opens everything selected.
    m_rows->open(ids);
}

void MessageTable::leaveEvent(QEvent *event)
{
    RowListView::leaveEvent(event);
    setHoveredRow(std::nullopt);
}

void MessageTable::layOutPull()
{
    // The rows move down by the pull; the indicator fills the gap above them.
    const int gap = int(std::round(m_pull->pull()));
    // A pull that rounds to 0 takes the margin away again and hides the indicator. The indicator
    // is a child of the table, not of the viewport, so it is placed in the table's own
    // coordinates.
    setViewportMargins(0, gap, 0, 0);
    if (gap <= 0) {
        m_pullIndicator->hide();
        return;
    }
    const QRect inside = contentsRect();
    m_pullIndicator->setGeometry(inside.left(), inside.top(), inside.width(), gap);
    m_pullIndicator->show(m_pull->progress(), m_pull->isArmed());
}

// Three takers in order: the pull to refresh, ordinary scrolling, then the horizontal swipe. Equal
// movement both ways counts as vertical.
void MessageTable::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    const PreferencesStore *prefs = store() ? store()->preferences() : nullptr;
    m_pull->setEnabled(!prefs || prefs->area<ListSettings>()->pullsToRefresh());
    // The beginning and end of a gesture go to the pull whatever their direction, so that it
    // learns of both.
    if (std::abs(delta.y()) >= std::abs(delta.x()) || event->phase() == Qt::ScrollEnd
        || event->phase() == Qt::ScrollBegin) {
        const bool atTop = verticalScrollBar()->value() <= verticalScrollBar()->minimum();
        // A mouse wheel's notch counts as 120; a pull is measured in points.
        const qreal dy = event->pixelDelta().isNull() ? delta.y() / 120.0 * 20 : delta.y();
        // One wheel notch of 120 arrives here as 20 points. What the pull takes must not scroll
        // the list as well.
        if (m_pull->feed(event->phase(), dy, atTop)) {
            event->accept();
            return;
        }
    }
    if (std::abs(delta.x()) <= std::abs(delta.y()) || !prefs || !prefs->area<ListSettings>()->swipesMessages()) {
        RowListView::wheelEvent(event);
        return;
    }
    // A horizontal swipe over a row: its first swipe action once far enough.
    if (!m_swipeBegan.isValid() || m_swipeBegan.elapsed() > 400)
        m_swipeTravel = 0;
    // Restarted at every step, so the 400 ms above measure the gap between two steps, not the
    // length of the swipe.
    m_swipeBegan.start();
    setHoveredRow(std::nullopt);
    // Steps are added with their sign, so moving back takes away from the distance covered.
    m_swipeTravel += delta.x();
    event->accept();
    if (std::abs(m_swipeTravel) >= swipeTravel) {
        const bool toRight = m_swipeTravel > 0;
        // Starting again from zero means a gesture that goes on must cover the full distance
        // before it acts a second time.
        m_swipeTravel = 0;
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && m_model->isMessageRow(index.row())) {
            const QList<SwipeAction> settings = toRight ? prefs->area<ListSettings>()->swipeRight() : prefs->area<ListSettings>()->swipeLeft();
            // The settings are narrowed to what this row allows, and the first one left is used;
            // with none left the swipe does nothing.
            const auto actions = MessageSwipe::actionsForSettings(settings, m_model->item(index.row()).swipe);
            if (!actions.isEmpty())
                perform(actions.first(), index.row());
        }
    }
}

// When moving is among the offered actions, the drag offers nothing else: copy and move together
// become move alone.
void MessageTable::startDrag(Qt::DropActions supportedActions)
{
    RowListView::startDrag(supportedActions & Qt::MoveAction ? Qt::MoveAction : supportedActions);
}

} // namespace qb
