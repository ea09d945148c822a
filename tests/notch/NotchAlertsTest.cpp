// The panel's controller over a scheduler the test steps: its states, the
// timers that end a toast, a hover or a confirmation, and its placement.
#include "notch/NotchAlerts.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <map>

namespace qb {
namespace {

// Work runs only when the test moves time on.
class SteppedScheduler : public NotchScheduler {
public:
    // Seconds of the test's own clock. It stands still between calls to advance, so the results
    // don't depend on how fast the machine runs.
    double time = 0;
    // The due time is fixed here as now plus the delay. Even a delay of 0 only queues the work,
    // which is why the tests call advance(0) before they look at a newly shown panel. Handles
    // count up from 1, so 0 is not given out.
    Handle after(double seconds, std::function<void()> work) override
    {
        const Handle h = ++m_next;
        m_work.insert({h, {time + seconds, std::move(work)}});
        return h;
    }
    // A handle whose work has run or was cancelled before is no longer in the map, and erasing it
    // does nothing.
    void cancel(Handle h) override { m_work.erase(h); }
    double now() const override { return time; }
    // Runs everything due up to `seconds` from now, in order of time.
    void advance(double seconds)
    {
        // The end is fixed before any work runs. Work queued by other work still runs in the same
        // call if it falls due by then, so a timer of 0.4 s that queues one of 0.55 s has both
        // done by advance(1).
        const double until = time + seconds;
        for (;;) {
            auto next = m_work.end();
            // Picks the earliest entry that is due. The strict comparison keeps the lower handle
            // on a tie, so work for the same moment runs in the order it was queued. The small
            // tolerance absorbs rounding in sums such as 0.1 + 0.2.
            for (auto it = m_work.begin(); it != m_work.end(); ++it)
                if (it->second.first <= until + 1e-9 && (next == m_work.end() || it->second.first < next->second.first))
                    next = it;
            if (next == m_work.end())
                break;
            // The clock stands at the work's own due time while it runs, so now() and any new
            // delay count from there and not from the end of the step. The maximum keeps time from
            // going backwards.
            time = std::max(time, next->second.first);
            // Taken out of the map before it is called, because the work may itself queue or
            // cancel entries.
            auto work = std::move(next->second.second);
            m_work.erase(next);
            work();
        }
        time = until;
    }
    bool idle() const { return m_work.empty(); }

private:
    Handle m_next = 0;
    std::map<Handle, std::pair<double, std::function<void()>>> m_work;
};

// Stands in for a window and just records the last frame, visibility and key permission it was
// given, for the tests to read.
struct FakePanel : NotchPanel {
    QRect rect;
    bool visible = false;
    bool allowsKey = false;
    void setFrame(const QRect &frame) override { rect = frame; }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
    QRect frame() const override { return rect; }
    void setAllowsKey(bool allows) override { allowsKey = allows; }
};

// The date comes from the length of the ID: "bb" is dated 2 and so is newer than "a" at 1. IDs of
// equal length get the same date. Each message is unread and in "acc/INBOX" unless a test changes
// it.
NotchMessage message(const QString &id)
{
    NotchMessage m;
    m.id = id;
    m.folderID = "acc/INBOX";
    m.date = Date(double(id.size()));
    m.isUnread = true;
    return m;
}

// Puts the controller on a stepped clock, one made-up screen and recording panels. A test changes
// the pointer or the screens by assigning the member, then reports it with a call such as
// pointerMoved, and steps the clock to let the timers run.
class NotchAlertsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks read the members each time they are called, so a later assignment in a test is
        // seen without setting the hook again.
        alerts.hooks.screens = [this] { return screens; };
        alerts.hooks.pointer = [this] { return pointer; };
        alerts.hooks.makePanel = [this](NotchPanel::Kind kind) {
            auto p = std::make_unique<FakePanel>();
            // Ownership goes out with the returned pointer; the map keeps a plain pointer for
            // looking at the panel and must not delete it.
            panels[kind] = p.get();
            return p;
        };
        alerts.hooks.track = [this](const QString &e) { events << e; };
        // No view lays itself out here, so the size of the visible shape is given by hand for the
        // hover checks.
        alerts.shapeSize = {400, 80};
    }
    void newMail(const QString &id = "m1")
    {
        // Adds to a copy of the present content and sets it back, so two calls leave two messages.
        // It changes the content without presenting anything.
        NotchAlert a = alerts.alert();
        a.add({message(id)});
        alerts.setAlert(a);
    }
    // The pointer at a point of the visible shape of the current panel.
    QPointF overShape() const
    {
        // Needs a current panel, so call it after the toast is up. The point is centred and 10
        // below the top, inside the 400 by 80 shape.
        const QRect f = alerts.panel()->frame();
        return QPointF(f.center().x(), f.top() + 10);
    }

    // Declared before the controller, which takes its address, and so destroyed after it.
    SteppedScheduler clock;
    NotchAlerts alerts{&clock};
    // A plain screen: the usable area starts at 32, under a top bar, and the last value of 0 makes
    // it one without a notch.
    QList<NotchScreen> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 32, 1920, 1048), 0}};
    // Far from the top centre, so no hover starts until a test moves the pointer.
    QPointF pointer{1500, 900};
    std::map<NotchPanel::Kind, FakePanel *> panels;
    QStringList events;
};

