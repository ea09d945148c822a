/*
 * Checks the sheet that picks a later time and the card that shows a scheduled message. The sheet
 * is run with a fixed calendar and a fixed "now", so its dates and wording don't depend on the
 * machine or the day. The card works on a real store: tests schedule a draft, press the card's
 * actions and then wait, since deleting and editing take effect later than the call. The last part
 * draws both in light and dark for the gallery.
 */
#include "StoreFixture.h"
#include "core/AppearanceController.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "ui/later/LaterTimeSheet.h"
#include "ui/later/ScheduledSendView.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/StoreHooks.h"
#include "platform/base/Wakeup.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// Zone and locale are both fixed, because the sheet's default hour and the weekday names in its
// summary depend on them.
LaterCalendar berlin()
{
    LaterCalendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    c.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    return c;
}

// Reads the time as Berlin wall time. In December that is an hour ahead of UTC, so 10:00 here is
// the moment 09:00 UTC.
Date at(int year, int month, int day, int hour, int minute)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), berlin().timeZone));
}

} // namespace

TEST(LaterTimeSheet, StartsAtTheFirstChoiceTomorrowAndOnlyConfirmsALaterTime)
{
    const struct {
        Date now;
        Date expected;
    } cases[] = {
        {at(2026, 12, 15, 10, 0), at(2026, 12, 16, 8, 0)},   // a Tuesday morning: tomorrow at 8
        {at(2026, 12, 18, 22, 0), at(2026, 12, 19, 8, 0)},   // a Friday night
        {at(2026, 12, 19, 23, 30), at(2026, 12, 20, 8, 0)},  // late on a Saturday
    };
    for (const auto &c : cases)
        EXPECT_EQ(LaterTimeSheet::defaultDate(c.now, berlin()).toDateTime(), c.expected.toDateTime());

    // Both sheets below add to this list, so its size tells whether a key press or a click has
    // picked a time.
    QList<Date> picked;
    const Date now = at(2026, 12, 15, 10, 0);
    LaterTimeSheet sheet(QStringLiteral("Snooze Until"), QStringLiteral("Snooze"), [&](Date d) { picked.append(d); },
                         nullptr, berlin(), now);
    // Without a setDate the sheet stands at its default, 16 December at 8:00, a day after the
    // given "now".
    EXPECT_TRUE(sheet.summary().startsWith(QStringLiteral("Tomorrow"))) << sheet.summary().toStdString();
    EXPECT_TRUE(sheet.canConfirm());

    sheet.setDate(now.addingSeconds(-60));
    EXPECT_FALSE(sheet.canConfirm()) << "a time before now can't be confirmed";
    // The sheet is shown so that it takes the key press as a dialog on screen would. Return must
    // do nothing while the time can't be confirmed.
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(picked.isEmpty());

    // Four days after the Tuesday, so the summary names the weekday instead of saying "Tomorrow".
    const Date saturday = at(2026, 12, 19, 9, 30);
    sheet.setDate(saturday);
    EXPECT_TRUE(sheet.summary().startsWith(QStringLiteral("Saturday"))) << sheet.summary().toStdString();
    sheet.confirmButton()->click();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].toDateTime(), saturday.toDateTime());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    LaterTimeSheet cancelled(QStringLiteral("Send Later"), QStringLiteral("Schedule"), [&](Date d) { picked.append(d); },
                             nullptr, berlin(), now);
    cancelled.show();
    QTest::keyClick(&cancelled, Qt::Key_Escape);
    // The one entry is the Saturday confirmed on the first sheet.
    EXPECT_EQ(picked.size(), 1) << "Escape picks nothing";
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

