#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace qb {

// A column of rows in a scroll area whose widgets are made only when they
// come near the visible part: until then a row is an empty slot of its
// estimated height. Rows keep their widgets across new item lists while
// their id stays. GUI thread.
class LazyColumn : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString id;
        int estimatedHeight = 50;
        std::function<QWidget *()> make;
    };

    explicit LazyColumn(QWidget *parent = nullptr);

    // Rows are made within this many pixels above and below the visible part.
    static constexpr int kMargin = 600;
    // Rows are made for about this long in one turn of the event loop (at
    // least one), the visible ones first; the rest follow in the next turns.
    static constexpr int kTurnBudgetMs = 5;

    // The scroll area showing the column (the column's own ancestor).
    void setArea(QScrollArea *area);
    // New rows, in order; rows whose id stays keep their widget.
    void setItems(QList<Item> items);
    // New values for one row in its place (a row not made yet takes the new
    // estimate); the caller updates a made widget itself.
    void setItem(Item item);
    // The widget of a row once made.
    QWidget *widget(const QString &id) const;
    // The slot a row sits in, made or not.
    QWidget *slot(const QString &id) const;
    QStringList ids() const;
    int madeCount() const;
    // Makes the rows near the visible part, nearest first, for one turn's
    // budget; the rest follow in the next turns.
    void realize();
    // Makes every row near the visible part now.
    void realizeAll();
    // Makes a row (and the rows near it) and scrolls it to the top.
    void scrollToRow(const QString &id);
    // Where a row starts in the scroll area's content; -1 for no such row.
    int rowTop(const QString &id) const;
    // Where every row starts, in order: one pass, for callers that visit
    // every row (asking rowTop of each would measure the column each time).
    QList<std::pair<QString, int>> rowTops() const;

signals:
    // A row's widget was made.
    void made(const QString &id, QWidget *widget);
    // The visible part moved or changed size: rows may come or go.
    void viewChanged();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scheduleRealize();
    // Makes rows near the visible part, nearest first, until `budgetMs` ran
    // out (negative: no limit); true when some are left.
    bool makeNear(int budgetMs);
    QList<int> tops() const;

    struct Slot {
        Item item;
        QPointer<QWidget> box;
        QPointer<QWidget> made;
    };
    QList<Slot> m_slots;
    QHash<QString, int> m_index;
    QVBoxLayout *m_layout;
    QPointer<QScrollArea> m_area;
    QTimer m_turn;
};

} // namespace qb
