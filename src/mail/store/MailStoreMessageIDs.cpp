/*
 * Finds a message by its Message-ID, first among the stored messages and then on the servers. The
 * stored search uses the index and walks the whole table only when that gives nothing. The server
 * search waits a limited time for a first session, then asks account by account and folder by
 * folder until one has a hit. That hit is added to the table and noted with the searches, unless
 * it is stored already. Because the store can disappear during any wait, it is checked after each
 * one before its members are used.
 */
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/Searches.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/FolderIndex.h"

#include "mail/model/MailProvider.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"

#include <algorithm>

namespace qb {

namespace {

// Limits the folders asked for each account. The cut comes after sorting by role, so the roles at
// the end of the list lose their folders first.
constexpr qsizetype foldersAskedMost = 24;

// Turns a timeout into the mail service's own error. The arguments are held by value, in the
// coroutine and in the closure, so they outlive the wait.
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

// The account is a preference, not a filter: if it holds no match, one from another account is
// returned.
std::optional<MailMessage> MailStore::storedByMessageID(const QString &messageID,
                                                       const std::optional<QString> &accountID) const
{
    const QString wanted = MailSession::trimmedMessageID(messageID);
    if (wanted.isEmpty())
        return std::nullopt;
    // The index answers the usual two spellings; other spellings take a walk.
    QList<Slot> found;
    // For "abc" the index is asked for "abc" and "<abc>".
    for (const QString &form : {wanted, QString(QLatin1Char('<') + wanted + QLatin1Char('>'))})
        for (const Slot s : m_messages.withMessageID(form))
            found.append(s);
    // The walk compares trimmed forms, so it also finds spellings the index holds under another
    // key. It visits every message, hence only when the index had no answer.
    if (found.isEmpty())
        m_messages.forEach([&](Slot s, const MailMessage &m) {
            if (m->messageID && MailSession::trimmedMessageID(*m->messageID) == wanted)
                found.append(s);
        });
    // Sorted so that the choice below follows slot order and doesn't depend on which spelling was
    // found first.
    std::sort(found.begin(), found.end());
    const auto inInbox = [&](Slot s) {
        const MailFolder *f = m_directory.folderIndex().byID(m_messages.at(s)->folderID);
        return f && f->role == MailFolder::Role::inbox;
    };
    // Takes the first match, but lets one in an inbox replace one outside. With slots 4 in the
    // archive and 7 and 9 in inboxes, 4 is picked first, 7 replaces it, and 9 changes nothing. The
    // account is read only when ofAccount is true, so that must be passed only with an account
    // given.
    const auto pick = [&](bool ofAccount) -> std::optional<Slot> {
        std::optional<Slot> picked;
        for (const Slot s : std::as_const(found)) {
            if (ofAccount && m_messages.at(s).accountID() != *accountID)
                continue;
            if (!picked || (inInbox(s) && !inInbox(*picked)))
                picked = s;
        }
        return picked;
    };
    std::optional<Slot> picked = accountID ? pick(true) : std::nullopt;
    if (!picked)
        picked = pick(false);
    if (!picked)
        return std::nullopt;
    return m_messages.at(*picked);
}

QCoro::Task<std::optional<MailMessage>> MailStore::findByMessageID(QString messageID, std::optional<QString> accountID)
{
    if (const auto stored = storedByMessageID(messageID, accountID))
        co_return stored;
    if (MailSession::trimmedMessageID(messageID).isEmpty())
        co_return std::nullopt;
    QPointer<MailStore> self(this);
    // Right after launch the sessions may still be opening: the search waits
    // for the first (its account's status turning ready), for a while at most.
    const auto until = ContinuousClock::now() + m_tuning.firstSessionWait;
    // Without accounts no session can open, so there is no wait. When time runs out, the search
    // goes on with whatever sessions exist.
    while (m_sessions->all().isEmpty() && !m_directory.accounts().isEmpty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - ContinuousClock::now());
        if (left <= std::chrono::milliseconds(0))
            break;
        try {
            co_await waitForSignal(&m_signals, &StoreSignals::changed, left);
        } catch (const CancelledError &) {
            co_return std::nullopt;
        }
        if (!self)
            co_return std::nullopt;
    }

    QStringList order;
    // The account asked for goes first, the others follow, and none is listed twice.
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
        // Roles form the outer loop, so all folders of one role come before those of the next,
        // whatever their order in the index.
        for (const MailFolder::Role role : roles)
            for (const MailFolder &f : m_directory.folderIndex().folders())
                if (f.accountID() == id && f.role == role)
                    searched.append(f);
        searched = searched.mid(0, foldersAskedMost);

        for (const MailFolder &f : std::as_const(searched)) {
            QList<RemoteMessage> hits;
            try {
                // A folder that fails or times out is passed over, so one bad folder doesn't end
                // the search. The store is checked in the handler too, as it may have gone before
                // the failure came.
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
            // The message may be stored already, perhaps added during the wait. The stored copy is
            // returned then, so that no second one is appended.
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
