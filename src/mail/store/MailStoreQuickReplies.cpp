// The short reply written under a message: its addressing, and the store
// side of the replies held until they are sent or emptied (HeldReplies).

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/compose/ComposeBuilders.h"

namespace qb {

bool MailStore::canReplyAll(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    if (!m)
        return false;
    const auto acc = account(m->accountID());
    return acc && Compose::offersReplyAll(*m, *acc);
}

std::optional<MailStore::QuickReplyAddressing> MailStore::replyAddressing(const QString &id, bool all) const
{
    const MailMessage *m = m_messages.find(id);
    if (!m)
        return std::nullopt;
    const auto acc = account(m->accountID());
    if (!acc)
        return std::nullopt;
    const Draft reply = Compose::reply(*m, all, *acc, false);
    const QString key = Compose::senderID(reply, acc);
    QuickReplyAddressing out;
    for (const Compose::Sender &s : Compose::senders(m_accounts, reply))
        if (s.id() == key) {
            out.sender = s;
            break;
        }
    out.to = reply.to;
    out.cc = reply.cc;
    return out;
}

Draft MailStore::applyReplyAddressing(Draft draft, const QuickReplyAddressing &addressing, bool all,
                                      const QString &id) const
{
    if (addressing.sender && addressing.sender->id() != Compose::senderID(draft, account(draft.accountID))) {
        const auto acc = account(addressing.sender->accountID);
        const MailMessage *m = m_messages.find(id);
        if (acc && m) {
            const MailAddress &address = addressing.sender->address;
            const bool alias = address.email.compare(acc->address, Qt::CaseInsensitive) != 0;
            const MailAccount signer = alias ? acc->withAliasSignature(address) : *acc;
            Draft rebuilt = Compose::reply(*m, all, signer, addsSignature());
            rebuilt.accountID = acc->id;
            rebuilt.from = alias ? std::optional<MailAddress>(address) : std::nullopt;
            draft = rebuilt;
        }
    }
    draft.to = addressing.to;
    draft.cc = addressing.cc;
    draft.bcc = addressing.bcc;
    return draft;
}

HeldReplies::Host MailStore::heldRepliesHost()
{
    HeldReplies::Host host;
    host.makeReply = [this](bool all, QString id) {
        return makeDraft(all ? Draft::Kind::replyAll : Draft::Kind::reply, std::move(id));
    };
    host.saveDraft = [this](Draft draft) { return saveDraft(std::move(draft)); };
    host.discardSavedDraft = [this](Draft saved) { return discardSavedDraft(std::move(saved)); };
    host.saveFailed = [this](const Draft &draft, const std::exception &error) {
        m_notices.showError(localized("Couldn't save the reply to Drafts") + accountNameSuffix(draft.accountID), error,
                  draft.accountID, QStringLiteral("keepQuickReply(_:formatted:attachments:all:to:)"));
    };
    host.tellRestored = [this] { tell(Property::restoredQuickReply); };
    return host;
}

} // namespace qb
