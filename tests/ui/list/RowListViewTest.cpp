// The row view under the message table: row geometry with mixed heights
// against a brute-force sum through random changes, layout without the
// delegate, paints of the exposed rows only, scrollTo's hints, keyboard
// moves, selection by rects and clicks, and the message table's place kept
// while rows of differing heights arrive above it.

#include "ListFixture.h"

#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/list/RowListView.h"
#include "mail/store/ListState.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Rows of given heights, told through the size hint role.
class HeightsModel : public QAbstractListModel {
public:
    QList<int> heights;
    QSet<int> disabled;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(heights.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::SizeHintRole)
            return QSize(10, heights[index.row()]);
        if (role == Qt::AccessibleTextRole)
            return QStringLiteral("%1 high").arg(heights[index.row()]);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return disabled.contains(index.row()) ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    void insert(int at, const QList<int> &hs)
    {
        beginInsertRows({}, at, at + int(hs.size()) - 1);
        for (int i = 0; i < hs.size(); ++i)
            heights.insert(at + i, hs[i]);
        endInsertRows();
    }
    void remove(int at, int count)
    {
        beginRemoveRows({}, at, at + count - 1);
        heights.remove(at, count);
        endRemoveRows();
    }
    void setHeight(int row, int h, bool namesRole)
    {
        heights[row] = h;
        emit dataChanged(index(row), index(row), namesRole ? QList<int>{Qt::SizeHintRole} : QList<int>{});
    }
    void resetTo(const QList<int> &hs)
    {
        beginResetModel();
        heights = hs;
        endResetModel();
    }
    void reverse()
    {
        emit layoutAboutToBeChanged();
        std::reverse(heights.begin(), heights.end());
        emit layoutChanged();
    }
};

// Counts the delegate's size hints and paints.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable int sizeHints = 0;
    mutable QList<int> painted;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++sizeHints;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painted.append(index.row());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// The view with its protected parts in reach; `direct` reads the heights
// from the model's list, as the message table does, instead of the delegate.
class TestView : public RowListView {
public:
    explicit TestView(HeightsModel *model, bool direct) : m_heights(model), m_direct(direct)
    {
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(ExtendedSelection);
        setItemDelegate(&delegate);
        setModel(model);
    }
    using RowListView::setSelection;
    using RowListView::visualRegionForSelection;
    CountingDelegate delegate;

protected:
    void rowHeights(int first, int count, int *out) const override
    {
        if (!m_direct)
            return RowListView::rowHeights(first, count, out);
        for (int i = 0; i < count; ++i)
            out[i] = m_heights->heights[first + i];
    }

private:
    HeightsModel *m_heights;
    bool m_direct;
};

// 40, 60, 80, 40, 60, 80, ...
QList<int> pattern(int count)
{
    QList<int> out;
    for (int r = 0; r < count; ++r)
        out << 40 + (r % 3) * 20;
    return out;
}

QModelIndex at(const HeightsModel &m, int row)
{
    return m.index(row);
}

// Every row's rect and the rows found at its first and last lines, against
// tops summed afresh.
void expectGeometry(TestView &view, const HeightsModel &model, const std::string &when)
{
    const int offset = view.verticalScrollBar()->value();
    const int width = view.viewport()->width();
    int top = 0;
    for (int r = 0; r < model.heights.size(); ++r) {
        const int h = model.heights[r];
        ASSERT_EQ(view.visualRect(at(model, r)), QRect(0, top - offset, width, h)) << when << ", row " << r;
        if (h > 0) {
            ASSERT_EQ(view.indexAt(QPoint(3, top - offset)).row(), r) << when << ", row " << r;
            ASSERT_EQ(view.indexAt(QPoint(3, top + h - 1 - offset)).row(), r) << when << ", row " << r;
        }
        top += h;
    }
    EXPECT_EQ(view.contentHeight(), top) << when;
    EXPECT_FALSE(view.indexAt(QPoint(3, top - offset)).isValid()) << when;
    EXPECT_FALSE(view.indexAt(QPoint(3, -offset - 1)).isValid()) << when;
    EXPECT_FALSE(view.indexAt(QPoint(width, 0)).isValid()) << when;
}

} // namespace

