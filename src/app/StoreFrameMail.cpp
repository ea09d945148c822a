/*
 * Gives the window its unread and total counts from the mail store, and signals when they may have
 * changed. Mailbox and folder counts are asked of the store at each call, whereas counts per
 * address are worked out from the inbox and remembered. The store's signals and some settings
 * empty that memory and emit countsChanged.
 */
#include "app/StoreFrameMail.h"

#include "settings/PreferencesStore.h"

#include "mail/store/MailStore.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/StoredMessages.h"

namespace qb {

namespace {

using Property = MailStore::Property;

} // namespace

// ---- counters ----

StoreUnreadCounters::StoreUnreadCounters(MailStore *store, QObject *parent) : UnreadCounters(parent), m_store(store)
{
    Q_ASSERT(store);
    auto changed = [this] {
        // Emptied before the signal, since listeners may ask for counts at once and would get the
        // old ones.
        m_addressCounts.clear();
        emit countsChanged();
    };
    connect(store, &MailStore::changed, this, [changed](MailStore::Property p) {
        switch (p) {
        case Property::accounts:
        case Property::folders:
        case Property::totals:
        case Property::folderCounts:
        case Property::accountScope: changed(); break;
        default: break;
        }
    });
    connect(store, &MailStore::messagesTickChanged, this, changed);
    connect(store, &MailStore::urgentTickChanged, this, changed);
    // Which accounts count: the active workspace, paused accounts, All Inboxes membership.
    if (PreferencesStore *prefs = store->preferences())
        connect(prefs, &PreferencesStore::settingChanged, this, [changed](const QString &name) {
            // Built on the first call and shared by later ones; a change to another setting leaves
            // the counts alone.
            static const QSet<QString> scope{QStringLiteral("activeWorkspaceID"), QStringLiteral("workspaces"),
                                             QStringLiteral("usesWorkspaces"), QStringLiteral("pausedAccounts"),
                                             QStringLiteral("accountsOutOfAllInboxes")};
            if (scope.contains(name))
                changed();
        });
}

qint64 StoreUnreadCounters::unreadCount(const Mailbox &mailbox) const
{
    // Once the store is gone its pointer is null and the count is 0.
    return m_store ? m_store->mailboxCounts().unreadCount(mailbox) : 0;
}

qint64 StoreUnreadCounters::serverCount(const QString &folderID) const
{
    return m_store ? m_store->mailboxCounts().serverCount(folderID) : 0;
}

qint64 StoreUnreadCounters::addressUnread(const QString &accountID, const QString &address) const
{
    if (!m_store)
        return 0;
    // In lower case, so spellings of an address that differ only in case share one entry. The
    // account is part of the key because the same address can have another count in another
    // account.
    const QString key = accountID + QLatin1Char('|') + address.toLower();
    if (const auto it = m_addressCounts.constFind(key); it != m_addressCounts.cend())
        return *it;
    qint64 count = 0;
    if (const auto inbox = m_store->roleFolder(MailFolder::Role::inbox, accountID)) {
        const StoredMessages &stored = m_store->storedMessages();
        // Walks the whole inbox, which is why the result is remembered: later calls cost one
        // lookup until the next change.
        for (const auto slot : stored.inFolder(inbox->id())) {
            const MailMessage &m = stored.at(slot);
            if (m->isUnread && MailStore::messageInvolves(m, address))
                ++count;
        }
    }
    // A 0 is remembered too, also when the account has no inbox; a change of folders clears it.
    m_addressCounts.insert(key, count);
    return count;
}

} // namespace qb
