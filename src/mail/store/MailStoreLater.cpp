// The later timer's sources: scheduled sends, snoozes and follow-up
// reminders, run in that order when due. Retry moments of failed items are
// kept by key: a send by its upper-case UUID, a snooze by account id + "|" +
// Message-ID. And the store's side of the scheduled and waiting sends
// (ScheduledSends): what they tell it, and the send of the selection.

#include "mail/store/MailStore.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/FollowUps.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Snoozes.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ListState.h"
#include "mail/compose/LaterServer.h"

namespace qb {

void MailStore::addLaterSources()
{
    m_later.addSource({[this] { return m_scheduled->nextMoment(); }, [this](Date now) { return m_scheduled->runDue(now); }});
    m_later.addSource({[this] { return m_snoozing->nextMoment(); }, [this](Date now) { return m_snoozing->runDue(now); }});
    m_later.addSource({[this] { return m_followUps->nextMoment(); }, [this](Date now) { return m_followUps->runDue(now); }});
}

std::optional<ScheduledSend> MailStore::scheduledSendOfSelection() const
{
    if (m_listState->selectedMailbox() != Mailbox::scheduled() || m_listState->selection().size() != 1)
        return std::nullopt;
    return m_scheduled->byListID(*m_listState->selection().cbegin());
}

} // namespace qb
