// The split of a change of rows around the scroll anchor, the ordered
// difference it starts from, and the row model that applies both: checked
// case by case and against a brute-force replay of thousands of random
// changes.

#include "ui/list/MessageListItem.h"
#include "ui/list/MessageRowDelegate.h"
#include "ui/list/MessageTableModel.h"
#include "platform/base/WorkPools.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// One id per character, so "abc" gives a, b, c and an empty string gives an empty list. A letter
// used twice would give the same id twice; the cases below keep their letters distinct.
QStringList idsOfLetters(const QString &letters)
{
    QStringList out;
    for (QChar c : letters)
        out << QString(c);
    return out;
}

QSet<int> set(std::initializer_list<int> v)
{
    return QSet<int>(v.begin(), v.end());
}

// The longest common subsequence's length, the plain way.
int lcs(const QStringList &a, const QStringList &b)
{
    // One extra row and column of zeros stand for the empty tails, so reading i + 1 or j + 1 at
    // the last element stays in bounds and an empty list gives 0.
    std::vector<std::vector<int>> t(size_t(a.size() + 1), std::vector<int>(size_t(b.size() + 1), 0));
    // Filled from the end, because each cell reads the cells after it in both lists. Cell (i, j)
    // holds the answer for a from i on and b from j on, so the result ends up at (0, 0).
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            t[size_t(i)][size_t(j)] = a[i] == b[j] ? t[size_t(i + 1)][size_t(j + 1)] + 1
                                                   : std::max(t[size_t(i + 1)][size_t(j)], t[size_t(i)][size_t(j + 1)]);
    return t[0][0];
}

// Draws ids in random order without putting any back, so none repeats. If count is larger than
// pool, the list stops at pool ids.
QStringList randomIDs(QRandomGenerator &rng, int pool, int count)
{
    QStringList all;
    for (int i = 0; i < pool; ++i)
        all << QStringLiteral("m%1").arg(i);
    QStringList out;
    while (out.size() < count && !all.isEmpty())
        out << all.takeAt(rng.bounded(int(all.size())));
    return out;
}

MessageListItem plainItem(const QString &id)
{
    MailMessage m(MailMessageFields(id, QStringLiteral("a")));
    return MessageListItem(id, m, {id}, m);
}

} // namespace

