#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailMessage.h"
#include "mail/model/Mailbox.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/ListFilters.h"
#include "mail/store/ListMemos.h"
#include "mail/store/ListShown.h"
#include "platform/base/Clocks.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qb {

class ListForgets;
class ListTells;
class FolderIndex;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// What of the list state changed, told once per real change.
enum class ListChange {
    selectedMailbox, selection, showsUnreadOnly, showsAttachmentsOnly, groupsConversations, senderFilter,
    accountScope, smartFilter, pins,
};

// The list state: the selected mailbox, the selection, the list's filters
// and the pins, with choosing mailboxes, opening and stepping through
// messages and where the selection lands when messages leave the list.
// Each setter tells of a real change only; the list memos are dropped on
// every set, since the lists read these values.
class ListState {
public:
    using Change = ListChange;

    // Each change is told through `tells`, and that the list memos, which
    // read these values, are stale through `forgets`.
    // `shown`, `messages`, `directory` and `tuning` outlive the owner.
    ListState(ListTells &tells, ListForgets &forgets, ListShown &shown, const StoredMessages &messages,
              const StoreDirectory &directory, const StoreTuning &tuning);
    ListState(const ListState &) = delete;
    ListState &operator=(const ListState &) = delete;

    // The read state and the search are built over the list state and set
    // themselves here, and take themselves off when gone; without them (an
    // owner tested alone) nothing is read after opening and there is no search.
    void setReading(ListReading *reading) { m_reading = reading; }
    void setSearch(ListSearch *search) { m_search = search; }
    // The lists the store shows over this state.
    ListShown &shown() const { return m_shown; }
    const QString &searchQuery() const;
    void clearSearch()
    {
        if (m_search)
            m_search->clearQuery();
    }

    // Messages open for reading besides the selection; forgotten when the selection changes.
    const QSet<QString> &readingIDs() const { return m_readingIDs; }
    void noteReading(const QString &id) { m_readingIDs.insert(id); }
    // When the last opening started.
    std::optional<ContinuousClock::time_point> openStarted() const { return m_openStarted; }
    // Logs how long opening took up to `stage`; the milliseconds logged, if any.
    std::optional<qint64> logOpenTime(const QString &stage) const;
    // Waits while a message is being opened (up to 350 ms after it began),
    // so that background fills don't hold it up.
    QCoro::Task<void> waitOutOpening() const;

    // Takes the pins, grouping and unread-only switch from the settings, telling no one.
    void readSettings();

    const Mailbox &selectedMailbox() const { return m_selectedMailbox; }
    void setSelectedMailbox(Mailbox mailbox);
    const QSet<QString> &selection() const { return m_selection; }
    // The selection as chosen: a whole list stays ungathered until read.
    const SelectionSet &selectionSet() const { return m_selection; }
    void setSelection(SelectionSet selection);
    bool showsUnreadOnly() const { return m_showsUnreadOnly; }
    void setShowsUnreadOnly(bool on);
    bool showsAttachmentsOnly() const { return m_showsAttachmentsOnly; }
    void setShowsAttachmentsOnly(bool on);
    bool groupsConversations() const { return m_groupsConversations; }
    void setGroupsConversations(bool on);
    const std::optional<SenderFilter> &senderFilter() const { return m_senderFilter; }
    void setSenderFilter(std::optional<SenderFilter> filter);
    const std::optional<store::AccountScope> &accountScope() const { return m_accountScope; }
    void setAccountScope(std::optional<store::AccountScope> scope);
    const std::optional<store::SmartFilter> &smartFilter() const { return m_smartFilter; }
    void setSmartFilter(std::optional<store::SmartFilter> filter);
    const QStringList &pins() const { return m_pins; }
    void setPins(QStringList pins);
    store::ListFilters listFilters() const;
    // The active accounts within the rail's scope and the workspace, and
    // their ids; none when nothing narrows them (no scope, no workspace,
    // no paused account).
    QList<MailAccount> scopedAccounts() const;
    std::optional<QSet<QString>> scopedAccountIDs() const;
    // The folders behind a mailbox, of the scoped accounts: All Inboxes
    // leaves out the accounts kept out of it and the paused ones; labels,
    // smart folders, starred and scheduled mail have none.
    QStringList sourceFolders(const Mailbox &mailbox) const;
    // The folders behind the selected mailbox, and whether `folderID` is one.
    QStringList shownFolders() const { return sourceFolders(m_selectedMailbox); }
    bool isInView(const QString &folderID) const { return shownFolders().contains(folderID); }
    // What a server search of the mailbox asks: an inbox takes its snoozed
    // folder along, All Inboxes also the folders inside the inboxes.
    QStringList serverSearchFolders(const Mailbox &mailbox) const;
    // Read messages kept in the unread-only list until the user moves on.
    const QSet<QString> &keptWhileUnreadOnly() const { return m_keptWhileUnreadOnly; }
    void keepWhileUnreadOnly(const QStringList &ids);
    void narrowKeptWhileUnreadOnly(const QStringList &ids);
    void clearKeptWhileUnreadOnly();

