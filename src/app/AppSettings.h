#pragma once

namespace qb {

class AppState;

// The settings window: Settings… and every pane the application opens show it.
void installSettingsWindow(AppState &state);

} // namespace qb
