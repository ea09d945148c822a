/*
 * Drives the recipient fields with real key presses, clicks and focus changes, and checks the
 * tokens, pills and suggestions that result. Text is cut into tokens at separators, on Return and
 * on leaving the field, while suggestions for it appear in one panel shared by all fields. Because
 * that panel and the contact names outlive a single test, they are closed or emptied afterwards.
 * The splitting of text, the placing of the panel and the labels of pills are also tested without
 * a window, and a last test pictures a field in both appearances.
 */
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "contacts/TypedRecipients.h"
#include "mail/text/ContactNames.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/compose/recipients/RecipientCompletions.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/compose/recipients/RecipientPill.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

using namespace qb;
using namespace qb::test;

namespace {

// All eight begin with "an", which is more than the panel shows at once. The first and the last
// have the same address in different case, which the test of duplicates relies on.
const QStringList people = {
    "Ann Smith <ann@example.com>", "Annette Byrne <abyrne@x.org>", "annual@corp.example", "Anna Lee <anna@lee.net>",
    "Andy Ng <andy@ng.org>",       "Anouk Vos <anouk@vos.nl>",     "Anton Roe <anton@roe.io>", "ann@EXAMPLE.com",
};

// Compares only the beginning of the whole entry and ignores case, keeping the list's order. "and"
// finds one entry, "ann" finds five and "a" finds all eight.
QStringList lookUp(const QString &typed)
{
    QStringList out;
    for (const QString &p : people)
        if (p.startsWith(typed, Qt::CaseInsensitive))
            out.append(p);
    return out;
}

// A shown window with one or two recipient fields, the first one focused.
struct Screen {
    QWidget window;
    RecipientField *to = nullptr;
    RecipientField *cc = nullptr;
    QLineEdit *other = nullptr;
    int suggestionCalls = 0;

    Screen()
    {
        auto *layout = new QVBoxLayout(&window);
        auto ask = [this](const QString &typed) {
            ++suggestionCalls;
            return lookUp(typed);
        };
        // Only the first field is told to take the focus on appearing, which the wait at the end
        // of this constructor checks. The callback captures this object, so a Screen must stay
        // where it was made.
        to = new RecipientField(ask, true, Palette::pillFill.resolve(&window));
        cc = new RecipientField(ask, false, Palette::pillFill.resolve(&window));
        other = new QLineEdit;
        layout->addWidget(to);
        layout->addWidget(cc);
        layout->addWidget(other);
        layout->addStretch();
        window.resize(460, 220);
        window.show();
        // Widgets get the keyboard focus only in the active window.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(waitUntil([this] { return to->textField()->hasFocus(); }, 2s)) << "takes focus on appearing";
    }
    // The panel is shared by the whole process. It is closed while the fields still exist, so the
    // next test does not start with an open one.
    ~Screen() { RecipientCompletions::shared().close(); }

    void type(RecipientField *field, const QString &text) { QTest::keyClicks(field->textField(), text); }
    void key(RecipientField *field, Qt::Key k) { QTest::keyClick(field->textField(), k); }
};

} // namespace

TEST(TypedRecipients, CutsAtSeparatorsOutsideQuotesAndBrackets)
{
    // Finished pieces and the rest come back trimmed, and empty pieces are dropped: ",, ;  ,x"
    // gives no recipient and the rest "x". A separator inside quotes or angle brackets does not
    // cut, an escaped quote does not end the quotes, and a line break is no separator.
    const struct {
        const char *text;
        QStringList finished;
        const char *rest;
    } cases[] = {
        {"ann@x.org", {}, "ann@x.org"},
        {"Ann <a@x>, b@y", {"Ann <a@x>"}, "b@y"},
        {"a@x; \"Doe, J\" <j@d>, c@e", {"a@x", "\"Doe, J\" <j@d>"}, "c@e"},
        {"<a,b@x>,", {"<a,b@x>"}, ""},
        {",, ;  ,x", {}, "x"},
        {"\"a\\\", b\" <q@r>;", {"\"a\\\", b\" <q@r>"}, ""},
        {"Ann Smith\n<a@x>", {}, "Ann Smith\n<a@x>"},
    };
    for (const auto &c : cases) {
        const TypedRecipients got = splitTypedRecipients(QString::fromUtf8(c.text));
        EXPECT_EQ(got.complete, c.finished) << c.text;
        EXPECT_EQ(got.rest, QString::fromUtf8(c.rest)) << c.text;
    }
}

