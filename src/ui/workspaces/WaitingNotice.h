#pragma once

#include "mail/model/FollowUp.h"
#include "mail/model/LaterDates.h"
#include "ui/workspaces/WorkspaceMail.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace qb {

class MailMessage;

// The quick reminder times offered in menus: tomorrow, in 2 days, in 3 days
// and in a week, each at 9:00, labelled with the day they fall on.
namespace FollowUpTimes {
struct Item {
    QString label;   // "Tomorrow (Tomorrow at 9:00)"
    Date date;
};
QList<Item> items(Date now, const LaterCalendar &calendar);
// Adds one action per time to `menu`; `pick` gets the chosen date.
void fill(QMenu *menu, Date now, const LaterCalendar &calendar, std::function<void(Date)> pick);
} // namespace FollowUpTimes

// The one-line notice with a sent message that waits for a reply: whom it
// waits for and when the reminder comes, or how long nobody answered; with
// "Remind Again" and "Stop Waiting".
class WaitingNotice : public QWidget {
    Q_OBJECT
public:
    WaitingNotice(WorkspaceMail mail, QString messageID, QWidget *parent = nullptr);

    // The message's follow-up: the first of the store's with its account and
    // Message-ID; none without a Message-ID.
    static std::optional<FollowUp> followUpFor(const QList<FollowUp> &followUps, const MailMessage &message);
    // The person waited for: the contact book's name for the first
    // recipient, else its own name, else its address; empty without one.
    static QString person(const FollowUp &followUp);
    static QString line(const FollowUp &followUp, Date now, const LaterCalendar &calendar);
    static QColor clockColour(bool due, bool dark);

    // What the notice shows now; empty when it shows nothing.
    QString text() const;
    QMenu *remindMenu() const { return m_menu; }
    void stopWaiting();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    WorkspaceMail m_mail;
    QString m_messageID;
    std::optional<FollowUp> m_followUp;
    QLabel *m_text = nullptr;
    QMenu *m_menu = nullptr;
    QToolButton *m_remind = nullptr;
};

} // namespace qb
