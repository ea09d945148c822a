// The panel's content and the desktop notes as windows: what the buttons do,
// where new notes go, what survives a restart; and the gallery pictures.
#include "mail/model/MailMessage.h"
#include "notch/NotchAlerts.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/kit/KitFont.h"
#include "ui/notch/DesktopNoteWindow.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/notch/NotchAlertView.h"
#include "ui/notch/NotchPanelWindow.h"
#include "ui/notch/NotchViews.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace qb {
namespace {

NotchMessage message(const QString &id, const QString &name, const QString &subject, const QString &preview, double date,
                     bool unread = true)
{
    NotchMessage m;
    m.id = id;
    m.folderID = "acc/INBOX";
    m.accountTitle = "Work";
    m.from = {name, (name.isEmpty() ? QString("cara") : name.section(' ', 0, 0).toLower()) + "@example.com"};
    m.subject = subject;
    // The cast drops any fraction of a minute before the multiplication: 30 gives 9:30, and 30.9
    // would give 9:30 too.
    m.preview = preview;
    // `date`: minutes after nine in the morning.
    m.date = Date::fromDateTime(QDateTime(QDate(2026, 3, 12), QTime(9, 0)).addSecs(qint64(date) * 60));
    m.isUnread = unread;
    return m;
}

// Runs the controller's deferred steps now.
void settle()
{
    // Several rounds let a step that was queued by an earlier step run as well. Timers that are
    // not due yet are not waited for; tests that depend on those use test::waitUntil.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

using State = NotchAlerts::State;
using Content = NotchAlertView::Content;

// Table test for the static rules that pick the content, the outline and the padding from a state
// and an alert, with no window involved.
TEST(NotchViewRules, TheShapeHoldsTheFirstContentThatApplies)
{
    NotchAlert mail1;
    mail1.messages = {message("m1", "Ann Lee", "Hi", "", 1)};
    mail1.count = 1;
    NotchAlert mail5 = mail1;
    mail5.count = 5;
    // Differs from mail1 in this flag alone, which is enough to turn the single message card into
    // a list when the panel is open.
    NotchAlert recent1 = mail1;
    recent1.isRecent = true;
    // From here the alerts stack up: `event` is a copy of `code`, and `zone` a copy of `event`. So
    // `zone` carries messages, a login code and an activity as well, and the cases show the order
    // of precedence: drop zone, then activity, then code, then messages.
    NotchAlert code = mail1;
    code.loginCode = LoginCodeArrival{"c", {QString("1234"), std::nullopt, false}, "Bank", Date(1), "a@bank.example"};
    NotchAlert event = code;
    event.activity = NotchActivity{};
    NotchAlert zone = event;
    zone.isDropZone = true;
    // Left without a replyTo, which marks a send from the composer; `reply` below names the
    // message it answers, and that makes the difference in the last two cases.
    NotchSending composer;
    NotchSending reply;
    reply.replyTo = "m1";
    const struct {
        State state;
        NotchAlert alert;
        std::optional<NotchSending> sending;
        Content content;
    } cases[] = {
        {State::closed, mail5, composer, Content::nothing},
        {State::toast, mail1, std::nullopt, Content::toastRow},
        {State::toast, mail5, std::nullopt, Content::toastRow},
        {State::open, mail1, std::nullopt, Content::messageCard},
        {State::open, mail5, std::nullopt, Content::messageList},
        {State::open, recent1, std::nullopt, Content::messageList},
        {State::open, NotchAlert(), std::nullopt, Content::inboxZero},
        {State::toast, NotchAlert(), std::nullopt, Content::nothing},
        {State::open, code, std::nullopt, Content::code},
        {State::toast, event, std::nullopt, Content::activity},
        {State::open, zone, std::nullopt, Content::dropZone},
        // A send from the composer hides everything; a quick reply's stays in its message.
        {State::open, zone, composer, Content::sendingView},
        {State::open, mail1, reply, Content::messageCard},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotchAlertView::content(c.state, c.alert, c.sending), c.content) << int(c.content);

    // The three values are the top radius, the bottom radius and whether the outline flares out at
    // the top. Without a notch the top radius is 0 in both states checked here.
    EXPECT_EQ(NotchAlertView::shape(State::closed, true), (NotchShape{6, 12, true}));
    EXPECT_EQ(NotchAlertView::shape(State::closed, false), (NotchShape{0, 16, false}));
    EXPECT_EQ(NotchAlertView::shape(State::toast, true), (NotchShape{14, 22, true}));
    EXPECT_EQ(NotchAlertView::shape(State::open, false), (NotchShape{0, 22, false}));
    // Margins run left, top, right, bottom. The expected top is 8 over the 32 passed in with a
    // notch, and 10 over the 24 without one, so content starts below the strip whose height is
    // given.
    EXPECT_EQ(NotchAlertView::padding(State::toast, true, 32, false), QMarginsF(30, 40, 30, 14));
    EXPECT_EQ(NotchAlertView::padding(State::open, false, 24, false), QMarginsF(16, 34, 16, 16));
    // A code on show: 2 less above and below.
    EXPECT_EQ(NotchAlertView::padding(State::open, false, 24, true), QMarginsF(16, 32, 16, 14));
}

TEST(NotchViewRules, TheFlaredOutlineClampsItsRadiiAndWithoutFlareIsARoundedRectangle)
{
    // With a top radius of 6 the body runs from x = 6 to x = 194. Hence (5, 1) lies in the flare,
    // (2, 3) is already outside its curve, (3, 20) is left of the body and (8, 20) is inside it.
    const QRectF r(0, 0, 200, 40);
    // The top spans the full width; the body is inset by the top radius.
    const QPainterPath flared = NotchShape{6, 12, true}.path(r);
    // The clamps are checked through the geometry they leave behind, so a change to how the path
    // is drawn passes as long as the outline is the same; the element check below is the
    // exception.
    EXPECT_EQ(flared.boundingRect(), r);
    EXPECT_TRUE(flared.contains(QPointF(5, 1)));
    EXPECT_FALSE(flared.contains(QPointF(2, 3)));
    EXPECT_FALSE(flared.contains(QPointF(3, 20)));
    EXPECT_TRUE(flared.contains(QPointF(8, 20)));
    // A top radius over half the height acts as half; negative radii as 0.
    EXPECT_EQ((NotchShape{90, 12, true}.path(r).elementAt(3).y), 20);
    // The point half a unit from the bottom left corner is inside just when neither radius takes
    // anything away, so it would fail if a negative radius were used as given.
    const QPainterPath square = NotchShape{-3, -5, true}.path(r);
    EXPECT_TRUE(square.contains(QPointF(0.5, 39.5)));
    // A bottom radius over half the body makes one round end, never crossing itself.
    const QPainterPath round = NotchShape{0, 500, true}.path(QRectF(0, 0, 40, 100));
    EXPECT_EQ(round.boundingRect(), QRectF(0, 0, 40, 100));
    EXPECT_FALSE(round.contains(QPointF(1, 99)));
    EXPECT_TRUE(round.contains(QPointF(20, 99)));
    // Without flare the top radius has no effect: 6 is ignored and the bottom radius rounds the
    // whole rectangle.
    EXPECT_EQ((NotchShape{6, 22, false}.path(r)), continuousRoundedRect(r, 22));
}

// Checks the button colours as a function of prominence, look, tint and press. A press tints a
// normal button that has a tint, a done look is tinted without a press, and with no tint both keep
// the plain colours. A faded button stays untinted even when pressed.
TEST(NotchViewRules, ButtonLooksFollowPressAndLook)
{
    using Look = NotchButtonStyle::Look;
    const QColor tint(139, 92, 246);
    // The style's values are prominent, look and tint. Follow the plain button without a tint: its
    // fill goes from alpha 0.14 at rest to 0.28 when pressed, while a tinted press goes to 1.
    const struct {
        NotchButtonStyle style;
        bool pressed;
        bool tinted;
        QColor text;
        double fillAlpha;
        double opacity;
    } cases[] = {
        {{true, Look::normal, tint}, false, false, Qt::black, 0.92, 1},
        {{true, Look::normal, tint}, true, true, Qt::white, 1, 1},
        {{false, Look::normal, tint}, false, false, Qt::white, 0.14, 1},
        {{false, Look::normal, std::nullopt}, true, false, Qt::white, 0.28, 1},
        {{true, Look::done, std::nullopt}, false, false, Qt::black, 0.92, 1},
        {{false, Look::done, tint}, false, true, Qt::white, 1, 1},
        {{true, Look::faded, tint}, true, false, Qt::black, 0.75, 0.3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.style.isTinted(c.pressed), c.tinted);
        EXPECT_EQ(c.style.textColor(c.pressed), c.text);
        // QColor keeps its channels as whole numbers, so an alpha such as 0.14 does not come back
        // exactly; hence the tolerance.
        EXPECT_NEAR(c.style.fill(c.pressed).alphaF(), c.fillAlpha, 0.01);
        // Alpha has been checked above, and rgb() leaves it out, so this compares the colour
        // alone. Untinted fills are checked by their alpha and not by their colour.
        if (c.tinted) {
            EXPECT_EQ(c.style.fill(c.pressed).rgb(), tint.rgb());
        }
        EXPECT_EQ(c.style.opacity(), c.opacity);
    }
    EXPECT_EQ(NotchButtonStyle::scale(true), 0.96);

    // Pictures: the avatars setting hides a message's picture (a row keeps
    // its dot's place), never a person's, and counts only inside the program.
    using Form = NotchSenderPicture::Form;
    NotchViewContext app;
    app.hasAppState = true;
    app.listShowsAvatars = [] { return false; };
    // The context is held by reference, and the last row binds it to a temporary. Brace
    // initialisation of an aggregate keeps that temporary alive as long as the table; building the
    // rows through a constructor or a function would leave the reference dangling.
    const struct {
        const NotchViewContext &context;
        bool isPerson;
        bool isRow;
        Form form;
    } pictures[] = {
        {app, false, true, Form::dot},
        {app, false, false, Form::nothing},
        {app, true, true, Form::picture},
        {NotchViewContext(), false, true, Form::picture},
    };
    for (const auto &c : pictures)
        EXPECT_EQ(NotchSenderPicture::form(c.context, c.isPerson, c.isRow), c.form);
    EXPECT_EQ(NotchPressStyle::scale(true), 0.9);
}

// Covers the static rules for what a row and a list offer, how far a sending bar is filled and how
// a person is named in the drop zone.
TEST(NotchViewRules, ListsRowsAndTextsFollowTheirAlert)
{
    using B = NotchButton;
    using A = NotchAction;
    const NotchMessage unread = message("u", "Ann Lee", "s", "", 1, true);
    const NotchMessage read = message("r", "Ann Lee", "s", "", 1, false);
    // The button setting is turned into actions in its own order. A repeated button counts once,
    // `none` gives nothing, and `read` is dropped for a message that is read already: {read, read,
    // archive} on a read message leaves just archive.
    const struct {
        QList<B> buttons;
        NotchMessage m;
        QList<A> actions;
    } rows[] = {
        {{B::read, B::archive}, read, {A::archive}},
        {{B::read, B::archive}, unread, {A::markRead, A::archive}},
        {{B::archive, B::archive}, unread, {A::archive}},
        {{B::none, B::none}, unread, {}},
        {{B::delete_, B::read}, unread, {A::trash, A::markRead}},
        {{B::read, B::read, B::archive}, read, {A::archive}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(NotchListRow::actions(r.buttons, r.m), r.actions);

    // `listed` and `count` are separate because an alert may count more messages than it carries.
    // The table uses 50 carried out of 60 to show that the texts go by the count.
    auto alert = [](int listed, int count, bool recent, bool unreadOnly) {
        NotchAlert a;
        for (int i = 0; i < listed; ++i)
            a.messages << message(QString::number(i), "Ann", "s", "", i);
        a.count = count;
        a.isRecent = recent;
        a.isUnreadOnly = unreadOnly;
        return a;
    };
    // The footer subtracts the three rows a list shows from the count: 5 - 3 = 2, 60 - 3 = 57, 7 -
    // 3 = 4. With two messages nothing is left over and the footer is empty.
    const struct {
        NotchAlert alert;
        QString title;
        QString footer;
    } lists[] = {
        {alert(2, 2, false, false), "2 new messages", ""},
        {alert(5, 5, false, false), "5 new messages", "2 more in the inbox"},
        {alert(50, 60, false, false), "60 new messages", "57 more in the inbox"},
        {alert(3, 3, true, false), "Recent mail", "Open Quillbox"},
        {alert(3, 7, true, true), "Unread", "+4 more"},
    };
    for (const auto &l : lists) {
        EXPECT_EQ(NotchMessageList::title(l.alert), l.title);
        EXPECT_EQ(NotchMessageList::footerText(l.alert, "Quillbox"), l.footer);
    }

    NotchSending s;
    s.began = Date(100);
    s.duration = 10;
    // While waiting, the fill is the time since `began` over the duration, held between 0 and 1:
    // (105 - 100) / 10 = 0.5, 130 stops at 1 and 90 at 0. A duration of 0 counts as full, which
    // avoids a division by zero, and a sent message is full at any time.
    const struct {
        NotchSending::Stage stage;
        double duration;
        double now;
        double fill;
    } fills[] = {
        {NotchSending::Stage::waiting, 10, 105, 0.5},
        {NotchSending::Stage::waiting, 10, 130, 1},
        {NotchSending::Stage::waiting, 10, 90, 0},
        {NotchSending::Stage::waiting, 0, 100, 1},
        {NotchSending::Stage::sent, 10, 101, 1},
    };
    for (const auto &f : fills) {
        s.stage = f.stage;
        s.duration = f.duration;
        EXPECT_DOUBLE_EQ(NotchSendingBar::startFill(s, Date(f.now)), f.fill);
    }
    // No recipients are set yet, so the line must do without a name. The loop above has left `s`
    // at the sent stage, so both wordings are checked there.
    EXPECT_EQ(NotchSendingBar::line(s), "Sending…");
    s.recipients = "Ann Lee";
    EXPECT_EQ(NotchSendingBar::line(s), "Sending to Ann Lee…");

    // The label is the first word of the name, and the doubled space must not disturb that. With
    // no name the whole address stands in.
    EXPECT_EQ(NotchDropZone::label({"Ann  Marie Lee", "ann@example.com"}), "Ann");
    EXPECT_EQ(NotchDropZone::label({"", "ann@example.com"}), "ann@example.com");
    EXPECT_EQ(NotchDropZone::label({"Cher", "c@example.com"}), "Cher");
}

// Drives NotchMotion with explicit times, so nothing depends on the real clock. Each value is
// known by its key and keeps its own timeline: "badge" starts at 10, and "fill" later starts at 0
// without conflict.
TEST(NotchViewRules, MotionStartsWhereAskedAndSettlesOnItsTarget)
{
    NotchMotion m;
    // The badge pops in a quarter second after it shows, overshooting a little.
    const auto pop = NotchMotion::spring(0.4, 0.6, 0.25);
    // The first request starts the motion at time 10 from 0. With a delay of 0.25 nothing moves
    // until 10.25, so 10.2 still gives 0.
    EXPECT_EQ(m.value("badge", 1, pop, 10, 0.0), 0);
    EXPECT_EQ(m.value("badge", 1, pop, 10.2, 0.0), 0);
    double peak = 0;
    // Samples every hundredth of a second to catch the overshoot, which a single reading could
    // miss. Later requests leave out the start, since the motion is already under way.
    for (double t = 10.25; t < 11; t += 0.01)
        peak = std::max(peak, m.value("badge", 1, pop, t));
    EXPECT_GT(peak, 1.01);
    // Compared exactly: once settled, the value must be the target itself and not a number close
    // to it, and isRunning must turn false so that repainting can stop.
    EXPECT_EQ(m.value("badge", 1, pop, 12), 1);
    EXPECT_FALSE(m.isRunning(12));
    // A linear fill over the rest of the window.
    const auto linear = NotchMotion::eased(NotchMotion::Curve::linear, 5);
    EXPECT_DOUBLE_EQ(m.value("fill", 1, linear, 0, 0.5), 0.5);
    // Halfway through the five seconds: 0.5 + (1 - 0.5) * 2.5 / 5 = 0.75.
    EXPECT_DOUBLE_EQ(m.value("fill", 1, linear, 2.5), 0.75);
    EXPECT_TRUE(m.isRunning(2.5));
    // A value first asked for without a start stands at its target; unused ones go.
    EXPECT_EQ(m.value("still", 3, pop, 0), 3);
    // Nothing asks for a value between the two calls. Afterwards "badge" starts again from 0 when
    // given a start, and not from the 1 it had settled on, which shows that its entry has been
    // dropped.
    m.prune();
    m.prune();
    EXPECT_EQ(m.value("badge", 1, pop, 20, 0.0), 0);
    // With reduced motion the start and the delay are both passed over: the value is at its target
    // from the first request.
    m.reduced = true;
    EXPECT_EQ(m.value("other", 1, pop, 20, 0.0), 1);
}

// Fixture that runs a real controller, panel window and view, with the outside world replaced by
// hooks. The hooks read the members below when they are called, so a test steers the controller by
// changing a member: `notched`, `buttons`, `codes` or `clock`. Mail comes in through mail(), and
// closeFully() must run before the next alert that should start from nothing.
class NotchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `notched` is read on each call, so it has to be set before the alert is shown. The
        // visible area starts 28 below the top, yet the panel is expected at the very top of the
        // screen.
        alerts.hooks.screens = [this] {
            return QList<NotchScreen>{{QRectF(0, 0, 1440, 900), QRectF(0, 28, 1440, 872), notched ? 32.0 : 0.0}};
        };
        // Far from the top centre, where the panel spans x 496 to 944, so the pointer does not
        // count as resting on it.
        alerts.hooks.pointer = [] { return QPointF(1200, 800); };
        // One address is known to the contacts, under a name that differs from the one in the
        // message, so a test can tell which of the two is shown.
        alerts.hooks.contactName = [](const QString &address) {
            return address == "bo@example.com" ? std::optional<QString>("Bo (Finance)") : std::nullopt;
        };
        alerts.hooks.codeOf = [this](const QString &id) { return codes.contains(id) ? std::optional(codes.value(id)) : std::nullopt; };
        alerts.hooks.buttons = [this] { return buttons; };
        alerts.hooks.copyText = [this](const QString &text) { copied << text; };
        // Time stands still for the views until a test adds to `clock`. This makes fades exact,
        // while the controller's own delays still run in real time and need waitUntil.
        context.clock = [this] { return clock; };
        context.reducesAnimations = [] { return false; };
        // The controller takes ownership of the panel; `window` merely borrows it and is valid as
        // long as the controller keeps that panel.
        alerts.hooks.makePanel = [this](NotchPanel::Kind) {
            auto p = std::make_unique<NotchPanelWindow>(&alerts, context);
            window = p.get();
            return p;
        };
    }
    // Shows the first `n` sample messages, newest first: m1 is unread, m2 is read, m3 has neither
    // a sender's name nor a subject. `n` must not exceed 3, the size of the array; a test that
    // needs more builds its own list.
    void mail(int n)
    {
        QList<NotchMessage> list;
        const NotchMessage all[] = {
            message("m1", "Ann Lee", "Lunch on Friday?", "Shall we try the new place by the river at one? I can book.", 30),
            message("m2", "Bo Chen", "Quarterly figures", "The numbers are in; see the attached sheet before Monday.", 20,
                    false),
            message("m3", "", "", "Just checking in.", 10),
        };
        for (int i = 0; i < n; ++i)
            list << all[i];
        alerts.showMail(list);
        settle();
    }
    // Brings the panel off the screen so that the next alert starts afresh. The closed state can
    // still have a panel on show, the shape around the notch, so that one is ordered out by hand
    // before close(). A failed ASSERT here returns from this helper alone and the calling test
    // goes on.
    void closeFully()
    {
        if (alerts.state() == State::closed && alerts.panel())
            alerts.panel()->orderOut();
        alerts.close();
        // Gone with the panel, the send and the replies too.
        ASSERT_TRUE(test::waitUntil([&] { return !alerts.panel() || !alerts.panel()->isVisible(); }));
    }
    // Null until the first alert has made a panel, so call it after mail() or another show and not
    // before.
    NotchAlertView *view() { return window ? window->view() : nullptr; }
    // The panel over a strip of desktop, as a person sees it, once its motion has settled.
    QString picture(const QString &name, bool dark)
    {
        // Draws a second view on the same controller and not the one in the panel window. The desk
        // owns the layout and the view, and all of them go when the function returns.
        QWidget desk;
        desk.setAutoFillBackground(true);
        QPalette pal = desk.palette();
        pal.setColor(QPalette::Window, dark ? QColor(40, 44, 52) : QColor(214, 222, 232));
        desk.setPalette(pal);
        auto *box = new QVBoxLayout(&desk);
        box->setContentsMargins(0, 0, 0, 0);
        auto *shown = new NotchAlertView(&alerts, context);
        box->addWidget(shown);
        // The steps depend on their order. The first shapeRect() starts the motions at the present
        // time, moving the clock by 1.5 seconds lets them finish, and the second one then gives
        // the final height for the picture. The clock stays advanced afterwards.
        desk.resize(480, 400);
        shown->shapeRect();
        clock += 1.5;
        desk.resize(480, std::max(90, int(shown->shapeRect().height()) + 24));
        return test::renderToGallery(&desk, name + (dark ? "-dark" : "-light"));
    }

    NotchAlerts alerts;
    NotchViewContext context;
    // Borrowed from the controller; set each time the makePanel hook runs.
    NotchPanelWindow *window = nullptr;
    bool notched = false;
    // In seconds, the unit the fade checks count in; the starting value has no meaning of its own.
    double clock = 100;
    QList<NotchButton> buttons{NotchButton::read, NotchButton::archive};
    QHash<QString, QString> codes;
    QStringList copied;
};

// Checks the window's place and flags, then that painting reports the shape's size to the
// controller and cuts the window's mask down to about that shape.
TEST_F(NotchViewTest, ThePanelHangsAtTheTopCentreAndTakesClicksOnlyOnItsShape)
{
    mail(2);
    ASSERT_TRUE(window);
    // Centred on a screen 1440 wide: (1440 - 448) / 2 = 496.
    EXPECT_EQ(window->frame(), QRect(496, 0, 448, 468));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(alerts.state(), State::toast);
    EXPECT_EQ(view()->elementNames(), QStringList{"toast:m1"});
    alerts.expand();
    // The open shape is narrower than its window by 28, so a strip at the sides must let clicks
    // through.
    EXPECT_EQ(view()->shapeRect().width(), 420);
    window->resize(window->frame().size());
    // grab() paints at once, without waiting for the window to be exposed. The controller's
    // shapeSize is expected to match the shape after that paint.
    window->view()->grab();
    EXPECT_EQ(alerts.shapeSize, view()->shapeRect().size());
    // The mask is read after another round of events. It must cover the shape, rounded outwards to
    // whole pixels, and still be lower than the window; otherwise clicks below the shape would be
    // caught by an invisible area.
    QApplication::processEvents();
    EXPECT_TRUE(window->mask().boundingRect().contains(view()->shapeRect().toAlignedRect()));
    EXPECT_LT(window->mask().boundingRect().height(), window->height());
}

// Follows one message's row of action buttons from normal to confirmed, then checks confirmations
// that belong to something else.
TEST_F(NotchViewTest, ActionButtonsFadeAndStopOnceAnActionIsConfirmed)
{
    using Look = NotchButtonStyle::Look;
    mail(1);
    alerts.expand();
    // A copy, since the controller may change its list once an action has been confirmed.
    const NotchMessage m = alerts.alert().messages.first();
    // Reduces each button to look, prominence and whether it can be pressed, computed anew on each
    // call, so the same lambda serves before and after the press.
    auto looks = [&] {
        QList<std::tuple<Look, bool, bool>> out;
        for (const NotchActionsRow::Button &b : NotchActionsRow::buttons(alerts, m))
            out.append({b.style.look, b.style.prominent, b.enabled});
        return out;
    };
    using T = std::tuple<Look, bool, bool>;
    EXPECT_EQ(looks(), (QList<T>{{Look::normal, true, true}, {Look::normal, false, true}, {Look::normal, false, true},
                                 {Look::normal, false, true}}));
    EXPECT_EQ(view()->elementNames().mid(1, 4), (QStringList{"Reply", "Read", "Archive", "Delete"}));
    ASSERT_TRUE(view()->press("Archive"));
    // The pressed button takes the done look and the others fade. Reply also gives up its
    // prominence, and none can be pressed, so a second action cannot follow the first.
    EXPECT_EQ(looks(), (QList<T>{{Look::faded, false, false}, {Look::faded, false, false}, {Look::done, false, false},
                                 {Look::faded, false, false}}));
    EXPECT_FALSE(view()->press("Delete"));
    closeFully();

    // Another message's confirmation, or a copied code, fades this row without a tick.
    mail(1);
    alerts.expand();
    // The messages on show have the id m1. A confirmation for "other" and one for a copied code
    // both concern something else, so no button may claim the tick, yet the row is locked all the
    // same.
    for (const NotchConfirmation &c : {NotchConfirmation::done(NotchAction::archive, "other"), NotchConfirmation::copied()}) {
        alerts.confirm(c);
        for (const NotchActionsRow::Button &b : NotchActionsRow::buttons(alerts, alerts.alert().messages.first())) {
            EXPECT_EQ(b.style.look, Look::faded);
            EXPECT_FALSE(b.enabled);
        }
    }
}

// Walks through a list of three: what stands at the end of a row, which circles hovering brings,
// how a confirmed row leaves, and how a row opens.
TEST_F(NotchViewTest, ListRowsShowTheirTrailingPieceAndOpenInPlace)
{
    QList<std::optional<QString>> opened;
    alerts.hooks.onOpen = [&](const std::optional<QString> &id, const QString &) { opened << id; };
    codes.insert("m3", "884213");
    mail(3);
    alerts.expand();
    NotchAlertView *v = view();
    using Tr = NotchListRow::Trailing;
    const QList<NotchMessage> rows = alerts.alert().messages;
    // By precedence: a row shows its time, hovering replaces that with the circles, and a message
    // with a code keeps its pill in either case.
    EXPECT_EQ(NotchListRow::trailing(alerts, rows.at(0), false), Tr::time);
    EXPECT_EQ(NotchListRow::trailing(alerts, rows.at(0), true), Tr::circles);
    // The code pill wins over hovering.
    EXPECT_EQ(NotchListRow::trailing(alerts, rows.at(2), true), Tr::code);
    EXPECT_EQ(v->tooltip("code:m3"), "Copy Code");

    // Circles by the setting: the read one only for unread mail.
    const struct {
        QList<NotchButton> setting;
        QString row;
        QStringList circles;
    } hovers[] = {
        {{NotchButton::read, NotchButton::archive}, "m1", {"circle:Read:m1", "circle:Archive:m1"}},
        {{NotchButton::read, NotchButton::archive}, "m2", {"circle:Archive:m2"}},
        {{NotchButton::delete_, NotchButton::delete_}, "m1", {"circle:Delete:m1"}},
        {{NotchButton::none, NotchButton::none}, "m1", {}},
    };
    // The setting is changed with the panel already up, and the new circles must appear on the
    // next hover. The same button set twice gives one circle, and m2, which is read, gets no read
    // circle.
    for (const auto &h : hovers) {
        buttons = h.setting;
        v->hoverRow(h.row);
        QStringList circles = v->elementNames().filter("circle:");
        EXPECT_EQ(circles, h.circles) << h.row.toStdString();
    }
    buttons = {NotchButton::read, NotchButton::archive};
    v->hoverRow("m1");
    EXPECT_EQ(v->tooltip("circle:Archive:m1"), "Archive");
    ASSERT_TRUE(v->press("circle:Read:m1"));
    // Confirmed: the circles stay with the pointer gone, all disabled.
    v->hoverRow(std::nullopt);
    EXPECT_EQ(v->elementNames().filter("circle:"), (QStringList{"circle:Read:m1", "circle:Archive:m1"}));
    EXPECT_FALSE(v->isElementEnabled("circle:Archive:m1"));
    // The confirmation ends after a real delay, not by the test's clock. The message marked as
    // read then leaves the list, which goes from three to two.
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.confirmed(); }));
    EXPECT_EQ(alerts.alert().messages.size(), 2);

    // A first click opens the row in place, the Open pill a second time opens the message.
    ASSERT_TRUE(v->press("row:m2"));
    EXPECT_EQ(alerts.openRow(), "m2");
    EXPECT_TRUE(v->elementNames().contains("open:m2"));
    EXPECT_EQ(v->tooltip("open:m2"), "Open in Quillbox");
    EXPECT_TRUE(v->elementNames().contains("Reply"));
    EXPECT_FALSE(v->replyField()->isHidden());
    // The name comes from the contacts hook, not from the message, where the sender is "Bo Chen".
    EXPECT_EQ(v->replyField()->placeholderText(), "Quick reply to Bo (Finance)…");
    ASSERT_TRUE(v->press("row:m2"));
    EXPECT_EQ(opened, (QList<std::optional<QString>>{QString("m2")}));
    EXPECT_EQ(alerts.state(), State::closed);
}

