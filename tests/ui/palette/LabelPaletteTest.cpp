// The label palette: its rows for the typed text, its ticks, and what a
// choice does.
#include "PaletteFixture.h"

#include "mail/model/MailLabels.h"
#include "mail/store/MailStore.h"
#include "mail/store/MessageMarks.h"
#include "ui/palette/LabelPalette.h"

#include <QKeyEvent>
#include <QLineEdit>

using namespace qb;
using namespace qb::test;

namespace {

QStringList rowTitles(const LabelPaletteModel &model)
{
    QStringList out;
    for (const auto &c : model.choices())
        out.append(c.title());
    return out;
}

} // namespace

TEST_F(PaletteTest, LabelRowsStartAtAWordAndOfferToCreate)
{
    for (const char *name : {"Work", "Q3-Report", "Café"})
        store->labels().addLabel(name, MailLabel::Tint::red);
    put("m1");
    int closes = 0;
    LabelPaletteModel model(context.mail, {"m1"}, [&] { ++closes; });
    // A label matches where one of its words starts, so "report" finds Q3-Report past the hyphen
    // and "ork" finds nothing. The row for creating one is left out only for empty text or text
    // that equals a name, apart from case and outer spaces. "cafe" finds Café without its accent
    // but doesn't count as the same name, so both rows show.
    const struct {
        const char *typed;
        QStringList expected;
    } cases[] = {
        {"", {"Work", "Q3-Report", "Café"}},
        {"work", {"Work"}},
        {"  Work  ", {"Work"}},
        {"wor", {"Work", "Create Label “wor”"}},
        {"ork", {"Create Label “ork”"}},
        {"report", {"Q3-Report", "Create Label “report”"}},
        {"cafe", {"Café", "Create Label “cafe”"}},
    };
    for (const auto &c : cases) {
        model.setQuery(QString::fromUtf8(c.typed));
        EXPECT_EQ(rowTitles(model), c.expected) << c.typed;
        EXPECT_EQ(model.selected(), model.choices().first().id()) << "the first row is highlighted";
    }
}

TEST_F(PaletteTest, AChoiceTakesALabelOffWhenAllCarryItElsePutsItOn)
{
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::red);
    put("m1");
    put("m2");
    // Only m1 carries the label at first. With m2 bare the row has no tick, and choosing it puts
    // the label on instead of taking it off.
    store->marks().addLabel(work.id, {"m1"}, true, false);
    int closes = 0;
    LabelPaletteModel model(context.mail, {"m1", "m2"}, [&] { ++closes; });
    ASSERT_EQ(model.choices().size(), 1);
    EXPECT_FALSE(model.carries(model.choices().first()));
    model.chooseSelected();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(store->labels().hasLabel(*store->message("m2"), work.id));
    // Now that both messages carry the label, a new model shows the tick, and the same choice
    // takes it off both.
    LabelPaletteModel again(context.mail, {"m1", "m2"}, [&] { ++closes; });
    EXPECT_TRUE(again.carries(again.choices().first()));
    again.chooseSelected();
    EXPECT_FALSE(store->labels().hasLabel(*store->message("m1"), work.id));
    EXPECT_FALSE(store->labels().hasLabel(*store->message("m2"), work.id));

    // A new label of the typed name, with the tint its name gives, on both.
    LabelPaletteModel create(context.mail, {"m1", "m2"}, [] {});
    // No label begins with this, so creating one is the first row and the highlighted one. The
    // spaces around the name must not end up in the label.
    create.setQuery(" Travel ");
    create.chooseSelected();
    const auto &labels = store->labels().labels();
    const auto made = std::find_if(labels.begin(), labels.end(), [](const MailLabel &l) { return l.name == "Travel"; });
    ASSERT_NE(made, labels.end());
    EXPECT_EQ(made->tint, tintForName("Travel"));
    EXPECT_TRUE(store->labels().hasLabel(*store->message("m1"), made->id));
}

TEST_F(PaletteTest, TheHighlightMovesWithinTheRowsAndKeysDriveIt)
{
    for (const char *name : {"A", "B", "C"})
        store->labels().addLabel(name, MailLabel::Tint::red);
    put("m1");
    int closes = 0;
    LabelPalette palette(context.mail, {"m1"}, [&] { ++closes; });
    LabelPaletteModel &model = *palette.model();
    // Calls the handler directly. True means that the palette used the key, false that it is left
    // for the text field.
    auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        return palette.handleKey(&e);
    };
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(model.selected(), model.choices().at(0).id()) << "held at the top";
    EXPECT_TRUE(press(Qt::Key_N, Qt::ControlModifier));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(model.selected(), model.choices().at(2).id()) << "held at the bottom";
    // The highlight went 0, 0, 1, 2, 2. The Up at the top and the last Down at the bottom moved
    // nothing but are counted as well, which makes four.
    EXPECT_EQ(model.keyboardMoves(), 4);
    EXPECT_FALSE(press(Qt::Key_N)) << "N alone is typed";
    EXPECT_TRUE(press(Qt::Key_Escape));
    // The earlier keys closed nothing; Escape alone did.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(palette.field()->placeholderText(), "Label message");
    LabelPalette three(context.mail, {"m1", "m2", "m3"}, [] {});
    EXPECT_EQ(three.field()->placeholderText(), "Label 3 messages");
}

TEST(LabelTintTest, ANameGivesItsTintByItsHash)
{
    // FNV-1a of the lower-cased UTF-8: "work" is 0x5b98d260, which is 4 modulo 10.
    EXPECT_EQ(tintForName("Work"), MailLabel::Tint::teal);
    EXPECT_EQ(tintForName(""), MailLabel::Tint::orange);
    EXPECT_EQ(tintForName("WORK"), tintForName("work"));
}
