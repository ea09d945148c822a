#pragma once

#include "mail/model/MessageSwipe.h"
#include "ui/list/MessageRowDelegate.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/RowListView.h"
#include "ui/menus/RowMenu.h"
#include "ui/window/WebLinks.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class QMenu;

namespace qb {

class MailStore;
class MessageListRows;
class PullIndicator;
class PullToRefresh;
class MessageTableModel;

// The message table: one row view over the row model with the painted row
// delegate. It keeps the store's selection and its own in step both ways
// (its own changes never echo back), keeps the scroll place while rows come
// and go above it, offers hover buttons, swipes from horizontal wheel
// deltas, the row menu, drags of the rows' messages, the Delete keys, Select
// All and paging near the end.
class MessageTable : public RowListView {
    Q_OBJECT
public:
    MessageTable(MessageListRows *rows, QWidget *parent = nullptr);
    ~MessageTable() override;

    MessageTableModel *rowModel() const { return m_model; }
    MessageRowDelegate *rowDelegate() const { return m_delegate; }
    MessageListRows *rows() const { return m_rows; }
    // The ids of the selected message rows.
    QSet<QString> selectedIDs() const;
    std::optional<int> hoveredRow() const { return m_hovered; }
    // Sets the hovered row (none clears it), as the pointer does.
    void setHoveredRow(std::optional<int> row);
    // The hover buttons of a row, from the settings and what the row allows.
    QList<RowHoverItem> hoverItems(int row);
    // Runs one action on a row's messages.
    void perform(MessageSwipe::Action action, int row);
    // The context menu of a row; the caller owns it.
    QMenu *rowMenu(int row, QWidget *parent);
    // What the row menu asks of the application; without its own, the menu
    // deletes and composes through the rows.
    RowMenuHooks rowMenuHooks;
    // The star's remove action of a row.
    void removeStar(int row);

    // Prepares the message under the pointer ahead of a click: the message,
    // and whether remote content may load (always false here: a tracking
    // picture must not learn that the pointer passed over a message).
    std::function<void(const MailMessage &message, bool loadsRemote)> prepareHovered;
    // Opens a row's clicked sign-in link; none: the desktop's browser.
    LinkOpener openLink;
    static constexpr int hoverPauseMs = 150;
    static constexpr int scrollQuietMs = 250;

    // Times the older-messages footer came into view and asked for older mail.
    int olderAsks() const { return m_olderAsks; }

    // Pulling down past the top refreshes the list.
    PullToRefresh *pull() const { return m_pull; }
    PullIndicator *pullIndicator() const { return m_pullIndicator; }
    int pullRefreshes() const { return m_pullRefreshes; }

    // Horizontal wheel travel that counts as a full swipe.
    static constexpr int swipeTravel = 240;

protected:
    void rowHeights(int first, int count, int *out) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void scrollContentsBy(int dx, int dy) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // Pops a menu up just below a row, as the swipes' menus show.
    void popUnderRow(QMenu *menu, int row);
    void applyContent();
    // How many rows from `first` on the view shows (message rows only).
    int rowsInSight(int first) const;
    // Asks for the faces of the rows just below those in sight.
    void prepareNear();
    // The rows still being shaped after Select All are waited for and
    // shown: what the user does next acts on every row chosen.
    void catchUp();
    void applySelection();
    void updateHover();
    void nearEnd();
    void footerShown();
    std::optional<ListPlace> currentPlace() const;
    bool restorePlace(const ListPlace &place);
    void armHoverPrepare();
    void layOutPull();
    MailStore *store() const;

    QPointer<MessageListRows> m_rows;
    MessageTableModel *m_model;
    MessageRowDelegate *m_delegate;
    bool m_changing = false;
    std::optional<int> m_hovered;
    int m_askedForMoreAt = -1;
    QElapsedTimer m_lastScrolled;
    QTimer m_hoverPrepare;
    int m_swipeTravel = 0;
    QElapsedTimer m_swipeBegan;
    bool m_pressHandled = false;
    bool m_footerSeen = false;   // for the footer row shown now
    // The rows from the top of the view whose faces are asked for ahead.
    static constexpr int nearRows = 80;
    QTimer m_nearPrepare;
    int m_olderAsks = 0;
    PullToRefresh *m_pull = nullptr;
    PullIndicator *m_pullIndicator = nullptr;
    int m_pullRefreshes = 0;
};

} // namespace qb
