/*
 * Checks the life of the screenshot windows and how the editor's controls follow their model.
 * ScreenshotWindows finds a message, gives each request a controller of its own and drops it from
 * the list on closing, while the objects themselves go later with the posted deletions. The editor
 * tests drive a model directly, without a window, by setting it ready and feeding it a message as
 * the page would post it. Tests that count or compare live objects therefore run the pending
 * deletions themselves.
 */
#include "ScreenshotTestSupport.h"

#include "ui/kit/ToolButtons.h"
#include "ui/screenshots/ScreenshotButton.h"
#include "ui/screenshots/ScreenshotEditor.h"
#include "ui/screenshots/ScreenshotModel.h"
#include "ui/screenshots/ScreenshotWindows.h"

#include "ui/kit/Buttons.h"
#include "platform/base/WorkPools.h"

#include <QAbstractButton>
#include <QLabel>
#include <QThreadPool>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using Tool = ScreenshotModel::Tool;

namespace {

MailMessage htmlMessage(const QString &subject = QStringLiteral("Lunch on Friday"), const QString &html = QStringLiteral("<p>Hi Ben Hart</p>"))
{
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a1"));
    f.subject = subject;
    f.from = MailAddress(QStringLiteral("Ann Osei"), QStringLiteral("ann.osei@example.com"));
    f.to = {MailAddress(QStringLiteral("Ben Hart"), QStringLiteral("ben@example.org"))};
    f.html = html;
    f.body = QStringLiteral("Hi Ben Hart");
    f.isBodyLoaded = true;
    return MailMessage(f);
}

// A store of at most one message: other ids find nothing, and so does every id when none is given.
// Remote images are off by the setting, which shows whether a caller's own choice wins over it.
ScreenshotContext context(std::optional<MailMessage> stored = std::nullopt)
{
    ScreenshotContext c;
    c.findMessage = [stored](const QString &id) -> std::optional<MailMessage> {
        if (stored && stored->id() == id)
            return stored;
        return std::nullopt;
    };
    c.loadsRemoteImages = [] { return false; };
    return c;
}

TEST(ScreenshotWindows, SizesAndTitles)
{
    // 920 × 760 is used when there is room for it and also when the available size is unknown.
    // With 900 × 700 available it shrinks to 820 × 640; 820 is also the window's minimum width.
    EXPECT_EQ(ScreenshotWindowController::contentSize(QSize(1440, 875)), QSize(920, 760));
    EXPECT_EQ(ScreenshotWindowController::contentSize(QSize(900, 700)), QSize(820, 640));
    EXPECT_EQ(ScreenshotWindowController::contentSize(std::nullopt), QSize(920, 760));
    EXPECT_EQ(ScreenshotWindowController::titleFor(QString()), QStringLiteral("Screenshot"));
    EXPECT_EQ(ScreenshotWindowController::titleFor(QStringLiteral("Plans")), QStringLiteral("Screenshot of “Plans”"));
}

TEST(ScreenshotWindows, EveryRequestOpensAWindow)
{
    const MailMessage stored = htmlMessage();
    ScreenshotWindows windows(context(stored));
    EXPECT_FALSE(windows.open(QStringLiteral("gone"), std::nullopt));   // not in the store: nothing
    // The same message twice gives two windows, not the first one brought forward. Without a
    // choice the setting decides, which is off here; the second call's true overrides it.
    auto *first = windows.open(QStringLiteral("m1"), std::nullopt);
    auto *second = windows.open(QStringLiteral("m1"), true);
    // Both pointers are used from here on, so a null one has to end the test.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(windows.controllers().size(), 2);
    EXPECT_FALSE(first->model()->allowsRemoteContent());   // the setting
    EXPECT_TRUE(second->model()->allowsRemoteContent());   // the caller's choice
    EXPECT_EQ(first->minimumSize(), QSize(820, 480));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Screenshot of “Lunch on Friday”"));
    ASSERT_TRUE(waitUntil([&] { return first->model()->isReady() && second->model()->isReady(); }, 30s));
    // Fetched before closing, because the check after it still needs the view. Closing takes the
    // view's handler away and removes the controller from the list at once; deletion waits for the
    // event loop.
    ScreenshotWebView *view = first->model()->webView();
    ASSERT_TRUE(view);
    first->close();
    EXPECT_FALSE(view->hasHandler());
    EXPECT_EQ(windows.controllers(), QList<ScreenshotWindowController *>{second});
    second->close();
    EXPECT_TRUE(windows.controllers().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ScreenshotWindows, AWindowClosedBeforeItsViewMakesNoView)
{
    // Clears what earlier tests left to be deleted. Otherwise the number of views could drop
    // during this test and hide one that was wrongly made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = ScreenshotWebView::instances();
    ScreenshotWindows windows(context());
    // A long message, so that making its page outlasts the window.
    QString long_;
    for (int i = 0; i < 4000; ++i)
        long_ += QStringLiteral("<p>Paragraph %1 with some words for Ben Hart.</p>").arg(i);
    // Opened and closed with no event loop run in between, so the page for the 4000 paragraphs is
    // still to come when the window goes.
    auto *controller = windows.open(htmlMessage(QStringLiteral("Long"), long_), false);
    controller->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // gone now
    EXPECT_TRUE(windows.controllers().isEmpty());
    // First the background work has to end, then its result has to reach this thread, where a view
    // would be made. Comparing the count before both had happened would prove nothing.
    ASSERT_TRUE(waitUntil([] { return longJobs().activeThreadCount() == 0; }, 30s));
    // Past what the page's end set off on this thread.
    ASSERT_TRUE(waitPastTimers(100ms));
    EXPECT_EQ(ScreenshotWebView::instances(), before);
}

TEST(ScreenshotEditor, FollowsTheModel)
{
    // The model stands alone here, so the test decides when it becomes ready.
    ScreenshotModel model(htmlMessage(), false, false);
    ScreenshotEditor editor(&model);
    editor.resize(900, 600);
    // Needed for the isVisible checks: a child widget counts as visible only when its parents are
    // shown.
    editor.show();
    // Before "ready": nothing can be used, the page is covered.
    EXPECT_FALSE(editor.toolbar()->isEnabled());
    EXPECT_FALSE(editor.bottomBar()->isEnabled());
    EXPECT_TRUE(editor.loadingIndicator()->isVisible());
    EXPECT_EQ(editor.hideButton()->text(), QStringLiteral("Reading the Words…"));
    model.setReady(true);
    EXPECT_TRUE(editor.toolbar()->isEnabled());
    EXPECT_FALSE(editor.loadingIndicator()->isVisible());
    // Ready turns the toolbar on but not this button, which needs something to hide.
    EXPECT_FALSE(editor.hideButton()->isEnabled());

    // The style picker with the hide tool, the swatches with the others.
    EXPECT_TRUE(editor.styleChooser()->isVisible());
    EXPECT_FALSE(editor.swatches()->isVisible());
    // Toggles and swatches are picked by position: toggle 1 is highlight and 2 is text, swatch 2
    // is blue and 3 is green. Changing the order in the editor breaks these checks.
    editor.toolToggle(1)->click();
    EXPECT_EQ(model.tool(), Tool::highlight);
    EXPECT_FALSE(editor.styleChooser()->isVisible());
    EXPECT_TRUE(editor.swatches()->isVisible());
    editor.swatch(2)->click();
    EXPECT_EQ(model.highlightTint(), ScreenshotTint::blue);
    editor.toolToggle(2)->click();
    EXPECT_EQ(model.tool(), Tool::text);
    editor.swatch(3)->click();
    EXPECT_EQ(model.textTint(), ScreenshotTint::green);
    // Each tool remembers its own tint. Green went to the text tool, as that was the chosen one,
    // and the highlighter is still blue.
    EXPECT_EQ(model.highlightTint(), ScreenshotTint::blue);
    // Clicking the chosen tool keeps it chosen.
    editor.toolToggle(2)->click();
    // A checkable button normally switches off when clicked again, which would leave the editor
    // without a tool.
    EXPECT_EQ(model.tool(), Tool::text);
    EXPECT_TRUE(editor.toolToggle(2)->isChecked());
    EXPECT_EQ(editor.hintLabel()->toolTip(),
              QStringLiteral("Click where the text goes; Return places it. Click a text to change it, drag to move it."));

    // No share sheet on this desktop: the window says so where Share sits.
    ASSERT_TRUE(editor.shareButton());
    EXPECT_FALSE(editor.shareButton()->isEnabled());
    EXPECT_TRUE(editor.shareButton()->toolTip().startsWith(QStringLiteral("This desktop has no share sheet.")));

    EXPECT_FALSE(editor.undoButton()->isEnabled());
    // The same kind of map the page posts. It says nothing about redo, and a missing entry counts
    // as no, so redo stays off.
    model.receive({{QStringLiteral("type"), QStringLiteral("state")}, {QStringLiteral("canUndo"), true}});
    EXPECT_TRUE(editor.undoButton()->isEnabled());
    EXPECT_FALSE(editor.redoButton()->isEnabled());
}

TEST(ScreenshotEditor, HideButtonTitles)
{
    // No value means the count isn't known yet, which must not read as zero: zero tells the user
    // that nothing personal is left.
    EXPECT_EQ(ScreenshotEditor::hideButtonTitle(std::nullopt), QStringLiteral("Reading the Words…"));
    EXPECT_EQ(ScreenshotEditor::hideButtonTitle(3), QStringLiteral("Hide Personal Details (3)"));
    EXPECT_EQ(ScreenshotEditor::hideButtonTitle(0), QStringLiteral("No Personal Details Left"));
}

TEST(ScreenshotButton, OpensWithTheMessage)
{
    QList<std::pair<QString, std::optional<bool>>> opened;
    // The button only passes on its message id and the remote choice it was given. Having no
    // choice must arrive as no value rather than false, so that the receiver can fall back on the
    // setting.
    ScreenshotButton button(QStringLiteral("m7"), std::nullopt, [&](const QString &id, std::optional<bool> remote) {
        opened.append({id, remote});
    });
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Screenshot (Beta)"));
    button.click();
    button.click();
    // Each click is a request of its own; a second one isn't swallowed.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].first, QStringLiteral("m7"));
    EXPECT_FALSE(opened[0].second.has_value());
}

} // namespace