// Presses the elements that lead into the program: a list's footer in its two forms and the
// activity row. A press on the "more" footer and on the activity row must also close the panel.
TEST_F(NotchViewTest, TheFooterAndTheActivityRowLeadOnAndClose)
{
    QList<std::pair<std::optional<QString>, QString>> opened;
    int activities = 0, apps = 0;
    alerts.hooks.onOpen = [&](const std::optional<QString> &id, const QString &folder) { opened.append({id, folder}); };
    alerts.hooks.onOpenActivity = [&] { ++activities; };
    alerts.hooks.onShowApp = [&] { ++apps; };
    // Built here because mail() has just three samples; five messages leave two behind the three
    // visible rows.
    QList<NotchMessage> five;
    for (int i = 0; i < 5; ++i)
        five << message(QString("n%1").arg(i), "Ann Lee", "s", "", i);
    alerts.showMail(five);
    settle();
    alerts.expand();
    EXPECT_EQ(view()->elementNames().filter("row:").size(), 3);
    ASSERT_TRUE(view()->press("2 more in the inbox"));
    // No message id is passed, just the folder, which tells the receiver to show the inbox and not
    // one message.
    EXPECT_EQ(opened, (QList<std::pair<std::optional<QString>, QString>>{{std::nullopt, "acc/INBOX"}}));
    EXPECT_EQ(alerts.state(), State::closed);
    closeFully();

    // Recent mail is not an arrival, so the alert is set directly and the panel opened by hand,
    // without a toast first.
    NotchAlert recent;
    recent.isRecent = true;
    recent.messages = five.mid(0, 3);
    recent.count = 3;
    alerts.setAlert(recent);
    alerts.show(State::open, NotchGeometry(alerts.hooks.screens().first()));
    settle();
    ASSERT_TRUE(view()->press("Open Quillbox"));
    EXPECT_EQ(apps, 1);
    closeFully();

    NotchActivity event;
    event.line = "Someone opened “Plans”";
    alerts.showActivity(event);
    settle();
    ASSERT_TRUE(view()->press("activity"));
    EXPECT_EQ(activities, 1);
    EXPECT_EQ(alerts.state(), State::closed);
}

