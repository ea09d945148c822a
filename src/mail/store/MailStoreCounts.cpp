// Unread counts, the folders behind a mailbox and the base test of whether
// a message belongs to one. Counts come from the per-folder tallies the
// message table keeps, not from a walk over the messages.

#include "mail/store/MailStore.h"

#include <limits>

namespace qb {

namespace {

bool isSpamOrTrash(MailFolder::Role r) { return r == MailFolder::Role::spam || r == MailFolder::Role::trash; }

qint64 checkedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

} // namespace

qint64 MailStore::serverCount(const QString &folderID) const
{
    const qint64 stored = m_messages.tally(folderID).unread;
    auto counted = m_folderCounts.constFind(folderID);
    if (counted == m_folderCounts.constEnd())
        return stored;
    return std::max(stored, stored + counted->server.unread - counted->coveredUnread);
}

QStringList MailStore::sourceFolders(const Mailbox &mailbox) const
{
    using K = Mailbox::Kind;
    QStringList out;
    const QList<MailAccount> scoped = scopedAccounts();
    switch (mailbox.kind()) {
    case K::folder: out.append(mailbox.id()); break;
    case K::all:
        for (const MailAccount &a : scoped)
            if (const MailFolder *f = m_folders.byRole(mailbox.role(), a.id))
                out.append(f->id());
        break;
    case K::allInboxes: {
        const QStringList out1 = m_preferences ? m_preferences->accountsOutOfAllInboxes() : QStringList();
        const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
        for (const MailAccount &a : scoped)
            if (!out1.contains(a.id) && !paused.contains(a.id))
                if (const MailFolder *f = m_folders.byRole(MailFolder::Role::inbox, a.id))
                    out.append(f->id());
        break;
    }
    case K::snoozed:
        for (const MailAccount &a : scoped)
            if (const MailFolder *f = m_folders.snoozeFolder(a.id))
                out.append(f->id());
        break;
    case K::vip:
        for (const MailAccount &a : scoped)
            if (const MailFolder *f = m_folders.byRole(MailFolder::Role::inbox, a.id))
                out.append(f->id());
        break;
    case K::label:
    case K::smartFolder:
    case K::starred:
    case K::scheduled: break;
    }
    return out;
}

bool MailStore::belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const
{
    using K = Mailbox::Kind;
    if (mailbox.kind() == K::folder)
        return message->folderID == mailbox.id();
    if (mailbox.kind() == K::scheduled)
        return message->folderID == QLatin1String("scheduled");
    const MailFolder *folder = m_folders.byID(message->folderID);
    if (!folder)
        return false;
    switch (mailbox.kind()) {
    case K::label: return !isSpamOrTrash(folder->role) && m_labels->hasLabel(message, mailbox.id());
    case K::all: return folder->role == mailbox.role();
    case K::smartFolder: {
        if (isSpamOrTrash(folder->role))
            return false;
        const auto matcher = smartMatcher(mailbox.id());
        return matcher && matcher->matches(message, smartRuleContext());
    }
    case K::allInboxes: return folder->role == MailFolder::Role::inbox && isInAllInboxes(message.accountID());
    case K::starred: return message->isFlagged && !isSpamOrTrash(folder->role);
    case K::snoozed: return folder->isSnoozeFolder();
    case K::vip: {
        const QString sender = message->from.email.toLower();
        if (sender.isEmpty() || !m_preferences || !m_preferences->vipSenders().contains(sender))
            return false;
        return folder->role == MailFolder::Role::inbox || folder->role == MailFolder::Role::archive
            || folder->role == MailFolder::Role::custom;
    }
    case K::folder:
    case K::scheduled: break;
    }
    return false;
}

std::optional<qint64> MailStore::smartUnreadCount(const Mailbox &mailbox)
{
    const QStringList uncounted = m_preferences ? m_preferences->smartCategoriesUncounted() : QStringList();
    if (uncounted.isEmpty() || !usesSmartInbox(mailbox))
        return std::nullopt;
    qint64 sum = 0;
    for (const auto &[c, n] : smartCounts(mailbox))
        if (!uncounted.contains(MailCategory(c).rawValue()))
            sum += n;
    return sum;
}

qint64 MailStore::unreadCount(const Mailbox &mailbox)
{
    if (const auto smart = smartUnreadCount(mailbox))
        return *smart;
    using K = Mailbox::Kind;
    const auto scope = scopedAccountIDs();
    const auto inScope = [&](const QString &accountID) { return !scope || scope->contains(accountID); };
    switch (mailbox.kind()) {
    case K::folder: return serverCount(mailbox.id());
    case K::label:
    case K::smartFolder:
    case K::starred:
    case K::vip: {
        qint64 n = 0;
        for (const MailMessage &m : orderedMessages(mailbox))
            n += m->isUnread ? 1 : 0;
        return n;
    }
    case K::scheduled: {
        qint64 n = 0;
        for (Slot s : m_messages.inFolder(QStringLiteral("scheduled")))
            if (const MailMessage &m = m_messages.at(s); m->isUnread && inScope(m.accountID()))
                ++n;
        return n;
    }
    case K::snoozed:
    case K::all:
    case K::allInboxes: break;
    }
    // The direct count: stored unread messages of the folders the mailbox
    // takes whole, from the folders' tallies.
    qint64 direct = 0;
    for (const MailFolder &f : m_folders.folders()) {
        if (!inScope(f.accountID()))
            continue;
        const bool takes = mailbox.kind() == K::snoozed ? f.isSnoozeFolder()
            : mailbox.kind() == K::all                  ? f.role == mailbox.role()
                                                        : f.role == MailFolder::Role::inbox && isInAllInboxes(f.accountID());
        if (takes)
            direct += m_messages.tally(f.id()).unread;
    }
    if (mailbox.kind() == K::snoozed)
        return direct;
    const QStringList sources = sourceFolders(mailbox);
    if (std::none_of(sources.begin(), sources.end(), [&](const QString &id) { return m_folderCounts.contains(id); }))
        return direct;
    qint64 estimate = 0;
    for (const QString &id : sources)
        estimate = checkedAdd(estimate, serverCount(id));
    return std::max(direct, estimate);
}

void MailStore::cleanUpNotifications()
{
    if (!m_notifier)
        return;
    QHash<QString, QString> unread;
    for (const QString &folderID : m_loadedFolders) {
        if (m_messages.tally(folderID).unread == 0)
            continue;
        for (Slot s : m_messages.inFolder(folderID))
            if (const MailMessage &m = m_messages.at(s); m->isUnread)
                unread.insert(m.id(), folderID);
    }
    m_notifier->withdraw(unread, m_loadedFolders);
}

} // namespace qb
