/*
 * Keeps messages that are to go out later: a list in memory, mirrored row by row in the cache, and
 * the steps by which a row leaves it. runDue passes due rows to deliver, which either asks the
 * service that holds the message or claims the row and sends it from here. handOver moves a row to
 * that service ahead of time, and takeBackFromServer gets it back before a change. Failures end in
 * a later retry moment or in a mark that stops the row. The list can change during an await, so
 * coroutines check m_alive afterwards and look rows up again by id.
 */
#include "mail/store/ScheduledSends.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/Notices.h"
#include "mail/store/ListState.h"
#include "mail/settings/StorePreferences.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/FollowUps.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"

#include "mail/database/MailCache.h"
#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/compose/LaterServer.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/Sending.h"
#include "mail/compose/OutgoingDrafts.h"
#include "mail/store/SendQueue.h"
#include "mail/store/StoreTuning.h"
#include "mail/text/MailHTML.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"
#include "platform/base/ProcessStamp.h"
#include "platform/base/Wakeup.h"
#include "platform/keychain/SecretStore.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <cmath>

namespace qb {

ScheduledSends::ScheduledSends(StoreSignals &storeSignals, ListForgets &forgets, const StoreGround &ground,
                               ListState &list, FollowUps &followUps, const store::StoreHooks &hooks, LaterTimer &later,
                               MailCache *cache, DueSending sending)
    : m_signals(storeSignals), m_forgets(forgets), m_ground(ground), m_list(list), m_followUps(followUps),
      m_hooks(hooks), m_later(later), m_cache(cache), m_sending(sending.sending), m_drafts(sending.drafts),
      m_reloads(sending.reloads),
      m_alive(std::make_shared<ScheduledSends *>(this))
{
}

ScheduledSends::~ScheduledSends()
{
    // What this process claimed is let go with it, as its end would.
    for (auto it = m_going.cbegin(); it != m_going.cend(); ++it) {
        if (m_cache && it.value()->claimed)
            m_cache->releaseLaterBlocking(MailCache::LaterKind::send, it.value()->row);
        it.value()->settle();
    }
}

// The list is swapped out before the first wake, so a waiter that resumes and calls outcome()
// again is added to a fresh list, not to the one being walked.
void ScheduledSends::Going::settle()
{
    for (const auto &waker : std::exchange(waiting, {}))
        waker->wake();
}

// Returns at once when the hand-over has already ended. The flags are read again after each wake,
// so `over` or `sent` must be set before settle() for the wait to end. The caller holds its own
// reference to the Going meanwhile, because endGoing() drops the one in the map.
QCoro::Task<void> ScheduledSends::Going::outcome()
{
    while (!over && !sent) {
        auto waker = Wakeup::create();
        waiting.append(waker);
        co_await waker->wait();
    }
}

// forget() uses this id to take a row out of the selection. byListID() builds it for each send and
// compares, so the format is never parsed.
QString ScheduledSends::listID(const ScheduledSend &send) { return QStringLiteral("scheduled|") + send.rowID(); }

// Depends on the subject alone, because deliver() builds the text a second time and compares it
// with the error on show to know whether that error is about this message.
QString ScheduledSends::stillWaitingText(const ScheduledSend &send)
{
    const QString subject = send.draft.subject.isEmpty() ? localized("(No Subject)") : send.draft.subject;
    return localized("\u201c%@\u201d hasn't been sent yet. It's waiting in Scheduled, and Quillbox keeps trying.",
                     "\u201c%@\u201d hasn't been sent yet. It's waiting in Scheduled, and Quillbox keeps trying.",
                     "The placeholder is the message's subject.", {subject});
}

// Seconds to the next try after `failing` seconds of refusals: a minute during the first ten
// minutes, five minutes up to the hour, then a quarter of an hour. So 599 gives 60, 600 gives 300
// and 3600 gives 900.
double ScheduledSends::retryDelay(double failing)
{
    if (failing < 600)
        return 60;
    if (failing < 3600)
        return 300;
    return 900;
}

// Callers change a copy of m_sends and pass it in, so that the comparison can tell whether
// anything differs; an edit that changed nothing emits no signal. The lists are forgotten either
// way.
void ScheduledSends::setSends(QList<ScheduledSend> sends)
{
    const bool differs = m_sends != sends;
    if (differs)
        m_sends = std::move(sends);
    if (differs)
        emit m_signals.changed(StoreProperties::Property::scheduledSends);
    m_forgets.forgetLists();
}

// Gives a copy, which stays valid when m_sends is replaced but grows stale. After an await the row
// has to be looked up again, and an empty result means it was sent, edited or deleted meanwhile.
std::optional<ScheduledSend> ScheduledSends::find(const QUuid &id) const
{
    for (const ScheduledSend &s : m_sends)
        if (s.id == id)
            return s;
    return std::nullopt;
}

std::optional<ScheduledSend> ScheduledSends::byListID(const QString &id) const
{
    for (const ScheduledSend &s : m_sends)
        if (listID(s) == id)
            return s;
    return std::nullopt;
}

void ScheduledSends::setNotice(Notice notice) const
{
    m_ground.notices.setNotice(std::move(notice));
}

void ScheduledSends::playSound(SoundEvent event) const
{
    if (m_hooks.onSound)
        m_hooks.onSound(event);
}

// The answer decides what happens to the row: callers forget it only on true. On false nobody took
// the draft, and forgetting the row would lose the message.
bool ScheduledSends::reopen(const Draft &draft) const
{
    if (!m_hooks.reopenDraft)
        return false;
    m_hooks.reopenDraft(draft);
    return true;
}

std::optional<MailAccount> ScheduledSends::account(const QString &accountID) const
{
    return m_ground.directory.account(accountID);
}

void ScheduledSends::reportError(const std::exception &error, const QString &operation,
                                 const std::optional<MailAccount> &account, bool shown, bool force) const
{
    m_ground.notices.reportError(error, operation, account, shown, force);
}

// Saves the row as it stands in m_sends, so it has to come after setSends(). An id that has left
// the list writes nothing, which keeps a forgotten row from coming back into the cache.
void ScheduledSends::write(const QUuid &id)
{
    if (!m_cache)
        return;
    for (const ScheduledSend &s : std::as_const(m_sends))
        if (s.id == id) {
            m_cache->saveLaterBlocking(s, MailCache::LaterKind::send, s.rowID());
            return;
        }
}

// Applies the change to a copy, publishes the list, then saves the row. With an id that isn't in
// the list, `change` isn't called and the cache stays as it is.
void ScheduledSends::edit(const QUuid &id, const std::function<void(ScheduledSend &)> &change)
{
    QList<ScheduledSend> list = m_sends;
    for (ScheduledSend &s : list)
        if (s.id == id)
            change(s);
    setSends(list);
    write(id);
}

// The mark makes nextMoment() and runDue() pass over the row, so it stays visible without being
// tried. sendNow() clears the mark again.
void ScheduledSends::markFailedForGood(const QUuid &id, const QString &failure)
{
    QList<ScheduledSend> list = m_sends;
    for (ScheduledSend &s : list)
        if (s.id == id) {
            s.failure = failure;
            s.failedForGood = true;
            m_later.forgetRetry(s.rowID());
        }
    setSends(list);
    write(id);
}

void ScheduledSends::keepFailed(ScheduledSend send, const QString &failure)
{
    QList<ScheduledSend> list = m_sends;
    list.removeIf([&](const ScheduledSend &s) { return s.id == send.id; });
    // Taken before the move below, after which `send` can't be relied on for its id. The removal
    // above makes a row with the same id be replaced, not doubled.
    const QUuid id = send.id;
    list.append(std::move(send));
    setSends(list);
    markFailedForGood(id, failure);
}

// Puts a message whose send didn't get through into the list. The waitingSince set here steers its
// later failures to keepWaiting() and makes handOver() leave it on this device. A given Message-ID
// is kept, so the next try goes out under the same one; a given id replaces the row that has it.
void ScheduledSends::keepForRetry(const Draft &draft, std::optional<QUuid> id, std::optional<QString> messageID)
{
    const Date now = m_later.now();
    ScheduledSend waiting(id.value_or(QUuid::createUuid()), draft, now);
    waiting.waitingSince = now;
    waiting.serverMessageID = std::move(messageID);
    QList<ScheduledSend> list = m_sends;
    list.removeIf([&](const ScheduledSend &s) { return s.id == waiting.id; });
    list.append(waiting);
    setSends(list);
    if (m_cache)
        m_cache->saveLaterBlocking(waiting, MailCache::LaterKind::send, waiting.rowID());
    // The send date is already now, so the first try is set through a retry moment 30 seconds
    // ahead.
    m_later.retryAt(waiting.rowID(), now.addingSeconds(30));
    m_later.arm();
}

void ScheduledSends::schedule(Draft draft, Date sendAt)
{
    if (m_hooks.onAnalytics)
        m_hooks.onAnalytics(QStringLiteral("send_later"), {});
    const ScheduledSend send(std::move(draft), sendAt);
    QList<ScheduledSend> list = m_sends;
    list.append(send);
    setSends(list);
    // The row is in the cache before the hand-over starts, so the message doesn't depend on how
    // the upload ends.
    write(send.id);
    Notice notice;
    notice.text = localized("Scheduled for %@", "Scheduled for %@",
                            "The placeholder is when: “Tomorrow at 9:00”, “Mon, 3 Nov at 9:00”.")
                      .replace(QLatin1String("%@"), LaterDates::title(sendAt, Date::now(), LaterCalendar()));
    notice.kind = Notice::Kind::done;
    setNotice(notice);
    m_later.arm();
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    // Runs apart from the caller and holds only a weak reference to the owner, which may be gone
    // when the task starts. If the service doesn't take the message, the row stays and goes from
    // here at its moment.
    m_ground.background.keep(TaskHandle::spawn([alive, send](CancellationToken) -> QCoro::Task<void> {
        if (ScheduledSends *sends = liveOwner(alive))
            co_await sends->handOver(send);
    }));
}

// Empty when there are no rows or all are marked as failed for good. With a marked row due at 9:00
// and another at 9:30 the result is 9:30. Rows held by the service count too, since their moment
// is when deliver() asks what became of them.
std::optional<Date> ScheduledSends::nextMoment() const
{
    std::optional<Date> earliest;
    for (const ScheduledSend &s : m_sends) {
        if (s.failedForGood.value_or(false))
            continue;
        const Date d = m_later.dueMoment(s.rowID(), s.sendAt);
        if (!earliest || d < *earliest)
            earliest = d;
    }
    return earliest;
}

// Works through a copy, because deliver() changes m_sends as it goes. Rows are taken one after
// another and measured against the same `now`, so one that falls due during the run is left to the
// next. False means the owner is gone and the caller must not touch it.
QCoro::Task<bool> ScheduledSends::runDue(Date now)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    const QList<ScheduledSend> sends = m_sends;
    for (const ScheduledSend &s : sends) {
        if (s.failedForGood.value_or(false) || m_later.dueMoment(s.rowID(), s.sendAt) > now)
            continue;
        co_await deliver(s);
        if (alive.expired())
            co_return false;
    }
    co_return true;
}

