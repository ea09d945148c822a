#pragma once

#include "ui/list/MessageListItem.h"

#include <QList>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <utility>

namespace qb {

// One hover button of a row: the action's title, its icon, whether it is
// drawn red, and what it does.
struct RowHoverItem {
    QString title;
    QString icon;
    bool isDestructive = false;
    std::function<void()> run;
};

// Where the parts of one drawn row lie, in the view's coordinates.
struct RowGeometry {
    QRect content;            // the row below its date heading
    QRect row;                // where the row's own marks go: moved past the strip when no avatar lies under it
    QRect heading;            // empty without one
    QRect star;               // grown 3 points on every side; empty when not starred
    QList<QRect> loginPills;  // the code and the link pills
    QList<QRect> hoverButtons;
    QRect hoverArea;          // the strip or the group; empty when not shown
    QRect covered;            // one line: the marks the group stands in for, hidden under the row's fill
    bool strip = false;       // the strip look (rows of 56 points and more)
};

// Paints the message rows of the table (the row, its date heading, the
// hover and selection fills below the heading, the hover buttons of the
// hovered row) and says which control a point hits. No widget per row.
class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MessageRowDelegate(QObject *parent = nullptr);

    enum class HitKind { none, star, loginCode, hoverButton, more };
    struct Hit {
        HitKind kind = HitKind::none;
        int index = -1;   // the hover button or pill
    };

    // The hovered row and its buttons; set by the table.
    int hoveredRow = -1;
    QList<RowHoverItem> hoverItems;
    int moreWidth = 0;
    int stripWidth = 42;
    // Older messages are loading: the footer shows a spinner.
    bool loadingOlder = false;

    RowGeometry geometry(const QRect &rect, const MessageListItem &item, bool hovered) const;
    Hit hitTest(const QRect &rect, const MessageListItem &item, bool hovered, const QPoint &point) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Draws one row's content (no fills) into `rect`; for the gallery and the benchmark too.
    void paintRow(QPainter &p, const QRect &rect, const MessageListItem &item, const QWidget *widget) const;
    void paintFooter(QPainter &p, const QRect &rect, const QWidget *widget) const;

    // Has the avatars of these rows made away from the GUI thread before
    // they are painted (`widget` is the one paint is given).
    void prepareAvatars(const QList<MessageListItem> &items, const QWidget *widget) const;
    // Loads the fonts these rows' text needs (the fallbacks for characters
    // the interface font lacks) ahead of their first paint.
    void prepareFonts(const QList<MessageListItem> &items) const;

    // Paints since the delegate was made, for the benchmark.
    int paints() const { return m_paints; }
    // Whether a row was drawn with a placeholder for its face since the
    // last call; clears it.
    bool takePlaceholders() { return std::exchange(m_placeholders, false); }

private:
    void paintHover(QPainter &p, const RowGeometry &g, bool selected, const QWidget *widget) const;
    mutable int m_paints = 0;
    mutable bool m_placeholders = false;
    mutable QSet<std::pair<char32_t, int>> m_fontChars;
};

} // namespace qb