// Elements that go are kept for a short while by the view as leaving ones, with an opacity that
// follows the test's clock. They can be seen but are no longer in elementNames() and cannot be
// pressed.
TEST_F(NotchViewTest, ARowThatLeavesAndTheContentOfAClosingPanelFadeWhereTheyWere)
{
    // An empty result means that the element is not fading, either because it is still present or
    // because it has gone completely; that differs from an opacity of 0.
    const auto fading = [this](const QString &name) -> std::optional<double> {
        for (const auto &[n, opacity] : view()->leavingElements())
            if (n == name)
                return opacity;
        return std::nullopt;
    };
    mail(3);
    alerts.expand();
    settle();
    // Lets everything from the step from toast to open finish, so that the fades measured below
    // are not mixed with it.
    clock += 1.5;
    view()->grab();
    EXPECT_TRUE(view()->leavingElements().isEmpty()) << "toast to open: the toast row left already";

    // m2 is read elsewhere: its row fades out over 0.2 s; the others stay.
    alerts.refreshList({{"m1", "acc/INBOX"}, {"m3", "acc/INBOX"}}, {"acc/INBOX"});
    EXPECT_FALSE(view()->elementNames().contains("row:m2"));
    EXPECT_EQ(fading("row:m2"), 1.0);
    EXPECT_FALSE(fading("row:m1"));
    // At 0.1 of 0.2 seconds the opacity is strictly between 0 and 1; another 0.15 makes 0.25, past
    // the end, and the element is gone.
    clock += 0.1;
    ASSERT_TRUE(fading("row:m2"));
    EXPECT_GT(*fading("row:m2"), 0);
    EXPECT_LT(*fading("row:m2"), 1);
    clock += 0.15;
    EXPECT_FALSE(fading("row:m2"));

    // Closing: the whole list fades in 0.1 s and takes no clicks meanwhile.
    alerts.close();
    EXPECT_TRUE(view()->elementNames().isEmpty());
    EXPECT_EQ(fading("row:m1"), 1.0);
    EXPECT_FALSE(view()->press("row:m1"));
    // Half of the 0.1 seconds has passed. With a linear fade the opacity would be 0.5, so a value
    // above that shows the slow start; 0.06 more takes the time to 0.11, beyond the end.
    clock += 0.05;
    ASSERT_TRUE(fading("row:m3"));
    EXPECT_GT(*fading("row:m3"), 0.5) << "easing in: slow at first";
    clock += 0.06;
    EXPECT_TRUE(view()->leavingElements().isEmpty());
}