TEST(RecipientField, SeparatorsReturnAndLeavingMakeTokensAndBackspaceTakesThemBack)
{
    Screen s;
    s.type(s.to, "Ann <a@x.org>, b@y");
    EXPECT_EQ(s.to->tokens(), QStringList{"Ann <a@x.org>"});
    EXPECT_EQ(s.to->text(), " b@y") << "typed text stays as typed until it becomes a token";
    // Inserted at the cursor, this makes the text " b@yz; not an address;;  ;c@d". Two pieces
    // become tokens, the empty ones vanish, and the unfinished end stays in the field.
    s.to->textField()->insert(QStringLiteral("z; not an address;;  ;c@d"));
    EXPECT_EQ(s.to->tokens(), (QStringList{"Ann <a@x.org>", "b@yz", "not an address"}));
    EXPECT_EQ(s.to->text(), "c@d");

    s.to->textField()->setText(QStringLiteral("   "));
    s.key(s.to, Qt::Key_Return);
    EXPECT_EQ(s.to->tokens().size(), 3) << "blank text makes no token";
    EXPECT_EQ(s.to->text(), "   ");

    s.to->textField()->clear();
    // In an empty field each Backspace removes the last token, so two presses bring three tokens
    // down to one.
    s.key(s.to, Qt::Key_Backspace);
    s.key(s.to, Qt::Key_Backspace);
    EXPECT_EQ(s.to->tokens(), QStringList{"Ann <a@x.org>"});
    s.type(s.to, "xy");
    s.key(s.to, Qt::Key_Backspace);
    EXPECT_EQ(s.to->text(), "x") << "with text present Backspace deletes a character";
    EXPECT_EQ(s.to->tokens().size(), 1);

    // Leaving the field commits the typed text, even when not an address.
    s.to->textField()->setText(QStringLiteral("  half typed "));
    // Losing the focus is what commits the text. The token is trimmed, so "  half typed " becomes
    // "half typed".
    s.other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return s.to->tokens().size() == 2; }, 2s));
    EXPECT_EQ(s.to->tokens().last(), "half typed");
    ASSERT_EQ(s.to->pills().size(), 2);
    EXPECT_FALSE(s.to->pills().last()->parses());
    EXPECT_TRUE(s.to->pills().first()->parses());

    // Every pill's remove button works, red ones too.
    s.to->pills().last()->removeButton()->click();
    EXPECT_EQ(s.to->tokens(), QStringList{"Ann <a@x.org>"});
}

