/*
 * Each setter hands its field and the new value to one compare-and-store helper and emits when
 * that reports a change. The two request methods skip the comparison and count up instead. The
 * field is written before the signal goes out, so a directly connected slot already reads the new
 * value.
 */
#include "ui/window/WindowNavigation.h"

namespace qb {

namespace {

template <typename T>
bool assign(T &field, const T &value)
{
    // Stopping here on an equal value also ends a loop in which a slot sets the same value back.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void WindowNavigation::setScreen(Screen screen)
{
    if (assign(m_screen, screen))
        emit screenChanged();
}

void WindowNavigation::setShowsSearchPalette(bool shown)
{
    if (assign(m_showsSearchPalette, shown))
        emit showsSearchPaletteChanged();
}

void WindowNavigation::setPaletteOpensCommands(bool on)
{
    if (assign(m_paletteOpensCommands, on))
        emit paletteOpensCommandsChanged();
}

void WindowNavigation::setMovePaletteMessages(const std::optional<QStringList> &ids)
{
    // No list and an empty list compare as different, so going from one to the other still emits.
    if (assign(m_movePaletteMessages, ids))
        emit movePaletteMessagesChanged();
}

void WindowNavigation::setLabelPaletteMessages(const std::optional<QStringList> &ids)
{
    if (assign(m_labelPaletteMessages, ids))
        emit labelPaletteMessagesChanged();
}

void WindowNavigation::setEditsSidebar(bool on)
{
    if (assign(m_editsSidebar, on))
        emit editsSidebarChanged();
}

void WindowNavigation::setWorkspaceEditing(const std::optional<WorkspaceEditing> &editing)
{
    if (assign(m_workspaceEditing, editing))
        emit workspaceEditingChanged();
}

void WindowNavigation::setSettingsTab(const QString &tab)
{
    if (assign(m_settingsTab, tab))
        emit settingsTabChanged();
}

void WindowNavigation::requestSettings()
{
    // A second request moves the count from 1 to 2, so listeners can tell it from the first.
    ++m_settingsRequest;
    emit settingsRequestChanged();
}

void WindowNavigation::requestActivity()
{
    ++m_activityRequest;
    emit activityRequestChanged();
}

} // namespace qb
