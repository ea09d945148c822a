#pragma once

#include "mail/store/KeptWrite.h"
#include "mail/store/StoreTypes.h"
#include "mail/store/StoreTuning.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailCache;

// The queue of server writes the pacing could not get through, retried in
// the background on a widening schedule until they go through, prove
// hopeless or have been tried for a day. A write of a kind that survives
// quitting has a row in the "later" table exactly while it is in the queue;
// a write whose folder's UIDVALIDITY changed is let go unsent.
class KeptWrites {
public:
    using Write = store::KeptWrite;
    // Gives a write read back from the database its actions from its
    // `record`; false drops it.
    using Rebuild = std::function<bool(Write &write)>;

    // What the queue needs of the store; absent ones do nothing.
    struct Host {
        std::function<bool()> isAway;
        // The folder's UIDVALIDITY as the store knows it now.
        std::function<std::optional<quint32>(const QString &folderID)> uidValidity;
        // A failure reported for the logs only, with extras for the report.
        std::function<void(const std::exception &error, const QString &function,
                           const std::optional<QString> &accountID, const QVariantMap &extras)>
            reportQuietly;
        // A write given up that put its local change back.
        std::function<void(const QString &what, const std::exception &error, const std::optional<QString> &accountID,
                           const QString &function)>
            reportUndone;
        // The error line, for writes that matter to the user.
        std::function<void(const QString &text, store::ErrorKind kind)> tell;
        // " (Work)" when the store holds more than one account, else "".
        std::function<QString(const QString &accountID)> accountSuffix;
    };

    // `tuning` and `cache` (may be null: nothing is saved) outlive the queue.
    KeptWrites(Host host, MailCache *cache, const StoreTuning &tuning);
    ~KeptWrites();
    KeptWrites(const KeptWrites &) = delete;
    KeptWrites &operator=(const KeptWrites &) = delete;

    const QList<std::shared_ptr<Write>> &writes() const { return m_writes; }
    // Appends one (setting `since` and `next`), saves it when it has a kind,
    // and arms the timer.
    std::shared_ptr<Write> keep(Write write);
    // The common road of a write the pacing threw: a cancellation runs
    // `undo`; a permanent failure runs `undo` and is told; anything else is
    // reported quietly, logged and kept.
    void keepFailed(Write write, const std::exception &error, const QString &function);
    // Takes a write out of the queue (and the database), running its `undo` when asked.
    void drop(const std::shared_ptr<Write> &write, bool undoing);
    // Saves a write's changed state (tries, ids, record) to its row.
    void save(const std::shared_ptr<Write> &write);
    QCoro::Task<void> retry(bool all);
    void arm();
    // Stops the timer (going away); `arm` starts it again.
    void disarm();
    bool isRetrying() const { return m_isRetrying; }
    bool hasTimer() const { return !m_timer.isFinished(); }

    void addKind(const QString &kind, Rebuild rebuild) { m_kinds.insert(kind, std::move(rebuild)); }
    bool hasKind(const QString &kind) const { return m_kinds.contains(kind); }
    // Reads back the rows of the kinds added; rows of unknown kinds stay.
    void restore();

    // A write whose folder's UIDVALIDITY is no longer the one its UIDs were
    // taken under.
    bool isStale(const Write &write) const;
    void letGoStale(const std::shared_ptr<Write> &write);
    void letGoStaleOf(const QString &folderID);

    // The queue's clock; tests set their own.
    std::function<ContinuousClock::time_point()> clock;
    ContinuousClock::time_point now() const { return clock ? clock() : ContinuousClock::now(); }

    // The "later" table's kind of the queue's rows.
    static QString rowKind();

private:
    void done(const std::shared_ptr<Write> &write);
    bool isAway() const { return m_host.isAway && m_host.isAway(); }
    void tell(const QString &text, store::ErrorKind kind) const;
    QString accountSuffix(const std::optional<QString> &accountID) const;
    std::chrono::seconds firstDelay() const;
    std::chrono::seconds lastDelay() const;

    Host m_host;
    MailCache *m_cache = nullptr;
    const StoreTuning &m_tuning;
    QList<std::shared_ptr<Write>> m_writes;
    TaskHandle m_timer;
    bool m_isRetrying = false;
    QHash<QString, Rebuild> m_kinds;
    // Gone with the queue: a retry that resumes after a write checks this first.
    std::shared_ptr<KeptWrites *> m_alive;
};

} // namespace qb
