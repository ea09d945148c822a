// Unread counts, the folders behind a mailbox and the base test of whether
// a message belongs to one. Counts come from the per-folder tallies the
// message table keeps, not from a walk over the messages.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QLocale>
#include <algorithm>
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
    auto counted = m_listingState.folderCounts().constFind(folderID);
    if (counted == m_listingState.folderCounts().constEnd())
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
        const auto matcher = m_smart.smartMatcher(mailbox.id());
        return matcher && matcher->matches(message, m_smart.smartRuleContext());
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
    for (const auto &[c, n] : m_smart.smartCounts(mailbox).unread)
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
    if (std::none_of(sources.begin(), sources.end(),
                     [&](const QString &id) { return m_listingState.folderCounts().contains(id); }))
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
    for (const QString &folderID : m_listingState.loadedFolders()) {
        if (m_messages.tally(folderID).unread == 0)
            continue;
        for (Slot s : m_messages.inFolder(folderID))
            if (const MailMessage &m = m_messages.at(s); m->isUnread)
                unread.insert(m.id(), folderID);
    }
    m_notifier->withdraw(unread, m_listingState.loadedFolders());
}

// ---- server folder counts (ServerCounts) ----

template<>
ServerCounts::Host MailStore::hostFor<ServerCounts>()
{
    ServerCounts::Host host;
    host.session = [this](const QString &accountID) { return m_sessions.session(accountID); };
    host.hasAccount = [this](const QString &accountID) { return account(accountID).has_value(); };
    host.showsTotals = [this] { return m_preferences && m_preferences->sidebarShowsTotals(); };
    host.smartInbox = [this] { return m_preferences && m_preferences->smartInbox(); };
    host.isUnderway = [this](const QString &folderID) { return m_underway.isUnderway(folderID); };
    host.landed = [this](const QString &folderID) { return m_underway.landed(folderID); };
    host.recentFlagWrites = [this]() -> const QHash<QString, store::RecentFlagWrite> & { return m_flags.recent(); };
    host.unsyncedReads = [this]() -> const QSet<QString> & { return m_reads.unsyncedReads(); };
    host.counts = [this]() -> const QHash<QString, CountedFolder> & { return m_listingState.folderCounts(); };
    host.setCount = [this](const QString &folderID, const CountedFolder &entry) {
        m_listingState.putCounts(folderID, entry);
        tell(Property::folderCounts);
    };
    host.listedTotals = [this]() -> const QHash<QString, qint64> & { return m_listingState.totals(); };
    host.isListed = [this](const QString &folderID) { return m_listingState.loadedFolders().contains(folderID); };
    host.fullCountDue = [this](const QString &accountID, ContinuousClock::time_point now) {
        const auto interval = std::chrono::seconds(m_sessions.requestBudget(accountID) == 30 ? 1800 : 900);
        return m_inboxWatches.fullCountDue(accountID, now, interval);
    };
    host.shownFolders = [this] { return sourceFolders(m_listState.selectedMailbox()); };
    host.keepBackground = [this](TaskHandle task) { keepBackground(std::move(task)); };
    host.listedMessage = [this](const RemoteMessage &remote, const MailFolder &folder) {
        return m_flags.applyRecent(listedMessage(remote, folder));
    };
    host.storeFound = [this](const QList<MailMessage> &found) {
        QSet<QString> ids;
        for (const MailMessage &m : found)
            ids.insert(m.id());
        ChangeHints hints;
        hints.quietly = !m_listState.changeTouchesSelection(ids);
        changeMessages(hints, [&](StoredMessages &table) {
            for (const MailMessage &m : found)
                table.append(m);
        });
    };
    host.takeKeywords = [this](QList<RemoteMessage> headers, QList<MailMessage> found,
                               MailFolder folder) -> QCoro::Task<void> {
        if (!m_keywords.folders().contains(folder.id()))
            co_return;
        auto changes = m_keywords.takeListing(headers, found, folder, true);
        co_await m_keywords.write(std::move(changes), folder);
    };
    host.followFound = [this](QList<MailMessage> found, MailFolder folder) -> QCoro::Task<void> {
        QPointer<MailStore> self(this);
        co_await m_folderListing.loadPreviews(found, folder, std::chrono::milliseconds(0), true);
        if (!self)
            co_return;
        if (const auto gmailLabels = m_folderListing.followUps().loadGmailLabels) {
            QStringList ids;
            for (const MailMessage &m : std::as_const(found))
                ids.append(m.id());
            co_await gmailLabels(ids, false);
        }
    };
    host.takeListHeaders = [this](const QList<QPair<QString, ListHeaders>> &headers) {
        QList<QPair<Slot, ListHeaders>> updates;
        for (const auto &[id, found] : headers)
            if (const auto slot = m_messages.slotOf(id))
                updates.append({*slot, found});
        if (updates.isEmpty())
            return;
        ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.quietly = true;
        changeMessages(hints, [&](StoredMessages &table) {
            for (const auto &[slot, found] : std::as_const(updates))
                table.update(slot, [&](MailMessageFields &f) {
                    f.traits = found.traits;
                    if (found.unsubscribe)
                        f.unsubscribe = found.unsubscribe;
                    f.listHeadersRead = true;
                });
        });
    };
    return host;
}

