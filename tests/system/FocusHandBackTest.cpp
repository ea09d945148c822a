// Handing the focus back to the program the user came from when our last
// titled window closes.
#include "system/FocusHandBack.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

TEST(FocusHandBack, OnlyVisibleTitledNonPanelWindowsOtherThanTheClosingOneCount)
{
    int a = 0, b = 0;
    using W = FocusHandBack::Window;
    const struct {
        QList<W> windows;
        const void *closing;
        bool other;
    } rows[] = {
        {{{&a, true, true, false}}, &a, false},
        {{{&a, true, true, false}, {&b, true, true, false}}, &a, true},
        {{{&a, true, true, false}, {&b, true, true, true}}, &a, false},    // a panel
        {{{&a, true, true, false}, {&b, true, false, false}}, &a, false},  // untitled
        {{{&a, true, true, false}, {&b, false, true, false}}, &a, false},  // minimised
        {{{&a, true, true, false}}, nullptr, true},
        {{}, nullptr, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FocusHandBack::hasOtherWindow(row.windows, row.closing), row.other);
}

TEST(FocusHandBack, TheLastWindowClosingInFrontHandsBackOrHidesAndNothingHappensInTheBackground)
{
    bool active = true, terminated = false;
    FocusHandBack back([&] { return active; });
    int closing = 0, other = 0;
    // The closing window is gone by the time the check runs.
    QList<FocusHandBack::Window> windows;
    QList<FocusHandBack::Application> activated;
    int hidden = 0;
    back.ownPid = [] { return qint64(100); };
    back.windows = [&] { return windows; };
    back.isTerminated = [&](const FocusHandBack::Application &) { return terminated; };
    back.activate = [&](const FocusHandBack::Application &app) { activated << app; };
    back.hide = [&] { ++hidden; };
    auto closeAndSettle = [&] {
        const int before = int(activated.size()) + hidden;
        QSignalSpy checked(&back, &FocusHandBack::checked);
        back.windowWillClose(&closing);
        // The check runs once the window has closed, on a later turn of the loop.
        EXPECT_TRUE(checked.wait(20000));
        return int(activated.size()) + hidden - before;
    };

    // Started directly: nobody to hand back to.
    EXPECT_EQ(closeAndSettle(), 1);
    EXPECT_EQ(hidden, 1);
    // Our own activation is never remembered; another program's is.
    back.noteActivation(FocusHandBack::Application{100, 1});
    EXPECT_FALSE(back.previous());
    back.noteActivation(FocusHandBack::Application{200, 7});
    back.noteActivation(std::nullopt);
    ASSERT_TRUE(back.previous());
    EXPECT_EQ(closeAndSettle(), 1);
    EXPECT_EQ(activated.last(), (FocusHandBack::Application{200, 7}));
    // Another titled window stays: nothing.
    windows.append({&other, true, true, false});
    EXPECT_EQ(closeAndSettle(), 0);
    windows.removeLast();
    // A window that refused to close: nothing.
    windows.append({&closing, true, true, false});
    EXPECT_EQ(closeAndSettle(), 0);
    windows.removeLast();
    // In the background: nothing.
    active = false;
    EXPECT_EQ(closeAndSettle(), 0);
    active = true;
    // The other program quit meanwhile: hide.
    terminated = true;
    EXPECT_EQ(closeAndSettle(), 1);
    EXPECT_EQ(hidden, 2);
}

} // namespace
} // namespace qb::test