TEST(RecipientField, CompletionsFollowTheKeysAndPickTheFullSuggestion)
{
    Screen s;
    s.to->setTokens({"ann@EXAMPLE.com"});
    // All eight entries match. The one equal to the token is left out, and the remaining seven are
    // cut to the limit.
    s.type(s.to, "a");
    // At most six, never one equal to a token (a case difference is offered).
    ASSERT_EQ(s.to->matches().size(), RecipientField::maxMatches);
    EXPECT_FALSE(s.to->matches().contains("ann@EXAMPLE.com"));
    EXPECT_EQ(s.to->highlighted(), 0);
    EXPECT_TRUE(RecipientCompletions::shared().isShowing());
    EXPECT_EQ(RecipientCompletions::shared().owner(), s.to->textField());

    s.key(s.to, Qt::Key_Up);
    EXPECT_EQ(s.to->highlighted(), 0) << "no wrap at the top";
    // Ten presses are more than there are rows, so the highlight has to stop on the last one.
    for (int i = 0; i < 10; ++i)
        s.key(s.to, Qt::Key_Down);
    EXPECT_EQ(s.to->highlighted(), RecipientField::maxMatches - 1) << "no wrap at the bottom";
    s.key(s.to, Qt::Key_Up);
    // One Up from the last row leads to the second last. The text is read before Return, because
    // choosing it clears the matches.
    const QString chosen = s.to->matches().at(RecipientField::maxMatches - 2);
    s.key(s.to, Qt::Key_Return);
    EXPECT_EQ(s.to->tokens().last(), chosen);
    EXPECT_TRUE(s.to->text().isEmpty());
    EXPECT_FALSE(RecipientCompletions::shared().isShowing());

    // Escape closes completions only when there are some.
    bool escapeReached = false;
    // Stands for whatever the window itself does on Escape. It may fire only when the field has
    // not used the key to close its suggestions.
    QShortcut escape(QKeySequence(Qt::Key_Escape), &s.window, [&] { escapeReached = true; });
    s.type(s.to, "ann");
    ASSERT_FALSE(s.to->matches().isEmpty());
    s.key(s.to, Qt::Key_Escape);
    EXPECT_TRUE(s.to->matches().isEmpty());
    EXPECT_FALSE(escapeReached);
    QTest::keyClick(&s.window, Qt::Key_Escape);
    EXPECT_TRUE(escapeReached) << "without completions Escape reaches the window";

    // Tab commits the typed text, not the highlighted completion.
    s.to->textField()->setText(QStringLiteral("an"));
    ASSERT_FALSE(s.to->matches().isEmpty());
    s.cc->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return s.to->tokens().last() == "an"; }, 2s));
}

