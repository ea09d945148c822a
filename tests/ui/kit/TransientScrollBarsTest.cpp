#include "KitTestSupport.h"
#include "ui/kit/TransientScrollBars.h"

#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QWheelEvent>

using namespace qb;
using namespace qb::test;

namespace {

class TransientScrollBarsTest : public KitTest {
protected:
    void TearDown() override
    {
        TransientScrollBars::install(false);
        KitTest::TearDown();
    }
    // A shown list far longer than its window.
    std::unique_ptr<QWidget> longList(QListView *&view)
    {
        QStringList rows;
        for (int i = 0; i < 300; ++i)
            rows << QStringLiteral("Row %1").arg(i);
        view = new QListView;
        view->setModel(new QStringListModel(rows, view));
        auto window = showIn(view);
        view->resize(300, 200);
        QApplication::processEvents();
        return window;
    }
};

} // namespace

// On, a bar lies over the list's edge and shows from a scroll until the
// scrolling has settled; off, it is the style's own, always there.
TEST_F(TransientScrollBarsTest, BarsShowOnlyWhileTheirViewScrolls)
{
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        EXPECT_EQ(TransientScrollBars::install(on), on);
        QListView *view = nullptr;
        auto window = longList(view);
        QScrollBar *bar = view->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        // The bar takes no room from the rows while it may hide.
        EXPECT_EQ(view->viewport()->width() == view->contentsRect().width(), on);
        EXPECT_EQ(TransientScrollBars::isShowing(bar), !on);

        QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        EXPECT_GT(bar->value(), 0);
        EXPECT_TRUE(TransientScrollBars::isShowing(bar));
        if (on) {
            EXPECT_TRUE(waitUntil([bar] { return !TransientScrollBars::isShowing(bar); }));
        }
    }
}

// Switched while a list is on screen, its bar follows at once, and the
// application's own colours stay.
TEST_F(TransientScrollBarsTest, AListOnScreenFollowsTheSwitchAtOnce)
{
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    QApplication::setPalette(dark);
    QListView *view = nullptr;
    auto window = longList(view);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        TransientScrollBars::install(on);
        QApplication::processEvents();
        EXPECT_EQ(view->viewport()->width() == view->contentsRect().width(), on);
        EXPECT_EQ(TransientScrollBars::isShowing(bar), !on);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(30, 30, 32));
    }
    QApplication::setPalette(QPalette());
}
