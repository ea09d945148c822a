#pragma once

#include <QtGlobal>
#include <functional>

namespace qb {

// Runs `work(begin, end)` over slices of [0, count) on the app's long-job pool
// (see WorkPools), the calling thread taking slices too, and returns
// once every slice is done. Each thread that takes part gets at least
// `minimumPerThread` items; small counts run on the calling thread alone.
// The first exception a slice throws is thrown again here.
void parallelFor(qsizetype count, qsizetype minimumPerThread, const std::function<void(qsizetype, qsizetype)> &work);

} // namespace qb
