#pragma once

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

} // namespace qb
