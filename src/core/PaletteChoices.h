#pragma once

#include "core/SettingOptions.h"
#include "platform/appearance/DesktopAppearance.h"

#include <QColor>
#include <QObject>

namespace qb {

class AppearanceSettings;

// The palette the views draw with: one shared instance for the process, on
// the GUI thread. Each member notifies only when it changes.
class PaletteChoices : public QObject {
    Q_OBJECT
public:
    static PaletteChoices &shared();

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
    PaletteChoices() = default;
    AccentChoice m_accent = AccentChoice::blue;
    SidebarTint m_sidebarTint = SidebarTint::graphite;
    CardTint m_card = CardTint::white;
    bool m_lightFrame = false;
};

} // namespace qb
