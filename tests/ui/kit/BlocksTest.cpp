#include "KitTestSupport.h"
#include "platform/base/AppPaths.h"
#include "ui/kit/AIText.h"
#include "ui/kit/AppIconChoice.h"
#include "ui/kit/DroppedFiles.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/GhostButton.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PaneDivider.h"
#include "ui/kit/QuickTip.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

using namespace qb;

namespace {
class BlocksTest : public test::KitTest {};

void mouse(QWidget *w, QEvent::Type type, QPointF at)
{
    const QPointF scene = w->mapTo(w->window(), at.toPoint());
    QMouseEvent e(type, at, scene, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
    QApplication::sendEvent(w, &e);
}
} // namespace

TEST(PaneDividerTest, DragRule)
{
    EXPECT_EQ(PaneDivider::dragged(300, 40.4, 200, 400), 340);
    EXPECT_EQ(PaneDivider::dragged(300, 40.5, 200, 400), 341);
    EXPECT_EQ(PaneDivider::dragged(300, -500, 200, 400), 200);
    EXPECT_EQ(PaneDivider::dragged(300, 500, 200, 400), 400);
}

TEST_F(BlocksTest, PaneDividerWritesOnlyWhileDragging)
{
    double width = 300;
    int writes = 0;
    auto *divider = new PaneDivider([&] { return width; },
                                    [&](double w) {
                                        width = w;
                                        ++writes;
                                    },
                                    200, 400, 8);
    auto window = showIn(divider);
    divider->move(100, 0);
    EXPECT_EQ(divider->sizeHint(), QSize(8, 0));
    EXPECT_EQ(divider->cursor().shape(), Qt::SplitHCursor);
    mouse(divider, QEvent::MouseMove, QPointF(4, 10)); // not pressed
    mouse(divider, QEvent::MouseButtonPress, QPointF(4, 10));
    mouse(divider, QEvent::MouseButtonRelease, QPointF(4, 10));
    EXPECT_EQ(writes, 0);
    mouse(divider, QEvent::MouseButtonPress, QPointF(4, 10));
    mouse(divider, QEvent::MouseMove, QPointF(4 + 40.4, 10));
    EXPECT_EQ(width, 340);
    mouse(divider, QEvent::MouseMove, QPointF(4 - 900, 10));
    EXPECT_EQ(width, 200);
    mouse(divider, QEvent::MouseButtonRelease, QPointF(0, 10));
    EXPECT_FALSE(divider->isDragging());
}

TEST(FlowLayoutTest, RowsWrapLikeWords)
{
    const QList<QSizeF> three{{40, 10}, {40, 10}, {40, 10}};
    EXPECT_EQ(FlowLayout::measure(three, 100.0, 3, 8), QSizeF(100, 10 + 3 + 10));
    const auto at = FlowLayout::place(three, QRectF(5, 7, 100, 0), 3, 8);
    EXPECT_EQ(at, (QList<QPointF>{{5, 7}, {53, 7}, {5, 20}}));
    // Ending exactly at the edge stays in the row; a point more wraps.
    EXPECT_EQ(FlowLayout::measure({{50, 10}, {50, 10}}, 100.0, 3, 0).height(), 10);
    EXPECT_EQ(FlowLayout::measure({{50, 10}, {51, 10}}, 100.0, 3, 0).height(), 23);
    // A lone wide item keeps a row of its own; the width reported is the offer.
    EXPECT_EQ(FlowLayout::measure({{150, 10}}, 100.0, 3, 0), QSizeF(100, 10));
    // An open width puts everything in one row.
    EXPECT_EQ(FlowLayout::measure(three, std::nullopt, 3, 8), QSizeF(136, 10));
    // Different heights: top-aligned, the next row under the tallest.
    EXPECT_EQ(FlowLayout::place({{40, 30}, {40, 10}, {40, 10}}, QRectF(0, 0, 90, 0), 3, 0)[2], QPointF(0, 33));
    EXPECT_EQ(FlowLayout::measure({}, 100.0, 3, 8), QSizeF(100, 0));
    EXPECT_EQ(FlowLayout::measure({}, std::nullopt, 3, 8), QSizeF(0, 0));
}

TEST_F(BlocksTest, GhostButtonShowsItsStateButLeavesItToTheOwner)
{
    GhostButton plain(HugeIcon::textBold);
    int clicks = 0;
    QObject::connect(&plain, &QAbstractButton::clicked, [&] { ++clicks; });
    EXPECT_EQ(plain.labelColour(), DesignColor::ink.resolve(&plain));
    plain.setOn(false);
    plain.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(plain.isOn(), false); // only the owner changes it
    plain.setOn(true);
    EXPECT_EQ(plain.labelColour(), ChoiceColors::accentColor());
    EXPECT_GE(plain.sizeHint().width(), 22);
}

TEST(QuickTipPlacementTest, UnderTheAnchorAndInsideTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    // Centred 6 points under the anchor.
    EXPECT_EQ(QuickTipPanel::placement(QRect(400, 100, 100, 30), QSize(80, 20), screen), QPoint(410, 136));
    // Would fall below the visible frame: above the anchor instead.
    EXPECT_EQ(QuickTipPanel::placement(QRect(400, 770, 100, 20), QSize(80, 20), screen), QPoint(410, 744));
    // Kept 4 points inside the sides.
    EXPECT_EQ(QuickTipPanel::placement(QRect(0, 100, 20, 20), QSize(80, 20), screen).x(), 4);
    EXPECT_EQ(QuickTipPanel::placement(QRect(980, 100, 20, 20), QSize(80, 20), screen).x(), 916);
    // Wider than the screen: the right edge wins.
    EXPECT_EQ(QuickTipPanel::placement(QRect(500, 100, 20, 20), QSize(1200, 20), screen).x(), 1000 - 1200 - 4);
    EXPECT_EQ(QuickTipPanel::placement(QRect(400, 100, 100, 30), QSize(80, 20), std::nullopt), QPoint(410, 136));
}

TEST_F(BlocksTest, QuickTipsWaitThenHideOnAnyInput)
{
    auto *button = new QWidget;
    auto *other = new QWidget;
    auto window = showIn(button);
    other->setParent(window.get());
    other->setGeometry(200, 100, 50, 50);
    other->show();
    button->setGeometry(100, 100, 50, 50);
    // Keep the pointer off both: a window closing sends an entry to what lies under it.
    QCursor::setPos(window->mapToGlobal(QPoint(390, 290)));
    quickTip(button, "Archive");
    quickTip(other, "Delete");
    auto &panel = QuickTipPanel::shared();

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(panel.isWaiting());
    EXPECT_FALSE(panel.isShown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave); // left before the delay: nothing
    EXPECT_FALSE(panel.isWaiting());

    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(test::waitUntil([&] { return panel.isShown(); }));
    EXPECT_EQ(panel.shownText(), "Archive");
    EXPECT_TRUE(panel.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Moving to a neighbour hides at once and waits again.
    QApplication::sendEvent(other, &enter);
    EXPECT_FALSE(panel.isShown());
    EXPECT_EQ(panel.owner(), other);
    EXPECT_TRUE(test::waitUntil([&] { return panel.isShown(); }));
    EXPECT_EQ(panel.shownText(), "Delete");
    // A key press anywhere hides it, and the key still arrives.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, {}, "a");
    QApplication::sendEvent(window.get(), &key);
    EXPECT_FALSE(panel.isShown());
    EXPECT_EQ(panel.owner(), nullptr);
    // The tipped view going away takes a waiting tip with it.
    QApplication::sendEvent(button, &enter);
    button->hide();
    EXPECT_FALSE(panel.isWaiting());
}

TEST_F(BlocksTest, StreamingTextFadesOnlyNewWords)
{
    EXPECT_EQ(StreamingText::split("one two"), (QList<QStringList>{{"one ", "two"}}));
    EXPECT_EQ(StreamingText::split("a\n\nb"), (QList<QStringList>{{"a"}, {}, {"b"}}));
    EXPECT_EQ(StreamingText::split("a  b"), (QList<QStringList>{{"a ", " ", "b"}}));
    EXPECT_EQ(StreamingText::split(""), (QList<QStringList>{{}}));
    EXPECT_EQ(StreamingText::split("a\r\nb").size(), 2);

    auto *text = new StreamingText(13);
    auto window = showIn(text);
    text->setText("Hello");
    EXPECT_EQ(text->fadingCount(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return text->fadingCount() == 0; }));
    text->setText("Hello world");
    EXPECT_EQ(text->wordCount(), 2);
    EXPECT_EQ(text->fadingCount(), 1); // the first word only gained its space
    text->setText("Hi");
    EXPECT_EQ(text->wordCount(), 1);
    EXPECT_EQ(text->fadingCount(), 0); // a surviving position takes its new word at once
    setReducesAnimations(true);
    text->setText("Hi there");
    EXPECT_EQ(text->fadingCount(), 0);
}

TEST_F(BlocksTest, ThinkingDotsAndRotatingHints)
{
    const auto [o0, s0] = ThinkingDots::dot(0, 0.2);
    const auto [o1, s1] = ThinkingDots::dot(1, 0.4);
    EXPECT_NEAR(o0, o1, 1e-9); // each dot lags the one before by 0.2 s
    EXPECT_NEAR(s0, s1, 1e-9);
    for (double t = 0; t < 3; t += 0.1) {
        const auto [o, s] = ThinkingDots::dot(2, t);
        EXPECT_GE(o, 0.3 - 1e-9);
        EXPECT_GE(s, 0.85 - 1e-9);
    }

    RotatingPlaceholder none({});
    EXPECT_TRUE(none.currentText().isEmpty());
    auto *hints = new RotatingPlaceholder({"one", "two", "three"});
    auto window = showIn(hints);
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    EXPECT_EQ(hints->currentText(), "one");
    if (window->isActiveWindow()) {
        EXPECT_TRUE(hints->isRotating());
    }
    hints->advance();
    hints->advance();
    EXPECT_EQ(hints->currentText(), "three");
    hints->advance();
    EXPECT_EQ(hints->currentText(), "one");
    EXPECT_TRUE(hints->testAttribute(Qt::WA_TransparentForMouseEvents));
    hints->hide();
    EXPECT_FALSE(hints->isRotating());
}

TEST_F(BlocksTest, AppIconChoicesAndWritingThem)
{
    EXPECT_EQ(AppIcons::all().size(), 5);
    EXPECT_EQ(AppIcons::rawValue(AppIconChoice::standard), "");
    EXPECT_EQ(AppIcons::fromRawValue("Sky"), AppIconChoice::sky);
    EXPECT_EQ(AppIcons::fromRawValue("sky"), std::nullopt);
    EXPECT_EQ(AppIcons::fromSetting("Nonsense"), AppIconChoice::standard);
    EXPECT_EQ(AppIcons::summary(AppIconChoice::standard), "Default");
    for (AppIconChoice c : AppIcons::all())
        EXPECT_FALSE(AppIcons::image(c, 64).isNull()) << AppIcons::rawValue(c).toStdString();

    UserDefaults defaults(root() + "/d.json");
    const QString file = root() + "/icons/hicolor/256x256/apps/quillbox.png";
    ASSERT_TRUE(AppIcons::writeOntoApp(AppIconChoice::gloss, defaults, file));
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(defaults.string("appIconWrittenOntoApp"), "Gloss");
    const QDateTime written = QFileInfo(file).lastModified();
    // The same choice again writes nothing; a file removed behind our back is written again.
    ASSERT_TRUE(AppIcons::writeOntoApp(AppIconChoice::gloss, defaults, file));
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    QFile::remove(file);
    ASSERT_TRUE(AppIcons::writeOntoApp(AppIconChoice::gloss, defaults, file));
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(QImage(file).size(), QSize(256, 256));
    // Standard takes the written icon away.
    ASSERT_TRUE(AppIcons::writeOntoApp(AppIconChoice::standard, defaults, file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(defaults.contains("appIconWrittenOntoApp"));
    // A place that cannot be written records nothing.
    QFile blocker(root() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(AppIcons::writeOntoApp(AppIconChoice::sky, defaults, root() + "/blocked/quillbox.png"));
    EXPECT_FALSE(defaults.contains("appIconWrittenOntoApp"));
}

TEST(DroppedFilesTypes, WhatEachTargetTakes)
{
    using DroppedFiles::fileRepresentationType;
    EXPECT_EQ(fileRepresentationType({"text/plain", "image/png"}, "", false), "image/png");
    EXPECT_EQ(fileRepresentationType({"application/pdf"}, "", false), "application/pdf");
    EXPECT_EQ(fileRepresentationType({"application/zip"}, "", false), std::nullopt);
    EXPECT_EQ(fileRepresentationType({"application/zip"}, "", true), "application/zip");
    // Text is taken only with a suggested name that has an extension.
    EXPECT_EQ(fileRepresentationType({"text/plain"}, "", true), std::nullopt);
    EXPECT_EQ(fileRepresentationType({"text/plain"}, "notes.txt", true), "text/plain");
    EXPECT_EQ(fileRepresentationType({"x-not/a-type"}, "a.bin", true), std::nullopt);
}

TEST_F(BlocksTest, DroppedItemsBecomeFilesInDropOrder)
{
    const QString dir = root() + "/files";
    QDir().mkpath(dir);
    for (const char *name : {"a.txt", "c.txt"}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir + "/a.txt"), QUrl::fromLocalFile(dir + "/missing.txt"),
                  QUrl::fromLocalFile(dir), QUrl::fromLocalFile(dir + "/c.txt")});
    std::optional<QList<QUrl>> result;
    DroppedFiles::loadDroppedFiles(&mime, false, [&](const QList<QUrl> &urls) { result = urls; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    // The missing file and the folder yield nothing; the rest keep their order, adjacent.
    EXPECT_EQ(*result, (QList<QUrl>{QUrl::fromLocalFile(dir + "/a.txt"), QUrl::fromLocalFile(dir + "/c.txt")}));

    // A picture without a file is copied into a folder of its own.
    QMimeData picture;
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    picture.setImageData(image);
    const auto first = test::runTask(DroppedFiles::load(DroppedFiles::items(&picture, false)));
    const auto second = test::runTask(DroppedFiles::load(DroppedFiles::items(&picture, false)));
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    const QString copy = first[0].toLocalFile();
    EXPECT_TRUE(copy.startsWith(AppPaths::privateTemp() + "/Dropped/"));
    EXPECT_EQ(QFileInfo(copy).fileName(), QFileInfo(second[0].toLocalFile()).fileName());
    EXPECT_NE(first[0], second[0]); // never overwrite each other
    EXPECT_FALSE(QImage(copy).isNull());

    // Nothing usable, or too much: an empty result, called once.
    QMimeData text;
    text.setText("just words");
    int calls = 0;
    DroppedFiles::loadDroppedFiles(&text, false, [&](const QList<QUrl> &urls) {
        EXPECT_TRUE(urls.isEmpty());
        ++calls;
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(DroppedFiles::copyDroppedData(QByteArray(DroppedFiles::sizeLimit + 1, 'x'), "big.bin"), std::nullopt);
    const auto escaped = DroppedFiles::copyDroppedData("x", "../../outside.txt");
    ASSERT_TRUE(escaped);
    EXPECT_TRUE(escaped->toLocalFile().startsWith(AppPaths::privateTemp() + "/Dropped/"));
}

TEST_F(BlocksTest, QuickTipsLeaveTheWidgetsOwnChildrenAlone)
{
    // A button with a label and a layout object as children: setting and then
    // clearing its tip must change only the tip.
    QWidget button;
    auto *label = new QWidget(&button);
    auto *helper = new QObject(&button);
    quickTip(&button, "Archive");
    quickTip(&button, "Archive All");
    EXPECT_EQ(button.children().size(), 3);
    quickTip(&button, QString());
    ASSERT_EQ(button.children().size(), 2);
    EXPECT_TRUE(button.children().contains(label));
    EXPECT_TRUE(button.children().contains(helper));
}

// A menu that opens (by a key, a click or on its own) takes every tip away,
// the toolkit's and ours, and none comes up from under it while it is open.
TEST_F(BlocksTest, AnOpenedMenuTakesTheTipsAwayAndNoneComesUpUnderIt)
{
    QuickTipPanel::guardPopups();
    auto *button = new QWidget;
    button->setToolTip("Archive the conversation");
    auto window = showIn(button);
    button->setGeometry(100, 100, 50, 50);
    auto &panel = QuickTipPanel::shared();
    QToolTip::showText(button->mapToGlobal(QPoint(10, 10)), "Archive the conversation", button);
    ASSERT_TRUE(QToolTip::isVisible());
    panel.show("Archive", button);
    ASSERT_TRUE(panel.isShown());

    QMenu menu;
    menu.addAction("Move To…");
    menu.popup(window->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(test::waitUntil([&] { return menu.isVisible(); }));
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_FALSE(panel.isShown());
    // The pointer resting on what lies under the open menu brings no tip.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), button->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(button, &help);
    EXPECT_FALSE(QToolTip::isVisible());
    panel.show("Archive", button);
    EXPECT_FALSE(panel.isShown());
    menu.close();
    panel.show("Archive", button);
    EXPECT_TRUE(panel.isShown()) << "with the menu gone, tips come again";
    panel.hide();
}
