// Unread counts, the folders behind a mailbox and the base test of whether
// a message belongs to one. Counts come from the per-folder tallies the
// message table keeps, not from a walk over the messages.

#include "mail/store/MailStore.h"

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
    for (const auto &[c, n] : smartCounts(mailbox).unread)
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

// ---- server folder counts ----

void MailStore::setFolderCount(const QString &folderID, const CountedFolder &entry)
{
    m_folderCounts.insert(folderID, entry);
    m_countsAdjustedAt.remove(folderID);
    tell(Property::folderCounts);
}

QCoro::Task<void> MailStore::refreshCounts(QString accountID, std::optional<QStringList> folderIDs,
                                           QSet<QString> including)
{
    const auto now = ContinuousClock::now();
    QStringList ids;
    if (folderIDs)
        ids = *folderIDs;
    else
        for (const MailFolder &f : m_folders.folders())
            if (f.accountID() == accountID)
                ids.append(f.id());
    QStringList stale;
    for (const QString &id : std::as_const(ids)) {
        const auto at = m_countedAt.constFind(id);
        if (at == m_countedAt.constEnd() || now - *at >= m_tuning.countFreshness)
            stale.append(id);
    }
    const qsizetype skipped = ids.size() - stale.size();
    if (skipped > 0)
        if (const auto session = m_sessions.session(accountID))
            if (const auto usage = session->usage())
                usage->count(QStringLiteral("statuses_skipped"), skipped);
    if (!stale.isEmpty())
        co_await askFolderCounts(accountID, stale, including);
}

QCoro::Task<void> MailStore::askFolderCounts(QString accountID, std::optional<QStringList> folderIDs,
                                             QSet<QString> including)
{
    const std::shared_ptr<MailSession> session = m_sessions.session(accountID);
    if (!session)
        co_return;
    const bool showsTotals = m_preferences && m_preferences->sidebarShowsTotals();
    QList<MailFolder> candidates;
    if (folderIDs) {
        for (const QString &id : *folderIDs)
            if (const MailFolder *f = m_folders.byID(id))
                candidates.append(*f);
    } else {
        for (const MailFolder &f : m_folders.folders())
            if (f.accountID() == accountID)
                candidates.append(f);
    }
    // Sent and Archive are counted only when the sidebar shows totals or
    // the caller names them.
    QList<MailFolder> kept;
    for (const MailFolder &f : std::as_const(candidates))
        if (showsTotals || including.contains(f.id())
            || (f.role != MailFolder::Role::sent && f.role != MailFolder::Role::archive))
            kept.append(f);
    if (kept.isEmpty())
        co_return;
    QList<qint64> landedBefore;
    QStringList paths;
    const Date askedAt = Date::now();
    const auto stamp = ContinuousClock::now();
    for (const MailFolder &f : std::as_const(kept)) {
        landedBefore.append(m_underway.landed(f.id()));
        m_countedAt.insert(f.id(), stamp);
        paths.append(f.path);
    }

    QPointer<MailStore> self(this);
    std::map<QString, FolderCounts> answer;
    try {
        answer = co_await session->counts(paths);
    } catch (...) {
        // Dropped: the stamps keep the folders from being asked again at once.
        co_return;
    }
    if (!self || answer.empty())
        co_return;

    // Folders whose read or star state the server may not show yet keep
    // their older counts.
    QSet<QString> unsure = flagDoubtFolders();
    for (const QString &id : std::as_const(m_unsyncedReads))
        if (const MailMessage *m = m_messages.find(id))
            unsure.insert((*m)->folderID);

    for (qsizetype i = 0; i < kept.size(); ++i) {
        const MailFolder &f = kept.at(i);
        const auto counts = answer.find(f.path);
        if (counts == answer.end())
            continue;
        if (m_underway.isUnderway(f.id()) || unsure.contains(f.id()))
            continue;
        if (m_underway.landed(f.id()) != landedBefore.at(i))
            continue;   // a change landed while the question was out
        CountedFolder entry;
        entry.server = counts->second;
        entry.askedAt = askedAt;
        for (const Slot s : m_messages.inFolder(f.id())) {
            const MailMessage &m = m_messages.at(s);
            entry.covered.insert(m.id());
            if (m->isUnread)
                ++entry.coveredUnread;
        }
        const auto old = m_folderCounts.constFind(f.id());
        if (old == m_folderCounts.constEnd() || *old != entry)
            setFolderCount(f.id(), entry);
        if (f.role == MailFolder::Role::inbox && entry.coveredUnread < entry.server.unread) {
            const MailFolder inbox = f;
            const qint64 unread = entry.server.unread;
            keepBackground(TaskHandle::spawn([self, inbox, unread](CancellationToken) -> QCoro::Task<void> {
                if (self)
                    co_await self->takeInUnread(inbox, unread);
            }));
        }
    }
}