// Marks the row in the cache as being sent by this process. Without a cache, or with one that
// can't be written, the result still lets deliver() go on. `gone` and `elsewhere` are the outcomes
// that stop it.
QCoro::Task<ScheduledSends::Claimed> ScheduledSends::claim(ScheduledSend send)
{
    if (!m_cache)
        co_return Claimed{};
    // A claim stands while the very process that made it runs: one left by
    // a copy that crashed or quit mid-way is taken over.
    const ProcessStamp own = ProcessStamp::own();
    // The pid alone doesn't name a process for good, since systems give the same number out again;
    // the start and the boot tell a later one apart. The start is an unsigned 64-bit number, kept
    // as text because a QJsonValue has no such type and digits could be lost.
    const QJsonObject stamp{{QStringLiteral("pid"), own.pid},
                            {QStringLiteral("started"), QString::number(own.started)},
                            {QStringLiteral("boot"), QString::fromLatin1(own.boot)}};
    const auto stands = [](const QJsonObject &held) {
        ProcessStamp holder;
        holder.pid = held.value(QStringLiteral("pid")).toInteger();
        holder.started = held.value(QStringLiteral("started")).toString().toULongLong();
        holder.boot = held.value(QStringLiteral("boot")).toString().toLatin1();
        return holder.isRunning();
    };
    const MailCache::LaterClaim claimed = co_await m_cache->claimLater(MailCache::LaterKind::send, send.rowID(), stamp, stands);
    switch (claimed.outcome) {
    case MailCache::LaterClaim::Outcome::gone:
        co_return Claimed{Claim::gone, std::nullopt};
    case MailCache::LaterClaim::Outcome::held:
        co_return Claimed{Claim::elsewhere, std::nullopt};
    case MailCache::LaterClaim::Outcome::failed:
        // A store that can't be written must not keep the message from going.
        qCWarning(lcMail) << "later: a scheduled send goes unclaimed: the cache can't be written";
        co_return Claimed{};
    case MailCache::LaterClaim::Outcome::taken:
        break;
    }
    Claimed mine{Claim::mine, std::nullopt};
    // A row that can't be parsed doesn't undo the claim: `stored` stays empty and deliver() goes
    // by the copy it was given.
    try {
        mine.stored = ScheduledSend::fromJson(json::parseObject(claimed.row));
    } catch (const std::exception &) {
    }
    co_return mine;
}