TEST_F(NotchAlertsTest, AToastClosesAfterItsTimeWhichPresentingAgainRestartsAndOpenNeverTimesOut)
{
    newMail();
    alerts.present(6);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed); // the next turn of the loop
    clock.advance(0);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
    ASSERT_TRUE(panels.count(NotchPanel::Kind::screen));
    EXPECT_TRUE(panels[NotchPanel::Kind::screen]->visible);
    EXPECT_FALSE(panels[NotchPanel::Kind::screen]->allowsKey);

    // The second call comes at 4 s and moves the end from 6 s to 10 s. The checks fall at 9.9 s
    // and 10.1 s, on either side of it.
    clock.advance(4);
    alerts.present(6);
    clock.advance(5.9);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
    clock.advance(0.2);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    // The content goes with the panel, once the shape is back.
    EXPECT_FALSE(alerts.alert().isEmpty());
    // Passes the 0.55 s clean-up after the close, which hides the panel and empties the content.
    clock.advance(0.6);
    EXPECT_TRUE(alerts.alert().isEmpty());
    EXPECT_FALSE(panels[NotchPanel::Kind::screen]->visible);

    newMail();
    alerts.show(NotchAlerts::State::open, *NotchGeometry::current(screens, pointer));
    clock.advance(0);
    // Presenting while open must neither shrink the panel to a toast nor start a dismissal, hence
    // the long wait of 60 s.
    alerts.present(6);
    clock.advance(60);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);
    EXPECT_TRUE(panels[NotchPanel::Kind::screen]->allowsKey);
}

TEST_F(NotchAlertsTest, HoverOpensAMailToastButOnlyHoldsACodeToastWhichClosesWhenThePointerStaysAway)
{
    newMail();
    alerts.present(6);
    clock.advance(0);
    pointer = overShape();
    alerts.pointerMoved();
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);
    EXPECT_EQ(events, QStringList{"notch_opened"});
    // Away and back within 0.4 s: still open; away for good: closed.
    pointer = {1500, 900};
    alerts.pointerMoved();
    // Leaving starts the 0.4 s wait, and the return comes at 0.3 s. The full second after it
    // passes the old deadline, which shows that the return cancelled the close.
    clock.advance(0.3);
    pointer = overShape();
    alerts.pointerMoved();
    clock.advance(1);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);
    pointer = {1500, 900};
    alerts.pointerMoved();
    clock.advance(0.41);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    // Lets the clean-up finish, so that it can't empty the content set next.
    clock.advance(1);

    NotchAlert code;
    code.loginCode = LoginCodeArrival{"m2", {QString("123456"), std::nullopt, false}, "Bank", Date(1), "b@bank.example"};
    alerts.setAlert(code);
    alerts.present(6);
    clock.advance(0);
    pointer = overShape();
    alerts.pointerMoved();
    clock.advance(30); // the dismissal was cancelled by the hover
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
    pointer = {1500, 900};
    alerts.pointerMoved();
    clock.advance(0.41);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
}

TEST_F(NotchAlertsTest, ACloseThenPresentWithinTheCleanUpKeepsTheNewContent)
{
    newMail("m1");
    alerts.present(6);
    clock.advance(0);
    // The close plans a clean-up 0.55 s ahead, and the next message arrives before it. One second
    // later that moment has passed but the new 6 s toast has not, so both messages and the panel
    // must still be there.
    alerts.close();
    newMail("m22");
    alerts.present(6);
    clock.advance(1);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
    EXPECT_EQ(alerts.alert().messages.size(), 2);
    EXPECT_TRUE(panels[NotchPanel::Kind::screen]->visible);
}

TEST_F(NotchAlertsTest, NewsShownWithinTheCleanUpOfAClosedSendCarryNoneOfItsBar)
{
    // A send waiting and one just sent, each closed (the screens changed)
    // with its timers stopped, then news within the 0.55 s clean-up.
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled);
        const QUuid ticket = QUuid::createUuid();
        // Each pass uses a new ticket. The first leaves the send waiting, the second also finishes
        // it, so the clean-up is tried from both stages.
        alerts.showSending({ticket, "Ann", Date(1), 10});
        clock.advance(0);
        if (settled)
            alerts.finishSending(ticket, false);
        // Leftover reply text must go with the closed panel and not turn up under the news that
        // follows.
        alerts.setReply("m1", "half a thought");
        alerts.close();
        clock.advance(0.2);
        alerts.showMail({message("m1")});
        clock.advance(0);
        EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
        EXPECT_FALSE(alerts.sending());
        EXPECT_TRUE(alerts.replies().isEmpty());
        // Not held up by a send that is no longer on show: it times out.
        clock.advance(6.1);
        EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
        // Runs out the clean-up, so the next pass starts from an empty, closed panel.
        clock.advance(1);
    }
    // A new send shown within the clean-up keeps its own bar.
    alerts.showSending({QUuid::createUuid(), "Ann", Date(1), 10});
    clock.advance(0);
    alerts.close();
    const QUuid next = QUuid::createUuid();
    alerts.showSending({next, "Bo", Date(1), 10});
    // Past the first send's clean-up time, which must not take the second send's bar with it.
    clock.advance(1);
    ASSERT_TRUE(alerts.sending());
    EXPECT_EQ(alerts.sending()->ticket, next);
}