    // Choosing and opening.
    void selectMailbox(const Mailbox &mailbox);
    void openMessage(const std::optional<QString> &id);
    void openConversations(const QList<Conversation> &conversations);
    // Steps `offset` rows from the selection, staying on the first or last row.
    void moveSelection(int offset);
    void openFirstInAllInboxes();
    void toggleUnreadOnly();
    // Whether the unread-only switch narrows the mailbox: not Sent, Drafts,
    // the scheduled sends or the snoozed.
    bool takesUnreadOnly(const Mailbox &mailbox) const;
    // The grouped conversation the selection is, when it is one of two or more messages.
    std::optional<Conversation> selectedConversation();
    std::optional<QString> selectedMessageID();
    // The messages of the conversation of `id` in the selected mailbox (just `id` ungrouped),
    // and the messages in the mailbox of the conversations among `rows`.
    QStringList conversationMessages(const QString &id);
    QSet<QString> conversationMemberIDs(const QSet<QString> &rows);
    void pruneSelection(const std::function<bool(const QString &id)> &keep);
    // Whether any of `ids` is selected or open for reading.
    bool changeTouchesSelection(const QSet<QString> &ids) const;

    // Runs `change` (which makes `leaving` leave the list) and opens the
    // neighbouring message when the selected ones left. `foundAt`, when
    // given, holds each of `leaving` once with the slot it was found at
    // (checked to hold it still).
    void advanceAfterMove(const QSet<QString> &leaving, const std::function<void()> &change,
                          std::span<const std::pair<QString, qint32>> foundAt = {});
    std::optional<ContinuousClock::time_point> lastRelocated() const { return m_lastRelocated; }
    // Whether the change of a move is running: the selection is still the
    // one leaving, and is chosen again once the change is done.
    bool changesForMove() const { return m_changingForMove; }

    // Where the selection stands in the list.
    std::optional<int> selectedRowIndex();
    std::optional<MailMessage> messageAfterSelection(int offset);
    // The ids of each row of the mailbox's list: a conversation's, or one message.
    QList<QStringList> rowIDGroups(const Mailbox &mailbox);

private:
    void selectedMailboxDidChange(const Mailbox &old);
    void selectionDidChange(const SelectionSet &old);
    bool isMessageUnread(const QString &id) const;
    // Reads what was just opened, as the read state reads an opening.
    void readOpened(const QStringList &ids);
    struct RowsBeforeMove;
    // `leavingAt`: each leaving id with the slot it had before the move, or
    // empty (then each is looked up).
    std::optional<Conversation> conversationLeftAsItWas(const RowsBeforeMove &before, qsizetype row,
                                                        const QSet<QString> &leaving,
                                                        const std::vector<std::pair<QString, qint32>> &leavingAt) const;
    // The conversation of `id` opened after a move as it stood, while it is
    // still what grouping the list again would give: nothing the lists are
    // made of changed since, and its members are the stored messages.
    std::optional<Conversation> openedAsItWas(const QString &id);

    ListTells &m_tells;
    ListForgets &m_forgets;
    ListShown &m_shown;
    ListReading *m_reading = nullptr;
    ListSearch *m_search = nullptr;
    const StoredMessages &m_messages;
    const StoreDirectory &m_directory;
    const FolderIndex &m_folders;
    const StoreTuning &m_tuning;

    Mailbox m_selectedMailbox = Mailbox::allInboxes();
    SelectionSet m_selection;
    bool m_showsUnreadOnly = false;
    bool m_showsAttachmentsOnly = false;
    bool m_groupsConversations = true;
    std::optional<SenderFilter> m_senderFilter;
    std::optional<store::AccountScope> m_accountScope;
    std::optional<store::SmartFilter> m_smartFilter;
    QStringList m_pins;
    QSet<QString> m_keptWhileUnreadOnly;
    std::optional<ContinuousClock::time_point> m_lastRelocated;
    QSet<QString> m_readingIDs;
    std::optional<ContinuousClock::time_point> m_openStarted;
    // While the move's neighbour is opened.
    bool m_opensAfterMove = false;
    bool m_changingForMove = false;
    // Answers selectedConversation() after a move without grouping the
    // whole list again on the GUI thread, until the lists change.
    struct OpenedAsItWas {
        Conversation conversation;
        Mailbox mailbox;
        store::ListFilters filters;
        quint64 groupingRevision = 0;
    };
    std::optional<OpenedAsItWas> m_openedAsItWas;
};

} // namespace qb
