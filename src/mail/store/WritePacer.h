#pragma once

// The pacing of server writes and fetches: quick retries of passing
// connection trouble on a fixed schedule, and, for writes, waiting out a
// server's limit on the account, the held writes of one host running one
// after another once the limit is over.

#include "mail/store/StoreFailures.h"
#include "platform/base/Cancellation.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class Wakeup;

class WritePacer {
public:
    using Body = std::function<QCoro::Task<void>()>;
    using Release = std::function<void()>;

    WritePacer();

    // Pauses between tries after a passing failure; their count is the number of retries.
    QList<std::chrono::milliseconds> persistDelays{std::chrono::seconds(2), std::chrono::seconds(5),
                                                   std::chrono::seconds(15), std::chrono::seconds(30)};
    // Seconds added to the end of a limit before a held write runs again.
    double limitMargin = 1.0;
    // Told of each passing failure of a load made for an account.
    std::function<void(const QString &accountID, const std::exception &error)> onPassingFailure;

    // Runs `body` until it succeeds and returns; otherwise throws its last
    // failure. Passing failures are tried again after each of the delays; a
    // limit announced by the server is waited out once when
    // `waitingOutLimits`. `account` is given only by loads.
    QCoro::Task<void> persisting(bool waitingOutLimits, std::optional<QString> account, Body body);
    // How many loads for `account` have gone through the pacing.
    int loadsPaced(const QString &account) const { return m_loadsPaced.value(account); }

    // Takes the next turn at waiting out `host`'s limit: waits for the
    // earlier holder to finish, then until `until` plus the margin. The
    // returned action lets the next holder go on; run it exactly once.
    QCoro::Task<Release> takeLimitTurn(QString host, Date until);
    // A server is back: the writes pausing after a passing failure try
    // again now.
    void tryNow();

private:
    struct Turn;
    struct Turns;
    struct Settings {
        QList<std::chrono::milliseconds> delays;
        double margin = 1.0;
        std::function<void(const QString &, const std::exception &)> onPassingFailure;
    };
    static QCoro::Task<void> run(Settings settings, std::shared_ptr<Turns> turns, bool waitingOutLimits,
                                 std::optional<QString> account, Body body, CancellationToken token);
    static QCoro::Task<Release> takeTurn(std::shared_ptr<Turns> turns, double margin, QString host, Date until,
                                         CancellationToken token);

    std::shared_ptr<Turns> m_turns;
    QHash<QString, int> m_loadsPaced;
    // The pauses and the limits waited out end with the pacer.
    OwnerLifetime m_lifetime;
};

} // namespace qb
