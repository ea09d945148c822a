#pragma once

#include "mail/model/MailFolder.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QSet>
#include <limits>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <map>
#include <vector>
#include <memory>
#include <optional>

namespace qb {

class Date;
class MailMessage;
class MailSession;
class StoredMessages;
struct Draft;
struct MailAccount;
struct RemoteMessage;
struct SavedDraft;
struct SmartRule;
namespace store {
struct FolderNode;
} // namespace store

// The store's helpers that need none of its state; each is defined beside
// the store code that uses it most (named after each group).

// Sets `field` to `value` when they differ; true when it changed, so the
// owner tells of real changes only (ListState, FolderSyncState).
template<typename T>
bool assignIfDifferent(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// Ordered lists (OrderedLists.cpp): the key pins and label
// keywords go by, the account and the Message-ID (the id without one).
QString messageKey(const MailMessage &message);

// Moves (MailStoreMoves.cpp): the stored messages of `ids`, each once, in
// the order given; ids not stored are left out.
QList<MailMessage> storedMessagesOf(const StoredMessages &messages, const QStringList &ids);
// The same, each looked for first at the slot it was last found at (`at`,
// one for each id, -1 where none; each checked).
QList<MailMessage> storedMessagesOf(const StoredMessages &messages, const QStringList &ids,
                                    const std::vector<qint32> &at);
// How many messages `ids` are: copies sharing a Message-ID count once.
qint64 distinctMessageCount(const StoredMessages &messages, const QStringList &ids);
// The same for messages in hand, distinct by id (no look-up again).
qint64 distinctMessageCount(const QList<MailMessage> &messages);
// Whether a UID of a folder is held by one of its stored messages, whatever
// its id: a message moved in keeps the id it had, and the listed copy of it
// is no other message. The UIDs are gathered at the first question.
class HeldUIDs {
public:
    HeldUIDs(const StoredMessages &messages, QString folderID) : m_messages(messages), m_folderID(std::move(folderID)) {}
    // Only UIDs from `lowest` to `highest` are asked (a page of older mail):
    // only those are kept.
    HeldUIDs(const StoredMessages &messages, QString folderID, quint32 lowest, quint32 highest)
        : m_messages(messages), m_folderID(std::move(folderID)), m_lowest(lowest), m_highest(highest)
    {
    }
    bool holds(const std::optional<quint32> &uid);

private:
    const StoredMessages &m_messages;
    QString m_folderID;
    quint32 m_lowest = 0;
    quint32 m_highest = std::numeric_limits<quint32>::max();
    std::optional<QSet<quint32>> m_uids;
};

// Listings (MailStoreSearch.cpp, MailStoreLookup.cpp).
// A listed message as the store keeps it.
MailMessage listedMessage(const RemoteMessage &remote, const MailFolder &folder);
// The same, taking the listed message's texts (its UID and keywords stay).
MailMessage listedMessage(RemoteMessage &&remote, const MailFolder &folder);
// The messages of a listing that still need a preview: not among `known`
// (ids), no snippet and no body.
QList<MailMessage> needingPreviews(const QList<MailMessage> &messages, const QSet<QString> &known);
QList<RemoteMessage> listedWithUIDs(const QList<RemoteMessage> &listed, const std::optional<QSet<quint32>> &uids);
QSet<QString> foldersInsideInboxes(const QList<MailFolder> &folders);
// Smart Inbox traits (ServerCounts.cpp): an inbox message stored before its
// list header fields came (marked by listHeadersRead false, kept with it), so
// that it is sorted once they come rather than taken for Primary meanwhile.
bool fieldsOwed(const MailMessage &message);

// Folders (Workspaces.cpp, FolderManagement.cpp, MailStoreWrites.cpp).
QList<store::FolderNode> folderTree(const QList<MailFolder> &folders);
QList<MailFolder> applyChosenRoleFolders(QList<MailFolder> folders, const std::map<QString, QString> &choices,
                                         const QString &accountID);
// Throws FolderValidityChanged when the IMAP folder's UIDVALIDITY is no longer `expected`.
QCoro::Task<void> checkFolderValidity(std::shared_ptr<MailSession> session, QString path,
                                      std::optional<quint32> expected);

// Smart-folder server finds (Searches.cpp): the server searches of the rules.
QList<QPair<QString, QString>> smartFolderQueries(bool matchesAll, const QList<SmartRule> &rules);

// Titles, and the rows a change touches (MailStorePositions.cpp).
bool rowTouches(const QStringList &row, const QSet<QString> &ids);
QString allFoldersTitle(MailFolder::Role role);
std::optional<QString> unreadOfTotalText(qint64 unread, qint64 total);

// Sending and drafts (MailStoreSendChecks.cpp, KeptDrafts.cpp, MailStoreReplyDrafting.cpp).
std::optional<QString> checkSendSize(const Draft &draft, const MailAccount &account);
std::optional<QUuid> keptReference(const std::optional<SavedDraft> &saved);
// Whether mail from a person asks the user (`own`: lower-cased addresses) something.
bool asksForReply(const MailMessage &message, const QSet<QString> &own, Date now);

// New mail (NewMail.cpp): how long after the ring the mail was listed.
std::optional<QString> ringTimingSuffix(double sinceRing, std::optional<double> listingDelay);

} // namespace qb
