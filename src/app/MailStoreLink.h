#pragma once

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailMessage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

namespace qb {

// A link of the application's scheme that names a message: by its
// Message-ID, or by account and message id.
struct MessageLink {
    std::optional<QString> messageID; // the Message-ID header
    QString accountID;
    QString id;

    bool operator==(const MessageLink &) const = default;
};

// What the shell needs of the mail store: the store implements it (or an
// adapter over it does), and tests give a fake. Everything runs on the GUI
// thread.
class MailStoreLink {
public:
    enum class NoticeKind { done, info, failed };
    static constexpr std::chrono::milliseconds standardNoticeDuration{2200};

    virtual ~MailStoreLink() = default;

    // ---- state the actions look at ----
    virtual QList<MailAccount> accounts() const = 0;
    virtual QSet<QString> selection() const = 0;
    virtual void clearSelection() = 0;
    virtual void showNotice(const QString &text, NoticeKind kind, std::chrono::milliseconds duration) = 0;
    // Selects the message a link names, or tells the user it is gone.
    virtual void openMessageLink(const MessageLink &link) = 0;

    // ---- stored messages ----
    // The stored message with that id; none when it is not stored.
    virtual std::optional<MailMessage> message(const QString &id) const = 0;
    // The role of a folder the store knows; none for an unknown folder.
    virtual std::optional<MailFolder::Role> folderRole(const QString &folderID) const = 0;
    // The ids of the messages the given ids stand for, each with its conversation.
    virtual QStringList conversationMembers(const QSet<QString> &ids) const = 0;

    // ---- drafts ----
    // A draft of that kind for a stored message; without a message, a new
    // message on the account in view, else the default sending account, with
    // the user's signature choice. None without accounts, or for a message
    // (or its account) that is gone.
    virtual QCoro::Task<std::optional<Draft>> makeDraft(Draft::Kind kind, std::optional<QString> messageID) = 0;

    // ---- start, sleep and wake ----
    virtual QCoro::Task<void> start() = 0;
    virtual bool isAway() const = 0;
    // Marks the store away and stops its watches and read-aheads.
    virtual void goAway() = 0;
    virtual QCoro::Task<void> resetSessionsForSleep() = 0;
    // Marks the store back (not away, the moment it came back, load troubles forgotten).
    virtual void comeBack() = 0;
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<void> checkIfStale(std::chrono::seconds age) = 0;

    // ---- quitting ----
    virtual bool hasPendingOrGoingSends() const = 0;
    // Sends every waiting send at once and waits until those under way settle.
    virtual QCoro::Task<void> flushPendingSends() = 0;
    // After a flush that ran out of time: every send the flush has not handed
    // to its account yet becomes a scheduled send due now, in one step; the
    // flush hands none of those over afterwards (see SendHandover).
    virtual void keepUnflushedSends() = 0;
    virtual void saveToCache() = 0;

    // ---- drafts left open at the last quit ----
    virtual bool knowsFolder(const QString &folderID) const = 0;
    // Loads the folder's listing from its server.
    virtual QCoro::Task<void> loadFolder(QString folderID) = 0;
    // The first stored message in that folder with that number.
    virtual std::optional<QString> storedMessage(const QString &folderID, quint32 uid) const = 0;
    // A draft that continues a stored draft message; none when it can't be made.
    virtual QCoro::Task<std::optional<Draft>> draftFromMessage(QString id) = 0;

    // ---- drafts kept on this device (their server couldn't take them) ----
    // The id of the copy on this device a draft's saved copy names; none
    // for a copy on a server, or none at all.
    virtual std::optional<QUuid> keptCopyOf(const Draft &draft) const = 0;
    // Whether the drafts kept on this device have been read back since the start.
    virtual bool knowsKeptDrafts() const = 0;
    // Where the draft kept under that id is now: still on this device (the
    // draft as its composer holds it), or gone up to its account's Drafts
    // folder (that copy); neither when it is gone.
    struct KeptDraftPlace {
        std::optional<Draft> draft;
        std::optional<SavedDraft> uploaded;
    };
    virtual KeptDraftPlace keptDraft(const QUuid &id) const = 0;
};

} // namespace qb