QSet<QString> MailStore::flagDoubtFolders() const
{
    const auto now = ContinuousClock::now();
    QSet<QString> out;
    for (auto it = m_recentFlagWrites.cbegin(); it != m_recentFlagWrites.cend(); ++it)
        if (it->until > now)
            if (const MailMessage *m = m_messages.find(it.key()))
                out.insert((*m)->folderID);
    return out;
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
    if (std::none_of(sources.begin(), sources.end(), [&](const QString &id) { return m_folderCounts.contains(id); }))
        return listed;
    qint64 sum = 0;
    for (const QString &id : sources) {
        const qint64 stored = m_messages.tally(id).total;
        qint64 folderTotal = stored;
        if (const auto counted = m_folderCounts.constFind(id); counted != m_folderCounts.constEnd())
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

bool MailStore::isGmailLabelFolder(const MailFolder &folder) const
{
    if (folder.role != MailFolder::Role::custom)
        return false;
    const auto owner = account(folder.accountID());
    return owner && owner->kind == MailAccount::Kind::gmail;
}

// ---- unread mail below the listed pages ----

QCoro::Task<void> MailStore::takeInUnread(MailFolder folder, qint64 serverUnread)
{
    constexpr int limit = 500;
    if (serverUnread > limit || m_takingInUnread.contains(folder.id()))
        co_return;
    const std::shared_ptr<MailSession> session = m_sessions.session(folder.accountID());
    if (!session || !m_loadedFolders.contains(folder.id()))
        co_return;
    // The same count asked about lately is not asked again.
    if (const auto asked = m_unreadAsked.constFind(folder.id()); asked != m_unreadAsked.constEnd()
        && asked->unread == serverUnread && Date::now().secondsSince(asked->at) < 900)
        co_return;
    m_takingInUnread.insert(folder.id());
    m_unreadAsked.insert(folder.id(), UnreadAsked{serverUnread, Date::now()});
    MailSession::UIDs known;
    for (const Slot s : m_messages.inFolder(folder.id()))
        if (const auto uid = m_messages.at(s)->uid)
            known.append(*uid);

    QPointer<MailStore> self(this);
    std::optional<QList<RemoteMessage>> answer;
    try {
        answer = co_await session->unreadMessages(folder.path, known, limit);
    } catch (const std::exception &e) {
        if (self) {
            qCInfo(lcMail).noquote() << QStringLiteral("unread: %1 not asked: %2").arg(folder.title(), describeMailError(e));
            self->m_takingInUnread.remove(folder.id());
        }
        co_return;
    }
    if (!self)
        co_return;
    // Stored ids as they are now: a listing may have brought some meanwhile.
    QList<MailMessage> fresh;
    QSet<QString> freshIDs;
    for (const RemoteMessage &r : answer.value_or(QList<RemoteMessage>())) {
        MailMessage m = applyRecentFlagWrites(listedMessage(r, folder));
        if (!m_messages.contains(m.id()) && !freshIDs.contains(m.id())) {
            freshIDs.insert(m.id());
            fresh.append(std::move(m));
        }
    }
    if (fresh.isEmpty()) {
        m_takingInUnread.remove(folder.id());
        co_return;
    }
    qCInfo(lcMail).noquote() << QStringLiteral("unread: %1 unread messages below %2's pages listed")
                                    .arg(fresh.size())
                                    .arg(folder.title());
    ChangeHints hints;
    hints.quietly = !changeTouchesSelection(freshIDs);
    changeMessages(hints, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(fresh))
            table.append(m);
    });
    if (m_keywordFolders.contains(folder.id())) {
        auto changes = applyKeywordLabels(answer.value_or(QList<RemoteMessage>()), fresh, folder, true);
        co_await writeKeywords(std::move(changes), folder);
        if (!self)
            co_return;
    }
    if (m_preferences && m_preferences->smartInbox())
        keepBackground(TaskHandle::spawn([self, folder](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->askTraits(folder);
        }));
    co_await loadPreviews(fresh, folder, std::chrono::milliseconds(0), true);
    if (!self)
        co_return;
    if (const auto gmailLabels = m_reloadFollowUps.loadGmailLabels) {
        QStringList ids;
        for (const MailMessage &m : std::as_const(fresh))
            ids.append(m.id());
        co_await gmailLabels(ids, false);
        if (!self)
            co_return;
    }
    m_takingInUnread.remove(folder.id());
}