TEST(RowChange, SplitsAroundTheAnchorAsTheTableExpects)
{
    // Removals are rows of the old list and insertions are rows of the new one; a place without a
    // value means there is no anchor.
    struct Case {
        const char *name;
        QString oldIDs;
        QString newIDs;
        QSet<int> removals;
        QSet<int> insertions;
        std::optional<ListPlace> place;
        RowChange expected;
    };
    const auto change = [](QSet<int> removed, QSet<int> removedAbove, QSet<int> arrived, QSet<int> insertedAbove,
                           QSet<int> inserted, bool keeps) {
        return RowChange{removed, removedAbove, arrived, insertedAbove, inserted, keeps};
    };
    // Letters make the rows easy to count. In "the anchor moved", b leaves old row 1 and comes
    // back at new row 3, so it stands in both sets and the place is not kept. In "removed above
    // and inserted below", a was at row 0 above c and X lands at row 3 below it, so the removal
    // counts as above, the insertion as ordinary, and the place is kept. A removal only below the
    // anchor also expects false, since nothing above it shifts.
    const QList<Case> cases = {
        {"one new message on top, no anchor", "abcdefghij", "Xabcdefghij", {}, set({0}), std::nullopt,
         change({}, {}, set({0}), {}, {}, false)},
        {"a message inserted at 3, no anchor", "abcdefghij", "abcXdefghij", {}, set({3}), std::nullopt,
         change({}, {}, {}, {}, set({3}), false)},
        {"every row new", "", "abc", {}, set({0, 1, 2}), std::nullopt, change({}, {}, {}, {}, set({0, 1, 2}), false)},
        {"two arrived above the anchor", "abcdefgh", "XYabcdefgh", {}, set({0, 1}), ListPlace{"f", 4},
         change({}, {}, {}, set({0, 1}), {}, true)},
        {"removed below the anchor only", "abcdefgh", "abcdefh", set({6}), {}, ListPlace{"c", 0},
         change(set({6}), {}, {}, {}, {}, false)},
        {"the anchor left", "abcdef", "abdef", set({2}), {}, ListPlace{"c", 3}, change(set({2}), {}, {}, {}, {}, false)},
        {"the anchor moved", "abcdef", "acdbef", set({1}), set({3}), ListPlace{"b", 0},
         change(set({1}), {}, {}, {}, set({3}), false)},
        {"removed above and inserted below", "abcdef", "bcdXef", set({0}), set({3}), ListPlace{"c", 0},
         change({}, set({0}), {}, {}, set({3}), true)},
    };
    for (const Case &c : cases) {
        const RowChange got = RowChange::split(idsOfLetters(c.oldIDs), idsOfLetters(c.newIDs), c.removals, c.insertions, c.place);
        // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(RowChange, TheDifferenceIsShortestAndRebuildsTheNewList)
{
    // A fixed seed gives the same lists on each run, so a failing round can be repeated.
    QRandomGenerator rng(7);
    for (int round = 0; round < 2000; ++round) {
        // Both lists hold 0 to 11 ids out of the same 14, so they share many ids in different
        // orders and are sometimes empty. Together they need at most 22 changes, well under the
        // limit of 60, which is why a missing difference fails the test.
        const QStringList a = randomIDs(rng, 14, rng.bounded(12));
        const QStringList b = randomIDs(rng, 14, rng.bounded(12));
        const auto d = rowDifference(a, b, 60);
        ASSERT_TRUE(d);
        // A shortest difference keeps exactly a longest common subsequence. From abc to acd that
        // is ac, of length 2: 3 + 3 - 4 = 2 changes, b removed and d inserted.
        EXPECT_EQ(d->removals.size() + d->insertions.size(), a.size() + b.size() - 2 * lcs(a, b));
        QStringList replay = a;
        // Removals are old row numbers in ascending order. Taking the highest first leaves the
        // lower numbers valid.
        for (auto it = d->removals.crbegin(); it != d->removals.crend(); ++it)
            replay.removeAt(*it);
        // Insertions are final row numbers, so they go in ascending: by the time row i is filled,
        // each row before it is already in its place.
        for (int i : d->insertions)
            replay.insert(i, b[i]);
        ASSERT_EQ(replay, b) << a.join(',').toStdString() << " -> " << b.join(',').toStdString();
    }
    // Past the limit there is no difference.
    EXPECT_FALSE(rowDifference(idsOfLetters("abcdefgh"), idsOfLetters("ijklmnop"), 10));
}

// Every random change goes through the row model as row-range signals; a
// list kept only from those signals ends equal to the new rows, whatever the
// anchor did (stayed, left, moved, or was never there).
TEST(RowChange, ARowModelDrivenBySignalsMatchesABruteForceReplay)
{
    MessageTableModel model(nullptr);
    // In this mode a broken model contract is logged as a warning; the test's verdict comes from
    // the assertions below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QStringList mirror;
    // Caught before the removal, while the row numbers still match the mirror. The range includes
    // its last row, hence the + 1.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, [&](const QModelIndex &, int first, int last) {
        mirror.remove(first, last - first + 1);
    });
    // Caught after the insertion, when the model can already name the new rows. The ids are read
    // at the moment of the signal, so the model's list has to agree with each signal as it is
    // sent, not just at the end of the change.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        for (int i = first; i <= last; ++i)
            mirror.insert(i, model.ids().value(i));
    });
    // A reset names no rows, so the mirror can only copy the whole list. Such a round proves
    // nothing about the row signals, which is why rounds without a reset are counted.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { mirror = model.ids(); });
    QRandomGenerator rng(29);
    std::optional<ListPlace> place;
    // Captured by reference: the model sees whatever place the current round has set.
    model.currentPlace = [&] { return place; };
    model.restorePlace = [](const ListPlace &) { return true; };
    const Mailbox inbox = Mailbox::allInboxes();
    QStringList current = randomIDs(rng, 80, 40);
    model.applyRows(inbox, current, QList<int>(current.size(), 72), false, [&](int) { return plainItem("x"); });
    int small = 0;
    int anchorLost = 0;
    for (int round = 0; round < 5000; ++round) {
        QStringList next = current;
        // One to seven edits. A move costs a removal and an insertion, so a round needs at most 14
        // changes.
        const int edits = rng.bounded(1, 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng.bounded(3)) {
            case 0:
                if (!next.isEmpty())
                    next.removeAt(rng.bounded(int(next.size())));
                break;
            case 1: {
                // Round and edit number together make an id that was never used before, and the n
                // keeps it apart from the m ids of randomIDs.
                const QString id = QStringLiteral("n%1_%2").arg(round).arg(e);
                // The bound is exclusive, so size + 1 also allows an insertion after the last row,
                // and at 0 in an empty list.
                next.insert(rng.bounded(int(next.size()) + 1), id);
                break;
            }
            default:
                if (next.size() > 1) {
                    // A move: the anchor may be the row that moves.
                    const QString id = next.takeAt(rng.bounded(int(next.size())));
                    // The size is read again after the row was taken out, so the target is valid
                    // in the shortened list. The row may land where it was, which leaves the list
                    // unchanged.
                    next.insert(rng.bounded(int(next.size()) + 1), id);
                }
            }
        }
        // No anchor, a row of the old list, or an id that is never in any list. The second kind
        // may have been removed or moved by the edits above.
        switch (rng.bounded(3)) {
        case 0: place.reset(); break;
        case 1: place = current.isEmpty() ? std::nullopt : std::optional<ListPlace>(ListPlace{current[rng.bounded(int(current.size()))], 5}); break;
        default: place = ListPlace{QStringLiteral("gone"), 5};
        }
        const int resets = model.resets();
        model.applyRows(inbox, next, QList<int>(next.size(), 72), false, [&](int row) { return plainItem(next[row]); });
        if (model.resets() == resets)
            ++small;
        // An anchor that is still in the new list but also appears in the difference was moved
        // rather than removed. These rounds are counted to show that the case really occurred.
        if (place && place->id != "gone" && next.contains(place->id)) {
            const auto d = rowDifference(current, next, 60);
            if (d && (d->removals.contains(int(current.indexOf(place->id))) || d->insertions.contains(int(next.indexOf(place->id)))))
                ++anchorLost;
        }
        ASSERT_EQ(model.ids(), next) << "round " << round;
        // Checked apart from the model's own ids: the model can hold the right rows and still have
        // announced the wrong ranges.
        ASSERT_EQ(mirror, next) << "round " << round;
        current = next;
        // Random edits let the length drift, so outside 5 to 120 rows a fresh list is drawn. The
        // mirror is then set straight from the model, so the next round starts with both equal.
        if (current.size() > 120 || current.size() < 5)
            current = randomIDs(rng, 80, 40), model.applyRows(inbox, current, QList<int>(current.size(), 72), false,
                                                             [&](int) { return plainItem("x"); }), mirror = model.ids();
    }
    EXPECT_GT(small, 4000);        // row-range signals, not resets
    EXPECT_GT(anchorLost, 40);     // the anchor's own move was met many times
}

