#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/Searches.h"
#include "mail/store/StoredMessages.h"

#include "mail/model/MailProvider.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

constexpr int sessionWaits = 30;
constexpr auto sessionWaitStep = std::chrono::milliseconds(500);
constexpr qsizetype foldersAskedMost = 24;

QCoro::Task<QList<RemoteMessage>> foundUnderTimeout(std::shared_ptr<MailSession> session, QString messageID,
                                                    QString path, std::chrono::milliseconds limit)
{
    auto ask = [session, messageID, path]() { return session->foundByMessageID(messageID, path); };
    try {
        co_return co_await withTimeout(QString::fromLatin1(MailOperation::foundByMessageID), limit, std::move(ask));
    } catch (const TimeoutError &) {
        throw MailServiceError::timedOut();
    }
}

} // namespace

QCoro::Task<std::optional<MailMessage>> MailStore::findByMessageID(QString messageID, std::optional<QString> accountID)
{
    QPointer<MailStore> self(this);
    // Right after launch the sessions may still be opening.
    for (int i = 0; i < sessionWaits && m_sessions->all().isEmpty() && !m_directory.accounts().isEmpty(); ++i) {
        try {
            co_await sleepOn(ClockKind::Continuous, sessionWaitStep);
        } catch (...) {
        }
        if (!self)
            co_return std::nullopt;
    }

    const QString wanted = MailSession::trimmedMessageID(messageID);
    if (wanted.isEmpty())
        co_return std::nullopt;
    // The index answers the usual two spellings; other spellings take a walk.
    std::optional<Slot> first;
    for (const QString &form : {wanted, QString(QLatin1Char('<') + wanted + QLatin1Char('>'))})
        for (const Slot s : m_messages.withMessageID(form))
            if (!first || s < *first)
                first = s;
    if (!first)
        m_messages.forEach([&](Slot s, const MailMessage &m) {
            if (!first && m->messageID && MailSession::trimmedMessageID(*m->messageID) == wanted)
                first = s;
        });
    if (first)
        co_return m_messages.at(*first);

    QStringList order;
    if (accountID && m_directory.account(*accountID))
        order.append(*accountID);
    for (const MailAccount &a : std::as_const(m_directory.accounts()))
        if (!order.contains(a.id))
            order.append(a.id);

    for (const QString &id : std::as_const(order)) {
        const auto a = m_directory.account(id);
        const std::shared_ptr<MailSession> session = m_sessions->session(id);
        if (!a || !session)
            continue;
        const bool gmail = MailProvider::of(*a) == MailProvider::gmail;
        const QList<MailFolder::Role> roles =
            gmail ? QList<MailFolder::Role>{MailFolder::Role::inbox, MailFolder::Role::archive}
                  : QList<MailFolder::Role>{MailFolder::Role::inbox, MailFolder::Role::archive, MailFolder::Role::sent,
                                            MailFolder::Role::custom, MailFolder::Role::spam, MailFolder::Role::trash};
        QList<MailFolder> searched;
        for (const MailFolder::Role role : roles)
            for (const MailFolder &f : m_directory.folderIndex().folders())
                if (f.accountID() == id && f.role == role)
                    searched.append(f);
        searched = searched.mid(0, foldersAskedMost);

        for (const MailFolder &f : std::as_const(searched)) {
            QList<RemoteMessage> hits;
            try {
                hits = co_await foundUnderTimeout(session, messageID, f.path, m_tuning.lookupTimeout);
            } catch (...) {
                if (!self)
                    co_return std::nullopt;
                continue;
            }
            if (!self)
                co_return std::nullopt;
            if (hits.isEmpty())
                continue;
            MailMessage hit = listedMessage(hits.first(), f);
            if (const MailMessage *stored = m_messages.find(hit.id()))
                co_return *stored;
            changeMessages({}, [&](StoredMessages &messages) { messages.append(hit); });
            m_search->noteAddedBySearch(hit.id());
            co_return hit;
        }
    }
    co_return std::nullopt;
}

} // namespace qb
