#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace qb {

// What each step of the last restore took, in the order they ended: wall
// time, where steps on workers side by side overlap. What a benchmark
// prints to say which part of the restore costs what.
struct RestoreStep {
    QString what;
    double ms = 0;
};
using RestoreSteps = QList<RestoreStep>;

// The milliseconds `clock` has run, as the steps give them.
inline double msOf(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; }

} // namespace qb
