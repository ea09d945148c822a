/*
 * Reorders workspaces during a drag: entered() moves the dragged one at once, unless it is over
 * its own row, so dropped() only clears the drag state.
 */
#include "ui/workspaces/WorkspaceOrderDrop.h"

#include "mail/store/Workspaces.h"

namespace qb::WorkspaceOrderDrop {

void entered(Workspaces *workspaces, const QString &target, const std::optional<QString> &dragged)
{
    if (workspaces && dragged && *dragged != target)
        workspaces->moveWorkspace(*dragged, target);
}

bool dropped(std::optional<QString> &dragged)
{
    dragged.reset();
    return true;
}

} // namespace qb::WorkspaceOrderDrop