// The entry is taken out of the map first, so a second call for the same id does nothing. The
// claim is released before the waiters are woken, because change() may go on to delete the row.
void ScheduledSends::endGoing(const QUuid &id)
{
    const std::shared_ptr<Going> going = m_going.take(id);
    if (!going)
        return;
    if (going->claimed && m_cache)
        m_cache->releaseLaterBlocking(MailCache::LaterKind::send, going->row);
    // Has to be set before settle(), or a woken waiter would find neither flag and wait again.
    going->over = true;
    going->settle();
    emit m_signals.changed(StoreProperties::Property::scheduledSends);
}

// Sends one row from this device, or asks the service about it when the service has it. The entry
// in m_going stands for the whole attempt. After it the row is forgotten, given a new retry moment
// or marked as failed for good.
QCoro::Task<void> ScheduledSends::deliver(ScheduledSend send)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    // The service sends this one at its moment. Sending it here as well could make it go twice, so
    // its state is asked first.
    if (send.serverID) {
        co_await checkOnServer(send);
        co_return;
    }
    // One hand-over at a time: a run meanwhile leaves it to this one.
    if (m_going.contains(send.id))
        co_return;
    const auto going = std::make_shared<Going>();
    going->row = send.rowID();
    // Inserted before the first await. Any later, and two runs could both pass the check above and
    // send the same message.
    m_going.insert(send.id, going);
    emit m_signals.changed(StoreProperties::Property::scheduledSends);
    // However this ends, also abandoned: the claim goes, and whoever waits hears.
    const auto ending = qScopeGuard([alive, id = send.id] {
        if (ScheduledSends *sends = liveOwner(alive))
            sends->endGoing(id);
    });
    // Claimed in the cache before anything goes: another copy of the app
    // over the same data never sends it too.
    const Claimed claimed = co_await claim(send);
    if (alive.expired())
        co_return;
    if (claimed.claim == Claim::gone) {
        // Sent or taken back by another copy meanwhile.
        forget(send);
        co_return;
    }
    if (claimed.claim == Claim::elsewhere) {
        // The process holding the claim is still running. A minute later the row is either gone
        // from the cache, because it went, or free to be claimed.
        m_later.retryAt(send.rowID(), m_later.now().addingSeconds(60));
        co_return;
    }
    going->claimed = m_cache != nullptr;
    if (claimed.stored && !send.serverMessageID && claimed.stored->serverMessageID)
        // Tried by another copy before: it goes under the same Message-ID.
        send.serverMessageID = claimed.stored->serverMessageID;
    const auto acc = account(send.draft.accountID);
    if (!acc) {
        // The draft comes back to the user, who can send it from another
        // account; with nobody to hand it to it stays, marked, in Scheduled.
        playSound(SoundEvent::error);
        Notice notice;
        notice.text = localized("“%@” was not sent: its account is gone.", "“%@” was not sent: its account is gone.",
                                "The placeholder is the message's subject.")
                          .replace(QLatin1String("%@"), send.draft.subject);
        notice.kind = Notice::Kind::failed;
        setNotice(notice);
        if (reopen(send.draft))
            forget(send);
        else
            markFailedForGood(send.id, notice.text);
        co_return;
    }
    std::optional<QString> messageID = send.serverMessageID;
    // The Message-ID is made once and saved with the row before the send starts. A try that broke
    // off without an answer is then repeated under the same id, also after a restart.
    if (!messageID) {
        messageID = KeptDrafts::messageIDOf(send.draft, *acc);
        if (find(send.id))
            edit(send.id, [&](ScheduledSend &s) { s.serverMessageID = messageID; });
    }
    auto sent = std::make_shared<bool>(false);
    // Called at the moment the message has gone, which can be before send() returns. The flags are
    // set before the owner is looked for, so waiters and the code below learn of it in any case,
    // and the row is forgotten at once so that no other run picks it up.
    std::function<void()> whenSent = [alive, send, sent, going] {
        *sent = true;
        going->sent = true;
        going->settle();
        const auto sends = alive.lock();
        if (!sends)
            return;
        (*sends)->forget(send);
        Notice notice;
        notice.text = localized("Sent", "Sent", "A toast: the message has gone.");
        notice.kind = Notice::Kind::done;
        (*sends)->setNotice(notice);
    };
    std::exception_ptr failure;
    try {
        co_await m_sending.send(send.draft, true, whenSent, messageID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // Tested before `failure`: an error that comes after the message went must not lead to another
    // try, which would send it twice.
    if (*sent) {
        // Takes the waiting text away only while it is still the one on show; an error about
        // something else stays.
        if (send.toldWaiting.value_or(false) && m_ground.notices.lastError() == stillWaitingText(send))
            m_ground.notices.setError(std::nullopt, ErrorKind::problem);
        co_return;
    }
    if (!failure) {
        // Nothing was tried (no mail service here): it stays and is looked at again.
        m_later.retryAt(send.rowID(), m_later.now().addingSeconds(60));
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        // Comes before the check for final refusals because keepWaiting() treats those
        // differently: it offers the draft back to the user first, while a scheduled row is marked
        // and stays.
        if (send.waitingSince) {
            keepWaiting(send, *send.waitingSince, e);
            co_return;
        }
        if (!outgoing::failsForGood(e)) {
            keepTrying(send, e, *acc);
            co_return;
        }
        // Refused for good: it stays in Scheduled, marked, and is not
        // tried again until the user sends or edits it.
        markFailedForGood(send.id, describeMailError(e));
        playSound(SoundEvent::error);
        reportError(e, QStringLiteral("deliver(_:)"), acc, true, false);
        m_ground.notices.setError(scheduledFailureOpening(send) + QStringLiteral(": ") + describeMailError(e),
                           ErrorKind::problem);
    }
}

QString ScheduledSends::scheduledFailureOpening(const ScheduledSend &send) const
{
    const QString suffix = m_ground.directory.accountNameSuffix(send.draft.accountID);
    return localized("Couldn't send the scheduled “%@”", "Couldn't send the scheduled “%@”",
                     "The placeholder is the message's subject.")
               .replace(QLatin1String("%@"), send.draft.subject)
        + suffix;
}

void ScheduledSends::keepTrying(const ScheduledSend &send, const std::exception &error, const MailAccount &account)
{
    // The row may have been deleted while the send was under way. There is then nothing left to
    // try again or to report.
    const auto current = find(send.id);
    if (!current)
        return;
    const Date now = m_later.now();
    const QString why = describeMailError(error);
    // Network trouble and throttling say nothing about the message: tried
    // every minute until they pass. A server that answers and refuses
    // counts from its first refusal.
    const bool refused = !isPassingTrouble(error);
    // Passing trouble neither starts the count nor resets it. Refused at 9:00, offline at 9:30 and
    // refused again at 10:00 makes 3600 seconds of failing, so the next try comes 900 seconds
    // later, as long as scheduledTrying is longer than that.
    const std::optional<Date> since = refused ? current->failingSince.value_or(now) : current->failingSince;
    // Zero for passing trouble, so an outage stays below a limit greater than zero however long it
    // lasts, and the row isn't given up.
    const double failing = since && refused ? now.secondsSince(*since) : 0;
    if (failing < m_ground.tuning.scheduledTrying) {
        m_later.retryAt(send.rowID(), now.addingSeconds(refused ? retryDelay(failing) : 60));
        edit(send.id, [&](ScheduledSend &s) {
            s.failure = why;
            s.failingSince = since;
        });
        m_ground.notices.showError(scheduledFailureOpening(send), error, send.draft.accountID, QStringLiteral("deliver(_:)"));
        return;
    }
    // Tried long enough: a server that refuses for hours won't take it by
    // itself. It stays in Scheduled, marked, until the user sends it again
    // or edits it, and the user is told.
    markFailedForGood(send.id, why);
    playSound(SoundEvent::error);
    reportError(error, QStringLiteral("deliver(_:)"), account, true, true);
    // Rounded to whole hours for the text: a limit of 5400 seconds reads as 2 hours.
    const int hours = int(std::lround(m_ground.tuning.scheduledTrying / 3600));
    const QString stopped = localized("Quillbox tried for %lld hours and stopped; it waits in Scheduled.",
                                      "Quillbox tried for %lld hours and stopped; it waits in Scheduled.",
                                      "The placeholder is a number of hours.")
                                .replace(QLatin1String("%lld"), QString::number(hours));
    m_ground.notices.setError(scheduledFailureOpening(send) + QStringLiteral(": ") + why + QLatin1Char(' ') + stopped,
                       ErrorKind::problem);
    Notice notice;
    notice.text = localized("“%@” wasn't sent. It waits in Scheduled.", "“%@” wasn't sent. It waits in Scheduled.",
                            "The placeholder is the message's subject.")
                      .replace(QLatin1String("%@"), send.draft.subject);
    notice.kind = Notice::Kind::failed;
    notice.duration = 12;
    setNotice(notice);
}

// Sets the next try for a row that came from keepForRetry(), with pauses that grow with the time
// since `since`. That start stays the same over the tries, so the steps and the one notice follow
// the whole wait, not the number of tries.
void ScheduledSends::keepWaiting(const ScheduledSend &send, Date since, const std::exception &error)
{
    const auto current = find(send.id);
    if (!current)
        return;
    const bool toldBefore = current->toldWaiting.value_or(false);
    const auto acc = account(send.draft.accountID);
    if (outgoing::failsForGood(error)) {
        playSound(SoundEvent::error);
        reportError(error, QStringLiteral("keepWaiting(_:since:after:)"), acc, true, false);
        setNotice(SendQueue::failedNotice(error));
        if (reopen(send.draft))
            forget(send);
        else
            // Nobody to hand the draft back to: it stays, marked, in Scheduled.
            markFailedForGood(send.id, describeMailError(error));
        return;
    }
    const Date now = m_later.now();
    const double waited = now.secondsSince(since);
    // After 45 seconds of waiting the next try is 30 seconds off, after 100 it is 60, after 300 it
    // is 120, and from 420 on it is 300. A server that answers and refuses beyond waitingQuietly
    // is asked every 1800 seconds; that test comes first, so it wins over the short steps.
    double delay = 300;
    if (!isPassingTrouble(error) && waited >= m_ground.tuning.waitingQuietly)
        delay = 1800;
    else if (waited < 60)
        delay = 30;
    else if (waited < 180)
        delay = 60;
    else if (waited < 420)
        delay = 120;
    m_later.retryAt(send.rowID(), now.addingSeconds(delay));
    reportError(error, QStringLiteral("keepWaiting(_:since:after:)"), acc, false, true);
    // The user is told once per message. toldWaiting is saved with the row by the write() below,
    // so a restart doesn't lead to a second notice.
    if (waited >= m_ground.tuning.waitingQuietly && !toldBefore) {
        QList<ScheduledSend> list = m_sends;
        for (ScheduledSend &s : list)
            if (s.id == send.id)
                s.toldWaiting = true;
        setSends(list);
        m_ground.notices.setError(stillWaitingText(send), ErrorKind::notice);
    }
    write(send.id);
}

void ScheduledSends::notReachedNotice() const
{
    playSound(SoundEvent::error);
    Notice notice;
    notice.text = localized("Couldn't change the scheduled message: Quillbox's server can't be reached. Try again in a moment.");
    notice.kind = Notice::Kind::failed;
    setNotice(notice);
}

// The service has to let go of the message first, or it could send its copy as well. After that
// the row is made due now and goes the same way as other due rows.
QCoro::Task<void> ScheduledSends::sendNow(ScheduledSend send)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    const bool back = co_await takeBackFromServer(send);
    if (alive.expired())
        co_return;
    // Asked before `back`: taking the message back can turn up that the service has sent it, and
    // the row is then forgotten. That is no failure to reach the service, so no such notice is
    // shown.
    if (!find(send.id))
        co_return;
    if (!back) {
        notReachedNotice();
        co_return;
    }
    QList<ScheduledSend> list = m_sends;
    for (ScheduledSend &s : list)
        if (s.id == send.id) {
            // runDue() picks the row up only with the mark cleared and the moment come. Clearing
            // failingSince gives a refused message the full trying time again.
            s.sendAt = m_later.now();
            s.failedForGood.reset();
            s.failingSince.reset();
        }
    setSends(list);
    m_later.forgetRetry(send.rowID());
    co_await m_later.runDue();
}

