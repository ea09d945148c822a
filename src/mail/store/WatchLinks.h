#pragma once

// The two calls that cross between the inbox watches and the owners beside
// them the other way from how they are built: the notices are built before
// the watches, the watches before the sessions. The later one registers
// with the earlier.

#include <QCoro/QCoroTask>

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

protected:
    ~AccountConnector() = default;
};

} // namespace qb