// Sends real key events to the reply field under each combination of settings, then checks that
// Escape drops a draft.
TEST_F(NotchViewTest, TheQuickReplyKeysFollowTheReturnSetting)
{
    QStringList sent;
    // A coroutine: its text and message are taken by value and so live in the coroutine's frame.
    // It returns a send that waits for 10 seconds, which is what puts the sending bar with its
    // Undo on show.
    alerts.hooks.onQuickReply = [&](QString text, NotchMessage m, std::function<void()>)
        -> QCoro::Task<std::optional<NotchAlerts::WaitingSend>> {
        sent << m.id + ": " + text;
        co_return NotchAlerts::WaitingSend{QUuid::createUuid(), "Ann Lee", Date::now(), 10};
    };
    // Without the program's state the setting is ignored and Return sends. With it, the setting
    // decides between Return and Control with Return, and the other combination must send nothing.
    const struct {
        bool hasAppState;
        bool returnSends;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    } keys[] = {
        {false, false, Qt::NoModifier, true},
        {false, false, Qt::ControlModifier, false},
        {true, true, Qt::NoModifier, true},
        {true, true, Qt::ControlModifier, false},
        {true, false, Qt::NoModifier, false},
        {true, false, Qt::ControlModifier, true},
    };
    for (const auto &k : keys) {
        context.hasAppState = k.hasAppState;
        // `k` is captured by value because `context` belongs to the fixture and outlives this turn
        // of the loop.
        context.returnSendsQuickReply = [k] { return k.returnSends; };
        window = nullptr;
        // Each case gets its own controller, so no draft or pending send carries over. The hooks
        // are copied from the fixture, which is why onQuickReply is set before the loop.
        NotchAlerts fresh;
        fresh.hooks = alerts.hooks;
        NotchAlertView v(&fresh, context);
        v.resize(448, 468);
        // Emptied so that the controller makes no panel window of its own; the view `v` above
        // stands in for it. `v` is declared after `fresh` and is therefore destroyed first, while
        // its controller still exists.
        fresh.hooks.makePanel = {};
        fresh.show(State::open, NotchGeometry(fresh.hooks.screens().first()));
        NotchAlert a;
        a.messages = {message("m1", "Ann Lee", "Lunch", "At one?", 1)};
        a.count = 1;
        fresh.setAlert(a);
        settle();
        ASSERT_FALSE(v.replyField()->isHidden());
        EXPECT_FALSE(v.isElementEnabled("Send"));
        // Spaces and line breaks alone do not count as text, so Send stays disabled just as for an
        // empty field.
        fresh.setReply("m1", "  \n ");
        EXPECT_FALSE(v.isElementEnabled("Send"));
        fresh.setReply("m1", "See you");
        EXPECT_TRUE(v.isElementEnabled("Send"));
        sent.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, k.modifiers);
        QApplication::sendEvent(v.replyField(), &press);
        // Sending runs through the coroutine, so the outcome is read once it has finished. Where
        // the key sends nothing, the condition should hold at once.
        ASSERT_TRUE(test::waitUntil([&] { return !fresh.isStartingReply(); }));
        EXPECT_EQ(sent.size(), k.sends ? 1 : 0) << k.hasAppState << k.returnSends << int(k.modifiers);
        if (k.sends) {
            // This message's field gives way to its sending bar.
            EXPECT_TRUE(v.replyField()->isHidden());
            EXPECT_TRUE(v.elementNames().contains("Undo"));
        }
    }

    // Escape discards the text; focus marks the controller as typing.
    mail(1);
    alerts.expand();
    QLineEdit *field = view()->replyField();
    window->show();
    window->activateWindow();
    field->setFocus();
    QApplication::processEvents();
    // Whether the window really gets the focus depends on the platform the tests run on, so typing
    // is checked just when it did.
    if (field->hasFocus()) {
        EXPECT_TRUE(alerts.isTyping());
    }
    alerts.setReply("m1", "Draft");
    // Handed straight to the field, so this part works without focus. The text must vanish from
    // both the controller and the field, and typing must end, or the panel would go on being
    // treated as in use.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escape);
    EXPECT_EQ(alerts.replies().value("m1"), "");
    EXPECT_FALSE(alerts.isTyping());
    EXPECT_EQ(field->text(), "");
}

