#pragma once

#include "core/SettingOptions.h"
#include "platform/appearance/DesktopAppearance.h"

#include <QColor>
#include <QObject>

namespace qb {

class AppearanceSettings;

// The palette the views draw with, on the GUI thread. Each member notifies
// only when it changes. The program's root makes one and installs it
// (KitLook); the views and the appearance read the installed one.
class PaletteChoices : public QObject {
    Q_OBJECT
public:
    explicit PaletteChoices(QObject *parent = nullptr) : QObject(parent) {}
    ~PaletteChoices() override;

    // Makes `choices` the one read (none: no one's).
    static void install(PaletteChoices *choices);
    static PaletteChoices *installed();
    // The installed one; reading it with none installed ends the program.
    static PaletteChoices &current();

    AccentChoice accent() const { return m_accent; }
    SidebarTint sidebarTint() const { return m_sidebarTint; }
    CardTint card() const { return m_card; }
    bool lightFrame() const { return m_lightFrame; }

    // Takes the palette from the settings and the scheme in effect; true
    // exactly when the sidebar tint changed.
    bool update(const AppearanceSettings &preferences, ColorScheme scheme);

    static QColor color(SidebarTint tint);
    static QColor color(CardTint tint);

signals:
    void accentChanged();
    void sidebarTintChanged();
    void cardChanged();
    void lightFrameChanged();

private:
    AccentChoice m_accent = AccentChoice::blue;
    SidebarTint m_sidebarTint = SidebarTint::graphite;
    CardTint m_card = CardTint::white;
    bool m_lightFrame = false;
};

} // namespace qb