TEST(NotchPeople, TheDropZoneOffersRecentRecipientsOnceEachNeverTheUsersOwn)
{
    // Of six entries two remain. One can't be parsed, two are the user's own, one of them in other
    // capitals, and the second Ann differs from the first only in case and in having no name.
    const QStringList recent{"\"Ann Lee\" <Ann@Example.com>", "me@home.example", "not an address",
                             "ann@example.com", "Bo <bo@example.com>", "Alias <ALIAS@home.example>"};
    const QList<MailAddress> people = NotchAlerts::recentPeopleOf(recent, {"me@home.example", "alias@home.example"});
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0], MailAddress("Ann Lee", "Ann@Example.com")) << "the first of a pair wins";
    EXPECT_EQ(people[1], MailAddress("Bo", "bo@example.com"));
    EXPECT_TRUE(NotchAlerts::recentPeopleOf({}, {}).isEmpty());
}

TEST_F(NotchAlertsTest, ThePanelHangsCentredFromTheTopAndItsShapeHasTheWidthsOfItsState)
{
    const NotchGeometry plain(screens.first());
    EXPECT_FALSE(plain.hasNotch);
    // Without a notch a column 200 wide is assumed in the middle: 1920 / 2 - 100 = 860. Its height
    // of 32 is where the usable area starts.
    EXPECT_EQ(plain.notchRect, QRectF(860, 0, 200, 32));
    // Centred on the same line: 960 - 448 / 2 = 736.
    EXPECT_EQ(NotchAlerts::panelFrame(plain), QRect(736, 0, 448, 472));
    // A hidden top bar: 24 high.
    EXPECT_EQ(NotchGeometry(NotchScreen{QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600), 0}).notchRect.height(), 24);
    // Two screens; the pointer on neither: a notched one first, else the first.
    const QList<NotchScreen> two{{QRectF(0, 0, 800, 600), QRectF(0, 30, 800, 570), 0},
                                 {QRectF(800, 0, 800, 600), QRectF(800, 30, 800, 570), 37}};
    // With the pointer on no screen the second one is chosen, because its last value, 37, gives it
    // a notch. With the pointer on the first screen, that one wins although it has none.
    EXPECT_TRUE(NotchGeometry::current(two, {-5, -5})->hasNotch);
    EXPECT_EQ(NotchGeometry::current(two, {10, 10})->screenFrame, two.first().frame);
    EXPECT_FALSE(NotchGeometry::current({}, {0, 0}));
    // A notch of 440 needs 440 + 12 = 452, more than the usual 448, so the panel has to grow with
    // it.
    NotchGeometry wide = *NotchGeometry::current(two, {-5, -5});
    wide.notchRect.setWidth(440);
    EXPECT_EQ(NotchAlerts::panelFrame(wide).width(), 452);

    // Asked before anything was shown. Once the panel is on the plain screen the closed width is
    // the bare 200.
    EXPECT_EQ(alerts.width(NotchAlerts::State::closed), 212);
    alerts.show(NotchAlerts::State::open, plain);
    clock.advance(0);
    EXPECT_EQ(alerts.width(NotchAlerts::State::closed), 200);
    EXPECT_EQ(alerts.width(NotchAlerts::State::toast), 380);
    EXPECT_EQ(alerts.width(NotchAlerts::State::open), 420);
    NotchAlert code;
    code.loginCode = LoginCodeArrival{};
    // A login code narrows the open shape from 420 to the 380 of a toast.
    alerts.setAlert(code);
    EXPECT_EQ(alerts.width(NotchAlerts::State::open), 380);
    // The panel is open already, so the new screen's geometry counts at once, with no step of the
    // clock.
    alerts.show(NotchAlerts::State::open, *NotchGeometry::current(two, {-5, -5}));
    // Two ears of 14 and 380 for a code; 420 for messages.
    EXPECT_EQ(alerts.width(NotchAlerts::State::open), 408);
    alerts.setAlert(NotchAlert());
    EXPECT_EQ(alerts.width(NotchAlerts::State::open), 448);
    EXPECT_EQ(alerts.width(NotchAlerts::State::closed), 212);
}