// Takes the message out of the schedule and gives its draft back for editing. The result is empty
// when the message went, when the row is gone or when the service could not be made to give it up;
// in that last case the row stays as it was.
QCoro::Task<std::optional<Draft>> ScheduledSends::change(ScheduledSend send)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    if (const std::shared_ptr<Going> going = m_going.value(send.id)) {
        // The server is being handed it: what it answers decides.
        const QString subject = send.draft.subject.isEmpty() ? localized("(No Subject)") : send.draft.subject;
        Notice wait;
        wait.text = localized("“%@” is being sent. Quillbox waits for the server's answer.",
                              "“%@” is being sent. Quillbox waits for the server's answer.",
                              "The placeholder is the message's subject.")
                        .replace(QLatin1String("%@"), subject);
        wait.kind = Notice::Kind::info;
        setNotice(wait);
        co_await going->outcome();
        if (alive.expired())
            co_return std::nullopt;
        if (going->sent) {
            Notice went;
            went.text = localized("“%@” was already sent.", "“%@” was already sent.",
                                  "The placeholder is the message's subject.")
                            .replace(QLatin1String("%@"), subject);
            went.kind = Notice::Kind::failed;
            setNotice(went);
            co_return std::nullopt;
        }
    }
    const bool back = co_await takeBackFromServer(send);
    if (alive.expired())
        co_return std::nullopt;
    const auto current = find(send.id);
    if (!current)
        co_return std::nullopt;
    if (!back) {
        notReachedNotice();
        co_return std::nullopt;
    }
    // Taken from the row as it is now, not from `send`, which may be older than the waits above.
    // Copied before forget() because the row disappears there.
    const Draft draft = current->draft;
    forget(send);
    // The row taken out may have been the earliest, so the timer is set anew.
    m_later.arm();
    co_return draft;
}

