#pragma once

// Value types of the mail store that several of its parts share.

#include "core/SettingOptions.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/ListFilters.h"
#include "mail/model/FolderPage.h"
#include "mail/model/FollowUp.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailCategory.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailLabelSync.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MailProvider.h"
#include "mail/model/Mailbox.h"
#include "mail/model/RemoteMessage.h"
#include "mail/model/SignInHelp.h"
#include "mail/model/SnoozeReturn.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class MailSession;

namespace store {

// How an account's connection stands.
struct AccountStatus {
    enum class Kind { failed, connecting, ready };
    Kind kind = Kind::connecting;
    QString message;   // for `failed`

    static AccountStatus failed(QString message) { return {Kind::failed, std::move(message)}; }
    static AccountStatus connecting() { return {Kind::connecting, {}}; }
    static AccountStatus ready() { return {Kind::ready, {}}; }
    bool operator==(const AccountStatus &) const = default;
};

// A folder's counts as its server gave them, and which stored messages
// (and how many unread ones) they already include.
struct CountedFolder {
    FolderCounts server;
    Date askedAt;
    QSet<QString> covered;
    qint64 coveredUnread = 0;
    bool operator==(const CountedFolder &) const = default;
};

// A read or star value written lately, trusted over what a listing says
// until `until`.
struct RecentFlagWrite {
    std::optional<bool> isUnread;
    std::optional<bool> isFlagged;
    ContinuousClock::time_point until;
    bool operator==(const RecentFlagWrite &) const = default;
};

// How far one refresh of every folder behind a mailbox has come.
struct RefreshProgress {
    QUuid id = QUuid::createUuid();
    ContinuousClock::time_point started;
    QSet<QString> waiting;   // folder ids not listed yet ("starred" for the Starred mailbox)
    int total = 0;           // folders the run lists; fixed at the start
    bool operator==(const RefreshProgress &) const = default;
};

// A pending deletion of everything one sender sent.
struct SenderDeletion {
    QString sender;   // lower case
    Mailbox mailbox = Mailbox::allInboxes();
    QStringList ids;
};

// One folder of a server search.
struct ServerAsk {
    MailFolder folder;
    std::shared_ptr<MailSession> session;
    QString query;
};

// One folder's answer to a server search.
struct ServerAnswer {
    MailFolder folder;
    QList<RemoteMessage> messages;   // a part
    std::exception_ptr error;         // or a failure
    bool failed() const { return bool(error); }
};

enum class MoveHint { usual, recent };
QString title(MoveHint hint);

// One node of an account's folder tree.
struct FolderNode {
    QString id;
    QString name;
    std::optional<MailFolder> folder;
    QList<FolderNode> children;
    bool operator==(const FolderNode &) const = default;
};

// What one listing brought, for the work that follows it.
struct ListingOutcome {
    QList<MailMessage> merged;          // the page's messages as stored, in page order
    QStringList newMailIDs;
    QStringList previewCandidates;      // new to the list, without a preview or body
    std::optional<int> tellHold;        // to release once the previews are in
    bool changed = false;               // whether the stored messages changed
    std::map<quint32, KeywordChanges> keywordChanges;   // label keywords the server has to gain or lose
};

// Mail that can only go for good, waiting for the user's yes.
struct PermanentDeletion {
    QStringList ids;
    qint64 count = 0;
    bool withoutTrash = false;     // all of them: their account has no Trash folder
    QString question() const;      // "Delete permanently?", or "… for good?" for mail in Trash
    QString explanation() const;
};

// The conversations of the selected mailbox's list, by position.
struct ThreadIndex {
    QHash<QString, int> index;     // message id -> its conversation's position
    QList<QStringList> members;    // each conversation's message ids
};
// The thread index kept until one of what it was built from changes.
struct ThreadIndexMemo {
    quint64 revision = 0;
    Mailbox mailbox = Mailbox::allInboxes();
    QString search;
    bool unreadOnly = false;
    bool attachmentsOnly = false;
    QStringList pins;
    quint64 reads = 0;
    std::optional<QSet<QString>> scope;
    ThreadIndex value;
};

} // namespace store
} // namespace qb
