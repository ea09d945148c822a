#include "mail/database/Parallel.h"

#include "platform/base/WorkPools.h"

namespace qb {

void parallelFor(qsizetype count, qsizetype minimumPerThread, const std::function<void(qsizetype, qsizetype)> &work)
{
    // The app's long-job pool, never Qt's: the index builds run here.
    forSlices(count, minimumPerThread, work);
}

} // namespace qb