void ScheduledSends::forget(const ScheduledSend &send)
{
    QList<ScheduledSend> list = m_sends;
    list.removeIf([&](const ScheduledSend &s) { return s.id == send.id; });
    setSends(list);
    m_later.forgetRetry(send.rowID());
    // Deleting the cached row also tells other processes: their claim() comes back as gone, and
    // they don't send the message.
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::send, send.rowID());
    // An id left in the selection would point at a row that no longer exists.
    if (const QString row = listID(send); m_list.selection().contains(row)) {
        QSet<QString> selection = m_list.selection();
        selection.remove(row);
        m_list.setSelection(selection);
    }
}

// Uploads the finished message to the service so that it can go without this device. Any condition
// that isn't met just ends the attempt: the row keeps no serverID and is sent from here when it is
// due.
QCoro::Task<void> ScheduledSends::handOver(ScheduledSend send)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    // Kept in a local over all the awaits, so that a cancel at the end goes to the service that
    // took the upload, whatever m_laterServer holds by then.
    const auto server = m_laterServer;
    const StorePreferences *preferences = m_ground.directory.preferences();
    if (!preferences || !preferences->sendsLaterFromServer() || !server)
        co_return;
    const auto current = find(send.id);
    if (!current || current->serverID || current->waitingSince || current->failedForGood.value_or(false))
        co_return;
    // Too close to its moment to be worth moving. With a lead of 300 seconds, a message due in 300
    // stays here and one due in 301 goes on.
    if (current->sendAt.secondsSince(m_later.now()) <= m_ground.tuning.serverLead)
        co_return;
    const auto acc = account(current->draft.accountID);
    // The upload carries the account and its stored password, so an account that signs in another
    // way or has no outgoing host is left out. An account without a signIn value counts as a
    // password account.
    if (!acc || (acc->signIn && *acc->signIn != MailAccount::SignIn::password) || !acc->outgoing
        || acc->outgoing->host.isEmpty())
        co_return;
    OutgoingMessage message;
    try {
        // A send tried here before keeps its Message-ID on the service too.
        const QString messageID = current->serverMessageID.value_or(outgoing::newMessageID(*acc));
        message = outgoing::messageOf(current->draft, *acc, messageID);
    } catch (const std::exception &) {
        co_return;
    }
    if (acc->withAliasServer(message.from.email))
        co_return;
    // Held for the read: the directory may be given other secrets meanwhile.
    const std::shared_ptr<SecretStore> secrets = m_ground.directory.secrets();
    if (!secrets)
        co_return;
    const std::optional<QString> stored = co_await secrets->read(SecretStore::accountPasswordName(acc->id));
    const QString password = stored.value_or(QString());
    if (alive.expired() || password.isEmpty())
        co_return;
    // Done before the hook below, so that nothing the hook adds can be taken out again here.
    if (message.html)
        message.html = MailHTML::removingOwnTracking(*message.html);
    if (m_hooks.prepareTracking) {
        // Copied because a coroutine lambda reads its captures from the function object, which has
        // to stay alive until the await is over.
        auto prepare = m_hooks.prepareTracking;
        message = co_await prepare(message, *acc);
        if (alive.expired())
            co_return;
    }
    LaterServer::Upload upload;
    // Rounded down to whole seconds, so the time passed on is less than a second early and never
    // late.
    upload.sendAt = qint64(std::floor(current->sendAt.secondsSince1970()));
    upload.account = *acc;
    upload.secret = password;
    upload.from = message.from.email;
    upload.rcpts = outgoing::recipientAddresses(message);
    upload.mime = ImapMailService::rawMessage(message);
    if (!acc->serverFilesSentMail())
        if (const auto sent = m_ground.directory.roleFolder(MailFolder::Role::sent, acc->id))
            upload.sentPath = sent->path;
    std::optional<QString> serverID;
    // A failed upload is no error for the user: serverID stays empty, the log notes it and the
    // message remains with this device.
    try {
        serverID = co_await server->upload(upload);
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << QStringLiteral("later: kept here, the server did not take it: %1").arg(errorText(e));
    }
    if (alive.expired() || !serverID)
        co_return;
    const auto now = find(send.id);
    if (now && !now->serverID) {
        // This is the id inside the uploaded message. sentByServer() needs it for the reply
        // reminder, and deliver() uses it again if the message has to go from here after all.
        const QString messageID = message.messageID;
        edit(send.id, [&](ScheduledSend &s) {
            s.serverID = *serverID;
            s.serverMessageID = messageID;
        });
        qCInfo(lcMail).noquote() << "later: on the server";
    } else {
        // Sent, edited or deleted meanwhile, or handed over twice: nobody
        // follows this copy, so it must not go.
        co_await server->cancel(*serverID);
    }
}

