#pragma once

#include "ui/settings/SettingsPane.h"

namespace qb {

class PreferencesStore;
class UserDefaults;

// How the application looks and how much the mail window shows. The look
// and colours (AppearanceLook.cpp) and the rail (AppearanceRail.cpp) are
// built in files of their own.
class AppearancePane : public SettingsPane {
    Q_OBJECT
public:
    explicit AppearancePane(SettingsContext &context);

    // The look picker's modes: System, Light or Dark with the app's
    // colours, Mixed, and Custom.
    enum class Mode { system, light, dark, mixed, custom };
    static Mode mode(const PreferencesStore &prefs);
    void setMode(Mode mode);
    void turnOnCustomColors();
    void resetColours();

    // Whether the user defaults ask for scroll bars only while scrolling,
    // which the application takes as it starts and whenever the key changes.
    static bool showsScrollBarsWhileScrolling(const UserDefaults &defaults);
    static QString scrollBarsKey();

private:
    void buildLook();
    void buildColours();
    void buildRail();
    void rebuildRailAccounts();
    // Asks for a picture of the account's own; stored, the mark becomes "image".
    void ownPicture(const QString &accountID);

    QWidget *m_railAccounts = nullptr;
    QStringList m_railKeys;
};

} // namespace qb
