/*
 * Keeps the reminders for sent messages that nobody has answered, from the request through the due
 * moment to their removal. Changes go through keep and drop, which replace the list by way of
 * setRecords and write the same change to the cache when there is one. runDue picks the records
 * whose time has come and remind either drops an answered one or marks it due and tells the user.
 * Coroutines here check m_alive after an await, because the owner may have gone meanwhile.
 */
#include "mail/store/FollowUps.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/Notices.h"

#include "mail/database/MailCache.h"
#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/MailNotifier.h"
#include "mail/store/NewMailLinks.h"
#include "mail/store/SoundEvent.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ContactNames.h"
#include "mail/text/ConversationSubject.h"

#include <algorithm>

namespace qb {

FollowUps::FollowUps(UrgentTicks &urgent, StoreSignals &storeSignals, ListForgets &lists, const StoreDirectory &directory, Notices &notices, const StoredMessages &messages,
                     LaterTimer &later, MailCache *cache, const store::StoreHooks &hooks, MailNotifier *notifier,
                     AfterListings &after)
    : m_urgent(urgent), m_signals(storeSignals), m_lists(lists), m_directory(directory), m_notices(notices), m_messages(messages), m_later(later),
      m_cache(cache), m_hooks(hooks), m_notifier(notifier), m_after(after),
      m_alive(std::make_shared<FollowUps *>(this))
{
    // Registers a raw pointer, so the destructor must take it back.
    m_after.listen(this);
}

FollowUps::~FollowUps() { m_after.stopListening(this); }

// Replaces the list in memory and does not touch the cache; keep and drop do that themselves. The
// signal is sent just for a real difference, while the lists are forgotten either way.
void FollowUps::setRecords(QList<FollowUp> records)
{
    if (m_records != records) {
        m_records = std::move(records);
        emit m_signals.changed(StoreProperties::Property::followUps);
    }
    m_lists.forgetLists();
}

void FollowUps::keep(const FollowUp &followUp)
{
    // Edits a copy: setRecords compares it with m_records, and a change made in place would look
    // like no change and send no signal. Removing the same ID first means a kept record replaces
    // its older self instead of standing beside it.
    QList<FollowUp> list = m_records;
    list.removeIf([&](const FollowUp &f) { return f.id() == followUp.id(); });
    list.append(followUp);
    setRecords(list);
    m_lists.forgetLists();
    if (m_cache)
        m_cache->saveLaterBlocking(followUp, MailCache::LaterKind::followUp, followUp.id());
    // Armed last, when the list already holds the new moment.
    m_later.arm();
}

void FollowUps::drop(const FollowUp &followUp)
{
    QList<FollowUp> list = m_records;
    // An unknown record ends here, without a signal or a cache write.
    if (list.removeIf([&](const FollowUp &f) { return f.id() == followUp.id(); }) == 0)
        return;
    setRecords(list);
    m_lists.forgetLists();
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::followUp, followUp.id());
}

// IDs that can't be followed are skipped: the message must be stored, carry a Message-ID by which
// replies can be found, and come from one of the user's own addresses. The notice appears if at
// least one was kept.
void FollowUps::remindIfNoReply(const QStringList &ids, Date at)
{
    m_urgent.bumpUrgentTick();
    const QSet<QString> own = m_directory.ownAddresses();
    int kept = 0;
    for (const QString &id : ids) {
        const MailMessage *m = m_messages.find(id);
        if (!m || !(*m)->messageID || !own.contains((*m)->from->email.toLower()))
            continue;
        FollowUp f;
        f.accountID = m->accountID();
        f.messageID = *(*m)->messageID;
        f.subject = (*m)->subject;
        // People in Cc count as recipients, so mail from one of them can also settle the
        // follow-up.
        f.to = (*m)->to + (*m)->cc;
        f.sentAt = (*m)->date;
        f.remindAt = at;
        keep(f);
        ++kept;
    }
    if (kept == 0)
        return;
    store::Notice notice;
    notice.text = localized("Reminds you %@ if no one replies", "Reminds you %@ if no one replies",
                            "The placeholder is when: “Tomorrow at 9:00”.")
                      .replace(QLatin1String("%@"), LaterDates::title(at, Date::now(), LaterCalendar()));
    notice.kind = store::Notice::Kind::done;
    m_notices.setNotice(notice);
}

// Matches by account and Message-ID, not by the stored message's ID, so another stored copy of the
// same mail in that account finds the same record.
std::optional<FollowUp> FollowUps::of(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    if (!m || !(*m)->messageID)
        return std::nullopt;
    for (const FollowUp &f : m_records)
        if (f.accountID == m->accountID() && f.messageID == *(*m)->messageID)
            return f;
    return std::nullopt;
}

void FollowUps::reschedule(const QStringList &ids, Date at)
{
    for (const QString &id : ids)
        if (std::optional<FollowUp> moved = of(id)) {
            moved->remindAt = at;
            // A reminder that has already fired would otherwise be passed over by nextMoment and
            // runDue, and the new time would have no effect.
            moved->isDue = false;
            keep(*moved);
        }
}

void FollowUps::clear(const QStringList &ids)
{
    for (const QString &id : ids)
        if (const std::optional<FollowUp> f = of(id))
            drop(*f);
}