// Offers each row that isn't on the service yet. It walks a copy because handOver() edits m_sends,
// and handOver() itself decides which rows qualify.
QCoro::Task<void> ScheduledSends::handOverLocal()
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    const QList<ScheduledSend> sends = m_sends;
    for (const ScheduledSend &s : sends) {
        if (s.serverID)
            continue;
        co_await handOver(s);
        if (alive.expired())
            co_return;
    }
}

// Finds out what became of a message the service holds and acts on it: sent settles the row,
// failed or unknown brings the message back to be sent from here, and anything else is looked at
// again in a minute.
QCoro::Task<void> ScheduledSends::checkOnServer(ScheduledSend send)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    if (!send.serverID)
        co_return;
    const auto server = m_laterServer;
    if (!server) {
        // The service holds it but can't be asked now: look again later.
        m_later.retryAt(send.rowID(), m_later.now().addingSeconds(60));
        co_return;
    }
    std::optional<QList<LaterServer::State>> states;
    try {
        const QStringList ids{*send.serverID};
        states = co_await server->states(ids);
    } catch (const std::exception &) {
    }
    if (alive.expired())
        co_return;
    // No answer is not the same as an empty one. Here nothing is known about the message, so
    // sending it from this device could make it go twice.
    if (!states) {
        m_later.retryAt(send.rowID(), m_later.now().addingSeconds(60));
        co_return;
    }
    // The service answered and doesn't know the id. sendFromHere() still asks it to cancel first,
    // and `notFound` then counts as given back.
    if (states->isEmpty()) {
        co_await sendFromHere(send);
        co_return;
    }
    const LaterServer::State state = states->first();
    if (state.status == QLatin1String("sent")) {
        sentByServer(send);
    } else if (state.status == QLatin1String("failed")) {
        qCInfo(lcMail).noquote()
            << QStringLiteral("later: the server could not send it (%1); sent from here").arg(state.failure.value_or(QString()));
        co_await sendFromHere(send);
    } else {
        m_later.retryAt(send.rowID(), m_later.now().addingSeconds(60));
    }
}