TEST_F(NotchAlertsTest, RestingOnTheClosedNotchOpensTheRecentListOnceAndNotRightAfterAClose)
{
    int asked = 0;
    // Resting opens the list when this hook agrees and the next one supplies the content. The
    // counter shows that the content is fetched once for one opening.
    alerts.hooks.opensOnRest = [] { return true; };
    alerts.hooks.recentMail = [&] {
        ++asked;
        NotchAlert recent;
        recent.isRecent = true;
        recent.add({message("r1")});
        return std::optional<NotchAlert>(recent);
    };
    // Inside the assumed notch, which spans 860 to 1060 across and 0 to 32 down.
    pointer = {950, 10};
    alerts.pointerMoved();
    clock.advance(0.1);
    pointer = {960, 12};
    alerts.pointerMoved(); // within the column: the wait does not restart
    // Now 0.16 s after the first move but 0.06 s after the second. The panel opens because the
    // wait counts from the first.
    clock.advance(0.06);
    clock.advance(0);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);
    EXPECT_EQ(asked, 1);

    // Closed with the pointer still there: nothing for a second.
    alerts.close();
    alerts.pointerMoved();
    clock.advance(0.5);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    // Now 1.1 s after the close, so the quiet second is over. It takes a new move to start the
    // wait again; the one made during the quiet time doesn't count.
    clock.advance(0.6);
    alerts.pointerMoved();
    clock.advance(0.2);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);

    // Leaving the column before the wait ends cancels it.
    alerts.close();
    // Long enough for both the clean-up and the quiet second, so the next move does start a wait.
    clock.advance(2);
    alerts.pointerMoved();
    clock.advance(0.1);
    pointer = {1500, 900};
    alerts.pointerMoved();
    clock.advance(1);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    // A change of desktop closes the recent list, not a new-mail toast.
    pointer = {950, 10};
    alerts.pointerMoved();
    clock.advance(0.2);
    ASSERT_EQ(alerts.state(), NotchAlerts::State::open);
    pointer = {1500, 900};
    // Clears the hover by hand, so that it can't be what holds the list open when the desktop
    // changes.
    alerts.setHovering(false);
    alerts.spaceOrApplicationChanged();
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    clock.advance(1);
    newMail();
    alerts.present(6);
    clock.advance(0);
    alerts.spaceOrApplicationChanged();
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
}

TEST_F(NotchAlertsTest, ActionsConfirmThenCloseOrTakeTheRowAwayAndCelebrateAnEmptyList)
{
    QList<std::pair<NotchAction, QString>> done;
    // Records what reaches the app, to tell a performed action from an ignored one at the end.
    alerts.hooks.onAction = [&](NotchAction a, const NotchMessage &m) { done.append({a, m.id}); };
    newMail("a");
    newMail("bb");
    alerts.present(6);
    clock.advance(0);
    alerts.perform(NotchAction::archive, message("a"));
    EXPECT_EQ(alerts.confirmed(), NotchConfirmation::done(NotchAction::archive, "a"));
    // The first action still shows its confirmation, so this one is dropped and "bb" is still
    // listed afterwards.
    alerts.perform(NotchAction::trash, message("bb")); // while confirmed: nothing
    clock.advance(0.7);
    EXPECT_FALSE(alerts.confirmed());
    ASSERT_EQ(alerts.alert().messages.size(), 1);
    EXPECT_EQ(alerts.alert().messages.first().id, "bb");

    // The last one of a short alert: a confirmation, then closed 1.1 s later.
    alerts.perform(NotchAction::markRead, message("bb"));
    EXPECT_EQ(alerts.confirmed()->kind, NotchConfirmation::Kind::action);
    // The checks fall 1.0 s and 1.2 s after the action, on either side of the 1.1 s close.
    clock.advance(1.0);
    EXPECT_NE(alerts.state(), NotchAlerts::State::closed);
    clock.advance(0.2);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    // In the recent list the last row goes and inbox zero shows, then it closes.
    clock.advance(1);
    NotchAlert recent;
    recent.isRecent = true;
    recent.add({message("c")});
    alerts.setAlert(recent);
    alerts.show(NotchAlerts::State::open, *NotchGeometry::current(screens, pointer));
    clock.advance(0);
    alerts.perform(NotchAction::trash, message("c"));
    clock.advance(0.7);
    EXPECT_TRUE(alerts.isCelebrating());
    // 2.4 s after the action the celebration still shows; 0.2 s later the panel has closed.
    clock.advance(1.7);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);
    clock.advance(0.2);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    // Reply has no done text: it closes at once; the example reaches nobody.
    clock.advance(1);
    newMail("d");
    alerts.present(6);
    clock.advance(0);
    alerts.perform(NotchAction::reply, message(NotchMessage::exampleID));
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    // Archive of "a", mark as read of "bb" and trash of "c". The ignored trash and the example's
    // reply are not among them.
    EXPECT_EQ(done.size(), 3);
}

TEST_F(NotchAlertsTest, ACodeIsCopiedOnceConfirmedAndALinkOpensOnlyOverTheWeb)
{
    QStringList copied;
    QList<QUrl> opened;
    alerts.hooks.copyText = [&](const QString &t) { copied << t; };
    alerts.hooks.openLink = [&](const QUrl &u) { opened << u; };
    const struct {
        std::optional<QString> code;
        QString link;
        bool opens;
    } rows[] = {
        {QString("493021"), "", false},
        {std::nullopt, "https://bank.example/sign-in?t=1", true},
        {std::nullopt, "HTTP://bank.example/x", true},
        {std::nullopt, "http-x://bank.example/x", false},
        {std::nullopt, "javascript:alert(1)", false},
        {std::nullopt, "file:///etc/passwd", false},
    };
    for (const auto &row : rows) {
        opened.clear();
        NotchAlert a;
        LoginCode code{row.code, row.link.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(row.link)), false};
        a.loginCode = LoginCodeArrival{"m-" + row.link, code, "Bank", Date(1), "b@bank.example"};
        alerts.setAlert(a);
        alerts.present(6);
        clock.advance(0);
        // The same call serves both kinds: it copies a code, or opens the link when there is no
        // code. The message is marked as used even when the link is refused.
        alerts.copyCode();
        EXPECT_TRUE(alerts.usedCodes().contains("m-" + row.link));
        EXPECT_EQ(opened.size(), row.opens ? 1 : 0) << row.link.toStdString();
        // Less than the 6 s the toast was given, so the close comes from the action and not from
        // the toast running out.
        clock.advance(5);
        EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
        clock.advance(1);
    }
    // One entry over all the rows: a link is not put on the clipboard in place of a code.
    EXPECT_EQ(copied, QStringList{"493021"});
}

