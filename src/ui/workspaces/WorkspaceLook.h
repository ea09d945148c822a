#pragma once

// What every workspace view shares: the five tints, the name and colour a
// workspace is shown with, and the adoption of new accounts into workspaces.

#include "core/Workspace.h"
#include "mail/model/MailAccount.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace qb {

// The five workspace colours, in this order; the raw value is the name in
// lower case.
enum class WorkspaceTint { orange, blue, purple, red, green };

namespace workspaces {

const QList<WorkspaceTint> &allTints();
QString rawValue(WorkspaceTint tint);
// The tint a stored name stands for: the five raw values and the palette
// names that map onto them, compared exactly.
std::optional<WorkspaceTint> tintNamed(const QString &name);
QString title(WorkspaceTint tint);
QColor accent(bool dark, WorkspaceTint tint);
QColor ground(bool dark, WorkspaceTint tint);
// The colour of an id without a colour of its own: the same on every device.
WorkspaceTint automaticTint(const QString &id);
// The first of blue, green, orange, purple, red not in `used`; blue when all are.
WorkspaceTint firstUnused(const QList<WorkspaceTint> &used);

// The name trimmed; "Workspace" when nothing is left.
QString shownName(const Workspace &workspace);
WorkspaceTint shownTint(const Workspace &workspace);
// The workspace that is on, as the settings name it.
std::optional<Workspace> activeWorkspace(const QList<Workspace> &workspaces, const std::optional<QString> &activeID);

// Places the accounts not yet in the workspace: by an address it waits for,
// or all of them when it is the joining workspace.
Workspace adopting(Workspace workspace, const QList<MailAccount> &accounts, const std::optional<QString> &joiningID);
QList<Workspace> adoptAccounts(const QList<MailAccount> &accounts, QList<Workspace> workspaces,
                               const std::optional<QString> &joiningID);

} // namespace workspaces
} // namespace qb
