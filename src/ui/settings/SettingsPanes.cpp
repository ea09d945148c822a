/*
 * Turns a SettingsTab into a newly built pane by handing the call to that pane's maker with the
 * same SettingsContext. Nothing is cached, so two calls for one tab run its maker twice; the
 * settings window refreshes the result and puts it into its scroll area.
 */
#include "ui/settings/SettingsPanes.h"

#include "ui/settings/SettingsPane.h"

namespace qb {

SettingsPane *makeSettingsPane(SettingsTab tab, SettingsContext &context)
{
    switch (tab) {
    case SettingsTab::general: return makeGeneralPane(context);
    case SettingsTab::notifications: return makeNotificationsPane(context);
    case SettingsTab::sounds: return makeSoundsPane(context);
    case SettingsTab::appearance: return makeAppearancePane(context);
    case SettingsTab::sidebar: return makeSidebarPane(context);
    case SettingsTab::accounts: return makeAccountsPane(context);
    case SettingsTab::workspaces: return makeWorkspacesPane(context);
    case SettingsTab::signatures: return makeSignaturesPane(context);
    case SettingsTab::sync: return makeSyncPane(context);
    case SettingsTab::reading: return makeReadingPane(context);
    case SettingsTab::composing: return makeComposingPane(context);
    case SettingsTab::smartInbox: return makeSmartInboxPane(context);
    case SettingsTab::swipe: return makeSwipePane(context);
    case SettingsTab::privacy: return makePrivacyPane(context);
    case SettingsTab::activity: return makeActivityPane(context);
    case SettingsTab::ai: return makeAIPane(context);
    case SettingsTab::aiTools: return makeMCPPane(context);
    case SettingsTab::voice: return makeVoicePane(context);
    case SettingsTab::shortcuts: return makeShortcutsPane(context);
    case SettingsTab::about: return makeAboutPane(context);
    }
    // The switch names each enum value and has no default, so a compiler that warns about
    // unhandled values points there when a tab is added. Only a number outside the enum gets here.
    return makeGeneralPane(context);
}

} // namespace qb
