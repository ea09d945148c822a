#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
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

    // The scroll area showing the column (the column's own ancestor).
    void setArea(QScrollArea *area);
    // New rows, in order; rows whose id stays keep their widget.
    void setItems(QList<Item> items);
    // The widget of a row once made.
    QWidget *widget(const QString &id) const;
    // The slot a row sits in, made or not.
    QWidget *slot(const QString &id) const;
    QStringList ids() const;
    int madeCount() const;
    // Makes every row near the visible part now.
    void realize();
    // Makes a row (and the rows near it) and scrolls it to the top.
    void scrollToRow(const QString &id);
    // Where a row starts in the scroll area's content; -1 for no such row.
    int rowTop(const QString &id) const;

signals:
    // A row's widget was made.
    void made(const QString &id, QWidget *widget);
    // The visible part moved or changed size: rows may come or go.
    void viewChanged();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scheduleRealize();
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
    bool m_pending = false;
};

} // namespace qb
