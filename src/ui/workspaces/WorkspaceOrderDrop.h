#pragma once

#include <QString>
#include <optional>

namespace qb {

class Workspaces;

// The drop handling of each row of the workspaces settings list: the list
// is reordered live while a dragged workspace passes over rows.
namespace WorkspaceOrderDrop {
// A drag entered the row of `target`: moves the dragged workspace to it.
void entered(Workspaces *workspaces, const QString &target, const std::optional<QString> &dragged);
// The drop: forgets the dragged workspace and reports success.
bool dropped(std::optional<QString> &dragged);
} // namespace WorkspaceOrderDrop

} // namespace qb
