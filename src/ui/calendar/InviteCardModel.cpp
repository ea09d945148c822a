/*
 * Works out what an invitation card shows and carries out what its buttons ask. It holds little of
 * its own: the parsed invitation, the record of what was added and the stored answer are read from
 * the context's objects at each call, and their changed signals are passed on. Adding and
 * answering gather what they need in an Adding, which add() and markAnswer() use without touching
 * the model, and emit changed before and after. The coroutines can outlive the model, so they keep
 * copies and test a QPointer after a wait before using a member.
 */
#include "ui/calendar/InviteCardModel.h"

#include "calendar/CalendarBook.h"
#include "calendar/CalendarEvents.h"
#include "calendar/InviteReply.h"
#include "mail/model/InvitationPart.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/Notices.h"
#include "mail/store/Sending.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreSignals.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Logging.h"
#include "ui/calendar/CalendarEventDetailModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace qb {

// Each part of the context may be null, and then what it provides is simply missing. The invites
// report which message changed, so other messages are filtered out; additions and answers are
// passed on for any change.
InviteCardModel::InviteCardModel(InviteCardContext context, CalendarMail mail, MailMessage message, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_mail(std::move(mail)), m_message(std::move(message))
{
    if (m_context.invites)
        connect(m_context.invites, &CalendarInvites::changed, this, [this](const QString &id) {
            if (id == m_message.id())
                emit changed();
        });
    if (m_context.additions)
        connect(m_context.additions, &CalendarAdditions::changed, this, &InviteCardModel::changed);
    if (m_context.answers)
        connect(m_context.answers, &InviteAnswers::changed, this, &InviteCardModel::changed);
}

InviteCardModel::Look InviteCardModel::look() const
{
    const auto state = m_context.invites ? m_context.invites->state(m_message.id()) : std::nullopt;
    // No state yet means that load() hasn't got to this message, which looks the same to the user
    // as loading.
    if (!state || state->kind == CalendarInvites::State::Kind::loading)
        return Look::loading;
    switch (state->kind) {
    case CalendarInvites::State::Kind::failed: return Look::failed;
    case CalendarInvites::State::Kind::unreadable: return Look::unreadable;
    default: break;
    }
    // A file that was read but has no main event can't fill a card, so it counts as unreadable
    // too.
    return state->invite && state->invite->mainEvent() ? Look::card : Look::unreadable;
}

QString InviteCardModel::reason() const
{
    const auto state = m_context.invites ? m_context.invites->state(m_message.id()) : std::nullopt;
    return state ? state->reason : QString();
}

std::optional<CalendarInvite> InviteCardModel::invite() const
{
    const auto state = m_context.invites ? m_context.invites->state(m_message.id()) : std::nullopt;
    return state ? state->invite : std::nullopt;
}

std::optional<CalendarEvent> InviteCardModel::event() const
{
    const auto i = invite();
    return i ? i->mainEvent() : std::nullopt;
}

// Has a value whenever look() says card, and InviteCard::rebuild() relies on that. Both must go on
// asking for the same things: an invite and its main event.
std::optional<InviteSummary> InviteCardModel::summary(Date now) const
{
    const auto i = invite();
    const auto e = event();
    if (!i || !e)
        return std::nullopt;
    return InviteSummary::make(*i, *e, CalendarContext::current(), now);
}

// Empty without mail or when the message's account is no longer in the directory.
QList<MailAddress> InviteCardModel::ownAddresses() const
{
    const auto account = m_mail ? m_mail.directory->account(m_message->accountID()) : std::nullopt;
    return account ? account->ownAddresses() : QList<MailAddress>();
}

bool InviteCardModel::canAnswer() const
{
    const auto i = invite();
    const auto e = event();
    return i && e && InviteReply::canAnswer(i->method, i->events, *e, ownAddresses());
}

CalendarAdditions::State InviteCardModel::additionState() const
{
    const auto e = event();
    if (!e || !m_context.additions)
        return {};
    return m_context.additions->state(*e);
}

std::optional<InviteReply::Answer> InviteCardModel::storedAnswer() const
{
    const auto e = event();
    if (!e || !m_context.answers)
        return std::nullopt;
    return m_context.answers->answer(*e);
}

InviteCardModel::Actions InviteCardModel::actions() const
{
    Actions a;
    const auto s = summary();
    const auto e = event();
    if (!s || !e)
        return a;
    const auto state = additionState();
    const bool inCalendar = state.kind != CalendarAdditions::Kind::notAdded;
    // Someone else's reply asks nothing of the user, so it has no buttons and no menu.
    if (s->kind == InviteSummary::Kind::reply)
        return a;
    if (s->kind == InviteSummary::Kind::cancellation) {
        a.showInCalendar = inCalendar;
        // Removing needs the identifier the event was added under. m_removedOccurrence is needed
        // because removing a single occurrence leaves the series' record in place: the state still
        // says added, and only the flag takes the button away.
        a.removeFromCalendar = inCalendar && state.record && state.record->identifier && m_context.events && !m_removedOccurrence;
        return a;
    }
    a.menu = true;
    if (canAnswer()) {
        // While an answer is on its way the question is shown again even if an older answer is
        // stored, so that the pressed pill can show as busy.
        const auto stored = storedAnswer();
        if (stored && !m_answering) {
            a.answered = stored;
            a.showInCalendar = inCalendar;
        } else {
            a.goingQuestion = true;
        }
        // The organizer changed the event after it was added: it can be added again as it is now.
        a.addUpdated = state.kind == CalendarAdditions::Kind::changed && updateFromOrganizer(state, *e);
        if (stored)
            for (auto answer : InviteReply::allAnswers())
                if (answer != *stored)
                    a.changeAnswer.append(answer);
        // For an invitation one can answer, adding is only in the menu, since a Yes adds the event
        // anyway.
        a.answerWithoutSending = true;
        a.menuAddToCalendar = state.kind == CalendarAdditions::Kind::notAdded;
    } else {
        switch (state.kind) {
        case CalendarAdditions::Kind::added:
            a.addedLabel = true;
            a.showInCalendar = true;
            break;
        // A changed version that didn't come from the organizer offers no update. The card then
        // says the event is added, which is still true of the version in the calendar.
        case CalendarAdditions::Kind::changed:
            a.addUpdated = updateFromOrganizer(state, *e);
            a.addedLabel = !a.addUpdated;
            a.showInCalendar = true;
            break;
        case CalendarAdditions::Kind::notAdded: a.addToCalendar = true; break;
        }
    }
    // Never for an older invitation than the one added: it would undo the organizer's change.
    a.menuAddAgain = state.kind == CalendarAdditions::Kind::added && state.record && state.record->sequence <= e->sequence;
    return a;
}

QList<CalendarItem> InviteCardModel::conflicts() const
{
    const auto e = event();
    if (!e || !m_context.book)
        return {};
    return m_context.book->conflicts(*e);
}

QByteArray InviteCardModel::invitationBytes() const
{
    const auto state = m_context.invites ? m_context.invites->state(m_message.id()) : std::nullopt;
    return state ? state->bytes : QByteArray();
}

QCoro::Task<void> InviteCardModel::load()
{
    if (!m_context.invites)
        co_return;
    // The model may be deleted during the wait, as when another message is opened. Loading goes on
    // in the invites, and only the step after it is dropped.
    QPointer<InviteCardModel> self(this);
    QPointer<CalendarInvites> invites(m_context.invites);
    QCoro::Task<void> loading = invites->load(m_message, m_mail ? m_mail.attachments : nullptr);
    co_await std::move(loading);
    // Only now is it known whether the invitation is a cancellation.
    if (self)
        self->applyCancellation();
}

QCoro::Task<void> InviteCardModel::retry()
{
    if (!m_context.invites)
        co_return;
    QPointer<InviteCardModel> self(this);
    QPointer<CalendarInvites> invites(m_context.invites);
    // The same path as load() but for the last argument. The cancellation is applied here too,
    // since a failed first load had nothing to apply.
    QCoro::Task<void> loading = invites->load(m_message, m_mail ? m_mail.attachments : nullptr, true);
    co_await std::move(loading);
    if (self)
        self->applyCancellation();
}

// Marks an added event as cancelled without being asked, once its cancellation is read. It acts
// only on an event with a known identifier and skips a cancellation older than the version added:
// with 3 recorded and 2 in the message nothing happens, with 3 and 3 it goes on. It can run again
// each time the message is loaded.
void InviteCardModel::applyCancellation()
{
    const auto i = invite();
    const auto e = event();
    if (!i || !e || !i->isCancelled() || !m_context.events || !m_context.additions)
        return;
    const auto state = additionState();
    if (state.kind == CalendarAdditions::Kind::notAdded || !state.record || !state.record->identifier || state.record->sequence > e->sequence)
        return;
    try {
        // Recorded only when cancel() returns true, so a call that did nothing leaves the record
        // as it was.
        if (m_context.events->cancel(*state.record->identifier, *e, invitationBytes()))
            m_context.additions->record(*e, *state.record->identifier, Date::now());
    } catch (const std::exception &error) {
        m_problem = Problem{Problem::Kind::failed, localized("Couldn't mark the event cancelled: ") + userMessageOf(error)};
        emit changed();
    }
}

void InviteCardModel::removeFromCalendar()
{
    const auto e = event();
    const auto state = additionState();
    if (!e || !m_context.events || !m_context.additions || !state.record || !state.record->identifier)
        return;
    // An earlier failure goes before the new try, so the card doesn't show a message that no
    // longer applies.
    m_problem.reset();
    try {
        // A cancelled occurrence goes alone (its start, as cancellations of
        // one occurrence give it); a cancelled event goes whole.
        if (e->recurrenceID) {
            m_context.events->remove(*state.record->identifier, e->start);
        } else {
            m_context.events->remove(*state.record->identifier);
            m_context.additions->forget(e->uid);
        }
        // Reached only when the removal didn't throw. After a failure the button stays and can be
        // pressed again. For a whole event the record is forgotten, so the flag isn't needed.
        m_removedOccurrence = e->recurrenceID.has_value();
    } catch (const std::exception &error) {
        m_problem = Problem{Problem::Kind::failed, localized("Couldn't remove the event: ") + userMessageOf(error)};
    }
    emit changed();
}

namespace {

// Says true when there is nothing to compare with or the lookup fails, so an update is held back
// only on a clear no. It is a free function because answer() also needs it after the model is
// gone.
bool fromOrganizer(CalendarEvents *events, const CalendarAdditions::State &state, const CalendarEvent &update)
{
    if (!events || !state.record || !state.record->identifier)
        return true;
    try {
        return events->fromOrganizerOf(*state.record->identifier, update);
    } catch (const std::exception &) {
        return true; // the add says why it can't be
    }
}

} // namespace

// actions() runs at each rebuild, and this would look in the calendar each time. The last result
// is kept under the identifier and sequence, such as "abc|4"; another event or a newer version
// makes a new key and asks again.
bool InviteCardModel::updateFromOrganizer(const CalendarAdditions::State &state, const CalendarEvent &event) const
{
    if (!state.record || !state.record->identifier)
        return true;
    const QString asked = *state.record->identifier + QLatin1Char('|') + QString::number(event.sequence);
    if (asked != m_organizerAsked) {
        m_fromOrganizer = fromOrganizer(m_context.events, state, event);
        m_organizerAsked = asked;
    }
    return m_fromOrganizer;
}

// Copies what an add or a mark needs, so that both can be done when the model no longer exists.
// m_context.additions must not be null here; both callers test it first.
InviteCardModel::Adding InviteCardModel::adding(const CalendarEvent &event, std::optional<InviteReply::Answer> answer) const
{
    Adding a;
    a.context = m_context;
    a.event = event;
    a.invitation = invitationBytes();
    // The account is set only when the setting callback exists and says yes; otherwise it stays
    // empty.
    if (m_context.calendarPerAccount && m_context.calendarPerAccount() && m_mail)
        a.account = m_mail.directory->account(m_message->accountID());
    a.accounts = m_mail ? m_mail.directory->accounts() : QList<MailAccount>();
    // Added before: the new version takes the old one's place, compared
    // with the organizer's version it went in as.
    const auto state = m_context.additions->state(event);
    // Without a record or identifier this stays empty and the event goes in as a new one.
    if (state.record && state.record->identifier)
        a.replacing = CalendarEvents::Replacing{*state.record->identifier, state.record->sequence};
    // The calendar's copy carries the user's answer, as it went to the organizer.
    if (answer)
        if (const auto as = InviteReply::answeringAddress(event, m_message, ownAddresses()))
            a.answered = CalendarEvents::Answered{as->name, as->email, *answer};
    return a;
}

// Returns the problem to show, or nothing on success. The record is written after the event is
// added because it needs the identifier add() returns; if add() throws, nothing is recorded.
std::optional<InviteCardModel::Problem> InviteCardModel::add(const Adding &adding)
{
    try {
        const QString id = adding.context.events->add(adding.event, adding.invitation, adding.replacing, adding.account, adding.accounts,
                                                      adding.answered);
        adding.context.additions->record(adding.event, id, Date::now());
    } catch (const CalendarEvents::Failure &f) {
        // Denied access has its own kind, which the card shows as a quiet line and not in red. For
        // missing full access the failure's own message is shown without the "Couldn't add" before
        // it.
        if (f.kind() == CalendarEvents::Failure::Kind::denied)
            return Problem{Problem::Kind::denied, localized("Calendar access is off for %@.", {adding.context.appName})};
        if (f.kind() == CalendarEvents::Failure::Kind::needsFullAccess)
            return Problem{Problem::Kind::failed, f.userMessage()};
        return Problem{Problem::Kind::failed, localized("Couldn't add the event: ") + f.userMessage()};
    } catch (const std::exception &error) {
        return Problem{Problem::Kind::failed, localized("Couldn't add the event: ") + userMessageOf(error)};
    }
    return std::nullopt;
}

// Changes only the answer on the event already in the calendar, where add() would put the
// invitation's version in its place. With no answering address found there is nothing to mark, and
// that is no problem to report.
std::optional<InviteCardModel::Problem> InviteCardModel::markAnswer(const Adding &adding, const QString &identifier)
{
    if (!adding.answered)
        return std::nullopt;
    try {
        adding.context.events->markAnswered(identifier, adding.event, adding.invitation, *adding.answered);
    } catch (const std::exception &error) {
        return Problem{Problem::Kind::failed, localized("Couldn't mark your answer in the calendar: ") + userMessageOf(error)};
    }
    return std::nullopt;
}

QCoro::Task<void> InviteCardModel::addToCalendar()
{
    const auto e = event();
    // m_adding turns away a second press while the first is still at work.
    if (m_adding || !e || !m_context.events || !m_context.additions)
        co_return;
    m_adding = true;
    m_problem.reset();
    // Sent before the work so that the card is rebuilt with its add button busy and disabled.
    emit changed();
    // There is no wait in here, so the model needs no check afterwards. The stored answer goes
    // along, so an event answered first and added later carries that answer.
    m_problem = add(adding(*e, storedAnswer()));
    m_adding = false;
    emit changed();
    co_return;
}

QCoro::Task<void> InviteCardModel::answer(InviteReply::Answer answer, bool sending)
{
    const auto e = event();
    // One answer at a time: a press while another is being sent is ignored.
    if (m_answering || !e)
        co_return;
    QPointer<InviteCardModel> self(this);
    m_answering = answer;
    m_problem.reset();
    emit changed();
    const CalendarEvent shown = *e;
    // Taken now: the card may be gone once the answer is sent. The calendar's
    // records outlive every card (the calendar's events with them).
    const std::optional<Adding> later = m_context.events && m_context.additions ? std::optional<Adding>(adding(shown, answer)) : std::nullopt;
    QPointer<CalendarAdditions> additions(m_context.additions);
    // Needed after the wait, when m_mail may be gone with the model, to report a failure.
    const CalendarMail mail = m_mail;
    try {
        // Sending comes before any change to the calendar, so when it fails the calendar still
        // shows what the organizer was last told.
        QCoro::Task<void> sent = InviteReply::send(shown, m_message, answer, sending, m_mail ? m_mail.directory : nullptr,
                                                    m_mail ? m_mail.sending : nullptr, m_context.answers);
        co_await std::move(sent);
        // A yes adds the event; a yes or maybe to a newer version of an added
        // event, from its organizer, puts that version in its place.
        const auto state = additions && later ? additions->state(shown) : CalendarAdditions::State{};
        // The state is read after sending, as the calendar may have changed meanwhile. A yes to an
        // event not added adds it; a maybe to a changed one puts the new version in. A no to an
        // event added at 2 with 3 shown marks the old copy, as 2 <= 3; had 4 been added, it would
        // be left alone. A no to an event not added does neither.
        const bool adds = additions && later
                          && ((answer == InviteReply::Answer::yes && state.kind == CalendarAdditions::Kind::notAdded)
                              || (answer != InviteReply::Answer::no && state.kind == CalendarAdditions::Kind::changed
                                  && (self ? self->updateFromOrganizer(state, shown) : fromOrganizer(later->context.events, state, shown))));
        // Any other answer to an event in the calendar (this version or an
        // older one) is marked on it as it is there, with the user's own
        // changes: it is not added again.
        const std::optional<QString> marks = !adds && later && later->answered && state.kind != CalendarAdditions::Kind::notAdded
                                                 && state.record && state.record->sequence <= shown.sequence
                                             ? state.record->identifier
                                             : std::nullopt;
        if (!self) {
            // The card went while the answer went out: the add or the mark is
            // done all the same, and a failure goes where the mail's failures go.
            const auto problem = adds ? add(*later) : marks ? markAnswer(*later, *marks) : std::nullopt;
            if (problem && mail)
                mail.notices->setError(problem->text, store::ErrorKind::problem);
            co_return;
        }
        // Goes through addToCalendar() so that the card shows the add as busy and gets its
        // problem. m_answering is still set meanwhile, so no other answer can start.
        if (adds) {
            QCoro::Task<void> adding = addToCalendar();
            co_await std::move(adding);
            if (!self)
                co_return;
        } else if (marks) {
            m_problem = markAnswer(*later, *marks);
        }
    } catch (const InviteReply::Failure &f) {
        if (!self)
            co_return;
        // Nothing went out and nothing is added.
        m_problem = Problem{Problem::Kind::failed, localized("Couldn't send your answer: ") + f.userMessage()};
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Reported with the mail's errors as well as on the card, which also covers failures other
        // than those InviteReply names itself.
        if (m_mail)
            m_mail.notices->reportError(error, QStringLiteral("send(_:to:sending:)"), m_mail.directory->account(m_message->accountID()), true, false, {});
        m_problem = Problem{Problem::Kind::failed, localized("Couldn't send your answer: ") + describeMailError(error)};
    }
    // Reached after success and failure alike while the model exists. The card then goes back to
    // the stored answer, or to the question when there is none.
    m_answering.reset();
    emit changed();
}

void InviteCardModel::showInCalendar()
{
    // The application's own calendar is the calendar here: the event is shown there.
    openInApp();
}

void InviteCardModel::openInApp()
{
    const auto e = event();
    if (!e || !m_context.book)
        return;
    // Set before the calendar is shown, so the focus is already in the book when the view comes
    // up.
    m_context.book->setFocus(CalendarBook::Focus{e->start, e->summary});
    if (m_context.showCalendar)
        m_context.showCalendar();
}

QCoro::Task<void> InviteCardModel::openInvitationFile()
{
    const auto part = invitationPart(m_message);
    // m_opening keeps a second press from fetching the file again while the first fetch runs.
    if (!part || !m_mail || m_opening)
        co_return;
    QPointer<InviteCardModel> self(this);
    const CalendarMail mail = m_mail;
    m_opening = true;
    QString path;
    try {
        QCoro::Task<QString> fetching = mail.attachments->asFile(*part, m_message.id());
        path = co_await std::move(fetching);
    } catch (const std::exception &error) {
        // A failed fetch is only logged. The path stays empty, and the test below ends the call
        // after m_opening is cleared, so the user can try again.
        if (mail)
            mail.notices->logQuietFailure(localized("Couldn't open the invitation"), error, std::nullopt, QStringLiteral("openFile()"));
    }
    if (!self)
        co_return;
    m_opening = false;
    if (path.isEmpty())
        co_return;
    // A copy named by us: the sender's name for the file never reaches the desktop.
    const QString copy = QDir(AppPaths::privateTemp()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".ics"));
    // QFile::copy() doesn't overwrite and fails when the target exists; the new UUID in the name
    // makes each copy its own file.
    if (!QFile::copy(path, copy)) {
        qCWarning(lcMail).noquote() << "invitation: couldn't copy the invitation to open it";
        co_return;
    }
    // The first argument is the path of our copy. The second is the attachment's name, or the
    // copy's own when the attachment has none.
    if (m_context.openCalendarFile)
        m_context.openCalendarFile(copy, part->filename.isEmpty() ? QFileInfo(copy).fileName() : part->filename);
}

// The address comes from the invitation, so it has to pass opensSafely() first. One that doesn't
// pass is not opened, and the press does nothing.
void InviteCardModel::openMeeting()
{
    const auto e = event();
    if (e && e->meeting && m_context.openURL && CalendarEventDetailModel::opensSafely(e->meeting->url))
        m_context.openURL(e->meeting->url);
}

void InviteCardModel::showInMaps()
{
    const auto s = summary();
    // The location is free text from the invitation and is not opened itself; mapsURL() makes the
    // address from it.
    if (s && s->location && m_context.openURL)
        m_context.openURL(CalendarEventDetailModel::mapsURL(*s->location));
}

} // namespace qb
