#pragma once

#include "mail/model/Mailbox.h"
#include "mail/smart/SenderGroup.h"
#include "mail/smart/SmartGroup.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/MessageActions.h"
#include "mail/store/WindowValues.h"
#include "ui/list/MessageListItem.h"

#include <QHash>
#include <QSet>
#include <vector>

namespace qb {

class MailStore;

// Turns a message, a conversation, a sender group or a smart-inbox
// category into one list row. Pure: reads the store, changes nothing. What
// it looks up once (pins, folder roles, account names) is kept for the rows
// that follow, and for later computations of the same mailbox until the
// store's accounts, folders, pins or search change (the owner drops it then).
class RowKinds {
public:
    RowKinds(MailStore &store, Mailbox mailbox, Date now);

    const Mailbox &mailbox() const { return m_mailbox; }
    // The time the rows are computed at (login codes of the last day).
    void setNow(Date now) { m_now = now; }

    MessageListItem messageRow(const MailMessage &message);
    MessageListItem conversationRow(const Conversation &conversation, const QSet<QString> &visibleIDs,
                                    const QSet<QString> &ownAddresses);
    // The same with which members the list shows told by place (1: shown).
    MessageListItem conversationRow(const Conversation &conversation, const std::vector<char> &shown,
                                    const QSet<QString> &ownAddresses);
    MessageListItem senderGroupRow(const SenderGroup &group);
    MessageListItem smartGroupRow(MailCategory category, const QList<MailMessage> &messages);

    MailMessage shownMessage(const MailMessage &message);
    std::optional<store::LoginCode> rowLoginCode(const MailMessage &message);
    // Whether the row offers a login code, when that is known without
    // looking (none: the message was not looked at yet).
    std::optional<bool> knownRowLoginCode(const MailMessage &message) const;
    // Looks for the login codes of rows not looked at yet, all in one go.
    void lookForRowLoginCodes(const QList<MailMessage> &messages);
    std::optional<Date> laterDate(const MailMessage &message);
    // The account line: none in a folder; the account's name, with the
    // folder's path in All Inboxes during a search for a custom folder.
    // The reference holds until the next call.
    const std::optional<QString> &accountName(const MailMessage &message);
    // The same from the account's id alone, where the line needs nothing
    // else of the message (none: it does, ask with the message).
    const std::optional<QString> *accountNameOf(const QString &accountID);
    // The same when already looked up (none: ask the above), reading only:
    // threads may ask side by side while nothing else uses these kinds.
    const std::optional<QString> *knownAccountName(const QString &accountID) const;
    bool isPinned(const MailMessage &message);

    // The conversation's representative message, by the message display rules.
    static MailMessage conversationSummary(const QSet<QString> &visibleIDs, const QSet<QString> &ownAddresses,
                                           const QList<MailMessage> &messages);
    static MailMessage conversationSummary(const std::vector<char> &shown, const QSet<QString> &ownAddresses,
                                           const QList<MailMessage> &messages);
    static QString groupIcon(MailCategory category);

private:
    // Which of `messages` are among `visibleIDs`, by place.
    static std::vector<char> shownOf(const QList<MailMessage> &messages, const QSet<QString> &visibleIDs);
    std::optional<QString> makeAccountName(const MailMessage &message);
    std::optional<MessageSwipe::FolderRole> swipeRole(const QString &folderID) const;
    bool hasRole(MailFolder::Role role, const QString &accountID);
    // Archive, Spam and Move as the message actions allow them, from the
    // row's roles (a category's rows leave them out) and accounts.
    void addFilingAccount(MessageActions::Facts &facts, const QString &accountID);
    MessageActions::Facts filingFacts(qint64 found, const QSet<QString> &accounts);
    void fillFiling(MessageSwipe::Row &swipe, MessageActions::Facts facts, bool consultsRoles);

    MailStore &m_store;
    Mailbox m_mailbox;
    Date m_now;
    bool m_withFolder = false;   // All Inboxes while searching: the line names custom folders
    QSet<QString> m_pins;
    bool m_pinsRead = false;
    QHash<QString, bool> m_roleFolders;   // role|account -> exists
    // Looked up once per computation: a row copies no account or folder.
    mutable QHash<QString, std::optional<MessageSwipe::FolderRole>> m_folderRoles;
    QHash<QString, std::optional<QString>> m_accountNames;   // account (|folder) -> line
    // The last accounts asked for, known by their ids' storage, which the
    // copies here keep from being reused (the entries stay put until the
    // next insertion, which forgets them). Rows of a few accounts take
    // turns, so one would not do.
    struct RecentAccount {
        QString id;
        const std::optional<QString> *name = nullptr;
    };
    static constexpr int recentAccounts = 8;
    RecentAccount m_recentAccounts[recentAccounts];
    int m_recentCount = 0;
    int m_recentNext = 0;
};

} // namespace qb
