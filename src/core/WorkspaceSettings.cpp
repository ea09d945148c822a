/*
 * Loads the workspace settings through the table in the header, and keeps the active id in step
 * with the list: once a write leaves no workspace with that id, afterWrite clears it.
 */
#include "core/WorkspaceSettings.h"

#include "core/SettingsIO.h"

namespace qb {

WorkspaceSettings::WorkspaceSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_WORKSPACE_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA WorkspaceSettings
QB_DEFINE_SETTINGS_AREA(QB_WORKSPACE_SETTINGS)
#undef QB_SETTINGS_AREA

void WorkspaceSettings::afterWrite(QLatin1StringView name)
{
    // Writes of other settings stop here, the active id's own among them, so clearing it below
    // cannot start this check again.
    if (name != QLatin1String("workspaces") || !m_activeWorkspaceID)
        return;
    const bool present = std::any_of(m_workspaces.begin(), m_workspaces.end(),
                                     [&](const Workspace &w) { return w.id == *m_activeWorkspaceID; });
    if (!present)
        setActiveWorkspaceID(std::nullopt);
}

std::optional<Workspace> WorkspaceSettings::activeWorkspace() const
{
    if (!m_activeWorkspaceID)
        return std::nullopt;
    for (const auto &w : m_workspaces)
        if (w.id == *m_activeWorkspaceID)
            return w;
    // The id can still name no listed workspace.
    return std::nullopt;
}

} // namespace qb
