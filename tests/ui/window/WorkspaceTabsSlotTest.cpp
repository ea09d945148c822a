// The title strip's workspace tabs come from the maker the shell puts in the
// frame's context; without one the strip stays empty.
#include "ui/window/PlaceholderViews.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace qb;

TEST(WorkspaceTabsSlotTest, TabsComeFromTheContextsMaker)
{
    PlaceholderViews views;
    FrameContext context;
    QWidget parent;
    EXPECT_EQ(views.make(FrameViews::Slot::workspaceTabs, Screen::mail, context, &parent), nullptr);
    QWidget *made = nullptr;
    context.makeWorkspaceTabs = [&](QWidget *p) { return made = new QWidget(p); };
    QWidget *slot = views.make(FrameViews::Slot::workspaceTabs, Screen::mail, context, &parent);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, made);
    EXPECT_EQ(slot->parentWidget(), &parent);
}
