/*
 * Gives no pinned space: make() logs that once per process and returns null, which callers have to
 * handle.
 */
#include "platform/desktop/NotchPinnedSpace.h"

#include "platform/base/Logging.h"

namespace qb {

std::unique_ptr<NotchPinnedSpace> NotchPinnedSpace::make()
{
    static const bool logged = [] {
        qCInfo(lcSurface) << "No pinned space on this desktop: the notch stays a window on every desktop";
        return true;
    }();
    Q_UNUSED(logged);
    return nullptr;
}

} // namespace qb
