#pragma once

#include "organizer/MessageReminders.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QLabel;

namespace qb {

// Asks how to keep a reminder about a message: its title, and whether and
// when to be reminded (tomorrow at nine unless the user picks another time).
class ReminderSheet : public QDialog {
    Q_OBJECT
public:
    ReminderSheet(ReminderDraft draft, QWidget *parent = nullptr);

    // Shows the sheet over `parent`; `done` gets the draft once it is added.
    static ReminderSheet *ask(ReminderDraft draft, QWidget *parent, std::function<void(const ReminderDraft &)> done);

    // The draft as the sheet has it now.
    ReminderDraft draft() const;
    QLineEdit *titleField() const { return m_title; }
    QCheckBox *remindBox() const { return m_remind; }
    QDateTimeEdit *when() const { return m_when; }
    // Whether the message gets the "Tasks" label (none: not offered).
    QCheckBox *labelBox() const { return m_label; }
    // Says where the reminder goes: the desktop's task list, or the
    // application's own to-dos where no task-list service runs, or what
    // keeps it from the task list.
    void setDestination(const MessageReminders::Destination &where);
    QLabel *destinationLine() const { return m_where; }
    // Nine in the morning of the day after `now`.
    static QDateTime defaultTime(const QDateTime &now = QDateTime::currentDateTime());

protected:
    bool event(QEvent *e) override;

private:
    // Centred over the window it was asked from, within that window's
    // screen: a window manager left to place it may put it anywhere.
    void placeOverOwner();
    // Tall enough for the destination's lines at its width; whether it grew.
    bool growToFit();

    ReminderDraft m_draft;
    QLineEdit *m_title;
    QCheckBox *m_remind;
    QDateTimeEdit *m_when;
    QCheckBox *m_label = nullptr;
    QLabel *m_where;
    bool m_drawn = false;
};

} // namespace qb
