#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailFolder.h"
#include "mail/model/SmartFolder.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;

namespace qb {

class MailLabels;
class MailMessage;
class PreferencesStore;

// What the smart-organisation models read of the mail store and ask of it.
// The mail store implements it; tests use a small fake. Every call is made
// on the GUI thread.
class SmartStore {
public:
    virtual ~SmartStore() = default;

    // ---- messages ----
    // Every message held in memory (a shared copy of the store's list).
    virtual QList<MailMessage> storedMessages() const = 0;
    // The stored messages from position `from` on, at most about `most`
    // positions of them, appended to `out`: a copy taken a part at a time,
    // so that no one turn copies a million. Returns where the next part
    // begins, none after the last. Positions hold while `storedNumbering`
    // stays the same.
    virtual std::optional<qsizetype> storedMessagesPart(qsizetype from, qsizetype most, QList<MailMessage> &out) const;
    virtual quint64 storedNumbering() const { return 0; }
    virtual std::optional<MailMessage> message(const QString &id) const = 0;
    // Calls `changed` (in `context`'s thread) whenever stored messages change.
    virtual QMetaObject::Connection onMessagesChanged(QObject *context, std::function<void()> changed) = 0;

    // ---- folders and accounts ----
    virtual std::optional<MailFolder> folder(const QString &id) const = 0;
    // Every folder of every account.
    virtual QList<MailFolder> folders() const = 0;
    virtual std::optional<MailAccount> account(const QString &id) const = 0;
    // Every account, in the store's order.
    virtual QList<MailAccount> accounts() const = 0;
    // The accounts that are not paused, within the active workspace.
    virtual QList<MailAccount> activeAccounts() const = 0;
    // The account ids of the active workspace; none when no workspace is active.
    virtual std::optional<QSet<QString>> workspaceAccountIDs() const = 0;
    // The account of the selected folder, else the single account in scope.
    virtual std::optional<MailAccount> composeAccount() const = 0;
    // A folder's display path ("Inbox / Projects").
    virtual QString folderPath(const MailFolder &folder) const = 0;

    // ---- settings and labels ----
    virtual PreferencesStore *preferences() const = 0;
    virtual MailLabels *labels() const = 0;

    // ---- smart folders ----
    // A rule context that holds copies of what it reads (labels, Gmail label
    // folders, server finds) and so may be used on any thread.
    virtual SmartRule::Context smartRuleContext() const = 0;
    // The stored smart folder with the id, or none.
    virtual std::optional<SmartFolder> smartFolder(const QString &id) const = 0;
    virtual void saveSmartFolder(const SmartFolder &folder) = 0;
    // (value, title) pairs: "gmail:" + a Gmail label folder's path, and its readable path.
    virtual QList<std::pair<QString, QString>> gmailLabelChoices() const = 0;

    // ---- actions ----
    virtual void openMessage(const QString &id) = 0;
    // Asks the servers of `accountIDs` (none: every account) to search their
    // folders; `found` gets the ids of found messages, possibly in several
    // batches. Returns the number of folders that could not be searched.
    virtual QCoro::Task<int> searchEverywhere(QString plainText, QString rawText, std::optional<QStringList> accountIDs,
                                              std::function<void(const QStringList &ids)> found) = 0;
    // At most `count` addresses that sent the account's Sent mail and are
    // not yet its own, most used first.
    virtual QList<MailAddress> sendAsCandidates(const QString &accountID, int count) const = 0;
};

} // namespace qb
