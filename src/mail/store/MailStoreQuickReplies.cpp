// The store side of the replies held until they are sent or emptied (HeldReplies).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"

namespace qb {

template<>
HeldReplies::Host MailStore::hostFor<HeldReplies>()
{
    HeldReplies::Host host;
    host.makeReply = [this](bool all, QString id) {
        return m_drafting->makeDraft(all ? Draft::Kind::replyAll : Draft::Kind::reply, std::move(id));
    };
    host.saveDraft = [this](Draft draft) { return m_savedDrafts->saveDraft(std::move(draft)); };
    host.discardSavedDraft = [this](Draft saved) { return m_savedDrafts->discardSavedDraft(std::move(saved)); };
    host.saveFailed = [this](const Draft &draft, const std::exception &error) {
        m_notices->showError(localized("Couldn't save the reply to Drafts") + accountNameSuffix(draft.accountID), error,
                  draft.accountID, QStringLiteral("keepQuickReply(_:formatted:attachments:all:to:)"));
    };
    host.tellRestored = [this] { tell(Property::restoredQuickReply); };
    return host;
}

} // namespace qb
