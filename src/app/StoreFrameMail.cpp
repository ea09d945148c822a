#include "app/StoreFrameMail.h"

#include "settings/PreferencesStore.h"

#include "mail/store/MailStore.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderWide.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Snoozes.h"
#include "mail/store/Workspaces.h"
#include "ui/list/ListStates.h"
#include "ui/window/FrameTasks.h"

#include <QCoreApplication>
#include <algorithm>

namespace qb {

namespace {

using Property = MailStore::Property;

} // namespace

StoreFrameMail::StoreFrameMail(MailStore *store, QObject *parent) : FrameMail(parent), m_store(store)
{
    Q_ASSERT(store);
    connect(store, &MailStore::changed, this, [this](MailStore::Property p) {
        switch (p) {
        case Property::selection: emit selectionChanged(); break;
        case Property::pins: emit messagesChanged(); break;
        default: break;
        }
    });
    connect(store, &MailStore::messagesTickChanged, this, &FrameMail::messagesChanged);
    connect(store, &MailStore::urgentTickChanged, this, &FrameMail::messagesChanged);
}

// ---- selection and messages ----

QSet<QString> StoreFrameMail::selection() const
{
    return m_store ? m_store->listState().selection() : QSet<QString>();
}

std::optional<QString> StoreFrameMail::selectedMessageID() const
{
    return m_store ? m_store->listState().selectedMessageID() : std::nullopt;
}

std::optional<FrameMail::MessageFacts> StoreFrameMail::message(const QString &id) const
{
    if (!m_store)
        return std::nullopt;
    const MailMessage *m = m_store->storedMessages().find(id);
    if (!m)
        return std::nullopt;
    MessageFacts facts;
    facts.id = m->id();
    facts.accountID = m->accountID();
    facts.messageID = (*m)->messageID;
    facts.isUnread = (*m)->isUnread;
    facts.isFlagged = (*m)->isFlagged;
    return facts;
}

QSet<QString> StoreFrameMail::pins() const
{
    if (!m_store)
        return {};
    const QStringList &pins = m_store->listState().pins();
    return QSet<QString>(pins.cbegin(), pins.cend());
}

bool StoreFrameMail::isOwnMessage(const QString &id) const
{
    if (!m_store)
        return false;
    const MailMessage *m = m_store->storedMessages().find(id);
    return m && m_store->ownAddresses().contains((*m)->from.email.toLower());
}

bool StoreFrameMail::isReceivedMessage(const QString &id) const
{
    if (!m_store)
        return false;
    const MailMessage *m = m_store->storedMessages().find(id);
    if (!m || isOwnMessage(id))
        return false;
    const auto folder = m_store->folder((*m)->folderID);
    return !folder || (folder->role != MailFolder::Role::sent && folder->role != MailFolder::Role::drafts);
}

QList<QStringList> StoreFrameMail::conversationMembers(const QStringList &ids) const
{
    QList<QStringList> groups;
    QList<QStringList> singles;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        const QStringList members = expandToConversations({id});
        for (const QString &m : members)
            seen.insert(m);
        if (members.size() > 1)
            groups.append(members);
        else
            singles.append({id});
    }
    return groups + singles;
}

QStringList StoreFrameMail::expandToConversations(const QStringList &ids) const
{
    return m_store ? m_store->reads().expandToConversations(ids) : ids;
}

QStringList StoreFrameMail::conversationMessages(const QString &id) const
{
    return m_store ? m_store->listState().conversationMessages(id) : QStringList{id};
}

void StoreFrameMail::clearSelection()
{
    if (m_store)
        m_store->listState().setSelection({});
}

void StoreFrameMail::moveSelection(int offset)
{
    if (m_store)
        m_store->listState().moveSelection(offset);
}

// ---- counters ----

StoreUnreadCounters::StoreUnreadCounters(MailStore *store, QObject *parent) : UnreadCounters(parent), m_store(store)
{
    Q_ASSERT(store);
    auto changed = [this] {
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
            static const QSet<QString> scope{QStringLiteral("activeWorkspaceID"), QStringLiteral("workspaces"),
                                             QStringLiteral("usesWorkspaces"), QStringLiteral("pausedAccounts"),
                                             QStringLiteral("accountsOutOfAllInboxes")};
            if (scope.contains(name))
                changed();
        });
}

qint64 StoreUnreadCounters::unreadCount(const Mailbox &mailbox) const
{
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
    const QString key = accountID + QLatin1Char('|') + address.toLower();
    if (const auto it = m_addressCounts.constFind(key); it != m_addressCounts.cend())
        return *it;
    qint64 count = 0;
    if (const auto inbox = m_store->roleFolder(MailFolder::Role::inbox, accountID)) {
        const StoredMessages &stored = m_store->storedMessages();
        for (const auto slot : stored.inFolder(inbox->id())) {
            const MailMessage &m = stored.at(slot);
            if (m->isUnread && MailStore::messageInvolves(m, address))
                ++count;
        }
    }
    m_addressCounts.insert(key, count);
    return count;
}

// ---- undo ----

StoreUndoStack::StoreUndoStack(MailStore *store, QObject *parent) : MailUndoStack(parent), m_store(store)
{
    if (store)
        connect(&store->writes().undoManager(), &UndoStack::changed, this, &MailUndoStack::changed);
}

bool StoreUndoStack::canUndo() const
{
    return m_store && m_store->writes().undoManager().canUndo();
}

bool StoreUndoStack::canRedo() const
{
    return m_store && m_store->writes().undoManager().canRedo();
}

QString StoreUndoStack::undoActionName() const
{
    return m_store ? m_store->writes().undoManager().undoActionName() : QString();
}

QString StoreUndoStack::redoActionName() const
{
    return m_store ? m_store->writes().undoManager().redoActionName() : QString();
}

void StoreUndoStack::undo()
{
    if (!m_store)
        return;
    m_store->writes().undoManager().undo();
    emit undone();
}

void StoreUndoStack::redo()
{
    if (m_store)
        m_store->writes().undoManager().redo();
}

} // namespace qb