// Tries drops at points worked out from the shape: on a mail toast, outside the shape, on the box
// and on a person. The target reported while dragging and the one used on dropping must agree.
TEST_F(NotchViewTest, FilesDropOnAPersonOrTheZoneAndNowhereElse)
{
    QList<std::pair<QList<QUrl>, std::optional<MailAddress>>> dropped;
    alerts.hooks.onDrop = [&](const QList<QUrl> &files, const std::optional<MailAddress> &person) {
        dropped.append({files, person});
    };
    const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a.pdf"), QUrl::fromLocalFile("/tmp/b.png")};
    mail(1);
    NotchAlertView *v = view();
    v->resize(448, 468);
    // A mail toast is no drop zone, so files are refused and the return value is false.
    EXPECT_FALSE(v->dropAt(v->shapeRect().center(), files));
    closeFully();

    // The people are set before the zone is shown. The second has no name, so that one is labelled
    // by address.
    alerts.recentPeople = {{"Ann Lee", "ann@example.com"}, {"", "bo@example.com"}};
    NotchAlert zone;
    zone.isDropZone = true;
    alerts.setAlert(zone);
    alerts.show(State::open, NotchGeometry(alerts.hooks.screens().first()));
    settle();
    v->resize(448, 468);
    const QRectF shape = v->shapeRect();
    const QPointF box(shape.center().x(), shape.top() + 50);
    EXPECT_EQ(v->dropTargetAt(box), NotchAlerts::DropTarget::zone());
    EXPECT_EQ(v->dropTargetAt(QPointF(2, 2)), std::nullopt);
    // Over a person: that person only; leaving the person after entering the zone keeps the zone.
    const QPointF person(shape.center().x() - 45, shape.bottom() - 40);
    ASSERT_EQ(v->dropTargetAt(person), NotchAlerts::DropTarget{"ann@example.com"});
    v->dragMovedTo(person);
    EXPECT_EQ(alerts.dropTarget(), NotchAlerts::DropTarget{"ann@example.com"});
    v->dragMovedTo(box);
    EXPECT_EQ(alerts.dropTarget(), NotchAlerts::DropTarget::zone());
    // Nothing usable dropped: the target clears and the zone stays.
    EXPECT_TRUE(v->dropAt(box, {}));
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_FALSE(alerts.dropTarget());
    EXPECT_EQ(alerts.state(), State::open);
    EXPECT_TRUE(v->dropAt(person, files));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.first().first, files);
    // The receiver gets the person with the name, although the target itself holds just the
    // address.
    EXPECT_EQ(dropped.first().second, (MailAddress{"Ann Lee", "ann@example.com"}));
    EXPECT_FALSE(alerts.dropTarget());
}

