/*
 * Drives the reminder sheet through its widgets. A draft goes in, a test edits the title, the
 * boxes or the time, and draft() gives back what the user would have chosen. Tests that type or
 * depend on focus first show the window, make it active and wait for the focus to arrive, because
 * the time field changes its format with the focus. The month test uses the bare time field and
 * swaps the default locale of the whole process, which it sets back at its end.
 */
#include "support/TestSupport.h"
#include "ui/organizer/OrganizerPieces.h"
#include "ui/organizer/ReminderSheet.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace qb;

TEST(ReminderSheet, RemindsTomorrowAtNineUnlessTold)
{
    // Ten minutes before midnight on the last day of March: the day after is 1 April, so the month
    // has to roll over too, and the hour is a fixed nine rather than 24 hours on.
    EXPECT_EQ(ReminderSheet::defaultTime(QDateTime(QDate(2026, 3, 31), QTime(23, 50))),
              QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
    ReminderDraft draft;
    draft.title = "Call Bob";
    ReminderSheet sheet(draft);
    sheet.titleField()->setText("  Call Bob about the contract ");
    const ReminderDraft chosen = sheet.draft();
    EXPECT_EQ(chosen.title, "Call Bob about the contract");
    ASSERT_TRUE(chosen.dueAt.has_value());
    // The draft named no time, so this is the sheet's own default. Both sides are compared as
    // local time, since the draft holds a Date and defaultTime() gives a QDateTime.
    EXPECT_EQ(chosen.dueAt->toDateTime().toLocalTime(), ReminderSheet::defaultTime());
    // Three spaces trim to nothing, and the sheet then falls back to the title it was built with,
    // not to the longer one typed a moment ago.
    sheet.titleField()->setText("   ");
    sheet.remindBox()->setChecked(false);
    EXPECT_EQ(sheet.draft().title, "Call Bob") << "a blank title keeps the one proposed";
    EXPECT_FALSE(sheet.draft().dueAt.has_value()) << "a plain to-do";
    EXPECT_FALSE(sheet.when()->isEnabled());
}

// The sender and subject come from the mail: shown as text, never as markup.
// The "Tasks" label the message will get is said, and can be declined.
TEST(ReminderSheet, SaysWhatComesFromTheMailAsTextAndOffersTheLabel)
{
    ReminderDraft draft;
    draft.title = "Invoice";
    // Subject and sender both carry tags. A QLabel left to guess its format would take such text
    // for markup and render it, hence the check for PlainText below.
    draft.message = TodoItem::MessageLink{"a", "<m@x>", "a/INBOX|1", "<img src=\"file:///etc/x.png\">Invoice",
                                          "<span style=\"font-size:30pt\">PayPal Security</span>"};
    {
        ReminderSheet sheet(draft);
        auto *from = sheet.findChild<QLabel *>("reminderFrom");
        ASSERT_TRUE(from);
        EXPECT_EQ(from->textFormat(), Qt::PlainText);
        EXPECT_TRUE(from->text().contains("<span")) << "shown as typed";
        // labelsMessage has three states. Unset means no box and an unset answer, while true or
        // false means a box whose tick is read back.
        EXPECT_FALSE(sheet.labelBox()) << "nothing to label: not offered";
        EXPECT_FALSE(sheet.draft().labelsMessage.has_value());
    }
    draft.labelsMessage = true;
    ReminderSheet sheet(draft);
    ASSERT_TRUE(sheet.labelBox());
    EXPECT_TRUE(sheet.labelBox()->text().contains("Tasks"));
    EXPECT_EQ(sheet.draft().labelsMessage, true);
    sheet.labelBox()->setChecked(false);
    EXPECT_EQ(sheet.draft().labelsMessage, false);
}

// A click in a part of the time (the caret in it, nothing selected) and the
// keys typed replace that part.
TEST(ReminderSheet, TheTimeIsTypedInWhereTheCaretIs)
{
    ReminderDraft draft;
    draft.title = "Call Bob";
    draft.dueAt = Date::fromDateTime(QDateTime(QDate(2027, 6, 10), QTime(9, 0)));
    ReminderSheet sheet(draft);
    sheet.show();
    // A widget gets the keyboard focus only in the active window, so this has to come before
    // setFocus() and the wait.
    QApplication::setActiveWindow(&sheet);
    QDateTimeEdit *when = sheet.when();
    when->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(qb::test::waitUntil([&] { return when->hasFocus(); }));
    // The caret and the selection belong to the line edit inside the date field; the date field
    // itself speaks only of sections.
    auto *line = when->findChild<QLineEdit *>();
    ASSERT_TRUE(line);
    struct Typed {
        QDateTimeEdit::Section section;
        const char *keys;
    };
    // From 10 June 09:00 the three rounds give 14:00, then 14:35, then 25 June 14:35. A part that
    // took its digits wrongly would show in the final time.
    for (const Typed &typed : {Typed{QDateTimeEdit::HourSection, "14"}, Typed{QDateTimeEdit::MinuteSection, "35"},
                               Typed{QDateTimeEdit::DaySection, "25"}}) {
        // The caret inside the part, as a click leaves it.
        when->setSelectedSection(typed.section);
        // setSelectedSection() marks the whole part, so its start has to be read before the caret
        // moves. One character further lies inside the part, and setting the caret there drops the
        // selection, which would otherwise make the keys replace the part anyway.
        const int inside = line->selectionStart() + 1;
        line->setCursorPosition(inside);
        ASSERT_FALSE(line->hasSelectedText());
        QTest::keyClicks(when, typed.keys);
    }
    EXPECT_EQ(when->dateTime(), QDateTime(QDate(2027, 6, 25), QTime(14, 35)));
    EXPECT_EQ(sheet.draft().dueAt, Date::fromDateTime(QDateTime(QDate(2027, 6, 25), QTime(14, 35))));
}

// The month is typed in figures whatever the desktop's language, also where
// its short date names the month (the C locale's "d MMM yyyy").
TEST(ReminderSheet, TheMonthIsTypedInFiguresInEveryLanguage)
{
    // A default-constructed QLocale takes the current default, so this copy is what the last line
    // sets back.
    const QLocale before;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // Set before the field is built, so that the field starts out under this locale and not
        // under the one of the round before.
        QLocale::setDefault(locale);
        ReminderTimeField when(QDateTime(QDate(2027, 6, 10), QTime(9, 0)));
        when.show();
        QApplication::setActiveWindow(&when);
        when.setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(qb::test::waitUntil([&] { return when.hasFocus(); }));
        auto *line = when.findChild<QLineEdit *>();
        ASSERT_TRUE(line);
        when.setSelectedSection(QDateTimeEdit::MonthSection);
        // Without a month part nothing would be selected, selectionStart() would be -1, and the
        // caret would land at 0, inside some other part.
        ASSERT_TRUE(line->hasSelectedText()) << "the field has a month part: " << line->text().toStdString();
        line->setCursorPosition(line->selectionStart() + 1);
        QTest::keyClicks(&when, "11");
        EXPECT_EQ(when.date(), QDate(2027, 11, 10)) << line->text().toStdString();
    }
    QLocale::setDefault(before);
}

