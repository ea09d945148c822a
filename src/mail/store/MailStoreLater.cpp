// The later timer's sources: scheduled sends, snoozes and follow-up
// reminders, run in that order when due. Retry moments of failed items are
// kept by key: a send by its upper-case UUID, a snooze by account id + "|" +
// Message-ID.

#include "mail/store/MailStore.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/FollowUps.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Snoozes.h"

namespace qb {

void MailStore::addLaterSources()
{
    m_later.addSource({[this] { return m_scheduled->nextMoment(); }, [this](Date now) { return m_scheduled->runDue(now); }});
    m_later.addSource({[this] { return m_snoozing->nextMoment(); }, [this](Date now) { return m_snoozing->runDue(now); }});
    m_later.addSource({[this] { return m_followUps->nextMoment(); }, [this](Date now) { return m_followUps->runDue(now); }});
}

} // namespace qb
