// What the sidebar, the list and the window title ask about mailboxes:
// their names and titles, whether they are loading, and pausing accounts;
// the account's name that sentences about a folder carry.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"

namespace qb {

QString MailStore::mailboxName(const Mailbox &mailbox) const
{
    using K = Mailbox::Kind;
    switch (mailbox.kind()) {
    case K::label: {
        const auto label = m_labels->label(mailbox.id());
        return label ? label->name : QString();
    }
    case K::folder: {
        const auto f = folder(mailbox.id());
        return f ? f->title() : QString();
    }
    case K::all: return allFoldersTitle(mailbox.role());
    case K::smartFolder: {
        const auto smart = m_smart.smartFolder(mailbox.id());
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

QString MailStore::accountNameSuffix(const QString &accountID) const
{
    if (m_accounts.size() < 2)
        return {};
    const auto acc = account(accountID);
    return acc ? QStringLiteral(" (") + acc->displayName() + QLatin1Char(')') : QString();
}


QString MailStore::mailboxTitle(const Mailbox &mailbox) const
{
    if (mailbox.kind() == Mailbox::Kind::all)
        if (const auto title = MailFolder::roleTitle(mailbox.role(), false))
            return *title;
    if (mailbox.kind() == Mailbox::Kind::allInboxes)
        return localized("folder.inbox", "Inbox", "A folder's name: the account's inbox.");
    return mailboxName(mailbox);
}

bool MailStore::isLoading(const Mailbox &mailbox) const
{
    for (const QString &id : sourceFolders(mailbox))
        if (m_listingState.loadingFolders().contains(id))
            return true;
    if (mailbox.kind() == Mailbox::Kind::allInboxes) {
        for (const MailAccount &a : scopedAccounts())
            if (const auto s = m_listingState.status().constFind(a.id);
                s != m_listingState.status().constEnd() && s->kind == AccountStatus::Kind::connecting)
                return true;
        return false;
    }
    if (mailbox.kind() == Mailbox::Kind::starred)
        return m_listingState.isLoadingStarred();
    return false;
}

} // namespace qb