// ---- sidebar counts and badges ----

QHash<QString, FolderTally> MailStore::loadedPerFolder() const
{
    QHash<QString, FolderTally> out;
    for (const QString &id : m_messages.folderIDs())
        if (const FolderTally t = m_messages.tally(id); t.total > 0)
            out.insert(id, t);
    return out;
}

qint64 MailStore::mailboxTotal(const Mailbox &mailbox)
{
    const QStringList sources = sourceFolders(mailbox);
    const qint64 listed = orderedMessages(mailbox).size();
    if (std::none_of(sources.begin(), sources.end(),
                     [&](const QString &id) { return m_listingState.folderCounts().contains(id); }))
        return listed;
    qint64 sum = 0;
    for (const QString &id : sources) {
        const qint64 stored = m_messages.tally(id).total;
        qint64 folderTotal = stored;
        if (const auto counted = m_listingState.folderCounts().constFind(id);
            counted != m_listingState.folderCounts().constEnd())
            folderTotal = std::max(stored, counted->server.total + stored - qint64(counted->covered.size()));
        sum = checkedAdd(sum, folderTotal);
    }
    return std::max(listed, sum);
}

namespace {

std::optional<MailFolder::Role> roleOf(const Mailbox &mailbox, const FolderIndex &folders)
{
    if (mailbox.kind() == Mailbox::Kind::all)
        return mailbox.role();
    if (mailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = folders.byID(mailbox.id()))
            return f->role;
    return std::nullopt;
}

QString number(qint64 n) { return QLocale().toString(n); }

std::optional<QString> pairText(qint64 unread, qint64 total)
{
    if (unread < 1)
        return total < 1 ? std::nullopt : std::optional<QString>(number(total));
    return number(unread) + QLatin1Char('/') + number(std::max(unread, total));
}

} // namespace

qint64 MailStore::mailboxCount(const Mailbox &mailbox)
{
    using R = MailFolder::Role;
    switch (roleOf(mailbox, m_folders).value_or(R::custom)) {
    case R::inbox:
    case R::custom: return unreadCount(mailbox);
    case R::drafts: return mailboxTotal(mailbox);
    case R::spam:
        return m_preferences && m_preferences->spamCount() == SpamCount::unread ? unreadCount(mailbox)
                                                                               : mailboxTotal(mailbox);
    case R::sent:
    case R::archive:
    case R::trash: return 0;
    }
    return 0;
}

std::optional<QString> MailStore::mailboxBadge(const Mailbox &mailbox, bool showsTotals)
{
    using R = MailFolder::Role;
    const auto role = roleOf(mailbox, m_folders);
    const bool hasSources = !sourceFolders(mailbox).isEmpty();
    if (role == R::spam && hasSources
        && (mailbox.kind() == Mailbox::Kind::all || mailbox.kind() == Mailbox::Kind::folder)) {
        switch (m_preferences ? m_preferences->spamCount() : SpamCount::both) {
        case SpamCount::unread: {
            const qint64 n = unreadCount(mailbox);
            return n > 0 ? std::optional<QString>(number(n)) : std::nullopt;
        }
        case SpamCount::total: {
            const qint64 n = mailboxTotal(mailbox);
            return n != 0 ? std::optional<QString>(number(n)) : std::nullopt;
        }
        case SpamCount::both: return pairText(unreadCount(mailbox), mailboxTotal(mailbox));
        }
    }
    if (showsTotals && hasSources) {
        const bool totalOnly = role == R::sent || role == R::drafts || role == R::archive || role == R::trash;
        return pairText(totalOnly ? 0 : unreadCount(mailbox), mailboxTotal(mailbox));
    }
    const qint64 n = mailboxCount(mailbox);
    return n >= 1 ? std::optional<QString>(number(n)) : std::nullopt;
}

} // namespace qb
