// Snoozed messages: the snooze folder on each server, the records and their
// rows, the merge of records from other devices, and the wake-up that moves
// a message back unread when its time comes.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/model/ModifiedUtf7.h"
#include "platform/base/Logging.h"

namespace qb {

QCoro::Task<MailFolder> MailStore::ensureSnoozeFolder(QString accountID)
{
    if (const auto found = snoozeFolder(accountID))
        co_return *found;
    const std::shared_ptr<MailSession> session = m_sessions.value(accountID);
    if (!session)
        throw MailServiceError::notSignedIn();

    const QStringList names{QStringLiteral("Snoozed"), QStringLiteral("Quillbox Snoozed")};
    QStringList paths = names;
    // Servers that only allow folders under the inbox get it there.
    if (const auto inbox = roleFolder(MailFolder::Role::inbox, accountID);
        inbox && inbox->delimiter && !inbox->delimiter->isEmpty())
        for (const QString &name : names)
            paths.append(inbox->path + *inbox->delimiter + encodeModifiedUTF7(name));

    QPointer<MailStore> self(this);
    std::exception_ptr lastFailure;
    for (const QString &path : std::as_const(paths)) {
        try {
            co_await session->createFolder(path);
            lastFailure = nullptr;
            break;
        } catch (...) {
            lastFailure = std::current_exception();
        }
        if (!self)
            throw CancelledError();
    }
    if (!self)
        throw CancelledError();
    // Also after every refusal: the folder may exist on the server already.
    co_await reloadFolders(accountID);
    if (!self)
        throw CancelledError();
    if (const auto found = snoozeFolder(accountID))
        co_return *found;
    if (lastFailure)
        std::rethrow_exception(lastFailure);
    throw MailServiceError::messageNotFound();
}

void MailStore::forgetSnooze(const Snooze &snooze)
{
    const QString key = snooze.id();
    QList<Snooze> list = m_snoozes;
    list.removeIf([&](const Snooze &s) { return s.id() == key; });
    setSnoozes(list);
    m_later.forgetRetry(key);
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::snooze, key);
}

void MailStore::saveSnoozes(const QList<Snooze> &received, const QStringList &removedKeys)
{
    bool changed = false;
    QList<Snooze> list = m_snoozes;
    for (const Snooze &s : received) {
        const QString key = s.id();
        const auto at = std::find_if(list.begin(), list.end(), [&](const Snooze &own) { return own.id() == key; });
        if (at != list.end() && *at == s)
            continue;
        if (at == list.end())
            list.append(s);
        else
            *at = s;
        if (m_cache)
            m_cache->saveLaterBlocking(s, MailCache::LaterKind::snooze, key);
        changed = true;
    }
    setSnoozes(list);
    for (const QString &key : removedKeys) {
        const auto at = std::find_if(m_snoozes.cbegin(), m_snoozes.cend(), [&](const Snooze &s) { return s.id() == key; });
        if (at == m_snoozes.cend())
            continue;
        const Snooze gone = *at;
        forgetSnooze(gone);
        changed = true;
    }
    if (changed)
        armLaterTimer();
}

QCoro::Task<void> MailStore::unsnooze(QStringList ids)
{
    QSet<QString> messageIDs;
    for (const MailMessage &m : storedOf(ids))
        if (m->messageID && !m->messageID->isEmpty())
            messageIDs.insert(*m->messageID);
    // Every account's snooze of the same message comes back: the user asked
    // for the message, not for one copy of it. The row goes with the wake-up.
    const Date now = Date::now();
    QList<Snooze> list = m_snoozes;
    for (Snooze &s : list)
        if (messageIDs.contains(s.messageID)) {
            s.until = now;
            m_later.forgetRetry(s.id());
        }
    setSnoozes(list);
    co_await runDueLater();
}

void MailStore::noteSnoozeReturn(const QString &messageID)
{
    QList<SnoozeReturn> returns = m_snoozeReturns;
    if (returns.removeIf([&](const SnoozeReturn &r) { return r.messageID == messageID; }) > 0)
        setSnoozeReturns(returns);
    const SnoozeReturn woke{messageID, Date::now()};
    returns.append(woke);
    setSnoozeReturns(returns);
    if (m_cache)
        m_cache->saveLaterBlocking(woke, MailCache::LaterKind::woke, messageID);
}

std::optional<MailMessage> MailStore::snoozedMessage(const Snooze &snooze, const QString &folderID) const
{
    const QString bare = MailSession::trimmedMessageID(snooze.messageID);
    std::optional<MailMessage> withoutUID;
    for (const QString &form : {snooze.messageID, bare, QLatin1Char('<') + bare + QLatin1Char('>')})
        for (const Slot s : m_messages.withMessageID(form)) {
            const MailMessage &m = m_messages.at(s);
            if (m->folderID != folderID || m.accountID() != snooze.accountID)
                continue;
            if (m->uid)
                return m;
            if (!withoutUID)
                withoutUID = m;
        }
    return withoutUID;
}

