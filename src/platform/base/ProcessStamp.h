#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace qb {

// One running process, told apart from any later one given the same id:
// its id, when it started (clock ticks since boot) and the boot it runs in.
struct ProcessStamp {
    qint64 pid = 0;
    quint64 started = 0;
    QByteArray boot;

    // This process's stamp.
    static ProcessStamp own();
    // The stamp of the process with `pid` now; none when no such process runs.
    static std::optional<ProcessStamp> of(qint64 pid);
    // Whether that very process still runs.
    bool isRunning() const;

    friend bool operator==(const ProcessStamp &, const ProcessStamp &) = default;
};

} // namespace qb