TEST(RecipientField, TwoFieldsShareOnePanelAndAClickElsewhereClosesIt)
{
    Screen s;
    auto &panel = RecipientCompletions::shared();
    s.type(s.to, "ann");
    ASSERT_TRUE(panel.isShowing());
    s.cc->textField()->setFocus();
    // Focus moved: the first field committed "ann" and closed its own panel.
    s.type(s.cc, "and");
    ASSERT_TRUE(panel.isShowing());
    EXPECT_EQ(panel.owner(), s.cc->textField());
    // The first field no longer owns the panel, so its request to close must have no effect.
    s.to->dismissCompletions();
    EXPECT_TRUE(panel.isShowing()) << "another field's panel is left alone";

    // A click on a row picks it and the field keeps the keyboard.
    QWidget *window = panel.panel();
    // The point is first used to find the child under it and then as a position within that child.
    // "and" has a single match, so the first row is the expected one.
    QTest::mouseClick(window->childAt(20, 10), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(s.cc->tokens(), QStringList{"Andy Ng <andy@ng.org>"});
    EXPECT_TRUE(s.cc->textField()->hasFocus());

    // A click anywhere else closes the panel; the field keeps its matches.
    s.type(s.cc, "an");
    ASSERT_TRUE(panel.isShowing());
    QTest::mouseClick(s.other, Qt::LeftButton);
    EXPECT_FALSE(panel.isShowing());
}

TEST(RecipientCompletions, PlacesThePanelUnderAboveOrInsideTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(320, 176);
    // With a panel of 320 by 176, the first case gives 100 + 22 + 4 = 126. In the second, 726 +
    // 176 would pass 800, so the panel goes above: 700 - 4 - 176 = 520. At the right edge x
    // becomes 1000 - 320 - 4 = 676.
    const struct {
        QRect anchor;
        QPoint expected;
    } cases[] = {
        {{100, 100, 200, 22}, {100, 126}},   // 4 under the text field
        {{100, 700, 200, 22}, {100, 520}},   // too low: 4 above it
        {{900, 100, 90, 22}, {676, 126}},    // right edge: 4 inside
        {{-50, 100, 200, 22}, {4, 126}},     // left edge: 4 inside
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecipientCompletions::placement(c.anchor, size, screen), c.expected) << c.anchor.x() << "," << c.anchor.y();
    EXPECT_EQ(RecipientCompletions::placement({5, 5, 10, 10}, size, QRect()), QPoint(5, 19)) << "no screen: no clamping";

    CompletionList list;
    // Six rows give the very size used in the cases above, which ties those numbers to a full
    // panel.
    list.setContent(people.mid(0, 6), 0, {});
    EXPECT_EQ(list.sizeHint(), QSize(320, 176));
}

TEST(RecipientPill, ShowsTheContactBooksNameAndTheTokensOwnFormAsTooltip)
{
    // The book's name wins over the name written in the token, and the tooltip keeps the token as
    // it was entered. The names are static, so they are emptied again at the end.
    ContactNames::setNames({{QStringLiteral("ann@example.com"), QStringLiteral("Ann S.")}});
    RecipientPill known(QStringLiteral("Annie <ann@example.com>"), Qt::gray, {});
    EXPECT_EQ(known.label(), "Ann S.");
    EXPECT_EQ(known.toolTip(), "Annie <ann@example.com>");
    EXPECT_EQ(CompletionList::titleFor(QStringLiteral("Annie <ann@example.com>")), "Ann S.");
    RecipientPill bare(QStringLiteral("bob@x.org"), Qt::gray, {});
    EXPECT_EQ(bare.label(), "bob@x.org");
    RecipientPill named(QStringLiteral("\"Doe, J\" <j@d.org>"), Qt::gray, {});
    EXPECT_EQ(named.label(), "Doe, J");
    EXPECT_EQ(named.toolTip(), "\"Doe, J\" <j@d.org>");
    RecipientPill wrong(QStringLiteral("nobody"), Qt::gray, {});
    EXPECT_FALSE(wrong.parses());
    EXPECT_EQ(wrong.removeButton()->accessibleName(), "Remove nobody");
    ContactNames::setNames({});
}

class RecipientGallery : public TempPathsTest, public ::testing::WithParamInterface<ColorScheme> {};

TEST_P(RecipientGallery, FieldWithPillsAndOpenCompletions)
{
    // The settings file lies in the test's own temporary folder, so the user's settings are not
    // touched.
    UserDefaults defaults(root() + "/defaults.json");
    MailPreferences prefs(defaults);
    FixedDesktopAppearance desktop;
    AppearanceController controller(&desktop);
    controller.setPreferences(&prefs);
    prefs.setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
    controller.apply();
    {
        // The inner block ends the screen before the appearance is put back to light.
        Screen s;
        s.window.setAutoFillBackground(true);
        // The plain field the other tests move the focus to is no part of
        // the picture: it showed as a stray box beside the panel.
        s.other->hide();
        // The third token does not parse, so the picture shows that kind of pill beside the
        // others.
        s.to->setTokens({"Ann Smith <ann@example.com>", "bob@x.org", "not an address", "Carla Ann <carla@y.net>"});
        s.type(s.to, "an");
        ASSERT_TRUE(RecipientCompletions::shared().isShowing());
        s.key(s.to, Qt::Key_Down);
        QWidget *panel = RecipientCompletions::shared().panel();
        // Both positions are on the screen, so their difference is the panel's place within the
        // picture.
        const QPoint offset = panel->pos() - s.window.pos();
        // The picture grows when the panel hangs below the window: a panel 176 high at an offset
        // of 60 needs 60 + 176 + 8 = 244, more than the window's 220.
        QPixmap picture(QSize(s.window.width(), std::max(s.window.height(), offset.y() + panel->height() + 8)));
        picture.fill(s.window.palette().color(QPalette::Window));
        {
            // Window and panel are grabbed one by one and the panel is drawn on top. The painter's
            // own block ends it before the label takes the pixmap.
            QPainter p(&picture);
            p.drawPixmap(0, 0, s.window.grab());
            p.drawPixmap(offset, panel->grab());
        }
        QLabel shot;
        shot.setPixmap(picture);
        shot.resize(picture.size());
        const QString name = GetParam() == ColorScheme::dark ? "recipient-field-dark" : "recipient-field-light";
        EXPECT_FALSE(renderToGallery(&shot, name).isEmpty());
    }
    prefs.setAppearance(AppearanceMode::light);
    controller.apply();
}

INSTANTIATE_TEST_SUITE_P(Appearances, RecipientGallery, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