TEST_F(NotchAlertsTest, FillTypesTheCodeOrSaysWhyForAWhileAndTheExampleTypesNothing)
{
    QStringList typed;
    FillOutcome outcome = FillOutcome::filled;
    // Returns whatever the variable holds at the time, so each row below picks its outcome by
    // assigning it.
    alerts.hooks.fillFocusedField = [&](const QString &t) {
        typed << t;
        return outcome;
    };
    // The name is part of the message shown when typing isn't allowed.
    alerts.hooks.appName = "Quillbox";
    // Shows a code toast for 20 s. The arrival has a link as well, so passing no code leaves one
    // with a link alone.
    auto showCode = [&](const QString &id, std::optional<QString> code) {
        NotchAlert a;
        a.loginCode = LoginCodeArrival{id, {code, std::optional<QUrl>(QUrl("https://bank.example/s")), false}, "Bank",
                                       Date(1), "b@bank.example"};
        alerts.setAlert(a);
        alerts.present(20);
        clock.advance(0);
    };
    const struct {
        FillOutcome outcome;
        std::optional<NotchConfirmation> confirmed;
    } rows[] = {
        {FillOutcome::filled, NotchConfirmation::filled()},
        {FillOutcome::copied, NotchConfirmation::copied()},
        {FillOutcome::noField, NotchConfirmation::fillFailed("Click the code field first")},
        {FillOutcome::notAllowed, NotchConfirmation::fillFailed("This desktop doesn't let Quillbox type into other apps")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.outcome));
        typed.clear();
        outcome = row.outcome;
        showCode("m1", QString("481923"));
        alerts.fillCode();
        EXPECT_EQ(typed, QStringList{"481923"});
        EXPECT_EQ(alerts.confirmed(), row.confirmed);
        EXPECT_TRUE(alerts.usedCodes().contains("m1"));
        // The confirmation, success or failure, blocks a second attempt, so the code isn't typed
        // twice.
        alerts.fillCode();
        EXPECT_EQ(typed.size(), 1) << "ignored while a confirmation shows";
        if (row.confirmed->kind != NotchConfirmation::Kind::fillFailed) {
            clock.advance(1.2);
            EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
        } else {
            // The failure goes after 2.8 s, the code stays for another try, then 20 s more.
            clock.advance(2.7);
            EXPECT_TRUE(alerts.confirmed());
            clock.advance(0.2);
            EXPECT_FALSE(alerts.confirmed());
            EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
            // The toast's 20 s start anew when the failure goes at 2.8 s, and so end at 22.8 s.
            // This check is at 22.7 s and the next at 23.1 s.
            clock.advance(19.8);
            EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
            clock.advance(0.4);
            EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
        }
        clock.advance(1);
    }

    // A link without a code has nothing to type; the example types nothing.
    typed.clear();
    showCode("m2", std::nullopt);
    alerts.fillCode();
    EXPECT_FALSE(alerts.confirmed());
    EXPECT_FALSE(alerts.usedCodes().contains("m2"));
    showCode(NotchMessage::exampleID, QString("123456"));
    // The example shows the same confirmation as a real fill, but the hook that types isn't
    // called.
    alerts.fillCode();
    EXPECT_EQ(alerts.confirmed(), NotchConfirmation::filled());
    EXPECT_TRUE(typed.isEmpty());
}

