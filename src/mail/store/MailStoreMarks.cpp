// What stars, pins and local labels need of the store.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
MessageMarks::Host MailStore::hostFor<MessageMarks>()
{
    MessageMarks::Host host;
    host.labels = [this]() -> MailLabels & { return *m_labels; };
    host.messageKey = [](const MailMessage &message) { return messageKey(message); };
    host.bumpUrgentTick = [this] { bumpUrgentTick(); };
    host.changeMessages = [this](ChangeHints hints, const MessageMarks::Change &change) { changeMessages(hints, change); };
    host.writeFlags = [this](QList<MailMessage> changing, FlagWrites::Write write) {
        m_flags->keepUnsent(changing, write);
        return m_flags->write(folderBatches(changing), std::move(write));
    };
    host.writeLabelKeywords = [this](const QStringList &add, const QStringList &remove, const QSet<QString> &keys) {
        m_keywords->writeLabel(add, remove, keys);
    };
    host.conversations = [this](const Mailbox &mailbox) { return conversations(mailbox); };
    return host;
}

} // namespace qb
