#pragma once

#include "platform/network/NetworkPathSource.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class ClockTimer;

// Tells the application when the network really changed (status or the set
// of interfaces), at most once per burst: `onChange` runs 2 s after the last
// of a series of differing paths. The first path only sets the baseline.
// Keeps the process-wide flags isOnline and isExpensive, read on the GUI thread.
class NetworkWatcher : public QObject {
    Q_OBJECT
public:
    explicit NetworkWatcher(std::function<void()> onChange, std::unique_ptr<NetworkPathSource> source = {},
                            QObject *parent = nullptr);
    ~NetworkWatcher() override;

    void start();

    static bool isOnline();
    static bool isExpensive();
    // Puts the flags back to their state before any path (tests).
    static void resetFlags();

    std::optional<QString> signature() const { return m_signature; }
    bool hasPendingChange() const;
    void setDebounce(std::chrono::milliseconds d) { m_debounce = d; }

private:
    void take(const NetworkPath &path);

    std::unique_ptr<NetworkPathSource> m_source;
    std::function<void()> m_onChange;
    std::optional<QString> m_signature;
    ClockTimer *m_pending = nullptr;
    std::chrono::milliseconds m_debounce{2000};
};

} // namespace qb
