#pragma once

#include "platform/base/Clocks.h"

#include <QSet>
#include <QString>
#include <QUuid>

namespace qb::store {

// How far one refresh of every folder behind a mailbox has come.
struct RefreshProgress {
    QUuid id = QUuid::createUuid();
    ContinuousClock::time_point started;
    QSet<QString> waiting;   // folder ids not listed yet ("starred" for the Starred mailbox)
    int total = 0;           // folders the run lists; fixed at the start
    bool operator==(const RefreshProgress &) const = default;
};

} // namespace qb::store
