#pragma once

// Answering an invitation: whether the answer is offered, which of the
// user's addresses answers, the METHOD:REPLY object, the answer mail around
// it and its sending through the mail store.

#include "calendar/InviteRecords.h"
#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "platform/base/Error.h"

#include <QCoro/QCoroTask>

namespace qb {

class MailMessage;
class Sending;
class StoreDirectory;

namespace InviteReply {

// The answer could not go out; the sentence says why.
class Failure : public Error {
public:
    using Error::Error;
};

QString partStat(Answer a);
QString subject(Answer a, const QString &title);
QString body(Answer a, const QString &name);

// Whether an answer can carry the UID exactly as the organizer wrote it.
bool answerableUID(const QString &uid);
bool canAnswer(std::optional<CalendarInvite::Method> method, const QList<CalendarEvent> &events, const CalendarEvent &shown,
               const QList<MailAddress> &ownAddresses);
std::optional<MailAddress> answeringAddress(const CalendarEvent &event, const MailMessage &message, const QList<MailAddress> &own);
// The REPLY object; none when a value it must carry is not safe to write
// (an organizer or answering address that is not one address, a UID the
// answer can't carry unchanged, a RECURRENCE-ID that could break its line).
std::optional<QString> calendar(const CalendarEvent &event, const QString &name, const QString &address, Answer answer, Date stamp);
std::optional<Draft> mail(const CalendarEvent &event, const MailMessage &message, const MailAccount &account, const QString &name,
                          const QString &address, Answer answer, Date now = Date::now());

// With `sending`, mails the answer and then records it; without, records
// it only. Throws Failure when there is nothing to send from or to (the
// account is gone, no address of it answers, no organizer) and the mail
// store's error when sending fails; nothing is recorded then. The account
// is read from the store's `directory` and the answer goes through its
// `sender` (the store's sending of one message).
QCoro::Task<void> send(CalendarEvent event, MailMessage message, Answer answer, bool sending, const StoreDirectory *directory,
                       Sending *sender, InviteAnswers *answers);

} // namespace InviteReply

} // namespace qb