TEST_F(NotchAlertsTest, AFileDragUnderTheNotchOpensTheDropZoneWhichClosesSoonAfterTheDragEnds)
{
    QList<MailAddress> six;
    for (int i = 0; i < 6; ++i)
        six << MailAddress{QString("P%1").arg(i), QString("p%1@example.com").arg(i)};
    // An empty optional means that no drop zone may be offered; the test clears it below and then
    // sets it back.
    std::optional<QList<MailAddress>> people = six;
    alerts.hooks.people = [&] { return people; };
    alerts.hooks.onDrop = [](const QList<QUrl> &, const std::optional<MailAddress> &) {};
    const QRectF notch = NotchGeometry(screens.first()).notchRect;
    // Here the middle is 960 and the bottom edge 32. The drag points below are measured from
    // these.
    const double mid = notch.center().x(), bottom = notch.bottom();
    // Outside the band: 140 below, 240 to the side; another screen's point.
    for (QPointF p : {QPointF(mid, bottom + 140), QPointF(mid + 240, bottom + 10), QPointF(5000, 10)}) {
        alerts.dragMoved(p);
        clock.advance(0);
        EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    }
    // No people: no zone.
    people.reset();
    alerts.dragMoved(QPointF(mid, bottom + 100));
    clock.advance(0);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    people = six;
    // Inside the band: 200 to the side and 100 down opens the zone, where 240 and 140 did not.
    alerts.dragMoved(QPointF(mid + 200, bottom + 100));
    clock.advance(0);
    ASSERT_EQ(alerts.state(), NotchAlerts::State::open);
    EXPECT_TRUE(alerts.alert().isDropZone);
    // Six people are on offer and the zone keeps the first three, in their order.
    EXPECT_EQ(alerts.recentPeople, six.mid(0, 3));
    // The zone has a panel of its own kind, apart from the one used for toasts.
    EXPECT_TRUE(panels.count(NotchPanel::Kind::drop));
    EXPECT_TRUE(alerts.isBusy()) << "the drag keeps the zone";

    alerts.dragEnded();
    clock.advance(0.5);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);
    // The zone is still there 0.5 s after the drag ends and gone by 0.7 s, which leaves time for
    // the drop itself to arrive.
    clock.advance(0.2);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    // A drag while a toast shows opens nothing.
    clock.advance(1);
    newMail();
    alerts.present(6);
    clock.advance(0);
    // Well inside the band, so it is the toast that keeps the zone from opening and not the
    // position.
    alerts.dragMoved(QPointF(mid, bottom + 10));
    clock.advance(0);
    EXPECT_FALSE(alerts.alert().isDropZone);
    alerts.dragEnded();
}

TEST_F(NotchAlertsTest, DropsAndTargetsAndTheSecondTapOfARowOpensIt)
{
    QList<std::optional<QString>> opened;
    alerts.hooks.onOpen = [&](const std::optional<QString> &id, const QString &) { opened << id; };
    QList<QUrl> dropped;
    alerts.hooks.onDrop = [&](const QList<QUrl> &files, const std::optional<MailAddress> &) { dropped = files; };
    newMail("a");
    alerts.show(NotchAlerts::State::open, *NotchGeometry::current(screens, pointer));
    clock.advance(0);
    // The first tap just unfolds the row; the second, on the same row, hands its ID to the app and
    // closes the panel.
    alerts.tapRow(message("a"));
    EXPECT_EQ(alerts.openRow(), "a");
    EXPECT_TRUE(opened.isEmpty());
    alerts.tapRow(message("a"));
    EXPECT_EQ(opened, (QList<std::optional<QString>>{QString("a")}));
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    alerts.setDropTarget({"ann@example.com"}, true);
    // Leaving one target may be reported after entering the next, so a leave counts only for the
    // target that is current.
    alerts.setDropTarget(NotchAlerts::DropTarget::zone(), false); // not the one entered
    EXPECT_EQ(alerts.dropTarget()->person, "ann@example.com");
    // A drop without files still clears the highlighted target but doesn't reach the hook.
    alerts.dropFiles({}, std::nullopt);
    EXPECT_FALSE(alerts.dropTarget());
    EXPECT_TRUE(dropped.isEmpty());
    alerts.dropFiles({QUrl::fromLocalFile("/tmp/a.pdf")}, std::nullopt);
    EXPECT_EQ(dropped.size(), 1);
}