// ---- traits for the Smart Inbox ----

QCoro::Task<void> MailStore::askTraits(MailFolder folder)
{
    if (!m_preferences || !m_preferences->smartInbox() || folder.role != MailFolder::Role::inbox)
        co_return;
    QList<MailMessage> unknown;
    for (const Slot s : m_messages.inFolder(folder.id())) {
        const MailMessage &m = m_messages.at(s);
        if (!m->traits && m->uid && !m_traitsAsked.contains(m.id()))
            unknown.append(m);
    }
    std::stable_sort(unknown.begin(), unknown.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    QStringList ids;
    for (qsizetype i = 0; i < unknown.size() && i < 300; ++i)
        ids.append(unknown.at(i).id());
    if (!ids.isEmpty())
        co_await askListHeaders(ids);
}

QCoro::Task<void> MailStore::askListHeaders(QStringList ids)
{
    // One question per folder; the messages asked are not asked again.
    QHash<QString, QList<QPair<QString, quint32>>> byFolder;
    QStringList order;
    for (const QString &id : std::as_const(ids)) {
        const MailMessage *m = m_messages.find(id);
        if (!m || !(*m)->uid)
            continue;
        m_traitsAsked.insert(id);
        if (!byFolder.contains((*m)->folderID))
            order.append((*m)->folderID);
        byFolder[(*m)->folderID].append({id, *(*m)->uid});
    }
    QPointer<MailStore> self(this);
    for (const QString &folderID : std::as_const(order)) {
        const auto found = folder(folderID);
        const auto session = found ? m_sessions.session(found->accountID()) : nullptr;
        if (!session)
            continue;
        MailSession::UIDs uids;
        for (const auto &[id, uid] : byFolder.value(folderID))
            uids.append(uid);
        std::map<quint32, ListHeaders> answer;
        try {
            answer = co_await session->listHeaders(uids, found->path);
        } catch (...) {
            continue;   // asked again by a later call that names them
        }
        if (!self)
            co_return;
        QList<QPair<Slot, ListHeaders>> updates;
        for (const auto &[id, uid] : byFolder.value(folderID)) {
            const auto headers = answer.find(uid);
            const auto slot = m_messages.slotOf(id);
            if (headers != answer.end() && slot)
                updates.append({*slot, headers->second});
        }
        if (updates.isEmpty())
            continue;
        ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.quietly = true;
        changeMessages(hints, [&](StoredMessages &table) {
            for (const auto &[slot, headers] : std::as_const(updates))
                table.update(slot, [&](MailMessageFields &f) {
                    f.traits = headers.traits;
                    if (headers.unsubscribe)
                        f.unsubscribe = headers.unsubscribe;
                    f.listHeadersRead = true;
                });
        });
    }
}

} // namespace qb
