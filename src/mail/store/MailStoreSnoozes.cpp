// The store's side of the snoozes (Snoozes): changing the stored messages,
// and telling the user of a message back from snooze.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/MailNotifier.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/Notices.h"
#include "mail/store/Snoozes.h"

#include "mail/model/Localized.h"

namespace qb {

void MailStore::snoozesChanged()
{
    // Snoozed mail may be shown in its inbox, which the ordered lists'
    // key does not cover: a change relists.
    tell(Property::snoozes);
    bumpListRevision();
}

void MailStore::snoozeWoke(const Snooze &snooze, const MailMessage &woken)
{
    tellWoke(snooze, woken);
}

void MailStore::tellWoke(const Snooze &snooze, const MailMessage &woken)
{
    const bool paused = m_preferences && m_preferences->pausedAccounts().contains(snooze.accountID);
    const auto workspace = directory().workspaceAccountIDs();
    if (!paused && (!workspace || workspace->contains(snooze.accountID))) {
        playSound(SoundEvent::reminder);
        Notice notice;
        notice.text = localized("“%@” is back from snooze", "“%@” is back from snooze",
                                "The placeholder is the message's subject.", {snooze.subject});
        notice.kind = Notice::Kind::done;
        m_notices->setNotice(notice);
        if (m_notifier)
            if (const auto acc = account(snooze.accountID))
                m_notifier->notifyMessage(woken, *acc);
    }
}

} // namespace qb