TEST_F(NotchAlertsTest, NewsExtendsAToastOrStartsAfreshAndEachKindGetsItsTime)
{
    alerts.showMail({message("a")});
    clock.advance(0);
    // "a" is on show already, so only "bb" is new: the count is 2 and not 3, with the newer
    // message in front.
    alerts.showMail({message("bb"), message("a")});
    EXPECT_EQ(alerts.alert().count, 2);
    EXPECT_EQ(alerts.alert().messages.first().id, "bb");
    // All on show already: the activity goes, the toast restarts, nothing else.
    NotchAlert withActivity = alerts.alert();
    withActivity.activity = NotchActivity{};
    alerts.setAlert(withActivity);
    // The repeated mail at 5 s restarts the 6 s, so the toast is still up at 10.9 s.
    clock.advance(5);
    alerts.showMail({message("a")});
    EXPECT_FALSE(alerts.alert().activity);
    EXPECT_EQ(alerts.alert().count, 2);
    clock.advance(5.9);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);

    // A code keeps it up 20 s, also for mail that follows.
    alerts.showLoginCode(LoginCodeArrival{"c", {QString("1234"), std::nullopt, false}, "Bank", Date(1), ""});
    // Mail alone gets 6 s, but it must not shorten the 20 s that the code was given.
    alerts.showMail({message("ccc")});
    clock.advance(19.9);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::toast);
    clock.advance(0.2);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    // Closed: new mail replaces what the last alert held.
    alerts.showMail({message("dddd")});
    EXPECT_EQ(alerts.alert().messages.size(), 1);
    EXPECT_EQ(alerts.alert().count, 1);
    // Covers the 6 s toast and its 0.55 s clean-up, so the next part starts closed and empty.
    clock.advance(7);

    // Events: dropped over mail; one replaces another, counting what it replaced.
    NotchActivity opened{NotchActivity::Kind::open, std::nullopt, "Ann opened Lunch", 0};
    alerts.showMail({message("e")});
    clock.advance(0);
    alerts.showActivity(opened);
    EXPECT_FALSE(alerts.alert().activity);
    clock.advance(7);
    alerts.showActivity(opened);
    clock.advance(0);
    alerts.showActivity(opened);
    alerts.showActivity(opened);
    // Three events came in: the last one is shown and the two it replaced are counted.
    EXPECT_EQ(alerts.alert().activity->more, 2);
    // A send waiting: one bar for two reports, its toast outlasting the undo window.
    const NotchAlerts::WaitingSend send{QUuid::createUuid(), "Ann", Date(1), 10};
    alerts.showSending(send);
    const NotchSending bar = *alerts.sending();
    // The same ticket reported again must leave the bar as it is and not start its time anew.
    alerts.showSending(send);
    EXPECT_EQ(*alerts.sending(), bar);
    EXPECT_FALSE(alerts.alert().activity);
    alerts.showActivity(opened); // the bar is up: dropped
    EXPECT_FALSE(alerts.alert().activity);

    // While a drop zone is up, nothing of it is taken.
    alerts.close();
    clock.advance(1);
    NotchAlert zone;
    // The flag in the content is enough to turn news away; the zone isn't even shown here.
    zone.isDropZone = true;
    alerts.setAlert(zone);
    alerts.showMail({message("f")});
    alerts.showLoginCode(LoginCodeArrival{});
    alerts.showSending({QUuid::createUuid(), "Bo", Date(1), 5});
    EXPECT_TRUE(alerts.alert().messages.isEmpty());
    EXPECT_FALSE(alerts.alert().loginCode);
    EXPECT_FALSE(alerts.sending());
}

TEST_F(NotchAlertsTest, StaleMailLeavesAToastAndIsMarkedReadInTheRecentList)
{
    const QSet<QString> loaded{"acc/INBOX"};
    NotchMessage elsewhere = message("x");
    elsewhere.folderID = "other/INBOX";
    alerts.showMail({message("a"), elsewhere});
    clock.advance(0);
    // While the user types, the list must not change under them, so this refresh does nothing and
    // both messages stay.
    alerts.setTyping(true);
    alerts.refreshList({}, loaded);
    EXPECT_EQ(alerts.alert().messages.size(), 2);
    alerts.setTyping(false);
    // The folder no one loaded keeps its message, whatever the map says.
    alerts.refreshList({}, loaded);
    ASSERT_EQ(alerts.alert().messages.size(), 1);
    EXPECT_EQ(alerts.alert().messages.first().id, "x");
    // Now the folder of "x" counts as loaded. Its last message leaves, and an empty toast closes.
    alerts.refreshList({}, {"other/INBOX"});
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    clock.advance(1);
    NotchAlert recent;
    recent.isRecent = true;
    recent.add({message("a")});
    alerts.setAlert(recent);
    alerts.show(NotchAlerts::State::open, *NotchGeometry::current(screens, pointer));
    clock.advance(0);
    // "a" has moved to another folder. The recent list keeps the row and marks it read, where a
    // toast would drop it.
    alerts.refreshList({{"a", "acc/Archive"}}, loaded);
    ASSERT_EQ(alerts.alert().messages.size(), 1);
    EXPECT_FALSE(alerts.alert().messages.first().isUnread);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);

    // The example lands in front like real mail.
    alerts.showExample();
    EXPECT_EQ(alerts.alert().messages.first().id, NotchMessage::exampleID);
    EXPECT_EQ(alerts.alert().messages.first().title(), "New mail looks like this");
    EXPECT_EQ(alerts.alert().messages.first().from.name, "Quillbox");
}

