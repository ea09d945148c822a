#pragma once

#include "mail/model/MailAttachment.h"
#include "mail/model/MailMessage.h"
#include "ui/conversation/CalendarOpening.h"
#include "ui/window/ViewMakers.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace qb {


// The invitation a message card shows above its text. The calendar's own
// invitation card takes this place when the makers have one; else the card
// names the invitation and opens its file with the calendar.
namespace CardInvitation {

// Whether a card shows an invitation: the body is loaded and it carries one
// (the part `invitationPart` finds).
bool applies(const MailMessage &message);

// The makers' invitation card when they have one, else the plain row below.
QWidget *make(const ConversationMail &mail, const MailMessage &message, const ViewMakers *makers);

} // namespace CardInvitation

// The plain invitation row: a calendar mark, "Invitation" and the file's
// name, and "Open in Calendar…", which fetches the file and hands it to
// the calendar (through `opening`: the desktop's for calendar files).
class InvitationFileRow : public QWidget {
    Q_OBJECT
public:
    InvitationFileRow(const ConversationMail &mail, MailMessage message, MailAttachment part,
                      CalendarOpening::Hooks opening = {}, QWidget *parent = nullptr);

    QPushButton *openButton() const { return m_open; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> openInCalendar();

    ConversationMail m_mail;
    MailMessage m_message;
    MailAttachment m_part;
    CalendarOpening::Hooks m_opening;
    QPushButton *m_open = nullptr;
    bool m_fetching = false;
};

} // namespace qb
