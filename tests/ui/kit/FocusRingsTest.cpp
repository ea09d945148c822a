// The keyboard focus made visible: a ring round the control the keyboard
// reached, round the current row of a list, and none after a click.
#include "KitTestSupport.h"

#include "ui/kit/Buttons.h"
#include "ui/kit/FocusRings.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class FocusRingsTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        rings = &FocusRings::install();
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        button = new PillButton(QStringLiteral("Archive"), window.get());
        button->setFocusPolicy(Qt::StrongFocus);
        list = new QListWidget(window.get());
        list->addItems({QStringLiteral("Inbox"), QStringLiteral("Sent"), QStringLiteral("Trash")});
        list->setProperty("focusRingInset", 4);
        own = new QLineEdit(window.get());
        own->setProperty("drawsOwnFocusRing", true);
        for (QWidget *w : {static_cast<QWidget *>(field), static_cast<QWidget *>(button), static_cast<QWidget *>(list),
                           static_cast<QWidget *>(own)})
            column->addWidget(w);
        window->resize(320, 400);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        field->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        KitTest::TearDown();
    }
    void tab()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
    }

    FocusRings *rings = nullptr;
    std::unique_ptr<QWidget> window;
    QLineEdit *field = nullptr;
    PillButton *button = nullptr;
    QListWidget *list = nullptr;
    QLineEdit *own = nullptr;
};

} // namespace

TEST_F(FocusRingsTest, TheKeyboardsFocusIsRingedAndAClickTakesTheRingAway)
{
    // Focus given by a click shows no ring.
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(rings->showsRing());

    tab();
    ASSERT_EQ(QApplication::focusWidget(), button);
    ASSERT_EQ(rings->ringed(), button);
    // Just outside the button, all round.
    EXPECT_EQ(rings->ringRect(), QRectF(button->rect()).adjusted(-3, -3, 3, 3));
    QWidget *ring = window->findChild<QWidget *>(QStringLiteral("focusRing"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());

    // A list rings its current row, and the ring follows the arrow keys.
    tab();
    ASSERT_EQ(QApplication::focusWidget(), list);
    list->setCurrentRow(0);
    QApplication::processEvents();
    ASSERT_EQ(rings->ringed(), list);
    const QRect first = list->visualItemRect(list->item(0));
    EXPECT_EQ(rings->ringRect().toAlignedRect().top(), first.top() + list->viewport()->y());
    QTest::keyClick(list, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(list->currentRow(), 1);
    const QRect second = list->visualItemRect(list->item(1));
    EXPECT_EQ(rings->ringRect().toAlignedRect().top(), second.top() + list->viewport()->y());
    EXPECT_EQ(rings->ringRect().left(), list->viewport()->x() + 4);

    // A control that draws its own ring gets none from here.
    tab();
    ASSERT_EQ(QApplication::focusWidget(), own);
    EXPECT_FALSE(rings->showsRing());

    // Back to the field from the keyboard: ringed, and typing keeps it.
    QTest::keyClick(own, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(rings->ringed(), field);
    QTest::keyClicks(field, QStringLiteral("invoice"));
    EXPECT_EQ(rings->ringed(), field);

    // A click hides it, wherever it lands.
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(rings->showsRing());
    ring = window->findChild<QWidget *>(QStringLiteral("focusRing"));
    EXPECT_TRUE(!ring || !ring->isVisible());

    // A window opened after it gives its first control the focus "by Tab"
    // on its own: no ring for a Tab nobody pressed.
    QWidget sheet;
    auto *opening = new QLineEdit(&sheet);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet.isActiveWindow(); }));
    opening->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), opening);
    EXPECT_FALSE(rings->showsRing());
}