bool FollowUps::isAnswered(const FollowUp &followUp) const
{
    const QSet<QString> own = m_directory.ownAddresses();
    // An answer must be strictly later than the sent message, in the same account and from someone
    // else; the user's own further mail in the thread doesn't count.
    const auto answers = [&](const MailMessage &m) {
        return m->date > followUp.sentAt && m.accountID() == followUp.accountID
            && !own.contains(m->from->email.toLower());
    };
    // Through the indexes, not over every stored message: replies to its
    // Message-ID, then mail from its recipients on the same subject.
    for (StoredMessages::Slot slot : m_messages.replyingTo(followUp.messageID))
        if (answers(m_messages.at(slot)))
            return true;
    const QString subject = normalizedSubject(followUp.subject);
    for (const MailAddress &to : followUp.to) {
        for (StoredMessages::Slot slot : m_messages.fromSender(to.email.toLower())) {
            const MailMessage &m = m_messages.at(slot);
            if (!answers(m))
                continue;
            const QString theirs = normalizedSubject(m->subject);
            // Either subject may contain the other, so "Invoice" is answered by a later "Invoice
            // for May" from a recipient even without a reply header. A missing subject on either
            // side is accepted as a match.
            if (theirs.isEmpty() || subject.isEmpty() || theirs.contains(subject) || subject.contains(theirs))
                return true;
        }
    }
    return false;
}

void FollowUps::dropAnswered()
{
    // Loops over a copy because drop replaces m_records.
    const QList<FollowUp> list = m_records;
    for (const FollowUp &f : list)
        if (isAnswered(f))
            drop(f);
}

// Takes the record by value, since the coroutine suspends and the list it came from may change. A
// follow-up whose account is gone is dropped along with the answered ones.
QCoro::Task<void> FollowUps::remind(FollowUp followUp)
{
    const auto acc = m_directory.account(followUp.accountID);
    if (!acc || isAnswered(followUp)) {
        drop(followUp);
        co_return;
    }
    // The sent message may lie below what Sent has listed; the answer is
    // not looked for again afterwards.
    const std::weak_ptr<FollowUps *> alive = m_alive;
    if (m_sentFills) {
        co_await m_sentFills->fillSent(followUp.accountID);
        if (alive.expired())
            co_return;
    }
    // The list is read again after the wait: the record may have been dropped meanwhile, and then
    // no reminder is due.
    QList<FollowUp> list = m_records;
    const auto at = std::find_if(list.begin(), list.end(), [&](const FollowUp &f) { return f.id() == followUp.id(); });
    if (at == list.end())
        co_return;
    // Marked and saved before anyone is told, so a quiet account's follow-up still becomes due and
    // later runs don't remind of it again.
    at->isDue = true;
    const FollowUp due = *at;
    setRecords(list);
    m_lists.forgetLists();
    if (m_cache)
        m_cache->saveLaterBlocking(due, MailCache::LaterKind::followUp, due.id());
    if (isQuiet(acc->id))
        co_return;
    QString person;
    if (!due.to.isEmpty()) {
        const MailAddress &first = due.to.first();
        // Prefers the name from the contacts, then the one in the message, then the bare address.
        person = ContactNames::name(first.email).value_or(first.name.trimmed());
        if (person.isEmpty())
            person = first.email;
    }
    if (m_hooks.onSound)
        m_hooks.onSound(SoundEvent::reminder);
    store::Notice notice;
    // The subject is filled in last, so text in it that looks like a placeholder stays as it is.
    notice.text = localized("No reply from %1$@: “%2$@”", "No reply from %1$@: “%2$@”",
                            "The first placeholder is a person, the second a subject.")
                      .replace(QLatin1String("%1$@"), person)
                      .replace(QLatin1String("%2$@"), due.subject);
    notice.kind = store::Notice::Kind::done;
    m_notices.setNotice(notice);
    // Several copies may share the Message-ID; the first in this account is used and the loop
    // stops, giving one reminder. If no copy is stored, the notice above is all the user gets.
    for (StoredMessages::Slot slot : m_messages.withMessageID(due.messageID)) {
        const MailMessage &m = m_messages.at(slot);
        if (m.accountID() == acc->id) {
            if (m_notifier)
                m_notifier->remindNoReply(m, due.to, *acc);
            if (m_hooks.onRemindNoReply)
                m_hooks.onRemindNoReply(m, due.to, *acc);
            break;
        }
    }
}

// Due records are left out, as they have already fired. Empty when nothing is waiting; a moment
// already past is still returned.
std::optional<Date> FollowUps::nextMoment() const
{
    std::optional<Date> earliest;
    for (const FollowUp &f : m_records)
        if (!f.isDue && (!earliest || f.remindAt < *earliest))
            earliest = f.remindAt;
    return earliest;
}

// Returns false when the owner went away during a reminder, so the caller knows not to go on with
// it. Reminders run one at a time over a copy, because remind changes the list.
QCoro::Task<bool> FollowUps::runDue(Date now)
{
    const std::weak_ptr<FollowUps *> alive = m_alive;
    const QList<FollowUp> followUps = m_records;
    for (const FollowUp &f : followUps) {
        // A time equal to now counts as reached: at 9:00 a reminder for 9:00 runs and one for 9:01
        // waits.
        if (f.isDue || f.remindAt > now)
            continue;
        co_await remind(f);
        if (alive.expired())
            co_return false;
    }
    co_return true;
}

// Quiet means paused, or outside the current workspace. Without a workspace set, pausing alone
// decides.
bool FollowUps::isQuiet(const QString &accountID) const
{
    if (m_directory.isPaused(accountID))
        return true;
    const auto workspace = m_directory.workspaceAccountIDs();
    return workspace && !workspace->contains(accountID);
}

} // namespace qb
