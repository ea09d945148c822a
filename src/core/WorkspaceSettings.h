#pragma once

#include "core/SettingsArea.h"
#include "core/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The workspaces and the active one.
// One line each: X(type, name, Name, key, default, reader).
#define QB_WORKSPACE_SETTINGS(X)                                                                                      \
    X(bool, usesWorkspaces, UsesWorkspaces, "usesWorkspaces", true, readBoolStrict)                                   \
    X(bool, workspaceSetByFocus, WorkspaceSetByFocus, "workspaceSetByFocus", false, readBoolLenient)                  \
    X(std::optional<QString>, activeWorkspaceID, ActiveWorkspaceID, "activeWorkspaceID", std::nullopt, readOptString) \
    X(QList<Workspace>, workspaces, Workspaces, "workspaces", QList<Workspace>(), readJsonList<Workspace>)            

namespace qb {

class WorkspaceSettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(WorkspaceSettings, QB_WORKSPACE_SETTINGS)

public:
    // The workspace whose id is activeWorkspaceID.
    std::optional<Workspace> activeWorkspace() const;

protected:
    void afterWrite(QLatin1StringView name);
};

} // namespace qb
