// The store side of the Gmail labels on messages (GmailLabels).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
GmailLabels::Host MailStore::hostFor<GmailLabels>()
{
    GmailLabels::Host host;
    host.folderBatches = [this](const QList<MailMessage> &messages) { return folderBatches(messages); };
    host.analytics = [this](const QString &event, const QVariantMap &properties) {
        if (m_hooks.onAnalytics)
            m_hooks.onAnalytics(event, properties);
    };
    host.registerAlternatingUndo = [this](const QString &name, std::function<void(bool)> apply, bool value) {
        m_writes->registerAlternatingUndo(name, std::move(apply), value);
    };
    host.changeMessages = [this](ChangeHints hints, const GmailLabels::Change &change) { changeMessages(hints, change); };
    host.touchesSelection = [this](const QSet<QString> &ids) { return m_listState.changeTouchesSelection(ids); };
    host.forgetListed = [this](const QString &folderID) { m_folderSyncState.forgetLoaded(folderID); };
    host.writing = serverWriting();
    host.leave = [this](const QSet<QString> &ids) { m_listState.advanceAfterMove(ids, [&] { removeStored(ids); }); };
    return host;
}

} // namespace qb
