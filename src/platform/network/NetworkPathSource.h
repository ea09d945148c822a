#pragma once

#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace qb {

// One report of the machine's network situation.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };

    Status status = Status::satisfied;
    bool isExpensive = false; // metered
    bool isConstrained = false;
    QStringList interfaces; // names of the usable interfaces

    // Status name, "|" and the sorted interface names joined with ",":
    // two paths are the same network exactly when these are equal.
    QString signature() const;
    static QString statusName(Status s);
};

// Where network paths come from; reports on the thread it lives on.
class NetworkPathSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Begins reporting; the first report follows soon after.
    virtual void start() = 0;

signals:
    void pathChanged(const NetworkPath &path);
};

// A source driven by hand (tests, and runs without a network backend).
class ManualNetworkPathSource : public NetworkPathSource {
    Q_OBJECT
public:
    using NetworkPathSource::NetworkPathSource;
    void start() override { m_started = true; }
    bool isStarted() const { return m_started; }
    void report(const NetworkPath &path) { emit pathChanged(path); }

private:
    bool m_started = false;
};

// Paths from QNetworkInformation (reachability, metered transport) and the
// names of the interfaces that are up. Interfaces can come and go (a VPN, a
// second link) without any reachability change, so the path is also looked
// at every few seconds and reported when it differs from the last report.
class SystemNetworkPathSource : public NetworkPathSource {
    Q_OBJECT
public:
    using Reader = std::function<NetworkPath()>;

    // `reader` replaces the system's reading (tests).
    explicit SystemNetworkPathSource(QObject *parent = nullptr, Reader reader = {});
    void start() override;
    NetworkPath current() const;
    void setPollInterval(std::chrono::milliseconds interval);

private:
    void publish();
    void poll();

    Reader m_reader;
    QTimer *m_poll = nullptr;
    std::optional<NetworkPath> m_last;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::NetworkPath)