// True means the service doesn't hold the message, which includes rows that were never uploaded
// and rows already gone, so callers look the row up again. On false the service may still send it,
// and the caller must neither send nor change it.
QCoro::Task<bool> ScheduledSends::takeBackFromServer(ScheduledSend send)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    const auto current = find(send.id);
    if (!current || !current->serverID)
        co_return true;
    const auto server = m_laterServer;
    if (!server)
        co_return false;
    const LaterServer::CancelOutcome outcome = co_await server->cancel(*current->serverID);
    if (alive.expired())
        co_return false;
    switch (outcome) {
    case LaterServer::CancelOutcome::removed:
    case LaterServer::CancelOutcome::notFound:
        // Without a serverID, deliver() sends the row itself instead of asking the service. The
        // Message-ID is left in place for that send.
        if (find(send.id))
            edit(send.id, [](ScheduledSend &s) { s.serverID.reset(); });
        co_return true;
    case LaterServer::CancelOutcome::conflict:
        // It may have gone already; the next retry moment asks again, so a
        // service that answers "too late" and "failed" in turn can't spin.
        if (const auto again = find(send.id); again && !m_checkingTooLate.contains(send.id)) {
            // Breaks a circle: a conflict leads to checkOnServer(), which on "failed" calls
            // sendFromHere(), which comes back here. If the service answers with a conflict again,
            // the id is found in the set and the inner call ends with false.
            m_checkingTooLate.insert(send.id);
            co_await checkOnServer(*again);
            if (!alive.expired())
                m_checkingTooLate.remove(send.id);
        }
        co_return false;
    case LaterServer::CancelOutcome::failed:
        co_return false;
    }
    co_return false;
}

