#pragma once

#include "platform/base/Clocks.h"
#include "platform/base/Date.h"
#include "sync/SyncItem.h"
#include "sync/SyncKey.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace qb {

struct FileWrites;
class HTTPClient;
class SecretStore;
class SyncServer;
class SyncSource;
class UserDefaults;

// Keeps this device in one sync group: owns the pairing key, the merged map
// of every device's items with its logical clock and a sealed copy of it on
// disk, runs rounds against the sync service and shows their outcome. One
// per process, GUI thread; operations never fail towards their callers.
class SyncEngine : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { off, syncing, synced, failed };
        Kind kind = Kind::off;
        Date at;      // synced
        QString text; // failed
        friend bool operator==(const Status &, const Status &) = default;
        static Status off() { return {}; }
        static Status syncing() { return {Kind::syncing, {}, {}}; }
        static Status synced(Date at) { return {Kind::synced, at, {}}; }
        static Status failed(QString text) { return {Kind::failed, {}, std::move(text)}; }
    };
    struct Peer {
        QString id;
        QString name;
        QString platform;
        Date updated;
        friend bool operator==(const Peer &, const Peer &) = default;
    };
    struct Options {
        SyncSource *source = nullptr;
        SecretStore *secrets = nullptr;
        UserDefaults *defaults = nullptr;
        // The sync service's base address ("https://<host>/api/sync"); none:
        // no round runs.
        std::optional<QUrl> endpoint;
        QString deviceName;
        QString platform = QStringLiteral("linux");
        // The folder of "sync-state.sealed"; empty: the support folder.
        QString stateFolder;
        // How the state file's bytes reach the disk; null: the system's.
        const FileWrites *stateWrites = nullptr;
        std::shared_ptr<HTTPClient> transport;
        // Milliseconds since 1970 (tests move it).
        std::function<qint64()> nowMs;
        std::chrono::milliseconds checkInterval{4000};
        bool runsByItself = true;
    };

    static constexpr qint64 deletionHorizonSeconds = 7776000; // 90 days
    // Stamps past the last moment of the year 9999 no clock gives: they come
    // from a damaged or hostile document and are not taken in. Any other
    // stamp is taken, however far ahead of this device's clock, and the
    // logical clock follows it so that later edits here still win.
    static constexpr qint64 latestStampMs = 253402300799999LL;

    explicit SyncEngine(Options options, QObject *parent = nullptr);
    ~SyncEngine() override;

    // Reads the stored key and restores the sealed state (the key lives in
    // the keyring, which answers asynchronously). Call once after making.
    QCoro::Task<void> load();

    bool isOn() const { return m_key.has_value(); }
    const Status &status() const { return m_status; }
    const QList<Peer> &peers() const { return m_peers; }
    const std::optional<SyncKey> &key() const { return m_key; }
    QString deviceID() const { return m_deviceID; }
    QString deviceName() const { return m_deviceName; }
    std::optional<QString> activityChannel() const;
    QString stateFile() const { return m_stateFile; }

    void setInFront(std::function<bool()> isInFront) { m_isInFront = std::move(isInFront); }

    // Takes a key: a new group when not joining (every local item stamped),
    // or another device's group.
    QCoro::Task<void> adopt(SyncKey key, bool joining);
    // Leaves the current group (its document removed) and joins the key's.
    QCoro::Task<void> join(SyncKey key);
    // Runs a round unless one is under way (then one more follows it).
    QCoro::Task<void> syncNow();
    // A round in a task of its own when the last began at least `age` ago.
    void syncIfStale(std::chrono::milliseconds age);
    void startLoop();
    QCoro::Task<void> turnOff();

    // For tests and the benchmark.
    const SyncItems &state() const { return m_state; }
    const SyncClock &clock() const { return m_clock; }
    bool hasJoined() const { return m_hasJoined; }
    bool isRunning() const { return m_isRunning; }
    int roundsRun() const { return m_roundsRun; }
    // One check of the loop: whether a round is due (without running it).
    bool roundIsDue() const;
    qint64 nextStamp();

signals:
    void statusChanged();
    void peersChanged();
    void keyChanged();
    void roundFinished();

private:
    QCoro::Task<void> round(SyncKey key, std::shared_ptr<SyncServer> server);
    void stampLocalChanges(const SyncSnapshot &snapshot, const QStringList &lost);
    void takeSnapshotAsLastLocal();
    bool isUnavailable(const QString &key) const;
    // False when the state could not be kept.
    bool save();
    bool restore();
    void setStatus(Status s);
    void setPeers(QList<Peer> p);
    std::shared_ptr<SyncServer> makeServer() const;
    void check();
    void roundFailed(const std::exception &e, const Status &previous);
    qint64 nowMs() const { return m_nowMs(); }

    Options m_options;
    SyncSource *m_source;
    std::function<qint64()> m_nowMs;
    std::function<bool()> m_isInFront = [] { return false; };

    Status m_status;
    QList<Peer> m_peers;
    std::optional<SyncKey> m_key;
    QString m_deviceID;
    QString m_deviceName;
    QString m_stateFile;

    SyncItems m_state;
    SyncSnapshot m_lastLocal;
    // Keys of m_lastLocal held while their kind did not load: missing here
    // through damage, so their absence once the kind loads is no deletion.
    QSet<QString> m_missingHere;
    quint64 m_lastLocalRevision = 0;
    SyncClock m_clock;
    bool m_hasJoined = false;
    std::optional<SyncItems> m_lastUpload;
    bool m_isRunning = false;
    bool m_runAgain = false;
    std::optional<ContinuousClock::time_point> m_lastPull;
    QTimer *m_loop = nullptr;
    int m_roundsRun = 0;
};

} // namespace qb
