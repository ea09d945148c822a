// The store's side of the snoozes (Snoozes): the accounts' sessions and
// folders, the stored messages a snooze is found by, and telling the user
// of a message back from snooze.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/MailNotifier.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"
#include "mail/model/MailServiceError.h"

namespace qb {

template<>
Snoozes::Host MailStore::hostFor<Snoozes>()
{
    Snoozes::Host host;
    host.findOnServer = [this](Snooze snooze, MailFolder folder) {
        return findSnoozedOnServer(std::move(snooze), std::move(folder));
    };
    host.woke = [this](const Snooze &snooze, const MailMessage &woken) { tellWoke(snooze, woken); };
    host.urgent = [this] { bumpUrgentTick(); };
    host.changed = [this] {
        // Snoozed mail may be shown in its inbox, which the ordered lists'
        // key does not cover: a change relists.
        tell(Property::snoozes);
        bumpListRevision();
    };
    host.returnsChanged = [this] { tell(Property::snoozeReturns); };
    return host;
}

void MailStore::tellWoke(const Snooze &snooze, const MailMessage &woken)
{
    const bool paused = m_preferences && m_preferences->pausedAccounts().contains(snooze.accountID);
    const auto workspace = workspaceAccountIDs();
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

std::optional<MailMessage> MailStore::snoozedMessage(const Snooze &snooze, const QString &folderID) const
{
    return m_snoozing->stored(snooze, folderID);
}

QCoro::Task<std::optional<MailMessage>> MailStore::findSnoozedOnServer(Snooze snooze, MailFolder folder)
{
    // The listing brings the newest page only: an older snoozed message is
    // asked for by its Message-ID and stored as the folder's listing would.
    const std::shared_ptr<MailSession> session = m_sessions->session(snooze.accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    auto ask = [session, messageID = snooze.messageID, path = folder.path]() {
        return session->foundByMessageID(messageID, path);
    };
    QPointer<MailStore> self(this);
    QList<RemoteMessage> hits;
    try {
        hits = co_await withTimeout(QString::fromLatin1(MailOperation::foundByMessageID), m_tuning.loadTimeout, std::move(ask));
    } catch (const TimeoutError &) {
        throw MailServiceError::timedOut();
    }
    if (!self || hits.isEmpty() || !this->folder(folder.id()))
        co_return std::nullopt;
    const MailMessage hit = listedMessage(hits.first(), folder);
    if (const MailMessage *stored = m_messages.find(hit.id()))
        co_return *stored;
    // The found message takes the place of a copy without UID.
    const std::optional<MailMessage> stale = snoozedMessage(snooze, folder.id());
    changeMessages({}, [&](StoredMessages &table) {
        if (stale && !(*stale)->uid)
            table.removeIDs({stale->id()});
        table.append(hit);
    });
    co_return hit;
}

} // namespace qb
