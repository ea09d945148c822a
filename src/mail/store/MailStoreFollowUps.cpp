// Follow-up reminders: one per sent message, dropped as soon as an answer
// is stored, and told when its time comes with nobody having answered.

#include "mail/store/MailStore.h"

#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/text/ContactNames.h"
#include "mail/text/ConversationSubject.h"

namespace qb {

void MailStore::keepFollowUp(const FollowUp &followUp)
{
    QList<FollowUp> list = m_followUps;
    list.removeIf([&](const FollowUp &f) { return f.id() == followUp.id(); });
    list.append(followUp);
    setFollowUps(list);
    forgetLists();
    if (m_cache)
        m_cache->saveLaterBlocking(followUp, MailCache::LaterKind::followUp, followUp.id());
    m_later.arm();
}

void MailStore::dropFollowUp(const FollowUp &followUp)
{
    QList<FollowUp> list = m_followUps;
    if (list.removeIf([&](const FollowUp &f) { return f.id() == followUp.id(); }) == 0)
        return;
    setFollowUps(list);
    forgetLists();
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::followUp, followUp.id());
}

void MailStore::remindIfNoReply(const QStringList &ids, Date at)
{
    m_tells.setUrgentTick(m_tells.urgentTick() + 1);
    const QSet<QString> own = ownAddresses();
    int kept = 0;
    for (const QString &id : ids) {
        const MailMessage *m = m_messages.find(id);
        if (!m || !(*m)->messageID || !own.contains((*m)->from.email.toLower()))
            continue;
        FollowUp f;
        f.accountID = m->accountID();
        f.messageID = *(*m)->messageID;
        f.subject = (*m)->subject;
        f.to = (*m)->to + (*m)->cc;
        f.sentAt = (*m)->date;
        f.remindAt = at;
        keepFollowUp(f);
        ++kept;
    }
    if (kept == 0)
        return;
    Notice notice;
    notice.text = localized("Reminds you %@ if no one replies", "Reminds you %@ if no one replies",
                            "The placeholder is when: “Tomorrow at 9:00”.")
                      .replace(QLatin1String("%@"), LaterDates::title(at, Date::now(), LaterCalendar()));
    notice.kind = Notice::Kind::done;
    m_notices.setNotice(notice);
}

std::optional<FollowUp> MailStore::followUpOf(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    if (!m || !(*m)->messageID)
        return std::nullopt;
    for (const FollowUp &f : m_followUps)
        if (f.accountID == m->accountID() && f.messageID == *(*m)->messageID)
            return f;
    return std::nullopt;
}

void MailStore::rescheduleFollowUps(const QStringList &ids, Date at)
{
    for (const QString &id : ids)
        if (std::optional<FollowUp> moved = followUpOf(id)) {
            moved->remindAt = at;
            moved->isDue = false;
            keepFollowUp(*moved);
        }
}

void MailStore::clearFollowUps(const QStringList &ids)
{
    for (const QString &id : ids)
        if (const std::optional<FollowUp> f = followUpOf(id))
            dropFollowUp(*f);
}

bool MailStore::isAnswered(const FollowUp &followUp) const
{
    const QSet<QString> own = ownAddresses();
    const auto answers = [&](const MailMessage &m) {
        return m->date > followUp.sentAt && m.accountID() == followUp.accountID
            && !own.contains(m->from.email.toLower());
    };
    // Through the indexes, not over every stored message: replies to its
    // Message-ID, then mail from its recipients on the same subject.
    for (Slot slot : m_messages.replyingTo(followUp.messageID))
        if (answers(m_messages.at(slot)))
            return true;
    const QString subject = normalizedSubject(followUp.subject);
    for (const MailAddress &to : followUp.to) {
        for (Slot slot : m_messages.fromSender(to.email.toLower())) {
            const MailMessage &m = m_messages.at(slot);
            if (!answers(m))
                continue;
            const QString theirs = normalizedSubject(m->subject);
            if (theirs.isEmpty() || subject.isEmpty() || theirs.contains(subject) || subject.contains(theirs))
                return true;
        }
    }
    return false;
}

void MailStore::dropAnsweredFollowUps()
{
    const QList<FollowUp> list = m_followUps;
    for (const FollowUp &f : list)
        if (isAnswered(f))
            dropFollowUp(f);
}

QCoro::Task<void> MailStore::remindFollowUp(FollowUp followUp)
{
    const auto acc = account(followUp.accountID);
    if (!acc || isAnswered(followUp)) {
        dropFollowUp(followUp);
        co_return;
    }
    // The sent message may lie below what Sent has listed; the answer is
    // not looked for again afterwards.
    QPointer<MailStore> self(this);
    co_await fillSent(followUp.accountID);
    if (!self)
        co_return;
    QList<FollowUp> list = m_followUps;
    const auto at = std::find_if(list.begin(), list.end(), [&](const FollowUp &f) { return f.id() == followUp.id(); });
    if (at == list.end())
        co_return;
    at->isDue = true;
    const FollowUp due = *at;
    setFollowUps(list);
    forgetLists();
    if (m_cache)
        m_cache->saveLaterBlocking(due, MailCache::LaterKind::followUp, due.id());
    if (m_preferences && m_preferences->pausedAccounts().contains(acc->id))
        co_return;
    if (const auto scope = workspaceAccountIDs(); scope && !scope->contains(acc->id))
        co_return;
    QString person;
    if (!due.to.isEmpty()) {
        const MailAddress &first = due.to.first();
        person = ContactNames::name(first.email).value_or(first.name.trimmed());
        if (person.isEmpty())
            person = first.email;
    }
    playSound(SoundEvent::reminder);
    Notice notice;
    notice.text = localized("No reply from %1$@: “%2$@”", "No reply from %1$@: “%2$@”",
                            "The first placeholder is a person, the second a subject.")
                      .replace(QLatin1String("%1$@"), person)
                      .replace(QLatin1String("%2$@"), due.subject);
    notice.kind = Notice::Kind::done;
    m_notices.setNotice(notice);
    if (m_hooks.onRemindNoReply) {
        for (Slot slot : m_messages.withMessageID(due.messageID)) {
            const MailMessage &m = m_messages.at(slot);
            if (m.accountID() == acc->id) {
                m_hooks.onRemindNoReply(m, due.to, *acc);
                break;
            }
        }
    }
}

} // namespace qb