QCoro::Task<std::optional<MailMessage>> MailStore::findSnoozedOnServer(Snooze snooze, MailFolder folder)
{
    // The listing brings the newest page only: an older snoozed message is
    // asked for by its Message-ID and stored as the folder's listing would.
    const std::shared_ptr<MailSession> session = m_sessions.value(snooze.accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    auto ask = [session, messageID = snooze.messageID, path = folder.path]() {
        return session->foundByMessageID(messageID, path);
    };
    QPointer<MailStore> self(this);
    QList<RemoteMessage> hits;
    try {
        hits = co_await withTimeout(QString::fromLatin1(MailOperation::foundByMessageID), m_tuning.loadTimeout, std::move(ask));
    } catch (const TimeoutError &) {
        throw MailServiceError::timedOut();
    }
    if (!self || hits.isEmpty() || !this->folder(folder.id()))
        co_return std::nullopt;
    const MailMessage hit = listedMessage(hits.first(), folder);
    if (const MailMessage *stored = m_messages.find(hit.id()))
        co_return *stored;
    // The found message takes the place of a copy without UID.
    const std::optional<MailMessage> stale = snoozedMessage(snooze, folder.id());
    changeMessages({}, [&](StoredMessages &table) {
        if (stale && !(*stale)->uid)
            table.removeIDs({stale->id()});
        table.append(hit);
    });
    co_return hit;
}

void MailStore::retrySnooze(const Snooze &snooze)
{
    m_later.retryAt(snooze.id(), Date::now().addingSeconds(double(m_tuning.snoozeRetryDelay.count())));
}

QCoro::Task<void> MailStore::wakeSnooze(Snooze snooze)
{
    if (!account(snooze.accountID)) {
        forgetSnooze(snooze);
        co_return;
    }
    const auto from = snoozeFolder(snooze.accountID);
    if (!m_sessions.value(snooze.accountID) || !from) {
        retrySnooze(snooze);
        co_return;
    }
    QPointer<MailStore> self(this);
    const bool listed = co_await reload(from->id(), true);
    if (!self)
        co_return;
    if (!listed) {
        retrySnooze(snooze);
        co_return;
    }
    std::optional<MailMessage> message = snoozedMessage(snooze, from->id());
    // A copy moved here without learning its UID is asked for on the server too.
    if (!message || !(*message)->uid) {
        try {
            message = co_await findSnoozedOnServer(snooze, *from);
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            qCInfo(lcMail).noquote() << QStringLiteral("Snoozed message not looked up: %1").arg(describeMailError(error));
            retrySnooze(snooze);
            co_return;
        }
        if (!self)
            co_return;
    }
    // Moved or removed elsewhere meanwhile: nothing goes back.
    if (!message || !(*message)->uid) {
        forgetSnooze(snooze);
        co_return;
    }
    const std::shared_ptr<MailSession> session = m_sessions.value(snooze.accountID);
    if (!session) {
        forgetSnooze(snooze);
        co_return;
    }
    std::optional<MailFolder> back;
    for (const MailFolder &f : m_folders.ofAccount(snooze.accountID))
        if (f.path == snooze.returnPath) {
            back = f;
            break;
        }
    if (!back)
        back = roleFolder(MailFolder::Role::inbox, snooze.accountID);
    if (!back) {
        forgetSnooze(snooze);
        co_return;
    }

    const QString id = message->id();
    const MailFolder to = *back;
    const MailSession::UIDs uids{*(*message)->uid};
    try {
        co_await session->setSeen(false, uids, from->path);
    } catch (const std::exception &error) {
        // The move goes on; the local mark below still brings it back unread.
        qCInfo(lcMail).noquote() << QStringLiteral("Woken message not marked unread on the server: %1")
                                        .arg(describeMailError(error));
    }
    if (!self)
        co_return;
    if (const auto s = m_messages.slotOf(id))
        setStoredUnread({*s}, true);
    const QStringList ids{id};
    co_await move(ids, to.id(), false, std::nullopt, false, false);
    if (!self)
        co_return;
    const MailMessage *moved = m_messages.find(id);
    if (!moved || (*moved)->folderID != to.id()) {
        retrySnooze(snooze);
        co_return;
    }
    const MailMessage woken = *moved;
    forgetSnooze(snooze);
    noteSnoozeReturn(snooze.messageID);

    const bool paused = m_preferences && m_preferences->pausedAccounts().contains(snooze.accountID);
    const auto workspace = workspaceAccountIDs();
    if (!paused && (!workspace || workspace->contains(snooze.accountID))) {
        playSound(SoundEvent::reminder);
        Notice notice;
        notice.text = localized("“%@” is back from snooze", "“%@” is back from snooze",
                                "The placeholder is the message's subject.", {snooze.subject});
        notice.kind = Notice::Kind::done;
        setNotice(notice);
        if (m_notifier)
            if (const auto acc = account(snooze.accountID))
                m_notifier->notifyNewMail({woken}, *acc);
    }
    co_await reload(to.id(), true);
}

} // namespace qb
