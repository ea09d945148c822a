// The store side of new mail (NewMail).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
NewMail::Host MailStore::hostFor<NewMail>()
{
    NewMail::Host host;
    host.draftReplies = [this](const QList<MailMessage> &messages) { m_replyDrafts->draftFor(messages); };
    host.category = [this](const MailMessage &message) { return m_smart->category(message); };
    host.needsReply = [this](const MailMessage &message) { return m_smart->needsReply(message); };
    host.announcesAccount = [this](const QString &accountID) { return m_workspaces->announcesAccount(accountID); };
    host.addListed = [this](QList<MailMessage> fresh) {
        QSet<QString> freshIDs;
        for (const MailMessage &m : std::as_const(fresh))
            freshIDs.insert(m.id());
        ChangeHints hints;
        hints.quietly = !m_listState->changeTouchesSelection(freshIDs);
        changeMessages(hints, [&](StoredMessages &table) {
            for (const MailMessage &m : std::as_const(fresh))
                table.append(m);
        });
    };
    host.loginCodesFound = [this] { tell(Property::loginCodes); };
    return host;
}

} // namespace qb
