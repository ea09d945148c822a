// What label keywords on the servers need of the store.

#include "mail/store/MailStore.h"
#include "core/PreferencesStore.h"
#include "StoreHosts.h"


namespace qb {

template<>
KeywordLabels::Host MailStore::hostFor<KeywordLabels>()
{
    KeywordLabels::Host host;
    host.account = [this](const QString &id) { return account(id); };
    host.accounts = [this] { return m_directory.accounts(); };
    host.session = [this](const QString &accountID) { return m_sessions->session(accountID); };
    host.folder = [this](const QString &id) { return folder(id); };
    host.labels = [this]() -> MailLabels & { return *m_labels; };
    host.preferences = [this] { return m_preferences.data(); };
    host.messageKey = [](const MailMessage &message) { return messageKey(message); };
    host.keepBackground = [this](TaskHandle task) { keepBackground(std::move(task)); };
    return host;
}

} // namespace qb