// Checks the three ways out of a login code: typing it into another program, copying it, and
// opening a link. The hooks record copies and links, so neither the clipboard nor a browser is
// touched.
TEST_F(NotchViewTest, TheCodeViewCopiesFillsAndOpensLinks)
{
    QList<QUrl> links;
    alerts.hooks.openLink = [&](const QUrl &u) { links << u; };
    alerts.showLoginCode(LoginCodeArrival{"c1", {QString("493021"), QUrl("https://bank.example/in"), false},
                                          "Northwind Bank", Date(1), "alerts@northwind.example"});
    settle();
    // Used across both closeFully() calls below, so this test needs the controller to keep its
    // panel and show it again, not make a new one.
    NotchAlertView *v = view();
    // The arrival has both a code and a link; the code takes the view, and no link element is
    // offered.
    EXPECT_EQ(v->elementNames(), (QStringList{"Fill", "code", "Copy"}));
    EXPECT_EQ(v->tooltip("Fill"), "Fill: type it into the code field in front");
    // No way to type into another program here: the view says so.
    ASSERT_TRUE(v->press("Fill"));
    ASSERT_TRUE(alerts.confirmed());
    EXPECT_EQ(alerts.confirmed()->kind, NotchConfirmation::Kind::fillFailed);
    closeFully();
    alerts.showLoginCode(LoginCodeArrival{"c1", {QString("493021"), QUrl("https://bank.example/in"), false},
                                          "Northwind Bank", Date(1), "alerts@northwind.example"});
    settle();
    // A press on the code itself copies it. The link in the same arrival must stay unopened, which
    // `links` confirms.
    ASSERT_TRUE(v->press("code"));
    EXPECT_EQ(copied, QStringList{"493021"});
    EXPECT_TRUE(links.isEmpty());
    EXPECT_EQ(NotchCodeView::status(*alerts.confirmed(), *alerts.alert().loginCode), "Copied");
    closeFully();
    // No code this time, so the link is the sole element and a press on it does go to openLink.
    alerts.showLoginCode(LoginCodeArrival{"c2", {std::nullopt, QUrl("https://site.example/confirm"), true}, "Site",
                                          Date(1), "no-reply@site.example"});
    settle();
    EXPECT_EQ(v->elementNames(), QStringList{"link"});
    EXPECT_EQ(v->tooltip("link"), "Open in your browser");
    ASSERT_TRUE(v->press("link"));
    EXPECT_EQ(links, QList<QUrl>{QUrl("https://site.example/confirm")});
}

// Renders each state of the panel in light and dark. Besides producing the pictures it fails when
// one cannot be rendered, as picture() then returns an empty name. closeFully() between the alerts
// keeps one state from showing up in the next picture.
TEST_F(NotchViewTest, Gallery)
{
    for (bool dark : {false, true}) {
        for (bool notch : {true, false}) {
            closeFully();
            // Set between closing and showing, because the screens hook reads it when the geometry
            // is made.
            notched = notch;
            alerts.show(State::closed, NotchGeometry(alerts.hooks.screens().first()));
            settle();
            EXPECT_FALSE(picture(notch ? "notch-closed" : "notch-closed-no-notch", dark).isEmpty());
        }
        closeFully();
        notched = true;
        mail(1);
        EXPECT_FALSE(picture("notch-toast-notch", dark).isEmpty());
        notched = false;
        closeFully();
        mail(3);
        EXPECT_FALSE(picture("notch-toast-more", dark).isEmpty());
        alerts.expand();
        EXPECT_FALSE(picture("notch-open-list", dark).isEmpty());
        // Added after the plain list has been drawn, so the code pill shows in the quick reply and
        // sending pictures but not in that one. It is cleared again before the card.
        codes.insert("m3", "884213");
        alerts.tapRow(alerts.alert().messages.at(1));
        alerts.setReply("m2", "Thanks, I'll look tonight");
        EXPECT_FALSE(picture("notch-quick-reply", dark).isEmpty());
        // Began four seconds ago out of ten, so the bar is drawn about 0.4 full. It uses the real
        // time, not the fixture's clock. Naming m2 as the message replied to keeps the send inside
        // that row.
        alerts.startSending({QUuid::createUuid(), "Bo Chen", Date::fromSecondsSince1970(Date::now().secondsSince1970() - 4),
                             10, QString("m2"), QString("Thanks"), NotchSending::Stage::waiting});
        EXPECT_FALSE(picture("notch-sending-bar", dark).isEmpty());
        codes.clear();
        closeFully();
        mail(1);
        alerts.expand();
        EXPECT_FALSE(picture("notch-card", dark).isEmpty());
        // Drawn while the confirmation still stands, to catch the tick on the archive button.
        alerts.perform(NotchAction::archive, alerts.alert().messages.first());
        EXPECT_FALSE(picture("notch-card-archived", dark).isEmpty());
        closeFully();

        alerts.showLoginCode(LoginCodeArrival{"c1", {QString("493021"), std::nullopt, false}, "Northwind Bank", Date(1),
                                              "alerts@northwind.example"});
        settle();
        EXPECT_FALSE(picture("notch-code", dark).isEmpty());
        alerts.copyCode();
        EXPECT_FALSE(picture("notch-code-copied", dark).isEmpty());
        closeFully();
        alerts.showLoginCode(LoginCodeArrival{"c2", {std::nullopt, QUrl("https://site.example/c"), true}, "Site", Date(1),
                                              "no-reply@site.example"});
        settle();
        EXPECT_FALSE(picture("notch-code-link", dark).isEmpty());
        closeFully();

        // No message is named as replied to, so this send takes over the whole view, unlike the
        // bar above.
        alerts.showSending({QUuid::createUuid(), "Ann Lee, Bo Chen", Date::now(), 10});
        settle();
        EXPECT_FALSE(picture("notch-sending", dark).isEmpty());
        closeFully();

        NotchActivity event;
        event.who = MailAddress{"Ann Lee", "ann@example.com"};
        event.line = "Ann Lee opened “Quarterly figures”";
        event.more = 2;
        alerts.showActivity(event);
        settle();
        EXPECT_FALSE(picture("notch-activity", dark).isEmpty());
        closeFully();

        // The third person has no name, so the picture also covers an address used as a label.
        alerts.recentPeople = {{"Ann Lee", "ann@example.com"}, {"Bo Chen", "bo@example.com"}, {"", "cara@example.com"}};
        NotchAlert zone;
        zone.isDropZone = true;
        alerts.setAlert(zone);
        alerts.show(State::open, NotchGeometry(alerts.hooks.screens().first()));
        settle();
        EXPECT_FALSE(picture("notch-drop-zone", dark).isEmpty());
        alerts.setDropTarget({"bo@example.com"}, true);
        EXPECT_FALSE(picture("notch-drop-person", dark).isEmpty());
        closeFully();

        // Marked as recent but without messages: opened like this, the panel has nothing to list
        // and shows the empty inbox.
        NotchAlert empty;
        empty.isRecent = true;
        alerts.setAlert(empty);
        alerts.show(State::open, NotchGeometry(alerts.hooks.screens().first()));
        settle();
        EXPECT_FALSE(picture("notch-inbox-zero", dark).isEmpty());
        closeFully();
    }
}

