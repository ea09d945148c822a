/*
 * Exercises the small interface controls one at a time, and the rules beneath them: how shortcuts
 * are written and read, where popups are placed, how pauses are timed and how fractions are
 * computed. Pure rules are checked with fixed numbers through static or free functions. Widget
 * tests build real widgets, send them events directly and then read back their state, size hint or
 * grabbed pixels. Work that a control puts off to a later turn of the event loop needs
 * processEvents() or test::waitUntil() before its result can be checked. Several tests change
 * state shared by the whole process, such as the text scale, the reduced-animation setting, the
 * palette choices and the default locale.
 */
#include "KitTestSupport.h"
#include "core/PaletteChoices.h"
#include "mail/settings/MailPreferences.h"
#include "mail/model/AttachmentDownload.h"
#include "ui/kit/AIGlow.h"
#include "ui/kit/AttachPanel.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/FormChoice.h"
#include "ui/kit/WheelGuard.h"
#include "ui/kit/OnScreen.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/LoadingBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PauseTimer.h"
#include "ui/kit/PopUpMenu.h"
#include "ui/kit/RowStyles.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/SmallIndicators.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Toast.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/Watchers.h"
#include "ui/kit/WindowShape.h"

#include <QDir>
#include <QWheelEvent>
#include <QDateTimeEdit>
#include <QSlider>
#include <QSpinBox>
#include <QScrollArea>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QListView>
#include <QStyleOptionViewItem>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace qb;
using namespace std::chrono_literals;

namespace {
class ControlsTest : public test::KitTest {};

// Sends both halves of a click straight to the given widget, with no hit testing, so a child lying
// at that point would not receive them. sendEvent() is synchronous: the handlers have run when
// this returns, and only work they queue is still outstanding.
void click(QWidget *w, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    // On release the button that caused the event is still the left one, but the set of buttons
    // held down is empty, as Qt reports it for a real click.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(w, &release);
}
} // namespace

TEST(ShortcutsTest, SymbolsLabelsAndSequences)
{
    using K = KeyShortcut;
    // Modifiers come first and the key last, one entry per tile, with a letter raised to upper
    // case. shortcutText() below joins the same parts with "+".
    EXPECT_EQ(shortcutSymbols(K{"k", K::command | K::shift}), (QStringList{"Ctrl", "Shift", "K"}));
    EXPECT_EQ(shortcutSymbols(K{"space", 0}), (QStringList{"Space"}));
    EXPECT_EQ(shortcutText(K{"k", K::command | K::shift}), "Ctrl+Shift+K");
    const std::pair<const char *, const char *> labels[] = {
        {"delete", "Backspace"}, {"return", "Return"}, {"up", "Up"}, {"left", "Left"}, {"tab", "Tab"}, {"escape", "Esc"},
        {"/", "/"}, {"x", "X"},
    };
    for (const auto &[key, label] : labels)
        EXPECT_EQ(keyLabel(key), QString::fromUtf8(label)) << key;
    EXPECT_EQ(keySequence(K{"n", K::command}), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(keySequence(K{"delete", K::command | K::option}), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace));
    // A key name that the mapping does not know gives no sequence at all, rather than an empty
    // one, so callers must test the optional before using it.
    EXPECT_EQ(keySequence(K{"pageDown", 0}), std::nullopt);
}

// A shortcut reads the same in a tip, in the shortcut list and in a menu
// (which writes the QAction's key sequence as Qt does).
TEST(ShortcutsTest, AShortcutIsWrittenAsTheMenusWriteIt)
{
    using K = KeyShortcut;
    // Twelve keys under four modifier sets give 48 combinations, covering the named keys as well
    // as a plain letter and a sign.
    for (const char *key : {"delete", "forwardDelete", "return", "escape", "space", "up", "down", "left", "right", "tab", "k", "/"})
        for (int modifiers : {0, int(K::command), int(K::command | K::shift), int(K::command | K::option)}) {
            const K shortcut{QString::fromLatin1(key), modifiers};
            const auto keys = keySequence(shortcut);
            // Stops the test here, since the next line dereferences the optional.
            ASSERT_TRUE(keys) << key;
            EXPECT_EQ(shortcutText(shortcut), keys->toString(QKeySequence::NativeText)) << key << " " << modifiers;
        }
}

TEST(ShortcutsTest, ModifiersMapToKeysTheDesktopLeavesToApplications)
{
    using K = KeyShortcut;
    // One modifier set, the Qt keys it must become and the tile texts it must show. Keeping both
    // results in one row ties what is displayed to what is bound.
    struct Case {
        int modifiers;
        QKeyCombination keys;
        QStringList symbols;
    };
    const Case cases[] = {
        {K::command, Qt::CTRL | Qt::Key_A, {"Ctrl", "A"}},
        {K::command | K::shift, Qt::CTRL | Qt::SHIFT | Qt::Key_A, {"Ctrl", "Shift", "A"}},
        {K::command | K::option, Qt::CTRL | Qt::ALT | Qt::Key_A, {"Ctrl", "Alt", "A"}},
        // Control with Command: Alt in place of both, never Super with Ctrl.
        {K::control | K::command, Qt::ALT | Qt::Key_A, {"Alt", "A"}},
        {K::control | K::command | K::shift, Qt::ALT | Qt::SHIFT | Qt::Key_A, {"Alt", "Shift", "A"}},
        {K::control, Qt::META | Qt::Key_A, {"Super", "A"}},
        {K::option, Qt::ALT | Qt::Key_A, {"Alt", "A"}},
        {0, QKeyCombination(Qt::Key_A), {"A"}},
    };
    for (const auto &c : cases) {
        // The same key "a" is used throughout, so a difference between rows can come only from the
        // modifiers.
        EXPECT_EQ(keySequence(K{"a", c.modifiers}), QKeySequence(c.keys)) << c.modifiers;
        EXPECT_EQ(shortcutSymbols(K{"a", c.modifiers}), c.symbols) << c.modifiers;
    }

    // The built-in scheme: no key the shells take, and no two actions on one key.
    QHash<QString, ShortcutAction> owner;
    for (const auto &[action, shortcut] : builtInShortcuts()) {
        const auto keys = keySequence(shortcut);
        ASSERT_TRUE(keys) << int(action);
        // The Meta modifier is the Super key in Qt on Linux. Only the first key combination of the
        // sequence is looked at.
        EXPECT_FALSE((*keys)[0].keyboardModifiers() & Qt::MetaModifier) << keys->toString().toStdString();
        // The written form serves as the hash key, so two actions collide exactly when their
        // sequences read the same, even if their KeyShortcut values differ. That can happen,
        // because Control with Command and Option alone both become Alt.
        const QString text = keys->toString();
        EXPECT_FALSE(owner.contains(text)) << text.toStdString() << " is bound twice";
        owner.insert(text, action);
    }
}

