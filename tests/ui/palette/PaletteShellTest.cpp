// The frame the search, label and move palettes share: one table over the
// three, since each is the kit's shell with its own rows.
#include "PaletteFixture.h"

#include "mail/model/MailLabels.h"
#include "mail/smart/SearchEverywhereModel.h"
#include "ui/palette/MovePalette.h"
#include "ui/palette/LabelPalette.h"
#include "ui/palette/SearchPalette.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace qb;
using namespace qb::test;

// Each case builds one palette and takes it through the same steps: its place over the parent at
// three sizes, Ctrl+Backspace, a plain letter, then the clicks and Escape. The close callback just
// counts, so the palette is still there after a close has been asked for.
TEST_F(PaletteTest, TheThreePalettesShareTheirFrameAndKeys)
{
    put("m1");
    QWidget host;
    host.resize(1000, 700);
    host.show();
    int closes = 0;
    const auto close = [&] { ++closes; };
    struct Made {
        const char *what;
        std::function<PaletteShell *()> make;
        // Reads the query through a cast to the concrete palette. The cast is unchecked, so make
        // and query in one row of the table must name the same class.
        std::function<QString(PaletteShell *)> query;
        int cardWidth;
    };
    const Made cases[] = {
        {"search",
         [&] { return new SearchPalette(context, nullptr, close, [](const QStringList &) {}, false, &host); },
         [](PaletteShell *p) { return static_cast<SearchPalette *>(p)->model()->query(); }, 680},
        {"label", [&] { return new LabelPalette(context.mail, {"m1"}, close, &host); },
         [](PaletteShell *p) { return static_cast<LabelPalette *>(p)->model()->query(); }, 520},
        {"move", [&] { return new MovePalette(context.mail, {"m1"}, close, &host); },
         [](PaletteShell *p) { return static_cast<MovePalette *>(p)->model()->query(); }, 520},
    };
    for (const Made &c : cases) {
        closes = 0;
        // The palette has two owners, this pointer and its parent host. It goes at the end of each
        // round, before the host, and Qt then takes it off the host's children, so it is deleted
        // once.
        std::unique_ptr<PaletteShell> palette(c.make());
        palette->show();
        // Over the whole parent, the card centred near its top; again after the parent grows.
        for (const QSize size : {QSize(1000, 700), QSize(1400, 900), QSize(400, 300)}) {
            host.resize(size);
            EXPECT_EQ(palette->geometry(), host.rect()) << c.what;
            // The card keeps 48 pixels free across the parent. For search at 1000 wide that is
            // min(680, 952) = 680 with its left edge at 160; at 400 wide it is min(680, 352) = 352
            // with its left edge at 24.
            const int width = std::min(c.cardWidth, size.width() - 48);
            EXPECT_EQ(palette->card()->geometry().topLeft(), QPoint((size.width() - width) / 2, 64)) << c.what;
            EXPECT_EQ(palette->card()->width(), width) << c.what;
        }
        host.resize(1000, 700);

        // Ctrl+Backspace takes what is before the caret, field and query alike.
        palette->field()->setText("abc def");
        // setText leaves the caret at the end, where the key would empty the field. At 4 the caret
        // stands just before the d, so "abc " goes and "def" stays.
        palette->field()->setCursorPosition(4);
        QKeyEvent clear(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
        EXPECT_TRUE(palette->handleKey(&clear)) << c.what;
        EXPECT_EQ(palette->field()->text(), "def") << c.what;
        EXPECT_EQ(c.query(palette.get()), "def") << c.what;
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier);
        EXPECT_FALSE(palette->handleKey(&typed)) << c.what << ": P alone is typed";

        // A click on the card stays there; one beside it, or Escape, closes.
        QTest::mouseClick(palette->card(), Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(closes, 0) << c.what;
        // The card starts 64 pixels down, so a point at (5, 5) lies beside it whatever its width.
        QTest::mouseClick(palette.get(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(closes, 1) << c.what;
        QTest::keyClick(palette->field(), Qt::Key_Escape);
        EXPECT_EQ(closes, 2) << c.what << ": the field's keys reach the palette";
    }
}

// The label and move palettes share their list: a click on a row acts on
// that row's choice, not the highlighted one, and ends the palette.
TEST_F(PaletteTest, AClickOnARowOfTheListPalettesActsOnItsChoice)
{
    // The click below goes to the second row, so the label list needs at least two choices.
    for (const char *name : {"Alpha", "Beta"})
        store->labels().addLabel(name, MailLabel::Tint::red);
    put("m1");
    QWidget host;
    host.resize(1000, 700);
    host.show();
    int closes = 0;
    const auto close = [&] { ++closes; };
    struct Made {
        const char *what;
        std::function<ListPalette *()> make;
        std::function<QString(ListPalette *, int)> idAt;
        // Asks the store whether the message took the choice, so the palette's own state can't
        // make the test pass.
        std::function<bool(const QString &)> acted;
    };
    const Made cases[] = {
        {"label", [&] { return new LabelPalette(context.mail, {"m1"}, close, &host); },
         [](ListPalette *p, int row) { return static_cast<LabelPalette *>(p)->model()->choices().at(row).id(); },
         [&](const QString &id) {
             // The row's id carries a prefix of six characters that the store's label id lacks:
             // "label|x" is looked up as "x". The move rows have the plain folder id and are
             // compared as they are.
             return store->labels().hasLabel(*store->message("m1"), id.mid(QStringLiteral("label|").size()));
         }},
        {"move", [&] { return new MovePalette(context.mail, {"m1"}, close, &host); },
         [](ListPalette *p, int row) { return static_cast<MovePalette *>(p)->model()->choices().at(row).id(); },
         [&](const QString &id) { return (*store->message("m1"))->folderID == id; }},
    };
    for (const Made &c : cases) {
        closes = 0;
        std::unique_ptr<ListPalette> palette(c.make());
        palette->show();
        QListView *list = palette->list();
        ASSERT_GE(list->model()->rowCount(), 2) << c.what;
        // Both ids are read before the click, since acting on a row may change the list they come
        // from.
        const QString first = c.idAt(palette.get(), 0), second = c.idAt(palette.get(), 1);
        // Item views take their mouse events on the viewport, and visualRect is in the viewport's
        // coordinates. Row 1 is clicked because row 0 is the highlighted one.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        EXPECT_EQ(closes, 1) << c.what;
        // The change may reach the store after the click returns. Waiting for the second row first
        // also means that the check on the first row sees a store that has already acted.
        EXPECT_TRUE(waitUntil([&] { return c.acted(second); })) << c.what << ": " << second.toStdString();
        EXPECT_FALSE(c.acted(first)) << c.what << ": the highlighted row is left";
    }
}