// Fixture for the notes on the desktop, with settings kept in a temporary file. A test imitates a
// restart by making a second DesktopNotes, or a DesktopNoteBoard, on the same `defaults` and
// looking at what comes back.
class DesktopNotesTest : public ::testing::Test {
protected:
    // Declared before `defaults`, whose path lies in it, so the directory is made first and
    // removed last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};

    // Messages from here differ in their id alone, so a test that pins two ids gets cards with the
    // same sender and text.
    MailMessage mailMessage(const QString &id)
    {
        MailMessageFields f(id, "acc");
        f.folderID = "acc/INBOX";
        f.from = MailAddress("Ann Lee", "ann@example.com");
        f.subject = "Lunch on Friday?";
        f.snippet = "Shall we try the new place by the river at one? I can book a table.";
        f.messageID = "<lunch@example.com>";
        f.date = Date::fromDateTime(QDateTime(QDate(2026, 3, 12), QTime(12, 5)));
        return MailMessage(f);
    }
};

// Works out the grid by numbers. Slots are 264 by 150, with 24 to the screen's edges and 14
// between slots.
TEST_F(DesktopNotesTest, FreeSlotsFillColumnsFromTheTopRightAndTheLastResortIsTheFirst)
{
    const QRectF v(0, 0, 1000, 500);
    const QSizeF slot(264, 150);
    // The first slot: x = 1000 - 264 - 24 = 712, y = 24.
    EXPECT_EQ(DesktopNotes::freeTopLeft({}, slot, v), QPointF(712, 24));
    // The note there is 120 high, but the next place goes by the slot's height: 24 + 150 + 14 =
    // 188, not by where the note ends.
    EXPECT_EQ(DesktopNotes::freeTopLeft({QRectF(712, 24, 264, 120)}, slot, v), QPointF(712, 188));
    // A full column: the next one to the left.
    const QList<QRectF> column{QRectF(712, 24, 264, 150), QRectF(712, 188, 264, 150), QRectF(712, 352, 264, 150)};
    EXPECT_EQ(DesktopNotes::freeTopLeft(column, slot, v), QPointF(434, 24));
    // A screen too small for one slot still has one.
    EXPECT_EQ(DesktopNotes::freeTopLeft({QRectF(0, 0, 200, 100)}, slot, QRectF(0, 0, 200, 100)), QPointF(-88, 24));
}

// Pins a message and a note, changes them, then lets the first DesktopNotes go and restores a
// second from the same settings.
TEST_F(DesktopNotesTest, PinnedNotesComeBackWhereTheyWereOrSomewhereOnScreenAndGoWhenRemoved)
{
    const QList<QRectF> screen{QRectF(0, 0, 1440, 900)};
    QUuid first;
    {
        DesktopNotes notes(defaults);
        notes.visibleFrames = [&] { return screen; };
        notes.pinMessage(mailMessage("m1"));
        notes.pinMessage(mailMessage("m1")); // already there: brought forward
        ASSERT_EQ(notes.windowCount(), 1);
        first = notes.board().notes.first().id;
        // The same grid on the wider screen: 1440 - 264 - 24 = 1152, and the second card one slot
        // lower at 188.
        EXPECT_EQ(notes.board().notes.first().topLeft, QPointF(1152, 24));
        notes.pinNote("n1", "Packing list", "Passport, charger", Date(5));
        EXPECT_EQ(notes.board().notes.at(1).topLeft, QPointF(1152, 188));
        // Dragged off every screen; the next start puts it back.
        notes.window(first)->move(5000, 5000);
        notes.moved(first);
        notes.changeAppearance(first, DesktopNote::Appearance::dark);
        notes.setHidden(true);
        EXPECT_FALSE(notes.window(first)->isVisible());
    }
    // The first object ended with the block above, so what is restored can come from the stored
    // settings alone.
    DesktopNotes again(defaults);
    again.visibleFrames = [&] { return screen; };
    again.restore();
    ASSERT_EQ(again.windowCount(), 2);
    const DesktopNote restored = again.board().notes.first();
    EXPECT_EQ(restored.appearance, DesktopNote::Appearance::dark);
    // The stored place was 5000, 5000, so being on the screen proves that restore() corrected it;
    // the window must stand at the corrected place as well.
    EXPECT_TRUE(screen.first().contains(restored.topLeft));
    EXPECT_EQ(again.window(first)->pos(), restored.topLeft.toPoint());

    QList<DesktopNote> opened;
    again.onOpen = [&](const DesktopNote &n) { opened << n; };
    again.open(first);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().messageID, "m1");
    // Two ways to go: a note is unpinned by its own id, a card is removed by the id it has on the
    // board. Both must also reach the stored board, or the cards would return at the next start.
    again.unpinNote("n1");
    again.remove(first);
    EXPECT_EQ(again.windowCount(), 0);
    EXPECT_TRUE(DesktopNoteBoard(defaults).notes.isEmpty());
}