// A row made for drawing shows its new item after any change of the rows:
// whether its index stayed or moved with rows coming and going around it,
// and a kept row re-measured takes its new height.
TEST(RowChange, KeptRowsShowTheirNewItemsAfterAChange)
{
    struct Case {
        const char *name;
        QString before;
        QString after;
        int taller;   // a row of `after` whose height grows, or -1
    } cases[] = {
        {"the same rows", "abcdef", "abcdef", -1},
        {"the same rows, one taller", "abcdef", "abcdef", 2},
        {"one arrives on top", "abcdef", "Xabcdef", 1},
        {"one leaves between", "abcdef", "abdef", -1},
        {"both ends change", "abcdef", "XbcdeY", 3},
        {"a new first row and a move", "abcdef", "Xbdcef", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTableModel model(nullptr);
        int version = 1;
        // The ids are copied into the maker, but version is held by reference: an item's count
        // tells which version was current when the item was made.
        const auto make = [&version](const QStringList &ids) {
            return [&version, ids](int row) {
                MessageListItem item = plainItem(ids[row]);
                item.count = version;
                return item;
            };
        };
        const QStringList before = idsOfLetters(c.before);
        model.applyRows(Mailbox::allInboxes(), before, QList<int>(before.size(), 72), false, make(before));
        // Reading each row makes its item before the change. Without this, no old item could be
        // left over and the later check for count 2 would prove little.
        for (int row = 0; row < before.size(); ++row)
            ASSERT_EQ(model.item(row).count, 1);
        // The spies start after the first fill, so they count only what the second one sends.
        QSignalSpy told(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy remeasured(&model, &MessageTableModel::heightsChanged);
        version = 2;
        const QStringList after = idsOfLetters(c.after);
        QList<int> heights(after.size(), 72);
        // The index is in the new list. In "one arrives on top", row 1 is a, which was row 0
        // before; each row made taller here is a kept one.
        if (c.taller >= 0)
            heights[c.taller] = 96;
        model.applyRows(Mailbox::allInboxes(), after, heights, false, make(after));
        ASSERT_EQ(model.ids(), after);
        // At least one, since the model may report the kept rows in several ranges.
        EXPECT_GE(told.count(), 1);
        // New and leaving rows alone must not announce a re-measuring; a kept row with a new
        // height must do so exactly once.
        EXPECT_EQ(remeasured.count(), c.taller >= 0 ? 1 : 0);
        for (int row = 0; row < after.size(); ++row) {
            EXPECT_EQ(model.item(row).id, after[row]);
            EXPECT_EQ(model.item(row).count, 2) << row;
            EXPECT_EQ(model.height(row), heights[row]) << row;
        }
    }
}

TEST(RowChange, SixtyOneArrivalsReloadAndKeepThePlace)
{
    MessageTableModel model(nullptr);
    std::optional<ListPlace> restored;
    model.currentPlace = [] { return std::optional<ListPlace>(ListPlace{QStringLiteral("m5"), 12}); };
    model.restorePlace = [&](const ListPlace &p) {
        restored = p;
        return true;
    };
    QStringList ids;
    for (int i = 0; i < 20; ++i)
        ids << QStringLiteral("m%1").arg(i);
    const auto make = [](int) { return plainItem("x"); };
    model.applyRows(Mailbox::allInboxes(), ids, QList<int>(ids.size(), 72), false, make);
    // Counted from here, because the first fill may itself be a reset.
    const int resets = model.resets();
    QStringList more;
    for (int i = 0; i < 61; ++i)
        more << QStringLiteral("new%1").arg(i);
    // The old rows follow the 61 new ones, so the anchor m5 goes from row 5 to row 66 and must be
    // found again by its id.
    more += ids;
    model.applyRows(Mailbox::allInboxes(), more, QList<int>(more.size(), 72), false, make);
    EXPECT_EQ(model.resets(), resets + 1);
    // Stops the test if the model never asked for the place to be restored; the lines below read
    // the value.
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->id, "m5");
    EXPECT_EQ(restored->offset, 12);
}

// A long list's ids are copied for the model away from the GUI thread: the
// builder's list is free again once the copy is in, and a change that comes
// first is neither lost nor undone by the copy.
TEST(RowChange, ALongListsOwnCopyComesLaterAndNeverUndoesAChange)
{
    QStringList builder;
    for (int i = 0; i < 6000; ++i)
        builder << QStringLiteral("m%1").arg(i);
    const auto make = [](int) { return plainItem("x"); };
    QThreadPool *pool = &longJobs();
    for (const bool changeFirst : {false, true}) {
        SCOPED_TRACE(changeFirst ? "a change before the copy" : "no change");
        // Every pool thread held, so that the copy cannot come before the
        // checks below (one done at once is taken in at once).
        QSemaphore started, held;
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([&] {
                started.release();
                held.acquire();
            });
        // Waits until each blocking job is running, so no thread is left for the copy. Until the
        // release below, checks must not return early as ASSERT does: the jobs would still be
        // waiting on semaphores that are local to this loop.
        started.acquire(threads);
        MessageTableModel model(nullptr);
        model.applyRows(Mailbox::allInboxes(), builder, QList<int>(builder.size(), 72), false, make);
        // Compares the buffers, not the contents: equal pointers mean the ids were taken over
        // without a deep copy.
        EXPECT_EQ(model.ids().constData(), builder.constData());   // shared until the copy comes
        QStringList expected = builder;
        if (changeFirst) {
            // Prepending detaches this list from builder, which keeps its 6000 ids and its own
            // buffer.
            expected.prepend(QStringLiteral("new"));
            model.applyRows(Mailbox::allInboxes(), expected, QList<int>(expected.size(), 72), false, make);
            EXPECT_EQ(model.ids(), expected);
        }
        // The blocking jobs end first, then the pool can run the copy. Waiting for the pool also
        // makes sure that no job still uses the semaphores when they go out of scope.
        held.release(threads);
        pool->waitForDone();
        // No event loop runs in this test, so whatever the pool's work posted to this thread is
        // delivered by hand.
        QCoreApplication::sendPostedEvents();
        // With a change first, the list being copied is the older one, without "new" at the top;
        // its late arrival must not replace the newer rows.
        EXPECT_EQ(model.ids(), expected);
        EXPECT_NE(model.ids().constData(), builder.constData());
        // Without a change, this list still shares builder's buffer and would itself make the next
        // check fail.
        expected = QStringList();
        EXPECT_TRUE(builder.isDetached());
    }
}

// The hover strip lies over the avatar; a row without one moves over, and
// its login pills are hit where they are drawn.
TEST(MessageRowDelegate, TheHoverStripHidesNoTextOfARowWithoutAnAvatar)
{
    MessageRowDelegate delegate;
    delegate.hoverItems = {{QStringLiteral("Read"), QStringLiteral("envelope")},
                           {QStringLiteral("Delete"), QStringLiteral("trash"), true}};
    // 96 is the standard row height of 72 plus 24 for the login code, as the heights test below
    // has it.
    const QRect rect(0, 0, 440, 96);
    for (const bool avatar : {true, false}) {
        SCOPED_TRACE(avatar ? "with an avatar" : "without one");
        MessageListItem item = plainItem(QStringLiteral("m"));
        item.showsAvatar = avatar;
        store::LoginCode code;
        code.code = QStringLiteral("482913");
        item.loginCode = code;
        const RowGeometry still = delegate.geometry(rect, item, false);
        const RowGeometry hovered = delegate.geometry(rect, item, true);
        ASSERT_TRUE(hovered.strip);
        // Without hovering nothing is shifted, whether or not the row has an avatar.
        EXPECT_EQ(still.row, still.content);
        // Must hold before the first pill is read below.
        ASSERT_EQ(hovered.loginPills.size(), 1);
        if (avatar) {
            EXPECT_EQ(hovered.row, hovered.content);
            EXPECT_EQ(hovered.loginPills, still.loginPills);
        } else {
            // The first text (after the unread dot's room) starts past the strip.
            EXPECT_GE(hovered.row.left() + 16 + 8, hovered.hoverArea.right());
            EXPECT_GT(hovered.loginPills[0].left(), hovered.hoverArea.right());
            // Only the left edge moves: the row gets narrower instead of sliding out at the right.
            EXPECT_EQ(hovered.row.right(), hovered.content.right());
        }
    }
}

TEST(MessageListItem, HeightsFollowLayoutAccountLineCodeAndHeading)
{
    MailMessage m(MailMessageFields("1", "a"));
    struct Case {
        bool oneLine;
        bool compact;
        bool account;
        bool code;
        bool heading;
        int height;
    };
    // The heights add up: 72 for standard or 54 for compact, plus 16 for the account line, 24 for
    // a code and 28 for a heading. All of them in standard give 72 + 16 + 24 + 28 = 140. A
    // one-line row is 38 whatever its density, account or code, and only the heading adds to it:
    // 38 + 28 = 66.
    const QList<Case> cases = {
        {false, false, false, false, false, 72}, {false, true, false, false, false, 54},
        {false, false, true, false, false, 88},  {false, true, true, false, false, 70},
        {false, false, false, true, false, 96},  {false, false, true, true, true, 140},
        {false, true, true, true, true, 122},    {true, true, true, true, false, 38},
        {true, false, false, false, true, 66},
    };
    for (const Case &c : cases) {
        MessageListItem item("1", m, {"1"}, m);
        item.isOneLine = c.oneLine;
        item.density = c.compact ? ListDensity::compact : ListDensity::standard;
        if (c.account)
            item.accountName = QStringLiteral("Work");
        if (c.code)
            item.loginCode = store::LoginCode{QStringLiteral("123456"), std::nullopt, false};
        if (c.heading)
            item.heading = MailDateGroup::today;
        EXPECT_EQ(item.height(), c.height);
    }
    // The copy differs in its heading alone, so this shows that the comparison takes the heading
    // into account; it changes the height, so two such rows are not interchangeable.
    MessageListItem a("1", m, {"1"}, m);
    MessageListItem b = a;
    b.heading = MailDateGroup::yesterday;
    EXPECT_FALSE(a == b);
}
