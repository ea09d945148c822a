#pragma once

#include "core/Workspace.h"
#include "ui/window/FrameTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// The subject of the workspace editor: a workspace, or none for a new one.
struct WorkspaceEditing {
    std::optional<Workspace> workspace;
    bool operator==(const WorkspaceEditing &) const = default;
};

// Where the main window is: its screen, the palette or editor open over it,
// the settings pane and the requests to show settings or the activity
// panel. The windows and the commands share it. A setter tells its change
// only when the value changed; a request is told every time. What a change
// does beyond that (a screen without views, the selection left behind) is
// the application's. GUI thread only.
class WindowNavigation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Screen screen() const { return m_screen; }
    void setScreen(Screen screen);
    bool showsSearchPalette() const { return m_showsSearchPalette; }
    void setShowsSearchPalette(bool shown);
    // The next search palette opens on its commands.
    bool paletteOpensCommands() const { return m_paletteOpensCommands; }
    void setPaletteOpensCommands(bool on);
    std::optional<QStringList> movePaletteMessages() const { return m_movePaletteMessages; }
    void setMovePaletteMessages(const std::optional<QStringList> &ids);
    std::optional<QStringList> labelPaletteMessages() const { return m_labelPaletteMessages; }
    void setLabelPaletteMessages(const std::optional<QStringList> &ids);
    bool editsSidebar() const { return m_editsSidebar; }
    void setEditsSidebar(bool on);
    std::optional<WorkspaceEditing> workspaceEditing() const { return m_workspaceEditing; }
    void setWorkspaceEditing(const std::optional<WorkspaceEditing> &editing);
    // The pane the settings window shows.
    QString settingsTab() const { return m_settingsTab; }
    void setSettingsTab(const QString &tab);

    // How many times settings, or the activity panel, were asked for.
    int settingsRequest() const { return m_settingsRequest; }
    void requestSettings();
    int activityRequest() const { return m_activityRequest; }
    void requestActivity();

signals:
    void screenChanged();
    void showsSearchPaletteChanged();
    void paletteOpensCommandsChanged();
    void movePaletteMessagesChanged();
    void labelPaletteMessagesChanged();
    void editsSidebarChanged();
    void workspaceEditingChanged();
    void settingsTabChanged();
    void settingsRequestChanged();
    void activityRequestChanged();

private:
    Screen m_screen = Screen::mail;
    bool m_showsSearchPalette = false;
    bool m_paletteOpensCommands = false;
    std::optional<QStringList> m_movePaletteMessages;
    std::optional<QStringList> m_labelPaletteMessages;
    bool m_editsSidebar = false;
    std::optional<WorkspaceEditing> m_workspaceEditing;
    QString m_settingsTab = QStringLiteral("general");
    int m_settingsRequest = 0;
    int m_activityRequest = 0;
};

} // namespace qb
