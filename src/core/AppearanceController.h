#pragma once

#include "core/PaletteChoices.h"
#include "core/SettingsArea.h"
#include "platform/appearance/DesktopAppearance.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <optional>

namespace qb {

class AppearanceSettings;

// Applies the appearance settings to the whole application: light, dark or
// the desktop's preference (or the card tint's brightness with custom
// colours), publishes the scheme in effect, and keeps the installed palette and
// the main window's background in step. GUI thread.
class AppearanceController : public QObject {
    Q_OBJECT
public:
    // `desktop` reports the desktop's preference; the controller does not own it.
    explicit AppearanceController(DesktopAppearance *desktop, QObject *parent = nullptr);

    ColorScheme colorScheme() const { return m_colorScheme; }
    // The forced scheme, or nothing while following the desktop.
    std::optional<ColorScheme> explicitScheme() const { return m_explicit; }

    // Handed over once launching finished; apply() does nothing before.
    void setPreferences(AppearanceSettings *preferences);
    AppearanceSettings *preferences() const { return m_preferences; }

    void apply();
    void systemAppearanceChanged();

    // Light (>= 0.5) or dark for a card colour.
    static ColorScheme schemeForCard(CardTint tint);

signals:
    void colorSchemeChanged();
    // The main window paints its background with this colour.
    void mainWindowBackgroundChanged(const QColor &color);

private:
    void refresh();
    void applyApplicationPalette(ColorScheme scheme);

    ColorScheme m_colorScheme = ColorScheme::light;
    SettingsPointer<AppearanceSettings> m_preferences;
    QPointer<DesktopAppearance> m_desktop;
    std::optional<ColorScheme> m_explicit;
    bool m_watching = false;
};

} // namespace qb