// Sends mouse events to one card and checks what each gesture does to the window, to the board and
// to the stored settings.
TEST_F(DesktopNotesTest, ACardOpensOnAClickDragsAfterThreePointsAndCyclesItsLook)
{
    DesktopNotes notes(defaults);
    notes.visibleFrames = [] { return QList<QRectF>{QRectF(0, 0, 1440, 900)}; };
    QList<DesktopNote> opened;
    notes.onOpen = [&](const DesktopNote &n) { opened << n; };
    notes.pinMessage(mailMessage("m1"));
    const QUuid id = notes.board().notes.first().id;
    DesktopNoteWindow *w = notes.window(id);
    ASSERT_TRUE(w);
    // Pinned: lifted above the other windows a moment, then back below them.
    EXPECT_TRUE(w->isLifted());
    // The lift ends after a real delay. The opacity is checked as well, so that the card is not
    // left half faded by the change.
    ASSERT_TRUE(test::waitUntil([&] { return !w->isLifted(); }));
    EXPECT_EQ(w->windowOpacity(), 1);

    // Hidden while lifted (the lock came on), it comes back below the other windows.
    notes.pinMessage(mailMessage("m1"));
    EXPECT_TRUE(w->isLifted());
    // Called twice on purpose: hiding what is hidden already must change nothing, and one
    // setHidden(false) has to bring the card back.
    notes.setHidden(true);
    notes.setHidden(true);
    EXPECT_FALSE(w->isVisible());
    notes.setHidden(false);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isLifted());
    EXPECT_EQ(notes.windowCount(), 1);

    const QPoint start = w->pos();
    // The global point is worked out from where the card stands at that moment. After a drag the
    // release therefore maps to a different point than the move did, and it must not shift the
    // card a second time.
    auto mouse = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // A move of 2 is still a click and leaves the card in place; a move of 40 by 25 is a drag,
    // which shifts the card by exactly that and opens nothing.
    const struct {
        QPoint by;
        bool opens;
    } gestures[] = {{{2, 0}, true}, {{0, 0}, true}, {{40, 25}, false}};
    for (const auto &g : gestures) {
        const QPoint from(100, 100);
        const QPoint was = w->pos();
        opened.clear();
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, from + g.by, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from + g.by, Qt::NoButton);
        EXPECT_EQ(opened.size(), g.opens ? 1 : 0);
        EXPECT_EQ(w->pos(), g.opens ? was : was + g.by);
    }
    // The two clicks moved nothing, so the board's place differs from the start by the one drag.
    EXPECT_EQ(notes.board().notes.first().topLeft, QPointF(start + QPoint(40, 25)));

    // Pointing at it: three presses of the look button go light, dark, system.
    w->setHovered(true);
    QList<DesktopNote::Appearance> looks;
    for (int i = 0; i < 3; ++i) {
        const QPoint at = w->lookButtonRect().center().toPoint();
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        looks << w->look();
    }
    using A = DesktopNote::Appearance;
    EXPECT_EQ(looks, (QList<A>{A::light, A::dark, A::system}));
    // Following the system is stored as no appearance at all, not as a value of its own.
    EXPECT_EQ(DesktopNoteBoard(defaults).notes.first().appearance, std::nullopt);
    // Removing closes the card's window, so `w` must not be used after the release.
    const QPoint remove = w->removeButtonRect().center().toPoint();
    mouse(QEvent::MouseButtonPress, remove, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, remove, Qt::NoButton);
    EXPECT_EQ(notes.windowCount(), 0);
    EXPECT_TRUE(DesktopNoteBoard(defaults).notes.isEmpty());
}

// The title is taken from the contact's name first, then the sender's name, then the address.
TEST_F(DesktopNotesTest, ACardNamesItsSenderAsTheContactBookDoes)
{
    DesktopNote n = DesktopNote::fromMessage(mailMessage("m1"), {0, 0});
    const struct {
        MailAddress from;
        std::optional<QString> contact;
        QString title;
    } cases[] = {
        {{"Ann Lee", "ann@example.com"}, QString("Annie (Design)"), "Annie (Design)"},
        {{"Ann Lee", "ann@example.com"}, std::nullopt, "Ann Lee"},
        {{"", "ann@example.com"}, std::nullopt, "ann@example.com"},
    };
    for (const auto &c : cases) {
        n.from = c.from;
        DesktopNoteWindow w(n);
        // Set after the window has been made and still effective, because title() asks for the
        // name when it is called.
        w.contactName = [&](const QString &) { return c.contact; };
        EXPECT_EQ(w.title(), c.title);
    }
    // With a note id the same record counts as a note, and its title is the subject instead of the
    // sender.
    n.noteID = "n1";
    n.subject = "Packing list";
    EXPECT_EQ(DesktopNoteWindow(n).title(), "Packing list");
    // A note keeps room for four lines of text, however short.
    EXPECT_GT(DesktopNoteWindow(n).cardHeight(), 16 + 24 + 8 + 3 * QFontMetricsF(kitFont(12)).lineSpacing() + 16);
}

// A note's card shows the note as it stands now, follows its changes, and
// falls back on what was pinned once the note is gone.
TEST_F(DesktopNotesTest, ANoteCardShowsTheNoteAsItStandsNow)
{
    // `kept` plays the store of notes. Editing it and calling noteChanged() imitates a change made
    // elsewhere in the program.
    DesktopNotes notes(defaults);
    notes.visibleFrames = [] { return QList<QRectF>{QRectF(0, 0, 1440, 900)}; };
    QHash<QString, DesktopNote::Current> kept{{"n1", {"Packing list", "Passport, charger", Date(5)}}};
    // Empty once the note is gone, which is the sign for the card to go back to the title, text
    // and date it was pinned with.
    notes.currentNote = [&](const QString &id) -> std::optional<DesktopNote::Current> {
        const auto it = kept.constFind(id);
        return it == kept.constEnd() ? std::nullopt : std::optional(*it);
    };
    notes.pinNote("n1", "Packing list", "Passport, charger", Date(5));
    notes.pinMessage(mailMessage("m1"));
    DesktopNoteWindow *card = notes.window(notes.board().notes.first().id);
    DesktopNoteWindow *message = notes.window(notes.board().notes.at(1).id);
    ASSERT_TRUE(card && message);
    // Taken before the change, since the longer title and text below must not resize a card that
    // already has its place on the desktop.
    const int height = card->height();
    kept["n1"] = {"Packing list for Rome", "Passport, charger, adapter", Date(900)};
    notes.noteChanged("n1");
    EXPECT_EQ(card->title(), "Packing list for Rome");
    EXPECT_EQ(card->preview(), "Passport, charger, adapter");
    EXPECT_EQ(card->date(), Date(900));
    EXPECT_EQ(card->windowTitle(), "Packing list for Rome");
    EXPECT_EQ(card->height(), height) << "the height it was made with";
    EXPECT_EQ(message->title(), "Ann Lee") << "a message's card shows what was pinned";
    kept.remove("n1");
    notes.noteChanged("n1");
    // What was pinned was not overwritten by the later title and text, so it is still there to
    // fall back on.
    EXPECT_EQ(card->title(), "Packing list");
    EXPECT_EQ(card->preview(), "Passport, charger");
    EXPECT_EQ(card->date(), Date(5));
    // Restored cards look their notes up as they are made.
    kept["n1"] = {"Rome", "Tickets", Date(1000)};
    DesktopNotes again(defaults);
    // Has to be set before restore(), which looks the notes up while it makes the cards.
    again.currentNote = notes.currentNote;
    again.restore();
    ASSERT_EQ(again.windowCount(), 2);
    EXPECT_EQ(again.window(again.board().notes.first().id)->title(), "Rome");
}

// Draws a message card, at rest and pointed at, and a note card, in light and dark.
TEST_F(DesktopNotesTest, Gallery)
{
    for (const auto &[look, name] : {std::pair{DesktopNote::Appearance::light, QString("desktop-note-light")},
                                     std::pair{DesktopNote::Appearance::dark, QString("desktop-note-dark")}}) {
        DesktopNote n = DesktopNote::fromMessage(mailMessage("m1"), {0, 0});
        n.appearance = look;
        DesktopNoteWindow window(n);
        // Away from the pointer, which rests at the screen's corner.
        window.move(600, 400);
        // A card must fit the slot height of 150 that the placing of new notes counts on, or
        // neighbours in a column would overlap.
        EXPECT_LE(window.height(), 150);
        // A window made directly, without being pinned, is not lifted and belongs below the other
        // windows from the start.
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnBottomHint);
        EXPECT_FALSE(test::renderToGallery(&window, name).isEmpty());
        window.setHovered(true);
        EXPECT_FALSE(test::renderToGallery(&window, name + "-pointed-at").isEmpty());
        DesktopNote note = DesktopNote::fromNote("n1", "Packing list", "Passport, charger", Date::now(), {0, 0});
        note.appearance = look;
        DesktopNoteWindow noteWindow(note);
        noteWindow.move(600, 400);
        EXPECT_FALSE(test::renderToGallery(&noteWindow, name + "-note").isEmpty());
    }
}

} // namespace
} // namespace qb
