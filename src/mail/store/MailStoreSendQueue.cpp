// The store's side of the undo-send queue (SendQueue): what a queued send
// needs of the list, the notices and the waiting sends.

#include "mail/store/MailStore.h"
#include "mail/store/StoreHelpers.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"

namespace qb {

template<>
SendQueue::Host MailStore::hostFor<SendQueue>()
{
    SendQueue::Host host;
    host.undoDelay = [this] { return m_sending->currentUndoSendDelay(); };
    host.archivesReplied = [this] { return m_sending->archivesRepliedOnSend(); };
    host.hideSavedCopies = [this](const Draft &draft) { return m_sending->hideSavedCopies(draft); };
    host.restoreHidden = [this](const QList<MailMessage> &messages) { m_sending->restoreHidden(messages); };
    host.send = [this](Draft draft, std::function<void()> taken, std::optional<QString> messageID) {
        return m_sending->send(std::move(draft), true, std::move(taken), std::move(messageID));
    };
    host.fileReplied = [this](Draft draft) { return m_sending->fileRepliedMessages(std::move(draft)); };
    host.keepWaiting = [this](const Draft &draft, const QUuid &id, const std::optional<QString> &messageID) {
        m_scheduled->keepForRetry(draft, id, messageID);
    };
    host.keepUnsendable = [this](const PendingSend &send, const QString &why) {
        // It stays, marked, in Scheduled.
        ScheduledSend kept(send.id, send.draft, send.began);
        kept.serverMessageID = send.messageID;
        m_scheduled->keepFailed(std::move(kept), why);
    };
    host.goingChanged = [this] { tell(Property::goingSends); };
    return host;
}

} // namespace qb
