// The later timer's sources: scheduled sends, snoozes and follow-up
// reminders, run in that order when due. Retry moments of failed items are
// kept by key: a send by its upper-case UUID, a snooze by account id + "|" +
// Message-ID.

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

namespace qb {

namespace {

// The earliest of `moments`, none when there are none.
template<typename List, typename Moment>
std::optional<Date> earliestOf(const List &items, Moment moment)
{
    std::optional<Date> earliest;
    for (const auto &item : items) {
        const std::optional<Date> d = moment(item);
        if (d && (!earliest || *d < *earliest))
            earliest = d;
    }
    return earliest;
}

} // namespace

void MailStore::addLaterSources()
{
    m_later.addSource({[this] { return m_scheduled.nextMoment(); }, [this](Date now) { return m_scheduled.runDue(now); }});
    m_later.addSource({[this] { return m_snoozing.nextMoment(); }, [this](Date now) { return m_snoozing.runDue(now); }});
    m_later.addSource({[this] {
                           return earliestOf(m_followUps, [](const FollowUp &f) -> std::optional<Date> {
                               if (f.isDue)
                                   return std::nullopt;
                               return f.remindAt;
                           });
                       },
                       [this](Date now) { return runDueFollowUps(now); }});
}

QCoro::Task<bool> MailStore::runDueFollowUps(Date now)
{
    QPointer<MailStore> self(this);
    const QList<FollowUp> followUps = m_followUps;
    for (const FollowUp &f : followUps) {
        if (f.isDue || f.remindAt > now)
            continue;
        co_await remindFollowUp(f);
        if (!self)
            co_return false;
    }
    co_return true;
}

} // namespace qb