class ScheduledCardTest : public StoreTest {
protected:
    // Three hours ahead keeps the message from being sent while the test runs. The new one is read
    // back as the last in the list, so the caller gets a copy with the id the store gave it.
    ScheduledSend schedule(const QString &subject)
    {
        Draft draft;
        draft.accountID = QStringLiteral("a");
        draft.to = {QStringLiteral("Bob <bob@example.com>")};
        draft.cc = {QStringLiteral("carol@example.com")};
        draft.subject = subject;
        draft.body = QStringLiteral("See you then.");
        store->scheduler().schedule(draft, Date::now().addingSeconds(3 * 3600));
        return store->scheduler().sends().last();
    }
    // Another message deleted through its card, confirmed, and gone: a
    // delete set off before it has landed by then.
    void deleteAnotherAndWait()
    {
        // Serves as a barrier. That a message was kept can't be seen by waiting for it, so a
        // second delete is carried through; one wrongly set off earlier would have shown by then.
        const ScheduledSend other = schedule(QStringLiteral("Saturday"));
        ScheduledSendView card(&store->scheduler(), &store->directory(), other, [](const Draft &) {});
        card.setConfirmation([] { return true; });
        card.askToDelete();
        // A failed ASSERT leaves this helper alone and not the test that called it; the test's own
        // check of the count still runs.
        ASSERT_TRUE(waitUntil([&] {
            for (const ScheduledSend &s : store->scheduler().sends())
                if (s.id == other.id)
                    return false;
            return true;
        }));
    }
};

