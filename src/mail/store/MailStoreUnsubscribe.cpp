// The store's side of leaving mailing lists.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
Unsubscribes::Host MailStore::hostFor<Unsubscribes>()
{
    Unsubscribes::Host host;
    host.message = [this](const QString &id) -> std::optional<MailMessage> {
        if (const MailMessage *stored = m_messages.find(id))
            return *stored;
        return std::nullopt;
    };
    host.poster = [this] { return m_hooks.unsubscribePoster; };
    host.notice = [this](const Notice &notice) { m_notices->setNotice(notice); };
    host.reportError = [this](const std::exception &error, const std::optional<MailAccount> &acc) {
        m_notices->reportError(error, QStringLiteral("unsubscribe(from:using:)"), acc, true, false);
    };
    return host;
}

} // namespace qb
