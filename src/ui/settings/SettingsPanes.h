#pragma once

#include "ui/settings/SettingsTab.h"

namespace qb {

class SettingsPane;
struct SettingsContext;

// The pane of a tab, built anew with its controls at the stored values.
SettingsPane *makeSettingsPane(SettingsTab tab, SettingsContext &context);

// One maker per pane, each in the pane's own file.
SettingsPane *makeGeneralPane(SettingsContext &context);
SettingsPane *makeNotificationsPane(SettingsContext &context);
SettingsPane *makeSoundsPane(SettingsContext &context);
SettingsPane *makeAppearancePane(SettingsContext &context);
SettingsPane *makeSidebarPane(SettingsContext &context);
SettingsPane *makeAccountsPane(SettingsContext &context);
SettingsPane *makeWorkspacesPane(SettingsContext &context);
SettingsPane *makeSignaturesPane(SettingsContext &context);
SettingsPane *makeSyncPane(SettingsContext &context);
SettingsPane *makeReadingPane(SettingsContext &context);
SettingsPane *makeComposingPane(SettingsContext &context);
SettingsPane *makeSmartInboxPane(SettingsContext &context);
SettingsPane *makeSwipePane(SettingsContext &context);
SettingsPane *makePrivacyPane(SettingsContext &context);
SettingsPane *makeActivityPane(SettingsContext &context);
SettingsPane *makeAIPane(SettingsContext &context);
SettingsPane *makeMCPPane(SettingsContext &context);
SettingsPane *makeVoicePane(SettingsContext &context);
SettingsPane *makeShortcutsPane(SettingsContext &context);
SettingsPane *makeAboutPane(SettingsContext &context);

} // namespace qb
