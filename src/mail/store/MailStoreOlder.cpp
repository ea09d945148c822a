// The store's side of older mail and list headers (OlderMail): what a page
// needs of the folders, the selection, label keywords, previews and the
// Smart Inbox. Also the raw source of a message.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/OlderMail.h"

#include <QStringDecoder>

namespace qb {

QCoro::Task<std::optional<QString>> MailStore::rawMessage(QString id)
{
    const MailMessage *found = m_messages.find(id);
    if (!found || !(*found)->uid)
        co_return std::nullopt;
    const MailMessage message = *found;
    const auto where = m_directory.folder(message->folderID);
    const auto session = m_sessions->session(message.accountID());
    if (!where || !session)
        co_return std::nullopt;
    QByteArray bytes;
    try {
        bytes = co_await session->rawMessage(*message->uid, where->path);
    } catch (...) {
        co_return std::nullopt;
    }
    if (bytes.isEmpty())
        co_return std::nullopt;
    // Invalid UTF-8 becomes replacement characters rather than no source.
    QStringDecoder decode(QStringDecoder::Utf8);
    co_return QString(decode(bytes));
}

} // namespace qb