TEST_F(ControlsTest, KeyCapsShowTilesOrNone)
{
    // The tiles follow the order of shortcutSymbols(). Taking the shortcut away afterwards must
    // empty the list and switch the view to its "none" state.
    KeyCaps caps(KeyShortcut{"k", KeyShortcut::command | KeyShortcut::shift}, 11, 22);
    EXPECT_EQ(caps.tileLabels(), (QStringList{"Ctrl", "Shift", "K"}));
    caps.setShortcut(std::nullopt);
    EXPECT_TRUE(caps.tileLabels().isEmpty());
    EXPECT_TRUE(caps.showsNone());
    // A tile is at least its minimum width plus its padding; a long label grows it.
    KeyCap narrow("⌘", 11, 22);
    // With a minimum width of 22, the bound of 32 leaves 10 points for the padding.
    EXPECT_GE(narrow.sizeHint().width(), 32);
    KeyCap wide("A long label", 11, 22);
    // Measured before the text scale changes, so that the last check compares the same existing
    // widget with itself. The size hint must therefore follow the current scale and not one
    // remembered from construction.
    const int before = wide.sizeHint().width();
    EXPECT_GT(before, 60);
    AppTextSize::current().setScale(1.5);
    EXPECT_GT(wide.sizeHint().width(), before);
}

TEST_F(ControlsTest, KeycapColoursFollowTheGroundAndTheWindow)
{
    QWidget w;
    // The pair holds the text colour first and the fill second. The flag says whether the window
    // is active, and the widget is what palette colours are resolved against.
    const auto card = Keycap::colours(Keycap::Ground::card, true, &w);
    EXPECT_EQ(card.first, Palette::secondaryText.resolve(&w));
    EXPECT_EQ(card.second, Palette::pillFill.resolve(&w));
    const auto accent = Keycap::colours(Keycap::Ground::accent, true, &w);
    EXPECT_EQ(accent.first, withOpacity(Qt::white, 0.9));
    EXPECT_EQ(accent.second, withOpacity(Qt::white, 0.2));
    // In an inactive window every ground takes the card colours.
    EXPECT_EQ(Keycap::colours(Keycap::Ground::prominent, false, &w), card);
    Keycap chip(KeyShortcut{"return", KeyShortcut::command}, Keycap::Ground::accent);
    // The chip keeps modifiers and key apart: the modifiers are already in display form, while
    // key() still returns the raw name "return".
    EXPECT_EQ(chip.modifiers(), "Ctrl");
    EXPECT_EQ(chip.key(), "return");
    EXPECT_EQ(chip.sizeHint().height(), 18);
    Keycap bare(KeyShortcut{"j", 0}, Keycap::Ground::card);
    EXPECT_TRUE(bare.modifiers().isEmpty());
}

