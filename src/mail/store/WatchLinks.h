#pragma once

// The calls that cross between the inbox watches and the owners beside
// them the other way from how they are built: the notices are built before
// the watches, the watches before the flag writes, the listing, the drafts
// and the sessions. The later one registers with the earlier.

#include "mail/model/NewMailMark.h"

#include <QCoro/QCoroTask>

#include <optional>

class QString;

namespace qb {

struct MailAccount;

// What a crowded server pauses: the account's inbox watch. The notices
// tell it; the watches implement it.
class CrowdedWatches {
public:
    virtual void stopWatching(const QString &accountID) = 0;

protected:
    ~CrowdedWatches() = default;
};

// Connects a failed account again before its inbox is checked. The watches
// ask it; the sessions implement it.
class AccountConnector {
public:
    virtual QCoro::Task<void> connect(MailAccount account) = 0;
    // Whether the account's failed status comes of its sign-in (or it has no
    // session): a folder's own trouble on the status is not mended by signing
    // in afresh.
    virtual bool needsSignIn(const QString &accountID) const = 0;

protected:
    ~AccountConnector() = default;
};

// Lists a folder a ring or a changed flag points at, reads the inbox's
// new-mail mark (whether the listing brought anything), and after an inbox
// was checked counts the account's other folders in view and Sent and lists
// again those whose counts moved. The watches ask it; the folder listing
// implements it.
class WatchedListing {
public:
    // False when the folder wasn't listed (unknown, no session, failed).
    virtual QCoro::Task<bool> listAgain(QString folderID, bool quietly, bool retries) = 0;
    // The watch is back on the server after losing it: the ring it sent
    // with that is listed even where the folder's failures to reach the
    // server paused it (not where the server left its listings unanswered).
    virtual QCoro::Task<bool> listOnceBack(QString folderID) = 0;
    virtual std::optional<NewMailMark> inboxMark(const QString &folderID) = 0;
    virtual QCoro::Task<void> checkBeyondInbox(QString accountID) = 0;

protected:
    ~WatchedListing() = default;
};

// Going away (the machine sleeps, the network goes) and coming back, told
// to the owners built after the watches that hold work over it. Each
// registers on the watches; coming back is awaited of each in turn, in the
// order they registered, once every inbox was checked again.
class AwayListener {
public:
    virtual void wentAway() = 0;
    virtual QCoro::Task<void> resumed() = 0;

protected:
    ~AwayListener() = default;
};

// Work that waits for the servers to be back, told to the owners built after
// the watches once every inbox was checked: each registers on the watches
// and is awaited in turn, in the order they registered.
class InboxesChecked {
public:
    virtual QCoro::Task<void> everyInboxChecked() = 0;

protected:
    ~InboxesChecked() = default;
};

} // namespace qb
