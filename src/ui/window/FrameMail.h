#pragma once

// What the main window frame reads and asks of the mail store beyond what
// it takes from the store itself (its message actions, requests and
// notices): accounts, the scope, mailboxes and the selection. The
// application's adapters over the store implement these; the frame's tests
// use fakes.

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"
#include "ui/window/FrameTypes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// Unread counts the store keeps up to date as messages arrive, change and
// leave. Reading one must not scan the stored messages: the rail and the
// status item read them on every redraw. `countsChanged` tells that any of
// them may have changed.
class UnreadCounters : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The unread count of a mailbox as the sidebar shows it.
    virtual qint64 unreadCount(const Mailbox &mailbox) const = 0;
    // A folder's unread count: the stored unread messages, raised to the
    // server's count where that covers more.
    virtual qint64 serverCount(const QString &folderID) const = 0;
    // Unread messages in the account's inbox sent from or to `address`
    // (compared without regard to case).
    virtual qint64 addressUnread(const QString &accountID, const QString &address) const = 0;

signals:
    void countsChanged();
};

// The mail store's undo history: every mail action registers its undo with
// an action name ("Archive", "Mark as Read").
class MailUndoStack : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual QString undoActionName() const = 0;
    virtual QString redoActionName() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;

signals:
    void changed();
};

// The mail store as the frame uses it. Main thread only.
class FrameMail : public QObject {
    Q_OBJECT
public:
    struct MessageFacts {
        QString id;
        QString accountID;
        std::optional<QString> messageID;   // the Message-ID header
        bool isUnread = false;
        bool isFlagged = false;
    };

    using QObject::QObject;

    // ---- selection and messages ----
    virtual QSet<QString> selection() const = 0;
    // The one selected message (or the chosen one of one selected conversation).
    virtual std::optional<QString> selectedMessageID() const = 0;
    // A held message; none when the store no longer holds it (an index lookup).
    virtual std::optional<MessageFacts> message(const QString &id) const = 0;
    // Pinned message keys: account id, "|", Message-ID (else the message id).
    virtual QSet<QString> pins() const = 0;
    virtual bool isOwnMessage(const QString &id) const = 0;
    virtual bool isReceivedMessage(const QString &id) const = 0;
    // One group per conversation holding one of the ids (all its message
    // ids), then one per id in no conversation; one per id without grouping.
    virtual QList<QStringList> conversationMembers(const QStringList &ids) const = 0;
    virtual QStringList expandToConversations(const QStringList &ids) const = 0;
    // The messages of the conversation holding `id` in the selected mailbox.
    virtual QStringList conversationMessages(const QString &id) const = 0;
    virtual void moveSelection(int offset) = 0;
    // Selects no message (closes the shown one).
    virtual void clearSelection() = 0;

signals:
    void selectionChanged();
    // Read, star and pin states of held messages.
    void messagesChanged();
};

} // namespace qb