TEST_F(ControlsTest, ProminentKeyButtonTakesOnlyCommandShortcuts)
{
    // Both buttons are given a shortcut to display, but only one that includes Command is
    // installed as the button's real key sequence. A plain Shift+N would otherwise fire while
    // someone types a capital N.
    ProminentKeyButton withCommand("New", KeyShortcut{"n", KeyShortcut::command});
    EXPECT_EQ(withCommand.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    ProminentKeyButton without("New", KeyShortcut{"n", KeyShortcut::shift});
    EXPECT_TRUE(without.shortcut().isEmpty());
    ASSERT_NE(without.label()->keycap(), nullptr);
    without.label()->setWorking(true);
    EXPECT_TRUE(without.label()->isWorking());
    // isVisibleTo() asks whether the key cap would show if the label were shown. Nothing here is
    // on screen, so isVisible() would be false with or without the working state.
    EXPECT_FALSE(without.label()->keycap()->isVisibleTo(without.label()));
    // Disabled: the secondary colour; enabled in an inactive window: the primary one.
    without.setEnabled(false);
    EXPECT_EQ(without.labelColour(), Palette::secondaryText.resolve(&without));
    without.setEnabled(true);
    // The button's window was never shown and so cannot be active, which is why an enabled button
    // has the plain text colour here.
    EXPECT_EQ(without.labelColour(), Palette::text.resolve(&without));
}

// Shown and left alone, a control paints once and then stays still: no
// paint that schedules another, no timer or animation that keeps running.
TEST_F(ControlsTest, ControlsAtRestNeitherRepaintNorAnimate)
{
    using namespace std::chrono_literals;
    // Each fills the window and says when what it started has ended.
    using Settled = std::function<bool()>;
    // A named way of filling the window. The function returned by fill is polled until it is true
    // before the idle measurement begins; an empty one means that there is nothing to wait for.
    struct Case {
        const char *what;
        std::function<Settled(QWidget *)> fill;
    };
    const Case cases[] = {
        {"prominent button with its key cap",
         [](QWidget *w) {
             new ProminentKeyButton("New Message", KeyShortcut{"n", KeyShortcut::command}, w);
             return Settled();
         }},
        {"disabled prominent button",
         [](QWidget *w) {
             auto *b = new ProminentKeyButton("Send", KeyShortcut{"d", KeyShortcut::command | KeyShortcut::shift}, w);
             b->setEnabled(false);
             return Settled();
         }},
        {"loading bar with no work",
         [](QWidget *w) {
             new LoadingBar(w);
             return Settled();
         }},
        {"loading bar past its limit",
         [](QWidget *w) {
             auto *bar = new LoadingBar(w);
             bar->model().setImmediate(true);
             // The 50 ms limit is set before the work starts, so the bar gives up on its own while
             // the model is still active. The case then waits for both the model to hide and the
             // opacity to reach 0, because the fade outlasts the model's change.
             bar->model().setLimit(50ms);
             bar->model().setActive(true);
             return Settled([bar] { return !bar->model().isShown() && bar->opacity() == 0; });
         }},
        {"glow turned off",
         [](QWidget *w) {
             new AIGlow(new QWidget(w), 18);
             return Settled();
         }},
        {"toast with no notice",
         [](QWidget *w) {
             new ToastView(w);
             return Settled();
         }},
        {"spinner in a hidden pane",
         [](QWidget *w) {
             // The spinner is created in a pane that is then hidden. It has to stay still although
             // the window around the pane is visible.
             auto *pane = new QWidget(w);
             new Spinner(pane);
             pane->hide();
             return Settled();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window for each case keeps leftovers of one control out of the next one's
        // counts. It is declared before the event counter, which is therefore destroyed first.
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *content = new QWidget;
        column->addWidget(content);
        const Settled settled = c.fill(content);
        // Only direct children are sized, since the content widget has no layout to do it. Without
        // a size a control might have nothing to paint and would pass for the wrong reason.
        for (QWidget *child : content->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(10, 10, 260, 40);
        window.resize(300, 120);
        window.show();
        QApplication::setActiveWindow(&window);
        // Without an exposed window no paint would arrive, and zero paints would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (settled) {
            ASSERT_TRUE(test::waitUntil(settled));
        }
        test::EventsUnder events(&window);
        // What showing and activating it brings, then nothing. Idleness is a
        // span with nothing in it, so these stay timed: the timers the
        // showing set for its first 200 ms fire before the first span ends,
        // and a repeating timer or animation shows within the second.
        test::spinFor(200ms);
        // Drops the paints and timers counted during the first 200 ms, so the checks below see
        // only the 400 ms that follow.
        events.reset();
        test::spinFor(400ms);
        EXPECT_EQ(events.paints(), 0) << events.describe().toStdString();
        EXPECT_EQ(events.timers(), 0) << events.describe().toStdString();
        // Counted separately, because an animation may be running without having caused a paint or
        // timer event under the window.
        EXPECT_EQ(test::EventsUnder::runningAnimations(&window), 0);
    }
}

TEST_F(ControlsTest, RoundSendButtonIconColour)
{
    RoundSendButton send(HugeIcon::arrowUp, 16);
    EXPECT_EQ(send.iconColour(), QColor(Qt::white));
    send.setEnabled(false);
    EXPECT_EQ(send.iconColour(), Palette::tertiaryText.resolve(&send));
    EXPECT_EQ(accentTint(), ChoiceColors::accentColor());
}

TEST_F(ControlsTest, ToolButtonsTakeTheirGroupsSizes)
{
    // Outside a group a button has no item side and falls back to a 36 point square. Adding it to
    // a group is what gives it another size.
    ToolButton alone("Reply", HugeIcon::reply);
    EXPECT_EQ(alone.itemSide(), std::nullopt);
    EXPECT_EQ(alone.sizeHint(), QSize(36, 36));
    EXPECT_EQ(alone.accessibleName(), "Reply");

    ToolGroup regular, small(true);
    auto *a = new ToolButton("A", HugeIcon::reply);
    auto *b = new ToolButton("B", HugeIcon::reply);
    regular.addItem(a);
    small.addItem(b);
    EXPECT_EQ(a->sizeHint(), QSize(36, 36));
    EXPECT_EQ(b->sizeHint(), QSize(30, 30));
    EXPECT_EQ(a->iconSide(), 16);
    EXPECT_EQ(b->iconSide(), 15);
    AppTextSize::current().setScale(1.2);
    // The icon scales with the text, 15 × 1.2 = 18, while the frame keeps its 30 points so that
    // the group's layout does not move. The comparison allows for floating-point rounding.
    EXPECT_NEAR(b->iconSide(), 18, 1e-9);
    EXPECT_EQ(b->sizeHint(), QSize(30, 30)); // the frame stays

    ToolMenu menu("Sort by", HugeIcon::sort, 14);
    EXPECT_EQ(menu.accessibleName(), "Sort by");
    // The last argument replaces the title as the name given to accessibility tools.
    ToolMenu labelled("Sort by", HugeIcon::sort, 14, nullptr, "Sort order");
    EXPECT_EQ(labelled.accessibleName(), "Sort order");
    EXPECT_EQ(RoundMenu::diameter(ControlSize::large), 28);
    EXPECT_EQ(RoundMenu::diameter(ControlSize::extraLarge), 36);
    // Small and mini share one diameter, so 24 is the smallest round menu among the sizes tested.
    EXPECT_EQ(RoundMenu::diameter(ControlSize::small), 24);
    EXPECT_EQ(RoundMenu::diameter(ControlSize::mini), 24);
}

// A button or a menu that can't be used now is drawn greyed, never live.
TEST_F(ControlsTest, DisabledToolButtonsAndMenusAreDrawnGreyed)
{
    // How much ink the icon puts down: the summed darkness over the ground.
    const auto ink = [](QWidget &w) {
        // Gives the live and the disabled picture the same dimensions, without which the two sums
        // could not be compared.
        w.resize(w.sizeHint());
        const QImage image = w.grab().toImage();
        // The corner pixel stands for the ground, which holds only while the icon does not reach
        // the corner.
        const QColor ground = image.pixelColor(0, 0);
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += std::abs(image.pixelColor(x, y).lightnessF() - ground.lightnessF());
        // Absolute differences in lightness are added up, so the measure works for a dark icon on
        // a light ground as well as the reverse.
        return sum;
    };
    // In a tool group: no ground of its own, only the icon.
    ToolButton button("Save Draft", HugeIcon::drafts);
    // Setting the group's property by hand puts the button in its grouped look without building a
    // ToolGroup around it.
    button.setProperty(ToolGroup::itemSideProperty, 30);
    ToolMenu menu("Send Later", HugeIcon::schedule, 16);
    for (QWidget *w : {static_cast<QWidget *>(&button), static_cast<QWidget *>(&menu)}) {
        SCOPED_TRACE(w->accessibleName().toStdString());
        // Paints the palette's background behind the icon, giving the corner pixel a solid colour
        // to measure against.
        w->setAutoFillBackground(true);
        const double live = ink(*w);
        ASSERT_GT(live, 0);
        w->setEnabled(false);
        // Disabled, the icon may put down less than 60% of its live ink: if the live sum is 100,
        // the greyed one must stay under 60. A merely slight dimming fails.
        EXPECT_LT(ink(*w), live * 0.6);
    }
}

TEST_F(ControlsTest, AToolMenuFilledAsItOpensOpensAndAnEmptyOneStaysShut)
{
    QWidget window;
    window.resize(300, 200);
    auto *filled = new ToolMenu("Snooze", HugeIcon::snooze, 16, &window);
    auto *empty = new ToolMenu("Labels", HugeIcon::label, 16, &window);
    empty->move(60, 0);
    int fills = 0;
    // The menu has no actions until this handler runs, so whether it is empty can be decided only
    // after aboutToShow. Clearing first keeps a second opening from piling up entries, and the
    // counter catches a menu that announces itself twice for one click.
    QObject::connect(filled->menu(), &QMenu::aboutToShow, filled, [&] {
        ++fills;
        filled->menu()->clear();
        filled->menu()->addAction("Tomorrow Morning");
    });
    int emptyAsked = 0;
    QObject::connect(empty->menu(), &QMenu::aboutToShow, empty, [&] { ++emptyAsked; });
    window.show();

    filled->click();
    EXPECT_TRUE(test::waitUntil([&] { return filled->menu()->isVisible(); }));
    EXPECT_EQ(fills, 1) << "the menu was filled more than once for one opening";
    EXPECT_EQ(filled->menu()->actions().size(), 1);
    filled->menu()->hide();

    empty->click();
    // Runs whatever the click queued, so that a menu opened a turn late would be caught by the
    // checks below.
    QApplication::processEvents();
    // Even the empty menu is asked once, since its owner might have filled it at that moment. It
    // stays shut only because nothing was added.
    EXPECT_EQ(emptyAsked, 1);
    EXPECT_FALSE(empty->menu()->isVisible());
}

// One wheel notch over a menu in a scrolling view scrolls the view: the
// choice changes only once the person has clicked or tabbed into it.
TEST_F(ControlsTest, AChoiceTakesTheWheelOnlyWithTheFocus)
{
    QScrollArea area;
    auto *inside = new QWidget;
    auto *rows = new QVBoxLayout(inside);
    auto *other = new QLineEdit;
    auto *choice = new FormChoice;
    choice->addItems({QStringLiteral("Ann at Work"), QStringLiteral("Ben at Home")});
    rows->addWidget(other);
    rows->addWidget(choice);
    // The rows are already in the layout at this point; a scroll area needs its widget's layout in
    // place before it takes the widget.
    area.setWidget(inside);
    area.show();
    area.activateWindow();
    // A widget has the keyboard focus only in the active window, so the focus checks below depend
    // on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    other->setFocus();
    const QPointF at = QPointF(choice->rect().center());
    auto notch = [&] {
        // An angle delta of 120 is one notch of an ordinary wheel, and the negative sign turns it
        // towards the user, which moves a combo box to its next entry.
        QWheelEvent wheel(at, choice->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(choice, &wheel);
    };
    notch();
    EXPECT_EQ(choice->currentIndex(), 0);
    // Strong focus takes clicks and Tab but not the wheel. With Qt's wheel focus policy, the first
    // notch would itself give the field the focus and defeat the rule.
    EXPECT_EQ(choice->focusPolicy(), Qt::StrongFocus);
    choice->setFocus();
    ASSERT_TRUE(choice->hasFocus());
    notch();
    // The same notch now goes through, moving from entry 0 to entry 1.
    EXPECT_EQ(choice->currentIndex(), 1);
}

// The same for the fields that turn under the wheel: a spin box, a date
// field, a slider. Unfocused, a notch changes nothing and is left for the
// view around it to scroll.
TEST_F(ControlsTest, GuardedFieldsTakeTheWheelOnlyWithTheFocus)
{
    QScrollArea area;
    auto *inside = new QWidget;
    auto *rows = new QVBoxLayout(inside);
    auto *other = new QLineEdit;
    auto *days = new QSpinBox;
    days->setValue(5);
    auto *when = new QDateTimeEdit(QDateTime(QDate(2030, 1, 2), QTime(10, 0)));
    // The wheel steps the section that is current, so the day is chosen explicitly.
    when->setCurrentSection(QDateTimeEdit::DaySection);
    auto *volume = new QSlider(Qt::Horizontal);
    volume->setRange(0, 100);
    // Each field starts away from the ends of its range, so a notch has room to change it and an
    // unchanged value cannot be the effect of a limit.
    volume->setValue(50);
    rows->addWidget(other);
    const QList<QWidget *> fields{days, when, volume};
    for (QWidget *f : fields) {
        rows->addWidget(f);
        // The guard is put on the finished widget from outside, so it must work for stock Qt
        // classes without subclassing them.
        WheelGuard::guard(f);
    }
    area.setWidget(inside);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    // Reads all three fields as text, in the order of the list above, so one comparison covers
    // them and the index of a later failure names the field.
    const auto state = [&] { return QStringList{days->text(), when->dateTime().toString(Qt::ISODate), QString::number(volume->value())}; };
    const QStringList before = state();
    other->setFocus();
    for (QWidget *f : fields) {
        const QPointF at = QPointF(f->rect().center());
        QWheelEvent wheel(at, f->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(f, &wheel);
        EXPECT_FALSE(wheel.isAccepted()) << f->metaObject()->className() << ": left for the view to scroll";
        EXPECT_EQ(f->focusPolicy(), Qt::StrongFocus) << f->metaObject()->className();
    }
    EXPECT_EQ(state(), before);
    for (QWidget *f : fields) {
        // Each field is focused in turn and must then respond, which shows that the guard holds
        // the wheel back only while the focus is elsewhere.
        f->setFocus();
        ASSERT_TRUE(f->hasFocus()) << f->metaObject()->className();
        const QPointF at = QPointF(f->rect().center());
        QWheelEvent wheel(at, f->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(f, &wheel);
    }
    const QStringList after = state();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(after[i], before[i]) << "focused, field " << i << " turns";
}

// Without a compositor a translucent popup's clear corners would show black:
// the window is cut to its rounded shape, and grows with it; with one it
// keeps its whole rect.
TEST_F(ControlsTest, APopupIsCutToItsShapeOnlyWhereNoCompositorDraws)
{
    bool composites = false;
    QWidget card(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    card.setAttribute(Qt::WA_TranslucentBackground);
    // The compositor question is passed in as a function, so it can be asked again later; here it
    // reads the local flag, which the test flips between two showings.
    cutCornersWithoutCompositor(&card, 8, [&composites] { return composites; });
    card.resize(100, 40);
    card.show();
    EXPECT_FALSE(card.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(card.mask().contains(QPoint(99, 39)));
    EXPECT_TRUE(card.mask().contains(QPoint(50, 20)));
    // One pixel in from the left edge at half height is kept, so only the corners are cut and not
    // the whole border.
    EXPECT_TRUE(card.mask().contains(QPoint(1, 20)));
    card.resize(200, 40);
    // This point lay outside the old width of 100, so a mask that was not cut anew on resizing
    // would hide it.
    EXPECT_TRUE(card.mask().contains(QPoint(150, 20)));
    EXPECT_FALSE(card.mask().contains(QPoint(199, 0)));

    card.hide();
    composites = true;
    card.show();
    // An empty region means that no mask is set and the window keeps its full rectangle. Showing
    // it again has to remove the earlier mask, not merely skip making a new one.
    EXPECT_TRUE(card.mask().isEmpty());

    QWidget capsule(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // A radius of -1 asks for fully round ends, here 20 for a height of 40. The point (4, 4) is
    // about 22 from the end's centre at (20, 20) and is cut off, while a corner of radius 8 would
    // have kept it.
    cutCornersWithoutCompositor(&capsule, -1, [] { return false; });
    capsule.resize(120, 40);
    capsule.show();
    EXPECT_FALSE(capsule.mask().contains(QPoint(4, 4)));
    EXPECT_TRUE(capsule.mask().contains(QPoint(20, 20)));
    EXPECT_TRUE(capsule.mask().contains(QPoint(60, 1)));
}

// A popup never opens past the screen's edge: below its button where there
// is room, else above it, and moved in from the sides.
TEST(OnScreenTest, APopupIsPlacedWhereTheScreenShowsIt)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize popup(300, 200);
    struct Case {
        QRect anchor;
        QPoint expected;
    };
    // The popup leaves a gap of 4. Below, y is 100 + 20 + 4 = 124; above, it is 700 - 200 - 4 =
    // 496. At the right, x becomes 1000 - 300 = 700. In the last row below would start at 754 and
    // above at -54, neither of which fits, so y is the lowest that does: 800 - 200 = 600.
    const Case cases[] = {
        {{100, 100, 30, 20}, {100, 124}},  // room below
        {{100, 700, 30, 20}, {100, 496}},  // at the foot: above the button
        {{900, 100, 30, 20}, {700, 124}},  // at the right edge: moved in
        {{-50, 100, 30, 20}, {0, 124}},    // past the left edge
        {{100, 150, 30, 600}, {100, 600}}, // no room above or below: as much as fits
    };
    for (const Case &c : cases)
        EXPECT_EQ(placedBelow(c.anchor, popup, screen), c.expected) << c.anchor.x() << "," << c.anchor.y();
}

TEST(PauseClockTest, PausesEndInTimeOrderOnlyAsTheClockMovesOn)
{
    PauseClock clock;
    QStringList ended;
    // Makes a timer that runs on the test's clock and writes its name down when it ends, so the
    // list records both which pauses ended and in what order.
    const auto timer = [&](const QString &name) {
        auto *t = new PauseTimer(&clock);
        t->setClock(&clock);
        QObject::connect(t, &PauseTimer::timeout, [&ended, name] { ended << name; });
        return t;
    };
    PauseTimer *a = timer("a"), *b = timer("b"), *c = timer("c"), *d = timer("d"), *e = timer("e");
    a->start(100ms);
    b->start(50ms);
    // Stops 1 ms short of the pause due at 50, so the next step shows that it ends exactly on its
    // due time. Started second, it still ends first.
    clock.advance(49ms);
    EXPECT_TRUE(ended.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(ended, QStringList{"b"});
    // Starting again starts afresh; the same due time ends in start order.
    a->start(100ms);
    // The clock stands at 50, so both pauses are now due at 150. The first one's old due time of
    // 100 is dropped, which the move to 149 confirms.
    c->start(100ms);
    EXPECT_EQ(clock.running(), 2);
    clock.advance(99ms);
    EXPECT_EQ(ended, QStringList{"b"});
    clock.advance(1ms);
    EXPECT_EQ(ended, (QStringList{"b", "a", "c"}));
    // A pause started as another ends, due within the move, ends in it too;
    // a stopped one never does.
    QObject::connect(d, &PauseTimer::timeout, e, [e] { e->start(10ms); });
    // From 150, this pause is due at 160 and the stopped one would have been due at 165. The move
    // goes to 175.
    d->start(10ms);
    b->start(15ms);
    b->stop();
    clock.advance(25ms);
    // The chained pause counts from 160, when the one before it ended, and so is due at 170.
    // Counted from the end of the move it would be due at 185 and be missing here.
    EXPECT_EQ(ended, (QStringList{"b", "a", "c", "d", "e"}));
    EXPECT_FALSE(b->isActive());
    EXPECT_EQ(clock.now(), 175ms);

    // A coroutine's pause on the clock ends when the clock passes it.
    bool paused = false;
    // The coroutine's pause starts at 175 and is due at 205, so 29 ms brings the clock to 204 and
    // the last one ends it.
    QCoro::connect(pauseFor(30ms, &clock), &clock, [&] { paused = true; });
    QApplication::processEvents();
    clock.advance(29ms);
    QApplication::processEvents();
    EXPECT_FALSE(paused);
    clock.advance(1ms);
    // The coroutine may resume through the event loop after the clock has moved, so the result is
    // waited for.
    EXPECT_TRUE(test::waitUntil([&] { return paused; }));
}

TEST(PauseClockTest, APauseWhoseClockGoesEndsOnRealTime)
{
    auto clock = std::make_unique<PauseClock>();
    PauseTimer timer;
    timer.setClock(clock.get());
    bool ended = false;
    QObject::connect(&timer, &PauseTimer::timeout, [&] { ended = true; });
    // An hour on a clock that nobody advances. The wait below can succeed only if losing the clock
    // ends the pause, and not if the full hour is carried over to real time.
    timer.start(std::chrono::hours(1));
    clock.reset();
    EXPECT_TRUE(test::waitUntil([&] { return ended; }));
    // Without a clock it runs on real time.
    ended = false;
    // The same timer object is used again, so it must have let go of the destroyed clock and still
    // be able to start.
    timer.start(1ms);
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(test::waitUntil([&] { return ended; }));
}

TEST_F(ControlsTest, TheAttachPanelOpensAtHomeThenWhereFilesWereLastAttachedFrom)
{
    // A file dialog given no folder opens in the current directory. If that were the home folder,
    // the checks below would pass even with no folder chosen.
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    EXPECT_EQ(attachPanelFolder(), QDir::homePath());
    // Made without a parent, so the test owns the dialog and has to delete it.
    std::unique_ptr<QFileDialog> first(makeAttachPanel(nullptr));
    EXPECT_EQ(first->directory().absolutePath(), QDir::homePath());
    EXPECT_EQ(first->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(first->labelText(QFileDialog::Accept), "Attach");

    QTemporaryDir dir;
    const QString file = dir.filePath("notes.txt");
    // Emitting the signal stands in for a person accepting the dialog. The panel remembers the
    // folder that holds the file, not the file itself, and the file need not exist.
    emit first->filesSelected({file});
    EXPECT_EQ(attachPanelFolder(), QDir(dir.path()).absolutePath());
    std::unique_ptr<QFileDialog> next(makeAttachPanel(nullptr));
    EXPECT_EQ(next->directory().absolutePath(), QDir(dir.path()).absolutePath());
    // A folder that went away: home again.
    dir.remove();
    // The remembered folder is checked each time it is asked for, so a deleted one is not handed
    // to the next dialog.
    EXPECT_EQ(attachPanelFolder(), QDir::homePath());
}

TEST_F(ControlsTest, SmallIndicators)
{
    AttachmentDownload quarter(2048);
    quarter.setReceived(512);
    // 512 of 2048 bytes is a quarter. More bytes than announced, 3000 of 2048, is held at 1.0 so
    // that the ring never overfills.
    EXPECT_EQ(AttachmentProgress::fraction(&quarter), 0.25);
    AttachmentDownload over(2048);
    over.setReceived(3000);
    EXPECT_EQ(AttachmentProgress::fraction(&over), 1.0);
    AttachmentDownload unknown;
    unknown.setReceived(100);
    // Without a total size there is nothing to divide by, so there is no fraction. A known size
    // with nothing received gives none either, rather than 0, and the view then shows a spinner.
    EXPECT_EQ(AttachmentProgress::fraction(&unknown), std::nullopt);
    AttachmentDownload nothingYet(2048);
    EXPECT_EQ(AttachmentProgress::fraction(&nothingYet), std::nullopt);
    EXPECT_EQ(AttachmentProgress::fraction(nullptr), std::nullopt);

    // The view follows the bytes as they arrive, and outlives nothing.
    auto download = std::make_unique<AttachmentDownload>(1000);
    {
        // The view lives only inside this block, while the download outlives it. The bytes
        // reported after the block must not reach the destroyed view.
        AttachmentProgress view(download.get(), 16);
        EXPECT_TRUE(view.showsSpinner());
        download->setReceived(500);
        EXPECT_FALSE(view.showsSpinner());
        EXPECT_EQ(view.fraction(), 0.5);
    }
    download->setReceived(600);

    // Fixes the thousands separator whatever the machine's own locale. It has to come before the
    // count is built, as the default applies to locale objects created afterwards.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ConversationCount count(1234);
    EXPECT_EQ(count.countText(), "1,234");
    EXPECT_EQ(count.accessibleName(), "1,234 messages");
    EXPECT_EQ(count.sizeHint().height(), ConversationCount::controlHeight());

    // The span is 2 wide and slides left by twice the phase: at 0 it runs from 0 to 2, at 0.5 from
    // -1 to 1.
    EXPECT_EQ(GrammarShimmer::gradientSpan(0), std::pair(0.0, 2.0));
    EXPECT_EQ(GrammarShimmer::gradientSpan(0.5), std::pair(-1.0, 1.0));
    EXPECT_NEAR(GrammarShimmer::phaseAt(2.1), 0.5, 1e-9);
    EXPECT_EQ(GrammarShimmer::colors().size(), 5);
    // Equal end colours let the gradient repeat without a visible seam.
    EXPECT_EQ(GrammarShimmer::colors().first(), GrammarShimmer::colors().last());
    setReducesAnimations(true);
    GrammarShimmer still("text", QFont());
    // The setting was switched on before the shimmer was made, so it has to rest at phase 0 from
    // the start.
    EXPECT_EQ(still.phase(), 0);
}

TEST_F(ControlsTest, OutsideClicksAreReportedOncePerClickOutside)
{
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    auto *watched = new QWidget(window.get());
    watched->setGeometry(10, 10, 100, 100);
    auto *field = new QLineEdit(watched);
    field->setGeometry(5, 5, 80, 20);
    auto *elsewhere = new QWidget(window.get());
    elsewhere->setGeometry(200, 10, 100, 100);
    int clicks = 0;
    // Declared after the window that holds the watched widget, so the watcher is destroyed first.
    OutsideClickWatcher watcher(watched, [&] { ++clicks; });
    window->show();
    QApplication::setActiveWindow(window.get());
    // The field needs the focus now, so that losing it later shows the effect of the outside
    // click.
    field->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(watcher.isListening());

    // This point is inside the watched widget but below the field, whose bottom edge is at 25.
    click(watched, QPoint(50, 50));
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    click(elsewhere, QPoint(50, 50));
    EXPECT_EQ(clicks, 0); // reported on the next turn
    QApplication::processEvents();
    // A press and a release together count as one click.
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(field->hasFocus()); // editing inside ended

    watcher.setOn(false);
    EXPECT_FALSE(watcher.isListening());
    // Switched off, the watcher must ignore the same click that it counted before; the turn of the
    // event loop afterwards gives a late report the chance to show up.
    click(elsewhere, QPoint(50, 50));
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, HoverIsReportedOnceEachWay)
{
    QWidget w;
    QList<bool> reports;
    HoverTracker tracker(&w, [&](bool inside) { reports << inside; });
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&w, &enter);
    // A repeated entry without a leave between is swallowed: only a change from outside to inside,
    // or back, is reported.
    QApplication::sendEvent(&w, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

TEST_F(ControlsTest, HiddenTableSelectionOnlyInsideAView)
{
    QWidget plain;
    auto *child = new QWidget(&plain);
    // With no item view among its ancestors, the call changes nothing and says so by returning
    // false.
    EXPECT_FALSE(HiddenTableSelection::applyToEnclosing(child));
    QListView view;
    // The row is a child of the viewport, as item widgets are, so the search has to climb past the
    // viewport to reach the view.
    auto *row = new QWidget(view.viewport());
    EXPECT_TRUE(HiddenTableSelection::applyToEnclosing(row));
    EXPECT_EQ(view.palette().color(QPalette::Highlight).alpha(), 0);
    QStyleOptionViewItem option;
    option.state = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Enabled;
    HiddenTableSelection::strip(option);
    // Only the selected and focus flags are removed. Losing the enabled flag as well would draw
    // the row greyed.
    EXPECT_EQ(option.state, QStyle::State_Enabled);
}

TEST(PopUpMenuTest, MenusOpenAgainstTheAnchor)
{
    const QRect anchor(100, 200, 80, 24);
    // The gap is 6 either way. Below the anchor, y is 200 + 24 + 6 = 230; above it, 200 - 120 - 6
    // = 74, which is why the menu's height has to be known.
    EXPECT_EQ(PopUpMenuAnchor::menuPosition(anchor, QSize(60, 120), true), QPoint(100, 230));
    EXPECT_EQ(PopUpMenuAnchor::menuPosition(anchor, QSize(60, 120), false), QPoint(100, 74));
}

TEST_F(ControlsTest, PopUpHighlightsUntilTheMenuCloses)
{
    QWidget window;
    window.resize(300, 200);
    auto *button = new QWidget(&window);
    button->setGeometry(20, 20, 120, 30);
    PopUpMenuAnchor anchor(button);
    window.show();
    // The anchor reports its place in window coordinates. They match the button's own geometry
    // here because the button is a direct child of the window.
    EXPECT_EQ(anchor.geometry(), button->geometry());
    QMenu menu;
    menu.addAction("One");
    anchor.popUp(&menu, true);
    // The highlight comes on at once, while the menu itself may open only on a later turn, hence
    // the wait below.
    EXPECT_TRUE(anchor.isHighlighted());
    EXPECT_TRUE(test::waitUntil([&] { return menu.isVisible(); }));
    // The menu is made at least as wide as the button it opens from, although its single short
    // entry needs far less.
    EXPECT_GE(menu.width(), 120);
    menu.hide();
    EXPECT_FALSE(anchor.isHighlighted());
    // An anchor that left its window by the next turn shows nothing.
    anchor.popUp(&menu, false);
    // Hidden between the request and the turn that would open the menu. The pending opening has to
    // notice this and also take back the highlight it had already set.
    window.hide();
    QApplication::processEvents();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(anchor.isHighlighted());
}

TEST_F(ControlsTest, RowHighlights)
{
    // Either of the first two flags gives the full highlight and the third alone gives half. The
    // strengths are not added: with the first and third both set, the result stays at 1.0.
    EXPECT_EQ(SidebarRowStyle::highlightStrength(true, false, false), 1.0);
    EXPECT_EQ(SidebarRowStyle::highlightStrength(false, true, false), 1.0);
    EXPECT_EQ(SidebarRowStyle::highlightStrength(false, false, true), 0.5);
    EXPECT_EQ(SidebarRowStyle::highlightStrength(true, false, true), 1.0);
    EXPECT_EQ(SidebarRowStyle::highlightStrength(false, false, false), 0.0);

    UserDefaults defaults(root() + "/d.json");
    MailPreferences prefs(defaults);
    // The heading colour is read through the shared palette choices, so each check has to follow
    // an update for its own colour scheme.
    PaletteChoices::current().update(prefs, ColorScheme::light);
    EXPECT_EQ(SidebarHeading::colour(), QColor(118, 118, 123));
    PaletteChoices::current().update(prefs, ColorScheme::dark);
    EXPECT_EQ(SidebarHeading::colour(), QColor(140, 140, 140));

    SidebarRowButton row;
    EXPECT_EQ(row.sizeHint().height(), 32);
    row.setSelected(true);
    EXPECT_EQ(row.strength(), 1.0); // not shown: no animation
}

// Checks the way back from a Qt key event to the shortcuts it may stand for, the reverse of
// keySequence(). An empty list means that the press can match no shortcut.
TEST(ShortcutKeyPressTest, KeyPressesBecomeTheShortcutsTheyCanBe)
{
    using M = Qt::KeyboardModifier;
    constexpr int cmd = KeyShortcut::command, shift = KeyShortcut::shift, opt = KeyShortcut::option,
                  ctrl = KeyShortcut::control;
    // With Ctrl held the text is a control character ("\x06" for F), so the letter has to come
    // from the key code. A sign such as "?" already contains its Shift, which is dropped, while a
    // letter keeps it. Keypad Enter counts as return, and Backtab as Shift with tab. Alt+A gives
    // two answers, because Control with Command and Option alone are both written as Alt.
    const struct {
        int key;
        const char *text;
        Qt::KeyboardModifiers mods;
        QList<KeyShortcut> expected;
    } cases[] = {
        {Qt::Key_F, "\x06", M::ControlModifier | M::ShiftModifier, {{"f", cmd | shift}}},
        {Qt::Key_Question, "?", M::ShiftModifier, {{"?", 0}}},
        {Qt::Key_NumberSign, "#", M::ShiftModifier, {{"#", 0}}},
        {Qt::Key_U, "U", M::ShiftModifier, {{"u", shift}}},
        {Qt::Key_1, "1", M::ControlModifier, {{"1", cmd}}},
        {Qt::Key_Enter, "\r", M::ControlModifier | M::KeypadModifier, {{"return", cmd}}},
        {Qt::Key_Backtab, "", M::ShiftModifier, {{"tab", shift}}},
        {Qt::Key_A, "a", M::AltModifier, {{"a", ctrl | cmd}, {"a", opt}}},
        {Qt::Key_S, "\x13", M::ControlModifier | M::AltModifier, {{"s", cmd | opt}}},
        {Qt::Key_J, "j", M::NoModifier, {{"j", 0}}},
        {Qt::Key_Down, "", M::NoModifier, {{"down", 0}}},
        {Qt::Key_F5, "", M::NoModifier, {}},
        {Qt::Key_Home, "", M::NoModifier, {}},
        {Qt::Key_unknown, "😀", M::NoModifier, {}},
        {Qt::Key_unknown, "", M::NoModifier, {}},
    };
    // The lists are compared in order, so where a press has two readings, the one with Control and
    // Command must come first.
    for (const auto &c : cases)
        EXPECT_EQ(shortcutsOfKeyPress(c.key, QString::fromUtf8(c.text), c.mods), c.expected) << c.key;
    // The suffix brings its own leading space and brackets, so it can be appended to a title
    // directly; without a shortcut it is empty and leaves the title as it was.
    EXPECT_EQ(titleSuffix(KeyShortcut{"a", ctrl | cmd}), " (Alt+A)");
    EXPECT_EQ(titleSuffix(std::nullopt), "");
}