QCoro::Task<void> ScheduledSends::sendFromHere(ScheduledSend send)
{
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    const bool back = co_await takeBackFromServer(send);
    if (alive.expired() || !back)
        co_return;
    // The fresh row is passed on because its serverID has been cleared. `send` still carries the
    // old one, and deliver() would go back to asking the service.
    if (const auto current = find(send.id))
        co_await deliver(*current);
}

// Settles a message that the service sent. The row goes first, so whatever can't be done
// afterwards, for want of an account or a readable draft, doesn't leave a sent message in the
// list.
void ScheduledSends::sentByServer(const ScheduledSend &send)
{
    forget(send);
    Notice notice;
    notice.text = localized("Sent", "Sent", "A toast: the message has gone.");
    notice.kind = Notice::Kind::done;
    setNotice(notice);
    const auto acc = account(send.draft.accountID);
    if (!acc)
        return;
    OutgoingMessage message;
    try {
        // Built again only to read the recipients and the subject from it; nothing is sent here.
        message = outgoing::messageOf(send.draft, *acc, send.serverMessageID.value_or(QString()));
    } catch (const std::exception &) {
        return;
    }
    m_sending.putRecentRecipients(message.to + message.cc + message.bcc);
    if (send.draft.remindIfNoReply && send.serverMessageID) {
        FollowUp f;
        f.accountID = acc->id;
        f.messageID = *send.serverMessageID;
        f.subject = message.subject;
        f.to = message.to + message.cc;
        f.sentAt = send.sendAt;
        const Date now = m_later.now();
        // This may run long after the message went. A reminder that was due at 9:00 is set to
        // 12:00 when the sending is found out at 11:00, instead of lying in the past.
        f.remindAt = *send.draft.remindIfNoReply > now ? *send.draft.remindIfNoReply : now.addingSeconds(3600);
        m_followUps.keep(f);
    }
    std::optional<QString> sentID;
    if (const auto sent = m_ground.directory.roleFolder(MailFolder::Role::sent, acc->id))
        sentID = sent->id();
    // Its saved copy goes, then Sent is listed again.
    const std::weak_ptr<ScheduledSends *> alive = m_alive;
    const Draft draft = send.draft;
    m_ground.background.keep(TaskHandle::spawn([alive, draft, sentID](CancellationToken) -> QCoro::Task<void> {
        ScheduledSends *sends = liveOwner(alive);
        if (!sends)
            co_return;
        FolderReloads &reloads = sends->m_reloads;
        co_await sends->m_drafts.discardSavedDraft(draft);
        if (sentID && !alive.expired())
            co_await reloads.reload(*sentID);
    }));
}

} // namespace qb
