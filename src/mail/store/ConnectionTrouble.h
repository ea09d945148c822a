#pragma once

#include "platform/base/Clocks.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace qb {

// Passing connection trouble of the accounts, told quietly over the list
// while the store keeps trying. A run of an account starts at its first
// failed listing and ends with its next good one; it is told only once it
// has outlasted a short grace or failed again, so that a drop the next try
// mends at once never shows. The error line stays the store's own: this
// line never replaces or hides it.
class ConnectionTrouble : public QObject {
    Q_OBJECT
public:
    // `isPresent` tells whether an account is still there: a removed
    // account's run is never told.
    explicit ConnectionTrouble(std::function<bool(const QString &accountID)> isPresent, QObject *parent = nullptr);

    void setGrace(std::chrono::milliseconds grace) { m_grace = grace; }
    std::chrono::milliseconds grace() const { return m_grace; }

    // A listing of the account failed with passing trouble reaching `host`;
    // `offline` when the machine itself has no network.
    void failed(const QString &accountID, const QString &host, bool offline);
    // A listing of the account came through: its run is over.
    void cleared(const QString &accountID);
    // Every run is over (after a wake, when connections start afresh).
    void clear();

    bool isTroubled(const QString &accountID) const { return m_runs.contains(accountID); }
    int failures(const QString &accountID) const { return m_runs.value(accountID).count; }
    // The line to show now; empty when nothing is to be told. Over a list of
    // some accounts' mail (`accounts`), only their trouble is told: another
    // account's server may be one they share and answer them.
    QString line(const std::optional<QSet<QString>> &accounts = std::nullopt) const;

signals:
    void lineChanged();

private:
    struct Run {
        int count = 0;
        ContinuousClock::time_point since;
        QString host;
        bool offline = false;
    };
    bool isTold(const Run &run, ContinuousClock::time_point now) const;
    // Tells a change of the line and waits for the next run to outlast its grace.
    void update();

    std::function<bool(const QString &)> m_isPresent;
    QHash<QString, Run> m_runs;
    QStringList m_order;   // accounts in the order their runs began
    std::chrono::milliseconds m_grace{2000};
    QTimer m_due;
    QString m_told;
};

} // namespace qb
