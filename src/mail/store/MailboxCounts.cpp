/*
 * Works out the unread counts, totals and badge texts of mailboxes, and their names and loading
 * state, from the tallies of stored messages and the counts the server last gave. mailboxBadge
 * picks by role and settings which numbers to show and takes them from mailboxCount, unreadCount
 * and mailboxTotal, which add up figures per folder. A server figure is first corrected for what
 * the store holds beyond it, and it can raise a result but not push it below what is stored. While
 * the tallies' counts wait, numbers come back as 0 and badges as nothing, so callers can't tell
 * that 0 from an empty mailbox.
 */
#include "mail/store/MailboxCounts.h"
#include "mail/store/ListShown.h"

#include "mail/model/Localized.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/Workspaces.h"
#include "mail/model/MailLabels.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/SmartLinks.h"
#include "mail/model/SmartFolder.h"

#include <QLocale>
#include <algorithm>
#include <limits>

namespace qb {

namespace {

// A sum too large for qint64 stays at the maximum, since signed overflow would be undefined
// behaviour.
qint64 checkedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

// Only a mailbox of one role across accounts, or a single known folder, has a role. All Inboxes,
// labels, Starred and the like give none, which mailboxCount then treats as custom.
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

// Unread 3 of 12 gives “3/12”, 0 of 12 gives “12”, and 0 of 0 gives no text. A total that lags
// behind is raised to the unread count, so 5 of 2 reads “5/5”.
std::optional<QString> pairText(qint64 unread, qint64 total)
{
    if (unread < 1)
        return total < 1 ? std::nullopt : std::optional<QString>(number(total));
    return number(unread) + QLatin1Char('/') + number(std::max(unread, total));
}

} // namespace

MailboxCounts::MailboxCounts(ListedTallies &tallies, const StoredMessages &messages, const StoreDirectory &directory,
                             const FolderSyncState &listing, const MailLabels &labels, const ListState &list,
                             const Workspaces &workspaces, SmartInboxCounts &smart)
    : m_tallies(tallies), m_messages(messages), m_directory(directory), m_folders(directory.folderIndex()),
      m_listing(listing), m_labels(labels), m_list(list), m_workspaces(workspaces), m_smart(smart)
{
}

// Without preferences no category is left out, and smartUnreadCount then steps aside; spamCount
// falls back to showing both numbers.
QStringList MailboxCounts::uncountedCategories() const
{
    const StorePreferences *preferences = m_directory.preferences();
    return preferences ? preferences->smartCategoriesUncounted() : QStringList();
}

SpamCount MailboxCounts::spamCount() const
{
    const StorePreferences *preferences = m_directory.preferences();
    return preferences ? preferences->spamCount() : SpamCount::both;
}

QString MailboxCounts::labelName(const QString &labelID) const
{
    const auto label = m_labels.label(labelID);
    return label ? label->name : QString();
}

// ---- unread counts ----

qint64 MailboxCounts::serverCount(const QString &folderID) const
{
    // The server's figure takes in messages that are stored here too, so coveredUnread comes off
    // before the stored ones are added. Stored 10, server 25 and covered 8 make 27; stored 10,
    // server 9 and covered 12 would make 7, and 10 is kept.
    const qint64 stored = m_messages.tally(folderID).unread;
    auto counted = m_listing.folderCounts().constFind(folderID);
    if (counted == m_listing.folderCounts().constEnd())
        return stored;
    return std::max(stored, stored + counted->server.unread - counted->coveredUnread);
}

// No value means the ordinary count applies: counts wait, no category is left out, or the mailbox
// doesn't use the Smart Inbox. A sum of 0 is a real answer, and unreadCount returns it as such.
std::optional<qint64> MailboxCounts::smartUnreadCount(const Mailbox &mailbox)
{
    if (m_tallies.countsWait())
        return std::nullopt;
    const QStringList uncounted = uncountedCategories();
    if (uncounted.isEmpty())
        return std::nullopt;
    if (!m_directory.usesSmartInbox(mailbox))
        return std::nullopt;
    const store::SmartCounts counts = m_smart.smartCounts(mailbox);
    qint64 sum = 0;
    for (const auto &[c, n] : counts.unread)
        if (!uncounted.contains(MailCategory(c).rawValue()))
            sum += n;
    return sum;
}

// Tries the Smart Inbox count first, then the way that fits the kind of mailbox. What leaves the
// switch by break is counted twice over, from stored tallies and from an estimate with the
// server's counts, and the larger wins.
qint64 MailboxCounts::unreadCount(const Mailbox &mailbox)
{
    if (m_tallies.countsWait())
        return 0;
    if (const auto smart = smartUnreadCount(mailbox))
        return *smart;
    using K = Mailbox::Kind;
    // No scope means all accounts. A single folder is counted without regard to it.
    const auto scope = m_list.scopedAccountIDs();
    const auto inScope = [&](const QString &accountID) { return !scope || scope->contains(accountID); };
    switch (mailbox.kind()) {
    case K::folder: return serverCount(mailbox.id());
    case K::label:
    case K::smartFolder:
    case K::starred:
    case K::vip: return m_tallies.listedTally(mailbox).unread;
    // Scheduled mail of all accounts lies under one folder id, so the folder's tally can't be
    // used: the scope has to be checked message by message.
    case K::scheduled: {
        qint64 n = 0;
        for (StoredMessages::Slot s : m_messages.inFolder(QStringLiteral("scheduled")))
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
                                                        : f.role == MailFolder::Role::inbox && m_workspaces.isInAllInboxes(f.accountID());
        if (takes)
            direct += m_messages.tally(f.id()).unread;
    }
    // Snoozed mail is counted from the store alone; the server's counts don't enter.
    if (mailbox.kind() == K::snoozed)
        return direct;
    const QStringList sources = m_list.sourceFolders(mailbox);
    // One source with a server count is enough to go on; serverCount gives the stored figure for
    // the others.
    if (std::none_of(sources.begin(), sources.end(),
                     [&](const QString &id) { return m_listing.folderCounts().contains(id); }))
        return direct;
    qint64 estimate = 0;
    for (const QString &id : sources)
        estimate = checkedAdd(estimate, serverCount(id));
    return std::max(direct, estimate);
}

// ---- sidebar counts and badges ----

QHash<QString, FolderTally> MailboxCounts::loadedPerFolder() const
{
    QHash<QString, FolderTally> out;
    // Folders with nothing stored are left out, so a missing key means none.
    for (const QString &id : m_messages.folderIDs())
        if (const FolderTally t = m_messages.tally(id); t.total > 0)
            out.insert(id, t);
    return out;
}

// Gives the larger of the messages listed and the sum over the source folders, or just the listed
// ones when no source has a server count.
qint64 MailboxCounts::mailboxTotal(const Mailbox &mailbox)
{
    if (m_tallies.countsWait())
        return 0;
    const QStringList sources = m_list.sourceFolders(mailbox);
    const qint64 listed = m_tallies.listedTally(mailbox).total;
    if (std::none_of(sources.begin(), sources.end(),
                     [&](const QString &id) { return m_listing.folderCounts().contains(id); }))
        return listed;
    qint64 sum = 0;
    for (const QString &id : sources) {
        const qint64 stored = m_messages.tally(id).total;
        qint64 folderTotal = stored;
        // The server's total is brought up to date: messages stored but not covered by that count
        // are added, as is what countedAhead gives. Server 200, stored 50, covered 45 and 2 ahead
        // make 207.
        if (const auto counted = m_listing.folderCounts().constFind(id); counted != m_listing.folderCounts().constEnd())
            folderTotal = std::max(stored, counted->server.total + m_listing.countedAhead(id) + stored
                                               - qint64(counted->covered.size()));
        sum = checkedAdd(sum, folderTotal);
    }
    return std::max(listed, sum);
}

// The one number for a mailbox without totals: unread for inboxes, custom folders and mailboxes
// without a role, the total for drafts, and by the user's setting for spam. Sent, archive and
// trash give 0 and so get no badge.
qint64 MailboxCounts::mailboxCount(const Mailbox &mailbox)
{
    using R = MailFolder::Role;
    switch (roleOf(mailbox, m_folders).value_or(R::custom)) {
    case R::inbox:
    case R::custom: return unreadCount(mailbox);
    case R::drafts: return mailboxTotal(mailbox);
    case R::spam: return spamCount() == SpamCount::unread ? unreadCount(mailbox) : mailboxTotal(mailbox);
    case R::sent:
    case R::archive:
    case R::trash: return 0;
    }
    return 0;
}

std::optional<QString> MailboxCounts::mailboxBadge(const Mailbox &mailbox, bool showsTotals)
{
    if (m_tallies.countsWait())
        return std::nullopt;
    using R = MailFolder::Role;
    const auto role = roleOf(mailbox, m_folders);
    const bool hasSources = !m_list.sourceFolders(mailbox).isEmpty();
    // Spam follows its own setting and is decided before showsTotals, which therefore has no say
    // over it. Without source folders it falls through to the plain count below.
    if (role == R::spam && hasSources
        && (mailbox.kind() == Mailbox::Kind::all || mailbox.kind() == Mailbox::Kind::folder)) {
        switch (spamCount()) {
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
        // Passing 0 as unread makes pairText show the total alone: 340 sent messages with 2 unread
        // read “340”, not “2/340”.
        const bool totalOnly = role == R::sent || role == R::drafts || role == R::archive || role == R::trash;
        return pairText(totalOnly ? 0 : unreadCount(mailbox), mailboxTotal(mailbox));
    }
    const qint64 n = mailboxCount(mailbox);
    return n >= 1 ? std::optional<QString>(number(n)) : std::nullopt;
}

// ---- names, titles, loading ----

QString MailboxCounts::mailboxName(const Mailbox &mailbox) const
{
    using K = Mailbox::Kind;
    // A label, folder or smart folder that no longer exists gives an empty name, so callers must
    // be ready for one.
    switch (mailbox.kind()) {
    case K::label: return labelName(mailbox.id());
    case K::folder: {
        const MailFolder *f = m_folders.byID(mailbox.id());
        return f ? f->title() : QString();
    }
    case K::all: return allFoldersTitle(mailbox.role());
    case K::smartFolder: {
        const auto smart = m_directory.smartFolder(mailbox.id());
        return smart ? smart->name : QString();
    }
    case K::allInboxes: return localized("All Inboxes");
    case K::starred: return localized("Starred", "Starred", "A mailbox: the starred messages.");
    case K::scheduled:
        return localized("Scheduled", "Scheduled", "A mailbox: the messages waiting to be sent at a set time.");
    case K::snoozed: return localized("Snoozed", "Snoozed", "A mailbox: the messages put away until a set time.");
    case K::vip: return localized("VIPs", "VIPs", "A mailbox: the mail of the people marked VIP.");
    }
    return {};
}

// Differs from mailboxName in two cases: All Inboxes is titled simply as the inbox, and a role
// across accounts takes the role's own title, falling back to the name if it has none.
QString MailboxCounts::mailboxTitle(const Mailbox &mailbox) const
{
    if (mailbox.kind() == Mailbox::Kind::all)
        if (const auto title = MailFolder::roleTitle(mailbox.role(), false))
            return *title;
    if (mailbox.kind() == Mailbox::Kind::allInboxes)
        return localized("folder.inbox", "Inbox", "A folder's name: the account's inbox.");
    return mailboxName(mailbox);
}

bool MailboxCounts::isLoading(const Mailbox &mailbox) const
{
    for (const QString &id : m_list.sourceFolders(mailbox))
        if (m_listing.loadingFolders().contains(id))
            return true;
    // An account still connecting may have no inbox marked as loading yet, so its status counts as
    // loading too. Only accounts in scope are asked.
    if (mailbox.kind() == Mailbox::Kind::allInboxes) {
        for (const MailAccount &a : m_list.scopedAccounts())
            if (const auto s = m_listing.status().constFind(a.id);
                s != m_listing.status().constEnd() && s->kind == store::AccountStatus::Kind::connecting)
                return true;
        return false;
    }
    if (mailbox.kind() == Mailbox::Kind::starred)
        return m_listing.isLoadingStarred();
    return false;
}

} // namespace qb
