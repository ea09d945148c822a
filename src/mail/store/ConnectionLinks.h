#pragma once

// What the sessions and the account changes ask once an account connected
// (AfterConnection implements both; an owner tested alone hands in a stand-in).

#include <QCoro/QCoroTask>
#include <QString>

namespace qb {

// What follows an account's connection: what is in view and its inbox are
// listed first; then, once its folder list is in, its counts, its inbox
// watch and its history.
class ConnectionSteps {
public:
    virtual QCoro::Task<void> loadConnectedFirst(QString accountID) = 0;
    virtual QCoro::Task<void> afterConnected(QString accountID) = 0;

protected:
    ~ConnectionSteps() = default;
};

// An added account's new connection is filled in (its inbox watch, the
// Sent history and the Archive).
class AddedAccounts {
public:
    virtual QCoro::Task<void> fillInConnection(QString accountID) = 0;

protected:
    ~AddedAccounts() = default;
};

} // namespace qb
