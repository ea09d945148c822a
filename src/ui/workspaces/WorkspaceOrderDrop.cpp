#include "ui/workspaces/WorkspaceOrderDrop.h"

#include "mail/store/MailStore.h"
#include "mail/store/Workspaces.h"

namespace qb::WorkspaceOrderDrop {

void entered(MailStore *store, const QString &target, const std::optional<QString> &dragged)
{
    if (store && dragged && *dragged != target)
        store->workspaces().moveWorkspace(*dragged, target);
}

bool dropped(std::optional<QString> &dragged)
{
    dragged.reset();
    return true;
}

} // namespace qb::WorkspaceOrderDrop
