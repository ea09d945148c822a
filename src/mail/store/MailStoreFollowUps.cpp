// The store side of the follow-up reminders (FollowUps).

#include "mail/store/MailStore.h"
#include "mail/store/MailNotifier.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
FollowUps::Host MailStore::hostFor<FollowUps>()
{
    FollowUps::Host host;
    host.fillSent = [this](QString accountID) { return m_newMail->fillSent(std::move(accountID)); };
    host.playSound = [this](SoundEvent event) { playSound(event); };
    host.remind = [this](const MailMessage &sent, const QList<MailAddress> &to, const MailAccount &account) {
        if (m_notifier)
            m_notifier->remindNoReply(sent, to, account);
        if (m_hooks.onRemindNoReply)
            m_hooks.onRemindNoReply(sent, to, account);
    };
    host.urgent = [this] { bumpUrgentTick(); };
    host.changed = [this] { tell(Property::followUps); };
    host.forgetLists = [this] { forgetLists(); };
    return host;
}

} // namespace qb