TEST_F(NotchAlertsTest, AQuickReplyIsQueuedShownUntilSentAndThenItsMessageLeavesAsRead)
{
    QList<QString> queued;
    std::optional<NotchAlerts::WaitingSend> answer;
    // The coroutine doesn't wait for anything, so its answer is there when sendQuickReply returns
    // and the checks can follow directly. An empty answer means that the queue refused the reply.
    alerts.hooks.onQuickReply = [&](QString text, NotchMessage m, std::function<void()>)
        -> QCoro::Task<std::optional<NotchAlerts::WaitingSend>> {
        queued << m.id + ": " + text;
        co_return answer;
    };
    QList<std::pair<NotchAction, QString>> done;
    alerts.hooks.onAction = [&](NotchAction a, const NotchMessage &m) { done.append({a, m.id}); };
    QList<QUuid> undone;
    alerts.hooks.onUndoSend = [&](const QUuid &t) { undone << t; };
    NotchAlert recent;
    recent.isRecent = true;
    recent.add({message("a"), message("bb")});
    alerts.setAlert(recent);
    alerts.show(NotchAlerts::State::open, *NotchGeometry::current(screens, pointer));
    clock.advance(0);

    // Only spaces: nothing goes, the text stays as typed.
    alerts.setReply("a", "  \n ");
    alerts.sendQuickReply(message("a"));
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(alerts.replies().value("a"), "  \n ");

    // Refused by the queue: failed for 2.6 s, the text back, the panel open.
    alerts.setReply("a", " See you there \n");
    alerts.sendQuickReply(message("a"));
    // The text is trimmed before it is queued, and it is the trimmed text that comes back after
    // the refusal.
    EXPECT_EQ(queued, QList<QString>{"a: See you there"});
    ASSERT_TRUE(alerts.sending());
    EXPECT_EQ(alerts.sending()->stage, NotchSending::Stage::failed);
    EXPECT_EQ(alerts.replies().value("a"), "See you there");
    clock.advance(2.7);
    EXPECT_FALSE(alerts.sending());
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);

    // Queued: waiting (busy, so the pointer leaving closes nothing), then sent.
    answer = NotchAlerts::WaitingSend{QUuid::createUuid(), "Ann", Date(1), 10};
    // Set so that the checks below can show that sending clears it, along with the reply text.
    alerts.setTyping(true);
    alerts.sendQuickReply(message("a"));
    ASSERT_TRUE(alerts.sending());
    EXPECT_EQ(alerts.sending()->stage, NotchSending::Stage::waiting);
    EXPECT_EQ(alerts.sending()->replyTo, "a");
    EXPECT_FALSE(alerts.replies().contains("a"));
    EXPECT_FALSE(alerts.isTyping());
    alerts.setReply("bb", "Another");
    alerts.sendQuickReply(message("bb")); // one send at a time
    // The refused attempt and the accepted one; the reply to "bb" isn't among them and keeps its
    // text for later.
    EXPECT_EQ(queued.size(), 2);
    alerts.setHovering(false);
    // Far beyond the 0.4 s after which a panel without the pointer would close.
    clock.advance(5);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::open);
    alerts.finishSending(QUuid::createUuid(), false); // not the one on show
    EXPECT_EQ(alerts.sending()->stage, NotchSending::Stage::waiting);
    // With the ticket on show the bar moves to sent. The row stays until that stage ends, and then
    // the message is reported as read.
    alerts.finishSending(answer->ticket, false);
    EXPECT_EQ(alerts.sending()->stage, NotchSending::Stage::sent);
    clock.advance(1.2);
    EXPECT_FALSE(alerts.sending());
    EXPECT_EQ(done, (QList<std::pair<NotchAction, QString>>{{NotchAction::markRead, "a"}}));
    ASSERT_EQ(alerts.alert().messages.size(), 1);
    EXPECT_EQ(alerts.alert().messages.first().id, "bb");

    // The last one of the recent list: inbox zero.
    answer->ticket = QUuid::createUuid();
    // Uses the text "Another" that was typed while the first send was under way.
    alerts.sendQuickReply(message("bb"));
    alerts.finishSending(answer->ticket, false);
    clock.advance(1.2);
    EXPECT_TRUE(alerts.isCelebrating());
    clock.advance(1.8);
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);

    // A send from elsewhere: undone at once, the panel closes.
    clock.advance(1);
    alerts.showSending({QUuid::createUuid(), "Bo", Date(1), 10});
    clock.advance(0);
    // Read before the undo, which takes the bar away.
    const QUuid ticket = alerts.sending()->ticket;
    alerts.undoSend();
    EXPECT_EQ(undone, QList<QUuid>{ticket});
    // This send answers no message in the panel, so there is no text to give back and nothing left
    // to show.
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
}

TEST_F(NotchAlertsTest, TheExamplesReplyIsSimulatedAndItsUndoPutsTheTextBack)
{
    // Counts real sends. It must still be 0 at the end, as the example's reply runs on the
    // controller's own timer.
    int queued = 0;
    alerts.hooks.onQuickReply = [&](QString, NotchMessage, std::function<void()>)
        -> QCoro::Task<std::optional<NotchAlerts::WaitingSend>> {
        ++queued;
        co_return std::nullopt;
    };
    alerts.showExample();
    clock.advance(0);
    const NotchMessage example = alerts.alert().messages.first();
    alerts.setReply(example.id, "Hello");
    alerts.sendQuickReply(example);
    ASSERT_TRUE(alerts.sending());
    EXPECT_EQ(alerts.sending()->recipients, "Quillbox");
    // Unlike a send from elsewhere, an undone reply keeps the panel open with its text back, so it
    // can be sent again just below.
    alerts.undoSend();
    EXPECT_EQ(alerts.replies().value(example.id), "Hello");
    EXPECT_NE(alerts.state(), NotchAlerts::State::closed);

    alerts.sendQuickReply(example);
    // The pretended send waits about 5 s: still waiting at 4.9 s, sent by 5.1 s.
    clock.advance(4.9);
    EXPECT_EQ(alerts.sending()->stage, NotchSending::Stage::waiting);
    clock.advance(0.2);
    EXPECT_EQ(alerts.sending()->stage, NotchSending::Stage::sent);
    clock.advance(1.2);
    // The only message outside the recent list: the panel closes.
    EXPECT_EQ(alerts.state(), NotchAlerts::State::closed);
    EXPECT_EQ(queued, 0);
}

} // namespace
} // namespace qb
