// The store side of the list state (ListState): what it tells and asks of
// the store; the messages left that are read, the window's requests, and
// the accounts in use.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
ListState::Host MailStore::hostFor<ListState>()
{
    ListState::Host host;
    host.tell = [this](ListState::Change change) {
        using C = ListState::Change;
        switch (change) {
        case C::selectedMailbox: tell(Property::selectedMailbox); break;
        case C::selection: tell(Property::selection); break;
        case C::showsUnreadOnly: tell(Property::showsUnreadOnly); break;
        case C::showsAttachmentsOnly: tell(Property::showsAttachmentsOnly); break;
        case C::groupsConversations: tell(Property::groupsConversations); break;
        case C::senderFilter: tell(Property::senderFilter); break;
        case C::accountScope: tell(Property::accountScope); break;
        case C::smartFilter: tell(Property::smartFilter); break;
        case C::pins: tell(Property::pins); break;
        }
    };
    host.forgetLists = [this] { forgetLists(); };
    host.readLeftMessages = [this] { m_reads->readLeftMessages(); };
    host.forgetReading = [this] { m_readingIDs.clear(); };
    host.readingIDs = [this]() -> const QSet<QString> & { return m_readingIDs; };
    host.searchQuery = [this] { return searchQuery(); };
    host.clearSearch = [this] { m_search->setSearchText(QString()); };
    host.mailboxChosen = [this](const Mailbox &mailbox) {
        m_search->setSearchText(QString());
        m_search->forgetSmartServerFinds();
        if (mailbox.kind() == Mailbox::Kind::smartFolder) {
            QPointer<MailStore> self(this);
            const QString id = mailbox.id();
            m_background.keep(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
                if (self)
                    co_await self->m_search->findSmartFolderOnServer(id);
            }));
        }
    };
    host.openStarted = [this] { m_openStarted = ContinuousClock::now(); };
    host.readAfterOpen = [this](const QStringList &ids, bool inWindow) { m_reads->readAfterOpen(ids, inWindow); };
    host.cancelDelayedRead = [this] { m_reads->cancelDelayedRead(); };
    host.conversations = [this](const Mailbox &mailbox) { return conversations(mailbox); };
    host.visibleMessages = [this](const Mailbox &mailbox) { return visibleMessages(mailbox); };
    host.listedNow = [this](const Mailbox &mailbox) { return listedNow(mailbox); };
    host.cachedConversation = [this](const QString &id) { return cachedConversation(id); };
    host.focusMessageID = [this](const QList<MailMessage> &messages) { return focusMessageID(messages); };
    host.isInMailbox = [this](const Mailbox &mailbox, const MailMessage &message) {
        return isInMailbox(mailbox, message);
    };
    return host;
}


void MailStore::tellRequest(WindowRequestKind kind)
{
    switch (kind) {
    case WindowRequests::Kind::searchFocus: tell(Property::searchFocusRequest); break;
    case WindowRequests::Kind::newLabel: tell(Property::newLabelRequest); break;
    case WindowRequests::Kind::snoozeTime: tell(Property::snoozeTimeRequest); break;
    case WindowRequests::Kind::moveFolders: tell(Property::moveFoldersRequest); break;
    case WindowRequests::Kind::editAccount: tell(Property::editAccountRequest); break;
    }
}

QList<MailAccount> MailStore::activeAccounts() const { return m_directory.activeAccounts(); }

} // namespace qb
