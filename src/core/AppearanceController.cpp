/*
 * Works out one light or dark scheme from the settings and the desktop, then brings the
 * application palette and the listeners into line. apply() reads the settings into m_explicit, and
 * refresh() resolves that against the desktop and publishes the result. A desktop switch enters at
 * refresh(), as it changes no setting, while a changed setting enters at apply(). setPreferences
 * must come first, and the first apply() after it also makes the connections.
 */
#include "core/AppearanceController.h"

#include "core/AppearanceSettings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

namespace qb {

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x1E, 0x1E, 0x1E), base(0x28, 0x28, 0x28), text(0xEC, 0xEC, 0xEC), mid(0x3A, 0x3A, 0x3A);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, mid);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, mid);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x8A));
    p.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x4C, 0xA3, 0xFF));
    // setColor without a group writes every group, so these greys must follow the general text
    // colours or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7A, 0x7A, 0x7A));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7A, 0x7A, 0x7A));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7A, 0x7A, 0x7A));
    // The bevel shades of a dark window; the light palette's would stay white.
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x3F, 0x3F, 0x3F));
    p.setColor(QPalette::Mid, QColor(0x2C, 0x2C, 0x2C));
    p.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
    p.setColor(QPalette::Shadow, Qt::black);
    // The style etches greyed text with the light shade: on dark that is a
    // second copy of every disabled menu item.
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return p;
}

bool isAppearanceSetting(const QString &name)
{
    // Exact names as the notifier sends them; others, such as messageFontSize, start no apply.
    static const QStringList names{"lightSidebar", "sidebarTint", "accent", "appearance", "usesCustomColors", "cardTint"};
    return names.contains(name);
}

} // namespace

AppearanceController::AppearanceController(DesktopAppearance *desktop, QObject *parent)
    : QObject(parent), m_desktop(desktop)
{
}

void AppearanceController::setPreferences(AppearanceSettings *preferences)
{
    m_preferences = preferences;
    m_watching = false;
}

ColorScheme AppearanceController::schemeForCard(CardTint tint)
{
    const QColor c = PaletteChoices::color(tint);
    // Weighted brightness from 0 to 1: a grey of 100 in each channel gives 0.39 and so dark, one
    // of 128 gives 0.502 and so light.
    const double luminance = (c.blue() * 0.114 + (c.green() * 0.587 + c.red() * 0.299)) / 255.0;
    return luminance < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

void AppearanceController::apply()
{
    if (!m_preferences)
        return;
    if (!m_watching) {
        // From the first apply on, the desktop's switches and any of the six
        // settings read here bring a refresh or the next apply.
        m_watching = true;
        // setPreferences can bring the code here again with the same desktop; the unique
        // connection keeps one refresh per switch.
        if (m_desktop)
            connect(m_desktop, &DesktopAppearance::systemSchemeChanged, this,
                    &AppearanceController::systemAppearanceChanged, Qt::UniqueConnection);
        QPointer<AppearanceController> self(this);
        connect(m_preferences->notifier(), &SettingsNotifier::settingChanged, this, [self](const QString &name) {
            if (!isAppearanceSetting(name))
                return;
            // Runs from the event loop rather than inside the notification; the controller may be
            // gone by then, hence the second check.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->apply();
            });
        });
    }
    const auto &p = *m_preferences;
    // Custom colours win over the appearance setting: a dark card gives the dark scheme even with
    // appearance set to light.
    if (p.usesCustomColors()) {
        m_explicit = schemeForCard(p.cardTint());
    } else {
        switch (p.appearance()) {
        case AppearanceMode::system: m_explicit.reset(); break;
        case AppearanceMode::light: m_explicit = ColorScheme::light; break;
        case AppearanceMode::dark: m_explicit = ColorScheme::dark; break;
        }
    }
    refresh();
}

void AppearanceController::systemAppearanceChanged() { refresh(); }

void AppearanceController::refresh()
{
    const ColorScheme scheme = m_explicit.value_or(m_desktop ? m_desktop->systemScheme() : ColorScheme::light);
    applyApplicationPalette(scheme);
    // The palette is already set when listeners hear of the change. The scheme starts as light, so
    // a first refresh to light emits nothing here.
    if (scheme != m_colorScheme) {
        m_colorScheme = scheme;
        emit colorSchemeChanged();
    }
    if (!m_preferences)
        return;
    if (PaletteChoices::current().update(*m_preferences, m_colorScheme))
        emit mainWindowBackgroundChanged(PaletteChoices::color(PaletteChoices::current().sidebarTint()));
}

void AppearanceController::applyApplicationPalette(ColorScheme scheme)
{
    // Our own palette: the platform theme of Qt 6.4 cannot be told light or dark.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // An empty palette sets no roles of its own, so going back to light drops the dark colours.
    QGuiApplication::setPalette(scheme == ColorScheme::dark ? darkPalette() : QPalette());
}

} // namespace qb
