/*
 * Decides whether an invitation can be answered and from which address, builds the reply object
 * and the mail around it, and sends that mail. send() drives the rest: it looks up the account,
 * picks the address with answeringAddress(), has mail() wrap the object from calendar(), awaits
 * the sender and then records the answer. The builders return none when a required value can't be
 * written, and send() turns that into a Failure with a sentence for the user. canAnswer() is a
 * separate check that send() doesn't repeat as a whole.
 */
#include "calendar/InviteReply.h"

#include "calendar/ICalendarWriter.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/store/Sending.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QPointer>

namespace qb::InviteReply {

QString partStat(Answer a)
{
    switch (a) {
    case Answer::yes: return QStringLiteral("ACCEPTED");
    case Answer::maybe: return QStringLiteral("TENTATIVE");
    case Answer::no: return QStringLiteral("DECLINED");
    }
    return {};
}

QString subject(Answer a, const QString &title)
{
    const char *comment = "The subject of an invitation's answer; the placeholder is the event's title.";
    switch (a) {
    case Answer::yes: return localized("Accepted: %@", "Accepted: %@", comment, {title});
    case Answer::maybe: return localized("Tentatively Accepted: %@", "Tentatively Accepted: %@", comment, {title});
    case Answer::no: return localized("Declined: %@", "Declined: %@", comment, {title});
    }
    return {};
}

QString body(Answer a, const QString &name)
{
    switch (a) {
    case Answer::yes: return localized("%@ has accepted this invitation.", {name});
    case Answer::maybe: return localized("%@ may attend this event.", {name});
    case Answer::no: return localized("%@ has declined this invitation.", {name});
    }
    return {};
}

// A UID holding a tab or line break fails the comparison. Commas, semicolons and backslashes pass,
// since escaping them is undone by the reader and leaves the UID the same.
bool answerableUID(const QString &uid)
{
    // The organizer matches the answer by these very characters: one the
    // answer can't carry (a control character) leaves it unanswerable.
    return !uid.trimmed().isEmpty() && uid.size() <= 1000 && ICalendarWriter::withoutControls(uid) == uid;
}

bool canAnswer(std::optional<CalendarInvite::Method> method, const QList<CalendarEvent> &events, const CalendarEvent &shown,
               const QList<MailAddress> &own)
{
    // An invitation without a method also fails here, because an empty optional is unequal to
    // request.
    if (method != CalendarInvite::Method::request)
        return false;
    if (!answerableUID(shown.uid))
        return false;
    // A temporary invite is built only to apply its own rule for what counts as cancelled to this
    // method and these events.
    if (CalendarInvite{method, events}.isCancelled())
        return false;
    if (!shown.organizer || shown.organizer->email.isEmpty())
        return false;
    // An organizer who is one of the user's own addresses would be getting an answer from
    // themselves.
    for (const auto &a : own)
        if (a.email.compare(shown.organizer->email, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// Tries three sources in turn: an own address among the attendees, then one among the mail's
// recipients, then the first own address. None comes back only when there are no own addresses.
std::optional<MailAddress> answeringAddress(const CalendarEvent &event, const MailMessage &message, const QList<MailAddress> &own)
{
    if (own.isEmpty())
        return std::nullopt;
    for (const auto &attendee : event.attendees)
        for (const auto &mine : own)
            if (mine.email.compare(attendee.address.email, Qt::CaseInsensitive) == 0) {
                // The name set for the user's own address wins over the one the organizer wrote,
                // which stands in only when the own name is empty. The address keeps the
                // attendee's spelling, so the answer names the guest as the invitation did.
                QString name = attendee.address.name;
                for (const auto &m : own)
                    if (m.email.compare(attendee.address.email, Qt::CaseInsensitive) == 0) {
                        if (!m.name.isEmpty())
                            name = m.name;
                        break;
                    }
                return MailAddress(name, attendee.address.email);
            }
    QList<MailAddress> recipients = message->to + message->cc;
    // The order of the own addresses decides, not that of the recipients: with own addresses A and
    // B and a mail sent to B and A, A answers.
    for (const auto &mine : own)
        for (const auto &r : recipients)
            if (r.email.compare(mine.email, Qt::CaseInsensitive) == 0)
                return mine;
    // Reached when neither the attendees nor the recipients hold an own address, as with a mail
    // that came through a list.
    return own.first();
}

namespace {

// Quotes are removed because the value stands between quotes itself. Trimming comes last, as the
// removal can leave spaces at the ends. An empty name yields no CN parameter at all, so the result
// can be appended either way.
QString commonName(const QString &name)
{
    QString n = name;
    n.remove(QLatin1Char('"'));
    n = text::trimmedSpacesAndTabs(ICalendarWriter::withoutControls(n));
    return n.isEmpty() ? QString() : QStringLiteral(";CN=\"") + n + QLatin1Char('"');
}

} // namespace

// Builds the object line by line and gives up at the first required value that can't be written,
// so a partial object is never returned.
std::optional<QString> calendar(const CalendarEvent &event, const QString &name, const QString &address, Answer answer, Date stamp)
{
    using namespace ICalendarWriter;
    const auto attendee = mailAddress(address);
    if (!attendee)
        return std::nullopt;
    if (!answerableUID(event.uid))
        return std::nullopt;
    const QString &uid = event.uid;
    QStringList lines = {QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("PRODID:-//Quillbox//Quillbox//EN"), QStringLiteral("VERSION:2.0"),
                         QStringLiteral("CALSCALE:GREGORIAN"), QStringLiteral("METHOD:REPLY"), QStringLiteral("BEGIN:VEVENT"),
                         QStringLiteral("UID:") + escapeText(uid)};
    if (event.recurrenceID) {
        // The text is checked even when the instant is used below, so an occurrence whose
        // RECURRENCE-ID can't be read gets no answer.
        const auto rid = recurrenceID(*event.recurrenceID);
        if (!rid)
            return std::nullopt; // an answer to one occurrence must name it
        // The organizer's server matches the occurrence by its moment: a
        // time in a zone goes as UTC (the zone itself is not written here),
        // a date as a date.
        if (event.recurrenceInstant)
            lines << QStringLiteral("RECURRENCE-ID:") + utcStamp(*event.recurrenceInstant);
        else if (!rid->contains(QLatin1Char('T')))
            lines << QStringLiteral("RECURRENCE-ID;VALUE=DATE:") + *rid;
        else
            lines << QStringLiteral("RECURRENCE-ID:") + *rid;
    }
    // The sequence is the invitation's own, not raised, and tells the organizer which version was
    // answered.
    lines << QStringLiteral("SEQUENCE:") + QString::number(event.sequence) << QStringLiteral("DTSTAMP:") + utcStamp(stamp);
    // An all-day event is written as plain dates; as UTC moments its days could shift for a reader
    // in another zone.
    if (event.isAllDay)
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + dateStamp(event.start) << QStringLiteral("DTEND;VALUE=DATE:") + dateStamp(event.end);
    else
        lines << QStringLiteral("DTSTART:") + utcStamp(event.start) << QStringLiteral("DTEND:") + utcStamp(event.end);
    if (!event.summary.isEmpty())
        lines << QStringLiteral("SUMMARY:") + escapeText(event.summary);
    // An event without an organizer is still written here, without the line; mail() is what
    // requires one.
    if (event.organizer) {
        const auto organizer = mailAddress(event.organizer->email);
        if (!organizer)
            return std::nullopt;
        lines << QStringLiteral("ORGANIZER") + commonName(event.organizer->name) + QStringLiteral(":mailto:") + *organizer;
    }
    lines << QStringLiteral("ATTENDEE;PARTSTAT=") + partStat(answer) + commonName(name) + QStringLiteral(":mailto:") + *attendee;
    lines << QStringLiteral("END:VEVENT") << QStringLiteral("END:VCALENDAR");
    return object(lines);
}

// Needs an organizer to write to and an object to attach; without either there is no draft.
std::optional<Draft> mail(const CalendarEvent &event, const MailMessage &message, const MailAccount &account, const QString &name,
                          const QString &address, Answer answer, Date now)
{
    if (!event.organizer || !ICalendarWriter::mailAddress(event.organizer->email))
        return std::nullopt;
    const auto object = calendar(event, name, address, answer, now);
    if (!object)
        return std::nullopt;
    const QString title = event.summary.isEmpty() ? localized("(No Title)") : event.summary;
    Draft d;
    d.kind = Draft::Kind::newMessage;
    d.accountID = account.id;
    d.to = {Compose::headerText(MailAddress(event.organizer->name, event.organizer->email))};
    d.subject = subject(answer, title);
    // The sentence always names someone: the address takes the place of an empty name.
    d.body = body(answer, name.isEmpty() ? address : name) + QLatin1Char('\n');
    // The sender is set only when the answer comes from another address than the account's main
    // one, and only if the account owns it.
    if (address.compare(account.address, Qt::CaseInsensitive) != 0)
        for (const auto &own : account.ownAddresses())
            if (own.email.compare(address, Qt::CaseInsensitive) == 0) {
                d.from = MailAddress(name, address);
                break;
            }
    OutgoingAttachment part;
    part.filename = QStringLiteral("invite.ics");
    // The method stated here has to agree with the METHOD line in the object.
    part.mimeType = QStringLiteral("text/calendar; method=REPLY; charset=UTF-8");
    part.data = object->toUtf8();
    d.attachments = {part};
    // Ties the answer to the invitation's thread; a message without an ID leaves both fields
    // unset.
    if (message->messageID) {
        d.inReplyTo = *message->messageID;
        d.references = {*message->messageID};
    }
    return d;
}

// Event and message are taken by value, so they live in the coroutine's frame while it is
// suspended.
QCoro::Task<void> send(CalendarEvent event, MailMessage message, Answer answer, bool sending, const StoreDirectory *directory,
                       Sending *sender, InviteAnswers *answers)
{
    // The records object is used again after the wait and may be destroyed by then. The guarded
    // pointer turns null in that case and the recording is skipped.
    QPointer<InviteAnswers> keeper(answers);
    // Recording alone needs no account, address or usable UID, so this comes before those checks.
    if (!sending) {
        if (keeper)
            keeper->record(answer, event, Date::now());
        qCInfo(lcMail).noquote() << "invitation: answered" << raw(answer) << "without sending";
        co_return;
    }
    const auto account = directory ? directory->account(message->accountID()) : std::nullopt;
    if (!account || !sender)
        throw Failure(localized("The account this invitation came to is no longer in Quillbox."),
                      QStringLiteral("invitation: no account to answer from"));
    // calendar() would refuse this UID too, but only as none; checking here gives the user the
    // actual reason.
    if (!answerableUID(event.uid))
        throw Failure(localized("This invitation's identifier holds characters an answer can't carry, so the organizer couldn't match an answer to it."),
                      QStringLiteral("invitation: a UID an answer can't carry"));
    const auto from = answeringAddress(event, message, account->ownAddresses());
    if (!from)
        throw Failure(localized("None of your addresses can answer this invitation."), QStringLiteral("invitation: no answering address"));
    const auto draft = mail(event, message, *account, from->name, from->email, answer);
    if (!draft)
        throw Failure(localized("This invitation names no organizer to answer."), QStringLiteral("invitation: no organizer"));
    Draft outgoing = *draft;
    QCoro::Task<void> sent = sender->send(std::move(outgoing), false);
    // An error from sending is rethrown here and leaves the coroutine before the answer is
    // recorded.
    co_await std::move(sent);
    if (keeper)
        keeper->record(answer, event, Date::now());
    qCInfo(lcMail).noquote() << "invitation: answered" << raw(answer);
}

} // namespace qb::InviteReply