// Return in the question must not delete: Cancel is its default.
TEST_F(ScheduledCardTest, ReturnInTheDeleteQuestionKeepsTheMessage)
{
    makeStore();
    standardAccounts();
    schedule(QStringLiteral("Thursday"));
    // No confirmation is set on this card, so askToDelete puts up the real question box.
    ScheduledSendView card(&store->scheduler(), &store->directory(), store->scheduler().sends().first(), [](const Draft &) {});
    QString defaultText;
    // The box runs its own event loop inside askToDelete, so the key press has to be queued
    // beforehand. The timer fires once that loop runs and finds the box as the active modal
    // widget.
    QTimer::singleShot(0, &card, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (box->defaultButton())
            defaultText = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    card.askToDelete();
    EXPECT_EQ(defaultText, u"Cancel");
    deleteAnotherAndWait();
    // The one left is "Thursday"; the helper has removed its own message.
    EXPECT_EQ(store->scheduler().sends().size(), 1);
}

TEST_F(ScheduledCardTest, TellsWhenItGoesAndAsksBeforeDeleting)
{
    makeStore();
    standardAccounts();
    ScheduledSend item = schedule(QStringLiteral("Thursday"));
    QList<Draft> composed;
    ScheduledSendView card(&store->scheduler(), &store->directory(), item, [&](const Draft &d) { composed.append(d); });
    EXPECT_TRUE(card.statusText().startsWith(QStringLiteral("Sends "))) << card.statusText().toStdString();
    EXPECT_TRUE(card.failureText().isEmpty());
    const auto rows = card.headerRows();
    // The rows come in the order sender, To, Cc, which the indexes below rely on.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1], qMakePair(QStringLiteral("To"), QStringLiteral("Bob <bob@example.com>")));
    EXPECT_EQ(rows[2].first, QStringLiteral("Cc"));
    EXPECT_FALSE(rows[0].second.isEmpty()) << "the sender line names the account";

    card.setConfirmation([] { return false; });
    card.askToDelete();
    deleteAnotherAndWait();
    EXPECT_EQ(store->scheduler().sends().size(), 1) << "declining the question keeps the message";
    card.setConfirmation([] { return true; });
    card.askToDelete();
    ASSERT_TRUE(waitUntil([&] { return store->scheduler().sends().isEmpty(); }, 5s));
    // Deleting must not hand the draft to the composer; that is what Edit does.
    EXPECT_TRUE(composed.isEmpty());

    // Edit takes it out of the schedule and opens its draft.
    ScheduledSend again = schedule(QStringLiteral("Friday"));
    ScheduledSendView second(&store->scheduler(), &store->directory(), again, [&](const Draft &d) { composed.append(d); });
    second.edit();
    // The draft is handed over later than the call to edit, so the test waits for it. By then the
    // message has left the schedule, so it can't be sent while it is being edited.
    ASSERT_TRUE(waitUntil([&] { return composed.size() == 1; }, 5s));
    EXPECT_EQ(composed[0].subject, QStringLiteral("Friday"));
    EXPECT_TRUE(store->scheduler().sends().isEmpty());
}

TEST_F(ScheduledCardTest, AFailedTryShowsItsReasonUnlessTheStoreIsWaiting)
{
    makeStore();
    standardAccounts();
    ScheduledSend item = schedule(QStringLiteral("Report"));
    // The item is a copy, so the failure is set for the card alone and the store's own entry stays
    // as it was.
    item.failure = QStringLiteral("The server refused the message.");
    ScheduledSendView failed(&store->scheduler(), &store->directory(), item, {});
    EXPECT_EQ(failed.failureText(),
              QStringLiteral("The last try failed: The server refused the message. It is tried again every minute."));
    // The line says what the store does next: tries slow down while the
    // server keeps refusing, and stop.
    struct Case {
        double refusingFor;   // seconds; negative: not refused yet
        bool stopped;
        const char *next;
    };
    // Refused for 5 minutes it is tried every minute, for 20 minutes every 5, and for 2 hours
    // every 15. The last case is told by its flag that trying has stopped.
    const Case cases[] = {{300, false, " It is tried again every minute."},
                          {1200, false, " It is tried again every 5 minutes."},
                          {7200, false, " It is tried again every 15 minutes."},
                          {5 * 3600, true, " It is not tried again until you choose Send Now."}};
    const Date now = Date::now();
    for (const Case &c : cases) {
        // A fresh copy for each case, so that the flag of a stopped one can't carry over to
        // another.
        ScheduledSend refused = item;
        refused.failingSince = now.addingSeconds(-c.refusingFor);
        if (c.stopped)
            refused.failedForGood = true;
        // The card gets the same "now" that failingSince was counted from, so the time between
        // them is exactly the one in the table.
        ScheduledSendView card(&store->scheduler(), &store->directory(), refused, {}, nullptr, now);
        EXPECT_EQ(card.failureText(),
                  QStringLiteral("The last try failed: The server refused the message.") + QString::fromUtf8(c.next));
    }
    // The failure is still set on the item. Waiting comes first: the card drops the reason and
    // says so in its status line instead.
    item.waitingSince = Date::now();
    ScheduledSendView waiting(&store->scheduler(), &store->directory(), item, {});
    EXPECT_TRUE(waiting.failureText().isEmpty());
    EXPECT_EQ(waiting.statusText(), QStringLiteral("Not sent yet. Quillbox keeps trying."));
}

TEST_F(ScheduledCardTest, WhileItIsHandedToTheServerItsActionsWaitForTheAnswer)
{
    makeStore();
    standardAccounts();
    // Held on its way, before the server is reached (which refuses it then).
    auto server = Wakeup::create();
    store->sessions().setService(std::make_shared<ImapMailService>());
    // Stops the send halfway until the test wakes it. The message is a parameter and so lives in
    // the coroutine's frame; the captured wake-up belongs to the hook's own closure, which must
    // stay in place while a send is suspended.
    store->hooks().prepareTracking = [server](OutgoingMessage m, MailAccount) -> QCoro::Task<OutgoingMessage> {
        co_await server->wait();
        co_return m;
    };
    Draft draft;
    draft.accountID = QStringLiteral("a");
    draft.to = {QStringLiteral("bob@example.com")};
    draft.subject = QStringLiteral("Now");
    // Due a second ago, so it sets off without the test having to wait for its time.
    store->scheduler().schedule(draft, Date::now().addingSeconds(-1));
    // A copy taken while the message is still listed; it is used for a card again at the end, when
    // the list is empty.
    const ScheduledSend item = store->scheduler().sends().first();
    ASSERT_TRUE(waitUntil([&] { return store->scheduler().isGoing(item.id); }));

    QList<Draft> composed;
    ScheduledSendView card(&store->scheduler(), &store->directory(), item, [&](const Draft &d) { composed.append(d); });
    EXPECT_TRUE(card.isGoing());
    EXPECT_EQ(card.statusText(), QStringLiteral("Sending now\u2026"));
    const auto buttons = card.findChildren<QAbstractButton *>();
    // Without this the loop below would pass on a card that has no buttons at all.
    ASSERT_FALSE(buttons.isEmpty());
    for (const QAbstractButton *button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // An Edit pressed anyway (the card is a turn late) waits for the answer.
    card.edit();
    // Lets the events already posted run first; otherwise the empty list would prove nothing, as
    // edit does its work later.
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_TRUE(composed.isEmpty());
    // Lets the send go on to its refusal. The Edit that was waiting then takes the message out of
    // the schedule and opens its draft.
    server->wake();
    ASSERT_TRUE(waitUntil([&] { return composed.size() == 1; }));
    EXPECT_EQ(composed.first().subject, QStringLiteral("Now"));
    EXPECT_TRUE(store->scheduler().sends().isEmpty());
    // Made from the same old copy of the item, yet it isn't going: that state is asked of the
    // scheduler and not kept in the item.
    ScheduledSendView settled(&store->scheduler(), &store->directory(), item, {});
    EXPECT_FALSE(settled.isGoing());
}

// Takes the scheduling helper from the card tests and adds the colour scheme as a parameter, so
// the one test below runs once for each scheme.
class LaterGallery : public ScheduledCardTest, public ::testing::WithParamInterface<ColorScheme> {};

TEST_P(LaterGallery, SheetAndScheduledCard)
{
    // Declared before the controller, which keeps a pointer to it, so it is destroyed after it.
    FixedDesktopAppearance desktop;
    AppearanceController controller(&desktop);
    makeStore();
    standardAccounts();
    controller.setPreferences(prefs.get());
    const bool dark = GetParam() == ColorScheme::dark;
    prefs->setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
    controller.apply();
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    {
        // The fixed time makes the sheet's picture show the same dates on each run. The block ends
        // before the appearance is set back, so no widget is left to be restyled.
        LaterTimeSheet sheet(QStringLiteral("Snooze Until"), QStringLiteral("Snooze"), {}, nullptr, berlin(),
                             at(2026, 12, 15, 10, 0));
        EXPECT_FALSE(renderToGallery(&sheet, QStringLiteral("later-time-sheet") + suffix).isEmpty());
        // The composer's, late on a Friday.
        LaterTimeSheet sending(QStringLiteral("Send Later"), QStringLiteral("Schedule"), {}, nullptr, berlin(),
                               at(2026, 12, 18, 22, 0));
        EXPECT_FALSE(renderToGallery(&sending, QStringLiteral("send-later-sheet") + suffix).isEmpty());
        ScheduledSend item = schedule(QStringLiteral("Report"));
        item.failure = QStringLiteral("The server refused the message.");
        ScheduledSendView card(&store->scheduler(), &store->directory(), item, {});
        // The card is drawn here without a window around it, so it has to paint its own
        // background.
        card.setAutoFillBackground(true);
        card.resize(640, 420);
        EXPECT_FALSE(renderToGallery(&card, QStringLiteral("scheduled-card") + suffix).isEmpty());
    }
    // The appearance reaches beyond this test, so it is set back to light for those that run after
    // it.
    prefs->setAppearance(AppearanceMode::light);
    controller.apply();
}

// The function gives each run a readable ending, "light" or "dark", in place of a number.
INSTANTIATE_TEST_SUITE_P(Appearances, LaterGallery, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
