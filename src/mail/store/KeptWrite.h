#pragma once

// The values of the store's server writes: the folder batch every write is
// made of, a write kept for a later retry, and the failure of a write whose
// account has no session.

#include "platform/base/Clocks.h"
#include "platform/base/Error.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailSession;

namespace store {

// The messages of one folder that one server call covers.
struct FolderBatch {
    std::shared_ptr<MailSession> session;   // the account's session when the batch was made
    QString accountID;
    QString folderID;
    QString path;                           // the folder's server path
    QList<quint32> uids;                    // in the order the messages were given
    QStringList ids;                        // the messages' ids, in the same order
    QSet<QString> idSet() const { return QSet<QString>(ids.begin(), ids.end()); }
};

// A write the server has not taken yet, retried in the background until it
// goes through, proves hopeless or has been tried for a day. Lives on the
// GUI thread; its actions hold the store weakly.
struct KeptWrite {
    using Clock = ContinuousClock;

    QString what;                            // "Couldn't delete the message"
    std::optional<QString> accountID;
    bool matters = false;                    // moves and deletions: the user hears when they stall
    QStringList ids;
    Clock::time_point since;
    int tries = 0;                           // failed background tries
    Clock::time_point next;
    bool said = false;                       // told that it stalls
    bool sending = false;                    // a retry is sending it now
    std::optional<QString> unsentFrom;       // a kept move's source folder (not yet moved on the server)
    std::function<void()> undo;              // puts the local state back when given up
    std::function<QCoro::Task<void>()> write;   // the server call, without pacing
    std::function<void()> done;              // after the write went through
    // The folder whose UIDs the write names, and its UIDVALIDITY when they
    // were taken: under another value the same UIDs name other messages,
    // and the write is let go (`stale` then mends the local state) unsent.
    QString folderID;
    std::optional<quint32> uidValidity;
    std::function<void()> stale;

    // A write that must survive quitting names its kind and what rebuilds
    // it; the store keeps it in the "later" table until it leaves the queue.
    QString kind;
    QJsonObject record;
    // The record's lists with an entry a message (a kept move's UIDs and
    // places, a thousand when a thousand were archived) are added only where
    // the row is written, on the database's thread: holds values alone. A
    // record read back from the table has them in `record` and none here.
    std::function<void(QJsonObject &record)> recordLists;
    QString key;                             // its row in the "later" table
};

// The folder of a kept write has another UIDVALIDITY on the server now.
class FolderValidityChanged : public Error {
public:
    FolderValidityChanged();
};

// A kept write's account has no session now.
class AccountNotSignedIn : public Error {
public:
    explicit AccountNotSignedIn(const QString &accountID);
    const QString &accountID() const { return m_accountID; }

private:
    QString m_accountID;
};

} // namespace store
} // namespace qb