class RowListViewGeometry : public ::testing::TestWithParam<bool> {};

TEST_P(RowListViewGeometry, RowsLieAtTheSumOfTheHeightsAboveThemThroughRandomChanges)
{
    HeightsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TestView view(&model, GetParam());
    view.resize(300, 400);
    view.show();
    QRandomGenerator random(7);
    const auto height = [&] { return random.bounded(6) == 0 ? 0 : 20 + int(random.bounded(100)); };
    model.resetTo(pattern(50));
    for (int step = 0; step < 300; ++step) {
        const int n = int(model.heights.size());
        std::string what;
        switch (random.bounded(n < 5 ? 1 : 8)) {
        case 0:
        case 1: {
            QList<int> hs;
            for (int i = 0, c = 1 + int(random.bounded(6)); i < c; ++i)
                hs << height();
            model.insert(int(random.bounded(n + 1)), hs);
            what = "insert";
            break;
        }
        case 2:
        case 3: {
            const int first = int(random.bounded(n));
            model.remove(first, std::min(n - first, 1 + int(random.bounded(4))));
            what = "remove";
            break;
        }
        case 4: model.setHeight(int(random.bounded(n)), height(), true); what = "height, with its role"; break;
        case 5: model.setHeight(int(random.bounded(n)), height(), false); what = "height, no roles"; break;
        case 6:
            if (random.bounded(8) == 0) {
                QList<int> hs;
                for (int i = 0, c = int(random.bounded(80)); i < c; ++i)
                    hs << height();
                model.resetTo(hs);
                what = "reset";
            } else {
                model.reverse();
                what = "layout change";
            }
            break;
        case 7:
            view.layOutPending();
            view.verticalScrollBar()->setValue(int(random.bounded(view.verticalScrollBar()->maximum() + 1)));
            what = "scroll";
            break;
        }
        // Answers for the rows now, before any layout has run.
        expectGeometry(view, model, "step " + std::to_string(step) + " (" + what + ")");
        if (step % 10 == 0) {
            view.layOutPending();
            EXPECT_EQ(view.verticalScrollBar()->maximum(), std::max(0, view.contentHeight() - view.viewport()->height()));
            EXPECT_EQ(view.verticalScrollBar()->pageStep(), view.viewport()->height());
        }
        if (testing::Test::HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(HeightsFrom, RowListViewGeometry, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "TheModelDirectly" : "TheDelegate"; });

TEST(RowListView, LaysOutLongListsWithoutTheDelegateAndPaintsOnlyTheExposedRows)
{
    HeightsModel model;
    model.heights = pattern(40000);
    TestView view(&model, true);
    view.resize(300, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.layOutPending();
    view.verticalScrollBar()->setValue(180 * 5000);   // row 15000 at the top
    model.insert(15000, {100});
    model.remove(30000, 3);
    model.setHeight(20, 500, true);
    view.layOutPending();
    EXPECT_EQ(view.delegate.sizeHints, 0);
    EXPECT_EQ(view.contentHeight(), 180 * 13333 + 40 + 100 + (500 - 80) - (80 + 40 + 60));

    view.delegate.painted.clear();
    view.viewport()->repaint();
    const int top = view.indexAt(QPoint(1, 0)).row();
    const int bottom = view.indexAt(QPoint(1, view.viewport()->height() - 1)).row();
    ASSERT_GE(top, 0);
    QList<int> shown;
    for (int r = top; r <= bottom; ++r)
        shown << r;
    EXPECT_EQ(view.delegate.painted, shown);
    // A row's own update paints that row alone.
    view.delegate.painted.clear();
    view.viewport()->repaint(view.visualRect(at(model, top + 2)));
    EXPECT_EQ(view.delegate.painted, QList<int>{top + 2});
}

TEST(RowListView, ScrollToPlacesTheRowAsEachHintAsks)
{
    HeightsModel model;
    model.heights = pattern(100);
    model.heights[30] = 500;   // taller than the viewport
    TestView view(&model, true);
    view.resize(300, 400);
    view.show();
    view.layOutPending();
    ASSERT_EQ(view.viewport()->height(), 400);
    // Tops: row r of 3k + j lies at 180k + (0, 40, 100)[j]; the rows run to 5980 + 460.
    struct Case {
        int row;
        int from;
        QAbstractItemView::ScrollHint hint;
        int value;
    };
    using V = QAbstractItemView;
    const Case cases[] = {
        {3, 0, V::EnsureVisible, 0},          // shown already
        {6, 0, V::EnsureVisible, 0},          // its bottom on the viewport's last line
        {7, 0, V::EnsureVisible, 60},         // one line below: brought up by its height
        {20, 0, V::EnsureVisible, 860},       // from below: its bottom at the bottom
        {2, 300, V::EnsureVisible, 100},      // from above: its top at the top
        {30, 0, V::EnsureVisible, 1800},      // taller than the viewport: its top
        {20, 0, V::PositionAtTop, 1180},
        {20, 0, V::PositionAtBottom, 860},
        {20, 0, V::PositionAtCenter, 1020},
        {99, 0, V::PositionAtTop, 6040},      // as far as the scroll bar goes
        {0, 3000, V::PositionAtBottom, 0},
    };
    for (const Case &c : cases) {
        view.verticalScrollBar()->setValue(c.from);
        view.scrollTo(at(model, c.row), c.hint);
        EXPECT_EQ(view.verticalScrollBar()->value(), c.value) << "row " << c.row << " hint " << int(c.hint);
    }
    // Rows just inserted are reached at once.
    model.insert(100, {50, 70});
    view.scrollTo(at(model, 101), V::PositionAtBottom);
    EXPECT_EQ(view.verticalScrollBar()->value(), 6440 + 120 - 400);
    EXPECT_EQ(view.visualRect(at(model, 101)).bottom(), 399);
}

TEST(RowListView, KeysMoveTheCurrentRowOverEnabledRows)
{
    HeightsModel model;
    model.heights = pattern(60);
    model.heights[46] = 600;   // taller than the page
    model.disabled = {9, 48};
    TestView view(&model, true);
    view.resize(300, 400);
    view.show();
    view.layOutPending();
    view.selectionModel()->setCurrentIndex(at(model, 0), QItemSelectionModel::ClearAndSelect);
    // Tops: 180k + (0, 40, 100) for row 3k + j, 540 more past row 46.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int current;
        QList<int> selected;
    };
    const Step steps[] = {
        {Qt::Key_PageDown, {}, 6, {6}},               // its bottom on line 400
        {Qt::Key_PageDown, {}, 12, {12}},             // its bottom on row 6's top + 400
        {Qt::Key_PageUp, {}, 6, {6}},
        {Qt::Key_Down, {}, 7, {7}},
        {Qt::Key_PageDown, {}, 12, {12}},             // row 13 would cross line 400 + 400
        {Qt::Key_PageUp, {}, 6, {6}},
        {Qt::Key_Down, {}, 7, {7}},
        {Qt::Key_Down, {}, 8, {8}},
        {Qt::Key_Down, {}, 10, {10}},                 // over the disabled row
        {Qt::Key_Up, Qt::ShiftModifier, 8, {8, 10}},  // extends; the disabled row is left out
        {Qt::Key_Up, Qt::ShiftModifier, 7, {7, 8, 10}},
        {Qt::Key_Down, Qt::ShiftModifier, 8, {8, 10}},
        {Qt::Key_PageUp, {}, 3, {3}},                 // the first row below line 540 - 400
        {Qt::Key_Home, {}, 0, {0}},
        {Qt::Key_End, {}, 59, {59}},
        {Qt::Key_Down, {}, 59, {59}},                 // the last row stays
        {Qt::Key_PageUp, {}, 54, {54}},
        {Qt::Key_PageUp, {}, 47, {47}},               // would be 48, which is disabled
        {Qt::Key_Up, {}, 46, {46}},
        {Qt::Key_PageUp, {}, 45, {45}},               // from a row taller than the page: one step
        {Qt::Key_PageDown, {}, 46, {46}},             // the next row even when it does not fit
        {Qt::Key_PageDown, {}, 47, {47}},
    };
    int i = 0;
    for (const Step &s : steps) {
        QTest::keyClick(&view, s.key, s.mods);
        EXPECT_EQ(view.currentIndex().row(), s.current) << "step " << i;
        QList<int> selected;
        for (const QModelIndex &index : view.selectionModel()->selectedIndexes())
            selected << index.row();
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, s.selected) << "step " << i;
        // The current row is scrolled into view: all of it, or the top of a tall one.
        const QRect r = view.visualRect(view.currentIndex());
        if (r.height() <= 400)
            EXPECT_TRUE(view.viewport()->rect().contains(r)) << "step " << i;
        else
            EXPECT_EQ(r.top(), 0) << "step " << i;
        ++i;
    }
}

TEST(RowListView, RectsAndClicksSelectTheRowsTheyMeet)
{
    HeightsModel model;
    model.heights = pattern(30);
    TestView view(&model, true);
    view.resize(300, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto selected = [&] {
        QList<int> out;
        for (const QModelIndex &index : view.selectionModel()->selectedIndexes())
            out << index.row();
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto select = [&](const QRect &rect) {
        view.setSelection(rect, QItemSelectionModel::ClearAndSelect);
        return selected();
    };
    const int width = view.viewport()->width();
    EXPECT_EQ(select(QRect(5, 50, 10, 100)), (QList<int>{1, 2}));       // lines 50 to 149
    EXPECT_EQ(select(QRect(0, 100, 10, 80)), (QList<int>{2}));          // exactly row 2
    EXPECT_EQ(select(QRect(QPoint(20, 179), QPoint(0, 100))), (QList<int>{2}));   // drawn upwards
    EXPECT_EQ(select(QRect(0, 5000, 10, 10)), QList<int>{});            // below every row
    EXPECT_EQ(select(QRect(width, 50, 10, 10)), QList<int>{});          // right of the rows
    EXPECT_EQ(select(QRect(0, 1790, 10, 2000)), (QList<int>{29}));      // on into the space under the last row
    EXPECT_EQ(select(QRect(QPoint(0, 3000), QPoint(10, 1700))), (QList<int>{28, 29}));   // up from below the rows
    view.verticalScrollBar()->setValue(100);
    EXPECT_EQ(select(QRect(0, 0, 1, 1)), (QList<int>{2}));              // the rect is in viewport lines
    // What a selection repaints: its rows, cut to the viewport.
    QItemSelection rows(at(model, 1), at(model, 3));
    EXPECT_EQ(view.visualRegionForSelection(rows), QRegion(QRect(0, 0, width, 120)));
    EXPECT_TRUE(view.visualRegionForSelection(QItemSelection(at(model, 25), at(model, 29))).isEmpty());

    view.verticalScrollBar()->setValue(0);
    const auto centre = [&](int row) { return view.visualRect(at(model, row)).center(); };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(selected(), (QList<int>{1}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(4));
    EXPECT_EQ(selected(), (QList<int>{1, 2, 3, 4}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    EXPECT_EQ(selected(), (QList<int>{1, 3, 4}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(6));
    EXPECT_EQ(selected(), (QList<int>{1, 2, 3, 4, 5, 6}));
    view.selectAll();
    EXPECT_EQ(selected().size(), 30);
}

TEST(RowListView, AssistiveTechnologySeesTheRowsAsAList)
{
    HeightsModel model;
    model.heights = {40, 60, 80, 45, 55};
    model.disabled = {4};
    TestView view(&model, true);
    view.resize(300, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.selectionModel()->select(at(model, 1), QItemSelectionModel::Select);
    view.verticalScrollBar()->setValue(0);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 5);
    QAccessibleInterface *second = list->child(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->role(), QAccessible::ListItem);
    EXPECT_EQ(second->text(QAccessible::Name), "60 high");
    EXPECT_TRUE(second->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_TRUE(list->child(4)->state().disabled);
    EXPECT_EQ(second->rect(), QRect(view.viewport()->mapToGlobal(QPoint(0, 40)), QSize(view.viewport()->width(), 60)));
    EXPECT_EQ(second->parent(), list);
    EXPECT_EQ(list->indexOfChild(second), 1);
    const QPoint inThird = view.viewport()->mapToGlobal(view.visualRect(at(model, 2)).center());
    EXPECT_EQ(list->childAt(inThird.x(), inThird.y()), list->child(2));
    // A row gone is no longer there to read.
    const QAccessible::Id last = QAccessible::uniqueId(list->child(4));
    model.remove(0, 1);
    EXPECT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->child(4), nullptr);
    QAccessibleInterface *held = QAccessible::accessibleInterface(last);
    EXPECT_TRUE(!held || !held->isValid());
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "60 high");
}

class RowListViewPlace : public ListTest {
protected:
    void TearDown() override
    {
        table.reset();
        ListTest::TearDown();
    }
    std::unique_ptr<MessageTable> table;
};

TEST_F(RowListViewPlace, TheTopRowStaysPutWhileRowsOfOtherHeightsComeAndGoAboveIt)
{
    standardAccounts();
    // A message every three days: date headings make some rows taller.
    QList<MailMessage> mail;
    for (int i = 0; i < 120; ++i)
        mail << makeMessage("a/INBOX", quint32(i + 1), "a", i * 3.0, [](MailMessageFields &f) { f.isUnread = false; });
    put(mail);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makeRows();
    table = std::make_unique<MessageTable>(rows.get());
    table->resize(420, 600);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    MessageTableModel *model = table->rowModel();
    QSet<int> heights;
    for (int r = 0; r < 40; ++r)
        heights.insert(model->height(r));
    ASSERT_GT(heights.size(), 1);

    const auto topRow = [&] { return table->indexAt(QPoint(1, 0)).row(); };
    const auto place = [&] {
        const int row = topRow();
        return std::pair(model->ids().value(row), -table->visualRect(model->index(row)).top());
    };
    table->verticalScrollBar()->setValue(2000 + 17);
    const auto before = place();
    ASSERT_GT(before.second, 0);
    ASSERT_GT(topRow(), 10);

    // Yesterday had no mail: the new row brings its own heading above.
    put({makeMessage("a/INBOX", 900, "a", 1.0), makeMessage("a/INBOX", 901, "a", 0.001)});
    ASSERT_TRUE(waitUntil([&] { return model->ids().contains(QStringLiteral("a/INBOX|900")); }));
    EXPECT_EQ(place(), before);
    // And rows leave above it, one of them a heading's.
    store->removeStored({mail[0].id(), mail[4].id()});
    ASSERT_TRUE(waitUntil([&] { return !model->ids().contains(mail[4].id()); }));
    EXPECT_EQ(place(), before);
    // The place is on screen, not only in the numbers.
    table->layOutPending();
    int top = 0;
    for (int r = 0; r < model->rowOf(before.first); ++r)
        top += model->height(r);
    EXPECT_EQ(table->verticalScrollBar()->value(), top + before.second);
}
