/*
 * Passes on unread counts from the store and announces when they may have changed. Mailbox and
 * folder counts are asked of the store on each call, while the count for an address is found by
 * walking the account's inbox and kept in m_addressCounts. Store signals and a few settings run
 * one shared handler, which empties that cache and emits changed().
 */
#include "ui/window/FrameCounts.h"

#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/StoredMessages.h"
#include "settings/PreferencesStore.h"

#include <QSet>

namespace qb {

FrameCounts::FrameCounts(MailStore &store, QObject *parent) : QObject(parent), m_store(&store)
{
    // The cache is emptied before the signal goes out, so a listener that reads a count at once
    // gets a new one. Inside the lambda, this-> is needed because the local name hides the signal.
    auto changed = [this] {
        m_addressCounts.clear();
        emit this->changed();
    };
    connect(&store.storeSignals(), &StoreSignals::changed, this, [changed](MailStore::Property p) {
        using Property = MailStore::Property;
        switch (p) {
        case Property::accounts:
        case Property::folders:
        case Property::totals:
        case Property::folderCounts:
        case Property::accountScope: changed(); break;
        default: break;
        }
    });
    connect(&store.storeSignals(), &StoreSignals::messagesTickChanged, this, changed);
    connect(&store.storeSignals(), &StoreSignals::urgentTickChanged, this, changed);
    // Which accounts count: the active workspace, paused accounts, All Inboxes membership.
    if (PreferencesStore *prefs = store.preferences())
        connect(prefs, &PreferencesStore::settingChanged, this, [changed](const QString &name) {
            static const QSet<QString> scope{QStringLiteral("activeWorkspaceID"), QStringLiteral("workspaces"),
                                             QStringLiteral("usesWorkspaces"), QStringLiteral("pausedAccounts"),
                                             QStringLiteral("accountsOutOfAllInboxes")};
            if (scope.contains(name))
                changed();
        });
}

qint64 FrameCounts::unreadCount(const Mailbox &mailbox) const
{
    ++m_reads;
    return m_store ? m_store->mailboxCounts().unreadCount(mailbox) : 0;
}

qint64 FrameCounts::serverCount(const QString &folderID) const
{
    ++m_reads;
    return m_store ? m_store->mailboxCounts().serverCount(folderID) : 0;
}

qint64 FrameCounts::addressUnread(const QString &accountID, const QString &address) const
{
    ++m_reads;
    if (!m_store)
        return 0;
    // In lower case, two spellings of an address share one entry; the account id keeps the same
    // address in two accounts apart.
    const QString key = accountID + QLatin1Char('|') + address.toLower();
    if (const auto it = m_addressCounts.constFind(key); it != m_addressCounts.cend())
        return *it;
    qint64 count = 0;
    if (const auto inbox = m_store->directory().roleFolder(MailFolder::Role::inbox, accountID)) {
        const StoredMessages &stored = m_store->storedMessages();
        for (const auto slot : stored.inFolder(inbox->id())) {
            const MailMessage &m = stored.at(slot);
            if (m->isUnread && OrderedLists::messageInvolves(m, address))
                ++count;
        }
    }
    // A zero is kept as well, so an account without an inbox is not looked up again until the next
    // change.
    m_addressCounts.insert(key, count);
    return count;
}

} // namespace qb
