#pragma once

namespace qb {

// Whether the machine is online now, as the network watcher last said.
class NetworkState {
public:
    virtual bool isOnline() const = 0;

protected:
    ~NetworkState() = default;
};

// The network watcher's answer.
class WatchedNetwork final : public NetworkState {
public:
    bool isOnline() const override;
};

} // namespace qb
