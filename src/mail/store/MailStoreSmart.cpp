// The store side of the Smart Inbox (SmartInbox): what it needs of the
// store, dropping the lists that read its decisions, and the check that
// decides whether a change may be told quietly.

#include "mail/store/MailStore.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/OrderEdits.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/SmartInbox.h"

#include "mail/store/StoreSmartReader.h"

namespace qb {

void MailStore::setUpSmartInbox()
{
    m_smart->setUp(std::make_unique<StoreSmartReader>(*this));
    connect(&m_signals, &StoreSignals::changed, this, [this](Property property) {
        if (property == Property::accounts)
            m_smart->accountsChanged();
        else if (property == Property::folders || property == Property::smartServerFinds)
            m_smart->smartFolderCounts().recount();
    });
}


QHash<QString, MailMessage> MailStore::shownMessages() const
{
    QHash<QString, MailMessage> out;
    const auto take = [&](const QSet<QString> &ids) {
        for (const QString &id : ids)
            if (const MailMessage *m = m_messages.find(id))
                out.insert(id, *m);
    };
    take(m_listState->selection());
    take(m_listState->readingIDs());
    return out;
}

bool MailStore::touchesShownMessages(const QHash<QString, MailMessage> &before) const
{
    // Per shown message: the id index, then the shared-storage shortcut
    // before any comparison of fields.
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        const MailMessage *now = m_messages.find(it.key());
        if (!now)
            return true;
        if (now->sharesStorageWith(it.value()))
            continue;
        if (!(now->fields() == it.value().fields()))
            return true;
    }
    return false;
}

} // namespace qb