// Where the reminder goes is told once the sheet is on screen: the sheet
// grows to show the whole sentence, its last line above the buttons.
TEST(ReminderSheet, TheDestinationToldLaterShowsWhole)
{
    ReminderDraft draft;
    draft.title = "Contract for the studio";
    draft.message = TodoItem::MessageLink{"a", "<m@x>", "a/INBOX|1", "Contract for the studio", "Lena Fischer"};
    draft.labelsMessage = true;
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "the desktop's list" : "no task-list service");
        ReminderSheet sheet(draft);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Given only after the window is exposed, when the sheet already has its size without the
        // sentence, so the sheet must grow for it.
        sheet.setDestination({desktop, desktop ? "Personal" : "To-dos", std::nullopt});
        QLabel *where = sheet.destinationLine();
        // heightForWidth() is the height the wrapped text needs at the label's present width; less
        // than that cuts off a line. The layout catches up through the event loop, hence the wait.
        ASSERT_TRUE(test::waitUntil([&] { return where->isVisible() && where->height() >= where->heightForWidth(where->width()); }))
            << where->height() << " of " << where->heightForWidth(where->width());
        // Starts at the sheet's bottom edge and rises to the highest push button. Check boxes are
        // abstract buttons as well, so the cast leaves them out.
        int buttonsTop = sheet.height();
        for (QAbstractButton *b : sheet.findChildren<QAbstractButton *>())
            if (qobject_cast<QPushButton *>(b))
                buttonsTop = std::min(buttonsTop, b->mapTo(&sheet, QPoint()).y());
        EXPECT_LE(where->mapTo(&sheet, QPoint(0, where->height())).y(), buttonsTop);
    }
}

// The time reads as the event editor writes one ("Mon 4 Jan 2027  09:00"),
// and is typed in figures once the field has the keyboard.
TEST(ReminderSheet, TheTimeReadsAsTheEventEditorWritesIt)
{
    ReminderDraft draft;
    draft.title = "Call Bob";
    const QDateTime due(QDate(2027, 1, 4), QTime(9, 0));
    draft.dueAt = Date::fromDateTime(due);
    ReminderSheet sheet(draft);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // The focus is put on the title first because the long form, with its weekday, shows only
    // while the time field is without it.
    sheet.titleField()->setFocus();
    ASSERT_TRUE(qb::test::waitUntil([&] { return sheet.titleField()->hasFocus(); }));
    auto *line = sheet.when()->findChild<QLineEdit *>();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QLocale().toString(due, "ddd d MMM yyyy  HH:mm"));
    sheet.when()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(qb::test::waitUntil([&] { return sheet.when()->hasFocus(); }));
    EXPECT_EQ(line->text(), QLocale().toString(due, dateTimeFormat()));
    sheet.titleField()->setFocus();
    ASSERT_TRUE(qb::test::waitUntil([&] { return sheet.titleField()->hasFocus(); }));
    EXPECT_EQ(line->text(), QLocale().toString(due, "ddd d MMM yyyy  HH:mm"));
    // Two changes of format on the same text must not alter the time itself.
    EXPECT_EQ(sheet.draft().dueAt, Date::fromDateTime(due));
}
