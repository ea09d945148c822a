// The list state: the selected mailbox, the selection, filters, search
// matches and the lists restored for later; each setter tells observers of
// a real change and drops the list memos.

#include "mail/store/MailStore.h"

namespace qb {

void MailStore::setSelectedMailbox(Mailbox mailbox)
{
    const Mailbox old = m_selectedMailbox;
    m_selectedMailbox = std::move(mailbox);
    if (!(old == m_selectedMailbox))
        tell(Property::selectedMailbox);
    selectedMailboxDidChange(old);
}

void MailStore::selectedMailboxDidChange(const Mailbox &old)
{
    forgetLists();
    if (!(old == m_selectedMailbox)) {
        setSenderFilter(std::nullopt);
        setSmartFilter(std::nullopt);
    }
}

void MailStore::setSelection(SelectionSet selection)
{
    const SelectionSet old = m_selection;
    m_selection = std::move(selection);
    if (!old.isSameAs(m_selection))
        tell(Property::selection);
    selectionDidChange(old);
}

void MailStore::selectionDidChange(const SelectionSet &old)
{
    if (old.isSameAs(m_selection))
        return;
    m_reads.readLeftMessages();
    if (m_showsUnreadOnly)
        forgetLists();
    m_readingIDs.clear();
}

template<typename T>
static bool assignIfDifferent(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

void MailStore::setShowsUnreadOnly(bool on)
{
    if (assignIfDifferent(m_showsUnreadOnly, on))
        tell(Property::showsUnreadOnly);
    forgetLists();
}

void MailStore::setShowsAttachmentsOnly(bool on)
{
    if (assignIfDifferent(m_showsAttachmentsOnly, on))
        tell(Property::showsAttachmentsOnly);
    forgetLists();
}

void MailStore::setGroupsConversations(bool on)
{
    if (assignIfDifferent(m_groupsConversations, on))
        tell(Property::groupsConversations);
    forgetLists();
}

void MailStore::setSenderFilter(std::optional<SenderFilter> filter)
{
    if (assignIfDifferent(m_senderFilter, std::move(filter)))
        tell(Property::senderFilter);
    forgetLists();
}

void MailStore::setAccountScope(std::optional<AccountScope> scope)
{
    if (assignIfDifferent(m_accountScope, std::move(scope)))
        tell(Property::accountScope);
    forgetLists();
}

void MailStore::setSmartFilter(std::optional<SmartFilter> filter)
{
    if (assignIfDifferent(m_smartFilter, std::move(filter)))
        tell(Property::smartFilter);
    forgetLists();
}

void MailStore::setPins(QStringList pins)
{
    if (assignIfDifferent(m_pins, std::move(pins)))
        tell(Property::pins);
    forgetLists();
}

void MailStore::setScheduledSends(QList<ScheduledSend> sends) { m_scheduled.setSends(std::move(sends)); }

void MailStore::setSnoozes(QList<Snooze> snoozes) { m_snoozing.setRecords(std::move(snoozes)); }

void MailStore::setSnoozeReturns(QList<SnoozeReturn> returns) { m_snoozing.setReturns(std::move(returns)); }

void MailStore::tellRequest(WindowRequests::Kind kind)
{
    switch (kind) {
    case WindowRequests::Kind::searchFocus: tell(Property::searchFocusRequest); break;
    case WindowRequests::Kind::newLabel: tell(Property::newLabelRequest); break;
    case WindowRequests::Kind::snoozeTime: tell(Property::snoozeTimeRequest); break;
    case WindowRequests::Kind::moveFolders: tell(Property::moveFoldersRequest); break;
    case WindowRequests::Kind::editAccount: tell(Property::editAccountRequest); break;
    }
}

MailStore::ListFilters MailStore::listFilters() const
{
    ListFilters f;
    f.search = searchQuery();
    f.sender = m_senderFilter;
    f.scope = m_accountScope;
    f.smart = m_smartFilter;
    f.smartOn = m_preferences && m_preferences->smartInbox();
    f.layout = m_preferences ? m_preferences->smartInboxLayout() : SmartInboxLayout::tabs;
    f.unreadOnly = m_showsUnreadOnly;
    f.attachmentsOnly = m_showsAttachmentsOnly;
    return f;
}

QList<MailAccount> MailStore::activeAccounts() const
{
    const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
    const auto workspace = workspaceAccountIDs();
    QList<MailAccount> out;
    for (const MailAccount &a : m_accounts) {
        if (paused.contains(a.id))
            continue;
        if (workspace && !workspace->contains(a.id))
            continue;
        out.append(a);
    }
    return out;
}

} // namespace qb
